// The CX4 cartridge coprocessor: an HG51B processor at 20 MHz with a
// two-page instruction cache filled from ROM, 3 KiB of data RAM shared with
// the S-CPU at $6000-$6BFF, a DMA unit, a 48-bit multiplier and a data ROM
// of 1,024 24-bit constants that the module computes itself.
//
// Every function takes a null chip and then does nothing or returns 0.
#pragma once
#include <cstddef>
#include <cstdint>

struct Cx4;
struct SaveLoadStream;

// Record of one program start through $7F4F, kept in a ring for tools.
struct Cx4RunEntry {
  uint32_t start_number;
  uint16_t program_page;
  uint8_t start_pc;
  uint8_t unused;
  uint32_t program_rom_base;
};

using Cx4RamWriteObserver = void (*)(void *user, int32_t code_address, uint32_t offset, uint32_t byte_index,
                                     uint32_t value);

// ---- life cycle ----
// Halted, with the data ROM not yet built (cx4_load_firmware builds it).
// The ROM and cartridge RAM stay the caller's. Null when out of memory.
Cx4 *cx4_create(const uint8_t *rom, uint32_t rom_size, uint8_t *ram, uint32_t ram_size);
void cx4_reset(Cx4 *chip);
void cx4_destroy(Cx4 *chip);
// Builds the data ROM and cross-checks it against a data-ROM file when one is
// found (a differing file wins). Always 1.
int cx4_load_firmware(Cx4 *chip, const char *rom_path);
// Fills the data ROM from its closed forms and marks it ready.
void cx4_synthesize_data_rom(Cx4 *chip);
// Compares (and on a difference replaces) the data ROM with a 3,072-byte
// file; false when the file does not open or is too short.
bool cx4_verify_against_file(Cx4 *chip, const char *path);

// ---- the clock ----
void cx4_sync(Cx4 *chip, uint64_t master_clock);

// ---- the S-CPU side ----
uint8_t cx4_read(Cx4 *chip, uint16_t address);
void cx4_write(Cx4 *chip, uint16_t address, uint8_t value);
// True while a cache load, a DMA or a bus access holds the chip's bus.
bool cx4_owns_bus(const Cx4 *chip);
uint8_t cx4_read_vector_override(Cx4 *chip, uint16_t address);
int cx4_irq_pending(const Cx4 *chip);
void cx4_irq_acknowledge(Cx4 *chip);
// Data RAM behind $6000-$6BFF and $7000-$7BFF, else null.
uint8_t *cx4_ram_ptr(Cx4 *chip, uint16_t address);

// ---- saved state ----
int cx4_saveload(Cx4 *chip, SaveLoadStream *stream);
int cx4_saveload_clock(Cx4 *chip, SaveLoadStream *stream);

// ---- tools ----
void cx4_set_ram_write_observer(Cx4 *chip, Cx4RamWriteObserver callback, void *user);
int cx4_firmware_loaded(const Cx4 *chip);
int cx4_locked(const Cx4 *chip);
uint32_t cx4_run_ring_count(const Cx4 *chip);
// The most recent min(capacity, count, ring size) starts, oldest first.
uint32_t cx4_run_ring_copy(const Cx4 *chip, Cx4RunEntry *out, uint32_t capacity);
uint64_t cx4_instructions_executed(const Cx4 *chip);
uint32_t cx4_rdrom_hits(const Cx4 *chip);
uint32_t cx4_rdrom_block_hits(const Cx4 *chip, uint32_t block);
uint32_t cx4_rdrom_distinct(const Cx4 *chip);
void cx4_rdrom_index_range(const Cx4 *chip, uint32_t *lowest, uint32_t *highest);
