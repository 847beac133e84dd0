// Routing of the guest bus: speeds, SRAM offsets, work RAM, ROM, SRAM and
// open bus per map type, the word rules and the clock entry points.
#include <gtest/gtest.h>

#include "bus_test_support.h"
#include "runtime/interp/interp816.h"

using bustest::BusBed;

namespace {

struct SpeedRow {
  uint32_t addr;
  uint32_t slow, fast;  // MEMSEL clear, MEMSEL set
};

}  // namespace

TEST(GuestBusSpeed, RegionTable) {
  const SpeedRow rows[] = {
      {0x7E0000, 8, 8},  {0x7FFFFF, 8, 8},  {0x400000, 8, 8},  {0x408000, 8, 8},   {0x000000, 8, 8},
      {0x001FFF, 8, 8},  {0x002000, 6, 6},  {0x003FFF, 6, 6},  {0x004000, 12, 12}, {0x0041FF, 12, 12},
      {0x004200, 6, 6},  {0x005FFF, 6, 6},  {0x006000, 8, 8},  {0x007FFF, 8, 8},   {0x008000, 8, 8},
      {0x3FFFFF, 8, 8},  {0x808000, 8, 6},  {0xBFFFFF, 8, 6},  {0x800000, 8, 8},   {0x804000, 12, 12},
      {0x802000, 6, 6},  {0xC00000, 8, 6},  {0xFFFFFF, 8, 6},  {0xBF6000, 8, 8},
  };
  for (int memsel = 0; memsel < 2; memsel++) {
    g_memsel = uint8_t(memsel);
    for (const SpeedRow &r : rows)
      EXPECT_EQ(cpu_region_speed(r.addr), memsel ? r.fast : r.slow) << std::hex << r.addr << " memsel " << memsel;
  }
  g_memsel = 0;
}

class GuestBusSram : public BusBed {};

TEST_F(GuestBusSram, OffsetsPerMapType) {
  struct Row {
    uint8_t type;
    uint32_t size;
    uint8_t bank;
    uint16_t addr;
    int32_t offset;
  } rows[] = {
      {kCartLoRom, 0x2000, 0x70, 0x0000, 0},        {kCartLoRom, 0x2000, 0x71, 0x0000, 0},
      {kCartLoRom, 0x2000, 0x70, 0x1FFF, 0x1FFF},   {kCartLoRom, 0x2000, 0x7D, 0x7FFF, 0x1FFF},
      {kCartLoRom, 0x2000, 0xF0, 0x0005, 5},        {kCartLoRom, 0x2000, 0xFD, 0x0005, 5},
      {kCartLoRom, 0x2000, 0xFE, 0x0005, -1},       {kCartLoRom, 0x2000, 0x70, 0x8000, -1},
      {kCartLoRom, 0x2000, 0x6F, 0x0000, -1},       {kCartLoRom, 0x2000, 0x00, 0x6000, -1},
      {kCartLoRom, 0x80000, 0x71, 0x0000, 0x8000},  {kCartLoRom, 0x80000, 0x7D, 0x7FFF, 0x6FFFF},
      {kCartHiRom, 0x2000, 0x20, 0x6000, 0},        {kCartHiRom, 0x2000, 0x00, 0x6000, 0},
      {kCartHiRom, 0x2000, 0xA0, 0x6000, 0},        {kCartHiRom, 0x2000, 0x3F, 0x7FFF, 0x1FFF},
      {kCartHiRom, 0x2000, 0x40, 0x6000, -1},       {kCartHiRom, 0x2000, 0x00, 0x5FFF, -1},
      {kCartHiRom, 0x2000, 0x00, 0x8000, -1},       {kCartHiRom, 0x2000, 0x70, 0x0000, -1},
      {kCartHiRom, 0x80000, 0x20, 0x6000, 0x40000}, {kCartHiRom, 0x80000, 0x01, 0x6001, 0x2001},
      {kCartDsp1HiRom, 0x2000, 0x20, 0x6000, 0},    {kCartDsp1HiRom, 0x2000, 0xA0, 0x6123, 0x123},
      {kCartDsp1HiRom, 0x80000, 0x3F, 0x7FFF, 0x1FFF}, {kCartDsp1HiRom, 0x2000, 0x00, 0x6000, -1},
      {kCartDsp1, 0x2000, 0x20, 0x6000, 0},         {kCartDsp1, 0x2000, 0x70, 0x0000, -1},
  };
  for (const auto &r : rows) {
    const uint8_t loadable = r.type == kCartDsp1 ? uint8_t(kCartLoRom) : r.type == kCartDsp1HiRom ? uint8_t(kCartHiRom) : r.type;
    load(loadable, 0x8000, r.size);
    cart()->type = r.type;  // the DSP boards cannot be loaded; their SRAM rule still holds
    EXPECT_EQ(cpu_sram_offset(r.bank, r.addr), r.offset)
        << "type " << int(r.type) << " size " << r.size << " " << std::hex << int(r.bank) << ":" << r.addr;
  }
}

TEST_F(GuestBusSram, NoSramNoOffset) {
  load(kCartLoRom, 0x8000, 0);
  EXPECT_EQ(cpu_sram_offset(0x70, 0), -1);
  load(kCartLoRom, 0x8000, 0x2000);
  g_snes = nullptr;
  EXPECT_EQ(cpu_sram_offset(0x70, 0), -1);
}

class GuestBus : public BusBed {};

TEST_F(GuestBus, WorkRamBanksAndLowMirror) {
  struct Row {
    uint8_t bank;
    uint16_t addr;
    uint32_t offset;
  } rows[] = {{0x7E, 0x1234, 0x1234}, {0x7E, 0xFFFF, 0xFFFF}, {0x7F, 0x1234, 0x11234}, {0x7F, 0x0000, 0x10000},
              {0x00, 0x0123, 0x0123}, {0x3F, 0x1FFF, 0x1FFF}, {0x80, 0x0000, 0x0000}, {0xBF, 0x1ABC, 0x1ABC}};
  uint8_t v = 1;
  for (const auto &r : rows) {
    v += 17;
    cpu_write8(&cpu, r.bank, r.addr, v);
    EXPECT_EQ(wram[r.offset], v) << std::hex << int(r.bank) << ":" << r.addr;
    EXPECT_EQ(cpu.open_bus, v);
    cpu.open_bus = 0;
    EXPECT_EQ(cpu_read8(&cpu, r.bank, r.addr), v);
    EXPECT_EQ(cpu.open_bus, v);
    EXPECT_EQ(cart()->cpu_bus_address, (uint32_t(r.bank) << 16) | r.addr);
  }
}

TEST_F(GuestBus, WordsWrapInsideTheRamBanks) {
  wram[0xFFFF] = 0x11;
  wram[0x0000] = 0x22;
  wram[0x1FFFF] = 0x33;
  wram[0x10000] = 0x44;
  EXPECT_EQ(cpu_read16(&cpu, 0x7E, 0xFFFF), 0x2211);
  EXPECT_EQ(cpu.open_bus, 0x22);
  EXPECT_EQ(cpu_read16(&cpu, 0x7F, 0xFFFF), 0x4433);

  cpu_write16(&cpu, 0x7E, 0xFFFF, 0xBEEF);
  EXPECT_EQ(wram[0xFFFF], 0xEF);
  EXPECT_EQ(wram[0x0000], 0xBE);
  EXPECT_EQ(wram[0x10000], 0x44);  // not into bank $7F
  EXPECT_EQ(cpu.open_bus, 0xBE);
  cpu_write16(&cpu, 0x7F, 0xFFFF, 0xCAFE);
  EXPECT_EQ(wram[0x1FFFF], 0xFE);
  EXPECT_EQ(wram[0x10000], 0xCA);
  cpu_write16(&cpu, 0x00, 0x1234, 0x5678);
  EXPECT_EQ(wram[0x1234], 0x78);
  EXPECT_EQ(wram[0x1235], 0x56);
}

TEST_F(GuestBus, LowMirrorLastByteTakesItsHighByteFromRegister2000) {
  wram[0x1FFF] = 0x5A;
  wram[0x2000] = 0xA5;  // must not be read: $2000 is a register
  cpu.open_bus = 0x00;
  EXPECT_EQ(cpu_read16(&cpu, 0x00, 0x1FFF), 0x5A5A);  // $2000 answers the open bus, the low byte
  EXPECT_EQ(g_main_cpu_cycles_estimate, 256u);
}

TEST_F(GuestBus, RegisterReadsCountTowardTheEstimates) {
  cpu.open_bus = 0x77;
  EXPECT_EQ(cpu_read8(&cpu, 0x00, 0x5000), 0x77);  // nothing there: open bus
  EXPECT_EQ(cpu_read16(&cpu, 0x80, 0x5000), 0x7777);
  EXPECT_EQ(g_main_cpu_cycles_estimate, 512u);  // one count per access, not per byte
  EXPECT_EQ(g_apu_pace_cycles_estimate, 0u);
}

TEST_F(GuestBus, LoRomRouting) {
  load(kCartLoRom, 0x8000, 0x2000);
  cpu.open_bus = 0x42;
  EXPECT_EQ(cpu_read8(&cpu, 0x00, 0x6000), 0x42);  // unmapped: open bus unchanged
  EXPECT_EQ(cpu_read16(&cpu, 0x80, 0x7FFF), uint16_t(0x42 | (rom[0] << 8)));  // then $80:8000
  EXPECT_EQ(cpu_read8(&cpu, 0x00, 0x8000), rom[0]);
  EXPECT_EQ(cpu_read16(&cpu, 0x00, 0x8000), uint16_t(rom[0] | (rom[1] << 8)));
  EXPECT_EQ(cpu_read8(&cpu, 0xC0, 0x1234), rom[0x1234]);
  // The image's last byte: the second byte of the word repeats from the start.
  EXPECT_EQ(cpu_read16(&cpu, 0x00, 0xFFFF), uint16_t(rom[0x7FFF] | (rom[0] << 8)));

  cpu_write8(&cpu, 0x70, 0x0010, 0x99);
  EXPECT_EQ(cart()->sram[0x10], 0x99);
  EXPECT_EQ(cpu_read8(&cpu, 0x71, 0x0010), 0x99);
  cpu_write16(&cpu, 0x70, 0x1FFF, 0xA1B2);  // the second byte wraps inside the SRAM
  EXPECT_EQ(cart()->sram[0x1FFF], 0xB2);
  EXPECT_EQ(cart()->sram[0x0000], 0xA1);
  EXPECT_EQ(cpu_read16(&cpu, 0x70, 0x1FFF), 0xA1B2);

  cpu_write8(&cpu, 0x00, 0x8000, 0x00);  // ROM writes vanish
  cpu_write16(&cpu, 0x00, 0x6000, 0x0000);
  EXPECT_EQ(cart()->rom[0], rom[0]);
  EXPECT_EQ(cpu.open_bus, 0x00);
}

TEST_F(GuestBus, HiRomRouting) {
  load(kCartHiRom, 0x10000, 0x2000);
  cpu_write8(&cpu, 0x20, 0x6000, 0x5C);
  EXPECT_EQ(cart()->sram[0], 0x5C);
  EXPECT_EQ(cpu_read8(&cpu, 0x00, 0x6000), 0x5C);
  EXPECT_EQ(cpu_read8(&cpu, 0x40, 0x6000), rom[0x6000]);
  EXPECT_EQ(cpu_read8(&cpu, 0x00, 0x8000), rom[0x8000]);
  EXPECT_EQ(cpu_read16(&cpu, 0xC0, 0xFFFF), uint16_t(rom[0xFFFF] | (rom[0] << 8)));
  // SRAM's last byte: the high byte comes from $8000, which is ROM.
  cart()->sram[0x1FFF] = 0xD4;
  EXPECT_EQ(cpu_read16(&cpu, 0x3F, 0x7FFF), uint16_t(0xD4 | (rom[0x8000] << 8)));
  cpu_write16(&cpu, 0x3F, 0x7FFF, 0x1234);
  EXPECT_EQ(cart()->sram[0x1FFF], 0x34);
  EXPECT_EQ(cart()->rom[0x8000], rom[0x8000]);
  EXPECT_EQ(cpu.open_bus, 0x12);
}

TEST_F(GuestBus, OverlayWindowEndReadsNoFurtherThanTheWindow) {
  load(kCartHiRom, 0x10000, 0);
  std::vector<uint8_t> window(kCartOverlaySize, 0x66);
  window[0x7FFF] = 0x67;
  cart_set_overlay_bank(cart(), 0, window.data());
  EXPECT_EQ(cpu_read8(&cpu, 0x20, 0x8000), 0x66);
  EXPECT_EQ(cpu_read16(&cpu, 0xA0, 0xFFFF) & 0xFF, 0x67);
  cart_set_overlay_bank(cart(), 0, nullptr);
}

TEST_F(GuestBus, CoprocessorTypesRouteToTheCartridge) {
  load(kCartLoRom, 0x8000, 0x2000);
  cart()->sram[0] = 0x31;
  cpu.open_bus = 0x42;
  cart()->type = kCartSa1;  // everything outside work RAM and registers goes to the chip
  EXPECT_EQ(cpu_read8(&cpu, 0x70, 0x0000), 0);
  EXPECT_EQ(cpu_read8(&cpu, 0x00, 0x8000), 0);
  cart()->type = kCartDsp1;  // the DSP window of banks $00-$1F is the chip's
  EXPECT_EQ(cpu_read8(&cpu, 0x00, 0x6000), 0);
  EXPECT_EQ(cpu_read8(&cpu, 0x20, 0x6000), 0x31);  // the $20-$3F window is SRAM
  cart()->type = kCartLoRom;
  cpu.open_bus = 0x42;
  EXPECT_EQ(cpu_read8(&cpu, 0x00, 0x6000), 0x42);
}

TEST_F(GuestBus, Cx4DataRamAndVectorsWhileItHoldsTheBus) {
  load(kCartCx4, 0x10000, 0);
  cpu_write8(&cpu, 0x00, 0x6005, 0x5A);
  EXPECT_EQ(cpu_read8(&cpu, 0x80, 0x6005), 0x5A);
  EXPECT_EQ(*RomPtr(0x007005), 0x5A) << "direct pointers reach the data RAM too";
  cpu_write8(&cpu, 0x00, 0x7F6A, 0xE1);
  cpu_write8(&cpu, 0x00, 0x7F6B, 0xE2);
  EXPECT_EQ(cpu_read16(&cpu, 0x00, 0xFFEA), rom[0x7FEA] | rom[0x7FEB] << 8);
  cpu_write8(&cpu, 0x00, 0x7F48, 0x00);  // a cache load takes the bus
  EXPECT_EQ(cpu_read16(&cpu, 0x00, 0xFFEA), 0xE2E1);
  EXPECT_EQ(cpu_read8(&cpu, 0x80, 0xFFEB), 0xE2);
  EXPECT_EQ(cpu_read8(&cpu, 0x01, 0xFFEA), rom[0xFFEA]);
}

TEST_F(GuestBus, WithoutMachineRomComesFromTheRuntimeImage) {
  g_snes = nullptr;
  std::vector<uint8_t> image(0x10000, 0x3C);
  g_rom = image.data();
  EXPECT_EQ(cpu_read8(&cpu, 0x00, 0x8000), 0x3C);
  cpu_write8(&cpu, 0x70, 0x0000, 0x01);  // no SRAM without a cartridge: dropped
  cpu_write8(&cpu, 0x7E, 0x0001, 0x02);
  EXPECT_EQ(wram[1], 0x02);
}

TEST_F(GuestBus, PacedAccessorsChargeTheRegionSpeed) {
  load(kCartLoRom, 0x8000, 0);
  static uint64_t s_credit;
  static int s_calls;
  s_credit = 0;
  s_calls = 0;
  g_cpu_aot_master_credit_hook = [](CpuState *, uint64_t clocks) {
    s_credit += clocks;
    s_calls++;
  };
  cpu.master = 1000;
  cpu_read8_paced(&cpu, 0x00, 0x8000);      // 8
  cpu_read16_paced(&cpu, 0x00, 0x1FFF);     // 8 + 6
  cpu_write8_paced(&cpu, 0x00, 0x4000, 1);  // 12 (an unmapped register)
  cpu_write16_paced(&cpu, 0x7E, 0xFFFF, 0); // 8 + 8
  g_memsel = 1;
  cpu_read16_paced(&cpu, 0x80, 0xFFFF);     // 6 + 8: the second byte's address wraps to $80:0000
  EXPECT_EQ(cpu.master, 1000u + 8 + 14 + 12 + 16 + 14);
  EXPECT_EQ(s_credit, 64u);
  EXPECT_EQ(s_calls, 5);
}

TEST_F(GuestBus, PacedRegisterReadRestoresTheFlag) {
  snes.paced_read = 0;
  cpu_read8_paced(&cpu, 0x00, 0x5000);
  EXPECT_EQ(snes.paced_read, 0);
  snes.paced_read = 1;
  cpu_read16_paced(&cpu, 0x00, 0x5000);
  EXPECT_EQ(snes.paced_read, 1);
}

TEST_F(GuestBus, ClockEntryPoints) {
  static CpuState *s_seen;
  static int s_boundaries;
  s_seen = nullptr;
  s_boundaries = 0;
  cpu_aot_instruction_boundary(&cpu);  // no hook: nothing
  cpu_add_aot_master_cycles(&cpu, 18);
  EXPECT_EQ(cpu.master, 18u);
  g_cpu_aot_instruction_boundary_hook = [](CpuState *c) {
    s_seen = c;
    s_boundaries++;
  };
  cpu_aot_instruction_boundary(&cpu);
  EXPECT_EQ(s_seen, &cpu);
  EXPECT_EQ(s_boundaries, 1);
  cpu_dbg_funcname("bank_80_8000_M1X0");
}

TEST_F(GuestBus, PreviewCode16) {
  load(kCartLoRom, 0x10000, 0);
  struct Row {
    uint8_t bank;
    uint16_t addr;
    bool ok;
  } rows[] = {{0x7E, 0x8000, false}, {0x7F, 0x9000, false}, {0x00, 0xFFFF, false}, {0x00, 0x7FFF, false},
              {0x80, 0xFFFE, true},  {0x00, 0x8000, true},  {0x01, 0x9234, true},  {0xFF, 0x8000, true}};
  cpu.open_bus = 0x5E;
  cart()->cpu_bus_address = 0x123456;
  for (const auto &r : rows) {
    uint16_t word = 0xDEAD;
    const int got = cpu_preview_code16(&cpu, r.bank, r.addr, &word);
    const uint8_t *lo = cart_getRomPtr(cart(), r.bank, r.addr);
    if (r.ok) {
      ASSERT_NE(lo, nullptr);
      EXPECT_EQ(word, uint16_t(lo[0] | (lo[1] << 8))) << std::hex << int(r.bank) << ":" << r.addr;
      EXPECT_EQ(got, (lo[1] << 8) + 1);
    } else {
      EXPECT_EQ(got, 0) << std::hex << int(r.bank) << ":" << r.addr;
    }
  }
  EXPECT_EQ(cpu.open_bus, 0x5E);
  EXPECT_EQ(cart()->cpu_bus_address, 0x123456u);
  uint16_t w;
  EXPECT_EQ(cpu_preview_code16(&cpu, 0x00, 0x8000, nullptr), 0);
  EXPECT_EQ(cpu_preview_code16(nullptr, 0x00, 0x8000, &w), 0);

  load(kCartHiRom, 0x10000, 0);
  std::vector<uint8_t> window(kCartOverlaySize, 0);
  cart_set_overlay_bank(cart(), 5, window.data());
  EXPECT_EQ(cpu_preview_code16(&cpu, 0x25, 0x8000, &w), 0);
  EXPECT_EQ(cpu_preview_code16(&cpu, 0xA5, 0x8000, &w), 0);
  EXPECT_NE(cpu_preview_code16(&cpu, 0x26, 0x8000, &w), 0);
  cart_set_overlay_bank(cart(), 5, nullptr);
  EXPECT_NE(cpu_preview_code16(&cpu, 0x25, 0x8000, &w), 0);
  cart()->type = kCartSa1;
  EXPECT_EQ(cpu_preview_code16(&cpu, 0x00, 0x8000, &w), 0);
  cart()->type = kCartHiRom;
  g_snes = nullptr;
  EXPECT_EQ(cpu_preview_code16(&cpu, 0x00, 0x8000, &w), 0);
}

TEST_F(GuestBus, PlainRomRead) {
  load(kCartLoRom, 0x10000, 0x2000);
  uint8_t b = 0;
  EXPECT_EQ(cpu_read8_plain_rom(&cpu, 0x00, 0x8001, &b), 1);
  EXPECT_EQ(b, rom[1]);
  EXPECT_EQ(cpu.open_bus, rom[1]);
  EXPECT_EQ(cart()->cpu_bus_address, 0x008001u);
  EXPECT_EQ(cpu_read8_plain_rom(&cpu, 0x00, 0x7FFF, &b), 0);
  EXPECT_EQ(cpu_read8_plain_rom(&cpu, 0x7E, 0x8000, &b), 0);
  EXPECT_EQ(cpu_read8_plain_rom(&cpu, 0x70, 0x0000, &b), 0);  // SRAM
  EXPECT_EQ(cpu_read8_plain_rom(&cpu, 0x40, 0x1234, &b), 1);  // bank $40 below $8000 is ROM on LoROM
  EXPECT_EQ(b, rom[0x1234]);
  load(kCartHiRom, 0x10000, 0);
  EXPECT_EQ(cpu_read8_plain_rom(&cpu, 0xC0, 0x0042, &b), 1);
  EXPECT_EQ(b, rom[0x42]);
  EXPECT_EQ(cpu_read8_plain_rom(&cpu, 0x00, 0x6000, &b), 0);
}

TEST_F(GuestBus, StageWindowStoreHook) {
  static std::vector<std::pair<uint32_t, uint32_t>> s_calls;
  s_calls.clear();
  cpu_set_stage_window_store_hook([](uint32_t off, uint32_t pc) { s_calls.push_back({off, pc}); });
  const uint32_t saved_pc = g_interp816_cur_pc;
  g_interp816_cur_pc = 0x80ABCD;
  for (uint16_t a = 0x1E70; a <= 0x1E7A; a++) cpu_write8(&cpu, 0x7E, a, 1);
  ASSERT_EQ(s_calls.size(), 8u);  // $1E72..$1E79
  EXPECT_EQ(s_calls.front(), std::make_pair(0x1E72u, 0x80ABCDu));
  EXPECT_EQ(s_calls.back().first, 0x1E79u);
  cpu_write8(&cpu, 0x7F, 0x1E72, 1);
  EXPECT_EQ(s_calls.size(), 8u);

  struct Row {
    uint16_t start;
    int64_t reported;
  } rows[] = {{0x1E70, -1},     {0x1E71, 0x1E71}, {0x1E73, 0x1E73}, {0x1E74, 0x1E75},
              {0x1E78, 0x1E79}, {0x1E79, 0x1E79}, {0x1E7A, -1}};
  for (const auto &r : rows) {
    s_calls.clear();
    cpu_write16(&cpu, 0x00, r.start, 0x0101);
    if (r.reported < 0) {
      EXPECT_TRUE(s_calls.empty()) << std::hex << r.start;
    } else {
      ASSERT_EQ(s_calls.size(), 1u) << std::hex << r.start;
      EXPECT_EQ(s_calls[0].first, uint32_t(r.reported));
    }
  }
  g_interp816_cur_pc = saved_pc;
}

using GuestBusDeathTest = BusBed;

TEST_F(GuestBusDeathTest, PaceLogNamesEachAccess) {
  // A fresh process: each accessor looks at the switch on its first call.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("KESTRUNE_PACELOG", "1", 1);
        snes_frame_counter = 9;
        cpu_read8_paced(&cpu, 0x00, 0x8000);
        cpu_read16_paced(&cpu, 0x00, 0x4000);
        cpu_write8_paced(&cpu, 0x7E, 0x0010, 1);
        cpu_write16_paced(&cpu, 0x00, 0x2000, 1);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "\\[pace\\] f=9 r8 b=\\$00 a=\\$8000 sp=8\n\\[pace\\] f=9 r16 b=\\$00 a=\\$4000 sp=24\n"
      "\\[pace\\] f=9 w8 b=\\$7E a=\\$0010 sp=8\n\\[pace\\] f=9 w16 b=\\$00 a=\\$2000 sp=12\n");
}
