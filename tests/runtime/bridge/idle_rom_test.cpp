// Idle detection inside real bridge runs of test ROMs: the work-RAM wait
// loop at $C0:84B2 and the HVBJOY polling loops at $C0:849E/$C0:84A3, each
// run with its shortcut on and off, and the quiescent exit of a loop that
// changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/bridge/idle.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/rtl/game_info.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/machine_fixture.h"
#include "snes/machine/snes.h"
#include "support/test_support.h"
#include "runtime/switches/switches.h"

namespace {

class IdleRom : public ::testing::Test {
 protected:
  void TearDown() override {
    interp_bridge_set_master_deadline(0);
    interp_bridge_lle_took_quiescent();
    interp_bridge_lle_took_wai();
    snes_frame_counter = 0;
    switches_reload();
    release();
    RtlRegisterGame(nullptr);
  }
  // The machine is a process singleton; each boot here builds a fresh one.
  static void release() {
    if (g_snes) snes_free(g_snes);
    g_snes = nullptr;
  }
  void boot(const char *name) {
    release();
    rom_ = testsupport::read_file(testsupport::rom_path(name));
    ASSERT_FALSE(rom_.empty());
    static GameInfo bare{};
    RtlRegisterGame(&bare);
    ASSERT_NE(SnesInit(rom_.data(), rom_.size()), nullptr);
    switches_reload();
    bridge_bus_reset_dynamic_cache();
  }
  int last_site() {
    InterpResumeRecord r{};
    const uint64_t n = interp_bridge_resume_total();
    return (n && interp_bridge_resume_get(n - 1, &r)) ? r.site : -1;
  }
  uint16_t word(uint32_t a) { return uint16_t(g_ram[a] | g_ram[a + 1] << 8); }

  // Runs the wait-loop ROM from reset to the yield at the IRQ line.
  uint64_t run_to_irq() {
    const uint64_t steps = g_interp_bridge_steps;
    interp_bridge_set_master_deadline(g_cpu.master + kSnesFrameClocks);
    interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
    interp_bridge_set_master_deadline(0);
    return g_interp_bridge_steps - steps;
  }
  std::vector<uint8_t> rom_;
};

TEST_F(IdleRom, WaitLoopIsFastForwardedToTheIrq) {
  boot("idle_waitloop");
  const uint64_t on = run_to_irq();
  const uint32_t resume_on = interp_bridge_lle_resume_pc();
  EXPECT_EQ(last_site(), kSiteD9Irq);
  EXPECT_TRUE(resume_on == 0xC084B4u || resume_on == 0xC084B2u) << std::hex << resume_on;
  EXPECT_EQ(g_snes->v, 216u);
  EXPECT_EQ(g_snes->irq_pending, 1);
  const uint64_t master_on = g_cpu.master;

  // As the IRQ handler would: acknowledge and set the flag; the loop ends
  // natively and the program goes on to its pass and its WAI.
  EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x4211) & 0x80, 0x80);
  EXPECT_EQ(g_snes->irq_pending, 0);
  g_ram[0xD9] = 1;
  interp_bridge_set_master_deadline(g_cpu.master + kSnesFrameClocks);
  interp_bridge_run_until_quiescent(&g_cpu, resume_on);
  interp_bridge_set_master_deadline(0);
  EXPECT_TRUE(interp_bridge_lle_took_wai());
  EXPECT_EQ(word(0x10), 0x600D);

  machinetest::ScopedEnv env{{"KESTRUNE_NO_D9FF", "1"}};
  boot("idle_waitloop");
  const uint64_t off = run_to_irq();
  EXPECT_EQ(last_site(), kSiteIrqPending);
  EXPECT_EQ(g_snes->v, 216u);
  // Both reach the IRQ line within one loop pass of each other.
  EXPECT_LT(master_on > g_cpu.master ? master_on - g_cpu.master : g_cpu.master - master_on, 40u);
  std::printf("[idle] wait loop to the IRQ line: %llu steps with the shortcut, %llu without\n",
              (unsigned long long)on, (unsigned long long)off);
  EXPECT_LT(on * 100, off);
}

TEST_F(IdleRom, VblankSpinIsFastForwardedAndStablePollEndsTheRun) {
  uint64_t steps[2] = {};
  for (int pass = 0; pass < 2; pass++) {
    machinetest::ScopedEnv env;
    if (pass == 1) env.set("KESTRUNE_NO_VBLANK_FF", "1");
    boot("idle_vblank");
    snes_frame_counter = 11;
    const uint64_t s0 = g_interp_bridge_steps;
    interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
    steps[pass] = g_interp_bridge_steps - s0;
    EXPECT_TRUE(interp_bridge_lle_took_quiescent()) << pass;
    EXPECT_EQ(last_site(), kSiteQuiescent) << pass;
    EXPECT_EQ(word(0x20), 3) << pass;
    EXPECT_EQ(word(0x10), 0x600D) << pass;
    // Three frames went by on the machine's beam either way.
    EXPECT_GE(g_cpu.master, 2 * kSnesFrameClocks + 306900) << pass;
  }
  std::printf("[idle] 3 frames of VBlank-flag spinning: %llu steps with the fast-forward, %llu without\n",
              (unsigned long long)steps[0], (unsigned long long)steps[1]);
  EXPECT_LT(steps[0] * 20, steps[1]);
}

}  // namespace
