// DSP-1 life cycle, firmware images and the clock.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/switches/switches.h"
#include "snes/dsp1/dsp1_chip.h"

namespace {

// Puts the chip back at instruction 0 with its clock not started, so the next dsp1_sync only
// records the time. Firmware, data RAM, the counters and in_sync keep their values.
void clear_run_state(Dsp1 *chip) {
  std::memset(&chip->r, 0, sizeof chip->r);
  chip->pending = 0;
  chip->remainder = 0;
  chip->last_clock = 0;
  chip->clock_started = 0;
}

constexpr const char *kNames[] = {"dsp1b.rom", "dsp1.rom", "dsp1.bin"};

}  // namespace

// The zeroed memory is a valid start: no firmware, engine off, clock not started. It comes from
// calloc, so dsp1_destroy must release it with free.
Dsp1 *dsp1_create() { return static_cast<Dsp1 *>(std::calloc(1, sizeof(Dsp1))); }

void dsp1_reset(Dsp1 *chip) {
  if (!chip) return;
  clear_run_state(chip);
  // This has to follow the clearing, because the engine raises DRC and RQM in the registers that
  // were just zeroed.
  if (chip->hle) dsp1_hle_reset(chip);
}

void dsp1_destroy(Dsp1 *chip) { std::free(chip); }

const char *dsp1_build_implementation() { return "LLE"; }

int dsp1_load_firmware_file(Dsp1 *chip, const char *path) {
  if (!chip || !path) return 0;
  FILE *f = std::fopen(path, "rb");
  if (!f) return 0;
  uint8_t bytes[kDsp1FirmwareSize];
  size_t got = std::fread(bytes, 1, sizeof bytes, f);
  uint8_t extra;
  // One more byte is tried so that a longer file is not taken for an exact image. The count then
  // reads 8193, however long the file is.
  if (got == sizeof bytes && std::fread(&extra, 1, 1, f) == 1) got++;
  std::fclose(f);
  if (got != sizeof bytes) {
    std::fprintf(stderr, "[dsp1] %s is %u bytes, expected 8192 - ignoring\n", path, unsigned(got));
    return 0;
  }
  const uint32_t b0 = bytes[0], b1 = bytes[1], b2 = bytes[2];
  bool little;
  const char *label;
  // The first word tells the byte order. Bytes 00 C0 97 give 0x97C000 read low byte first, and 97
  // C0 00 give it read high byte first. dsp1_step decodes that word as a jump to address 0 while
  // RQM is set.
  if ((b0 | b1 << 8 | b2 << 16) == 0x97C000) {
    little = true;
    label = "ares";
  } else if ((b0 << 16 | b1 << 8 | b2) == 0x97C000) {
    little = false;
    label = "reversed";
  } else {
    // With another first word, the top two bits decide: both set marks an LD in dsp1_step. The
    // image counts as high byte first if its first byte looks like an LD and its third does not;
    // otherwise low byte first is assumed.
    little = (b2 & 0xC0) == 0xC0 || (b0 & 0xC0) != 0xC0;
    label = little ? "ares" : "reversed";
  }
  // The image holds 2048 three-byte instructions in bytes 0 to 6143, then 1024 two-byte data
  // words, which together fill the 8192 bytes.
  for (uint32_t i = 0; i < 2048; i++) {
    const uint8_t *p = bytes + 3 * i;
    chip->program[i] = little ? uint32_t(p[0] | p[1] << 8 | p[2] << 16) : uint32_t(p[0] << 16 | p[1] << 8 | p[2]);
  }
  for (uint32_t j = 0; j < 1024; j++) {
    const uint8_t *p = bytes + 6144 + 2 * j;
    chip->data_rom[j] = little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
  }
  chip->firmware_loaded = 1;
  clear_run_state(chip);
  if (chip->hle) dsp1_hle_reset(chip);
  std::fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", path, label);
  return 1;
}

int dsp1_load_firmware(Dsp1 *chip, const char *rom_path) {
  if (!chip) return 0;
  // Cleared before the search, so a failed search leaves the chip without firmware even if an
  // earlier load had worked.
  chip->firmware_loaded = 0;
  chip->hle = 0;
  std::fprintf(stderr, "[dsp1] implementation=%s (build-fixed)\n", dsp1_build_implementation());
  std::string tried;
  auto attempt = [&](const std::string &path) {
    // Each path is noted before it is opened, so the closing message can list the places that were
    // tried.
    tried += tried.empty() ? path : ", " + path;
    return dsp1_load_firmware_file(chip, path.c_str()) == 1;
  };
  const char *env = switch_text(SwitchId::Dsp1Rom);
  if (env && *env && attempt(env)) return 1;
  for (const char *dir : {"", "firmware/"})
    for (const char *name : kNames)
      if (attempt(std::string(dir) + name)) return 1;
  if (rom_path && std::strlen(rom_path) <= 1003) {
    const char *slash = std::strrchr(rom_path, '/');
    const char *back = std::strrchr(rom_path, '\\');
    // The later of the two separators ends the directory, so paths that mix both kinds work:
    // "games/x.sfc" gives "games/".
    if (back && (!slash || back > slash)) slash = back;
    const std::string dir(rom_path, slash ? size_t(slash - rom_path + 1) : 0);
    for (const char *name : kNames)
      if (attempt(dir + name)) return 1;
  }
  dsp1_reset(chip);
  std::fprintf(stderr,
               "[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set KESTRUNE_DSP1_ROM or place "
               "dsp1b.rom/dsp1.rom nearby. DSP-1 will not execute without firmware.\n");
  std::fprintf(stderr, "[dsp1] looked for the firmware (relative to the working directory) at: %s\n",
               tried.c_str());
  return 0;
}

// Turns the master clocks since the last call into chip cycles and runs one instruction for each.
// While in_sync is set, a nested call returns at once.
void dsp1_sync(Dsp1 *chip, uint64_t now) {
  if (!chip || chip->in_sync) return;
  // The chip's time starts where the machine's is when it first looks: a
  // reset chip owes nothing for the clocks before it.
  if (!chip->clock_started || now <= chip->last_clock) {
    chip->clock_started = 1;
    chip->last_clock = now;
    return;
  }
  // The product can exceed 64 bits after a long gap. The remainder carries the fraction of a cycle
  // to the next call: three steps of 100 clocks give 35, 35 and 36 cycles, where dropping it would
  // give 35 each time and let the chip fall behind.
  const unsigned __int128 total = (unsigned __int128)(now - chip->last_clock) * kDsp1ChipHz + chip->remainder;
  chip->remainder = uint32_t(total % kDsp1MasterHz);
  chip->last_clock = now;
  if (chip->hle) {
    dsp1_hle_elapse(chip, int64_t(total / kDsp1MasterHz));
    return;
  }
  chip->pending += int64_t(total / kDsp1MasterHz);
  if (chip->pending <= 0) return;
  if (!chip->firmware_loaded) {
    if (chip->missing_warnings++ == 0)
      std::fprintf(stderr,
                   "[dsp1] firmware missing; DSP-1 will not execute. Set KESTRUNE_DSP1_ROM or place "
                   "dsp1b.rom/dsp1.rom nearby.\n");
    // Cycles that pass without firmware are dropped, so they do not run in a burst once an image
    // is loaded.
    chip->pending = 0;
    return;
  }
  chip->in_sync = 1;
  int64_t guard = chip->pending + 4096;
  while (chip->pending > 0) {
    if (guard-- <= 0) {
      static bool s_warned;
      if (!s_warned) std::fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
      s_warned = true;
      chip->pending = 0;
      break;
    }
    dsp1_step(chip);
    chip->pending--;
  }
  chip->in_sync = 0;
}

int dsp1_firmware_loaded(const Dsp1 *chip) { return chip ? int(chip->firmware_loaded) : 0; }
int dsp1_hle_active(const Dsp1 *chip) { return chip ? int(chip->hle) : 0; }
int dsp1_hle_failed(const Dsp1 *chip) { return chip && chip->hle_state.phase == 3 ? 1 : 0; }
int dsp1_hle_failed_command(const Dsp1 *chip) { return chip ? chip->hle_state.failed_command : 0; }
uint64_t dsp1_instructions_executed(const Dsp1 *chip) { return chip ? chip->executed : 0; }
uint64_t dsp1_host_reads(const Dsp1 *chip) { return chip ? chip->host_reads : 0; }
uint64_t dsp1_host_writes(const Dsp1 *chip) { return chip ? chip->host_writes : 0; }
uint64_t dsp1_command_count(const Dsp1 *chip, uint8_t command) { return chip ? chip->command_counts[command] : 0; }

uint8_t dsp1_read_data_ram(const Dsp1 *chip, uint32_t byte_address) {
  if (!chip) return 0;
  // Addresses wrap after 512 bytes and the even address is the low byte: 0x201 reads the high byte
  // of word 0.
  const uint16_t w = chip->data_ram[(byte_address >> 1) & 0xFF];
  return uint8_t(byte_address & 1 ? w >> 8 : w);
}

void dsp1_write_data_ram(Dsp1 *chip, uint32_t byte_address, uint8_t value) {
  if (!chip) return;
  uint16_t &w = chip->data_ram[(byte_address >> 1) & 0xFF];
  w = byte_address & 1 ? uint16_t((w & 0x00FF) | value << 8) : uint16_t((w & 0xFF00) | value);
}
