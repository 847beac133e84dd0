// A machine with a cartridge for the bridge's units: the process's machine,
// CpuState and an interpreter record wired to the bridge's bus callbacks.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "runtime/bridge/bridge_bus.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/machine/machine_fixture.h"
#include "runtime/switches/switches.h"

namespace bridgetest {

class BridgeMachine : public machinetest::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    cpu_state_init(&g_cpu, ram_.data());
    switches_reload();
    bridge_bus_reset_dynamic_cache();
    bridge_apu_pending_set(0);
    bridge_bus_step_end();
    snes_frame_counter = 0;
    // As inside a bridge run: the register path's own catch-up estimate
    // stays out of the way of the bridge's pending time.
    g_interp_apu_driving = true;
    RtlApuUseMasterClock(false, 0);
    g_apu_frame_time_valid = false;
    g_extended_frame_timing = false;
  }
  void TearDown() override {
    g_interp_apu_driving = false;
    bridge_bus_step_end();
    bridge_apu_pending_set(0);
    MachineTest::TearDown();
  }
  // Loads a ROM image filled with `fill`; patches go in with put().
  void load_cart(uint8_t type, uint32_t size, uint8_t fill = 0xEA) {
    rom_.assign(size, fill);
    ASSERT_TRUE(cart_load(snes->cart, type, rom_.data(), size, 0x2000));
  }
  // Writes bytes at a CPU address of the loaded ROM.
  void put(uint32_t pc24, std::initializer_list<uint8_t> bytes) {
    uint32_t a = pc24;
    for (uint8_t b : bytes) {
      uint8_t *p = cart_getRomPtr(snes->cart, uint8_t(a >> 16), uint16_t(a));
      ASSERT_NE(p, nullptr) << std::hex << a;
      *p = b;
      a = (a & 0xFF0000) | uint16_t(a + 1);
    }
  }
  // An interpreter record at pc with the widths and flags of a bridge run.
  Interp816Cpu record(uint32_t pc24, uint8_t m = 1, uint8_t x = 1) {
    Interp816Cpu c{};
    c.mem = &g_cpu;
    c.read = bridge_bus_read;
    c.write = bridge_bus_write;
    c.read_word = bridge_bus_read_word;
    c.write_word = bridge_bus_write_word;
    c.K = uint8_t(pc24 >> 16);
    c.PC = uint16_t(pc24);
    c.S = 0x1FF;
    c.M = m;
    c.Xf = x;
    return c;
  }
  std::vector<uint8_t> rom_;
};

}  // namespace bridgetest
