// What every run-ahead test of the world renderer ends with: run-ahead off
// and shut down (its notice swallowed), and the machine freed.
#pragma once
#include <gtest/gtest.h>

#include "host/runahead/runahead.h"
#include "runtime/driver/driver_test_machine.h"

namespace worldtest {

inline void end_runahead_machine() {
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(0);
  testing::internal::GetCapturedStderr();
  snes_runahead_set_capture(nullptr, nullptr);
  snes_runahead_shutdown();
  drivertest::free_machine();
}

}  // namespace worldtest
