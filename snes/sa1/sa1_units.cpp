// The SA-1's units behind its registers: the arithmetic unit, the
// variable-length bit reader, the DMA unit and the two character
// conversions that turn packed bitmaps into planar tiles in I-RAM.
#include "snes/sa1/sa1_internal.h"

namespace {

// The running sum is 40 bits wide, so anything above bit 39 is dropped before it is stored.
constexpr uint64_t kResultMask = (uint64_t(1) << 40) - 1;

inline uint8_t iram_at(const Sa1 *c, uint32_t a) { return c->iram[a & 0x7FF]; }

// Moves the read position by `width` bits, keeping vbr_offset in 0-7 and carrying whole bytes into
// the 24-bit address. From offset 5 a width of 16 gives t = 21: two bytes forward, offset 5 again.
void advance_bits(Sa1Regs &r, uint32_t width) {
  const uint32_t t = width + r.vbr_offset;
  r.vbr_addr = (r.vbr_addr + (t >> 3)) & 0xFFFFFF;
  r.vbr_offset = uint8_t(t & 7);
}

// The bit reader's bytes: ROM, the S-CPU's BW-RAM window and banks $40-$4F,
// I-RAM; 0xFF anywhere else.
uint8_t bit_source(const Sa1 *c, uint32_t a24) {
  a24 &= 0xFFFFFF;
  const uint8_t bank = uint8_t(a24 >> 16);
  const uint16_t a = uint16_t(a24);
  if (sa1_is_rom_address(a24)) {
    const int64_t off = sa1_rom_offset(c, a24);
    return off >= 0 ? c->rom[off] : 0xFF;
  }
  if ((bank & 0x40) == 0) {
    // The 8 KiB window shows the BW-RAM block chosen by the S-CPU's bank register, so a change to
    // that register also changes what the bit reader sees here.
    if (a >= 0x6000 && a < 0x8000) return sa1_bwram_get(c, (uint32_t(c->r.cpu_bw_bank) << 13) | (a & 0x1FFF), 0xFF);
    if (a < 0x0800 || (a >= 0x3000 && a < 0x3800)) return c->iram[a & 0x7FF];
    return 0xFF;
  }
  if ((bank & 0xF0) == 0x40) return sa1_bwram_get(c, a24 - 0x400000, 0xFF);
  return 0xFF;
}

// Runs a whole normal transfer at once.
void dma_normal(Sa1 *c) {
  Sa1Regs &r = c->r;
  // A count of 0 stands for a full 64 KiB.
  uint32_t count = r.dma_count ? r.dma_count : 65536;
  uint32_t src = r.dma_src & 0xFFFFFF, dst = r.dma_dst & 0xFFFFFF;
  // Each byte costs one extra cycle from ROM to I-RAM and two for any other pairing. The total
  // builds up in extra_cycles, because the copy itself finishes within the register write that
  // started it.
  const uint32_t cost = r.dma_source != 0 ? 2 : (r.dma_to_bwram ? 2 : 1);
  for (; count; count--) {
    uint8_t v;
    switch (r.dma_source) {
      case 0: {
        const int64_t off = sa1_rom_offset(c, src);
        v = off >= 0 ? c->rom[off] : c->last_bus;
        break;
      }
      case 1: v = sa1_bwram_get(c, src, c->last_bus); break;
      case 2: v = iram_at(c, src); break;
      default: v = c->last_bus; break;
    }
    if (r.dma_to_bwram)
      sa1_bwram_put(c, dst, v);
    else
      c->iram[dst & 0x7FF] = v;
    // Only the local copies advance, wrapping at 24 bits; the address registers keep the values
    // that were written.
    src = (src + 1) & 0xFFFFFF;
    dst = (dst + 1) & 0xFFFFFF;
    c->extra_cycles += cost;
  }
  r.dma_count = 0;
  r.sa1_dma_flag = 1;
}

}  // namespace

// Besides storing parameters, a destination write can start the transfer. The source, count and
// mode therefore have to be in place before the last destination byte that matters is written.
void sa1_write_shared_dma(Sa1 *c, uint16_t a, uint8_t v) {
  Sa1Regs &r = c->r;
  switch (a) {
    case 0x2231: {
      const uint8_t depth = v & 3;
      // Depth is the shift that turns 8 bits per pixel into 8, 4 or 2. Clamping 3 to 2 keeps the
      // conversions from ever working with 1 bit per pixel.
      r.depth = depth == 3 ? 2 : depth;
      const uint8_t width = (v >> 2) & 7;
      // The width is a power of two in tiles, at most 2^5 = 32 tiles per bitmap line.
      r.virtual_width = width > 5 ? 5 : width;
      r.conv_end = v >> 7;
      // Ending the conversion returns S-CPU BW-RAM reads to plain data; cc1_active stays set until
      // this write.
      if (v & 0x80) c->cc1_active = 0;
      break;
    }
    case 0x2232: case 0x2233: case 0x2234: {
      const int shift = (a - 0x2232) * 8;
      r.dma_src = (r.dma_src & ~(0xFFu << shift)) | (uint32_t(v) << shift);
      break;
    }
    case 0x2235: case 0x2236: case 0x2237: {
      const int shift = (a - 0x2235) * 8;
      r.dma_dst = (r.dma_dst & ~(0xFFu << shift)) | (uint32_t(v) << shift);
      if (!r.dma_enable) break;
      // An I-RAM destination needs just 11 bits, so the middle byte completes it and starts the
      // copy. A BW-RAM destination waits for the high byte at $2237.
      if (a == 0x2236) {
        if (r.char_conv && r.conv_type1) {
          // Type 1 copies nothing here. It only raises the flags, and sa1_cc1_read then converts
          // each tile as the S-CPU reads it.
          c->cc1_active = 1;
          r.cpu_cdma_flag = 1;
        } else if (!r.char_conv && !r.dma_to_bwram) {
          dma_normal(c);
        }
      } else if (a == 0x2237 && !r.char_conv && r.dma_to_bwram) {
        dma_normal(c);
      }
      break;
    }
    default: break;
  }
}

// Operands are gathered byte by byte, and the write of op_b's high byte at $2254 runs the
// operation at once. It must come last. Accumulation takes precedence over division when both mode
// bits are set.
void sa1_write_math(Sa1 *c, uint16_t a, uint8_t v) {
  Sa1Regs &r = c->r;
  switch (a) {
    case 0x2250:
      r.acc_mode = (v >> 1) & 1;
      r.div_mode = v & 1;
      // Selecting accumulation also starts a new sum from zero.
      if (v & 2) r.result = 0;
      break;
    case 0x2251: r.op_a = uint16_t((r.op_a & 0xFF00) | v); break;
    case 0x2252: r.op_a = uint16_t((r.op_a & 0x00FF) | (v << 8)); break;
    case 0x2253: r.op_b = uint16_t((r.op_b & 0xFF00) | v); break;
    case 0x2254: {
      r.op_b = uint16_t((r.op_b & 0x00FF) | (v << 8));
      const int32_t sa = int16_t(r.op_a);
      if (r.acc_mode) {
        const int64_t sum = int64_t(r.result) + int64_t(sa) * int16_t(r.op_b);
        // The stored sum counts as unsigned, so going below zero is an overflow too: 0 plus a
        // product of -1 sets the flag and stores 0xFFFFFFFFFF.
        if (sum < 0 || sum > int64_t(kResultMask)) r.overflow = 1;
        r.result = uint64_t(sum) & kResultMask;
        // op_a survives both kinds of multiplication, so one factor can be reused by writing just
        // op_b again. Division clears both operands.
        r.op_b = 0;
      } else if (r.div_mode) {
        const int32_t b = r.op_b;
        if (b == 0) {
          r.result = 0;
        } else {
          // The dividend is signed and the divisor unsigned, and the remainder is brought into
          // 0..b-1, which rounds the quotient down. For -7 / 2 the remainder is 1 and the quotient
          // -4, stored as 0x0001FFFC: remainder in the upper half, quotient in the lower.
          const int32_t rem = ((sa % b) + b) % b;
          const int32_t quot = (sa - rem) / b;
          r.result = (uint64_t(uint32_t(rem) & 0xFFFF) << 16) | uint16_t(quot);
        }
        r.op_a = 0;
        r.op_b = 0;
      } else {
        // Going through uint32_t leaves bits 32-39 zero even for a negative product.
        r.result = uint32_t(sa * int32_t(int16_t(r.op_b)));
        r.op_b = 0;
      }
      break;
    }
    default: break;
  }
}

void sa1_write_bit_reader(Sa1 *c, uint16_t a, uint8_t v) {
  Sa1Regs &r = c->r;
  switch (a) {
    case 0x2258:
      // Four bits cannot hold 16, so a width of 0 means 16.
      r.vbr_width = (v & 0x0F) ? (v & 0x0F) : 16;
      r.vbr_auto = v >> 7;
      // In fixed mode this write consumes the bits; in automatic mode the read of $230D does.
      if (!r.vbr_auto) advance_bits(r, r.vbr_width);
      break;
    case 0x2259: r.vbr_addr = (r.vbr_addr & 0xFFFF00) | v; break;
    case 0x225A: r.vbr_addr = (r.vbr_addr & 0xFF00FF) | (uint32_t(v) << 8); break;
    case 0x225B:
      r.vbr_addr = (r.vbr_addr & 0x00FFFF) | (uint32_t(v) << 16);
      // A new high byte restarts at a byte boundary, so the address is written low to high.
      r.vbr_offset = 0;
      break;
    default: break;
  }
}

uint8_t sa1_read_bit_reader(Sa1 *c, uint16_t a) {
  Sa1Regs &r = c->r;
  const uint32_t at = r.vbr_addr;
  if (a == 0x230C) {
    // Sixteen bits starting at offset 7 reach into a third byte. $230C returns the lower eight and
    // $230D the upper eight; at offset 3 those are bits 3-10 and 11-18.
    const uint32_t bits = bit_source(c, at) | bit_source(c, at + 1) << 8 | bit_source(c, at + 2) << 16;
    return uint8_t(bits >> r.vbr_offset);
  }
  const uint32_t bits = bit_source(c, at + 1) | bit_source(c, at + 2) << 8;
  const uint8_t v = uint8_t(bits >> r.vbr_offset);
  // Advancing after the high byte means $230C has to be read first in automatic mode; otherwise it
  // already shows the next value.
  if (r.vbr_auto) advance_bits(r, r.vbr_width);
  return v;
}

void sa1_cc2_line(Sa1 *c) {
  const Sa1Regs &r = c->r;
  const uint32_t depth = r.depth;
  const int planes = 8 >> depth;
  // The register file holds two rows of eight pixels, used alternately by even and odd lines.
  const uint8_t *row = r.brf + ((c->cc2_line & 1) ? 8 : 0);
  const uint32_t base = (r.dma_dst & ~((1u << (7 - depth)) - 1)) + (c->cc2_line & 7) * 2 +
                        ((c->cc2_line & 8u) << (3 - depth));
  for (int i = 0; i < planes; i++) {
    uint8_t plane = 0;
    for (int x = 0; x < 8; x++) plane |= uint8_t(((row[x] >> i) & 1) << (7 - x));
    // Planes are stored in pairs, two bytes per row and 16 bytes per pair: plane 5 lands at 1 + 32
    // = 33 from the row's base.
    c->iram[(base + (i & 1) + ((i * 8) & 0x30)) & 0x7FF] = plane;
  }
  c->cc2_line = (c->cc2_line + 1) & 15;
}

uint8_t sa1_cc1_read(Sa1 *c, uint32_t d, uint8_t open_bus) {
  const Sa1Regs &r = c->r;
  const uint32_t k = r.depth, w = r.virtual_width;
  const uint32_t char_bytes = 64 >> k, row_bytes = 8 >> k, line_bytes = (8u << w) >> k;
  const uint32_t dst = r.dma_dst;
  const uint32_t f = d % char_bytes;
  // Only the first byte of a tile triggers a conversion. The others come from the I-RAM copy it
  // left behind, so a tile has to be read from its start.
  if (f != 0) return iram_at(c, dst + f);
  const uint32_t size = c->bwram ? c->bwram_size : 0;
  uint32_t rel = d - r.dma_src;
  if (size) rel %= size;
  const uint32_t n = rel / char_bytes;
  // Finds the tile's top-left byte in the bitmap. With depth 1 and w = 5, a distance of 0x420 is
  // tile 33: tile row 1, column 1, hence 1 * 128 * 8 + 1 * 4 = 1028 bytes past the source.
  const uint32_t first = r.dma_src + (n >> w) * line_bytes * 8 + (n & ((1u << w) - 1)) * row_bytes;
  const uint32_t bpp = 8 >> k;
  const uint32_t mask = (1u << bpp) - 1;
  for (uint32_t y = 0; y < 8; y++) {
    const uint32_t at = first + y * line_bytes;
    uint64_t packed = 0;
    for (uint32_t b = 0; b < row_bytes; b++) packed |= uint64_t(sa1_bwram_get(c, at + b, open_bus)) << (8 * b);
    uint8_t plane[8] = {};
    for (uint32_t x = 0; x < 8; x++) {
      // The lowest bits of the packed row are the leftmost pixel, which goes to bit 7 of each
      // plane byte.
      const uint32_t pixel = uint32_t(packed >> (x * bpp)) & mask;
      for (uint32_t p = 0; p < bpp; p++) plane[p] |= uint8_t(((pixel >> p) & 1) << (7 - x));
    }
    for (uint32_t j = 0; j < bpp / 2; j++) {
      c->iram[(dst + 2 * y + 16 * j) & 0x7FF] = plane[2 * j];
      c->iram[(dst + 2 * y + 16 * j + 1) & 0x7FF] = plane[2 * j + 1];
    }
  }
  return iram_at(c, dst);
}
