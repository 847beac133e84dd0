// The uPD77C25 instruction set: OP and RT (bus move, ALU, pointer steps),
// JP and LD, and the multiplier that runs after every instruction.
#include "snes/dsp1/dsp1_chip.h"

namespace {

// The order is the instruction's four-bit ALU field. alu() also relies on it: kSub to kInc are the
// arithmetic group, and within it the odd codes add and the even ones subtract.
enum Alu { kNone, kOr, kAnd, kXor, kSub, kAdd, kSbb, kAdc, kDec, kInc, kCmp, kShr1, kShl1, kShl2, kShl4, kXchg };

uint16_t bus_source(Dsp1 *d, uint32_t src) {
  Dsp1Regs &r = d->r;
  switch (src) {
    case 0: return r.trb;
    case 1: return r.a;
    case 2: return r.b;
    case 3: return r.tr;
    case 4: return r.dp;
    case 5: return r.rp;
    case 6: return d->data_rom[r.rp & 0x3FF];
    // The saturation value for accumulator A. After 0x7FFF + 1 the result is 0x8000 and S1 is set,
    // so this gives 0x7FFF, the limit that was passed.
    case 7: return r.flags[0][kDsp1S1] ? 0x7FFF : 0x8000;
    // Reading DR through this source raises RQM to ask the S-CPU for the next transfer; source 9
    // reads the same value without asking.
    case 8: r.rqm = 1; return r.dr;
    case 9: return r.dr;
    case 10: return dsp1_status_word(r);
    case 11:
    case 12: return r.si;
    case 13: return r.k;
    case 14: return r.l;
    default: return d->data_ram[r.dp & 0xFF];
  }
}

// Takes over the bits the program may set; RQM and DRS are not copied from the value. DRS is
// cleared if byte mode was on before the load, so a following word transfer starts at its low
// byte. In word mode a half-done transfer is kept.
void load_status(Dsp1Regs &r, uint16_t v) {
  const bool was_16bit = r.drc == 0;
  r.p0 = v & 1;
  r.p1 = (v >> 1) & 1;
  r.ei = (v >> 7) & 1;
  r.sic = (v >> 8) & 1;
  r.soc = (v >> 9) & 1;
  r.drc = (v >> 10) & 1;
  r.dma = (v >> 11) & 1;
  r.usf0 = (v >> 13) & 1;
  r.usf1 = (v >> 14) & 1;
  if (!was_16bit) r.drs = 0;
}

void store(Dsp1 *d, uint32_t dst, uint16_t v) {
  Dsp1Regs &r = d->r;
  switch (dst) {
    case 0: break;
    case 1: r.a = v; break;
    case 2: r.b = v; break;
    case 3: r.tr = v; break;
    case 4: r.dp = v & 0xFF; break;
    case 5: r.rp = v & 0x3FF; break;
    // Filling DR raises RQM, which tells the S-CPU that a value is waiting.
    case 6: r.dr = v; r.rqm = 1; break;
    case 7: load_status(r, v); break;
    case 8:
    case 9: r.so = v; break;
    case 10: r.k = v; break;
    // This and the next case load both factors at once, so the multiplier has their product at the
    // end of the same instruction. The next case reads K with address bit 6 set: DP 0x05 reads
    // 0x45.
    case 11: r.k = v; r.l = d->data_rom[r.rp & 0x3FF]; break;
    case 12: r.l = v; r.k = d->data_ram[(r.dp | 0x40) & 0xFF]; break;
    case 13: r.l = v; break;
    case 14: r.trb = v; break;
    default: d->data_ram[r.dp & 0xFF] = v; break;
  }
}

void alu(Dsp1 *d, uint32_t fn, uint32_t acc, uint32_t p_select, uint16_t bus) {
  Dsp1Regs &r = d->r;
  uint8_t *f = r.flags[acc];
  const uint16_t q = acc ? r.b : r.a;
  uint16_t p;
  switch (p_select) {
    case 0: p = d->data_ram[r.dp & 0xFF]; break;
    case 1: p = bus; break;
    case 2: p = r.m; break;
    default: p = r.n; break;
  }
  // The carry comes from the other accumulator, so a 32-bit sum adds the low halves in one and the
  // high halves in the other.
  const uint32_t c = r.flags[acc ^ 1][kDsp1C];
  const uint8_t old_ov1 = f[kDsp1Ov1], old_s1 = f[kDsp1S1];
  uint16_t res = 0;
  switch (fn) {
    case kOr: res = q | p; break;
    case kAnd: res = q & p; break;
    case kXor: res = q ^ p; break;
    case kSub: res = uint16_t(q - p); break;
    case kAdd: res = uint16_t(q + p); break;
    case kSbb: res = uint16_t(q - p - c); break;
    case kAdc: res = uint16_t(q + p + c); break;
    // P is set to 1 here and for kInc because the overflow and carry formulas below use it.
    case kDec: p = 1; res = uint16_t(q - 1); break;
    case kInc: p = 1; res = uint16_t(q + 1); break;
    case kCmp: res = uint16_t(~q); break;
    case kShr1: res = uint16_t((q >> 1) | (q & 0x8000)); break;
    case kShl1: res = uint16_t(q << 1 | c); break;
    case kShl2: res = uint16_t(q << 2 | 3); break;
    case kShl4: res = uint16_t(q << 4 | 15); break;
    default: res = uint16_t(q << 8 | q >> 8); break;
  }
  f[kDsp1Z] = res == 0;
  f[kDsp1S0] = fn == kShl1 ? (q >> 14) & 1 : fn == kShr1 ? (q >> 15) & 1 : (res >> 15) & 1;
  // Once Ov1 is set, S1 holds the sign from the first overflow until the overflow is cleared.
  f[kDsp1S1] = old_ov1 ? old_s1 : f[kDsp1S0];
  if (fn >= kSub && fn <= kInc) {
    const uint16_t v = (fn & 1) ? uint16_t((res ^ q) & (res ^ p)) : uint16_t((q ^ p) & (res ^ q));
    f[kDsp1Ov0] = (v >> 15) & 1;
    // Q, P and the result together give the carry into bit 15, and V turns it into the carry or
    // borrow out. 0xFFFF + 1 sets C without overflow; 0x7FFF + 1 sets overflow and leaves C clear.
    f[kDsp1C] = ((q ^ p ^ res ^ v) >> 15) & 1;
    // A second overflow in the opposite direction cancels the first. 0x7FFF + 1 sets Ov1 and S1;
    // subtracting 1 then overflows back to 0x7FFF with S0 clear, which differs from S1, so Ov1
    // clears.
    f[kDsp1Ov1] = (f[kDsp1Ov0] && old_ov1) ? f[kDsp1S0] == f[kDsp1S1] : (f[kDsp1Ov0] | old_ov1);
  } else {
    f[kDsp1C] = fn == kShr1 ? q & 1 : fn == kShl1 ? (q >> 15) & 1 : 0;
    f[kDsp1Ov0] = f[kDsp1Ov1] = 0;
  }
  (acc ? r.b : r.a) = res;
}

void op(Dsp1 *d, uint32_t w) {
  Dsp1Regs &r = d->r;
  const uint32_t dst = w & 15;
  // The bus is read before the ALU runs, so a move from an accumulator carries its old value. The
  // store comes after the ALU and wins if both write the same accumulator.
  const uint16_t bus = bus_source(d, (w >> 4) & 15);
  if (const uint32_t fn = (w >> 16) & 15) alu(d, fn, (w >> 15) & 1, (w >> 20) & 3, bus);
  store(d, dst, bus);
  // A direct load of DP cancels its step. Otherwise the low four bits step and wrap on their own,
  // and the upper four are changed by XOR: 0x3F with an increment and a mask of 1 becomes 0x20.
  if (dst != 4) {
    uint32_t low = r.dp & 15;
    switch ((w >> 13) & 3) {
      case 1: low = (low + 1) & 15; break;
      case 2: low = (low - 1) & 15; break;
      case 3: low = 0; break;
      default: break;
    }
    r.dp = uint16_t(((r.dp & 0xF0) | low) ^ (((w >> 9) & 15) << 4));
  }
  // RP steps down after its use in this instruction and wraps from 0 to 0x3FF, unless the store
  // has just loaded it.
  if ((w & 0x100) && dst != 5) r.rp = (r.rp - 1) & 0x3FF;
}

// The flag a conditional jump tests, by bits 1-5 of its condition (080..0BE).
bool jump_condition(const Dsp1Regs &r, uint32_t cond, uint8_t rqm_before, bool *known) {
  *known = true;
  const uint32_t low = cond & 0x3F;
  if (low >= 0x30 && low <= 0x33) {
    const uint32_t nib = r.dp & 15;
    switch (low) {
      case 0x30: return nib == 0;
      case 0x31: return nib != 0;
      case 0x32: return nib == 15;
      default: return nib != 15;
    }
  }
  if (low & 1) {
    *known = false;
    return false;
  }
  bool flag;
  if (low < 0x30) {
    // Bits 3-5 the flag, bit 2 the accumulator.
    static const uint8_t kFlag[6] = {kDsp1C, kDsp1Z, kDsp1Ov0, kDsp1Ov1, kDsp1S0, kDsp1S1};
    // Condition 0x08A has low part 0x0A: index 1 is Z, bit 2 clear picks A and bit 1 set means
    // jump on set, so it jumps when A's result was zero.
    flag = r.flags[(low >> 2) & 1][kFlag[low >> 3]];
  } else if (low == 0x34 || low == 0x36) {
    flag = r.si_ack;
  } else if (low == 0x38 || low == 0x3A) {
    flag = r.so_ack;
  } else if (low == 0x3C || low == 0x3E) {
    flag = rqm_before;
  } else {
    *known = false;
    return false;
  }
  // Within each pair the first code jumps on clear, the second on set.
  return ((low >> 1) & 1) ? flag : !flag;
}

void jump(Dsp1 *d, uint32_t w, uint8_t rqm_before) {
  Dsp1Regs &r = d->r;
  const uint16_t target = (w >> 2) & 0x7FF;
  const uint32_t cond = (w >> 13) & 0x1FF;
  switch (cond) {
    case 0x000: r.pc = r.so & 0x7FF; return;
    case 0x100:
    case 0x101: r.pc = target; return;
    case 0x140:
    case 0x141:
      // PC has already moved past the call, so the saved value is the return address. The 16-entry
      // stack wraps.
      r.stack[r.sp & 15] = r.pc;
      r.sp = (r.sp + 1) & 15;
      r.pc = target;
      return;
    default: break;
  }
  if (cond < 0x080 || cond > 0x0BE) return;
  bool known;
  // An unknown condition does not jump; execution goes on with the next instruction.
  if (jump_condition(r, cond, rqm_before, &known) && known) r.pc = target;
}

}  // namespace

uint16_t dsp1_status_word(const Dsp1Regs &r) {
  // DRS shows as 0 in byte mode, where a transfer has no second half.
  return uint16_t(r.p0 | r.p1 << 1 | r.ei << 7 | r.sic << 8 | r.soc << 9 | r.drc << 10 | r.dma << 11 |
                  (r.drc ? 0 : r.drs) << 12 | r.usf0 << 13 | r.usf1 << 14 | r.rqm << 15);
}

void dsp1_step(Dsp1 *d) {
  Dsp1Regs &r = d->r;
  const uint32_t w = d->program[r.pc & 0x7FF];
  r.pc = (r.pc + 1) & 0x7FF;
  const uint8_t rqm_before = r.rqm;
  switch (w >> 22) {
    case 0: op(d, w); break;
    case 1:
      // A return does its whole operation first and then pops the address the last call pushed.
      op(d, w);
      r.sp = (r.sp - 1) & 15;
      r.pc = r.stack[r.sp] & 0x7FF;
      break;
    case 2: jump(d, w, rqm_before); break;
    default: store(d, w & 15, uint16_t(w >> 6)); break;
  }
  const int32_t product = int32_t(int16_t(r.k)) * int16_t(r.l);
  // The product is signed Q15: M takes the upper part without the doubled sign bit and N the rest.
  // K = L = 0x4000 gives M = 0x2000 and N = 0. Running after the instruction, it lets the ALU see
  // the product of the factors loaded before.
  r.m = uint16_t(product >> 15);
  r.n = uint16_t(uint32_t(product) << 1);
  d->executed++;
  if (!rqm_before && r.rqm && dsp1_trace_on()) dsp1_trace_request(d);
}
