// Seeded random mutations of a real snapshot: every image either loads or is
// refused with the machine untouched; none may crash the loader (run under
// AddressSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "runtime/snapshot/snapshot_harness.h"

namespace snaptest {
namespace {

TEST(SnapshotMutation, EveryImageLoadsOrChangesNothing) {
  GameInfo info = glue_game_info();
  info.load_preflight = nullptr;
  info.state_loaded = nullptr;
  ASSERT_TRUE(boot(&info));
  run_frames(3);
  const std::vector<uint8_t> good = snapshot();
  const std::vector<uint8_t> rb = [] {
    std::vector<uint8_t> buf(static_cast<size_t>(RtlRollbackSnapshotBound()));
    buf.resize(RtlRollbackSaveToMemory(buf.data(), buf.size()));
    return buf;
  }();
  run_frames(1);
  const std::vector<uint8_t> live = machine_state();
  const std::vector<uint8_t> live_image = snapshot();
  std::vector<uint8_t> live_exec(live.end() - long(RtlExecutionStateSize()), live.end());

  std::mt19937 rng(20240613u);
  int loaded = 0, refused = 0;
  for (int round = 0; round < 400; round++) {
    const bool rollback = round % 4 == 3;
    std::vector<uint8_t> img = rollback ? rb : good;
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits && !img.empty(); e++) {
      const size_t at = rng() % img.size();
      switch (rng() % 6) {
        case 0: img[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: img[at] = uint8_t(rng()); break;
        case 2: img.resize(at); break;
        case 3: img.insert(img.begin() + long(at), uint8_t(rng())); break;
        case 4: img.erase(img.begin() + long(at)); break;
        // Small positions matter most (headers, CPU and DMA blocks, chunks).
        default: img[rng() % std::min<size_t>(img.size(), 256)] = uint8_t(rng()); break;
      }
    }
    const int ok = rollback ? RtlRollbackLoadFromMemory(img.data(), img.size())
                            : RtlLoadSnapshotFromMemory(img.data(), img.size());
    if (ok) {
      loaded++;
      // Back to the same live state for the next round: the snapshot (with
      // its output ring) and the execution state.
      ASSERT_EQ(RtlLoadSnapshotFromMemory(live_image.data(), live_image.size()), 1);
      MemorySaveLoadStream m;
      memory_stream_open(&m, live_exec.data(), live_exec.size(), false);
      ASSERT_TRUE(RtlLoadExecutionState(&m.base));
      ASSERT_EQ(RtlApplyExecutionState(), 1);
      ASSERT_EQ(machine_state(), live) << "round " << round;
    } else {
      refused++;
      ASSERT_EQ(machine_state(), live) << "round " << round << ": a refusal changed the machine";
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
  RtlRegisterGame(nullptr);
}

}  // namespace
}  // namespace snaptest
