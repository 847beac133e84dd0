// The S-DD1's diagnostic lines on standard error, behind KESTRUNE_SDD1_DEBUG
// (set to anything) and KESTRUNE_MMC_MAP; both read once (and again after a
// switch reload, which also restarts the per-kind line limits).
#pragma once
#include <cstdint>

struct Sdd1;

bool sdd1_trace_on();
void sdd1_trace_write(uint16_t address, uint8_t value);
void sdd1_trace_channel_write(int channel, uint16_t address, uint8_t value);
void sdd1_trace_cpu_read(const Sdd1 *chip, uint32_t address24);
// "[SDD1_CPU_DECOMP]" (size = decompressed) or, with `remaining` >= 0,
// "[SDD1_DECOMP]" with the channel's count and the decompressed size.
void sdd1_trace_block(int channel, uint32_t address24, int64_t remaining, uint32_t size, const uint8_t *bytes);
void sdd1_trace_mmc_read(const Sdd1 *chip, uint32_t address24, int64_t offset);
void sdd1_trace_mmc_map(const Sdd1 *chip, uint32_t address24, int64_t offset);
void sdd1_trace_test(uint32_t length, const uint8_t *bytes);
