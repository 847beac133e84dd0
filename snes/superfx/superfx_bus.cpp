// The S-CPU's side of the SuperFX: its register window with the cache RAM
// at $3000-$32FF, and the ROM and game-pak RAM seen from the S-CPU while the
// GSU may own those buses.
#include "snes/superfx/superfx.h"
#include "snes/superfx/superfx_internal.h"

using namespace superfx_detail;

namespace {

// Cache RAM is addressed relative to CBR, wrapping at 512 bytes. The XOR makes $3100 the start of
// the window: with CBR 0, $3100 gives index 0 and $3200 gives 0x100; with CBR 0x10, $3100 gives
// 0x10.
inline uint32_t cache_index(const SuperFx *c, uint16_t address) {
  return uint32_t(((address ^ 0x100) + c->reg.cbr) & 0x1FF);
}

}  // namespace

uint8_t superfx_cpu_read_io(SuperFx *chip, uint16_t address) {
  if (!chip) return 0;
  SuperFxRegs &g = chip->reg;
  const uint16_t o = address & 0x3FF;
  if (o >= 0x100) return g.cache[cache_index(chip, address)];
  if (o < 0x20) {
    const uint16_t v = g.r[o >> 1].value;
    return (o & 1) ? uint8_t(v >> 8) : uint8_t(v);
  }
  switch (o) {
    case 0x30: return uint8_t(g.sfr);
    case 0x31: {
      // The byte is taken before the acknowledgement below, so this read still reports the
      // interrupt that it clears.
      const uint8_t v = uint8_t(g.sfr >> 8);
      g.sfr &= uint16_t(~kSfrIrq);
      g.irq_latch = 0;
      return v;
    }
    case 0x34: return g.pbr;
    case 0x36: return g.rombr;
    case 0x3B: return g.vcr;
    case 0x3C: return g.rambr;
    case 0x3E: return uint8_t(g.cbr);
    case 0x3F: return uint8_t(g.cbr >> 8);
    default: return 0;
  }
}

void superfx_cpu_write_io(SuperFx *chip, uint16_t address, uint8_t value) {
  if (!chip) return;
  SuperFxRegs &g = chip->reg;
  const uint16_t o = address & 0x3FF;
  if (o >= 0x100) {
    const uint32_t i = cache_index(chip, address);
    g.cache[i] = value;
    if ((i & 15) == 15) g.cache_valid[i >> 4] = 1;
    return;
  }
  if (o < 0x20) {
    SuperFxReg &r = g.r[o >> 1];
    r.value = (o & 1) ? uint16_t((r.value & 0x00FF) | value << 8) : uint16_t((r.value & 0xFF00) | value);
    r.modified = 1;
    if ((o >> 1) == 14) start_rom_load(chip);
    // The high byte of R15 starts the chip, so the low byte at $301E has to be written first. The
    // job log and the replay capture both read R15 and GO, and therefore come after both are set.
    if (o == 0x1F) {
      g.sfr |= kSfrGo;
      job_started(chip);
      replay_capture_at_go(chip);
    }
    return;
  }
  switch (o) {
    case 0x30: {
      const bool was_running = g.sfr & kSfrGo;
      g.sfr = uint16_t((g.sfr & 0xFF00) | value);
      // Only a change of GO from 1 to 0 resets the cache base and drops the cached lines; writing
      // 0 to a stopped chip leaves them.
      if (was_running && !(g.sfr & kSfrGo)) {
        g.cbr = 0;
        invalidate_cache(chip);
      }
      break;
    }
    case 0x31: g.sfr = uint16_t((g.sfr & 0x00FF) | value << 8); break;
    case 0x33: g.bramr = value & 1; break;
    case 0x34:
      g.pbr = value & 0x7F;
      // Cached lines hold code fetched under the old program bank, so they cannot be kept.
      invalidate_cache(chip);
      break;
    case 0x37: g.cfgr = value & 0xA0; break;
    case 0x38: g.scbr = value; break;
    case 0x39: g.clsr = value & 1; break;
    case 0x3A: g.scmr = value & 0x3F; break;
    default: break;
  }
}

uint8_t superfx_cpu_read_rom(SuperFx *chip, uint32_t rom_offset, uint8_t open_bus) {
  // While the GSU owns the ROM bus the S-CPU sees this fixed pattern, which
  // keeps its interrupt vectors pointing into work RAM.
  static const uint8_t v[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
  if (!chip) return open_bus;
  const SuperFxRegs &g = chip->reg;
  // The low four address bits pick the byte: a vector fetch at $FFEA reads 8 and 1, giving $0108,
  // and one at $FFEE gives $010C.
  if ((g.sfr & kSfrGo) && (g.scmr & 0x10)) return v[rom_offset & 15];
  return chip->rom_size ? chip->rom[rom_offset & chip->rom_mask] : open_bus;
}

uint8_t superfx_cpu_read_ram(SuperFx *chip, uint32_t ram_offset, uint8_t open_bus) {
  if (!chip) return open_bus;
  const SuperFxRegs &g = chip->reg;
  if ((g.sfr & kSfrGo) && (g.scmr & 0x08)) return open_bus;
  // A cartridge without game-pak RAM reads 0 here.
  return chip->ram_size ? chip->ram[ram_offset & chip->ram_mask] : 0;
}

void superfx_cpu_write_ram(SuperFx *chip, uint32_t ram_offset, uint8_t value) {
  if (chip && chip->ram_size) chip->ram[ram_offset & chip->ram_mask] = value;
}

bool superfx_irq_pending(const SuperFx *chip) { return chip && chip->reg.irq_latch; }

bool superfx_is_running(const SuperFx *chip) { return chip && (chip->reg.sfr & kSfrGo); }
