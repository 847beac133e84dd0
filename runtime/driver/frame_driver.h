// Steps the two frame drivers share: reading vectors, running an interrupt
// handler through the execution bridge, and the slice loop of a frame's CPU
// part. Each driver keeps its own resume address and passes it in.
#pragma once
#include <cstdint>

// Vector addresses in bank 0: the native NMI and IRQ vectors (read as their
// emulation-mode counterparts while E = 1), reset, and those counterparts.
constexpr uint32_t kVectorNmi = 0x00FFEA;
constexpr uint32_t kVectorIrq = 0x00FFEE;
constexpr uint32_t kVectorReset = 0x00FFFC;
constexpr uint32_t kVectorEmuNmi = 0x00FFFA;
constexpr uint32_t kVectorEmuIrq = 0x00FFFE;
constexpr int kFrameDriverMaxSlices = 64;

// The little-endian word at a bank-0 vector, read through the machine's bus;
// kVectorNmi and kVectorIrq follow the CPU's mode.
uint32_t frame_driver_read_vector(uint32_t vector_address);
// The power-on CPU state a boot through the reset vector starts from.
void frame_driver_power_on_cpu();
// Pushes an interrupt frame for *resume_pc, runs the handler at the vector
// word under `deadline` (0 = none) and takes a new resume address from the
// bridge when it reports one.
void frame_driver_run_interrupt(uint32_t vector_address, uint32_t *resume_pc, uint64_t deadline);
// Runs the guest from *resume_pc in up to 64 slices until `deadline`, a WAI
// or the slice limit, taking pending IRQs between slices while I is clear.
void frame_driver_run_slices(uint64_t deadline, uint32_t *resume_pc);
// The S-CPU's IRQ line: the machine's own IRQ or a cartridge chip's.
bool frame_driver_irq_asserted();

// The machine's time all line IRQs of one drawn frame may take together
// (four fields): a handler that never returns, or one that starts a DMA on
// every entry, ends there instead of holding the frame for ever.
constexpr uint64_t kFrameDriverDrawIrqClocks = 4ull * 262 * 1364;
// Runs the line IRQ of a frame drawn line by line (the IRQ latch raised for
// its handler, then dropped) under `budget_end`, the frame's bound for all
// of them; false, running nothing, once the clock has passed it.
bool frame_driver_run_line_irq(uint32_t *resume_pc, uint64_t budget_end);

// What wakes a CPU that waits: the next H/V IRQ point (none while an IRQ is
// already pending) and, for a program that polls the beam, the start and the
// end of vblank. Returns the earliest of those and `deadline`.
uint64_t frame_driver_next_event(uint64_t deadline, bool vblank_edges);
// The CPU idles up to `target`: its clock moves there without charging DRAM
// refresh for the jump, the beam follows (raising the IRQs it passes), the
// sound processor is owed the time, and the cartridge chips catch up.
void frame_driver_idle_until(uint64_t target);
