// The DSP-1 cartridge coprocessor: a uPD77C25 signal processor at 7.6 MHz
// running a firmware image the user supplies, reached by the S-CPU through a
// data register and a status register.
//
// Every function takes a null chip and then does nothing or returns 0.
#pragma once
#include <cstdint>

struct Dsp1;
struct SaveLoadStream;

constexpr uint32_t kDsp1FirmwareSize = 8192;

// ---- life cycle ----
Dsp1 *dsp1_create();
void dsp1_reset(Dsp1 *chip);
void dsp1_destroy(Dsp1 *chip);
// Looks for a firmware image in the usual places (and beside the ROM when a
// path is given); 1 when one was installed.
int dsp1_load_firmware(Dsp1 *chip, const char *rom_path);
// 1 when the file is an 8,192-byte image and was installed.
int dsp1_load_firmware_file(Dsp1 *chip, const char *path);

// ---- the clock ----
void dsp1_sync(Dsp1 *chip, uint64_t master_clock);

// ---- the S-CPU side: select 0 the data register, 1 the status register ----
uint8_t dsp1_read(Dsp1 *chip, int select);
void dsp1_write(Dsp1 *chip, int select, uint8_t value);

// ---- saved state ----
int dsp1_saveload(Dsp1 *chip, SaveLoadStream *stream);
int dsp1_saveload_clock(Dsp1 *chip, SaveLoadStream *stream);

// ---- tools ----
uint8_t dsp1_read_data_ram(const Dsp1 *chip, uint32_t byte_address);
void dsp1_write_data_ram(Dsp1 *chip, uint32_t byte_address, uint8_t value);
const char *dsp1_build_implementation();
int dsp1_firmware_loaded(const Dsp1 *chip);
int dsp1_hle_active(const Dsp1 *chip);
int dsp1_hle_failed(const Dsp1 *chip);
int dsp1_hle_failed_command(const Dsp1 *chip);
uint64_t dsp1_instructions_executed(const Dsp1 *chip);
uint64_t dsp1_host_reads(const Dsp1 *chip);
uint64_t dsp1_host_writes(const Dsp1 *chip);
uint64_t dsp1_command_count(const Dsp1 *chip, uint8_t command);
