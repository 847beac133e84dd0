// CX4 life cycle, the data ROM, the clock and the tool queries.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/switches/switches.h"
#include "snes/cx4/cx4_chip.h"

namespace {

// Clears the running state only. The ROM and RAM pointers, the data ROM with its ready flag, the
// observer and the statistics survive, so a reset needs no new cx4_load_firmware.
void power_on_state(Cx4 *chip) {
  std::memset(chip->cache, 0, sizeof chip->cache);
  std::memset(chip->data_ram, 0, sizeof chip->data_ram);
  std::memset(&chip->r, 0, sizeof chip->r);
  std::memset(&chip->ctl, 0, sizeof chip->ctl);
  std::memset(chip->stack, 0, sizeof chip->stack);
  chip->ctl.halted = 1;
  chip->ctl.r7f52 = 1;
  chip->ctl.rom_wait = 3;
  chip->ctl.ram_wait = 3;
  // A zeroed tag would claim that page 0 of ROM is already in both pages.
  chip->ctl.page_tag[0] = chip->ctl.page_tag[1] = kCx4NoTag;
  chip->irq_pending = 0;
  chip->last_clock = 0;
  chip->remainder = 0;
  chip->pending = 0;
  // Makes the next cx4_sync merely note the time instead of running the chip from clock 0.
  chip->clock_started = 0;
}

// floor(sqrt(n)) exactly: Newton's iteration from above, then single steps.
uint64_t isqrt(uint64_t n) {
  if (n == 0) return 0;
  // Half of n is never below the root once n is 2 or more, and the 1 for n = 1 avoids a division
  // by zero. For n = 10 the guesses run 5, 3, then 3 again, which ends the loop.
  uint64_t x = n >> 1 ? n >> 1 : 1;
  for (;;) {
    const uint64_t y = (x + n / x) >> 1;
    if (y >= x) break;
    x = y;
  }
  while (x * x > n) x--;
  while ((x + 1) * (x + 1) <= n) x++;
  return x;
}

// The detour through int64_t keeps the conversion defined for values outside the range of
// uint32_t; the mask then keeps 24 bits.
uint32_t masked_floor(double v) { return uint32_t(int64_t(std::floor(v))) & 0xFFFFFF; }

}  // namespace

Cx4 *cx4_create(const uint8_t *rom, uint32_t rom_size, uint8_t *ram, uint32_t ram_size) {
  // The zeroed allocation matters, because power_on_state does not set the counters or the ready
  // flag.
  Cx4 *chip = static_cast<Cx4 *>(std::calloc(1, sizeof(Cx4)));
  if (!chip) return nullptr;
  chip->rom = rom;
  chip->rom_size = rom ? rom_size : 0;
  chip->ram = ram;
  chip->ram_size = ram ? ram_size : 0;
  power_on_state(chip);
  return chip;
}

void cx4_reset(Cx4 *chip) {
  if (chip) power_on_state(chip);
}

// Frees only the chip itself; the ROM and RAM it points to belong to the caller.
void cx4_destroy(Cx4 *chip) { std::free(chip); }

void cx4_synthesize_data_rom(Cx4 *chip) {
  if (!chip) return;
  uint32_t *t = chip->data_rom;
  const double pi = 3.14159265358979323846;
  // The reciprocal of 0 is set to the largest 24-bit value, and the loop starts at 1 to avoid
  // dividing by 0. Entry 2 becomes $400000 and entry 3 becomes $2AAAAA.
  t[0] = 0xFFFFFF;
  for (uint32_t i = 1; i < 256; i++) t[i] = 0x800000 / i;
  // The shift by 40 scales the root by 2^20, so k = 4 gives $200000. The counter is 64 bits wide
  // because k << 40 needs it, and the integer root keeps these entries independent of the maths
  // library.
  for (uint64_t k = 0; k < 256; k++) t[256 + k] = uint32_t(isqrt(k << 40));
  for (int k = 0; k < 128; k++) {
    t[512 + k] = masked_floor(std::sin(k * pi / 256) * 16777216.0);
    t[640 + k] = masked_floor(std::asin(k / 128.0) * 5340353.715440872);
    // Entry 64 is the tangent of 45 degrees, exactly 1. Floating point may land just below that,
    // and the floor would then give $FFFF.
    t[768 + k] = k == 64 ? 0x10000 : masked_floor(std::tan(k * pi / 256) * 65536.0);
    const double c = std::floor(std::cos(k * pi / 256) * 16777216.0);
    // The cosine of 0 scales to $1000000, one more than 24 bits hold, and the mask alone would
    // turn it into 0.
    t[896 + k] = c > 16777215.0 ? 0xFFFFFF : uint32_t(int64_t(c)) & 0xFFFFFF;
  }
  chip->data_rom_ready = 1;
}

// True means that a complete file was found, not that it matched: when entries differ, the file's
// values replace the table. A missing or short file returns false and leaves the table alone.
bool cx4_verify_against_file(Cx4 *chip, const char *path) {
  if (!chip || !path) return false;
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t bytes[kCx4DataRomEntries * 3];
  const size_t got = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  // Only the first 3072 bytes are read, so a longer file is accepted on those.
  if (got < sizeof bytes) {
    std::fprintf(stderr, "[cx4] %s is %u bytes, expected 3072 \xE2\x80\x94 ignoring\n", path, unsigned(got));
    return false;
  }
  uint32_t differ = 0, first = 0;
  for (uint32_t i = 0; i < kCx4DataRomEntries; i++) {
    // Entries are three bytes, lowest first: $56 $34 $12 reads as $123456.
    const uint32_t v = bytes[3 * i] | bytes[3 * i + 1] << 8 | bytes[3 * i + 2] << 16;
    // The counter is bumped only on a mismatch, and the test against 0 holds once, so `first`
    // keeps the lowest differing index.
    if (v != chip->data_rom[i] && differ++ == 0) first = i;
  }
  if (differ == 0) {
    std::fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
    return true;
  }
  const uint32_t file_first = bytes[3 * first] | bytes[3 * first + 1] << 8 | bytes[3 * first + 2] << 16;
  std::fprintf(stderr,
               "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n[cx4] %u of 1024 synthesized entries differ from %s (first at "
               "%u:\n[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n",
               differ, path, first, chip->data_rom[first], file_first);
  std::fprintf(stderr,
               "[cx4] The closed-form model disagrees with this platform's maths library.\n"
               "[cx4] Please report this together with the file's source.\n");
  // The table is overwritten only after the message, which prints the synthesized value of the
  // first difference.
  for (uint32_t i = 0; i < kCx4DataRomEntries; i++)
    chip->data_rom[i] = bytes[3 * i] | bytes[3 * i + 1] << 8 | bytes[3 * i + 2] << 16;
  return true;
}

int cx4_load_firmware(Cx4 *chip, const char *rom_path) {
  if (!chip) return 0;
  // Must come first, since each file tried below is compared with this table. The first complete
  // file ends the search.
  cx4_synthesize_data_rom(chip);
  const char *env = switch_text(SwitchId::Cx4Rom);
  if (env && *env && cx4_verify_against_file(chip, env)) return 1;
  for (const char *name : {"cx4.rom", "cx4.data.rom", "firmware/cx4.rom"})
    if (cx4_verify_against_file(chip, name)) return 1;
  // The length limit leaves room in the buffer for the directory, the file name and the
  // terminator.
  if (rom_path && std::strlen(rom_path) <= 1007) {
    char beside[1100];
    const char *slash = std::strrchr(rom_path, '/');
    const char *back = std::strrchr(rom_path, '\\');
    if (back && (!slash || back > slash)) slash = back;
    // The count includes the separator: for "roms/game.sfc" it is 5 and the path becomes
    // "roms/cx4.rom". Without a separator it is 0, which leaves the bare file name.
    const int dir_len = slash ? int(slash - rom_path + 1) : 0;
    std::snprintf(beside, sizeof beside, "%.*scx4.rom", dir_len, rom_path);
    if (cx4_verify_against_file(chip, beside)) return 1;
  }
  std::fprintf(stderr,
               "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
               "required)\n");
  return 1;
}

void cx4_sync(Cx4 *chip, uint64_t now) {
  // in_sync turns away a nested call made while the chip is running, before it can alter the
  // clock.
  if (!chip || chip->in_sync) return;
  const uint64_t old = chip->last_clock;
  // Stored before the test below, so a clock that has gone backwards runs nothing now and becomes
  // the new starting point.
  chip->last_clock = now;
  // The chip's time starts where the machine's is when it first looks: a
  // reset chip owes nothing for the clocks before it.
  if (!chip->clock_started) {
    chip->clock_started = 1;
    return;
  }
  if (now <= old) return;
  // The remainder carries the fraction of a cycle, so many short syncs add up to one long one. At
  // a ratio of 2 to 3, three syncs of one clock would give 0, 1 and 1 cycles with remainders 2, 1
  // and 0. The 128-bit product cannot overflow for a large gap.
  const unsigned __int128 total = (unsigned __int128)(now - old) * kCx4ChipHz + chip->remainder;
  chip->pending += int64_t(total / kCx4MasterHz);
  chip->remainder = uint32_t(total % kCx4MasterHz);
  if (chip->pending <= 0) return;
  Cx4Control &c = chip->ctl;
  // A chip with nothing under way drops its cycles at once instead of passing them one by one.
  if (!c.cache_pending && !c.dma_running && !c.bus_pending && c.halted && !c.locked && !c.suspended) {
    chip->pending = 0;
    return;
  }
  chip->in_sync = 1;
  // Allows one step per owed cycle plus 4096, which bounds the loop if steps keep using no cycles.
  // When it trips, the remaining cycles are dropped.
  int64_t guard = chip->pending + 4096;
  // A step may use more cycles than are left. The balance then goes negative, and later syncs pay
  // it off before the chip runs again.
  while (chip->pending >= 1) {
    if (guard-- <= 0) {
      static bool s_warned;
      if (!s_warned) std::fprintf(stderr, "[cx4] sync guard tripped \xE2\x80\x94 DSP is not converging\n");
      s_warned = true;
      chip->pending = 0;
      break;
    }
    if (c.locked) {
      cx4_pass(chip, 1);
    } else if (c.suspended) {
      // A timed suspension passes its whole length in one step, even past the cycles owed, and
      // then ends. With length 0 the chip stays suspended, one cycle at a time.
      if (c.suspend_length) {
        cx4_pass(chip, c.suspend_length);
        c.suspended = 0;
        c.suspend_length = 0;
      } else {
        cx4_pass(chip, 1);
      }
    } else if (c.cache_pending) {
      cx4_cache(chip);
    } else if (c.dma_running) {
      cx4_dma(chip);
    } else if (c.halted) {
      cx4_pass(chip, 1);
    } else {
      cx4_execute(chip);
    }
  }
  // Every way out of the loop must reach this line, or later syncs would all return at once.
  chip->in_sync = 0;
}

void cx4_set_ram_write_observer(Cx4 *chip, Cx4RamWriteObserver callback, void *user) {
  if (!chip) return;
  chip->observer = callback;
  chip->observer_user = user;
}

// Unlike the queries below, this expects a chip that is not null.
void cx4_notify_ram_write(Cx4 *chip, int32_t code_address, uint32_t offset, uint32_t byte_index, uint32_t value) {
  if (chip->observer) chip->observer(chip->observer_user, code_address, offset, byte_index, value);
}

int cx4_irq_pending(const Cx4 *chip) { return chip ? chip->irq_pending : 0; }
void cx4_irq_acknowledge(Cx4 *chip) {
  if (chip) chip->irq_pending = 0;
}
int cx4_firmware_loaded(const Cx4 *chip) { return chip ? int(chip->data_rom_ready) : 0; }
int cx4_locked(const Cx4 *chip) { return chip ? chip->ctl.locked : 0; }
uint32_t cx4_run_ring_count(const Cx4 *chip) { return chip ? chip->run_count : 0; }
uint64_t cx4_instructions_executed(const Cx4 *chip) { return chip ? chip->executed : 0; }
uint32_t cx4_rdrom_hits(const Cx4 *chip) { return chip ? chip->rdrom_reads : 0; }
uint32_t cx4_rdrom_block_hits(const Cx4 *chip, uint32_t block) {
  return chip && block < 4 ? chip->rdrom_block[block] : 0;
}

uint32_t cx4_run_ring_copy(const Cx4 *chip, Cx4RunEntry *out, uint32_t capacity) {
  if (!chip || !out) return 0;
  // run_count is a running total, not capped at the ring size. Entries come out oldest first, and
  // a small capacity gets the newest ones: after ring size + 2 runs, a full copy starts at slot 2.
  uint32_t n = chip->run_count < kCx4RunRingSize ? chip->run_count : kCx4RunRingSize;
  if (capacity < n) n = capacity;
  for (uint32_t k = 0; k < n; k++) out[k] = chip->run_ring[(chip->run_count - n + k) % kCx4RunRingSize];
  return n;
}

uint32_t cx4_rdrom_distinct(const Cx4 *chip) {
  if (!chip) return 0;
  uint32_t n = 0;
  // Sums the set bits over all words of the map.
  for (uint32_t w : chip->rdrom_map) n += uint32_t(__builtin_popcount(w));
  return n;
}

void cx4_rdrom_index_range(const Cx4 *chip, uint32_t *lowest, uint32_t *highest) {
  // With nothing recorded both ends are 0, the same as a range holding just index 0. Either output
  // pointer may be null.
  const bool any = chip && chip->rdrom_any;
  if (lowest) *lowest = any ? chip->rdrom_low : 0;
  if (highest) *highest = any ? chip->rdrom_high : 0;
}
