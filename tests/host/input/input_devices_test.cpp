// Seats, button edges through the gamepad map, stick sectors, trigger
// hysteresis and the commands they reach, without SDL.
#include "host/input/input_devices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/config/config.h"
#include "host/config/key_codes.h"
#include "host/config/keybinds.h"
#include "tests/host/input/input_fixture.h"

namespace {

using inputtest::InputFixture;

// Input-word bits (the machine's order) of the SNES buttons.
constexpr uint32_t kBitB = 1u << 0, kBitX = 1u << 9, kBitStart = 1u << 3, kBitUp = 1u << 4, kBitA = 1u << 8;

class InputDevices : public InputFixture {};

TEST_F(InputDevices, StickSectorsByTable) {
  struct Case {
    int x, y;
    uint8_t pad;
  } cases[] = {
      {20000, 0, 0x80},        {14142, 14142, 0xA0},   {3000, 1000, 0x00},    {0, -20000, 0x10},
      {0, 20000, 0x20},        {-20000, 0, 0x40},      {-14142, -14142, 0x50}, {14142, -14142, 0x90},
      {-14142, 14142, 0x60},   {32767, -32768, 0x90},
      // Sectors about 45 degrees wide around their direction: 15 degrees
      // off right stays right, 30 degrees goes to the diagonal, both ways.
      {20000, 5359, 0x80},     {20000, 11547, 0xA0},   {20000, -5359, 0x80},  {20000, -11547, 0x90},
      {5359, -20000, 0x10},    {11547, -20000, 0x90},  {-20000, 5359, 0x40},  {-5359, 20000, 0x20},
      // The dead zone is a circle: (2500, 2500) is outside 3,277 by length.
      {2300, 2300, 0x00},      {2400, 2400, 0xA0},
  };
  for (const Case &c : cases) EXPECT_EQ(StickPadFor(c.x, c.y, 3277), c.pad) << c.x << "," << c.y;
}

TEST_F(InputDevices, LeftStickAxesMoveTheSeatsDpad) {
  GamepadSeat *s = InputTakeSeat(0, 7, nullptr);
  HandleGamepadAxisInput(s, 0, 20000);
  EXPECT_EQ(s->stick_pad, 0x80);
  HandleGamepadAxisInput(s, 1, 20000);
  EXPECT_EQ(s->stick_pad, 0xA0);
  HandleGamepadAxisInput(s, 0, 0);
  EXPECT_EQ(s->stick_pad, 0x20);
  HandleGamepadAxisInput(s, 1, 100);
  EXPECT_EQ(s->stick_pad, 0);
  HandleGamepadAxisInput(s, 2, -5000);  // the right stick is only kept
  HandleGamepadAxisInput(s, 3, 6000);
  EXPECT_EQ(s->right_x, -5000);
  EXPECT_EQ(s->right_y, 6000);
  EXPECT_EQ(s->stick_pad, 0);
}

TEST_F(InputDevices, TriggerHysteresisByTable) {
  // L2 alone carries no command; its pressed bit shows the edges.
  complete();
  GamepadSeat *s = InputTakeSeat(0, 7, nullptr);
  struct Step {
    int value;
    bool pressed;
  } steps[] = {{0, false},     {13000, false}, {15999, false}, {17000, true},  {14000, true},
               {12000, true},  {11999, false}, {14000, false}, {16000, true},  {-32768, false}};
  for (int axis : {4, 5}) {
    const uint32_t bit = 1u << (axis == 4 ? 15 : 16);
    for (const Step &st : steps) {
      HandleGamepadAxisInput(s, axis, st.value);
      EXPECT_EQ((s->pressed & bit) != 0, st.pressed) << "axis " << axis << " value " << st.value;
    }
  }
}

TEST_F(InputDevices, DefaultControlsAndChordPrecedence) {
  complete();
  GamepadSeat *p1 = InputTakeSeat(0, 7, nullptr);
  GamepadSeat *p2 = InputTakeSeat(1, 8, nullptr);
  HandleGamepadInput(p1, 0, true);  // south button: SNES B
  HandleGamepadInput(p1, 1, true);  // east button: SNES A
  HandleGamepadInput(p2, 6, true);  // Start of player 2
  EXPECT_EQ(g_pad_buttons, kBitB | kBitA | (kBitStart << 12));
  HandleGamepadInput(p1, 0, true);  // a repeated edge changes nothing
  HandleGamepadInput(p1, 0, false);
  HandleGamepadInput(p1, 1, false);
  HandleGamepadInput(p2, 6, false);
  EXPECT_EQ(g_pad_buttons, 0u);
  // With L2 held, DpadUp is the volume hot key, not SNES Up.
  g_config.volume = 50;
  HandleGamepadAxisInput(p1, 4, 20000);
  HandleGamepadInput(p1, 11, true);
  EXPECT_EQ(g_config.volume, 55);
  EXPECT_EQ(g_pad_buttons & kBitUp, 0u);
  HandleGamepadInput(p1, 11, false);
  HandleGamepadAxisInput(p1, 4, 0);
  HandleGamepadInput(p1, 11, true);
  EXPECT_EQ(g_pad_buttons, kBitUp);
  EXPECT_EQ(g_config.volume, 55);
}

TEST_F(InputDevices, ReleasingASeatReleasesItsHeldCommands) {
  char turbo[] = "R2+X";
  ASSERT_TRUE(GamepadMapHandleLine("Turbo", turbo));
  complete();
  GamepadSeat *s = InputTakeSeat(0, 7, nullptr);
  HandleGamepadAxisInput(s, 5, 30000);  // R2 held
  HandleGamepadInput(s, 2, true);       // X: the turbo chord
  HandleGamepadInput(s, 3, true);       // north button: SNES X
  HandleGamepadAxisInput(s, 0, -20000);  // stick left
  ASSERT_TRUE(g_turbo);
  ASSERT_EQ(g_pad_buttons, kBitX);
  EXPECT_EQ(InputReleaseSeat(s), nullptr);
  EXPECT_FALSE(g_turbo);
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_EQ(s->joystick_id, -1);
  EXPECT_EQ(s->stick_pad, 0);
  EXPECT_EQ(s->pressed, 0u);
  EXPECT_EQ(kestrune_host_seat_gamepad_id(0), -1);
}

TEST_F(InputDevices, SeatChoiceByTable) {
  struct Case {
    const char *what;
    uint8_t enable0;
    int taken;  // seat already holding a device, -1 none
    int preferred, expect;
  } cases[] = {
      {"player index honoured", 1, -1, 1, 1},
      {"player index beyond the seats", 1, -1, 5, 0},
      {"no player index", 1, -1, -1, 0},
      {"preferred seat taken", 1, 1, 1, 0},
      {"first seat disabled", 0, -1, -1, 1},
      {"disabled and the other taken", 0, 1, -1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    InputSeatsReset();
    g_config.enable_gamepad[0] = c.enable0;
    if (c.taken >= 0) InputTakeSeat(c.taken, 40, nullptr);
    EXPECT_EQ(InputChooseSeat(c.preferred), c.expect);
  }
}

TEST_F(InputDevices, SeatIdsAndPresenceBits) {
  EXPECT_EQ(GetActiveControllers(), 0u);
  InputTakeSeat(0, 12, nullptr);
  int raw_handle = 0;
  InputTakeSeat(1, 13, &raw_handle);
  EXPECT_EQ(kestrune_host_seat_gamepad_id(0), 12);
  EXPECT_EQ(kestrune_host_seat_gamepad_id(1), -1);  // a raw joystick
  EXPECT_EQ(kestrune_host_seat_gamepad_id(8), -1);
  EXPECT_EQ(GetActiveControllers(), 3u << 30);
  EXPECT_EQ(InputSeatFor(13), &g_gamepad[1]);
  EXPECT_EQ(InputReleaseSeat(&g_gamepad[1]), &raw_handle);
  InputSeatsReset();
  g_config.source[1] = 1;  // player 2 on the keyboard
  EXPECT_EQ(GetActiveControllers(), 1u << 31);
}

TEST_F(InputDevices, CommandsOnOtherPlayersAndSwitches) {
  HandleCommand(kCmdControlsP2 + 6, true);       // player 2 A: bit 8 of pad 2
  HandleCommand(kCmdControlsP3 + 12 + 0, true);  // player 4 Up
  HandleCommand(kCmdControlsP3 + 5 * 12 + 11, true);  // player 8 R
  EXPECT_EQ(g_input_state, 1u << 20);
  EXPECT_EQ(g_seat_keymap[3], 1u << 4);
  EXPECT_EQ(g_seat_keymap[7], 1u << 11);
  HandleCommand(kCmdControlsP3 + 12 + 0, false);
  EXPECT_EQ(g_seat_keymap[3], 0u);
  struct Case {
    int before, after;
  } run_ahead[] = {{-5, 0}, {-1, 0}, {0, 1}, {2, 3}};
  for (const Case &c : run_ahead) {
    g_config.run_ahead = c.before;
    g_config_dirty = false;
    HandleCommand(kCmdToggleRunAhead, true);
    EXPECT_EQ(g_config.run_ahead, c.after) << c.before;
    EXPECT_TRUE(g_config_dirty);
    HandleCommand(kCmdToggleRunAhead, false);  // on press only
    EXPECT_EQ(g_config.run_ahead, c.after);
  }
  // Without a game that offers it, the launcher key asks for nothing.
  HandleCommand(kCmdOpenLauncher, true);
  EXPECT_FALSE(g_open_launcher_hotkey);
  // Pause toggles on presses only; unknown ids are ignored.
  HandleCommand(kCmdPause, true);
  HandleCommand(kCmdPause, false);
  HandleCommand(200, true);
  HandleCommand(-3, true);
  EXPECT_TRUE(g_paused);
}

TEST_F(InputDevices, KeyboardPlayersReadTheirOwnKeybindsSection) {
  // Each keyboard player reads its own [playerN] section: player 1's keys
  // reach bits 0-11, player 2's bits 12-23, players 3-8 their seat words.
  const std::string dir = testing::TempDir() + "/keyboard_players";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/keybinds.ini") << "[player1]\na = X\n[player2]\na = K\nup = I\n[player3]\nb = J\n";
  keybinds_load((dir + "/keybinds.ini").c_str());
  uint8_t keyboard[sc::kCount] = {};
  struct Case {
    uint32_t key;
    int source_mask;  // players on the keyboard, bit p for player p + 1
    uint32_t word;    // the machine's pads 1 and 2
    uint16_t seat3;
  } cases[] = {
      {sc::kA + ('x' - 'a'), 0x1, kBitA, 0},        {sc::kA + ('k' - 'a'), 0x3, kBitA << 12, 0},
      {sc::kA + ('i' - 'a'), 0x3, kBitUp << 12, 0},  {sc::kA + ('x' - 'a'), 0x2, 0, 0},
      {sc::kA + ('j' - 'a'), 0x7, 0, kBitB},         {sc::kA + ('j' - 'a'), 0x3, 0, 0},
  };
  for (const Case &c : cases) {
    for (int p = 0; p < 8; p++) g_config.source[p] = (c.source_mask >> p) & 1;
    std::memset(keyboard, 0, sizeof keyboard);
    keyboard[c.key] = 1;
    PollLocalControls(keyboard);
    EXPECT_EQ(g_input_state, c.word) << c.key << " sources " << c.source_mask;
    EXPECT_EQ(g_seat_keys[2], c.seat3) << c.key << " sources " << c.source_mask;
  }
  for (int p = 1; p <= 8; p++) keybinds_reset_player(p);
}

}  // namespace
