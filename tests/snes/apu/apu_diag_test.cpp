// The APU's port traces on standard error.
#include <gtest/gtest.h>

#include "apu_fixture.h"
#include "runtime/rtl/rtl.h"

namespace aputest {
namespace {

TEST(ApuDiag, PortTracesNameEachAccessAndEachChange) {
  ScopedApuEnv env{{"KESTRUNE_PORT_LOG", "1"}, {"KESTRUNE_APU_PORT_LOG", "1"}};
  snes_frame_counter = 3;
  ApuBox box;
  // MOV A,$F4 (reads port 0 at access cycle 2) ; MOV $F5,A ; BRA $
  box.boot(0x0200, {op::MOV_A_DP, 0xF4, op::MOV_DP_A, 0xF5, op::BRA, 0xFE});
  // Stamp 0 is due at the first step, so the read at cycle 2 gets 0x42 and the program copies it
  // to port 1, one change in each direction.
  ASSERT_TRUE(apu_enqueuePortWriteAt(box.apu, 0, 0x42, 0));
  ::testing::internal::CaptureStderr();
  // MOV A,$F4 takes cycles 0 to 2 and MOV $F5,A cycles 3 to 6, so eight steps cover both accesses.
  box.cycles(8);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The counter is global, so it goes back to 0 before the checks.
  snes_frame_counter = 0;
  EXPECT_NE(err.find("[apuport] f=3 cpu>spc p0 00->42 spc_pc=0200\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[pl] SR 42 2 0200 E4 2 0\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[pl] SW 42 "), std::string::npos) << err;
  EXPECT_NE(err.find("[apuport] f=3 spc>cpu p1 00->42 spc_pc="), std::string::npos) << err;
}

TEST(ApuDiag, TracesAreSilentByDefault) {
  // A null value unsets the variable, so a trace enabled in the caller's environment cannot reach
  // this test.
  ScopedApuEnv env{{"KESTRUNE_PORT_LOG", nullptr}, {"KESTRUNE_APU_PORT_LOG", nullptr}, {"KESTRUNE_DSP_LOG", nullptr},
                   {"KESTRUNE_SPC_EXEC_LOG", nullptr}, {"KESTRUNE_TIMER_TRACE", nullptr}};
  ApuBox box;
  box.boot(0x0200, busyProgram());
  // Due at cycle 10, before the loop first reads port 0, so there are changes to trace.
  ASSERT_TRUE(apu_enqueuePortWriteAt(box.apu, 0, 0x42, 10));
  ::testing::internal::CaptureStderr();
  box.cycles(500);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ApuDiag, ExecLogCoversItsCycleRange) {
  ScopedApuEnv env{{"KESTRUNE_SPC_EXEC_LOG", "2-5"}};
  ApuBox box;
  box.boot(0x0200, {op::NOP, op::MOV_A_IMM, 0x7F, op::BRA, 0xFE});
  ::testing::internal::CaptureStderr();
  box.cycles(12);
  // Registers are logged before the instruction runs: a is still 00 at MOV A,#$7F.
  const std::string err = ::testing::internal::GetCapturedStderr();
  // NOP at cycle 0 (outside), MOV A,#$7F at 2, BRA at 4, BRA again at 8 (outside).
  EXPECT_EQ(err, "[sx] 0201 2 E8 7F 2F a=00 y=00\n[sx] 0203 4 2F FE 00 a=7F y=00\n");
}

}  // namespace
}  // namespace aputest
