// The compiled tables against the published data files kept beside the code,
// and the reach of the opcode case tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "snes/spc700/spc_tables.h"
#include "spc_cases.h"
#include "spc_harness.h"
#include "support/test_support.h"

namespace spctest {
namespace {

}  // namespace

TEST(SpcTables, CyclesFollowThePublishedTableExceptEiAndDi) {
  const std::vector<unsigned> published = readPublishedTable("spc700-cycles.txt", 10);
  // This must stop the test on a mismatch, since the loop below indexes 256 entries.
  ASSERT_EQ(published.size(), 256u);
  for (int op = 0; op < 256; op++) {
    SCOPED_TRACE(op);
    if (op == 0xA0 || op == 0xC0) {
      // The published value is checked as well, so the exception for EI and DI holds only while
      // the file really says 3.
      EXPECT_EQ(published[op], 3u);
      EXPECT_EQ(spc700::cyclesPerOpcode[op], 2u);
    } else {
      EXPECT_EQ(spc700::cyclesPerOpcode[op], published[op]);
    }
  }
}

TEST(SpcTables, BootRomIsThePublishedImage) {
  const std::vector<unsigned> published = readPublishedTable("spc700-ipl-rom.txt", 16);
  ASSERT_EQ(published.size(), 64u);
  for (int k = 0; k < 64; k++) EXPECT_EQ(bootRom[k], published[k]) << k;
  // The last two ROM bytes sit at $FFFE and $FFFF, the reset vector, and point low byte first at
  // the ROM's own start.
  EXPECT_EQ(bootRom[62] | bootRom[63] << 8, 0xFFC0);
}

TEST(SpcTables, CaseTablesReachEveryOpcode) {
  std::set<int> seen;
  // The first code byte is the opcode, so each case needs at least one byte of code.
  for (const auto &group : {aluCases(), moveCases(), flowCases(), bitCases()})
    for (const OpCase &c : group) seen.insert(c.code[0]);
  std::string missing;
  for (int op = 0; op < 256; op++) {
    if (!seen.count(op)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%02X ", op);
      missing += buf;
    }
  }
  // Comparing the collected text instead of a count makes a failure name the opcodes that have no
  // case.
  EXPECT_EQ(missing, "");
}

}  // namespace spctest
