/*
 * Runs table-driven cases of one instruction each, every one on its own machine. The whole 64 KB
 * of memory is compared after the step, so a stray write fails even if the case does not mention
 * its address.
 */
#include "spc_cases.h"

#include <gtest/gtest.h>

#include <memory>

#include "spc_harness.h"

namespace spctest {

void runCases(const std::vector<OpCase> &cases) {
  for (const OpCase &c : cases) {
    SCOPED_TRACE(c.name);
    auto m = std::make_unique<FlatSpc>();
    m->load(kCodeAt, c.code);
    for (const MemByte &b : c.mem_in) m->flat.mem[b.adr] = b.val;
    m->regs(c.in.a, c.in.x, c.in.y, c.in.sp, c.in.psw, kCodeAt);
    // Taken after the code and mem_in are in place and before the step, so only mem_out may
    // differ.
    std::vector<uint8_t> expect(m->flat.mem, m->flat.mem + 0x10000);
    for (const MemByte &b : c.mem_out) expect[b.adr] = b.val;

    const int cycles = m->step();

    EXPECT_EQ(cycles, expectedCycles(c.code[0]) + (c.taken ? 2 : 0));
    EXPECT_EQ(m->spc->a, c.out.a);
    EXPECT_EQ(m->spc->x, c.out.x);
    EXPECT_EQ(m->spc->y, c.out.y);
    EXPECT_EQ(m->spc->sp, c.out.sp);
    EXPECT_EQ(spc_getFlags(m->spc), c.out.psw);
    EXPECT_EQ(m->spc->pc, c.out.pc);
    EXPECT_EQ(m->spc->stopped, c.stops ? 1 : 0);
    int diffs = 0;
    // Gives up after four differences to keep a runaway write readable.
    for (uint32_t adr = 0; adr < 0x10000 && diffs < 4; adr++) {
      if (m->flat.mem[adr] != expect[adr]) {
        ADD_FAILURE() << "memory $" << std::hex << adr << " is $" << int(m->flat.mem[adr]) << ", expected $"
                      << int(expect[adr]);
        diffs++;
      }
    }
  }
}

}  // namespace spctest
