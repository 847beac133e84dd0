// A booted machine whose save slots live in a fresh folder, with the
// save-state module and the on-screen display as at start-up: the ground of
// the slot and browser tests.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/services/ovl/osd.h"
#include "host/states/savestate.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/savefile/savefile.h"
#include "runtime/snapshot/snapshot_harness.h"
#include "support/test_support.h"

namespace statestest {

class SlotFixture : public ::testing::Test {
 protected:
  // Boots and runs `frames` frames.
  void boot(int frames) {
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    RtlSetSaveRoot(dir_.c_str());
    RtlSetQuickSaveRoot(dir_.c_str());
    savestate_reset_module();
    snes_osd_reset();
    info_ = snaptest::glue_game_info();
    info_.load_preflight = nullptr;
    info_.state_loaded = nullptr;
    ASSERT_TRUE(snaptest::boot(&info_));
    snaptest::run_frames(frames);
  }
  void TearDown() override {
    savestate_reset_module();
    RtlRegisterGame(nullptr);
    RtlSetSaveRoot(nullptr);
    RtlSetQuickSaveRoot(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
  GameInfo info_{};
};

}  // namespace statestest
