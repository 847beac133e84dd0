// What the bridge's run core and tier-2 fallbacks use of units that are not
// built in this tree yet: coverage capture (its switch, instruction costs,
// journal and manifest writers) and the cartridge coprocessors' IRQ queries.
// Each has a weak default in bridge_neighbours.cpp (capture off, no chip)
// that the owning unit's definition replaces at link time.
#pragma once
#include <cstdint>
#include <cstdio>

struct Cart;
struct SuperFx;
struct Cx4;
struct Sa1;

// ---- coverage capture ----
extern int g_tier2_capture_active;  // the capture decision; read on the hot path
int tier2_capture_enabled();
void tier2_capture_instruction(uint32_t pc24, uint8_t mode, uint8_t emulation, uint32_t cycles);
const char *tier2_capture_entry_reason(uint32_t target_pc24, uint8_t entry_mode);
uint64_t tier2_capture_next_sequence();
FILE *tier2_capture_journal(const char *title);
int tier2_capture_write_header(FILE *file, const char *title, int discovery);
const char *tier2_capture_manifest_path(const char *title);
int tier2_capture_has_identity();
int tier2_capture_replace(const char *from, const char *to);
void tier2_capture_flush();
int tier2_capture_journal_failed();
void tier2_capture_write_costs(FILE *file);

// ---- cartridge coprocessors (none exists in this build) ----
int cx4_irq_pending(Cx4 *chip);
bool sa1_cpu_irq_pending(Sa1 *chip);
// The GSU's IRQ byte toward the main CPU; 0 for no chip.
uint8_t superfx_irq_flag(const SuperFx *chip);

// A coprocessor of the cartridge holds an IRQ for the main CPU.
bool bridge_coprocessor_irq_pending(const Cart *cart);
