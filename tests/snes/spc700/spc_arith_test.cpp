// DIV, MUL and the decimal adjusts over their whole input ranges.
#include <gtest/gtest.h>

#include <memory>

#include "spc_harness.h"

namespace spctest {
namespace {

struct Result {
  uint8_t a, y, psw;
  int cycles;
};

Result runOne(FlatSpc &m, uint8_t op, uint8_t a, uint8_t x, uint8_t y, uint8_t psw) {
  m.flat.mem[0x0200] = op;
  m.regs(a, x, y, 0xEF, psw, 0x0200);
  const int cycles = m.step();
  return {m.spc->a, m.spc->y, spc_getFlags(m.spc), cycles};
}

// BCD helpers for the adjust tests.
uint8_t bcd(int v) { return (uint8_t)((v / 10) << 4 | (v % 10)); }

}  // namespace

TEST(SpcDiv, DocumentedCases) {
  struct Case {
    uint16_t ya;
    uint8_t x, a, y, v;
  };
  const Case cases[] = {
      {0x0064, 7, 0x0E, 0x02, 0},     // 100 / 7 = 14 r 2
      {0x1234, 0x10, 0x23, 0x04, 1},  // quotient $123 does not fit in A
      {0x0000, 0, 0xFF, 0x00, 1},     // division by zero
      {0x1234, 0, 0xED, 0x34, 1},
      {0xFFFF, 0xFF, 0x01, 0x00, 1},  // 65535 / 255 = 257 r 0
      {0x00FF, 0x01, 0xFF, 0x00, 0},
  };
  auto m = std::make_unique<FlatSpc>();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ya);
    const Result r = runOne(*m, 0x9E, (uint8_t)c.ya, c.x, (uint8_t)(c.ya >> 8), 0x00);
    EXPECT_EQ(r.a, c.a);
    EXPECT_EQ(r.y, c.y);
    EXPECT_EQ((r.psw >> 6) & 1, c.v);
    EXPECT_EQ(r.cycles, 12);
  }
}

// Every dividend and divisor against the hardware's documented behaviour:
// while Y < 2X the quotient (mod 256) goes to A and the remainder to Y; beyond
// that A = 255 - (YA - 512X) / (256 - X) and Y = X + (YA - 512X) mod (256 - X).
// V is set when Y >= X, H when (Y & 15) >= (X & 15); N and Z follow A.
TEST(SpcDiv, EveryInput) {
  auto m = std::make_unique<FlatSpc>();
  int failures = 0;
  for (int x = 0; x < 256 && failures < 10; x++) {
    for (int ya = 0; ya < 0x10000 && failures < 10; ya++) {
      const int yin = ya >> 8;
      int qa, ry;
      if (yin < 2 * x) {
        qa = (ya / x) & 0xFF;
        ry = ya % x;
      } else {
        const int rest = ya - 512 * x;
        qa = (255 - rest / (256 - x)) & 0xFF;
        ry = (x + rest % (256 - x)) & 0xFF;
      }
      const uint8_t v = yin >= x, h = (yin & 15) >= (x & 15);
      const uint8_t psw = (uint8_t)((qa & 0x80) | v << 6 | h << 3 | (qa == 0) << 1);
      const Result r = runOne(*m, 0x9E, (uint8_t)ya, (uint8_t)x, (uint8_t)yin, 0x00);
      if (r.a != qa || r.y != ry || r.psw != psw) {
        ADD_FAILURE() << "YA=" << ya << " X=" << x << ": A=" << int(r.a) << " Y=" << int(r.y) << " psw=" << int(r.psw)
                      << ", expected A=" << qa << " Y=" << ry << " psw=" << int(psw);
        failures++;
      }
    }
  }
}

TEST(SpcMul, EveryInput) {
  auto m = std::make_unique<FlatSpc>();
  int failures = 0;
  for (int y = 0; y < 256 && failures < 10; y++) {
    for (int a = 0; a < 256 && failures < 10; a++) {
      const int p = y * a;
      const uint8_t hi = (uint8_t)(p >> 8);
      // C, V and H stay as they were (all set here).
      const uint8_t psw = (uint8_t)((hi & 0x80) | 0x49 | (hi == 0) << 1);
      const Result r = runOne(*m, 0xCF, (uint8_t)a, 0, (uint8_t)y, 0x49);
      if (r.a != (uint8_t)p || r.y != hi || r.psw != psw || r.cycles != 9) {
        ADD_FAILURE() << y << " x " << a;
        failures++;
      }
    }
  }
}

// ADC then DAA adds two BCD numbers; SBC (carry = no borrow) then DAS
// subtracts them; C carries the hundred or the borrow.
TEST(SpcDecimal, AdjustAfterAddAndSubtract) {
  auto m = std::make_unique<FlatSpc>();
  int failures = 0;
  for (int l = 0; l < 100; l++) {
    for (int r = 0; r < 100; r++) {
      for (int carry = 0; carry < 2; carry++) {
        // ADC A,#r ; DAA
        m->load(0x0200, {0x88, bcd(r), 0xDF});
        m->regs(bcd(l), 0, 0, 0xEF, (uint8_t)carry, 0x0200);
        m->step();
        const int dc = m->step();
        const int sum = l + r + carry;
        if (m->spc->a != bcd(sum % 100) || m->spc->c != (sum >= 100) || m->spc->z != (sum % 100 == 0) ||
            dc != 3) {
          ADD_FAILURE() << l << " + " << r << " + " << carry << " gave " << std::hex << int(m->spc->a);
          failures++;
        }
        // SBC A,#r ; DAS (carry set means no borrow in)
        m->load(0x0200, {0xA8, bcd(r), 0xBE});
        m->regs(bcd(l), 0, 0, 0xEF, (uint8_t)carry, 0x0200);
        m->step();
        const int sc = m->step();
        const int diff = l - r - (1 - carry);
        if (m->spc->a != bcd((diff + 100) % 100) || m->spc->c != (diff >= 0) || sc != 3) {
          ADD_FAILURE() << l << " - " << r << " - " << (1 - carry) << " gave " << std::hex << int(m->spc->a);
          failures++;
        }
        if (failures > 10) return;
      }
    }
  }
}

}  // namespace spctest
