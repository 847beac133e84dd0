// The PPU's register file on the B bus: writes to $2100-$2133 and reads of
// $2134-$213F, with the port latches of VRAM, CGRAM and OAM.
#include <cstdio>

#include "snes/wsmap/wsmap.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu_internal.h"
#include "snes/ppu/ppu_raster.h"

// Decodes CPU accesses to the PPU ports. ppu_write shows each accepted write to the raster
// recorder before any state changes, then stores plain registers in ppu->r and passes the data
// ports to helpers with their own address and byte latches. ppu_read also calls the recorder
// first, and its data reads leave their byte in the open-bus latch of the chip that drives it,
// where later reads find their undriven bits. Order matters for OAM and CGRAM: their address
// registers reset the byte phase shared by reads and writes.
PpuLatchPositionHook g_ppu_latch_position_hook;
PpuBeamHook g_ppu_beam_hook;

namespace {

PpuVramWriteLogHook s_vram_write_log_hook;

// Treats the words from bg1h on as an array, so PpuRegisterBlock must keep them adjacent and in BG
// order; bg_v needs the same from bg1v.
uint16_t *bg_h(PpuRegisterBlock &r, int bg) { return &(&r.bg1h)[bg]; }
uint16_t *bg_v(PpuRegisterBlock &r, int bg) { return &(&r.bg1v)[bg]; }

// Bits 3-7 come from the latch shared with vertical scroll, bits 0-2 from one that only horizontal
// writes set. Writing $34 then $01 gives $100 | $30 | $04 = $134.
void write_hscroll(Ppu *ppu, int bg, uint8_t value) {
  *bg_h(ppu->r, bg) = uint16_t(((value & 3) << 8) | (ppu->scroll_prev & 0xF8) | (ppu->scroll_prev2 & 7));
  ppu->scroll_prev = ppu->scroll_prev2 = value;
}

void write_vscroll(Ppu *ppu, int bg, uint8_t value) {
  *bg_v(ppu->r, bg) = uint16_t(((value & 3) << 8) | ppu->scroll_prev);
  ppu->scroll_prev = value;
}

// Mode 7 values that take 13 bits: the high byte's low five bits over the latch.
uint16_t m7_13bit(Ppu *ppu, uint8_t value) {
  // All mode 7 registers share m7_prev, so the two bytes of one register must be written back to
  // back. The register already changes on the first write.
  const uint16_t v = uint16_t(((value & 0x1F) << 8) | ppu->m7_prev);
  ppu->m7_prev = value;
  return v;
}

int16_t m7_16bit(Ppu *ppu, uint8_t value) {
  const int16_t v = int16_t(uint16_t(value << 8 | ppu->m7_prev));
  ppu->m7_prev = value;
  return v;
}

// Only the index is remapped and cut to 32K words; vram_addr itself stays linear, so stepping is
// not affected by the remap.
uint16_t vram_word_index(const Ppu *ppu) { return ppu_getVramRemap(ppu->vram_addr, ppu->vram_remap) & 0x7FFF; }

void vram_prefetch(Ppu *ppu) { ppu->vram_read_buf = ppu->vram[vram_word_index(ppu)]; }

void vram_step(Ppu *ppu) { ppu->vram_addr = uint16_t(ppu->vram_addr + ppu->vram_incr); }

void vram_write_byte(Ppu *ppu, bool high, uint8_t value) {
  const uint16_t w = vram_word_index(ppu);
  uint16_t &word = ppu->vram[w];
  word = high ? uint16_t((word & 0x00FF) | (value << 8)) : uint16_t((word & 0xFF00) | value);
  ppu->vram_gen++;
  // With source 3 the memory and vram_gen still change, but the log hook, the text hook and the
  // shadow are not told.
  if (g_ppu_wlog_src != 3) {
    ppu_note_vram_write_log(uint16_t(w * 2 + (high ? 1 : 0)), value);
    snes_text_xlate_on_vram_write_c(w, 0);
    WsShadowOnVramWrite(w, word);
  }
  // The address moves only after the half chosen by VMAIN bit 7. With the bit set, a low then high
  // write fills one word before stepping.
  if (high == bool(ppu->vram_incr_on_high)) vram_step(ppu);
}

void oam_write(Ppu *ppu, uint8_t value) {
  if (ppu->oam_high) {
    // The high table takes each byte at once, without the latch. Its 32 bytes repeat every 16 word
    // addresses: address $13 with the second byte gives $06 | 1 = 7.
    ppu->oam_high_table[((ppu->oam_addr * 2) & 0x1E) | ppu->oam_second] = value;
    ppu->oam_gen++;
    if (ppu->oam_second) {
      ppu->oam_addr++;
      if (ppu->oam_addr == 0) ppu->oam_high = 0;
      ppu->oam_second = 0;
    } else {
      ppu->oam_second = 1;
    }
    return;
  }
  if (!ppu->oam_second) {
    ppu->oam_latch = value;
    ppu->oam_second = 1;
    return;
  }
  // A sprite's even word holds its X and Y, so rewriting it makes the sprite's full-X hint stale.
  // Word 20 is sprite 10, which clears bit 2 of hint byte 1.
  if (!(ppu->oam_addr & 1) && g_ppu_wlog_src != 3) {
    const unsigned sprite = ppu->oam_addr >> 1;
    ppu->oam_fullx_hint[sprite >> 3] &= uint8_t(~(1u << (sprite & 7)));
  }
  ppu->oam[ppu->oam_addr] = uint16_t(value << 8 | ppu->oam_latch);
  ppu->oam_addr++;
  ppu->oam_gen++;
  if (ppu->oam_addr == 0) ppu->oam_high = 1;
  ppu->oam_second = 0;
}

// The first byte only waits in cgram_latch, so a colour never changes by halves. An odd write
// leaves the palette as it was.
void cgram_write(Ppu *ppu, uint8_t value) {
  if (!ppu->cgram_second) {
    ppu->cgram_latch = value;
    ppu->cgram_second = 1;
    return;
  }
  ppu->cgram[ppu->cgram_addr] = uint16_t(value << 8 | ppu->cgram_latch);
  ppu->cgram_addr++;
  ppu->cgram_second = 0;
}

// The beam position of a read, when render reads apply to it.
bool render_read_position(const Ppu *ppu, uint8_t reg, uint16_t *h, uint16_t *v) {
  // On false, h and v may be unset, so callers must test the result before using them.
  if (!ppu_sw_render_reads() || !g_ppu_beam_hook || (ppu->r.inidisp & 0x80)) return false;
  return g_ppu_beam_hook(uint16_t(0x2100 + reg), h, v);
}

// The OAM byte the sprite unit is reading at dot position h of line v.
uint8_t oam_byte_in_render(Ppu *ppu, uint16_t h, uint16_t v) {
  if (h < 1021) {
    unsigned first = 0;
    // With OAMADDH bit 7 set, evaluation starts at the sprite that the OAM address points into:
    // word $21 is byte 66, and 66 / 4 gives sprite 16.
    if (ppu->r.oamaddh & 0x80) {
      const unsigned a = ppu->oam_high ? (ppu->oam_addr & 15u) : ppu->oam_addr;
      first = (ppu->oam_second + 2 * a) >> 2;
    }
    // One sprite is looked at every two dots, four clocks each: h = 40 is dot 10, so index 5 past
    // the first sprite. The mask wraps past sprite 127.
    const unsigned index = ((((h >> 2) + 1u) >> 1) + first) & 127;
    return uint8_t(ppu->oam[index * 2]);
  }
  // Two dots of a line last six clocks instead of four. Taking out the surplus makes c / 4 the dot
  // number: h = 1300 becomes 1298, dot 324.
  const int c = (h >= 1293 && h < 1311) ? h - 2 : (h >= 1311 ? h - 4 : h);
  uint8_t index = 0;
  for (int line = 0; line < v; line++) index = ppu_objTimeIndex(ppu, line, 69, index);
  if (c > 1079) {
    const int dot = c / 4 < 339 ? c / 4 : 339;
    index = ppu_objTimeIndex(ppu, v, dot - 270, index);
  }
  const unsigned byte = unsigned(index) * 4;
  // Indexes 0-127 fall in the low table; larger ones go on into the high table, so 130 gives byte
  // 520, and 520 & 31 = 8.
  if (byte <= 511) {
    const uint16_t w = ppu->oam[byte >> 1];
    return uint8_t((byte & 1) ? w >> 8 : w);
  }
  return ppu->oam_high_table[byte & 31];
}

uint8_t oam_read(Ppu *ppu) {
  // During rendering the port answers with the byte the sprite unit reads.
  bool in_render = false;
  uint8_t render_byte = 0;
  uint16_t h, v;
  if (render_read_position(ppu, 0x38, &h, &v) && v < ((ppu->r.setini & 4) ? 240 : 225)) {
    in_render = true;
    render_byte = oam_byte_in_render(ppu, h, v);
  }
  uint8_t result;
  const uint8_t second = ppu->oam_second;
  if (ppu->oam_high) {
    result = ppu->oam_high_table[((ppu->oam_addr * 2) & 0x1E) | second];
    if (second) {
      ppu->oam_addr++;
      if (ppu->oam_addr == 0) ppu->oam_high = 0;
    }
  } else {
    const uint16_t w = ppu->oam[ppu->oam_addr];
    result = uint8_t(second ? w >> 8 : w);
    if (second) {
      ppu->oam_addr++;
      if (ppu->oam_addr == 0) ppu->oam_high = 1;
    }
  }
  ppu->oam_second = second ^ 1;
  // The render byte replaces only the answer; address and byte phase have already moved as in an
  // ordinary read.
  return in_render ? render_byte : result;
}

uint8_t cgram_read(Ppu *ppu) {
  uint8_t entry = ppu->cgram_addr;
  uint16_t h, v;
  if (render_read_position(ppu, 0x3B, &h, &v)) {
    const unsigned visible = (ppu->r.setini & 4) ? 240 : 225;
    // With no layer on the sub screen, reads within the drawn part of a line see colour 0.
    // cgram_addr is left alone and still advances after the high byte.
    if (v != 0 && v < visible && h >= 88 && h < 1096 && !(ppu->r.ts & 0x1F)) entry = 0;
  }
  uint8_t result;
  if (!ppu->cgram_second) {
    result = uint8_t(ppu->cgram[entry]);
  } else {
    result = uint8_t((ppu->cgram[entry] >> 8) & 0x7F);
    ppu->cgram_addr++;
  }
  ppu->cgram_second ^= 1;
  return result;
}

void latch_counters(Ppu *ppu) {
  // With the latch line off, the previous counters and the latched flag stay as they are.
  if (!g_snes || !g_snes->wrio_latch) return;
  if (g_ppu_latch_position_hook) {
    g_ppu_latch_position_hook(&ppu->hcount, &ppu->vcount);
  } else {
    ppu->hcount = uint16_t(g_snes->h / 4);
    ppu->vcount = g_snes->v;
  }
  ppu->counters_latched = 1;
}

}  // namespace

// Rotates the low 8, 9 or 10 bits left by three, so the three row bits become the word within a
// tile. In mode 1, $E1 becomes $08 | 7 = $0F.
uint16_t ppu_getVramRemap(uint16_t a, uint8_t mode) {
  switch (mode & 3) {
    case 1: return uint16_t((a & 0xFF00) | ((a << 3) & 0x00F8) | ((a >> 5) & 7));
    case 2: return uint16_t((a & 0xFE00) | ((a << 3) & 0x01F8) | ((a >> 6) & 7));
    case 3: return uint16_t((a & 0xFC00) | ((a << 3) & 0x03F8) | ((a >> 7) & 7));
    default: return a;
  }
}

void ppu_set_vram_write_log_hook(PpuVramWriteLogHook fn) { s_vram_write_log_hook = fn; }

void ppu_note_vram_write_log(uint32_t byte_address, uint8_t value) {
  if (s_vram_write_log_hook) s_vram_write_log_hook(byte_address, value);
}

void ppu_write(Ppu *ppu, uint8_t reg, uint8_t value) {
  if (!ppu || reg > 0x33) return;
  if (reg != 0x04 && reg != 0x18 && reg != 0x19 && reg != 0x22) ppu_wlog_append(uint16_t(0x2100 + reg), value);
  ppu_rasterOnWrite(ppu, reg, value);
  PpuRegisterBlock &r = ppu->r;
  switch (reg) {
    case 0x00: r.inidisp = value; break;
    case 0x01: r.obsel = value; break;
    case 0x02:
      r.oamaddl = value;
      ppu->oam_addr = value;
      // Either OAM address write reloads the whole address from the stored pair, so rewriting one
      // register also rewinds the port.
      ppu->oam_high = r.oamaddh & 1;
      ppu->oam_second = 0;
      break;
    case 0x03:
      r.oamaddh = value;
      ppu->oam_high = value & 1;
      ppu->oam_addr = r.oamaddl;
      ppu->oam_second = 0;
      break;
    case 0x04: oam_write(ppu, value); break;
    case 0x05: r.bgmode = value; break;
    case 0x06:
      r.mosaic = value;
      ppu->mosaic_start_line = 0;
      break;
    case 0x07: case 0x08: case 0x09: case 0x0A:
      if (ppu_sw_bgxsc_trace())
        std::fprintf(stderr, "[bgxsc] f=%d reg=%d val=%02X\n", int(snes_frame_counter), int(reg), unsigned(value));
      (&r.bg1sc)[reg - 0x07] = value;
      break;
    case 0x0B: r.bg12nba = value; break;
    case 0x0C: r.bg34nba = value; break;
    case 0x0D:
      // One write feeds two registers through separate latches, m7_prev and scroll_prev, so
      // neither result depends on the other.
      r.m7h = m7_13bit(ppu, value);
      write_hscroll(ppu, 0, value);
      break;
    case 0x0E:
      r.m7v = m7_13bit(ppu, value);
      write_vscroll(ppu, 0, value);
      break;
    case 0x0F: case 0x11: case 0x13: write_hscroll(ppu, (reg - 0x0D) >> 1, value); break;
    case 0x10: case 0x12: case 0x14: write_vscroll(ppu, (reg - 0x0E) >> 1, value); break;
    case 0x15:
      if (ppu_sw_vmain_trace()) std::fprintf(stderr, "[vmain] f=%d val=%02X\n", int(snes_frame_counter), unsigned(value));
      ppu->vram_incr = (value & 3) == 0 ? 1 : (value & 3) == 1 ? 32 : 128;
      ppu->vram_remap = (value >> 2) & 3;
      ppu->vram_incr_on_high = (value >> 7) & 1;
      break;
    case 0x16:
      ppu->vram_addr = uint16_t((ppu->vram_addr & 0xFF00) | value);
      // Fills the read buffer at once, so that the first data read answers from the new address.
      vram_prefetch(ppu);
      break;
    case 0x17:
      ppu->vram_addr = uint16_t((ppu->vram_addr & 0x00FF) | (value << 8));
      vram_prefetch(ppu);
      break;
    case 0x18: vram_write_byte(ppu, false, value); break;
    case 0x19: vram_write_byte(ppu, true, value); break;
    case 0x1A: r.m7sel = value; break;
    case 0x1B: r.m7a = m7_16bit(ppu, value); break;
    case 0x1C: r.m7b = m7_16bit(ppu, value); break;
    case 0x1D: r.m7c = m7_16bit(ppu, value); break;
    case 0x1E: r.m7d = m7_16bit(ppu, value); break;
    case 0x1F: r.m7x = m7_13bit(ppu, value); break;
    case 0x20: r.m7y = m7_13bit(ppu, value); break;
    case 0x21:
      ppu->cgram_addr = value;
      ppu->cgram_second = 0;
      break;
    case 0x22: cgram_write(ppu, value); break;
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
    case 0x32: {
      uint16_t c = r.coldata;
      const uint16_t v = value & 0x1F;
      // Bits 5-7 select red, green and blue, and an unselected channel keeps its level: $3F sets
      // only red to 31, $E0 clears all three.
      if (value & 0x20) c = uint16_t((c & ~0x001F) | v);
      if (value & 0x40) c = uint16_t((c & ~0x03E0) | v << 5);
      if (value & 0x80) c = uint16_t((c & ~0x7C00) | v << 10);
      r.coldata = c;
      break;
    }
    case 0x33: r.setini = value; break;
    default: break;
  }
}

// Write-only registers on PPU1 ($x4-$x6 and $x8-$xA of $2100-$212F): a read
// of one of them sees that chip's latch.
constexpr uint64_t kPpu1WriteOnly = 0x0000077007700770ull;

uint8_t ppu_read_write_only(const Ppu *ppu, uint8_t reg, uint8_t cpu_open_bus) {
  // The bound on reg also keeps the shift below 64. Register $24 tests bit 36, which is set, while
  // $21 tests a clear bit and returns the CPU's byte.
  if (ppu && reg < 0x34 && ((kPpu1WriteOnly >> reg) & 1)) return ppu->ppu1_open_bus;
  return cpu_open_bus;
}

namespace {

// Every read leaves its whole byte in its chip's latch; the bits a register
// does not drive ($213B-$213F) are that latch's.
uint8_t ppu1_drive(Ppu *ppu, uint8_t value) { return ppu->ppu1_open_bus = value; }
uint8_t ppu2_drive(Ppu *ppu, uint8_t value) { return ppu->ppu2_open_bus = value; }

// Gives the low byte, then bit 8 under seven latch bits. A count of 300 ($12C) reads $2C, then $2D
// if no other PPU2 read comes between.
uint8_t counter_read(Ppu *ppu, uint16_t count, uint8_t *second) {
  const uint8_t result =
      *second ? uint8_t((ppu->ppu2_open_bus & 0xFE) | ((count >> 8) & 1)) : uint8_t(count);
  *second ^= 1;
  return ppu2_drive(ppu, result);
}

}  // namespace

uint32_t ppu_read(Ppu *ppu, uint8_t reg) {
  if (!ppu) return 0;
  ppu_rasterOnRead(ppu, reg);
  switch (reg) {
    case 0x34: case 0x35: case 0x36: {
      // The 8-bit factor is the byte last written to M7B. With M7A = 256 and that byte $FE (-2),
      // the product -512 reads as $00, $FE, $FF.
      const int32_t product = int32_t(ppu->r.m7a) * int32_t(int8_t(uint16_t(ppu->r.m7b) >> 8));
      return ppu1_drive(ppu, uint8_t(uint32_t(product) >> ((reg - 0x34) * 8)));
    }
    case 0x37:
      latch_counters(ppu);
      return 0;
    case 0x38: return ppu1_drive(ppu, oam_read(ppu));
    case 0x39: {
      const uint8_t result = uint8_t(ppu->vram_read_buf);
      if (!ppu->vram_incr_on_high) {
        // The buffer is refilled before the address steps, so after setting address A with step 1,
        // reads give A, A, A+1.
        vram_prefetch(ppu);
        vram_step(ppu);
      }
      return ppu1_drive(ppu, result);
    }
    case 0x3A: {
      const uint8_t result = uint8_t(ppu->vram_read_buf >> 8);
      if (ppu->vram_incr_on_high) {
        vram_prefetch(ppu);
        vram_step(ppu);
      }
      return ppu1_drive(ppu, result);
    }
    case 0x3B: {
      // The high byte's bit 7 is no colour bit.
      const bool high = ppu->cgram_second;
      // cgram_read flips the byte phase, so the half being read has to be noted before the call.
      const uint8_t result = cgram_read(ppu);
      return ppu2_drive(ppu, high ? uint8_t(result | (ppu->ppu2_open_bus & 0x80)) : result);
    }
    case 0x3C: return counter_read(ppu, ppu->hcount, &ppu->hcount_second);
    case 0x3D: return counter_read(ppu, ppu->vcount, &ppu->vcount_second);
    case 0x3E:
      return ppu1_drive(ppu, uint8_t(ppu->time_over << 7 | ppu->range_over << 6 | (ppu->ppu1_open_bus & 0x10) | 1));
    case 0x3F: {
      const uint8_t result =
          uint8_t(ppu->odd_field << 7 | ppu->counters_latched << 6 | (ppu->ppu2_open_bus & 0x20) | 3);
      // Cleared only after the result is composed, so this read still reports the latch. Both
      // counters then start again at their low byte.
      ppu->counters_latched = 0;
      ppu->hcount_second = ppu->vcount_second = 0;
      return ppu2_drive(ppu, result);
    }
    default: return 0;
  }
}
