// The empty achievements service answers with its fixed texts and values.
#include <gtest/gtest.h>

#include <string>

#include "host/loop/snes_ra.h"

namespace {

TEST(SnesRa, FixedAnswers) {
  SnesRa_SetEnabled(1);
  SnesRa_Login();
  EXPECT_EQ(SnesRa_Enabled(), 0);
  EXPECT_EQ(SnesRa_LoggedIn(), 0);
  char buf[64] = "untouched";
  SnesRa_Status(buf, 0);
  EXPECT_STREQ(buf, "untouched");
  SnesRa_Status(nullptr, 64);
  SnesRa_Status(buf, sizeof buf);
  EXPECT_STREQ(buf, "Disabled in this edition");
  SnesRa_GameStatus(buf, sizeof buf);
  EXPECT_STREQ(buf, "Local LumeraiAchievements is independent");
}

}  // namespace
