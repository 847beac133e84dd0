// Controller ports: serial reads after a strobe, the auto-joypad registers,
// the multitap's pad selection by the IO lines, and the state blob.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/state/state_stream.h"
#include "snes/machine/machine_fixture.h"

namespace machinetest {
namespace {

class JoypadTest : public MachineTest {
 protected:
  void strobe() {
    snes_writeReg(snes, 0x4016, 1);
    snes_writeReg(snes, 0x4016, 0);
  }
  std::vector<int> serial(uint16_t reg, int n, uint8_t mask = 1) {
    std::vector<int> bits;
    for (int i = 0; i < n; i++) bits.push_back(snes_readReg(snes, reg) & mask);
    return bits;
  }
};

TEST_F(JoypadTest, SerialReadOfBAndRight) {
  snes->pad1_input = kPadB | kPadRight;
  strobe();
  EXPECT_EQ(serial(0x4016, 16), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(serial(0x4016, 3), (std::vector<int>{1, 1, 1}));
}

TEST_F(JoypadTest, SerialOrderAndAutoReadBitsFollowTheConsole) {
  // Serial read n returns button n; the auto-read registers hold the same
  // buttons as the console documents them ($4219: B Y Sel Start Up Down Left
  // Right from bit 7; $4218: A X L R from bit 7).
  struct Button {
    uint16_t mask;
    uint16_t reg;
    uint8_t bit;
  };
  const Button buttons[] = {
      {kPadB, 0x4219, 7},     {kPadY, 0x4219, 6},    {kPadSelect, 0x4219, 5}, {kPadStart, 0x4219, 4},
      {kPadUp, 0x4219, 3},    {kPadDown, 0x4219, 2}, {kPadLeft, 0x4219, 1},   {kPadRight, 0x4219, 0},
      {kPadA, 0x4218, 7},     {kPadX, 0x4218, 6},    {kPadL, 0x4218, 5},      {kPadR, 0x4218, 4},
  };
  for (int i = 0; i < 12; i++) {
    snes->pad2_input = buttons[i].mask;
    strobe();
    std::vector<int> expect(16, 0);
    expect[i] = 1;
    EXPECT_EQ(serial(0x4017, 16), expect) << "button " << i;
    // Port 2's auto-read registers are $421A/$421B.
    snes->pad1_input = buttons[i].mask;
    EXPECT_EQ(snes_readReg(snes, buttons[i].reg), 1 << buttons[i].bit) << "button " << i;
    EXPECT_EQ(snes_readReg(snes, uint16_t(buttons[i].reg + 2)), 1 << buttons[i].bit) << "button " << i;
    EXPECT_EQ(snes_readReg(snes, uint16_t(buttons[i].reg ^ 1)), 0) << "button " << i;
  }
}

TEST_F(JoypadTest, PadsOfAnInputWordReachBothPorts) {
  // Input word: pad 1 in bits 0-11, pad 2 in bits 12-23.
  const uint32_t input = (uint32_t(kPadA) << 12) | kPadStart;
  snes->pad1_input = uint16_t(input & 0xFFF);
  snes->pad2_input = uint16_t((input >> 12) & 0xFFF);
  EXPECT_EQ(snes_readReg(snes, 0x4219), 0x10);
  EXPECT_EQ(snes_readReg(snes, 0x421A), 0x80);
  EXPECT_EQ(snes_readReg(snes, 0x421C), 0x00);  // no multitap: zero
}

TEST_F(JoypadTest, StrobeHighReadsLiveB) {
  snes->pad1_input = kPadB;
  snes_writeReg(snes, 0x4016, 1);
  EXPECT_EQ(serial(0x4016, 4), (std::vector<int>{1, 1, 1, 1}));
  snes->pad1_input = 0;
  EXPECT_EQ(snes_readReg(snes, 0x4016), 0);
  EXPECT_EQ(snes->serial_count1, 0);
}

TEST_F(JoypadTest, SerialPositionAndCountSaturate) {
  strobe();
  for (int i = 0; i < 300; i++) snes_readReg(snes, 0x4016);
  EXPECT_EQ(g_jp.serial_pos[0][0], 255);
  EXPECT_EQ(snes->serial_count1, 16);
  EXPECT_EQ(snes->serial_count2, 0);
}

TEST_F(JoypadTest, AutoReadRegisterOfA) {
  snes->pad1_input = kPadA;
  EXPECT_EQ(snes_readReg(snes, 0x4218), 0x80);
  EXPECT_EQ(snes_readReg(snes, 0x4219), 0x00);
}

TEST_F(JoypadTest, MultitapOnPort2FollowsIoLine) {
  joypad_set_multitap(1, true);
  for (int p = 0; p < 5; p++) joypad_set_pad(p, uint16_t(1u << p));  // pad p holds bit p
  snes_writeReg(snes, 0x4201, 0x80);  // IO line 2 high: pads 1 and 2
  strobe();
  std::vector<int> bits = serial(0x4017, 18, 3);
  for (int i = 0; i < 16; i++) {
    const int want = (i == 1 ? 1 : 0) | (i == 2 ? 2 : 0);
    EXPECT_EQ(bits[i], want) << "read " << i;
  }
  EXPECT_EQ(bits[16], 3);  // both connected
  EXPECT_EQ(bits[17], 3);

  snes_writeReg(snes, 0x4201, 0x00);  // IO line 2 low: pads 3 and 4, own position
  bits = serial(0x4017, 17, 3);
  for (int i = 0; i < 16; i++) {
    const int want = (i == 3 ? 1 : 0) | (i == 4 ? 2 : 0);
    EXPECT_EQ(bits[i], want) << "read " << i;
  }
  EXPECT_EQ(bits[16], 3);

  joypad_set_connected(4, false);
  strobe();
  bits = serial(0x4017, 17, 3);
  EXPECT_EQ(bits[16], 1);
  // Strobe high on a multitap port answers 2.
  snes_writeReg(snes, 0x4016, 1);
  EXPECT_EQ(snes_readReg(snes, 0x4017), 2);
}

TEST_F(JoypadTest, MultitapOnPort1MovesPort2ToPad4) {
  joypad_set_multitap(0, true);
  EXPECT_EQ(joypad_player_count(), 5);
  joypad_set_pad(4, kPadB);
  joypad_set_pad(1, kPadY);
  strobe();
  EXPECT_EQ(snes_readReg(snes, 0x4017) & 1, 1);  // pad 4's B
  snes_writeReg(snes, 0x4201, 0xC0);
  strobe();
  EXPECT_EQ(serial(0x4016, 2, 3), (std::vector<int>{0, 2}));  // pads 0 and 1, Y on line 2
}

TEST_F(JoypadTest, SetMultitapMarksConnectedOnce) {
  for (int p = 0; p < 8; p++) joypad_set_connected(p, false);
  joypad_set_multitap(1, true);
  EXPECT_EQ(joypad_player_count(), 5);
  for (int p = 0; p < 8; p++) EXPECT_EQ(joypad_get_connected(p), p < 5) << p;
  joypad_set_connected(3, false);
  joypad_set_multitap(1, true);  // no change: nothing marked again
  EXPECT_FALSE(joypad_get_connected(3));
  joypad_set_multitap(1, false);
  EXPECT_EQ(joypad_player_count(), 2);
  int connected = 0;
  for (int p = 0; p < 8; p++) connected += joypad_get_connected(p);
  EXPECT_EQ(connected, 4);  // 0-2 and 4 stay; 3 was cleared
  joypad_set_multitap(0, true);
  joypad_set_multitap(1, true);
  EXPECT_EQ(joypad_player_count(), 8);
}

TEST_F(JoypadTest, AutoReadAtVblankWithMultitaps) {
  joypad_set_multitap(0, true);
  joypad_set_multitap(1, true);
  for (int p = 0; p < 8; p++) joypad_set_pad(p, uint16_t(1u << p));
  EXPECT_EQ(snes_readReg(snes, 0x4218), 0);  // nothing read yet
  snes_writeReg(snes, 0x4201, 0xC0);         // both selects 0
  snes_writeReg(snes, 0x4200, 0x01);
  snes_sync_master_clock(snes, 225 * 1364 + 10);
  ASSERT_EQ(g_jp.auto_read_valid, 1);
  // Register pairs: port 1 line 1, port 2 line 1, port 1 line 2, port 2 line 2.
  const uint16_t want[4] = {joypad_auto_read_word(1 << 0), joypad_auto_read_word(1 << 4),
                            joypad_auto_read_word(1 << 1), joypad_auto_read_word(1 << 5)};
  for (int k = 0; k < 4; k++) {
    const uint16_t got = uint16_t(snes_readReg(snes, uint16_t(0x4218 + 2 * k)) |
                                  snes_readReg(snes, uint16_t(0x4219 + 2 * k)) << 8);
    EXPECT_EQ(got, want[k]) << k;
  }
  EXPECT_EQ(snes->serial_count1, 16);
  EXPECT_EQ(g_jp.serial_pos[0][0], 16);
  // After the auto-read a serial read continues past the 16 buttons.
  EXPECT_EQ(snes_readReg(snes, 0x4016), 3);
}

TEST_F(JoypadTest, AutoReadLatchesPadWords) {
  snes->pad1_input = kPadX;
  snes->pad2_input = kPadL;
  joypad_auto_read(snes);
  EXPECT_EQ(snes->latched_pad1, kPadX);
  EXPECT_EQ(snes->latched_pad2, kPadL);
  EXPECT_EQ(g_jp.auto_read[0], joypad_auto_read_word(kPadX));
  EXPECT_EQ(g_jp.auto_read[1], joypad_auto_read_word(kPadL));
  EXPECT_EQ(g_jp.auto_read[2], 0);
  // Serial reads now answer 1.
  EXPECT_EQ(snes_readReg(snes, 0x4016), 1);
}

TEST_F(JoypadTest, OutOfRangeIsIgnored) {
  joypad_set_pad(8, 0xFFF);
  joypad_set_pad(-1, 0xFFF);
  EXPECT_EQ(joypad_get_pad(8), 0);
  EXPECT_FALSE(joypad_get_connected(9));
  joypad_set_multitap(2, true);
  EXPECT_FALSE(joypad_get_multitap(2));
  EXPECT_EQ(joypad_read_port(snes, 2), 1);
  EXPECT_EQ(joypad_read_port(nullptr, 0), 1);
  joypad_set_pad(0, 0xFFFF);
  EXPECT_EQ(joypad_get_pad(0), 0xFFF);
  EXPECT_EQ(joypad_auto_read_reg_addr(snes, 0x4217), 0);
}

TEST_F(JoypadTest, ResetKeepsMultitapsAndBlobRoundTrips) {
  joypad_set_multitap(0, true);
  joypad_set_pad(3, kPadR);
  snes_reset(snes, false);
  EXPECT_TRUE(joypad_get_multitap(0));
  EXPECT_EQ(joypad_get_pad(3), 0);
  EXPECT_TRUE(joypad_get_connected(4));
  EXPECT_FALSE(joypad_get_connected(5));

  joypad_set_pad(3, kPadR);
  size_t size = 0;
  ASSERT_NE(joypad_state_blob(&size), nullptr);
  ASSERT_EQ(size, 58u);
  uint8_t buf[58];
  MemorySaveLoadStream w;
  memory_stream_open(&w, buf, sizeof buf, true);
  joypad_saveload(&w.base);
  ASSERT_EQ(w.position, 58u);
  joypad_set_pad(3, 0);
  joypad_set_multitap(0, false);
  MemorySaveLoadStream r;
  memory_stream_open(&r, buf, sizeof buf, false);
  joypad_saveload(&r.base);
  EXPECT_EQ(joypad_get_pad(3), kPadR);
  EXPECT_TRUE(joypad_get_multitap(0));
  joypad_saveload(nullptr);  // nothing to do
}

}  // namespace
}  // namespace machinetest
