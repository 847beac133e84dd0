// The launcher's gamepads against SDL's virtual game controllers: which pads
// a poll lists and opens, the log line of each opening, unplugging and
// plugging in again, the rest and held-button queries, and shutdown. Last,
// the frame loop's own pad list on a real window.
#include "launcher/window/platform/launcher_input.h"
#include "tests/launcher/virtual_pad.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/launcher_backend.h"
#include "launcher/window/platform/launcher_platform.h"
#include "launcher/window/ui/launcher_panels.h"

namespace {

// One plugged-in virtual pad, with the test's own handle for setting its
// inputs.
struct VirtualPad {
  // Stays -1 when attaching fails, which is what the callers' id checks look for.
  SDL_JoystickID id = -1;
  SDL_Joystick *joy = nullptr;
};

// SDL's device indices shift as pads come and go while an instance id stays with its pad, so the
// index is looked up afresh on every use. Returns -1 when SDL no longer lists the pad.
int device_of(SDL_JoystickID id) {
  for (int i = 0; i < SDL_NumJoysticks(); i++)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
  return -1;
}

// The pad gets every axis and button SDL's game controllers know, so the tests can use the
// SDL_CONTROLLER_* constants directly as raw axis and button numbers. On failure the defaults come
// back, id -1 and a null handle.
VirtualPad plug_in() {
  VirtualPad p;
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                               SDL_CONTROLLER_BUTTON_MAX, 0);
  if (device < 0) return p;
  p.id = SDL_JoystickGetDeviceInstanceID(device);
  // SDL counts the opens of a joystick, so this handle keeps working after the launcher closes its
  // own. It may be null while id is valid, so plug() checks both.
  p.joy = SDL_JoystickOpen(device);
  return p;
}

// Resetting the entry makes a second unplug harmless: the handle is null and id -1 matches no
// listed device.
void unplug(VirtualPad &p) {
  if (p.joy) SDL_JoystickClose(p.joy);
  // Looked up only now, since an earlier unplug may have moved this pad to a lower index.
  const int device = device_of(p.id);
  if (device >= 0) SDL_JoystickDetachVirtual(device);
  p = VirtualPad{};
  SDL_JoystickUpdate();
}

// Runs SDL's joystick side on the dummy video driver. The tests compare exact counts, and ids by
// position in pads_, so pads_ has to stay in the order of plugging in.
class LauncherInput : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    // Any other pad would shift those counts and positions. A skip here leaves out the test body,
    // but TearDown still runs.
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is connected";
  }
  void TearDown() override {
    // The launcher lets go of its controllers first, while the devices and the SDL subsystems
    // behind them still exist.
    launcher_input_shutdown();
    for (VirtualPad &p : pads_) unplug(p);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
  }
  void plug(int n) {
    for (int i = 0; i < n; i++) {
      // Stored before the checks, so TearDown also detaches a pad that attached but would not
      // open. A failed ASSERT leaves only this helper, not the test that called it.
      pads_.push_back(plug_in());
      ASSERT_GE(pads_.back().id, 0) << SDL_GetError();
      ASSERT_NE(pads_.back().joy, nullptr) << SDL_GetError();
    }
  }
  int poll(LauncherGamepad *out, int max) { return launcher_input_poll(out, max, false); }

  std::vector<VirtualPad> pads_;
};

// Collects the ids in log order. A line counts only if it matches in full, with a non-empty name
// and a GUID of 32 lower-case hex digits, so a malformed opening line shows up as a missing id.
// The mapping may be empty.
std::vector<uint32_t> opened_ids(const std::string &log) {
  static const std::regex line(
      R"(\[launcher\] gamepad opened: id=(\d+) name="[^"]+" guid=[0-9a-f]{32} mapping="[^"]*"\n)");
  std::vector<uint32_t> ids;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    ids.push_back(uint32_t(std::stoul((*it)[1])));
  return ids;
}

// The value is the one the game-controller side should report; RestAndHeldButtons reads each axis
// back to confirm it.
void set_axis(SDL_GameController *pad, SDL_Joystick *joy, int axis, int value) {
  virtual_pad_set_axis(pad, joy, axis, value);
}

// SDL finds only pads opened through its game-controller calls here, so the test's own joystick
// handle does not make a pad count as open.
bool is_open(SDL_JoystickID id) { return SDL_GameControllerFromInstanceID(id) != nullptr; }

// The tests below rest on this: SDL lists a virtual pad as a game
// controller of its own accord, so the poll sees it without help.
TEST_F(LauncherInput, VirtualPadsAreGameControllers) {
  pads_.push_back(plug_in());
  ASSERT_GE(pads_[0].id, 0) << SDL_GetError();
  EXPECT_TRUE(SDL_IsGameController(device_of(pads_[0].id)));
  char *mapping = SDL_GameControllerMappingForDeviceIndex(device_of(pads_[0].id));
  EXPECT_NE(mapping, nullptr);
  // SDL allocates the mapping string and leaves freeing it to the caller.
  SDL_free(mapping);
}

TEST_F(LauncherInput, PollListsAtMostTheLimitInSdlOrder) {
  // One more than the eight a poll lists at most, so a limit of 20 shows the cap: eight records,
  // not nine.
  plug(9);
  struct Case {
    const char *what;
    int max;
    bool null_out;
    bool with_gyro;
    int expect;
  };
  const Case cases[] = {
      {"nine pads, limit 8", 8, false, false, 8}, {"limit above the table", 20, false, false, 8},
      {"limit 3", 3, false, false, 3},            {"limit 0", 0, false, false, 0},
      {"negative limit", -1, false, false, 0},    {"null records", 8, true, false, 0},
      {"with the gyroscope", 8, false, true, 8},
  };
  for (const Case &c : cases) {
    // Ten records have room for all nine pads, so a poll that ignored the cap would still write
    // inside the array, where the byte check below finds it.
    LauncherGamepad out[10];
    // A fill pattern that tells untouched bytes from written ones.
    std::memset(out, 0xab, sizeof out);
    const int n = launcher_input_poll(c.null_out ? nullptr : out, c.max, c.with_gyro);
    EXPECT_EQ(n, c.expect) << c.what;
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(out[i].id, uint32_t(pads_[size_t(i)].id)) << c.what << " record " << i;
      EXPECT_GT(std::strlen(out[i].name), 0u) << c.what;
      EXPECT_TRUE(std::regex_match(out[i].guid, std::regex("[0-9a-f]{32}"))) << c.what << " " << out[i].guid;
      // Virtual pads carry no gyroscope, so no reading may be claimed.
      EXPECT_EQ(out[i].gyro_valid, 0) << c.what;
    }
    // Nothing written past the limit.
    const int limit = c.null_out ? 0 : std::max(0, std::min(c.max, 8));
    // With limit 3, for example, all bytes of the seven records after the third must still be
    // 0xab. With null records the limit is 0 and the whole array is checked.
    const unsigned char *tail = reinterpret_cast<const unsigned char *>(out + limit);
    for (size_t b = 0; b < sizeof out - sizeof(LauncherGamepad) * size_t(limit); b++)
      ASSERT_EQ(tail[b], 0xab) << c.what << " byte " << b << " past the limit";
  }
}

TEST_F(LauncherInput, EachOpeningIsLoggedOnceAndUnpluggedPadsClose) {
  plug(2);
  LauncherGamepad out[8];
  testing::internal::CaptureStdout();
  ASSERT_EQ(poll(out, 8), 2);
  // The second poll falls within the same capture: two polls and two pads must give two lines, not
  // four.
  ASSERT_EQ(poll(out, 8), 2);
  EXPECT_EQ(opened_ids(testing::internal::GetCapturedStdout()),
            (std::vector<uint32_t>{uint32_t(pads_[0].id), uint32_t(pads_[1].id)}));
  EXPECT_TRUE(is_open(pads_[0].id));
  EXPECT_TRUE(is_open(pads_[1].id));

  // Copied because unplug() resets the entry.
  const SDL_JoystickID gone = pads_[1].id;
  unplug(pads_[1]);
  pads_.pop_back();
  EXPECT_TRUE(is_open(pads_[0].id));
  // This poll is what makes the launcher drop the pad that went away; the one still plugged in
  // moves on as the only record.
  ASSERT_EQ(poll(out, 8), 1);
  EXPECT_EQ(out[0].id, uint32_t(pads_[0].id));
  EXPECT_FALSE(is_open(gone));

  // The first pad is still open from before, so only the newcomer's id may appear in this capture.
  testing::internal::CaptureStdout();
  plug(1);
  ASSERT_EQ(poll(out, 8), 2);
  EXPECT_EQ(opened_ids(testing::internal::GetCapturedStdout()), std::vector<uint32_t>{uint32_t(pads_[1].id)});
  EXPECT_TRUE(is_open(pads_[1].id));

  // With none left, the poll closes the rest.
  const SDL_JoystickID last[2] = {pads_[0].id, pads_[1].id};
  // unplug() wipes the ids, hence the copies in last.
  for (VirtualPad &p : pads_) unplug(p);
  pads_.clear();
  EXPECT_EQ(poll(out, 8), 0);
  EXPECT_FALSE(is_open(last[0]));
  EXPECT_FALSE(is_open(last[1]));
}

// A pad is at rest while no button is held and each axis stays under 8,000 in magnitude: -7,999
// passes, -8,000 does not. The mask has one bit per SDL button number, so d-pad right, number 14,
// gives 1 << 14.
TEST_F(LauncherInput, RestAndHeldButtons) {
  constexpr int kNone = -1;
  struct Case {
    const char *what;
    int axis;  // SDL's game-controller axis, or kNone
    int16_t value;
    int button;  // or kNone
    bool at_rest;
    uint32_t mask;
  };
  const Case cases[] = {
      {"untouched", kNone, 0, kNone, true, 0},
      {"left trigger 8,000", SDL_CONTROLLER_AXIS_TRIGGERLEFT, 8000, kNone, false, 0},
      {"left trigger 7,999", SDL_CONTROLLER_AXIS_TRIGGERLEFT, 7999, kNone, true, 0},
      {"right trigger 8,000", SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 8000, kNone, false, 0},
      {"left stick -7,999", SDL_CONTROLLER_AXIS_LEFTX, -7999, kNone, true, 0},
      {"left stick -8,000", SDL_CONTROLLER_AXIS_LEFTX, -8000, kNone, false, 0},
      {"left stick 7,999", SDL_CONTROLLER_AXIS_LEFTX, 7999, kNone, true, 0},
      {"right stick 8,000", SDL_CONTROLLER_AXIS_RIGHTY, 8000, kNone, false, 0},
      {"A held", kNone, 0, SDL_CONTROLLER_BUTTON_A, false, 1u << 0},
      {"d-pad right held", kNone, 0, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false, 1u << 14},
      {"fourth paddle held", kNone, 0, SDL_CONTROLLER_BUTTON_PADDLE4, false, 1u << 19},
  };
  plug(1);
  LauncherGamepad out[8];
  ASSERT_EQ(poll(out, 8), 1);
  const uint32_t id = uint32_t(pads_[0].id);
  SDL_GameController *pad = SDL_GameControllerFromInstanceID(pads_[0].id);
  ASSERT_NE(pad, nullptr);
  for (const Case &c : cases) {
    // Every axis and button is written for every case, so nothing held in one case carries over
    // into the next.
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++) set_axis(pad, pads_[0].joy, a, a == c.axis ? c.value : 0);
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++) SDL_JoystickSetVirtualButton(pads_[0].joy, b, b == c.button);
    SDL_GameControllerUpdate();
    // Checks what SDL reports after its mapping. If the mapping changed the values, the cases one
    // step either side of 8,000 would prove nothing about the limit.
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++)
      ASSERT_EQ(SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(a)), a == c.axis ? c.value : 0)
          << c.what << " axis " << a;
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), c.at_rest) << c.what;
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), c.mask) << c.what;
  }
  // X is button 2 and Start button 6, so the mask is 4 + 64 = 68.
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++)
    SDL_JoystickSetVirtualButton(pads_[0].joy, b, b == SDL_CONTROLLER_BUTTON_X || b == SDL_CONTROLLER_BUTTON_START);
  SDL_GameControllerUpdate();
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), (1u << 2) | (1u << 6)) << "two buttons at once";
}

TEST_F(LauncherInput, PadsNotOpenReadAsAtRestWithNoButtons) {
  plug(2);
  LauncherGamepad out[8];
  // Only the first pad is polled, so the second is listed by SDL but never
  // opened here.
  ASSERT_EQ(poll(out, 1), 1);
  // A is held on both pads, and the second one's stick is pushed too, so a reading of rest and no
  // buttons there can only come from the pad not being open.
  for (VirtualPad &p : pads_) SDL_JoystickSetVirtualButton(p.joy, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(pads_[1].joy, SDL_CONTROLLER_AXIS_LEFTX, 30000);
  SDL_GameControllerUpdate();
  EXPECT_FALSE(launcher_input_gamepad_at_rest(uint32_t(pads_[0].id)));
  EXPECT_EQ(launcher_input_gamepad_button_mask(uint32_t(pads_[0].id)), 1u);
  // 12345 is an id that belongs to none of the pads, and it must read the same as a listed pad
  // that was not opened.
  for (uint32_t id : {uint32_t(pads_[1].id), 12345u}) {
    EXPECT_TRUE(launcher_input_gamepad_at_rest(id)) << id;
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u) << id;
  }
}

TEST_F(LauncherInput, ShutdownClosesEveryPad) {
  plug(3);
  LauncherGamepad out[8];
  ASSERT_EQ(poll(out, 8), 3);
  SDL_JoystickSetVirtualButton(pads_[2].joy, SDL_CONTROLLER_BUTTON_B, 1);
  SDL_GameControllerUpdate();
  // Shows that B gets through before the shutdown. It stays held afterwards, so the zero mask
  // below comes from the closing and not from a released button.
  ASSERT_EQ(launcher_input_gamepad_button_mask(uint32_t(pads_[2].id)), 1u << 1);
  launcher_input_shutdown();
  for (const VirtualPad &p : pads_) EXPECT_FALSE(is_open(p.id)) << p.id;
  EXPECT_EQ(launcher_input_gamepad_button_mask(uint32_t(pads_[2].id)), 0u);
  EXPECT_TRUE(launcher_input_gamepad_at_rest(uint32_t(pads_[2].id)));
  // The next poll starts over: every pad opens and is logged anew.
  testing::internal::CaptureStdout();
  ASSERT_EQ(poll(out, 8), 3);
  EXPECT_EQ(opened_ids(testing::internal::GetCapturedStdout()).size(), 3u);
}

// The frame loop on a real window: after one pass, the dashboard's pad list
// is the loop's poll of the pads plugged in before the launcher started.
TEST(LauncherViewsPads, OnePassListsThePluggedInPads) {
  // Runs only when asked for through KESTRUNE_TEST_X11 and with an X display set, since it opens a
  // real window.
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  setenv("SDL_VIDEODRIVER", "x11", 1);
  // Ends the frame loop after one pass. It is unset at the end so that later tests in this process
  // do not inherit it.
  setenv("LNG_SMOKE_FRAMES", "1", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  // Attached before the window and the loop exist, so the loop's own poll has to find them without
  // having seen them arrive.
  const VirtualPad a = plug_in(), b = plug_in();
  ASSERT_GE(a.id, 0) << SDL_GetError();
  ASSERT_GE(b.id, 0) << SDL_GetError();

  LauncherPlatformWindow win{};
  ASSERT_TRUE(launcher_platform_open(&win, nullptr, 1100, 880)) << SDL_GetError();
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, nullptr, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(launcher_backend_run(&win, model.get(), launcher_theme_default()), 2);
  const std::vector<uint32_t> logged = opened_ids(testing::internal::GetCapturedStdout());

  // Starts at a value no list can have, so a call that left it alone would fail the check.
  int count = -1;
  const LauncherGamepad *pads = launcher_ui_pads(&count);
  ASSERT_EQ(count, 2);
  // Compares addresses: the dashboard must be handed the loop's own array, not a copy of it.
  ASSERT_EQ(pads, g_pads);
  EXPECT_EQ(pads[0].id, uint32_t(a.id));
  EXPECT_EQ(pads[1].id, uint32_t(b.id));
  EXPECT_EQ(logged, (std::vector<uint32_t>{uint32_t(a.id), uint32_t(b.id)}));
  // The loop's end closed them again.
  EXPECT_FALSE(is_open(a.id));
  EXPECT_FALSE(is_open(b.id));

  SDL_JoystickClose(a.joy);
  SDL_JoystickClose(b.joy);
  launcher_platform_close(&win);
  unsetenv("LNG_SMOKE_FRAMES");
  SDL_Quit();
}

}  // namespace

// A map-all step that waits for the player's pad to come to rest ends on the
// pass that finds it still, even when no event of that pad arrives; a pad
// still held keeps it waiting. The player's pad is found by its stored GUID.
TEST(LauncherViewsPads, MapAllWaitEndsOnThePassThatFindsThePadAtRest) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("LNG_SMOKE_FRAMES", "1", 1);
  // The held pass must leave map_all_pad set and the released pass must clear it. SDL, window and
  // model are set up anew each time, so the first pass cannot influence the second.
  for (const bool held : {true, false}) {
    ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    const VirtualPad pad = plug_in();
    ASSERT_GE(pad.id, 0) << SDL_GetError();
    // Released triggers, as SDL maps a virtual pad's (see set_axis).
    SDL_JoystickSetVirtualAxis(pad.joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    // SDL maps the full raw range onto a trigger's 0 to 32,767, so a raw 0 would read as about
    // half pulled, well past the 8,000 that counts as held.
    SDL_JoystickSetVirtualAxis(pad.joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    // The only input that differs between the two passes.
    SDL_JoystickSetVirtualButton(pad.joy, SDL_CONTROLLER_BUTTON_Y, held);

    LauncherPlatformWindow win{};
    ASSERT_TRUE(launcher_platform_open(&win, nullptr, 1100, 880)) << SDL_GetError();
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, nullptr, nullptr);
    model->settings.player_source[0] = 2;
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(pad.joy), model->settings.pad_guid[0],
                              int(sizeof model->settings.pad_guid[0]));
    model->pad_id[0] = 0;
    // Puts the model in the middle of a pad map-all step, as if an earlier press had just been
    // taken.
    model->capture_active = model->capture_pad = true;
    model->map_all_active = model->map_all_pad = true;
    testing::internal::CaptureStdout();
    launcher_backend_run(&win, model.get(), launcher_theme_default());
    testing::internal::GetCapturedStdout();
    // A flag still set means the step is still waiting.
    EXPECT_EQ(model->map_all_pad, held) << (held ? "held" : "released");

    SDL_JoystickClose(pad.joy);
    launcher_platform_close(&win);
    SDL_Quit();
  }
  unsetenv("LNG_SMOKE_FRAMES");
}
