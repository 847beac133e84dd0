// Every memory-operand opcode in every width: the accumulator group, stores,
// read-modify-write, index-register and BIT/STZ opcodes run over each of their
// addressing modes. The effective address, the results and the cycle counts
// are computed here from the 65816's published rules (opcode matrix, per-mode
// cycle counts, +1 for a 16-bit operand, +1 for D not page aligned, +1 for an
// indexed read that crosses a page or uses 16-bit index registers), not from
// the interpreter's tables.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "interp_harness.h"
#include "interp_tables.h"

using namespace interptest;

namespace {

// Where the operand lands and what that costs, per mode.
struct ModeSpec {
  // Each row is the expected behaviour of one addressing mode. The cycle columns hold the cheapest
  // case, and expectCycles() adds the surcharges the flags below allow.
  Mode mode;
  const char *name;
  int read_cycles;   // 8-bit operand, D aligned, no crossing
  int store_cycles;  // the same for a store
  int operand_bytes; // after the opcode (immediate: 8-bit form)
  // The low byte of D is what matters: a D of $0105 costs one cycle more than $0100.
  bool dp_based;     // pays for D & $FF != 0
  // Set for the modes whose reads pay for a page crossing or for 16-bit index registers. Stores in
  // these modes carry that cycle in store_cycles already, which is why abs,X is 4 for a read and 5
  // for a store.
  bool index_read_penalty;
  bool bank0;        // the operand's high byte wraps at $FFFF
};

// One row per Mode enumerator; spec() depends on that. The store count of #imm is 0 because no
// store has an immediate form, and the tests skip that pairing.
const ModeSpec kModes[] = {
    {Mode::Imm, "#imm", 2, 0, 1, false, false, false},
    {Mode::Dp, "dp", 3, 3, 1, true, false, true},
    {Mode::Dpx, "dp,X", 4, 4, 1, true, false, true},
    {Mode::Dpy, "dp,Y", 4, 4, 1, true, false, true},
    {Mode::Idp, "(dp)", 5, 5, 1, true, false, false},
    {Mode::Idx, "(dp,X)", 6, 6, 1, true, false, false},
    {Mode::Idy, "(dp),Y", 5, 6, 1, true, true, false},
    {Mode::Idl, "[dp]", 6, 6, 1, true, false, false},
    {Mode::Ily, "[dp],Y", 6, 6, 1, true, false, false},
    {Mode::Abs, "abs", 4, 4, 2, false, false, false},
    {Mode::Abx, "abs,X", 4, 5, 2, false, true, false},
    {Mode::Aby, "abs,Y", 4, 5, 2, false, true, false},
    {Mode::Abl, "long", 5, 5, 3, false, false, false},
    {Mode::Alx, "long,X", 5, 5, 3, false, false, false},
    {Mode::Sr, "sr,S", 4, 4, 1, false, false, true},
    {Mode::Isy, "(sr,S),Y", 7, 7, 1, false, false, false},
};

// Linear search by mode, so row order is free except for the fallback. A Mode without a row would
// silently get the #imm row and wrong expectations, so a new enumerator needs a row here too.
const ModeSpec &spec(Mode m) {
  for (const ModeSpec &s : kModes)
    if (s.mode == m) return s;
  return kModes[0];
}

// Bank $01, offset $9000. The PC checks expect $9001 plus the operand length, so they rely on
// make_cpu() starting execution at this address.
constexpr uint32_t kCode = 0x019000;
// Added to a D of $0100 or $0105 this gives $0130 or $0135, clear of the operand addresses in
// banks $7D and $7E.
constexpr uint8_t kDpOperand = 0x30;
constexpr uint8_t kSrOperand = 0x04;

// Variants of an indexed operand: 0 stays in its page, 1 crosses a page,
// 2 crosses into the next bank.
bool hasVariant(Mode m, int variant) {
  // The modes listed below are the ones for which place() uses the variant's base address. For the
  // others a variant above 0 would only repeat the same case.
  if (variant == 0) return true;
  switch (m) {
    case Mode::Idy: case Mode::Ily: case Mode::Abx: case Mode::Aby: case Mode::Alx: case Mode::Isy:
      return true;
    default:
      return false;
  }
}

// The two byte addresses are kept apart because the high byte is not always at ea + 1: in bank
// zero it wraps at 64 KiB, elsewhere it carries into the next bank.
struct Placed {
  uint32_t ea;
  uint32_t ea_hi;
  bool crossed;  // indexed sum left the base's page (or bank)
};

// Writes the operand bytes and pointers for `m` and returns where the operand
// lies. Index registers must already be set.
Placed place(Mode m, int variant, FlatBus &bus, Interp816Cpu &cpu) {
  // D, DB and S are read here as well as the index registers, so they too need their final values
  // before the call. Changing one afterwards would make the CPU look somewhere other than the
  // returned address.
  const uint32_t op = kCode + 1;
  const uint32_t dpa = (cpu.D + kDpOperand) & 0xFFFF;
  const uint32_t db = (uint32_t)cpu.DB << 16;
  // For operands that stay in bank $00: both bytes are cut to 16 bits, so an operand at $FFFF has
  // its high byte at $0000.
  auto bank0 = [](uint32_t a) { return Placed{a & 0xFFFF, (a + 1) & 0xFFFF, false}; };
  // For operands in the full address space: the sum is cut to 24 bits, so a carry out of the low
  // 16 bits moves into the next bank.
  auto full = [](uint32_t a, bool crossed) {
    a &= 0xFFFFFF;
    return Placed{a, (a + 1) & 0xFFFFFF, crossed};
  };
  // 16-bit base of an indexed operand, by variant.
  const uint16_t bases[] = {0x4010, 0x40F0, 0xFFF0};
  // With an 8-bit X of $20 in bank $7E, variant 0 gives $7E4030, variant 1 gives $7E4110 and
  // variant 2 gives $7F0010. A 16-bit index of $0120 leaves the page even in variant 0, giving
  // $7E4130.
  const uint16_t base = bases[variant];
  switch (m) {
    // The operand is part of the instruction, so nothing is poked here. putOperand() later writes
    // the value straight after the opcode.
    case Mode::Imm:
      return Placed{op, op + 1, false};
    case Mode::Dp:
      bus.poke(op, kDpOperand);
      return bank0(dpa);
    case Mode::Dpx:
      bus.poke(op, kDpOperand);
      return bank0(cpu.D + kDpOperand + cpu.X);
    case Mode::Dpy:
      bus.poke(op, kDpOperand);
      return bank0(cpu.D + kDpOperand + cpu.Y);
    case Mode::Idp:
      bus.poke(op, kDpOperand);
      bus.poke16(dpa, 0x5000);
      return full(db | 0x5000, false);
    // X is added before the pointer is fetched, so it moves the pointer and not the operand. With
    // D at $0100 and X at $20 the pointer lies at $0150.
    case Mode::Idx: {
      bus.poke(op, kDpOperand);
      uint32_t at = (cpu.D + kDpOperand + cpu.X) & 0xFFFF;
      bus.poke16(at, 0x5100);
      return full(db | 0x5100, false);
    }
    case Mode::Idy:
      bus.poke(op, kDpOperand);
      bus.poke16(dpa, base);
      // Y is added to the joined bank and base so that a carry reaches the bank byte. The page
      // test works on the unmasked sum: $FFF0 + $24 is $10014, whose page $100 differs from $FF,
      // so a bank crossing counts as a page crossing too.
      return full((db | base) + cpu.Y, ((base + cpu.Y) >> 8) != (base >> 8u));
    case Mode::Idl:
      bus.poke(op, kDpOperand);
      bus.poke16(dpa, 0x5200);
      // The pointer's own bank byte is $7D while DB is $7E, so an access that used DB by mistake
      // would miss the operand.
      bus.poke(dpa + 2, 0x7D);
      return full(0x7D5200, false);
    case Mode::Ily:
      bus.poke(op, kDpOperand);
      bus.poke16(dpa, base);
      bus.poke(dpa + 2, 0x7D);
      // Long indexed modes report no crossing even when the sum leaves the page, because their
      // cycle count does not depend on it. The same holds for long,X and (sr,S),Y below.
      return full((0x7D0000u | base) + cpu.Y, false);
    case Mode::Abs:
      bus.poke16(op, 0x6000);
      return full(db | 0x6000, false);
    case Mode::Abx:
      bus.poke16(op, base);
      return full((db | base) + cpu.X, ((base + cpu.X) >> 8) != (base >> 8u));
    case Mode::Aby:
      bus.poke16(op, base);
      return full((db | base) + cpu.Y, ((base + cpu.Y) >> 8) != (base >> 8u));
    case Mode::Abl:
      bus.poke16(op, 0x1234);
      bus.poke(op + 2, 0x7D);
      return full(0x7D1234, false);
    case Mode::Alx:
      bus.poke16(op, base);
      bus.poke(op + 2, 0x7D);
      return full((0x7D0000u | base) + cpu.X, false);
    case Mode::Sr:
      bus.poke(op, kSrOperand);
      return bank0(cpu.S + kSrOperand);
    // The pointer is read from bank $00 relative to S, but the operand it leads to lies in the
    // data bank and is indexed by Y with carry into the next bank.
    case Mode::Isy: {
      bus.poke(op, kSrOperand);
      bus.poke16((cpu.S + kSrOperand) & 0xFFFF, base);
      return full((db | base) + cpu.Y, false);
    }
  }
  // Not reached for any enumerator of Mode, as each case above returns.
  return Placed{};
}

// One machine set-up for a case.
struct Config {
  // Register width flags as the CPU holds them: 1 means 8-bit, 0 means 16-bit. m covers A and
  // memory operands, xf covers X and Y.
  uint8_t m, xf;
  bool d_unaligned;
  int variant;
};

// Order matters in here: bus is declared before cpu because cpu is built from its address. The CPU
// reaches memory through that bus, so a copied Rig would still run against the original's memory.
struct Rig {
  FlatBus bus;
  Interp816Cpu cpu;
  Placed at{};
  explicit Rig(const Config &s, uint8_t opcode, Mode mode) : cpu(make_cpu(&bus)) {
    cpu.M = s.m;
    cpu.Xf = s.xf;
    cpu.D = s.d_unaligned ? 0x0105 : 0x0100;
    cpu.DB = 0x7E;
    // An 8-bit index has a zero high byte; the 16-bit values set it, so dropping that byte gives a
    // wrong address. X and Y differ so that indexing with the wrong one misses the operand.
    cpu.X = s.xf ? 0x0020 : 0x0120;
    cpu.Y = s.xf ? 0x0024 : 0x0124;
    bus.poke(kCode, opcode);
    // Has to stay last, since the address is worked out from the registers set above.
    at = place(mode, s.variant, bus, cpu);
  }
  // With wide false the byte at ea_hi is left alone. Stores and read-modify-write cases pass true
  // even for 8-bit operations, to plant a marker there that must survive.
  void putOperand(uint16_t v, bool wide) {
    bus.poke(at.ea, (uint8_t)v);
    if (wide) bus.poke(at.ea_hi, (uint8_t)(v >> 8));
  }
  uint16_t getOperand(bool wide) const {
    return (uint16_t)(bus.peek(at.ea) | (wide ? bus.peek(at.ea_hi) << 8 : 0));
  }
};

// An immediate grows with the register it feeds, while the other modes have a fixed length. The
// width is M for the accumulator and Xf for X and Y, so the caller passes it in.
int operandLength(const ModeSpec &ms, bool wide_imm) {
  return ms.mode == Mode::Imm ? (wide_imm ? 2 : 1) : ms.operand_bytes;
}

// Expected cycles of a data access in mode `ms`.
int expectCycles(const ModeSpec &ms, const Config &s, const Placed &p, bool store, bool wide) {
  // Worked case: a 16-bit LDA (dp),Y with D at $0105 and 16-bit index registers costs 5 + 1 + 1 +
  // 1 = 8. The matching STA starts from 6 and takes no index surcharge, so it also ends at 8.
  int c = store ? ms.store_cycles : ms.read_cycles;
  if (wide) c += 1;
  if (ms.dp_based && s.d_unaligned) c += 1;
  // The two causes share a single cycle: wide index registers and a page crossing together still
  // add one.
  if (!store && ms.index_read_penalty && (!s.xf || p.crossed)) c += 1;
  return c;
}

std::string caseName(const char *op, const ModeSpec &ms, const Config &s) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s %s m=%d x=%d d%s var%d", op, ms.name, s.m, s.xf,
                s.d_unaligned ? "+5" : "", s.variant);
  return buf;
}

// Builds each useful mix of widths, D alignment and variant. A misaligned D is tried just for
// modes that use D, so abs yields 4 set-ups, dp yields 8 and (dp),Y yields 24.
std::vector<Config> setupsFor(Mode m) {
  std::vector<Config> out;
  for (uint8_t mm = 0; mm < 2; mm++)
    for (uint8_t xf = 0; xf < 2; xf++)
      for (int du = 0; du < 2; du++)
        for (int v = 0; v < 3; v++)
          if (hasVariant(m, v) && (du == 0 || spec(m).dp_based)) out.push_back({mm, xf, du != 0, v});
  return out;
}

// ---- reference arithmetic ------------------------------------------------

struct Flags {
  // Each is 0 or 1. Field order matters, because the tests fill this struct by position.
  uint8_t n, v, z, c;
};

struct AluOut {
  uint32_t a;  // full 16-bit A after the operation
  Flags f;
};

// Binary arithmetic on ints: width w (8 or 16 bits).
AluOut refAlu(AluKind k, uint16_t a_full, uint16_t operand, Flags in, int w) {
  const int mask = w == 8 ? 0xFF : 0xFFFF;
  const int sign = w == 8 ? 0x80 : 0x8000;
  const int a = a_full & mask;
  const int b = operand & mask;
  int r = a;
  Flags f = in;
  switch (k) {
    case AluKind::Ora: r = a | b; break;
    case AluKind::And: r = a & b; break;
    case AluKind::Eor: r = a ^ b; break;
    case AluKind::Lda: r = b; break;
    case AluKind::Adc: {
      int sum = a + b + in.c;
      f.c = sum > mask;
      // Both operands are reread as signed values, and V is set when the signed sum does not fit
      // the width. At 8 bits $7F + $01 gives 128, which is past 127, so V is set while C stays
      // clear.
      int sa = (a & sign) ? a - (mask + 1) : a, sb = (b & sign) ? b - (mask + 1) : b;
      int ssum = sa + sb + in.c;
      f.v = ssum < -sign || ssum >= sign;
      r = sum & mask;
      break;
    }
    case AluKind::Sbc: {
      // Carry is an inverted borrow. At 8 bits $34 - $F0 with C clear is 52 - 240 - 1 = -189: C
      // ends clear and the result is $43.
      int diff = a - b - (1 - in.c);
      f.c = diff >= 0;
      int sa = (a & sign) ? a - (mask + 1) : a, sb = (b & sign) ? b - (mask + 1) : b;
      int sdiff = sa - sb - (1 - in.c);
      f.v = sdiff < -sign || sdiff >= sign;
      r = diff & mask;
      break;
    }
    // Unlike SBC, a compare ignores the incoming carry, leaves V alone and keeps A, so it returns
    // before the shared flag code.
    case AluKind::Cmp: {
      int diff = a - b;
      f.c = diff >= 0;
      f.z = (diff & mask) == 0;
      f.n = (diff & sign) != 0;
      return AluOut{a_full, f};
    }
    // A store changes neither A nor flags; what it wrote is checked in memory by the test.
    case AluKind::Sta:
      return AluOut{a_full, f};
  }
  f.z = r == 0;
  f.n = (r & sign) != 0;
  // In 8-bit mode the high byte of A survives: $1234 ORA $F0 becomes $12F4.
  return AluOut{(uint32_t)((a_full & ~mask) | r), f};
}

// Values are 16 bits wide and 8-bit cases use the low byte. One sample can thus expect different
// flags per width: $AB00 ORA $0000 is zero at 8 bits but not at 16.
struct AluSample {
  uint16_t a, operand;
  uint8_t c;
};

const AluSample kAluSamples[] = {
    {0x1234, 0x00F0, 0}, {0x80FF, 0x0001, 1}, {0x7F7F, 0x7F01, 0}, {0xAB00, 0x0000, 1},
    {0x0080, 0x8080, 0}, {0x5555, 0xAAAA, 1}, {0x8000, 0x8000, 1}, {0xFFFF, 0xFFFF, 0},
};

Flags cpuFlags(const Interp816Cpu &c) { return Flags{c.N, c.V, c.Z, c.C}; }

}  // namespace

// Crosses each operation with its modes, set-ups and samples, and compares registers, flags, PC,
// cycles and stored bytes with the reference. A fresh Rig per sample keeps one case's memory from
// leaking into the next.
TEST(InterpOperandModes, AccumulatorGroupEveryModeAndWidth) {
  for (const AluOpSpec &op : kAluOps) {
    for (const ModeSpec &ms : kModes) {
      if (ms.mode == Mode::Dpy) continue;  // not in the accumulator group
      // The slot STA #imm would fill, $80 | $09 = $89, belongs to BIT #imm.
      if (op.kind == AluKind::Sta && ms.mode == Mode::Imm) continue;
      const uint8_t opcode = (uint8_t)(op.base | aluModeOffset(ms.mode));
      const bool store = op.kind == AluKind::Sta;
      for (const Config &s : setupsFor(ms.mode)) {
        for (const AluSample &smp : kAluSamples) {
          SCOPED_TRACE(caseName(op.name, ms, s));
          Rig rig(s, opcode, ms.mode);
          const bool wide = !s.m;
          rig.cpu.A = smp.a;
          rig.cpu.C = smp.c;
          rig.cpu.V = 1;  // left alone by everything but ADC/SBC
          // For the immediate mode this writes into the instruction stream, so an 8-bit case must
          // write just one byte there.
          if (!store) rig.putOperand(smp.operand, wide);
          // Sentinel next to an 8-bit store: must survive.
          if (store) rig.putOperand(0xEEEE, true);
          // Taken after C and V are seeded and before the run, because refAlu() passes through the
          // flags an operation does not touch.
          Flags before = cpuFlags(rig.cpu);

          int cycles = interp816_runOpcode(&rig.cpu);

          AluOut want = refAlu(op.kind, smp.a, smp.operand, before, wide ? 16 : 8);
          EXPECT_EQ(rig.cpu.A, want.a);
          EXPECT_EQ(rig.cpu.N, want.f.n);
          EXPECT_EQ(rig.cpu.Z, want.f.z);
          EXPECT_EQ(rig.cpu.C, want.f.c);
          EXPECT_EQ(rig.cpu.V, want.f.v);
          if (store) {
            // An 8-bit STA of $1234 over the marker must leave $EE34.
            EXPECT_EQ(rig.getOperand(true), wide ? smp.a : (uint16_t)(0xEE00 | (smp.a & 0xFF)));
          }
          EXPECT_EQ(rig.cpu.PC, 0x9001 + operandLength(ms, wide));
          EXPECT_EQ(cycles, expectCycles(ms, s, rig.at, store, wide));
        }
      }
    }
  }
}

namespace {

// Reference of a shift or step on a value of width w.
uint32_t refRmw(RmwKind k, uint32_t v, int w, Flags &f) {
  // The value must already be cut to the width, since the right shifts do not mask it. The flags
  // go in and out: C is read by the rotates, and V is left as it came.
  const uint32_t mask = w == 8 ? 0xFF : 0xFFFF, top = w == 8 ? 0x80 : 0x8000;
  uint32_t r = v;
  switch (k) {
    case RmwKind::Asl: f.c = (v & top) != 0; r = (v * 2) & mask; break;
    case RmwKind::Lsr: f.c = v & 1; r = v / 2; break;
    // The old carry has to enter the result before C is overwritten with the bit shifted out; ROR
    // below keeps the same order.
    case RmwKind::Rol: r = ((v * 2) | f.c) & mask; f.c = (v & top) != 0; break;
    case RmwKind::Ror: r = (v / 2) | (f.c ? top : 0); f.c = v & 1; break;
    case RmwKind::Inc: r = (v + 1) & mask; break;
    // Adding the mask equals subtracting one at this width: at 8 bits 0 becomes $FF, and 1 becomes
    // $100, which is cut to 0.
    case RmwKind::Dec: r = (v + mask) & mask; break;
  }
  f.z = r == 0;
  f.n = (r & top) != 0;
  return r;
}

}  // namespace

TEST(InterpOperandModes, ShiftsAndStepsOnMemoryAndAccumulator) {
  const uint16_t samples[] = {0x0000, 0x0001, 0x80FF, 0x7F80, 0xFFFF, 0x4000};
  for (const RmwOpSpec &op : kRmwOps) {
    for (const RmwModeSpec &rm : kRmwModes) {
      const uint8_t opcode = rmwOpcode(op, rm.mode);
      // The accumulator form has no memory mode of its own and borrows the #imm row. That row is
      // not direct-page based, so misaligned D cases are skipped for it.
      const ModeSpec &ms = spec(rm.mode == RmwMode::Acc ? Mode::Imm : rm.as_mode);
      for (uint8_t m = 0; m < 2; m++)
        for (int du = 0; du < 2; du++)
          for (uint16_t v : samples)
            for (uint8_t c = 0; c < 2; c++) {
              if (du && !ms.dp_based) continue;
              Config s{m, 1, du != 0, 0};
              SCOPED_TRACE(caseName(op.name, ms, s) + (rm.mode == RmwMode::Acc ? " A" : ""));
              const bool wide = !m;
              Flags f{0, 1, 0, c};
              uint32_t want = refRmw(op.kind, wide ? v : (v & 0xFF), wide ? 16 : 8, f);
              if (rm.mode == RmwMode::Acc) {
                FlatBus bus;
                Interp816Cpu cpu = make_cpu(&bus);
                cpu.M = m;
                cpu.A = v;
                cpu.C = c;
                cpu.V = 1;
                bus.poke(kCode, opcode);
                int cycles = interp816_runOpcode(&cpu);
                // An 8-bit operation on A must leave its high byte as it was.
                EXPECT_EQ(cpu.A, wide ? want : ((v & 0xFF00) | want));
                EXPECT_EQ(cpu.PC, 0x9001);
                EXPECT_EQ(cycles, 2);
                EXPECT_EQ(cpu.C, f.c);
                EXPECT_EQ(cpu.N, f.n);
                EXPECT_EQ(cpu.Z, f.z);
                EXPECT_EQ(cpu.V, 1);
                continue;
              }
              Rig rig(s, opcode, rm.as_mode);
              rig.cpu.C = c;
              rig.cpu.V = 1;
              // A marker: the memory forms must not disturb A.
              rig.cpu.A = 0x5A5A;
              rig.putOperand(wide ? v : (uint16_t)(0xEE00 | (v & 0xFF)), true);
              int cycles = interp816_runOpcode(&rig.cpu);
              EXPECT_EQ(rig.getOperand(true), wide ? want : (0xEE00 | want));
              EXPECT_EQ(rig.cpu.A, 0x5A5A);
              EXPECT_EQ(rig.cpu.C, f.c);
              EXPECT_EQ(rig.cpu.N, f.n);
              EXPECT_EQ(rig.cpu.Z, f.z);
              EXPECT_EQ(rig.cpu.PC, 0x9001 + ms.operand_bytes);
              // A 16-bit operand costs two extra cycles here, not one, because the additional byte
              // is both read and written back. ASL dp at 16 bits with a misaligned D is 5 + 2 + 1
              // = 8.
              int expect = rm.cycles + (wide ? 2 : 0) + (du ? 1 : 0);
              EXPECT_EQ(cycles, expect);
            }
    }
  }
}

TEST(InterpOperandModes, TestAndSetOrResetBits) {
  struct Case {
    uint8_t opcode;
    Mode mode;
    bool set;
    int cycles;
  };
  const Case cases[] = {{0x04, Mode::Dp, true, 5}, {0x0C, Mode::Abs, true, 6},
                        {0x14, Mode::Dp, false, 5}, {0x1C, Mode::Abs, false, 6}};
  for (const Case &k : cases)
    for (uint8_t m = 0; m < 2; m++)
      for (uint16_t a : {0x00F0, 0x0F0F, 0xFF00})
        for (uint16_t v : {0x0000, 0x3C3C, 0xFFFF}) {
          Config s{m, 1, false, 0};
          SCOPED_TRACE(caseName(k.set ? "TSB" : "TRB", spec(k.mode), s));
          Rig rig(s, k.opcode, k.mode);
          const bool wide = !m;
          rig.cpu.A = a;
          rig.cpu.N = 1;
          rig.putOperand(wide ? v : (uint16_t)(0xEE00 | (v & 0xFF)), true);
          int cycles = interp816_runOpcode(&rig.cpu);
          uint16_t mask = wide ? 0xFFFF : 0x00FF;
          // With A at $0F0F and memory at $3C3C, 16-bit TSB writes $3F3F and TRB writes $3030.
          uint16_t res = k.set ? (uint16_t)((v | a) & mask) : (uint16_t)(v & ~a & mask);
          EXPECT_EQ(rig.getOperand(true), wide ? res : (0xEE00 | res));
          // Z comes from A AND the old memory value, not from the value written. With A at $FF00
          // an 8-bit case sees no common bits, so Z is set and the byte stays unchanged.
          EXPECT_EQ(rig.cpu.Z, (a & v & mask) == 0);
          EXPECT_EQ(rig.cpu.N, 1);  // untouched
          EXPECT_EQ(cycles, k.cycles + (wide ? 2 : 0));
        }
}

TEST(InterpOperandModes, IndexRegisterLoadsStoresAndCompares) {
  const uint16_t regs[] = {0x0042, 0x0080};
  const uint16_t operands[] = {0x0042, 0x81FF, 0x0000};
  for (const IndexOpSpec &op : kIndexOps) {
    const ModeSpec &ms = spec(op.mode);
    for (uint8_t xf = 0; xf < 2; xf++)
      for (int du = 0; du < 2; du++)
        for (int variant = 0; variant < 2; variant++)
          for (uint16_t reg : regs)
            for (uint16_t v : operands) {
              if (du && !ms.dp_based) continue;
              if (variant && !ms.index_read_penalty) continue;
              // The width of these operations follows xf, so m stays at 1 and is not varied.
              Config s{1, xf, du != 0, variant};
              SCOPED_TRACE(caseName(op.name, ms, s));
              Rig rig(s, op.opcode, op.mode);
              const bool wide = !xf;
              const uint16_t mask = wide ? 0xFFFF : 0xFF;
              // The register under test (not the one used as index).
              uint16_t &r = op.reg == 'X' ? rig.cpu.X : rig.cpu.Y;
              const uint16_t idx_before = op.reg == 'X' ? rig.cpu.Y : rig.cpu.X;
              const bool store = op.kind == IndexKind::Store;
              // Safe to change after the Rig is built, as the operand address depends on the other
              // index register. A load keeps the Rig's value instead, so that the instruction
              // itself has to change it.
              if (op.kind != IndexKind::Load) r = reg & mask;
              if (!store) rig.putOperand(v, wide);
              if (store) rig.putOperand(0xEEEE, true);
              // Compares must ignore the carry. If CPX took it as a borrow, $42 against $42 would
              // no longer come out equal.
              rig.cpu.C = 0;
              int cycles = interp816_runOpcode(&rig.cpu);
              switch (op.kind) {
                case IndexKind::Load:
                  EXPECT_EQ(r, v & mask);
                  EXPECT_EQ(rig.cpu.Z, (v & mask) == 0);
                  EXPECT_EQ(rig.cpu.N, ((v & mask) >> (wide ? 15 : 7)) & 1);
                  break;
                case IndexKind::Store:
                  EXPECT_EQ(rig.getOperand(true), wide ? reg : (0xEE00 | (reg & 0xFF)));
                  break;
                case IndexKind::Compare: {
                  int diff = (reg & mask) - (v & mask);
                  EXPECT_EQ(rig.cpu.C, diff >= 0);
                  EXPECT_EQ(rig.cpu.Z, (diff & mask) == 0);
                  EXPECT_EQ(rig.cpu.N, ((diff & mask) >> (wide ? 15 : 7)) & 1);
                  EXPECT_EQ(r, reg & mask);
                  break;
                }
              }
              EXPECT_EQ(op.reg == 'X' ? rig.cpu.Y : rig.cpu.X, idx_before);
              EXPECT_EQ(rig.cpu.PC, 0x9001 + operandLength(ms, wide));
              EXPECT_EQ(cycles, expectCycles(ms, s, rig.at, store, wide));
            }
  }
}

TEST(InterpOperandModes, BitAndStoreZero) {
  for (const BitOpSpec &op : kBitOps) {
    const ModeSpec &ms = spec(op.mode);
    for (uint8_t m = 0; m < 2; m++)
      for (int du = 0; du < 2; du++)
        for (int variant = 0; variant < 2; variant++)
          for (uint16_t v : {0x0000, 0xC0C0, 0x4001, 0x8080}) {
            if (du && !ms.dp_based) continue;
            if (variant && !ms.index_read_penalty) continue;
            Config s{m, 1, du != 0, variant};
            SCOPED_TRACE(caseName(op.stz ? "STZ" : "BIT", ms, s));
            Rig rig(s, op.opcode, op.mode);
            const bool wide = !m;
            rig.cpu.A = 0x0101;
            // Seeded against the expected outcome, so that BIT #imm and STZ show up if they clear
            // a flag they should leave alone.
            rig.cpu.N = rig.cpu.V = 1;
            rig.cpu.Z = 0;
            rig.putOperand(op.stz ? 0xEEEE : v, op.stz || wide);
            int cycles = interp816_runOpcode(&rig.cpu);
            if (op.stz) {
              EXPECT_EQ(rig.getOperand(true), wide ? 0 : 0xEE00);
              EXPECT_EQ(rig.cpu.N, 1);
              EXPECT_EQ(rig.cpu.Z, 0);
            } else {
              uint16_t val = wide ? v : (v & 0xFF);
              EXPECT_EQ(rig.cpu.Z, (0x0101 & val & (wide ? 0xFFFF : 0xFF)) == 0);
              if (ms.mode == Mode::Imm) {  // immediate: only Z
                EXPECT_EQ(rig.cpu.N, 1);
                EXPECT_EQ(rig.cpu.V, 1);
              } else {
                EXPECT_EQ(rig.cpu.N, (val >> (wide ? 15 : 7)) & 1);
                // The non-immediate forms copy the top two bits of the operand into N and V,
                // whatever A holds. The value $4001 gives V set at 16 bits, but its low byte $01
                // gives V clear at 8.
                EXPECT_EQ(rig.cpu.V, (val >> (wide ? 14 : 6)) & 1);
              }
            }
            EXPECT_EQ(rig.cpu.PC, 0x9001 + operandLength(ms, wide));
            // STZ abs,X is run with a page crossing too, and its count must stay at the fixed
            // store figure.
            EXPECT_EQ(cycles, expectCycles(ms, s, rig.at, op.stz, wide));
          }
  }
}

// Direct page wraps at 64 KiB, also in emulation mode (no page wrap there).
TEST(InterpOperandModes, DirectPageAndStackRelativeWrapInBankZero) {
  FlatBus bus;
  Interp816Cpu cpu = make_cpu(&bus);
  cpu.M = 0;
  cpu.D = 0xFFF0;
  cpu.X = 0x0020;
  bus.put(kCode, {0xB5, 0x0F});  // LDA $0F,X -> $FFFF + $20 -> $0000:001F
  bus.poke16(0x00001F, 0xBEEF);
  interp816_runOpcode(&cpu);
  EXPECT_EQ(cpu.A, 0xBEEF);

  // 16-bit operand at $00:FFFF takes its high byte from $00:0000.
  cpu = make_cpu(&bus);
  cpu.M = 0;
  cpu.D = 0xFF00;
  bus.put(kCode, {0xA5, 0xFF});
  bus.poke(0x00FFFF, 0x34);
  bus.poke(0x000000, 0x12);
  // Decoy for a carry into bank $01: a high byte taken from here would load $9934.
  bus.poke(0x010000, 0x99);
  interp816_runOpcode(&cpu);
  EXPECT_EQ(cpu.A, 0x1234);
}

// Emulation mode with the low byte of D zero keeps the 6502-era direct modes
// in D's page: dp,X, dp,Y and both pointer bytes of (dp,X), (dp) and (dp),Y.
// [dp], [dp],Y and PEI are the 65816's own and carry into the next page, as
// does everything in native mode and, with the low byte of D non-zero,
// everything except the (dp,X) pointer's high byte, which stays in the page
// of its low byte. Each row seeds the bytes the right and the wrong address
// would use with different values; `mem` lists bytes to check afterwards.
TEST(InterpOperandModes, EmulationModeDirectPageWrapsInItsPage) {
  using Bytes = std::vector<std::pair<uint32_t, uint8_t>>;
  // A row is one instruction with its starting registers and expected outcome. The cycle figures
  // include the extra cycle for a D whose low byte is not zero.
  struct Row {
    const char *name;
    uint8_t e;
    uint16_t d;
    uint8_t x, y;
    std::vector<uint8_t> code;
    Bytes seed;
    uint8_t a_in;
    uint8_t out;  // the loaded register's low byte (X for LDX, else A) afterwards
    int cycles;
    Bytes mem;
  };
  // Targets of the pointers below: $1000 right, $1100 wrong.
  const Bytes targets = {{0x1000, 0x21}, {0x1100, 0x62}, {0x1005, 0x45}, {0x1105, 0x56}};
  // In the LDA ($FF) E row the pointer's low byte is at $01FF and its high byte wraps to $0100,
  // giving $1000 and the value $21. Carrying on to $0200 would give $1100 and load $62 instead.
  const Row rows[] = {
      {"LDA $FF,X E", 1, 0x0100, 0x34, 0, {0xB5, 0xFF}, {{0x0133, 0x11}, {0x0233, 0x22}}, 0, 0x11, 4, {}},
      {"LDA $FF,X E, D low byte set", 1, 0x0101, 0x34, 0, {0xB5, 0xFF}, {{0x0134, 0x11}, {0x0234, 0x22}}, 0, 0x22,
       5, {}},
      {"LDA $FF,X native", 0, 0x0100, 0x34, 0, {0xB5, 0xFF}, {{0x0133, 0x11}, {0x0233, 0x22}}, 0, 0x22, 4, {}},
      {"LDX $80,Y E", 1, 0x0100, 0, 0x81, {0xB6, 0x80}, {{0x0101, 0x15}, {0x0201, 0x26}}, 0, 0x15, 4, {}},
      {"STA $F8,X E", 1, 0x0100, 0x10, 0, {0x95, 0xF8}, {{0x0108, 0x00}, {0x0208, 0x00}}, 0x5A, 0x5A, 4,
       {{0x0108, 0x5A}, {0x0208, 0x00}}},
      {"INC $C0,X E", 1, 0x0100, 0x50, 0, {0xF6, 0xC0}, {{0x0110, 0x40}, {0x0210, 0x60}}, 0, 0, 6,
       {{0x0110, 0x41}, {0x0210, 0x60}}},
      {"ADC ($EF,X) E", 1, 0x0100, 0x10, 0, {0x61, 0xEF}, {{0x01FF, 0x00}, {0x0100, 0x10}, {0x0200, 0x11}}, 0x01,
       0x22, 6, {}},
      {"LDA ($F0,X) E, base wraps", 1, 0x0100, 0x20, 0, {0xA1, 0xF0},
       {{0x0110, 0x00}, {0x0111, 0x10}, {0x0210, 0x00}, {0x0211, 0x11}}, 0, 0x21, 6, {}},
      {"LDA ($F7,X) E, D low byte set", 1, 0x011A, 0xEE, 0, {0xA1, 0xF7},
       {{0x02FF, 0x00}, {0x0200, 0x10}, {0x0300, 0x11}}, 0, 0x21, 7, {}},
      {"LDA ($F7,X) native", 0, 0x011A, 0xEE, 0, {0xA1, 0xF7}, {{0x02FF, 0x00}, {0x0200, 0x10}, {0x0300, 0x11}}, 0,
       0x62, 7, {}},
      {"LDA ($FF) E", 1, 0x0100, 0, 0, {0xB2, 0xFF}, {{0x01FF, 0x00}, {0x0100, 0x10}, {0x0200, 0x11}}, 0, 0x21, 5,
       {}},
      {"LDA ($FE) E, D low byte set", 1, 0x0101, 0, 0, {0xB2, 0xFE},
       {{0x01FF, 0x00}, {0x0100, 0x10}, {0x0200, 0x11}}, 0, 0x62, 6, {}},
      {"STA ($FF),Y E", 1, 0x0100, 0, 0x05, {0x91, 0xFF}, {{0x01FF, 0x00}, {0x0100, 0x10}, {0x0200, 0x11}}, 0xE1,
       0xE1, 6, {{0x1005, 0xE1}, {0x1105, 0x56}}},
      {"LDA [$FE] E", 1, 0x0100, 0, 0, {0xA7, 0xFE},
       {{0x01FE, 0x00}, {0x01FF, 0x10}, {0x0200, 0x00}, {0x0100, 0x7F}, {0x7F1000, 0x99}}, 0, 0x21, 6, {}},
      {"LDA [$FF],Y E", 1, 0x0100, 0, 0x05, {0xB7, 0xFF},
       {{0x01FF, 0x00}, {0x0200, 0x10}, {0x0201, 0x00}, {0x0100, 0x11}, {0x0101, 0x7F}}, 0, 0x45, 6, {}},
      {"PEI ($FF) E", 1, 0x0100, 0, 0, {0xD4, 0xFF}, {{0x01FF, 0xAA}, {0x0100, 0xBB}, {0x0200, 0xCC}}, 0, 0, 6,
       {{0x01C0, 0xCC}, {0x01BF, 0xAA}}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    FlatBus bus;
    Interp816Cpu cpu = make_cpu(&bus);
    cpu.E = r.e;
    // The emulation stack lies in page $01, and the PEI row depends on this exact value: it
    // expects the pushed bytes at $01C0 and $01BF.
    cpu.S = r.e ? 0x01C0 : 0x1FF0;
    cpu.D = r.d;
    cpu.X = r.x;
    cpu.Y = r.y;
    cpu.A = r.a_in;
    for (const auto &[at, v] : targets) bus.poke(at, v);
    for (const auto &[at, v] : r.seed) bus.poke(at, v);
    for (size_t i = 0; i < r.code.size(); i++) bus.poke(kCode + (uint32_t)i, r.code[i]);
    EXPECT_EQ(interp816_runOpcode(&cpu), r.cycles);
    // $B6 is LDX dp,Y, the one row whose result lands in X. Rows that load nothing just confirm
    // that A kept a_in.
    EXPECT_EQ(r.code[0] == 0xB6 ? cpu.X : cpu.A & 0xFF, r.out);
    for (const auto &[at, v] : r.mem) EXPECT_EQ(bus.peek(at), v) << std::hex << at;
  }
}

// The tables used above name every opcode exactly once together with the
// implied/flow table of interp_implied_test.
TEST(InterpOperandModes, TablesCoverEveryOpcodeOnce) {
  // A multiset, since a plain set would hide an opcode listed twice.
  std::multiset<int> seen;
  for (const AluOpSpec &op : kAluOps)
    for (const ModeSpec &ms : kModes) {
      // Its offset of $FF would turn each base into $FF, which is already the opcode of SBC
      // long,X, and spoil the count.
      if (ms.mode == Mode::Dpy) continue;
      if (op.kind == AluKind::Sta && ms.mode == Mode::Imm) continue;
      seen.insert(op.base | aluModeOffset(ms.mode));
    }
  for (const RmwOpSpec &op : kRmwOps)
    for (const RmwModeSpec &rm : kRmwModes) seen.insert(rmwOpcode(op, rm.mode));
  // TSB and TRB have no shared table; these repeat the cases of TestAndSetOrResetBits and must be
  // kept in step with them.
  for (int op : {0x04, 0x0C, 0x14, 0x1C}) seen.insert(op);
  for (const IndexOpSpec &op : kIndexOps) seen.insert(op.opcode);
  for (const BitOpSpec &op : kBitOps) seen.insert(op.opcode);
  for (uint8_t op : impliedOpcodes()) seen.insert(op);
  // The operand tables supply 184 opcodes, so impliedOpcodes() has to supply the other 72 without
  // overlap.
  for (int op = 0; op < 256; op++) EXPECT_EQ(seen.count(op), 1u) << "opcode " << std::hex << op;
}
