// The SA-1's memory map from both sides: the ROM bank mapper, I-RAM,
// BW-RAM with its protection and bitmap view, the register windows, and the
// direct pointers the S-CPU's fast paths use.
#include <cstring>

#include "runtime/interp/interp816.h"
#include "snes/sa1/sa1_internal.h"

namespace {

// Decodes the addresses of both processors onto the same I-RAM, BW-RAM, ROM image and register
// block. The S-CPU comes in through sa1_cpu_read and sa1_cpu_write, the SA-1's interpreter through
// sa1_bus_read and sa1_bus_write, and both sides share sa1_rom_offset, sa1_bwram_get and
// sa1_bwram_put. ROM lookups rely on the rom_base table, so a change to a bank register has to be
// followed by sa1_rom_remap. Slow accesses by the SA-1 add to extra_cycles, which sa1_sync charges
// after the opcode. last_bus keeps the latest byte from either side and answers SA-1 reads that
// hit nothing.
inline bool system_bank(uint8_t bank) { return (bank & 0x40) == 0; }
inline bool in_window(uint16_t a, uint16_t lo, uint16_t hi) { return a >= lo && a < hi; }

// Wraps an offset into a memory of size bytes, masking for powers of two and dividing otherwise:
// 0x200000 in an image of 0x180000 becomes 0x80000. A size of 0 would return the offset unreduced,
// so callers test for it first.
uint32_t reduce(uint32_t offset, uint32_t size) {
  return (size & (size - 1)) == 0 ? (offset & (size - 1)) : (offset % size);
}

// which is the register's distance from the low byte's address: writing 0xAB to $2204 passes 1 and
// turns 0x1234 into 0xAB34.
uint16_t set_byte(uint16_t word, int which, uint8_t value) {
  return which ? uint16_t((word & 0x00FF) | (value << 8)) : uint16_t((word & 0xFF00) | value);
}

// BW-RAM offset of the S-CPU's windows, -1 elsewhere.
int64_t cpu_bwram_offset(const Sa1 *c, uint8_t bank, uint16_t a) {
  // An 8 KiB window moved by $2224: with bank value 2, address $6010 gives offset 0x4010.
  if (system_bank(bank) && in_window(a, 0x6000, 0x8000)) return (a & 0x1FFF) | (uint32_t(c->r.cpu_bw_bank) << 13);
  if ((bank & 0xF0) == 0x40) return (uint32_t(bank & 0x0F) << 16) | a;
  return -1;
}

// The two flags sit at the bits that acknowledge them in a write to $2202.
uint8_t cpu_status(const Sa1 *c) {
  const Sa1Regs &r = c->r;
  return uint8_t(r.cpu_irq_flag << 7 | r.cpu_irq_switched << 6 | r.cpu_cdma_flag << 5 | r.cpu_nmi_switched << 4 |
                 (r.msg_to_cpu & 0x0F));
}

uint8_t cpu_read_inner(Sa1 *c, uint8_t bank, uint16_t a, uint8_t open_bus) {
  if (system_bank(bank)) {
    // Of this whole range only $2300 answers the S-CPU; the rest reads as open bus.
    if (in_window(a, 0x2200, 0x2400)) return a == 0x2300 ? cpu_status(c) : open_bus;
    if (in_window(a, 0x3000, 0x3800)) return c->iram[a & 0x7FF];
  }
  const int64_t bw = cpu_bwram_offset(c, bank, a);
  if (bw >= 0) return c->cc1_active ? sa1_cc1_read(c, uint32_t(bw), open_bus) : sa1_bwram_get(c, uint32_t(bw), open_bus);
  // Tested before ROM, since a switched vector hides the ROM bytes beneath it in banks $00 and
  // $80. The even address returns the low byte.
  if ((bank & 0x7F) == 0) {
    if ((a == 0xFFEA || a == 0xFFEB) && c->r.cpu_nmi_switched) return uint8_t(c->r.cpu_nmi_vector >> ((a & 1) * 8));
    if ((a == 0xFFEE || a == 0xFFEF) && c->r.cpu_irq_switched) return uint8_t(c->r.cpu_irq_vector >> ((a & 1) * 8));
  }
  const int64_t off = sa1_rom_offset(c, (uint32_t(bank) << 16) | a);
  return off >= 0 ? c->rom[off] : open_bus;
}

void cpu_write_register(Sa1 *c, uint16_t a, uint8_t v) {
  Sa1Regs &r = c->r;
  switch (a) {
    case 0x2200:
      // Compares the new bit with the old sa1_held, so it has to precede the assignments below:
      // the processor restarts on the release alone, not on later writes with the bit clear. An
      // NMI asked for by the same write is raised after that restart.
      if (!(v & 0x20) && r.sa1_held) sa1_start_cpu(c);
      r.sa1_irq_req = v >> 7;
      r.sa1_wait = (v >> 6) & 1;
      r.sa1_held = (v >> 5) & 1;
      r.sa1_nmi_req = (v >> 4) & 1;
      r.msg_to_sa1 = v & 0x0F;
      // A set bit latches the flag and a clear bit leaves it alone; the SA-1 clears it through
      // $220B.
      if (v & 0x80) r.sa1_irq_flag = 1;
      if (v & 0x10) {
        r.sa1_nmi_flag = 1;
        // The NMI is an edge: it is requested once here, not again at every
        // step while its flag waits to be cleared.
        if (r.nmi_enable && c->cpu) c->cpu->nmi_wanted = 1;
      }
      break;
    case 0x2201:
      r.cpu_irq_enable = v >> 7;
      r.cpu_cdma_enable = (v >> 5) & 1;
      break;
    case 0x2202:
      if (v & 0x20) r.cpu_cdma_flag = 0;
      if (v & 0x80) r.cpu_irq_flag = 0;
      break;
    case 0x2203: case 0x2204: r.sa1_reset_vector = set_byte(r.sa1_reset_vector, a - 0x2203, v); break;
    case 0x2205: case 0x2206: r.sa1_nmi_vector = set_byte(r.sa1_nmi_vector, a - 0x2205, v); break;
    case 0x2207: case 0x2208: r.sa1_irq_vector = set_byte(r.sa1_irq_vector, a - 0x2207, v); break;
    case 0x2220: case 0x2221: case 0x2222: case 0x2223:
      r.rom_map_bit[a & 3] = v >> 7;
      r.rom_bank[a & 3] = v & 7;
      // Without this the rom_base table would still describe the old banks.
      sa1_rom_remap(c);
      break;
    case 0x2224: r.cpu_bw_bank = v & 0x1F; break;
    case 0x2226: r.cpu_bw_write = v >> 7; break;
    case 0x2228: r.bw_protect = v & 0x0F; break;
    case 0x2229: r.cpu_iram_write = v; break;
    default:
      if (a >= 0x2231 && a <= 0x2237) sa1_write_shared_dma(c, a, v);
      break;
  }
}

uint8_t sa1_status(const Sa1 *c) {
  const Sa1Regs &r = c->r;
  return uint8_t(r.sa1_irq_flag << 7 | r.sa1_timer_flag << 6 | r.sa1_dma_flag << 5 | r.sa1_nmi_flag << 4 |
                 (r.msg_to_sa1 & 0x0F));
}

uint8_t sa1_read_register(Sa1 *c, uint16_t a) {
  Sa1Regs &r = c->r;
  switch (a) {
    case 0x2301: return sa1_status(c);
    // Reading $2302 latches both counters, so it must come before $2303-$2305 for the four bytes
    // to belong together. The shift gives the unit of htimer_target: h_count 400 reads as 100.
    case 0x2302:
      r.h_latch = uint16_t(c->h_count >> 2);
      r.v_latch = c->v_count;
      return uint8_t(r.h_latch);
    case 0x2303: return uint8_t(r.h_latch >> 8);
    case 0x2304: return uint8_t(r.v_latch);
    case 0x2305: return uint8_t(r.v_latch >> 8);
    // Byte n of the result is at $2306 + n, so $2308 returns bits 16-23.
    case 0x2306: case 0x2307: case 0x2308: case 0x2309: case 0x230A:
      return uint8_t(r.result >> ((a - 0x2306) * 8));
    case 0x230B: return uint8_t(r.overflow << 7);
    case 0x230C: case 0x230D: return sa1_read_bit_reader(c, a);
    default: return 0xFF;
  }
}

void sa1_write_register(Sa1 *c, uint16_t a, uint8_t v) {
  Sa1Regs &r = c->r;
  switch (a) {
    case 0x2209:
      r.cpu_irq_written = v >> 7;
      r.cpu_irq_switched = (v >> 6) & 1;
      r.cpu_nmi_switched = (v >> 4) & 1;
      r.msg_to_cpu = v & 0x0F;
      if (v & 0x80) r.cpu_irq_flag = 1;
      break;
    case 0x220A:
      r.irq_enable = v >> 7;
      r.timer_irq_enable = (v >> 6) & 1;
      r.dma_irq_enable = (v >> 5) & 1;
      r.nmi_enable = (v >> 4) & 1;
      break;
    // Writing a 1 acknowledges a flag. Until then an enabled IRQ source is raised again before
    // each step.
    case 0x220B:
      if (v & 0x10) r.sa1_nmi_flag = 0;
      if (v & 0x20) r.sa1_dma_flag = 0;
      if (v & 0x40) r.sa1_timer_flag = 0;
      if (v & 0x80) r.sa1_irq_flag = 0;
      break;
    case 0x220C: case 0x220D: r.cpu_nmi_vector = set_byte(r.cpu_nmi_vector, a - 0x220C, v); break;
    case 0x220E: case 0x220F: r.cpu_irq_vector = set_byte(r.cpu_irq_vector, a - 0x220E, v); break;
    case 0x2210:
      r.timer_linear = v >> 7;
      r.vtimer_enable = (v >> 1) & 1;
      r.htimer_enable = v & 1;
      break;
    // The write itself restarts both counters; its value is ignored.
    case 0x2211:
      c->h_count = 0;
      c->v_count = 0;
      break;
    case 0x2212: case 0x2213: r.htimer_target = set_byte(r.htimer_target, a - 0x2212, v); break;
    case 0x2214: case 0x2215: r.vtimer_target = set_byte(r.vtimer_target, a - 0x2214, v); break;
    case 0x2225:
      r.sa1_bw_bank = v & 0x7F;
      r.sa1_bw_bitmap = v >> 7;
      break;
    case 0x2227: r.sa1_bw_write = v >> 7; break;
    case 0x222A: r.sa1_iram_write = v; break;
    case 0x2230:
      r.dma_enable = v >> 7;
      r.dma_priority = (v >> 6) & 1;
      r.char_conv = (v >> 5) & 1;
      r.conv_type1 = (v >> 4) & 1;
      r.dma_to_bwram = (v >> 2) & 1;
      r.dma_source = v & 3;
      // Switching DMA off returns the type-2 conversion to its first row.
      if (!(v & 0x80)) c->cc2_line = 0;
      break;
    case 0x2238: case 0x2239: r.dma_count = set_byte(r.dma_count, a - 0x2238, v); break;
    case 0x223F: r.bitmap_2bpp = v >> 7; break;
    default:
      if (a >= 0x2231 && a <= 0x2237) {
        sa1_write_shared_dma(c, a, v);
      } else if (a >= 0x2240 && a <= 0x224F) {
        r.brf[a - 0x2240] = v;
        // The last byte of either half of the register file starts a type-2 row. The byte is
        // stored first, so the half is complete when the conversion is called.
        if ((a == 0x2247 || a == 0x224F) && r.dma_enable && r.char_conv && !r.conv_type1) sa1_cc2_line(c);
      } else if (a >= 0x2250 && a <= 0x2254) {
        sa1_write_math(c, a, v);
      } else if (a >= 0x2258 && a <= 0x225B) {
        sa1_write_bit_reader(c, a, v);
      }
      break;
  }
}

// The bitmap view of BW-RAM: pixel p of 4 or 2 bits.
uint8_t bitmap_read(Sa1 *c, uint32_t p) {
  // Pixels fill a byte from its low bits up. Pixel 5 is bits 2-3 of byte 1 at 2 bits, or the high
  // nibble of byte 2 at 4 bits.
  if (c->r.bitmap_2bpp) return (sa1_bwram_get(c, p >> 2, c->last_bus) >> (2 * (p & 3))) & 3;
  return (sa1_bwram_get(c, p >> 1, c->last_bus) >> (4 * (p & 1))) & 0x0F;
}

// Reads the byte, replaces one pixel and writes it back through sa1_bwram_put, so write protection
// still applies. At 4 bits, putting 0xA into pixel 5 over 0x37 stores 0xA7.
void bitmap_write(Sa1 *c, uint32_t p, uint8_t v) {
  if (!c->bwram || !c->bwram_size) return;
  const bool two = c->r.bitmap_2bpp;
  const uint32_t byte = two ? p >> 2 : p >> 1;
  const int shift = two ? 2 * (p & 3) : 4 * (p & 1);
  const uint8_t mask = uint8_t((two ? 3 : 0x0F) << shift);
  const uint8_t old = sa1_bwram_get(c, byte, 0);
  sa1_bwram_put(c, byte, uint8_t((old & ~mask) | ((v << shift) & mask)));
}

// The ROM-conflict wait: the S-CPU on the ROM bus at the same time.
inline void rom_conflict(Sa1 *c) {
  // Judged by the address last given to sa1_set_cpu_bus_address, which is not tracked cycle by
  // cycle.
  if (sa1_is_rom_address(c->cpu_bus_address)) c->extra_cycles++;
}

uint8_t bus_read(Sa1 *c, uint32_t a24) {
  const uint8_t bank = uint8_t(a24 >> 16);
  const uint16_t a = uint16_t(a24);
  // vector_mode is set around a step with an interrupt raised. The four pairs are the NMI and IRQ
  // vectors of native and emulation mode; the mode, not the address, picks the register that
  // answers.
  if (c->vector_mode && bank == 0 && a >= 0xFFEA) {
    const uint16_t pair = a & 0xFFFE;
    if (pair == 0xFFEA || pair == 0xFFEE || pair == 0xFFFA || pair == 0xFFFE) {
      const uint16_t vector = c->vector_mode == 1 ? c->r.sa1_nmi_vector : c->r.sa1_irq_vector;
      return uint8_t(vector >> ((a & 1) * 8));
    }
  }
  // ROM first: it is where the program runs.
  if (sa1_is_rom_address(a24)) {
    const int64_t off = sa1_rom_offset(c, a24);
    if (off < 0) return c->last_bus;
    rom_conflict(c);
    return c->rom[off];
  }
  if (system_bank(bank)) {
    // The SA-1 sees I-RAM twice: $0123 and $3123 are the same byte.
    if (a < 0x0800 || in_window(a, 0x3000, 0x3800)) return c->iram[a & 0x7FF];
    if (in_window(a, 0x2200, 0x2400)) return sa1_read_register(c, a);
    if (in_window(a, 0x6000, 0x8000)) {
      c->extra_cycles++;
      // In the bitmap view the window counts pixels, not bytes: bank value 1 and $6004 give pixel
      // 0x2004, which at 4 bits lies in byte 0x1002.
      if (c->r.sa1_bw_bitmap) return bitmap_read(c, (uint32_t(c->r.sa1_bw_bank) << 13) | (a & 0x1FFF));
      return sa1_bwram_get(c, (uint32_t(c->r.sa1_bw_bank) << 13) | (a & 0x1FFF), c->last_bus);
    }
  } else if ((bank & 0xE0) == 0x40) {
    c->extra_cycles++;
    return sa1_bwram_get(c, a24 - 0x400000, c->last_bus);
  } else if ((bank & 0xF0) == 0x60) {
    c->extra_cycles++;
    return bitmap_read(c, a24 - 0x600000);
  }
  return c->last_bus;
}

}  // namespace

namespace {

// The mapper's arithmetic for one mapped address, reduced modulo the image.
int64_t rom_offset_slow(const Sa1 *c, uint8_t bank, uint16_t a) {
  uint32_t off;
  if (bank >= 0xC0) {
    // Sixteen banks share one 1 MiB slot: with rom_bank[1] at 5, $D2:1234 becomes 0x521234 before
    // the reduction.
    off = (uint32_t(c->r.rom_bank[(bank >> 4) & 3]) << 20) | ((uint32_t(bank - 0xC0) << 16 | a) & 0xFFFFF);
  } else {
    // Bits 7 and 5 of the bank choose the area: $00-$1F, $20-$3F, $80-$9F, $A0-$BF.
    const int area = ((bank >> 7) & 1) << 1 | ((bank >> 5) & 1);
    // 32 KiB per bank, with $80 and up starting 2 MiB in: $A1:8010 gives 0x308010. If area 3 has
    // its map bit set and bank 6, the megabyte is swapped and the result is 0x608010.
    off = (uint32_t(bank >> 7) << 21) | (uint32_t(bank & 0x7F) << 15) | (a & 0x7FFF);
    if (c->r.rom_map_bit[area]) off = (uint32_t(c->r.rom_bank[area]) << 20) | (off & 0xFFFFF);
  }
  return reduce(off, c->rom_size);
}

}  // namespace

void sa1_rom_remap(Sa1 *c) {
  for (int bank = 0; bank < 256; bank++) {
    c->rom_base[bank] = kSa1RomSlow;
    // Banks $40-$7F hold no ROM, and an empty image must not reach reduce.
    if (!c->rom || !c->rom_size || ((bank & 0x40) && bank < 0xC0)) continue;
    // The window: $8000-$FFFF of a LoROM bank, the whole of a bank from $C0.
    const uint16_t first = bank >= 0xC0 ? 0x0000 : 0x8000;
    const int64_t lo = rom_offset_slow(c, uint8_t(bank), first);
    const int64_t hi = rom_offset_slow(c, uint8_t(bank), 0xFFFF);
    // The window is one straight run exactly when its ends lie as far apart in the image as in the
    // bank. The base may be negative: bank $00 at offset 0 stores -0x8000, which is why the marker
    // for the slow path is INT32_MIN and not -1.
    if (hi - lo == 0xFFFF - first) c->rom_base[bank] = int32_t(lo - first);
  }
}

// Returns -1 for an address outside ROM or when there is no image; otherwise the result is already
// reduced and can index rom directly.
int64_t sa1_rom_offset(const Sa1 *c, uint32_t a24) {
  const uint8_t bank = uint8_t(a24 >> 16);
  const uint16_t a = uint16_t(a24);
  if (!sa1_is_rom_address(a24) || !c->rom || !c->rom_size) return -1;
  const int32_t base = c->rom_base[bank];
  return base != kSa1RomSlow ? int64_t(base) + a : rom_offset_slow(c, bank, a);
}

uint8_t sa1_bwram_get(const Sa1 *c, uint32_t offset, uint8_t fallback) {
  if (!c->bwram || !c->bwram_size) return fallback;
  return c->bwram[reduce(offset, c->bwram_size)];
}

void sa1_bwram_put(Sa1 *c, uint32_t offset, uint8_t value) {
  if (!c->bwram || !c->bwram_size) return;
  // Either side's write enable opens all of BW-RAM. Otherwise the area below 256 << bw_protect is
  // closed: with 2, offset 0x3FF is refused and 0x400 stored. The comparison uses the offset
  // before it is reduced to the RAM's size.
  if (!(c->r.cpu_bw_write || c->r.sa1_bw_write || (offset & 0x3FFFF) >= (256u << c->r.bw_protect))) return;
  c->bwram[reduce(offset, c->bwram_size)] = value;
}

uint8_t sa1_cpu_read(Sa1 *c, uint8_t bank, uint16_t address, uint8_t open_bus) {
  if (!c) return open_bus;
  c->last_bus = open_bus;
  const uint8_t v = cpu_read_inner(c, bank, address, open_bus);
  c->last_bus = v;
  return v;
}

void sa1_cpu_write(Sa1 *c, uint8_t bank, uint16_t a, uint8_t value) {
  if (!c) return;
  c->last_bus = value;
  if (system_bank(bank)) {
    if (in_window(a, 0x2200, 0x2400)) {
      cpu_write_register(c, a, value);
      return;
    }
    if (in_window(a, 0x3000, 0x3800)) {
      // One enable bit per 256-byte page: $3450 needs bit 4. A refused write still ends here.
      if (c->r.cpu_iram_write & (1u << ((a >> 8) & 7))) c->iram[a & 0x7FF] = value;
      return;
    }
  }
  const int64_t bw = cpu_bwram_offset(c, bank, a);
  if (bw >= 0) sa1_bwram_put(c, uint32_t(bw), value);
}

// Gives a pointer only where a read would return plain memory; on null the caller has to use
// sa1_cpu_read. A write through the pointer would bypass the I-RAM page bits and BW-RAM
// protection. The pointer stands for this one address and goes stale when a bank, a vector switch
// or the conversion state changes.
uint8_t *sa1_cpu_memory_ptr(Sa1 *c, uint8_t bank, uint16_t a) {
  if (!c) return nullptr;
  if (system_bank(bank)) {
    if (in_window(a, 0x2200, 0x2400)) return nullptr;
    if (in_window(a, 0x3000, 0x3800)) return c->iram + (a & 0x7FF);
  }
  const int64_t bw = cpu_bwram_offset(c, bank, a);
  if (bw >= 0) {
    // A conversion in progress answers BW-RAM reads with converted bytes.
    if (!c->bwram || !c->bwram_size || c->cc1_active) return nullptr;
    return c->bwram + reduce(uint32_t(bw), c->bwram_size);
  }
  if ((bank & 0x7F) == 0 && ((c->r.cpu_nmi_switched && (a == 0xFFEA || a == 0xFFEB)) ||
                             (c->r.cpu_irq_switched && (a == 0xFFEE || a == 0xFFEF))))
    return nullptr;
  const int64_t off = sa1_rom_offset(c, (uint32_t(bank) << 16) | a);
  return off >= 0 ? const_cast<uint8_t *>(c->rom) + off : nullptr;
}

uint8_t sa1_bus_read(void *chip, uint32_t address24) {
  Sa1 *c = static_cast<Sa1 *>(chip);
  const uint8_t v = bus_read(c, address24 & 0xFFFFFF);
  // Updated after the lookup, so an unmapped read still sees the byte before it.
  c->last_bus = v;
  return v;
}

void sa1_bus_write(void *chip, uint32_t address24, uint8_t value) {
  Sa1 *c = static_cast<Sa1 *>(chip);
  address24 &= 0xFFFFFF;
  const uint8_t bank = uint8_t(address24 >> 16);
  const uint16_t a = uint16_t(address24);
  c->last_bus = value;
  if (system_bank(bank)) {
    if (a < 0x0800 || in_window(a, 0x3000, 0x3800)) {
      // The page bits come from $222A here and cover both views of I-RAM.
      if (c->r.sa1_iram_write & (1u << ((a >> 8) & 7))) c->iram[a & 0x7FF] = value;
      return;
    }
    if (in_window(a, 0x2200, 0x2400)) {
      sa1_write_register(c, a, value);
      return;
    }
    if (in_window(a, 0x6000, 0x8000)) {
      c->extra_cycles++;
      const uint32_t off = (uint32_t(c->r.sa1_bw_bank) << 13) | (a & 0x1FFF);
      if (c->r.sa1_bw_bitmap)
        bitmap_write(c, off, value);
      else
        sa1_bwram_put(c, off, value);
      return;
    }
  } else if ((bank & 0xE0) == 0x40) {
    c->extra_cycles++;
    sa1_bwram_put(c, address24 - 0x400000, value);
    return;
  } else if ((bank & 0xF0) == 0x60) {
    c->extra_cycles++;
    bitmap_write(c, address24 - 0x600000, value);
    return;
  }
  // A write to ROM stores nothing but can still cost the wait for the shared bus.
  if (sa1_rom_offset(c, address24) >= 0) rom_conflict(c);
}
