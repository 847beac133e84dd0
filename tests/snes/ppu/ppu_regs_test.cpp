// The PPU register file: latches, ports and read-back as the guest sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ppu_test_support.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"

namespace ppuscene {
namespace {

struct Write {
  uint8_t reg, value;
};

class PpuRegs : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ppu_wlog_src = 0;
    ppu_setGuestScope(false);
  }
  void TearDown() override {
    g_ppu_wlog_src = 0;
    ppu_set_vram_write_log_hook(nullptr);
    g_ppu_beam_hook = nullptr;
  }
  void apply(std::initializer_list<Write> writes) {
    for (const Write &w : writes) ppu_write(p(), w.reg, w.value);
  }
  Ppu *p() { return h.ppu; }
  PpuHolder h;
};

struct ScrollCase {
  const char *name;
  std::vector<Write> writes;
  uint16_t bg1h, m7h, bg1v, bg2h;
};

TEST_F(PpuRegs, ScrollLatches) {
  const ScrollCase cases[] = {
      // Low byte from the first write, high bits from the second.
      {"two writes", {{0x0D, 0x12}, {0x0D, 0x01}}, 0x112, 0x112, 0, 0},
      // Mode 7 has its own latch: a matrix write between the bytes moves m7h only.
      {"m7 latch apart", {{0x0D, 0x12}, {0x1B, 0xAB}, {0x0D, 0x01}}, 0x112, 0x1AB, 0, 0},
      // One latch for all BG scrolls: BG2's first byte comes after BG1's write.
      {"shared latch", {{0x0D, 0x3D}, {0x0F, 0xC6}, {0x0F, 0x02}}, 0x100, 0x1D00, 0, 0x2C6},
      // A vertical write in between moves only the first latch: bits 3-7 come
      // from it, bits 0-2 from the byte before.
      {"v write between", {{0x0D, 0xAB}, {0x0E, 0x5C}, {0x0D, 0x01}}, 0x15B, 0x15C, 0x0AB, 0},
      // Vertical: the previous byte whole, two high bits of the new one.
      {"vertical", {{0x0E, 0x56}, {0x0E, 0x01}}, 0, 0, 0x156, 0},
      // Only ten bits of scroll are kept.
      {"ten bits", {{0x0D, 0xFF}, {0x0D, 0xFF}}, 0x3FF, 0x1FFF, 0, 0},
  };
  for (const ScrollCase &c : cases) {
    SCOPED_TRACE(c.name);
    ppu_reset(p());
    for (const Write &w : c.writes) ppu_write(p(), w.reg, w.value);
    EXPECT_EQ(p()->r.bg1h, c.bg1h);
    EXPECT_EQ(p()->r.m7h, c.m7h);
    EXPECT_EQ(p()->r.bg1v, c.bg1v);
    EXPECT_EQ(p()->r.bg2h, c.bg2h);
  }
}

TEST_F(PpuRegs, Mode7MatrixAndCentreTakeTheirWidths) {
  apply({{0x1B, 0x34}, {0x1B, 0xF2}, {0x1F, 0x78}, {0x1F, 0xE6}});
  EXPECT_EQ(p()->r.m7a, int16_t(0xF234));
  EXPECT_EQ(p()->r.m7x, 0x0678);  // 13 bits
}

TEST_F(PpuRegs, VramRemapRotatesTheLowBits) {
  // 0x1234 with its low 8, 9 or 10 bits rotated left by three.
  EXPECT_EQ(ppu_getVramRemap(0x1234, 0), 0x1234);
  EXPECT_EQ(ppu_getVramRemap(0x1234, 1), 0x12A1);
  EXPECT_EQ(ppu_getVramRemap(0x1234, 2), 0x13A0);
  EXPECT_EQ(ppu_getVramRemap(0x1234, 3), 0x11A4);
  // The data port writes at the remapped word.
  apply({{0x15, 0x84}, {0x16, 0x34}, {0x17, 0x12}, {0x18, 0xCD}, {0x19, 0xAB}});
  EXPECT_EQ(p()->vram[0x12A1], 0xABCD);
  EXPECT_EQ(p()->vram_addr, 0x1235);
}

TEST_F(PpuRegs, VramIncrementsAndStepByte) {
  struct Case {
    uint8_t vmain;
    uint16_t step;
    bool on_high;
  };
  const Case cases[] = {{0x80, 1, true}, {0x81, 32, true}, {0x82, 128, true}, {0x83, 128, true}, {0x00, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.vmain));
    apply({{0x15, c.vmain}, {0x16, 0x00}, {0x17, 0x10}});
    const uint32_t gen = p()->vram_gen;
    ppu_write(p(), 0x18, 0x11);
    EXPECT_EQ(p()->vram_addr, c.on_high ? 0x1000 : 0x1000 + c.step);
    ppu_write(p(), 0x19, 0x22);
    EXPECT_EQ(p()->vram_addr, 0x1000 + c.step);  // the word is stepped once
    EXPECT_EQ(p()->vram_gen, gen + 2);
  }
  EXPECT_EQ(p()->vram[0x1000], 0x2211);
  // The address wraps at 16 bits and VRAM at 15.
  apply({{0x15, 0x80}, {0x16, 0xFF}, {0x17, 0xFF}, {0x18, 0x01}, {0x19, 0x02}});
  EXPECT_EQ(p()->vram[0x7FFF], 0x0201);
  EXPECT_EQ(p()->vram_addr, 0x0000);
}

std::vector<std::pair<uint32_t, uint8_t>> s_logged;
void log_hook(uint32_t a, uint8_t v) { s_logged.push_back({a, v}); }

TEST_F(PpuRegs, VramObserversSeeEachGuestByteButNoReplay) {
  s_logged.clear();
  ppu_set_vram_write_log_hook(log_hook);
  apply({{0x15, 0x80}, {0x16, 0x10}, {0x17, 0x00}, {0x18, 0xAA}, {0x19, 0xBB}});
  ASSERT_EQ(s_logged.size(), 2u);
  EXPECT_EQ(s_logged[0], std::make_pair(0x20u, uint8_t(0xAA)));
  EXPECT_EQ(s_logged[1], std::make_pair(0x21u, uint8_t(0xBB)));
  g_ppu_wlog_src = 3;
  apply({{0x18, 0xCC}, {0x19, 0xDD}});
  EXPECT_EQ(s_logged.size(), 2u);
  EXPECT_EQ(p()->vram[0x11], 0xDDCC);  // the write itself still lands
}

TEST_F(PpuRegs, VramReadsComeThroughThePrefetch) {
  p()->vram[0x100] = 0x1122;
  p()->vram[0x101] = 0x3344;
  apply({{0x15, 0x00}, {0x16, 0x00}, {0x17, 0x01}});
  EXPECT_EQ(ppu_read(p(), 0x39) & 0xFF, 0x22u);
  EXPECT_EQ(ppu_read(p(), 0x3A) & 0xFF, 0x11u);
  // The buffer was refilled before the step, so the same word comes again.
  EXPECT_EQ(ppu_read(p(), 0x39) & 0xFF, 0x22u);
  EXPECT_EQ(ppu_read(p(), 0x3A) & 0xFF, 0x33u);
  EXPECT_EQ(p()->vram_addr, 0x102);
}

TEST_F(PpuRegs, OamFillsLowTableThenWrapsIntoHighTable) {
  apply({{0x02, 0x00}, {0x03, 0x00}});
  for (int i = 0; i < 256; i++) {
    ppu_write(p(), 0x04, uint8_t(i));
    ppu_write(p(), 0x04, uint8_t(0x80 | i));
  }
  EXPECT_EQ(p()->oam_high, 1);
  EXPECT_EQ(p()->oam_addr, 0);
  EXPECT_EQ(p()->oam[5], 0x8505);
  for (int i = 0; i < 32; i++) ppu_write(p(), 0x04, uint8_t(0xE0 + i));
  for (int i = 0; i < 32; i++) EXPECT_EQ(p()->oam_high_table[i], 0xE0 + i);
  EXPECT_EQ(p()->oam_addr, 16);
  EXPECT_EQ(p()->oam_gen, 256u + 32u);
  // A single byte changes nothing until its pair arrives.
  apply({{0x02, 0x03}, {0x03, 0x00}, {0x04, 0x77}});
  EXPECT_EQ(p()->oam[3], 0x8303);
  ppu_write(p(), 0x04, 0x66);
  EXPECT_EQ(p()->oam[3], 0x6677);
}

TEST_F(PpuRegs, OamWordWriteClearsTheFullXHint) {
  p()->oam_fullx_hint[0] = 0xFF;
  apply({{0x02, 0x02}, {0x03, 0x00}, {0x04, 1}, {0x04, 2}});  // sprite 1, X/Y word
  EXPECT_EQ(p()->oam_fullx_hint[0], 0xFD);
  apply({{0x04, 3}, {0x04, 4}});  // sprite 1, attribute word: hint stays
  EXPECT_EQ(p()->oam_fullx_hint[0], 0xFD);
  g_ppu_wlog_src = 3;
  apply({{0x02, 0x04}, {0x04, 1}, {0x04, 2}});  // replayed write keeps the hint
  EXPECT_EQ(p()->oam_fullx_hint[0], 0xFD);
}

TEST_F(PpuRegs, OamReadsStepLikeWrites) {
  p()->oam[0] = 0x2211;
  p()->oam[1] = 0x4433;
  p()->oam_high_table[0] = 0x99;
  p()->oam_high_table[1] = 0x88;
  apply({{0x02, 0x00}, {0x03, 0x00}});
  const uint8_t expect[4] = {0x11, 0x22, 0x33, 0x44};
  for (uint8_t e : expect) EXPECT_EQ(ppu_read(p(), 0x38) & 0xFF, e);
  EXPECT_EQ(p()->oam_addr, 2);
  apply({{0x03, 0x01}});
  EXPECT_EQ(ppu_read(p(), 0x38) & 0xFF, 0x99u);
  EXPECT_EQ(ppu_read(p(), 0x38) & 0xFF, 0x88u);
}

TEST_F(PpuRegs, CgramKeepsBitFifteenAndReadsItMasked) {
  apply({{0x21, 0x10}, {0x22, 0x34}, {0x22, 0xF2}});
  EXPECT_EQ(p()->cgram[0x10], 0xF234);
  EXPECT_EQ(p()->cgram_addr, 0x11);
  apply({{0x21, 0x10}});
  EXPECT_EQ(ppu_read(p(), 0x3B) & 0xFF, 0x34u);
  EXPECT_EQ(ppu_read(p(), 0x3B) & 0xFF, 0x72u);
  EXPECT_EQ(p()->cgram_addr, 0x11);
  // The address wraps at 256.
  apply({{0x21, 0xFF}, {0x22, 1}, {0x22, 2}});
  EXPECT_EQ(p()->cgram[0xFF], 0x0201);
  EXPECT_EQ(p()->cgram_addr, 0x00);
}

TEST_F(PpuRegs, FixedColourWritesPickComponents) {
  apply({{0x32, 0xE0 | 0x1F}});  // all three
  EXPECT_EQ(p()->r.coldata, 0x7FFF);
  apply({{0x32, 0x40 | 0x03}});  // green only
  EXPECT_EQ(p()->r.coldata, 0x7C7F);
}

TEST_F(PpuRegs, CounterReadsAndStatusLatches) {
  p()->hcount = 0x1A5;
  p()->vcount = 0x0F0;
  p()->counters_latched = 1;
  p()->odd_field = 1;
  EXPECT_EQ(ppu_read(p(), 0x3C) & 0xFF, 0xA5u);
  EXPECT_EQ(ppu_read(p(), 0x3C) & 0xFF, 0xA5u);  // bit 8 under the $A5 left in PPU2's latch
  EXPECT_EQ(ppu_read(p(), 0x3D) & 0xFF, 0xF0u);  // $213D's own byte order
  EXPECT_EQ(ppu_read(p(), 0x3F) & 0xFF, 0xE3u);  // bit 5 from that $F0
  EXPECT_EQ(p()->counters_latched, 0);
  EXPECT_EQ(p()->vcount_second, 0);  // $213F resets both byte orders
  EXPECT_EQ(ppu_read(p(), 0x3D) & 0xFF, 0xF0u);
  p()->vcount = 0x1C0;
  EXPECT_EQ(ppu_read(p(), 0x3D) & 0xFF, 0xF1u);
  EXPECT_EQ(ppu_read(p(), 0x3F) & 0xFF, 0xA3u);
  p()->time_over = 1;
  EXPECT_EQ(ppu_read(p(), 0x3E) & 0xFF, 0x81u);
  p()->range_over = 1;
  EXPECT_EQ(ppu_read(p(), 0x3E) & 0xFF, 0xC1u);
}

// The bits and registers a chip does not drive read back its latch, which
// holds the chip's last byte read: PPU1 for $2134-$2136, $2138-$213A and
// $213E, PPU2 for $213B-$213D and $213F.
TEST_F(PpuRegs, UndrivenBitsReadTheChipsLatches) {
  // CGRAM colour 0 = $7F25, colour 1 = $FFA5; VRAM word 0 = $C33C.
  apply({{0x21, 0x00}, {0x22, 0x25}, {0x22, 0x7F}, {0x22, 0xA5}, {0x22, 0xFF},
         {0x15, 0x80}, {0x16, 0x00}, {0x17, 0x00}, {0x18, 0x3C}, {0x19, 0xC3}, {0x16, 0x00}, {0x21, 0x00}});
  const struct {
    uint8_t reg;
    uint8_t expect;
    uint8_t ppu1, ppu2;  // the latches afterwards
  } steps[] = {
      {0x39, 0x3C, 0x3C, 0x00},  // VRAM low byte
      {0x3E, 0x11, 0x11, 0x00},  // bit 4 from the $3C
      {0x3A, 0xC3, 0xC3, 0x00},
      {0x3E, 0x01, 0x01, 0x00},
      {0x3B, 0x25, 0x01, 0x25},  // colour 0 low
      {0x3B, 0x7F, 0x01, 0x7F},  // high: bit 7 from the $25
      {0x3F, 0x23, 0x01, 0x23},  // bit 5 from the $7F
      {0x3B, 0xA5, 0x01, 0xA5},  // colour 1 low
      {0x3B, 0xFF, 0x01, 0xFF},  // high: bit 7 from the $A5
      {0x3C, 0x00, 0x01, 0x00},  // counter low byte
      {0x3C, 0x00, 0x01, 0x00},  // bit 8 under the $00
      {0x3F, 0x03, 0x01, 0x03},
      {0x37, 0x00, 0x01, 0x03},  // the counter latch drives nothing
  };
  for (const auto &s : steps) {
    EXPECT_EQ(ppu_read(p(), s.reg) & 0xFF, s.expect) << std::hex << int(s.reg);
    EXPECT_EQ(p()->ppu1_open_bus, s.ppu1) << std::hex << int(s.reg);
    EXPECT_EQ(p()->ppu2_open_bus, s.ppu2) << std::hex << int(s.reg);
  }
  p()->ppu1_open_bus = 0x5A;
  ppu_write(p(), 0x05, 0x33);  // a write leaves the latch alone
  for (int reg = 0; reg < 0x34; reg++) {
    const int low = reg & 15;
    const bool on_ppu1 = reg < 0x30 && ((low >= 4 && low <= 6) || (low >= 8 && low <= 10));
    EXPECT_EQ(ppu_read_write_only(p(), uint8_t(reg), 0x21), on_ppu1 ? 0x5A : 0x21) << std::hex << reg;
  }
}

TEST_F(PpuRegs, MultiplyUsesTheHighByteOfB) {
  apply({{0x1B, 0xFE}, {0x1B, 0xFF}, {0x1C, 0x00}, {0x1C, 0x03}});  // -2 x 3
  EXPECT_EQ(ppu_read(p(), 0x34) & 0xFF, 0xFAu);
  EXPECT_EQ(ppu_read(p(), 0x35) & 0xFF, 0xFFu);
  EXPECT_EQ(ppu_read(p(), 0x36) & 0xFF, 0xFFu);
  apply({{0x1B, 0x00}, {0x1B, 0x40}, {0x1C, 0x00}, {0x1C, 0x7F}});  // 0x4000 x 127
  EXPECT_EQ(ppu_read(p(), 0x36) & 0xFF, 0x1Fu);
}

TEST_F(PpuRegs, OutOfRangeRegistersAreInert) {
  const Ppu before = *p();
  ppu_write(p(), 0x34, 0xFF);
  ppu_write(p(), 0x80, 0xFF);
  EXPECT_EQ(std::memcmp(&before.r, &p()->r, sizeof before.r), 0);
  EXPECT_EQ(ppu_read(p(), 0x00), 0u);
  EXPECT_EQ(ppu_read(p(), 0x40), 0u);
}

// Beam hook answering a fixed position for the render-read tests.
uint16_t s_h, s_v;
bool fixed_beam(uint16_t, uint16_t *h, uint16_t *v) {
  *h = s_h;
  *v = s_v;
  return true;
}

TEST_F(PpuRegs, CgramReadDuringRenderingSeesColourZero) {
  switches_reload();
  p()->cgram[0] = 0x1357;
  p()->cgram[5] = 0x2468;
  g_ppu_beam_hook = fixed_beam;
  s_h = 400;
  s_v = 50;
  apply({{0x21, 5}});
  EXPECT_EQ(ppu_read(p(), 0x3B) & 0xFF, 0x57u);
  EXPECT_EQ(ppu_read(p(), 0x3B) & 0xFF, 0x13u);
  EXPECT_EQ(p()->cgram_addr, 6);  // the address still steps
  // In the horizontal blank, or with a sub screen, the port reads normally.
  s_h = 1200;
  apply({{0x21, 5}});
  EXPECT_EQ(ppu_read(p(), 0x3B) & 0xFF, 0x68u);
  s_h = 400;
  apply({{0x2D, 0x01}, {0x21, 5}});
  EXPECT_EQ(ppu_read(p(), 0x3B) & 0xFF, 0x68u);
}

TEST_F(PpuRegs, OamReadDuringRangePassSeesTheEvaluatedSprite) {
  switches_reload();
  for (int s = 0; s < 128; s++) p()->oam[s * 2] = uint16_t(0xF000 | s);
  g_ppu_beam_hook = fixed_beam;
  s_v = 30;
  s_h = 4 * 19;  // dot 19: sprite ((19 + 1) >> 1) = 10
  apply({{0x02, 0x00}, {0x03, 0x00}});
  EXPECT_EQ(ppu_read(p(), 0x38) & 0xFF, 10u);
  EXPECT_EQ(p()->oam_second, 1);
  // Forced blank turns it off.
  apply({{0x00, 0x80}, {0x02, 0x00}});
  EXPECT_EQ(ppu_read(p(), 0x38) & 0xFF, 0x00u);
}

TEST_F(PpuRegs, OamReadDuringFetchPassSeesTheFetchedSprite) {
  switches_reload();
  for (int s = 0; s < 128; s++) p()->oam[s * 2] = 0xF000;  // every sprite at Y 240
  p()->oam[5 * 2] = 0x0077;                                 // sprite 5: X 0x77, Y 0
  g_ppu_beam_hook = fixed_beam;
  s_v = 3;
  s_h = 1200;  // dot 300: thirty steps into the fetch of line 3
  EXPECT_EQ(ppu_read(p(), 0x38) & 0xFF, 0x77u);
}

}  // namespace
}  // namespace ppuscene
