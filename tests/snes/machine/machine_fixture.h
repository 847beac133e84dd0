// A machine built the way the runtime builds it, installed as the process's
// machine for the duration of one test, and the environment switches the
// tests flip.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "runtime/cpu/cpu_state.h"
#include "runtime/rtl/rtl.h"
#include "snes/dma/dma.h"
#include "snes/joypad/joypad.h"
#include "snes/machine/snes.h"
#include "snes/machine/snes_switches.h"
#include "snes/ppu/ppu.h"
#include "runtime/switches/switches.h"

namespace machinetest {

// Sets environment switches for one test and restores them afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(std::initializer_list<std::pair<const char *, const char *>> vars) {
    for (auto &v : vars) set(v.first, v.second);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had)
        setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        unsetenv(it->name.c_str());
    }
    switches_reload();
  }
  void set(const char *name, const char *value) {
    const char *old = std::getenv(name);
    saved_.push_back({name, old ? old : "", old != nullptr});
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
    switches_reload();
  }

 private:
  struct Saved {
    std::string name, value;
    bool had;
  };
  std::vector<Saved> saved_;
};

// Programs general DMA channel `ch` through its registers: control, B
// address, 24-bit A address and byte count.
inline void program_dma_channel(Snes *snes, int ch, uint8_t control, uint8_t b_adr, uint32_t a24, uint16_t size) {
  const uint16_t base = uint16_t(0x4300 | (ch << 4));
  snes_write(snes, base + 0, control);
  snes_write(snes, base + 1, b_adr);
  snes_write(snes, base + 2, uint8_t(a24));
  snes_write(snes, base + 3, uint8_t(a24 >> 8));
  snes_write(snes, base + 4, uint8_t(a24 >> 16));
  snes_write(snes, base + 5, uint8_t(size));
  snes_write(snes, base + 6, uint8_t(size >> 8));
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ram_.assign(kSnesWramSize, 0);
    snes = snes_init(ram_.data());
    ASSERT_NE(snes, nullptr);
    g_snes = snes;
    g_ppu = snes->ppu;
    g_dma = snes->dma;
    g_cpu = CpuState{};
    snes_set_master_clock_charge_hook(nullptr);
    snes_set_wram_write_log_hook(nullptr);
    snes_set_rdnmi_beam_enabled(true);
    snes_set_raster_irq_beam_enabled(true);
    snes_beam_hold(0);
    for (int p = 0; p < 2; p++) joypad_set_multitap(p, false);
    snes_reset(snes, true);
  }
  void TearDown() override {
    snes_set_master_clock_charge_hook(nullptr);
    snes_set_wram_write_log_hook(nullptr);
    snes_beam_hold(0);
    for (int p = 0; p < 2; p++) joypad_set_multitap(p, false);
    g_snes = nullptr;
    g_ppu = nullptr;
    g_dma = nullptr;
    snes_free(snes);
  }

  // Brings the beam to a line and in-line clock by running it forward.
  void move_beam_to(uint32_t line, uint32_t h) {
    const uint64_t until = snes_master_clocks_until_line(snes, line);
    snes_sync_master_clock(snes, snes->master_clock + until + h);
    ASSERT_EQ(snes->v, line);
    ASSERT_EQ(snes->h, h);
  }

  Snes *snes = nullptr;
  std::vector<uint8_t> ram_;
};

}  // namespace machinetest
