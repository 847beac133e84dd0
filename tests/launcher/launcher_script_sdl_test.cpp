// The script's synthetic input, read back from SDL's event queue. SDL runs
// with its "dummy" video driver and a hidden window without GL, so no
// display is needed. Window captures need a GL context and so a display.
#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/window/launcher_debug.h"
#include "launcher/window/platform/launcher_platform.h"
#include "support/test_support.h"

namespace {

// Sets SDL_VIDEODRIVER for the life of a test suite and puts the old value
// back, so later window tests of this process get the driver they expect.
class VideoDriver {
 public:
  // SDL reads this variable when it picks a video backend, so an instance must exist before
  // SDL_Init and outlive SDL_Quit.
  explicit VideoDriver(const char *name) {
    const char *old = std::getenv("SDL_VIDEODRIVER");
    // Kept apart from old_ because a variable that was set to an empty text and one that was not
    // set at all need different treatment in the destructor.
    had_ = old != nullptr;
    // Copied at once: the pointer from getenv leads into the environment, which the next call may
    // overwrite.
    if (had_) old_ = old;
    SDL_setenv("SDL_VIDEODRIVER", name, 1);
  }
  ~VideoDriver() {
    if (had_)
      setenv("SDL_VIDEODRIVER", old_.c_str(), 1);
    else
      unsetenv("SDL_VIDEODRIVER");
  }

 private:
  bool had_ = false;
  std::string old_;
};

class ScriptSdl : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share one SDL session while each gets its own window and
  // model. The driver name has to be in place before SDL_Init, which chooses the backend.
  static void SetUpTestSuite() {
    driver_ = new VideoDriver("dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
  }
  // Takes things down in reverse: SDL ends first, then deleting the object restores the variable.
  static void TearDownTestSuite() {
    SDL_Quit();
    delete driver_;
    driver_ = nullptr;
  }
  // Static, because the suite hooks have no fixture object, and a pointer, so that they decide
  // when the variable is changed and restored.
  static inline VideoDriver *driver_ = nullptr;

  // Every test starts with a fresh 400x300 window and model. The last call throws away whatever
  // creating the window left in the queue, so that later counts cover only what the script sent.
  void SetUp() override {
    window_ = SDL_CreateWindow("script", 0, 0, 400, 300, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    win_ = LauncherPlatformWindow{};
    win_.window = window_;
    // Logical and pixel sizes agree and both factors are 1, so a script coordinate equals a window
    // coordinate unless a test changes input_density.
    win_.width = win_.pixel_width = 400;
    win_.height = win_.pixel_height = 300;
    win_.ui_scale = win_.input_density = 1.0f;
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, nullptr, nullptr);
    drain();
  }
  // The variable goes before the reset, so neither the environment nor the loaded script reaches
  // the next test.
  void TearDown() override {
    unsetenv("LNG_SCRIPT");
    launcher_debug_reset();
    SDL_DestroyWindow(window_);
  }

  // Loads a script through the environment, the way a launcher run gets it. It may be called
  // repeatedly in one test: the table tests rely on each call replacing the script before it.
  void start(const char *script) {
    setenv("LNG_SCRIPT", script, 1);
    launcher_debug_init();
  }
  // Each call stands for one frame and runs at most one command, so tests pass as many steps as
  // there are commands to run. One step more, after the last command, ends the launcher with
  // kResultQuit.
  void step(int n = 1) {
    for (int k = 0; k < n; ++k) launcher_debug_step(&win_, model_.get());
  }
  // The queued events of the kinds a script sends, oldest first.
  static std::vector<SDL_Event> drain() {
    std::vector<SDL_Event> out;
    SDL_Event e;
    // Polling removes events of every kind, also those not returned, so a second call sees only
    // what was queued after the first.
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
          // A plain copy is enough, even for text: SDL stores the characters of a text input event
          // inside the event itself.
          out.push_back(e);
          break;
        default:
          break;
      }
    }
    return out;
  }
  uint32_t id() const { return SDL_GetWindowID(window_); }

  SDL_Window *window_ = nullptr;
  LauncherPlatformWindow win_{};
  std::unique_ptr<LauncherModel> model_;
};

// A click is queued whole in a single step. Script positions are logical, so they are multiplied
// by the density: 100,50.2 becomes 100,50 at density 1 and 200,100 at density 2, with the fraction
// dropped.
TEST_F(ScriptSdl, ClickPushesMotionDownUpInWindowCoordinates) {
  // At density 2 the frame loop halves incoming mouse positions again.
  for (const float density : {1.0f, 2.0f}) {
    SCOPED_TRACE(density);
    win_.input_density = density;
    start("click:100,50.2");
    step();
    const std::vector<SDL_Event> ev = drain();
    // Warping the pointer may queue a motion of its own in front.
    ASSERT_GE(ev.size(), 3u);
    // Counted from the end, so a motion caused by warping the pointer is left out of the
    // comparison.
    const SDL_Event *e = &ev[ev.size() - 3];
    const int x = static_cast<int>(100 * density), y = static_cast<int>(50 * density);
    EXPECT_EQ(e[0].type, uint32_t(SDL_MOUSEMOTION));
    EXPECT_EQ(e[0].motion.windowID, id());
    EXPECT_EQ(e[0].motion.x, x);
    EXPECT_EQ(e[0].motion.y, y);
    for (int k = 1; k <= 2; ++k) {
      EXPECT_EQ(e[k].type, uint32_t(k == 1 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP));
      EXPECT_EQ(e[k].button.windowID, id());
      EXPECT_EQ(e[k].button.button, SDL_BUTTON_LEFT);
      EXPECT_EQ(e[k].button.state, k == 1 ? SDL_PRESSED : SDL_RELEASED);
      EXPECT_EQ(e[k].button.clicks, 1);
      EXPECT_EQ(e[k].button.x, x);
      EXPECT_EQ(e[k].button.y, y);
      // SDL gives this id to mouse events it derives from touches. The click must look like a real
      // mouse, or code that filters out touch-made events would ignore it.
      EXPECT_NE(e[k].button.which, SDL_TOUCH_MOUSEID);
    }
  }
}

// SDL finger positions are fractions of the window, so x is divided by 400 and y by 300: 200,150
// becomes 0.5,0.5. A complete drag queues ten events in one step: down, eight equal moves (here 10
// pixels, or 0.025, each) and up. A drag with fewer than four numbers only lifts the finger at its
// first point, as the second case shows.
TEST_F(ScriptSdl, TouchCommandsSendNormalisedFingerEvents) {
  struct Finger {
    uint32_t type;
    float x, y;
  };
  struct Case {
    const char *script;
    std::vector<Finger> events;
  };
  const uint32_t down = SDL_FINGERDOWN, motion = SDL_FINGERMOTION, up = SDL_FINGERUP;
  const Case cases[] = {
      {"drag:0,0,80,0",
       {{down, 0, 0},
        {motion, 10 / 400.f, 0},
        {motion, 20 / 400.f, 0},
        {motion, 30 / 400.f, 0},
        {motion, 40 / 400.f, 0},
        {motion, 50 / 400.f, 0},
        {motion, 60 / 400.f, 0},
        {motion, 70 / 400.f, 0},
        {motion, 80 / 400.f, 0},
        {up, 80 / 400.f, 0}}},
      {"drag:40,30,40", {{up, 40 / 400.f, 30 / 300.f}}},
      {"tap:200,150", {{down, 0.5f, 0.5f}, {up, 0.5f, 0.5f}}},
      {"touchdown:100,75", {{down, 0.25f, 0.25f}}},
      {"touchup:300,225", {{up, 0.75f, 0.75f}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    start(c.script);
    step();
    const std::vector<SDL_Event> ev = drain();
    // Must stop the test on a mismatch, since the loop below indexes the expected list with the
    // size of the received one.
    ASSERT_EQ(ev.size(), c.events.size());
    for (size_t k = 0; k < ev.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(ev[k].type, c.events[k].type);
      // The same ids on down, motion and up make the events read as one finger.
      EXPECT_EQ(ev[k].tfinger.touchId, 0);
      EXPECT_EQ(ev[k].tfinger.fingerId, 0);
      EXPECT_FLOAT_EQ(ev[k].tfinger.x, c.events[k].x);
      EXPECT_FLOAT_EQ(ev[k].tfinger.y, c.events[k].y);
    }
  }
}

TEST_F(ScriptSdl, TextIsSplitAtUtf8Boundaries) {
  // 17 two-byte letters (34 bytes) do not fit one event's 31 bytes: the
  // first piece stops before the letter that would be cut.
  std::string letters;
  // These two bytes are one é in UTF-8. The 34 bytes are expected as pieces of 30 and 4.
  for (int k = 0; k < 17; ++k) letters += "\xC3\xA9";
  // 301 bytes in total. The 255 that are kept fill eight events of 31 bytes (248) and leave 7 for
  // a ninth. The leading letter differs from the rest, so a piece taken from the wrong start would
  // show.
  std::string long_text = "a";
  long_text.append(300, 'b');
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"h\xC3\xA9llo \xE2\x82\xAC", {"h\xC3\xA9llo \xE2\x82\xAC"}},
      {letters, {letters.substr(0, 30), letters.substr(30)}},
      // Only 255 bytes are kept.
      {long_text,
       {long_text.substr(0, 31), long_text.substr(31, 31), long_text.substr(62, 31), long_text.substr(93, 31),
        long_text.substr(124, 31), long_text.substr(155, 31), long_text.substr(186, 31), long_text.substr(217, 31),
        long_text.substr(248, 7)}},
  };
  // None of the texts may contain a semicolon, because that would end the command. All pieces of a
  // text are queued in the same step.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    start(("text:" + c.text).c_str());
    step();
    std::vector<std::string> got;
    for (const SDL_Event &e : drain()) {
      EXPECT_EQ(e.type, uint32_t(SDL_TEXTINPUT));
      EXPECT_EQ(e.text.windowID, id());
      got.emplace_back(e.text.text);
    }
    EXPECT_EQ(got, c.pieces);
  }
}

// One step sends both press and release. Both the key code and the scancode must be filled in, as
// a reader may use either. The lower-case escape shows that a name need not be spelled as SDL
// spells it.
TEST_F(ScriptSdl, KeysPressAndRelease) {
  struct Case {
    const char *script;
    SDL_Keycode key;
    SDL_Scancode scancode;
  };
  const Case cases[] = {
      {"key:escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE},
      {"key:Return", SDLK_RETURN, SDL_SCANCODE_RETURN},
      {"key:Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    start(c.script);
    step();
    const std::vector<SDL_Event> ev = drain();
    ASSERT_EQ(ev.size(), 2u);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(ev[k].type, uint32_t(k == 0 ? SDL_KEYDOWN : SDL_KEYUP));
      EXPECT_EQ(ev[k].key.windowID, id());
      EXPECT_EQ(ev[k].key.state, k == 0 ? SDL_PRESSED : SDL_RELEASED);
      EXPECT_EQ(ev[k].key.keysym.sym, c.key);
      EXPECT_EQ(ev[k].key.keysym.scancode, c.scancode);
      EXPECT_EQ(ev[k].key.keysym.mod, KMOD_NONE);
    }
  }
}

// A bad command still uses up its step: two steps report the first two, and only the third reaches
// quit. The key message names just the key, while the command message repeats the full text.
TEST_F(ScriptSdl, UnknownKeysAndCommandsAreReportedAndSkipped) {
  start("key:nosuchkey;jump:3;quit");
  testing::internal::CaptureStderr();
  step(2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dbg] unknown key: nosuchkey\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] unknown command: jump:3\n"), std::string::npos) << err;
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(model_->result, kResultRunning);
  step();
  EXPECT_EQ(model_->result, kResultQuit);
}

// No controller is opened here: the events are only pushed, with instance id 0. The axis value has
// to keep its sign on the way into the event.
TEST_F(ScriptSdl, GamepadButtonsAndAxesForInstanceZero) {
  start("gbtn:down:3;gbtn:up:3;gaxis:4:-20000");
  step(3);
  const std::vector<SDL_Event> ev = drain();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].type, uint32_t(SDL_CONTROLLERBUTTONDOWN));
  EXPECT_EQ(ev[0].cbutton.which, 0);
  EXPECT_EQ(ev[0].cbutton.button, 3);
  EXPECT_EQ(ev[0].cbutton.state, SDL_PRESSED);
  EXPECT_EQ(ev[1].type, uint32_t(SDL_CONTROLLERBUTTONUP));
  EXPECT_EQ(ev[1].cbutton.button, 3);
  EXPECT_EQ(ev[1].cbutton.state, SDL_RELEASED);
  EXPECT_EQ(ev[2].type, uint32_t(SDL_CONTROLLERAXISMOTION));
  EXPECT_EQ(ev[2].caxis.which, 0);
  EXPECT_EQ(ev[2].caxis.axis, 4);
  EXPECT_EQ(ev[2].caxis.value, -20000);
}

TEST_F(ScriptSdl, RefusedGamepadEventsAreReported) {
  // A filter that returns 0 makes SDL drop the event, which the script has to notice from the
  // failed push. The button event passes, showing that the script carries on after a refusal.
  SDL_SetEventFilter([](void *, SDL_Event *e) { return e->type == SDL_CONTROLLERAXISMOTION ? 0 : 1; }, nullptr);
  start("gaxis:1:500;gbtn:down:2");
  // Begins after start(), which prints a line of its own: the check below wants the report at the
  // very front of the output.
  testing::internal::CaptureStderr();
  step(2);
  const std::string err = testing::internal::GetCapturedStderr();
  // Setting a filter empties the queue: read it first.
  const std::vector<SDL_Event> ev = drain();
  // The filter belongs to SDL, not to this test, so it is removed before any assertion can return
  // early and leave it active for later tests.
  SDL_SetEventFilter(nullptr, nullptr);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // reason after the colon is left open.
  EXPECT_EQ(err.rfind("[dbg] gaxis:1:500: event not queued: ", 0), 0u) << err;
  EXPECT_EQ(err.find("gbtn"), std::string::npos) << err;
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].type, uint32_t(SDL_CONTROLLERBUTTONDOWN));
}

// The wait command takes a step itself and then skips two, so the view changes on step 4. Step 5
// finds no command left and quits.
TEST_F(ScriptSdl, WaitSkipsStepsAndRunningOutQuits) {
  testing::internal::CaptureStderr();
  start(" wait:2;view:settings");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] script: 2 commands\n");
  EXPECT_TRUE(launcher_debug_active());
  step(3);  // the wait, then two skipped steps
  EXPECT_EQ(model_->view, kViewDashboard);
  step();
  EXPECT_EQ(model_->view, kViewSettings);
  EXPECT_EQ(model_->result, kResultRunning);
  step();
  EXPECT_EQ(model_->result, kResultQuit);
}

TEST_F(ScriptSdl, NonZeroResultStopsTheScript) {
  start("view:mods;quit");
  // Once the model has a result other than running, a step must not touch it. If the steps went
  // on, the view would change and quit would replace kResultLaunch.
  model_->result = kResultLaunch;
  step(3);
  EXPECT_EQ(model_->view, kViewDashboard);
  EXPECT_EQ(model_->result, kResultLaunch);
  // Nothing was consumed meanwhile.
  model_->result = kResultRunning;
  step();
  EXPECT_EQ(model_->view, kViewMods);
}

// An unset and an empty variable both mean no script. Steps then leave the model running, unlike a
// script that has run out, which quits.
TEST_F(ScriptSdl, NoScriptDoesNothing) {
  unsetenv("LNG_SCRIPT");
  launcher_debug_init();
  EXPECT_FALSE(launcher_debug_active());
  step(3);
  EXPECT_EQ(model_->result, kResultRunning);
  setenv("LNG_SCRIPT", "", 1);
  launcher_debug_init();
  EXPECT_FALSE(launcher_debug_active());
}

// The player number is held within 0 to 7, so 99 becomes 7. Text that is no number counts as 0
// rather than being ignored, which the starting value of 5 makes visible. An unknown view name
// leaves the view alone.
TEST_F(ScriptSdl, ModelCommands) {
  struct Case {
    const char *command;
    int config_player_before;
    int config_player, view;
  };
  const Case cases[] = {
      {"player:abc", 5, 0, kViewDashboard},
      {"player:3", 0, 3, kViewDashboard},
      {"player:99", 0, 7, kViewDashboard},
      {"view:controller", 0, 0, kViewController},
      {"view:nowhere", 0, 0, kViewDashboard},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    // One model serves all cases, so both fields are put back before each.
    model_->view = kViewDashboard;
    model_->config_player = c.config_player_before;
    start(c.command);
    step();
    EXPECT_EQ(model_->config_player, c.config_player);
    EXPECT_EQ(model_->view, c.view);
  }
}

TEST_F(ScriptSdl, NetplayViewClearsTheConnectFlag) {
  // Set beforehand, so a false value afterwards can come only from the command.
  model_->np_connect_on_open = true;
  start("view:netplay");
  step();
  EXPECT_EQ(model_->view, kViewNetplay);
  EXPECT_FALSE(model_->np_connect_on_open);
}

// The two kinds of capture exclude each other: starting the hotkey capture in the second step ends
// the button capture from the first.
TEST_F(ScriptSdl, CaptureCommandsStartCaptures) {
  start("capbtn:2;caphk:4");
  step();
  EXPECT_TRUE(model_->capture_active);
  EXPECT_EQ(model_->capture_index, 2);
  EXPECT_FALSE(model_->capture_pad);
  step();
  EXPECT_FALSE(model_->capture_active);
  EXPECT_TRUE(model_->hotkey_capture_active);
  EXPECT_EQ(model_->hotkey_capture_index, 4);
}

// A window cleared blue with its top two rows red: the PNG must hold the
// red rows first, as RGB, at the drawable size.
TEST(ScriptShot, SavesTheWindowTopRowFirst) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  // Declared before SDL starts and destroyed when the test returns, so after SDL_Quit the earlier
  // driver setting comes back.
  VideoDriver x11("x11");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window *window = SDL_CreateWindow("shot", 0, 0, 160, 120, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  ASSERT_NE(gl, nullptr) << SDL_GetError();
  LauncherPlatformWindow win{};
  win.window = window;
  win.gl_context = gl;
  SDL_GetWindowSize(window, &win.width, &win.height);
  // On a dense display the drawable can be larger than the window. The picture is expected in
  // these pixels, not in window units.
  SDL_GL_GetDrawableSize(window, &win.pixel_width, &win.pixel_height);
  win.ui_scale = win.input_density = 1.0f;
  const int w = win.pixel_width, h = win.pixel_height;
  // Row 2 is expected to be blue, so at least three rows are needed.
  ASSERT_GT(h, 2);

  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // Scissor coordinates count from the bottom left. For a height of 120 the box starts at y 118
  // and covers the top two rows, and clearing respects it.
  glScissor(0, h - 2, w, 2);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glFinish();

  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/a.png";
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, nullptr, nullptr);
  setenv("LNG_SCRIPT", ("shot:" + path).c_str(), 1);
  launcher_debug_init();
  // Starts after the script is loaded, so the line printed by loading stays out of the exact
  // comparison below.
  testing::internal::CaptureStderr();
  launcher_debug_step(&win, model.get());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[dbg] shot -> " + path + " (" + std::to_string(w) + "x" + std::to_string(h) + ")\n");

  // Colour type 2 in the header: three channels, no alpha.
  const std::vector<uint8_t> file = testsupport::read_file(path);
  // The colour type is byte 25: 8 bytes of signature, 8 of chunk length and name, 4 each for width
  // and height and 1 for bit depth come before it.
  ASSERT_GT(file.size(), 26u);
  EXPECT_EQ(file[25], 2);
  int pw = 0, ph = 0;
  // The loader returns four bytes per pixel although the file has three channels. The buffer must
  // go back through launcher_image_free.
  uint8_t *rgba = launcher_image_load_rgba(path.c_str(), &pw, &ph);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(pw, w);
  EXPECT_EQ(ph, h);
  auto pixel = [&](int x, int y) {
    const uint8_t *p = rgba + (static_cast<size_t>(y) * pw + x) * 4;
    // Widened to int so that a failed comparison prints numbers instead of characters.
    return std::vector<int>{p[0], p[1], p[2]};
  };
  const std::vector<int> red{255, 0, 0}, blue{0, 0, 255};
  // Left edge, middle and right edge catch rows that are shifted or padded wrongly. A picture
  // stored upside down would have blue in row 0.
  for (const int x : {0, w / 2, w - 1}) {
    EXPECT_EQ(pixel(x, 0), red) << x;
    EXPECT_EQ(pixel(x, 1), red) << x;
    EXPECT_EQ(pixel(x, 2), blue) << x;
    EXPECT_EQ(pixel(x, h - 1), blue) << x;
  }
  launcher_image_free(rgba);

  testing::internal::CaptureStderr();
  const std::string bad = dir + "/missing/b.png";
  EXPECT_FALSE(launcher_capture_png(bad.c_str(), w, h));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] shot FAILED -> " + bad + "\n");
  // This path was writable a moment ago, so only the zero or negative size can be the cause of the
  // refusal.
  EXPECT_FALSE(launcher_capture_png(path.c_str(), 0, h));
  EXPECT_FALSE(launcher_capture_png(path.c_str(), w, -1));

  unsetenv("LNG_SCRIPT");
  launcher_debug_reset();
  std::filesystem::remove_all(dir);
  // The context goes before its window, and both before SDL itself.
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
