// The GSU's execution: code fetch through the instruction cache, the
// one-byte pipeline, the instruction set and the plot path with its two
// pixel caches, and the catch-up that spends the master-clock budget.
#include <cstring>

#include "snes/superfx/superfx.h"
#include "snes/superfx/superfx_internal.h"

using namespace superfx_detail;

namespace {

// Bit-planes per colour mode (SCMR bits 0-1).
constexpr uint8_t kPlanes[4] = {2, 4, 4, 8};

inline uint16_t R(const SuperFx *c, int n) { return c->reg.r[n].value; }
// The modified mark is what run_one reads after the opcode: on R14 it starts a ROM load, on R15 it
// suppresses the normal step. Writing .value directly skips both effects, as pipe does on purpose.
inline void set_r(SuperFx *c, int n, uint16_t v) {
  c->reg.r[n].value = v;
  c->reg.r[n].modified = 1;
}
inline uint16_t sreg(const SuperFx *c) { return R(c, c->reg.sreg); }
inline void set_dreg(SuperFx *c, uint16_t v) { set_r(c, c->reg.dreg, v); }

inline void set_sz(SuperFx *c, uint16_t v) {
  uint16_t f = c->reg.sfr & uint16_t(~(kSfrS | kSfrZ));
  if (v & 0x8000) f |= kSfrS;
  if (v == 0) f |= kSfrZ;
  c->reg.sfr = f;
}
inline void set_flag(SuperFx *c, uint16_t bit, bool on) {
  c->reg.sfr = on ? uint16_t(c->reg.sfr | bit) : uint16_t(c->reg.sfr & ~bit);
}
inline bool flag(const SuperFx *c, uint16_t bit) { return (c->reg.sfr & bit) != 0; }

// The code byte at PBR:pc, from the cache when pc lies in its 512-byte
// window. The cache is addressed physically by pc's low nine bits, so the
// S-CPU's view at $3100 and the GSU's agree for any cache base.
uint8_t read_opcode(SuperFx *c, uint16_t pc) {
  SuperFxRegs &g = c->reg;
  // The 16-bit subtraction wraps, so one compare rejects addresses on both sides of the window:
  // with cbr 0x8000, pc 0x7FFF gives 0xFFFF and misses.
  if (uint16_t(pc - g.cbr) < 512) {
    const uint32_t line = (pc >> 4) & 31;
    // A miss loads the whole 16-byte line from its aligned start, at 5 or 6 clocks a byte. The
    // fetch itself is then charged as a hit, 81 clocks in total when fast and 98 when slow.
    if (!g.cache_valid[line]) {
      const uint32_t base = pc & 0xFFF0;
      const uint32_t bank = uint32_t(g.pbr) << 16;
      for (uint32_t i = 0; i < 16; i++) {
        g.cache[line * 16 + i] = bus_read(c, bank | ((base + i) & 0xFFFF));
        charge(c, mem_clocks(c));
      }
      g.cache_valid[line] = 1;
    }
    charge(c, 1 + slow(c));
    return g.cache[pc & 0x1FF];
  }
  // Outside the window the fetch shares the bus with the buffered transfers. Banks below 0x60 are
  // ROM, so a pending R14 load finishes first; otherwise a pending store lands first, so code just
  // written to RAM is fetched as written.
  if (g.pbr < 0x60)
    complete_rom_load(c);
  else
    complete_ram_write(c);
  charge(c, mem_clocks(c));
  return bus_read(c, uint32_t(g.pbr) << 16 | pc);
}

// A loaded cache line answers inline; everything else takes the call.
[[gnu::always_inline]] inline uint8_t fetch(SuperFx *c, uint16_t pc) {
  SuperFxRegs &g = c->reg;
  // This must stay the same hit test and charge as in read_opcode, or timing would depend on which
  // path answered.
  if (uint16_t(pc - g.cbr) < 512 && g.cache_valid[(pc >> 4) & 31]) {
    charge(c, 1 + slow(c));
    return g.cache[pc & 0x1FF];
  }
  return read_opcode(c, pc);
}

// The operand byte: steps R15 and refills the pipeline behind it.
inline uint8_t pipe(SuperFx *c) {
  SuperFxRegs &g = c->reg;
  const uint8_t v = g.pipeline;
  // R15 is stepped without its modified mark, so run_one still adds its own step at the end. For
  // an opcode at 0x8000 with one operand, R15 goes from 0x8001 to 0x8002 here and ends at 0x8003,
  // with the byte at 0x8002 waiting in the pipeline.
  g.r[15].value++;
  g.pipeline = fetch(c, g.r[15].value);
  return v;
}

inline uint8_t ram_read(SuperFx *c, uint16_t a) { return bus_read(c, ram_bank(c) | a); }
// The pending store must land first or the read could return old data. The address is kept in
// ram_addr for opcode 0x90, which writes a word back to it. The high byte comes from a ^ 1, so an
// odd address swaps within its pair: 0x1001 takes its high byte from 0x1000.
inline uint16_t ram_read_word(SuperFx *c, uint16_t a) {
  complete_ram_write(c);
  c->reg.ram_addr = a;
  return uint16_t(ram_read(c, a) | ram_read(c, a ^ 1) << 8);
}

// A RAM store waits for the one before it and is itself buffered.
void ram_store(SuperFx *c, uint16_t a, uint8_t v) {
  SuperFxRegs &g = c->reg;
  complete_ram_write(c);
  g.ram_write_addr = a;
  g.ram_write_byte = v;
  // A nonzero countdown marks the store as pending; charge performs the write when it runs out.
  // The RAM bank is taken at that moment, not here.
  g.ram_countdown = mem_clocks(c);
}
// The second ram_store waits out the first, so the low byte is in RAM on return while the high
// byte is still buffered.
inline void ram_store_word(SuperFx *c, uint16_t a, uint16_t v) {
  c->reg.ram_addr = a;
  ram_store(c, a, uint8_t(v));
  ram_store(c, a ^ 1, uint8_t(v >> 8));
}

// Bit 2 of POR wins over bit 3, and both keep the upper nibble of COLR. With COLR 0x3C and v 0xA5,
// bit 2 gives 0x3A and bit 3 gives 0x35.
inline uint8_t colour_rule(const SuperFx *c, uint8_t v) {
  const uint8_t por = c->reg.por, colr = c->reg.colr;
  if (por & 0x04) return uint8_t((v >> 4) | (colr & 0xF0));
  if (por & 0x08) return uint8_t((v & 0x0F) | (colr & 0xF0));
  return v;
}

// ---- plotting ----

inline int colour_mode(const SuperFx *c) { return c->reg.scmr & 3; }

// Finds the first byte of the bitmap row holding (x, y): a character number cn, times the
// character's size of 8 bytes per plane, plus two bytes per row inside it. The screen height comes
// from SCMR bits 2 and 5. With height 0 and four planes, (20, 10) is character 2 * 16 + 1 = 33, at
// offset 33 * 32 + 4 = 1060 from the screen base.
uint32_t pixel_address(const SuperFx *c, uint32_t x, uint32_t y) {
  const uint8_t scmr = c->reg.scmr;
  const int height = ((scmr >> 2) & 1) | ((scmr >> 4) & 2);
  uint32_t cn;
  // This layout splits the screen into four 128x128 quadrants of 256 characters, each stored row
  // by row. The point (0x90, 0x88) gives 2 + 256 + 512 + 16 = 786. The other layouts run down
  // columns of 16, 20 or 24 characters.
  if (height == 3 || (c->reg.por & 0x10))
    cn = ((x >> 3) & 15) + (x & 0x80) * 2 + (y & 0x80) * 4 + (y & 0x78) * 2;
  else if (height == 0)
    cn = (x >> 3) * 16 + (y >> 3);
  else if (height == 1)
    cn = (x >> 3) * 20 + (y >> 3);
  else
    cn = (x >> 3) * 24 + (y >> 3);
  return 0x700000u + uint32_t(c->reg.scbr) * 1024 + cn * kPlanes[colour_mode(c)] * 8 + (y & 7) * 2;
}

inline bool in_plot_ram(uint32_t a) { return a >= 0x700000 && a < 0x720000; }

// Turns up to eight cached pixels into one byte per bit-plane. The tag holds y above x / 8, which
// is enough to rebuild the row's address. The address and plane count use the registers as they
// stand at the flush, not at the plot.
void flush_pixel(SuperFx *c, SuperFxPixelCache &pc) {
  if (!pc.pending) return;
  const uint32_t x = uint32_t(pc.tag & 31) * 8, y = pc.tag >> 5;
  const uint32_t base = pixel_address(c, x, y);
  const int planes = kPlanes[colour_mode(c)];
  for (int i = 0; i < planes; i++) {
    // Planes are stored in pairs 16 bytes apart: planes 0 and 1 at offsets 0 and 1, planes 2 and 3
    // at 16 and 17.
    const uint32_t a = base + (i & 1) + 16 * (i >> 1);
    uint8_t v = 0;
    for (int j = 0; j < 8; j++) v |= uint8_t(((pc.colour[j] >> i) & 1) << j);
    // A partly filled row has to keep the pixels that were not plotted, so each plane byte is read
    // and merged first. That doubles the cost: four planes at the fast clock take 40 clocks
    // instead of 20.
    if (pc.pending != 0xFF) {
      const uint8_t old = in_plot_ram(a) ? bus_read(c, a) : 0;
      charge(c, mem_clocks(c));
      v = uint8_t((v & pc.pending) | (old & ~pc.pending));
    }
    // A row outside the 128 KiB of RAM is dropped, but its clocks are still spent.
    if (in_plot_ram(a)) bus_write_ram(c, a, v);
    charge(c, mem_clocks(c));
  }
  // Only the pending mask is cleared. The tag stays, so more plots to the same row go on filling
  // this cache.
  pc.pending = 0;
}

void plot(SuperFx *c, uint8_t x, uint8_t y) {
  SuperFxRegs &g = c->reg;
  const int colour = plot_colour(c, x ^ y);
  // A transparent plot leaves both caches untouched; the caller still advances R1.
  if (colour < 0) return;
  SuperFxPixelCache &primary = g.pixcache[0], &secondary = g.pixcache[1];
  const uint16_t tag = uint16_t(y << 5 | x >> 3);
  // Leaving the row pushes primary into secondary. Secondary has to be written out first, or its
  // pixels would be lost when it is overwritten.
  if (tag != primary.tag) {
    flush_pixel(c, secondary);
    secondary = primary;
    primary.tag = tag;
    primary.pending = 0;
  }
  // The leftmost pixel is bit 7, so x = 10 goes to index 5. flush_pixel relies on this order when
  // it packs the bits.
  const int k = 7 - (x & 7);
  primary.colour[k] = uint8_t(colour);
  primary.pending |= uint8_t(1u << k);
  // A full row moves on at once and can later be written without the read. Primary keeps its tag,
  // so both caches may then hold the same row, with the newer pixels in primary.
  if (primary.pending == 0xFF) {
    flush_pixel(c, secondary);
    secondary = primary;
    primary.pending = 0;
  }
}

// Gathers one bit from each plane, plane 0 as the lowest colour bit. With charged false nothing in
// the chip changes, which is what lets peek_pixel cast away const.
uint8_t read_pixel(SuperFx *c, uint8_t x, uint8_t y, bool charged) {
  const uint32_t base = pixel_address(c, x, y);
  const int planes = kPlanes[colour_mode(c)];
  uint8_t colour = 0;
  for (int i = 0; i < planes; i++) {
    const uint32_t a = base + (i & 1) + 16 * (i >> 1);
    const uint8_t v = in_plot_ram(a) ? bus_read(c, a) : 0;
    if (charged) charge(c, mem_clocks(c));
    colour |= uint8_t(((v >> (7 - (x & 7))) & 1) << i);
  }
  return colour;
}

uint8_t rpix(SuperFx *c, uint8_t x, uint8_t y) {
  // Pixels still in the caches are not in RAM yet, so they must be written before the read can see
  // them.
  flush_pixel_caches(c);
  return read_pixel(c, x, y, true);
}

// ---- arithmetic ----

void add(SuperFx *c, uint16_t operand, bool with_carry) {
  const uint16_t s = sreg(c);
  // The old carry is used here, before the next lines replace it. The sum is kept in 32 bits so
  // that the carry out shows as a value above 0xFFFF.
  const uint32_t r = uint32_t(s) + operand + (with_carry && flag(c, kSfrCy) ? 1 : 0);
  const uint16_t r16 = uint16_t(r);
  set_flag(c, kSfrCy, r > 0xFFFF);
  // Overflow means both inputs had the same sign and the result has the other: 0x7FFF + 1 = 0x8000
  // sets OV and leaves CY clear.
  set_flag(c, kSfrOv, (~(s ^ operand) & (operand ^ r16) & 0x8000) != 0);
  set_sz(c, r16);
  set_dreg(c, r16);
}

// Returns the result instead of storing it, so that the compare form can set flags and drop it. CY
// set means no borrow: 5 - 7 gives 0xFFFE with CY clear, and a following subtraction with borrow
// takes off one more.
uint16_t sub(SuperFx *c, uint16_t operand, bool with_borrow) {
  const uint16_t s = sreg(c);
  const int32_t r = int32_t(s) - int32_t(operand) - (with_borrow && !flag(c, kSfrCy) ? 1 : 0);
  const uint16_t r16 = uint16_t(r);
  set_flag(c, kSfrCy, r >= 0);
  set_flag(c, kSfrOv, ((s ^ r16) & (operand ^ s) & 0x8000) != 0);
  set_sz(c, r16);
  return r16;
}

inline void logic_result(SuperFx *c, uint16_t v) {
  set_sz(c, v);
  set_dreg(c, v);
}

// Multiplies the low bytes only. 0xFF times 2 is 0x01FE unsigned and 0xFFFE signed. Bit 5 of CFGR
// removes the extra clocks.
void mult(SuperFx *c, uint16_t operand, bool is_unsigned) {
  const uint16_t s = sreg(c);
  const uint16_t r = is_unsigned ? uint16_t(uint8_t(s) * uint8_t(operand))
                                 : uint16_t(int16_t(int8_t(s)) * int16_t(int8_t(operand)));
  set_sz(c, r);
  set_dreg(c, r);
  if (!(c->reg.cfgr & 0x20)) charge(c, 1 + slow(c));
}

// A signed 16x16 multiply by R6 that keeps the upper word. CY is bit 15 of the product, the top
// bit of the part dropped, so adding the carry rounds. Z looks at the upper word alone: 2 * 3 sets
// it.
void fmult(SuperFx *c, bool long_form) {
  const int32_t p = int32_t(int16_t(sreg(c))) * int32_t(int16_t(R(c, 6)));
  const uint16_t hi = uint16_t(uint32_t(p) >> 16);
  // R4 is written before the destination, so when the destination is R4 the upper word wins.
  if (long_form) set_r(c, 4, uint16_t(p));
  set_flag(c, kSfrCy, (p >> 15) & 1);
  set_flag(c, kSfrS, p < 0);
  set_flag(c, kSfrZ, hi == 0);
  set_dreg(c, hi);
  charge(c, ((c->reg.cfgr & 0x20) ? 3u : 7u) << slow(c));
}

// Handles opcodes 0x05 to 0x0F; execute deals with the lower ones itself. After a subtraction, S
// equal to OV means signed greater or equal.
bool branch_taken(const SuperFx *c, uint8_t op) {
  const uint16_t f = c->reg.sfr;
  const bool s = f & kSfrS, ov = f & kSfrOv, z = f & kSfrZ, cy = f & kSfrCy;
  switch (op) {
    case 0x05: return true;
    case 0x06: return s == ov;
    case 0x07: return s != ov;
    case 0x08: return !z;
    case 0x09: return z;
    case 0x0A: return !s;
    case 0x0B: return s;
    case 0x0C: return !cy;
    case 0x0D: return cy;
    case 0x0E: return !ov;
    default: return ov;
  }
}

void stop(SuperFx *c) {
  SuperFxRegs &g = c->reg;
  replay_note_stop(c);
  if (!(g.cfgr & 0x80)) {
    g.irq_latch = 1;
    g.sfr |= kSfrIrq;
  }
  job_stopped(c);
  // Opcode 0x01 does nothing, so it replaces the byte already fetched behind the stop, and that
  // byte does not run when the chip is next started.
  g.pipeline = 0x01;
  g.sfr &= uint16_t(~(kSfrGo | kSfrAlt1 | kSfrAlt2 | kSfrB));
}

// Executes one opcode; true when it leaves the prefix state alone (prefixes,
// branches).
bool execute(SuperFx *c, uint8_t op) {
  SuperFxRegs &g = c->reg;
  const int n = op & 15;
  const int alt = (g.sfr >> 8) & 3;  // bit 0 ALT1, bit 1 ALT2
  switch (op >> 4) {
    case 0x0:
      switch (op) {
        case 0x00: stop(c); return false;
        case 0x01: return false;
        case 0x02:
          // R15 already points past this opcode, and its 16-byte line becomes the cache base. When
          // the base is unchanged the lines stay valid, so a loop that passes here again keeps its
          // loaded code.
          if ((R(c, 15) & 0xFFF0) != g.cbr) {
            g.cbr = R(c, 15) & 0xFFF0;
            invalidate_cache(c);
          }
          return false;
        case 0x03: {
          const uint16_t s = sreg(c), r = uint16_t(s >> 1);
          set_flag(c, kSfrCy, s & 1);
          set_sz(c, r);
          set_dreg(c, r);
          return false;
        }
        case 0x04: {
          const uint16_t s = sreg(c), r = uint16_t(s << 1 | (flag(c, kSfrCy) ? 1 : 0));
          set_flag(c, kSfrCy, s & 0x8000);
          set_sz(c, r);
          set_dreg(c, r);
          return false;
        }
        default: {
          // The operand is consumed even when the branch is not taken. The offset counts from the
          // byte after it: a branch at 0x8000 with offset 0x10 goes to 0x8012. The byte at 0x8002
          // is already in the pipeline and runs before the target.
          const int8_t offset = int8_t(pipe(c));
          if (branch_taken(c, op)) set_r(c, 15, uint16_t(R(c, 15) + offset));
          return true;
        }
      }
    case 0x1:
      // Without B this selects the destination for the next opcode; after 0x2n has set B it copies
      // the source register into Rn instead.
      if (!(g.sfr & kSfrB)) {
        g.dreg = uint8_t(n);
        return true;
      }
      set_r(c, n, sreg(c));
      return false;
    case 0x2:
      g.sreg = g.dreg = uint8_t(n);
      g.sfr |= kSfrB;
      return true;
    case 0x3:
      if (n < 12) {
        if (alt & 1)
          ram_store(c, R(c, n), uint8_t(sreg(c)));
        else
          ram_store_word(c, R(c, n), sreg(c));
        return false;
      }
      switch (op) {
        case 0x3C: {
          // The decrement comes before the test, so entering with R12 at 0 wraps to 0xFFFF and
          // keeps looping.
          const uint16_t r12 = uint16_t(R(c, 12) - 1);
          set_r(c, 12, r12);
          set_sz(c, r12);
          if (r12) set_r(c, 15, R(c, 13));
          return false;
        }
        // The ALT bits accumulate, so 0x3D followed by 0x3E acts like 0x3F. Clearing B turns a
        // following 0x1n or 0xBn back into a register selection.
        case 0x3D: g.sfr = uint16_t((g.sfr | kSfrAlt1) & ~kSfrB); return true;
        case 0x3E: g.sfr = uint16_t((g.sfr | kSfrAlt2) & ~kSfrB); return true;
        default: g.sfr = uint16_t((g.sfr | kSfrAlt1 | kSfrAlt2) & ~kSfrB); return true;
      }
    case 0x4:
      if (n < 12) {
        if (alt & 1) {
          complete_ram_write(c);
          set_dreg(c, ram_read(c, R(c, n)));
        } else {
          set_dreg(c, ram_read_word(c, R(c, n)));
        }
        return false;
      }
      switch (op) {
        case 0x4C:
          if (alt & 1) {
            // The replay's plot and read take the full 16-bit coordinates, where the normal path
            // wraps them to 8 bits.
            const uint8_t v = c->wide.capture_active ? wide_rpix(c, R(c, 1), R(c, 2)) : rpix(c, uint8_t(R(c, 1)), uint8_t(R(c, 2)));
            set_flag(c, kSfrZ, v == 0);
            set_flag(c, kSfrS, false);
            set_dreg(c, v);
          } else {
            if (c->wide.capture_active)
              wide_plot(c, R(c, 1), R(c, 2));
            else
              plot(c, uint8_t(R(c, 1)), uint8_t(R(c, 2)));
            set_r(c, 1, uint16_t(R(c, 1) + 1));
          }
          return false;
        case 0x4D: {
          const uint16_t s = sreg(c), r = uint16_t(s << 8 | s >> 8);
          logic_result(c, r);
          return false;
        }
        case 0x4E:
          if (alt & 1)
            g.por = uint8_t(sreg(c) & 0x1F);
          else
            g.colr = colour_rule(c, uint8_t(sreg(c)));
          return false;
        default: logic_result(c, uint16_t(~sreg(c))); return false;
      }
    case 0x5:
      if (alt & 2)
        add(c, uint16_t(n), alt == 3);
      else
        add(c, R(c, n), alt == 1);
      return false;
    case 0x6:
      // ALT3 is the compare: flags only, with a register operand. ALT1 subtracts with borrow and
      // ALT2 takes n as the operand.
      if (alt == 3) {
        sub(c, R(c, n), false);
      } else {
        const uint16_t r = alt == 2 ? sub(c, uint16_t(n), false) : sub(c, R(c, n), alt == 1);
        set_dreg(c, r);
      }
      return false;
    case 0x7:
      if (n == 0) {
        // Joins the high bytes of R7 and R8: 0x1234 and 0x5678 give 0x1256. Each flag is set when
        // any bit under its mask is set, so Z here means nonzero, the reverse of its usual sense.
        // This example sets Z, CY and OV and leaves S clear.
        const uint16_t r = uint16_t((R(c, 7) & 0xFF00) | (R(c, 8) >> 8));
        set_flag(c, kSfrS, r & 0x8080);
        set_flag(c, kSfrOv, r & 0xC0C0);
        set_flag(c, kSfrCy, r & 0xE0E0);
        set_flag(c, kSfrZ, r & 0xF0F0);
        set_dreg(c, r);
      } else {
        const uint16_t operand = (alt & 2) ? uint16_t(n) : R(c, n);
        logic_result(c, (alt & 1) ? uint16_t(sreg(c) & ~operand) : uint16_t(sreg(c) & operand));
      }
      return false;
    case 0x8: mult(c, (alt & 2) ? uint16_t(n) : R(c, n), alt & 1); return false;
    case 0x9:
      switch (op) {
        case 0x90:
          ram_store(c, g.ram_addr, uint8_t(sreg(c)));
          ram_store(c, g.ram_addr ^ 1, uint8_t(sreg(c) >> 8));
          return false;
        case 0x91:
        case 0x92:
        case 0x93:
        // Builds a return address from the byte after this opcode. At 0x8000 with n = 4, R11
        // becomes 0x8005, just past a three-byte jump and the one byte that runs behind it.
        case 0x94: set_r(c, 11, uint16_t(R(c, 15) + n)); return false;
        case 0x95: logic_result(c, uint16_t(int16_t(int8_t(sreg(c))))); return false;
        case 0x96: {
          const uint16_t s = sreg(c);
          uint16_t r = uint16_t(int16_t(s) >> 1);
          // An arithmetic shift leaves -1 at -1; the ALT1 form gives 0 instead, so it rounds this
          // one value toward zero.
          if ((alt & 1) && s == 0xFFFF) r = 0;
          set_flag(c, kSfrCy, s & 1);
          logic_result(c, r);
          return false;
        }
        case 0x97: {
          const uint16_t s = sreg(c), r = uint16_t(s >> 1 | (flag(c, kSfrCy) ? 0x8000 : 0));
          set_flag(c, kSfrCy, s & 1);
          logic_result(c, r);
          return false;
        }
        case 0x9E: {
          const uint16_t r = sreg(c) & 0xFF;
          set_flag(c, kSfrS, r & 0x80);
          set_flag(c, kSfrZ, r == 0);
          set_dreg(c, r);
          return false;
        }
        case 0x9F: fmult(c, alt & 1); return false;
        default:
          if (alt & 1) {
            // The long jump takes its address from the source register and its bank from Rn.
            // Cached lines carry no bank, so they must be dropped when PBR changes. The byte
            // behind the jump was fetched from the old bank and still runs.
            const uint16_t target = sreg(c);
            g.pbr = uint8_t(R(c, n) & 0x7F);
            set_r(c, 15, target);
            g.cbr = target & 0xFFF0;
            invalidate_cache(c);
          } else {
            set_r(c, 15, R(c, n));
          }
          return false;
      }
    case 0xA:
      if (alt == 1 || alt == 3) {
        // The operand is a word index, so this form reaches the even addresses 0 to 0x1FE: 0x81
        // means 0x102.
        set_r(c, n, ram_read_word(c, uint16_t(pipe(c) << 1)));
      } else if (alt == 2) {
        const uint16_t a = uint16_t(pipe(c) << 1);
        ram_store_word(c, a, R(c, n));
      } else {
        set_r(c, n, uint16_t(int16_t(int8_t(pipe(c)))));
      }
      return false;
    case 0xB:
      if (!(g.sfr & kSfrB)) {
        g.sreg = uint8_t(n);
        return true;
      } else {
        const uint16_t v = R(c, n);
        set_flag(c, kSfrOv, v & 0x80);
        logic_result(c, v);
        return false;
      }
    case 0xC:
      if (n == 0) {
        const uint16_t r = sreg(c) >> 8;
        set_flag(c, kSfrS, r & 0x80);
        set_flag(c, kSfrZ, r == 0);
        set_dreg(c, r);
      } else {
        const uint16_t operand = (alt & 2) ? uint16_t(n) : R(c, n);
        logic_result(c, (alt & 1) ? uint16_t(sreg(c) ^ operand) : uint16_t(sreg(c) | operand));
      }
      return false;
    case 0xD:
      if (n < 15) {
        // Works on Rn itself and leaves CY and OV alone. Stepping R14 goes through set_r and so
        // also starts the next ROM load.
        const uint16_t r = uint16_t(R(c, n) + 1);
        set_sz(c, r);
        set_r(c, n, r);
      } else if (alt == 2) {
        // finish_ram_write uses RAMBR as it stands when the write lands, so a pending store must
        // land before the bank changes.
        complete_ram_write(c);
        g.rambr = uint8_t(sreg(c) & 1);
      } else if (alt == 3) {
        // The pending load would read through the new ROMBR, so it has to finish under the old
        // one.
        complete_rom_load(c);
        g.rombr = uint8_t(sreg(c) & 0x7F);
      } else {
        complete_rom_load(c);
        g.colr = colour_rule(c, g.rom_buffer);
      }
      return false;
    case 0xE:
      if (n < 15) {
        const uint16_t r = uint16_t(R(c, n) - 1);
        set_sz(c, r);
        set_r(c, n, r);
      } else {
        // Waits for the byte R14 asked for; with no load pending, the buffer still holds the last
        // one. For byte 0x80 and source 0x1234 the four forms give 0x0080, 0x8034, 0x1280 and
        // 0xFF80.
        complete_rom_load(c);
        const uint8_t b = g.rom_buffer;
        const uint16_t s = sreg(c);
        switch (alt) {
          case 0: set_dreg(c, b); break;
          case 1: set_dreg(c, uint16_t(b << 8 | (s & 0xFF))); break;
          case 2: set_dreg(c, uint16_t((s & 0xFF00) | b)); break;
          default: set_dreg(c, uint16_t(int16_t(int8_t(b)))); break;
        }
      }
      return false;
    default: {
      // The low byte is taken in its own statement because C++ does not fix the order in which the
      // operands of | are evaluated, and each pipe call moves R15.
      const uint8_t lo = pipe(c);
      const uint16_t v = uint16_t(lo | pipe(c) << 8);
      if (alt == 1 || alt == 3)
        set_r(c, n, ram_read_word(c, v));
      else if (alt == 2)
        ram_store_word(c, v, R(c, n));
      else
        set_r(c, n, v);
      return false;
    }
  }
}

}  // namespace

namespace superfx_detail {

int plot_colour(const SuperFx *c, unsigned dither) {
  const SuperFxRegs &g = c->reg;
  const uint8_t colour = g.colr;
  const int mode = g.scmr & 3;
  if (!(g.por & 0x01)) {
    // Below eight planes only the low nibble decides transparency, even where dithering would pick
    // the high one: COLR 0x50 plots nothing at any position. With eight planes the whole byte
    // counts unless POR bit 3 is set.
    const bool clear = mode != 3 ? (colour & 0x0F) == 0 : ((g.por & 0x08) ? (colour & 0x0F) == 0 : colour == 0);
    if (clear) return -1;
  }
  if ((g.por & 0x02) && mode != 3) return (dither & 1) ? colour >> 4 : colour & 0x0F;
  return colour;
}

uint8_t peek_pixel(const SuperFx *c, uint8_t x, uint8_t y) {
  return read_pixel(const_cast<SuperFx *>(c), x, y, false);
}

void flush_pixel_caches(SuperFx *c) {
  // Secondary holds the older pixels. When both caches cover the same row, writing primary last
  // lets the newer ones win.
  flush_pixel(c, c->reg.pixcache[1]);
  flush_pixel(c, c->reg.pixcache[0]);
}

void run_one(SuperFx *c) {
  SuperFxRegs &g = c->reg;
  // The first hook matching the address is called, and the search ends there. A redirect replaces
  // the waiting opcode: the pipeline is refilled from the new address and R15 set one past it, the
  // state each step expects at its start. That call then executes no opcode.
  if (c->hook_count && c->insn_addr != kNoInsn) {
    for (uint16_t i = 0; i < c->hook_count; i++) {
      if (c->hooks[i].pc24 != c->insn_addr) continue;
      c->redirect = 0;
      c->hooks[i].callback(c, c->insn_addr, c->hooks[i].user, c->hooks);
      if (c->redirect) {
        c->redirect = 0;
        g.pipeline = read_opcode(c, c->redirect_pc);
        g.r[15].value = uint16_t(c->redirect_pc + 1);
        c->insn_addr = uint32_t(g.pbr) << 16 | c->redirect_pc;
        return;
      }
      break;
    }
  }
  // The ring keeps the last 256 steps, recorded before execution, so the registers are those the
  // opcode started with.
  SuperFxStep &s = c->ring[c->steps & 255];
  s.step = c->steps++;
  s.r15 = g.r[15].value;
  s.sfr = g.sfr;
  s.pbr = g.pbr;
  const uint8_t op = g.pipeline;
  s.opcode = op;
  c->insn_addr = uint32_t(g.pbr) << 16 | g.r[15].value;
  // Cleared here so that the tests at the end see only writes made by this opcode.
  g.r[14].modified = g.r[15].modified = 0;
  // The next byte is fetched before the opcode runs. A jump therefore changes only later fetches,
  // and one byte behind it still executes.
  g.pipeline = fetch(c, g.r[15].value);
  if (!execute(c, op)) {
    // Prefixes last for one real opcode; afterwards source and destination fall back to R0.
    g.sfr &= uint16_t(~(kSfrAlt1 | kSfrAlt2 | kSfrB));
    g.sreg = g.dreg = 0;
  }
  // Done after the opcode's own clocks are charged, so the load's waiting time is spent by the
  // opcodes that follow. A new write to R14 restarts the countdown.
  if (g.r[14].modified) start_rom_load(c);
  if (!g.r[15].modified) g.r[15].value++;
}

bool run_until_stop(SuperFx *c) {
  for (int i = 0; i < kReplayStepLimit; i++) {
    if (!(c->reg.sfr & kSfrGo)) return true;
    run_one(c);
  }
  // Checked again because GO may have cleared on the very last step allowed.
  return !(c->reg.sfr & kSfrGo);
}

}  // namespace superfx_detail

void superfx_sync(SuperFx *chip, uint64_t master_clock) {
  if (!chip) return;
  SuperFxRegs &g = chip->reg;
  // The first call, or a clock that went backwards, only sets a new reference; the unsigned
  // difference would otherwise become a huge budget.
  if (!chip->clock_started || master_clock < g.last_clock) {
    chip->clock_started = 1;
    g.last_clock = master_clock;
    g.budget = 0;
    return;
  }
  // An opcode may spend more than was left, so the budget can be negative here, and the debt is
  // paid before the chip runs again.
  g.budget += int64_t(master_clock - g.last_clock);
  g.last_clock = master_clock;
  int steps = 0;
  // When the step limit ends the loop, the unspent budget stays for the next call.
  while (steps < kSyncStepLimit && g.budget >= kIdleStepClocks) {
    if (g.sfr & kSfrGo) {
      run_one(chip);
      steps++;
    } else {
      // Idle steps only move the buffered transfers along: take them in one go.
      int64_t k = g.budget / kIdleStepClocks;
      // Capped so that idle time counts against the step limit too. A budget of 100 gives k = 16,
      // charges 96 and leaves 4 for later.
      if (k > kSyncStepLimit - steps) k = kSyncStepLimit - steps;
      charge(chip, uint32_t(k * kIdleStepClocks));
      steps += int(k);
    }
    if ((chip->present && chip->present->pending) || chip->wide.replay_requested) replay_services(chip);
  }
}
