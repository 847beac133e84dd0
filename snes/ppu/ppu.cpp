// PPU for now: register block, memories, stream block, VRAM data port, counter latch; beam and recorder calls do nothing yet.
#include "snes/ppu/ppu.h"

#include <cstdlib>
#include <cstring>

#include "snes/machine/snes.h"
#include "runtime/state/state_stream.h"

uint8_t g_ppu_wlog_src;
PpuLatchPositionHook g_ppu_latch_position_hook;
PpuBeamHook g_ppu_beam_hook;

namespace {

constexpr uint32_t kPpuStateLength = 66656;  // bytes after the 8-byte header
constexpr size_t kPpuMemoryBytes = 512 + 512 + 32 + 0x10000;
static_assert(sizeof(PpuRegisterBlock) + kPpuMemoryBytes == kPpuStateLength, "state block size");

void vram_step(Ppu *ppu) { ppu->vram_addr = uint16_t(ppu->vram_addr + ppu->vram_incr); }

void vram_write_byte(Ppu *ppu, bool high, uint8_t value) {
  const uint16_t w = ppu_getVramRemap(ppu->vram_addr, ppu->vram_remap) & 0x7FFF;
  uint16_t &word = ppu->vram[w];
  word = high ? uint16_t((word & 0x00FF) | (value << 8)) : uint16_t((word & 0xFF00) | value);
  ppu->vram_gen++;
  ppu_note_vram_write_log(uint32_t(w) * 2 + (high ? 1 : 0), value);
  if (high == bool(ppu->vram_incr_on_high)) vram_step(ppu);
}

}  // namespace

Ppu *ppu_init() { return static_cast<Ppu *>(std::calloc(1, sizeof(Ppu))); }

void ppu_free(Ppu *ppu) { std::free(ppu); }

void ppu_reset(Ppu *ppu) {
  std::memset(ppu, 0, sizeof *ppu);
  ppu->vram_incr = 1;
}

void ppu_saveload(Ppu *ppu, SaveLoadStream *stream) {
  uint8_t header[8] = {'P', 'P', 'U', '0'};
  const uint32_t len = kPpuStateLength;
  std::memcpy(header + 4, &len, 4);
  sl_bytes(stream, header, sizeof header);
  sl_bytes(stream, &ppu->r, sizeof ppu->r);
  // cgram, oam, the high table and vram are contiguous and go as one block.
  static_assert(offsetof(Ppu, oam) == offsetof(Ppu, cgram) + 512, "memories are contiguous");
  static_assert(offsetof(Ppu, oam_high_table) == offsetof(Ppu, oam) + 512, "memories are contiguous");
  static_assert(offsetof(Ppu, vram) == offsetof(Ppu, oam_high_table) + 32, "memories are contiguous");
  sl_bytes(stream, ppu->cgram, kPpuMemoryBytes);
}

uint16_t ppu_getVramRemap(uint16_t a, uint8_t mode) {
  switch (mode & 3) {
    case 1: return uint16_t((a & 0xFF00) | ((a << 3) & 0x00F8) | ((a >> 5) & 7));
    case 2: return uint16_t((a & 0xFE00) | ((a << 3) & 0x01F8) | ((a >> 6) & 7));
    case 3: return uint16_t((a & 0xFC00) | ((a << 3) & 0x03F8) | ((a >> 7) & 7));
    default: return a;
  }
}

void ppu_note_vram_write_log(uint32_t, uint8_t) {}

void ppu_write(Ppu *ppu, uint8_t reg, uint8_t value) {
  if (!ppu) return;
  PpuRegisterBlock &r = ppu->r;
  switch (reg) {
    case 0x00: r.inidisp = value; break;
    case 0x01: r.obsel = value; break;
    case 0x02: r.oamaddl = value; break;
    case 0x03: r.oamaddh = value; break;
    case 0x05: r.bgmode = value; break;
    case 0x06: r.mosaic = value; break;
    case 0x07: r.bg1sc = value; break;
    case 0x08: r.bg2sc = value; break;
    case 0x09: r.bg3sc = value; break;
    case 0x0A: r.bg4sc = value; break;
    case 0x0B: r.bg12nba = value; break;
    case 0x0C: r.bg34nba = value; break;
    case 0x15:
      ppu->vram_incr_on_high = (value >> 7) & 1;
      ppu->vram_remap = (value >> 2) & 3;
      ppu->vram_incr = (value & 3) == 0 ? 1 : (value & 3) == 1 ? 32 : 128;
      break;
    case 0x16: ppu->vram_addr = uint16_t((ppu->vram_addr & 0xFF00) | value); break;
    case 0x17: ppu->vram_addr = uint16_t((ppu->vram_addr & 0x00FF) | (value << 8)); break;
    case 0x18: vram_write_byte(ppu, false, value); break;
    case 0x19: vram_write_byte(ppu, true, value); break;
    case 0x1A: r.m7sel = value; break;
    case 0x23: r.w12sel = value; break;
    case 0x24: r.w34sel = value; break;
    case 0x25: r.wobjsel = value; break;
    case 0x26: r.wh0 = value; break;
    case 0x27: r.wh1 = value; break;
    case 0x28: r.wh2 = value; break;
    case 0x29: r.wh3 = value; break;
    case 0x2A: r.wbglog = value; break;
    case 0x2B: r.wobjlog = value; break;
    case 0x2C: r.tm = value; break;
    case 0x2D: r.ts = value; break;
    case 0x2E: r.tmw = value; break;
    case 0x2F: r.tsw = value; break;
    case 0x30: r.cgwsel = value; break;
    case 0x31: r.cgadsub = value; break;
    case 0x33: r.setini = value; break;
    default: break;
  }
}

uint32_t ppu_read(Ppu *ppu, uint8_t reg) {
  if (!ppu) return 0;
  switch (reg) {
    case 0x37:
      if (g_snes && g_snes->wrio_latch) {
        if (g_ppu_latch_position_hook) {
          g_ppu_latch_position_hook(&ppu->hcount, &ppu->vcount);
        } else {
          ppu->hcount = uint16_t(g_snes->h / 4);
          ppu->vcount = g_snes->v;
        }
        ppu->counters_latched = 1;
      }
      return 0;
    case 0x3C: {
      const uint8_t r = ppu->hcount_second ? uint8_t((ppu->hcount >> 8) & 1) : uint8_t(ppu->hcount);
      ppu->hcount_second ^= 1;
      return r;
    }
    case 0x3D: {
      const uint8_t r = ppu->vcount_second ? uint8_t((ppu->vcount >> 8) & 1) : uint8_t(ppu->vcount);
      ppu->vcount_second ^= 1;
      return r;
    }
    case 0x3F: {
      const uint8_t r = uint8_t((ppu->counters_latched << 6) | 3);
      ppu->counters_latched = 0;
      ppu->hcount_second = ppu->vcount_second = 0;
      return r;
    }
    default: return 0;
  }
}

void ppu_runLineState(Ppu *, int) {}
void ppu_checkOverscan(Ppu *) {}
void ppu_handleVblank(Ppu *) {}
void ppu_wlog_note_reg(uint16_t, uint8_t) {}
void ppu_rasterReset() {}
void ppu_rasterFieldBoundary() {}
void ppu_rasterRecord(uint16_t, int, uint8_t) {}
