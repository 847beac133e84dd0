// Pad self-tests: the guest-button names, the binding codes pressed on a
// real virtual pad, and the program's probe and gesture runs with their
// verdicts and exit statuses.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/selftest/pad_selftest.h"
#include "support/test_support.h"

namespace {

TEST(PadProbeBits, NamesInBitOrderOrADash) {
  const struct {
    // Bit n stands for the nth name counting from B at bit 0: 0x804 is bits 2 and 11, so Select
    // and R. The names come out lowest bit first, joined by "+", and bits above 11 are dropped,
    // which leaves the same dash as no bits at all.
    uint32_t bits;
    const char *text;
  } cases[] = {
      {0x804, "Select+R"},
      {0, "-"},
      {0x001, "B"},
      {0x0F0, "Up+Down+Left+Right"},
      {0xFFF, "B+Y+Select+Start+Up+Down+Left+Right+A+X+L+R"},
      {0xF000, "-"},  // above the 12 guest buttons
  };
  for (const auto &c : cases) {
    // The longest expected text, with all twelve names, is 43 characters plus its terminator.
    char text[96];
    PadProbeBits(c.bits, text);
    EXPECT_STREQ(text, c.text) << std::hex << c.bits;
  }
}

class SelftestPad : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body but TearDown still runs, so joy_ stays null until the
  // pad is known to be open.
  void SetUp() override {
    // SDL reads this hint from the environment; it keeps joystick input flowing without a focused
    // window, which these tests never create. It is set before the subsystem starts.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    g_selftest_pad = SelftestPadOpen("kestrune self-test pad", 0);
    ASSERT_NE(g_selftest_pad, nullptr) << SDL_GetError();
    joy_ = static_cast<SDL_Joystick *>(g_selftest_pad);
  }
  void TearDown() override {
    if (joy_) {
      // The instance id has to be read while the joystick is still open. Detaching takes a device
      // index instead, which can shift as devices come and go, so the loop below finds the index
      // that now carries this id.
      const SDL_JoystickID id = SDL_JoystickInstanceID(joy_);
      SDL_JoystickClose(joy_);
      for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    // The global held the handle just closed; clearing it keeps later tests in the process from
    // pressing buttons on it.
    g_selftest_pad = nullptr;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  // Buttons 0-14 that read pressed, as a bit set.
  uint32_t pressed() {
    // Values set on a virtual joystick become readable only after an update, so presses made just
    // before this call would otherwise be missed.
    SDL_JoystickUpdate();
    uint32_t bits = 0;
    for (int b = 0; b < 15; b++)
      if (SDL_JoystickGetButton(joy_, b)) bits |= 1u << b;
    return bits;
  }
  int axis(int a) {
    SDL_JoystickUpdate();
    return SDL_JoystickGetAxis(joy_, a);
  }
  // The same handle as g_selftest_pad, closed by TearDown.
  SDL_Joystick *joy_ = nullptr;
};

TEST_F(SelftestPad, TheVirtualPadHasTheGamepadShape) {
  EXPECT_EQ(SDL_JoystickNumButtons(joy_), 15);
  EXPECT_EQ(SDL_JoystickNumAxes(joy_), 6);
  EXPECT_STREQ(SDL_JoystickName(joy_), "kestrune self-test pad");
}

TEST_F(SelftestPad, BindingCodesPressButtonsAxesOrButtonSets) {
  // Three code ranges are covered: small codes name one button, codes from 100 name an axis and
  // direction, and codes from 1000 carry a bit set of buttons. Zero and negative codes press
  // nothing.
  const struct {
    int code;
    uint32_t buttons;
    int axis, value;  // axis -1: none moved
  } cases[] = {
      {7, 1u << 6, -1, 0},              // button code - 1: start
      {1, 1u << 0, -1, 0},              // south
      {1005, 1u << 0 | 1u << 2, -1, 0}, // bits 0 and 2 of 5
      {103, 0, 1, 32767},               // (103 - 100) / 2 = axis 1, odd: positive
      {108, 0, 4, -32768},              // axis 4, even: negative
      {0, 0, -1, 0},
      {-3, 0, -1, 0},
  };
  for (const auto &c : cases) {
    // Presses stay down until released, so without this the start button of the first row would
    // still show in the second.
    SelftestPadReleaseAll();
    SelftestPadBinding(c.code);
    EXPECT_EQ(pressed(), c.buttons) << c.code;
    if (c.axis >= 0) EXPECT_EQ(axis(c.axis), c.value) << c.code;
  }
}

TEST_F(SelftestPad, ReleasingAllCentresTheSticksAndRestsTheLeftTrigger) {
  // 0x7FFF has bits 0 to 14 set, which holds down all 15 buttons at once.
  SelftestPadBinding(1000 + 0x7FFF);
  SelftestPadAxis(g_selftest_pad, 0, 12000);
  SelftestPadAxis(g_selftest_pad, 5, 32767);
  EXPECT_EQ(pressed(), 0x7FFFu);
  SelftestPadReleaseAll();
  EXPECT_EQ(pressed(), 0u);
  EXPECT_EQ(axis(0), 0);
  EXPECT_EQ(axis(5), 0);
  // Axis 4 rests at the bottom of its range, not at the middle like the others checked here.
  EXPECT_EQ(axis(4), -32768);
}

// ---- the program ----

const std::string &game() { return testsupport::private_program(KESTRUNE_GAME); }

// Runs the game in dir and returns its exit status, with its stderr in err. The redirections work
// left to right: stderr first takes over the captured stdout, then stdout goes to /dev/null;
// swapped, both would be discarded. Paths are wrapped in single quotes, so they must not contain
// one.
int run_game(const std::string &dir, const std::string &env, int frames, std::string *err) {
  const std::string cmd = "cd '" + dir + "' && " + env +
                          " KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" + game() +
                          "' --rom '" + testsupport::rom_path("script_probe") + "' --config '" + dir +
                          "/config.ini' --exit-at-frame " + std::to_string(frames) + " 2>&1 >/dev/null";
  return testsupport::run_command(cmd, err);
}

// The search resumes one character after the last match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(PadSelftestProgram, TheProbeWalksEveryControlAndEndsWithItsDoneLine) {
  const std::string dir = testsupport::make_temp_dir();
  std::string err;
  EXPECT_EQ(run_game(dir, "KESTRUNE_PAD_PROBE=5", 200, &err), 0) << err;
  EXPECT_NE(err.find("[overlay_selftest_pad] virtual gamepad attached\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[pad_probe] virtual gamepad on player 1: seated\n"), std::string::npos) << err;
  EXPECT_EQ(count(err, "[pad_probe] player1 "), 29u) << err;
  // The searched text stops before the player number, so this total spans the players, while the
  // pad count above is for player 1 alone.
  EXPECT_EQ(count(err, "[key_probe] player"), 24u) << err;
  // The pad reaches the guest through the default gamepad map: SDL's
  // south button is the console's B, the back button Select.
  EXPECT_NE(err.find("[pad_probe] player1 a -> guest B, command none\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[pad_probe] player1 back -> guest Select, command none\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[pad_probe] player1 leftstick-right -> guest Right, command none\n"), std::string::npos) << err;
  const size_t done = err.find("[pad_probe] done\n");
  ASSERT_NE(done, std::string::npos) << err;
  // Position order in the log stands for time order. If the control's line were absent, find would
  // give npos and the comparison would fail as well.
  EXPECT_GT(done, err.find("[pad_probe] player1 lefttrigger+rightshoulder -> "));
  std::filesystem::remove_all(dir);
}

TEST(PadSelftestProgram, ACommaOneSeatsTheProbePadOnPlayerTwo) {
  const std::string dir = testsupport::make_temp_dir();
  std::string err;
  // The number after the comma counts players from zero, so 1 is player 2; the test above leaves
  // it out and gets player 1.
  EXPECT_EQ(run_game(dir, "KESTRUNE_PAD_PROBE=5,1", 200, &err), 0) << err;
  EXPECT_NE(err.find("[pad_probe] virtual gamepad on player 2: seated\n"), std::string::npos) << err;
  EXPECT_EQ(count(err, "[pad_probe] player2 "), 29u) << err;
  EXPECT_NE(err.find("[pad_probe] player2 dpup -> guest Up, command none\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[pad_probe] done\n"), std::string::npos) << err;
  std::filesystem::remove_all(dir);
}

TEST(PadSelftestProgram, ANegativeFrameSelectsNoTest) {
  const std::string dir = testsupport::make_temp_dir();
  std::string err;
  EXPECT_EQ(run_game(dir, "KESTRUNE_OVERLAY_SELFTEST_PAD=-1", 20, &err), 0) << err;
  EXPECT_EQ(err.find("[overlay_selftest_pad]"), std::string::npos) << err;
  std::filesystem::remove_all(dir);
}

TEST(PadSelftestProgram, TheGestureVerdictAndTheExitStatusAgree) {
  // Whether the browser and rewind loops report back decides the verdict;
  // a FAIL verdict must end the process with status 4, an ok one with 0.
  const std::string dir = testsupport::make_temp_dir();
  std::string err;
  const int status = run_game(dir, "KESTRUNE_OVERLAY_SELFTEST_PAD=5", 140, &err);
  EXPECT_NE(err.find("[overlay_selftest_pad] frame 5: holding Select+R on the pad\n"), std::string::npos) << err;
  // The second gesture comes 60 frames after the first, 5 + 60 = 65, and the run of 140 frames
  // leaves time for it to finish.
  EXPECT_NE(err.find("[overlay_selftest_pad] frame 65: holding Select+R3 on the pad\n"), std::string::npos) << err;
  const bool failed = err.find("[overlay_selftest_pad] FAIL\n") != std::string::npos;
  const bool passed =
      err.find("[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n") != std::string::npos;
  // Exactly one verdict must be printed: with both or neither, the two flags are equal and the
  // test stops here.
  ASSERT_NE(failed, passed) << err;
  EXPECT_EQ(status, failed ? 4 : 0) << err;
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The modal loops' side: what a browser or rewind pass does for the test.
TEST(PadSelftestModal, PassesRecordTheOpeningAndGiveUpAfterForty) {
  g_selftest_pad = nullptr;  // presses do nothing without a pad
  g_selftest_pad_opened = 0;
  // The failure provoked below is deliberate, so the earlier value is kept and put back at the
  // end.
  const int failed = g_selftest_pad_failed;
  g_selftest_pad_phase = 0;
  OverlaySelftestPadTick(0);  // no test phase: nothing recorded
  EXPECT_EQ(g_selftest_pad_opened, 0u);
  g_selftest_pad_phase = 2;
  OverlaySelftestPadTick(0);
  // Phase 2 is the rewind pass, as the message below shows, and its opening is recorded as the
  // value 2.
  EXPECT_EQ(g_selftest_pad_opened, 2u);
  testing::internal::CaptureStderr();
  // Pumps 1 to 39 must stay silent and leave the failure flag alone; the limit strikes at pump 40.
  for (int pump = 1; pump < 40; pump++) OverlaySelftestPadTick(pump);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_selftest_pad_failed, failed);
  testing::internal::CaptureStderr();
  OverlaySelftestPadTick(40);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[overlay_selftest_pad] FAIL: rewind did not close from the pad within 40 pumps\n");
  EXPECT_EQ(g_selftest_pad_failed, 1);
  // These globals outlive the test, so a leftover phase or opening could mislead a later one in
  // the same process.
  g_selftest_pad_phase = 0;
  g_selftest_pad_failed = failed;
  g_selftest_pad_opened = 0;
}

}  // namespace
