// When the battery save reaches the disk during a run: after 30 quiet passes
// following a change, and before a jump of emulated time (with the save as
// it was before the jump).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/loop/sram_flush.h"

namespace {

struct Recorder {
  static std::vector<std::string> events;
  static const uint8_t *live;
  static SramFlushOps ops() {
    return {[] {
              events.push_back("save:" + std::to_string(live[0]));
              return true;
            },
            [](const uint8_t *d, size_t) {
              events.push_back("image:" + std::to_string(d[0]));
              return true;
            },
            [](const char *line) { events.push_back(line); }};
  }
};
std::vector<std::string> Recorder::events;
const uint8_t *Recorder::live;

TEST(SramAutoFlush, AChangeIsWrittenAfterThirtyQuietPasses) {
  Recorder::events.clear();
  SramAutoFlushState s;
  uint8_t save[4] = {1, 0, 0, 0};
  Recorder::live = save;
  SramAutoFlushWith(&s, save, 4, 7, Recorder::ops());  // first pass: copy only
  save[0] = 2;                                          // the game writes on this frame
  SramAutoFlushWith(&s, save, 4, 7, Recorder::ops());
  for (int pass = 1; pass <= 29; pass++) SramAutoFlushWith(&s, save, 4, 7, Recorder::ops());
  EXPECT_TRUE(Recorder::events.empty()) << "29 quiet passes are not enough";
  SramAutoFlushWith(&s, save, 4, 7, Recorder::ops());
  EXPECT_EQ(Recorder::events, (std::vector<std::string>{"save:2", "game save (SRAM) written to disk"}));
  for (int pass = 0; pass < 100; pass++) SramAutoFlushWith(&s, save, 4, 7, Recorder::ops());
  EXPECT_EQ(Recorder::events.size(), 2u) << "an unchanged save is written once";
}

TEST(SramAutoFlush, ChangesRestartTheQuietCount) {
  Recorder::events.clear();
  SramAutoFlushState s;
  uint8_t save[2] = {0, 0};
  Recorder::live = save;
  SramAutoFlushWith(&s, save, 2, 1, Recorder::ops());
  for (int pass = 0; pass < 60; pass++) {
    save[1] = uint8_t(pass / 20);  // changes at passes 20 and 40
    SramAutoFlushWith(&s, save, 2, 1, Recorder::ops());
  }
  EXPECT_TRUE(Recorder::events.empty());
  // 19 quiet passes followed the last change; 10 more are still too few.
  for (int pass = 0; pass < 10; pass++) SramAutoFlushWith(&s, save, 2, 1, Recorder::ops());
  EXPECT_TRUE(Recorder::events.empty());
  SramAutoFlushWith(&s, save, 2, 1, Recorder::ops());
  EXPECT_EQ(Recorder::events, (std::vector<std::string>{"save:0", "game save (SRAM) written to disk"}));
}

TEST(SramAutoFlush, AJumpWritesTheUnwrittenSaveFromBeforeIt) {
  struct Case {
    const char *what;
    bool change_before_jump;
    uint64_t generation_after;
    int64_t size_after;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"state load with an unwritten change", true, 8, 4,
       {"image:5", "game save (SRAM) written to disk before a state load or reset"}},
      {"state load with nothing unwritten", false, 8, 4, {}},
      {"same generation, new size", true, 7, 2, {}},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    Recorder::events.clear();
    SramAutoFlushState s;
    uint8_t save[4] = {4, 0, 0, 0};
    Recorder::live = save;
    SramAutoFlushWith(&s, save, 4, 7, Recorder::ops());
    if (c.change_before_jump) save[0] = 5;
    SramAutoFlushWith(&s, save, 4, 7, Recorder::ops());
    save[0] = 9;  // what the loaded state brought
    SramAutoFlushWith(&s, save, c.size_after, c.generation_after, Recorder::ops());
    EXPECT_EQ(Recorder::events, c.want);
    // After the jump the new save is the reference: nothing is pending.
    for (int pass = 0; pass < 40; pass++) SramAutoFlushWith(&s, save, c.size_after, c.generation_after, Recorder::ops());
    EXPECT_EQ(Recorder::events, c.want);
  }
}

// A write that fails is neither reported as written nor forgotten: it is
// tried again at the next flush, then after ever longer waits, until one
// succeeds.
TEST(SramAutoFlush, AFailedWriteIsRetriedUntilItSucceeds) {
  static int failures_left;
  static std::vector<int> attempts;
  static int pass;
  std::vector<std::string> said;
  static std::vector<std::string> *log;
  log = &said;
  const SramFlushOps ops = {[] {
                              attempts.push_back(pass);
                              return failures_left-- <= 0;
                            },
                            [](const uint8_t *, size_t) { return true; },
                            [](const char *line) { log->push_back(line); }};
  failures_left = 3;
  attempts.clear();
  SramAutoFlushState s;
  uint8_t save[2] = {0, 0};
  for (pass = 0; pass < 2000; pass++) {
    if (pass == 1) save[0] = 1;  // the game writes once
    SramAutoFlushWith(&s, save, 2, 1, ops);
  }
  // Written after 30 quiet passes; retried 30 passes after the first
  // failure, then 60 and 120 passes after the next ones.
  EXPECT_EQ(attempts, (std::vector<int>{31, 61, 121, 241}));
  EXPECT_EQ(said, (std::vector<std::string>{"game save (SRAM) not written to disk; trying again in 30 frames",
                                            "game save (SRAM) not written to disk; trying again in 60 frames",
                                            "game save (SRAM) not written to disk; trying again in 120 frames",
                                            "game save (SRAM) written to disk"}));
  // The wait grows to 64 times the first and no further.
  const struct {
    int failed, wait;
  } kWaits[] = {{0, 30}, {1, 30}, {2, 60}, {7, 1920}, {8, 1920}, {1000, 1920}};
  for (const auto &w : kWaits) EXPECT_EQ(SramFlushWait(w.failed), w.wait) << w.failed << " failures";
}

TEST(SramAutoFlush, AFailedWriteBeforeAJumpIsNotReportedAsWritten) {
  std::vector<std::string> said;
  static std::vector<std::string> *log;
  log = &said;
  const SramFlushOps ops = {[] { return true; }, [](const uint8_t *, size_t) { return false; },
                            [](const char *line) { log->push_back(line); }};
  SramAutoFlushState s;
  uint8_t save[2] = {0, 0};
  SramAutoFlushWith(&s, save, 2, 1, ops);
  save[0] = 1;
  SramAutoFlushWith(&s, save, 2, 1, ops);
  SramAutoFlushWith(&s, save, 2, 2, ops);  // a state load
  EXPECT_EQ(said, std::vector<std::string>{"game save (SRAM) from before a state load or reset not written to disk"});
}

TEST(SramAutoFlush, NoBatterySaveDoesNothing) {
  Recorder::events.clear();
  SramAutoFlushState s;
  uint8_t save[1] = {3};
  SramAutoFlushWith(&s, nullptr, 4, 1, Recorder::ops());
  SramAutoFlushWith(&s, save, 0, 1, Recorder::ops());
  SramAutoFlushWith(&s, save, -1, 1, Recorder::ops());
  EXPECT_FALSE(s.has_copy);
  EXPECT_TRUE(Recorder::events.empty());
}

}  // namespace
