// Building the machine again: the new one replaces the old under the APU lock
// (the audio thread follows g_snes into the S-DSP), and the old one is freed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "runtime/driver/driver_test_machine.h"
#include "runtime/regio/regio.h"
#include "host/services/state/host_state.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/hd/snes_hd_capture.h"
#include "snes/machine/snes.h"

namespace {

using namespace std::chrono_literals;

class SnesInitAgain : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_mutex_ = g_audio_mutex;
    g_audio_mutex = &mutex_;
    RtlRegisterGame(nullptr);
  }
  void TearDown() override {
    g_audio_mutex = saved_mutex_;
    drivertest::free_machine();
  }
  std::recursive_mutex mutex_;
  std::recursive_mutex *saved_mutex_ = nullptr;
};

// An HD capture bound to the old machine's PPU lets go of it when that PPU is
// freed: the capture shows whether the old machine is gone.
TEST_F(SnesInitAgain, FreesTheMachineItReplaces) {
  ASSERT_NE(SnesInit(nullptr, 0), nullptr);
  SnesHdCapture *capture = SnesHdCaptureCreate();
  ASSERT_NE(capture, nullptr);
  ASSERT_TRUE(SnesHdCaptureBind(capture, g_ppu, 224));
  Ppu *old_ppu = g_ppu;
  ASSERT_EQ(capture->ppu, old_ppu);

  Snes *fresh = SnesInit(nullptr, 0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(g_snes, fresh);
  EXPECT_EQ(g_ppu, fresh->ppu);
  EXPECT_EQ(g_dma, fresh->dma);
  EXPECT_EQ(g_snes_cpu, fresh->cpu);
  EXPECT_EQ(g_sram, fresh->cart->sram);
  EXPECT_EQ(capture->ppu, nullptr) << "the replaced machine's PPU was not freed";
  SnesHdCaptureDestroy(capture);
}

// While another thread (the audio thread's stand-in) holds the APU lock, the
// machine it may be reading must stay in place.
TEST_F(SnesInitAgain, WaitsForTheApuLockBeforeReplacing) {
  ASSERT_NE(SnesInit(nullptr, 0), nullptr);
  Snes *before = g_snes;
  std::atomic<bool> held{false}, release{false};
  std::atomic<Snes *> seen_while_held{nullptr};
  std::thread audio([&] {
    RtlApuLock();
    held = true;
    while (!release) std::this_thread::sleep_for(1ms);
    seen_while_held = g_snes;
    RtlApuUnlock();
  });
  while (!held) std::this_thread::sleep_for(1ms);
  std::atomic<Snes *> built{nullptr};
  std::thread main([&] { built = SnesInit(nullptr, 0); });
  std::this_thread::sleep_for(100ms);
  release = true;
  audio.join();
  main.join();
  EXPECT_EQ(seen_while_held.load(), before);
  ASSERT_NE(built.load(), nullptr);
  EXPECT_EQ(g_snes, built.load());
}

}  // namespace
