// A fixture for the tests that run the launcher window on an X server: a
// fresh scratch folder per test, skipped without a display. A fixture that
// adds to SetUp calls this one first and returns when dir_ is empty (skipped,
// or no folder could be made), so it never writes outside a folder of its own.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/scratch_dir.h"
#include "tests/launcher/launcher_pictures.h"

class LauncherWindowTest : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTRUNE_TEST_X11") || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
    ScratchDir::SetUp();
  }
  void TearDown() override {
    if (dir_.empty()) return;  // skipped: no display
    park_x_pointer();
    ScratchDir::TearDown();
  }
};
