// The game's state chunks, the battery save's survival across loads, the
// hardware reset, and a whole run: snapshot, run, load, run again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/enhance/enhance_services.h"
#include "runtime/snapshot/snapshot_harness.h"

namespace snaptest {
namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

std::vector<uint8_t> save_chunks() {
  std::vector<uint8_t> buf(64);
  MemorySaveLoadStream m;
  memory_stream_open(&m, buf.data(), buf.size(), true);
  GameStateSave(&m.base);
  buf.resize(m.position);
  return buf;
}

// Loads chunk bytes; returns whether the stream stayed good and took them all.
bool load_chunks(const std::vector<uint8_t> &bytes) {
  MemorySaveLoadStream m;
  memory_stream_open(&m, const_cast<uint8_t *>(bytes.data()), bytes.size(), false);
  GameStateLoad(&m.base, 12);
  return !m.failed && m.position == bytes.size();
}

class GlueChunks : public ::testing::Test {
 protected:
  void SetUp() override {
    g_cpu = CpuState{};
    g_resume_pc = 0;
    QelHoldAdvanceStateLoad(0, 0);
  }
};

TEST_F(GlueChunks, LayoutOfBothChunks) {
  g_resume_pc = 0x02804D;
  g_cpu.A = 0x1234, g_cpu.X = 0x5678, g_cpu.Y = 0x9ABC, g_cpu.S = 0x01F0, g_cpu.D = 0x0300;
  g_cpu.DB = 0x7E, g_cpu.PB = 0x02, g_cpu.E = 0;
  g_cpu.N = 1, g_cpu.V = 0, g_cpu.M = 1, g_cpu.Xf = 0, g_cpu.Dflag = 1, g_cpu.I = 1, g_cpu.Z = 0, g_cpu.C = 1;
  QelHoldAdvanceStateLoad(0xBEEF, 0x0102);
  const std::vector<uint8_t> want = {'Q', 'E', 'L', '1', 0x4D, 0x80, 0x02, 0x00, 0x34, 0x12, 0x78, 0x56,
                                     0xBC, 0x9A, 0xF0, 0x01, 0x00, 0x03, 0x7E, 0x02,
                                     0x80 | 0x20 | 0x08 | 0x04 | 0x01, 0x00, 0x00, 0x00,
                                     'Q', 'E', 'L', '2', 0xEF, 0xBE, 0x02, 0x01};
  EXPECT_EQ(save_chunks(), want);
}

TEST_F(GlueChunks, LoadTakesRegistersAndFlags) {
  std::vector<uint8_t> bytes = {'Q', 'E', 'L', '1', 0x00, 0x90, 0x03, 0x00, 0x11, 0x22, 0x33, 0x44,
                                0x55, 0x66, 0xFF, 0x01, 0x00, 0x00, 0x7F, 0x03, 0x52, 0x01, 0, 0,
                                'Q', 'E', 'L', '2', 0x07, 0x00, 0x08, 0x00};
  ASSERT_TRUE(load_chunks(bytes));
  EXPECT_EQ(g_resume_pc, 0x039000u);
  EXPECT_EQ(g_cpu.A, 0x2211);
  // P = $52: V, X and Z; the X flag cuts X and Y to their low bytes.
  EXPECT_EQ(g_cpu.X, 0x0033);
  EXPECT_EQ(g_cpu.Y, 0x0055);
  EXPECT_EQ(g_cpu.S, 0x01FF);
  EXPECT_EQ(g_cpu.DB, 0x7F);
  EXPECT_EQ(g_cpu.PB, 0x03);
  EXPECT_EQ(g_cpu.E, 1);
  EXPECT_EQ(g_cpu.P, 0x52);
  const uint8_t flags[] = {g_cpu.N, g_cpu.V, g_cpu.M, g_cpu.Xf, g_cpu.Dflag, g_cpu.I, g_cpu.Z, g_cpu.C};
  const uint8_t want[] = {0, 1, 0, 1, 0, 0, 1, 0};
  EXPECT_EQ(std::memcmp(flags, want, sizeof want), 0);
  EXPECT_EQ(QelHoldAdvanceStateSave(), 7);
  EXPECT_EQ(QelHoldAdvanceHeldSave(), 8);
}

TEST_F(GlueChunks, OnlyWholeChunksOfOurOwnAreTaken) {
  g_cpu.A = 0xAAAA;
  g_resume_pc = 0x008000;
  const std::vector<uint8_t> good = save_chunks();
  g_cpu.A = 0x1111;
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"foreign first magic", good},
      {"first chunk cut", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"second chunk cut", std::vector<uint8_t>(good.begin(), good.end() - 3)},
      {"foreign second magic", good},
      {"emulation flag 2", good},
      {"stopped flag 2", good},
  };
  cases[0].bytes[0] = 'X';
  cases[3].bytes[24 + 3] = '3';
  cases[4].bytes[21] = 2;
  cases[5].bytes[22] = 2;
  for (const Case &c : cases) {
    EXPECT_FALSE(load_chunks(c.bytes)) << c.name;
    EXPECT_EQ(g_cpu.A, 0x1111) << c.name << ": nothing applied";
    EXPECT_EQ(g_resume_pc, 0x008000u) << c.name;
  }
  EXPECT_TRUE(load_chunks(std::vector<uint8_t>(good.begin(), good.begin() + 24))) << "QEL1 alone";
  EXPECT_EQ(g_cpu.A, 0xAAAA);
}

// A CPU stopped by STP is saved stopped and loads stopped; a chunk of a
// running CPU wakes a stopped one.
TEST_F(GlueChunks, StoppedCpuRoundTrips) {
  g_cpu.stopped = 1;
  const std::vector<uint8_t> stopped = save_chunks();
  EXPECT_EQ(stopped[22], 1);
  g_cpu.stopped = 0;
  const std::vector<uint8_t> running = save_chunks();
  EXPECT_EQ(running[22], 0);
  ASSERT_TRUE(load_chunks(stopped));
  EXPECT_EQ(g_cpu.stopped, 1);
  ASSERT_TRUE(load_chunks(running));
  EXPECT_EQ(g_cpu.stopped, 0);
}

// ---- through whole snapshot loads of the churn ROM, which keeps a
// battery RAM ----
class GlueMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    info_ = glue_game_info();
    ASSERT_TRUE(boot(&info_));
    ASSERT_GT(g_sram_size, 0u);
    run_frames(3);
  }
  void TearDown() override { RtlRegisterGame(nullptr); }
  GameInfo info_{};
};

TEST_F(GlueMachine, InGameSaveSurvivesALoad) {
  const std::vector<uint8_t> image = snapshot();
  const std::vector<uint8_t> snap_battery(g_sram, g_sram + g_sram_size);
  run_frames(2);
  std::memset(g_sram, 0x42, g_sram_size);  // the game saves after the snapshot
  const std::vector<uint8_t> newer(g_sram, g_sram + g_sram_size);
  {
    testing::internal::CaptureStderr();
    ASSERT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[battery] kept the in-game save across a state load"), std::string::npos) << err;
    EXPECT_EQ(std::vector<uint8_t>(g_sram, g_sram + g_sram_size), newer);
  }
  {
    ScopedEnv env("QEL_STATE_BATTERY", "1");
    std::memset(g_sram, 0x42, g_sram_size);
    ASSERT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 1);
    EXPECT_EQ(std::vector<uint8_t>(g_sram, g_sram + g_sram_size), snap_battery) << "the snapshot's battery";
  }
  {
    std::memset(g_sram, 0xFF, g_sram_size);  // no real save: the snapshot's stays
    ASSERT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 1);
    EXPECT_EQ(std::vector<uint8_t>(g_sram, g_sram + g_sram_size), snap_battery);
  }
}

TEST_F(GlueMachine, RefusedLoadKeepsNoStaleBatteryCopy) {
  std::vector<uint8_t> image = snapshot();
  image.pop_back();
  std::memset(g_sram, 0x42, g_sram_size);
  EXPECT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 0);
  EXPECT_EQ(g_sram[0], 0x42);
}

// Direct page of the churn ROM: seed $00, count $02, frames (NMIs run) $04.
uint16_t dp_word(uint32_t at) { return uint16_t(g_ram[at] | g_ram[at + 1] << 8); }

TEST_F(GlueMachine, HardwareResetBootsThroughTheResetVector) {
  ASSERT_EQ(dp_word(4), 2) << "boot frame plus two frames that began with the NMI";
  RtlReset(1);
  EXPECT_EQ(g_resume_pc, 0u);
  RtlRunFrame(0);
  EXPECT_EQ(dp_word(4), 0) << "the boot frame runs no NMI";
  EXPECT_GT(dp_word(2), 0) << "the main loop ran";
  EXPECT_EQ(g_cpu.E, 0) << "the reset code left emulation mode";
  RtlRunFrame(0);
  EXPECT_EQ(dp_word(4), 1);
}

// A snapshot carries no clock; DMA start-up follows the master clock's phase,
// so an exact replay pairs the snapshot with the execution-state section, as
// the beam-exact frame driver does.
TEST_F(GlueMachine, SnapshotRunLoadRunIsDeterministic) {
  // The ROM writes its battery RAM all the time; the snapshot's must come back.
  ScopedEnv env("QEL_STATE_BATTERY", "1");
  const std::vector<uint8_t> image = snapshot();
  std::vector<uint8_t> exec(RtlExecutionStateSize());
  MemorySaveLoadStream m;
  memory_stream_open(&m, exec.data(), exec.size(), true);
  ASSERT_TRUE(RtlSaveExecutionState(&m.base));
  run_frames(8);
  const std::vector<uint8_t> first = machine_state();
  ASSERT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 1) << RtlSnapshotLastError();
  memory_stream_open(&m, exec.data(), exec.size(), false);
  ASSERT_TRUE(RtlLoadExecutionState(&m.base));
  ASSERT_EQ(RtlApplyExecutionState(), 1);
  run_frames(8);
  EXPECT_EQ(hex_digest(machine_state()), hex_digest(first));
}

}  // namespace
}  // namespace snaptest
