// The halt report of the instruction trace ring.
#include <gtest/gtest.h>

#include <string>

#include "snes/spc700/spc_trace.h"

// The ring outlives a single test, and the count of 3 holds only if it starts empty. The first
// halt report empties it, which is why the next two report 0 instructions.
TEST(SpcTrace, HaltReportListsTheRingOldestFirstAndEmptiesIt) {
  spc_traceRecord(0x0200, 0xE8);
  spc_traceRecord(0x0202, 0xC4);
  spc_traceRecord(0x0204, 0xEF);
  testing::internal::CaptureStderr();
  spc_traceHalt(0x0204, 0xEF);
  spc_traceHalt(0x0300, 0xFF);
  spc_traceHalt(0x0400, 0x00);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "[spc] HALT at pc=0204 opcode=ef (SLEEP) after 3 traced insns\n"
            "[spc] 0200: e8\n"
            "[spc] 0202: c4\n"
            "[spc] 0204: ef\n"
            "[spc] HALT at pc=0300 opcode=ff (STOP) after 0 traced insns\n"
            "[spc] HALT at pc=0400 opcode=00 (other) after 0 traced insns\n");
}

TEST(SpcTrace, RingKeepsTheNewest65536) {
  // The three extra records push out k = 0, 1 and 2, so the oldest left is $0003. The address
  // wraps at 65536, which makes the newest record $0002.
  for (uint32_t k = 0; k < 65536 + 3; k++) spc_traceRecord((uint16_t)k, (uint8_t)k);
  testing::internal::CaptureStderr();
  spc_traceHalt(0x0002, 0xFF);
  const std::string out = testing::internal::GetCapturedStderr();
  const std::string head =
      "[spc] HALT at pc=0002 opcode=ff (STOP) after 65536 traced insns\n"
      "[spc] 0003: 03\n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  const std::string tail = "[spc] 0002: 02\n";
  // Without this check a shorter output would make the unsigned subtraction below wrap around.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}
