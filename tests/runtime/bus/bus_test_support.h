// A guest-bus test bed: a machine record that holds only a cartridge, a
// CpuState over its own work RAM, and the runtime's SRAM view kept in step.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "runtime/bus/guest_bus.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

namespace bustest {

class BusBed : public testing::Test {
 protected:
  void SetUp() override {
    saved_snes_ = g_snes;
    snes.cart = cart_init(&snes);
    g_snes = &snes;
    wram.assign(0x20000, 0);
    cpu_state_init(&cpu, wram.data());
    g_memsel = 0;
    g_sram = nullptr;
    g_sram_size = 0;
    g_rom = nullptr;
    g_main_cpu_cycles_estimate = 0;
    g_apu_pace_cycles_estimate = 0;
  }
  void TearDown() override {
    g_snes = saved_snes_;
    cart_free(snes.cart);
    g_sram = nullptr;
    g_sram_size = 0;
    g_rom = nullptr;
    g_memsel = 0;
    g_cpu_aot_master_credit_hook = nullptr;
    g_cpu_aot_instruction_boundary_hook = nullptr;
    cpu_set_stage_window_store_hook(nullptr);
  }
  // A cartridge of `type` over a patterned image, with the runtime's views set
  // as the runtime sets them after loading.
  void load(uint8_t type, uint32_t rom_size, uint32_t sram_size) {
    rom.resize(rom_size);
    for (uint32_t i = 0; i < rom_size; i++) rom[i] = uint8_t((i * 13) ^ (i >> 8) ^ (i >> 16));
    ASSERT_TRUE(cart_load(snes.cart, type, rom.data(), rom_size, sram_size));
    g_rom = snes.cart->rom;
    g_sram = snes.cart->sram;
    g_sram_size = snes.cart->sram_size;
  }
  Cart *cart() { return snes.cart; }

  Snes snes{};
  CpuState cpu{};
  std::vector<uint8_t> wram;
  std::vector<uint8_t> rom;

 private:
  Snes *saved_snes_ = nullptr;
};

}  // namespace bustest
