// The DSP-1 record, shared by the chip's own files and its tests.
#pragma once
#include <cstdint>

#include "snes/dsp1/dsp1.h"

constexpr uint32_t kDsp1ChipHz = 7600000;
constexpr uint32_t kDsp1MasterHz = 21477272;

// Accumulator flags, one byte each in this order.
enum Dsp1Flag { kDsp1Ov0, kDsp1Ov1, kDsp1Z, kDsp1C, kDsp1S0, kDsp1S1 };

// Streamed as it lies: 76 bytes of registers, then both accumulators' flags.
struct Dsp1Regs {
  uint16_t stack[16];
  uint16_t pc;  // 11 bits
  uint16_t rp;  // 10 bits
  uint16_t dp;  // 8 bits
  uint8_t sp;   // 4 bits
  uint8_t unused0;
  uint16_t si, so, k, l, m, n, a, b, tr, trb, dr;
  uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm;
  uint8_t si_ack, so_ack;
  uint8_t unused1;
  uint8_t flags[2][6];  // accumulator A, then B
};
static_assert(sizeof(Dsp1Regs) == 88, "register block is streamed as it lies");

// The command-level engine's state, streamed as it lies: 104 bytes.
struct Dsp1HleState {
  uint8_t phase;  // 0 command, 1 parameters, 2 results, 3 failed
  uint8_t command;
  uint8_t in_byte;
  uint8_t out_byte;
  uint8_t stop;   // the S-CPU wrote during the results
  uint8_t setup;  // a projection set-up was made
  uint8_t failed_command;
  uint8_t unused0;
  uint16_t busy;  // DSP cycles until RQM rises
  int16_t params[7];
  int16_t results[4];
  int16_t kept_p0, kept_p5;  // of the last projection set-up
  // Projection set-up: sines and cosines, view vector, centre, distance and
  // its normalised form, the normalised height, H and the inverse of cos Z.
  int16_t sa, ca, sz, cz, vx, vy, vz, cx, cy, cz_centre, p4, m4, e4, mh, eh, h, ic, ec;
  uint16_t unused1[4];
  uint64_t last_access_clock;
  uint8_t have_access;
  uint8_t unused2[15];
};
static_assert(sizeof(Dsp1HleState) == 104, "command state is streamed as it lies");

// One command of the engine: parameter words in, result words out, busy cycles.
struct Dsp1HleCommand {
  uint8_t in, out;
  uint16_t busy;  // 0: computed from the parameters
};
// The command's entry, null for an unsupported byte.
const Dsp1HleCommand *dsp1_hle_command(uint8_t command);

struct Dsp1 {
  uint32_t program[2048];  // 24-bit words
  uint16_t data_rom[1024];
  uint16_t data_ram[256];
  Dsp1Regs r;
  uint32_t firmware_loaded;
  uint32_t hle;  // the command-level engine; no load turns it on
  uint32_t missing_warnings;
  uint32_t in_sync;
  uint64_t last_clock;
  uint32_t remainder;
  int64_t pending;
  uint8_t clock_started;  // the first catch-up after create, reset or a load only records the clock
  uint64_t executed;
  uint64_t host_reads;
  uint64_t host_writes;
  uint64_t command_counts[256];
  // Timing trace.
  uint64_t trace_mark;
  uint8_t trace_command;
  uint16_t trace_stage;
  uint16_t trace_words[7];
  uint8_t trace_word_count;
  uint64_t hle_ring_writes;
  uint8_t hle_ring[32][16];
  Dsp1HleState hle_state;
};

// Runs one instruction.
void dsp1_step(Dsp1 *chip);
uint16_t dsp1_status_word(const Dsp1Regs &r);
// Whether the timing trace is on (read once).
bool dsp1_trace_on();
// Prints the trace lines for an instruction that raised RQM.
void dsp1_trace_request(Dsp1 *chip);

// The command-level engine (used only while chip->hle is set).
void dsp1_hle_reset(Dsp1 *chip);
void dsp1_hle_elapse(Dsp1 *chip, int64_t cycles);
uint8_t dsp1_hle_read_data(Dsp1 *chip);
void dsp1_hle_write_data(Dsp1 *chip, uint8_t value);
// Runs the command in the state's parameters; false when it refuses them.
bool dsp1_hle_execute(Dsp1HleState &s);
// Busy cycles of the command just executed.
uint16_t dsp1_hle_busy(const Dsp1HleState &s);
