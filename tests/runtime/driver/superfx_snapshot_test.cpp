// A SuperFX cartridge through a machine snapshot: superfx_plot restarts its
// GSU on every IRQ, so at any frame boundary the GSU is part-way through a
// job. A snapshot taken there and loaded again must continue exactly as the
// run that went straight on: the GSU's registers, its clock, game-pak RAM,
// work RAM and the CPU's clock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/driver/beam_test_machine.h"
#include "runtime/snapshot/snapshot.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "snes/superfx/superfx.h"
#include "snes/superfx/superfx_record.h"

namespace {

class SuperFxSnapshot : public beamtest::BeamMachine {};

std::vector<uint8_t> chip_and_memory() {
  const Cart *cart = g_snes->cart;
  std::vector<uint8_t> out(reinterpret_cast<const uint8_t *>(&cart->superfx->reg),
                           reinterpret_cast<const uint8_t *>(&cart->superfx->reg) + sizeof(SuperFxRegs));
  out.insert(out.end(), cart->sram, cart->sram + cart->sram_size);
  out.insert(out.end(), g_ram, g_ram + sizeof g_ram);
  return out;
}

TEST_F(SuperFxSnapshot, LoadResumesTheGsuMidJob) {
  use_exact(true);
  boot_beam("superfx_plot");
  ASSERT_NE(g_snes->cart->superfx, nullptr);
  frames(12);
  ASSERT_TRUE(superfx_is_running(g_snes->cart->superfx));
  std::vector<uint8_t> image(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(RtlSaveSnapshotToMemory(image.data(), image.size()), image.size());
  const std::vector<uint8_t> at_save = chip_and_memory();

  frames(3);
  const std::vector<uint8_t> straight = chip_and_memory();
  const uint64_t master_straight = g_cpu.master;
  ASSERT_NE(straight, at_save);

  ASSERT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 1) << RtlSnapshotLastError();
  EXPECT_EQ(chip_and_memory(), at_save);
  frames(3);
  EXPECT_EQ(g_cpu.master, master_straight);
  const std::vector<uint8_t> resumed = chip_and_memory();
  ASSERT_EQ(resumed.size(), straight.size());
  for (size_t i = 0; i < resumed.size(); i++) ASSERT_EQ(resumed[i], straight[i]) << "offset " << i;
}

}  // namespace
