// The game program as a person meets it: a real window on an X server, the
// keys of the default keybinds.ini pressed through XTest (xdotool), and a
// gamepad plugged in (an SDL virtual gamepad inside the pad-session program,
// which is the player's program plus that pad). What the test checks is what
// the person sees: the colour of the window, read back from the X server.
//
// The ROM (pad_colour) paints the whole picture in one colour: the held
// buttons' colour while any is held, else one of eight colours chosen by how
// many times A was pressed, so a save, a load or a rewind shows as the colour
// the game had at that moment.
//
// Runs only under the suite's Xvfb pass (KESTRUNE_TEST_X11) with xdotool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Rgb {
  int r = -1, g = -1, b = -1;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream &operator<<(std::ostream &os, const Rgb &c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The console's 5-bit channels as the picture shows them in 8 bits.
Rgb FromBgr555(uint32_t c) {
  auto widen = [](uint32_t v) { return int((v << 3) | (v >> 2)); };
  return {widen(c & 31), widen((c >> 5) & 31), widen((c >> 10) & 31)};
}
// The ROM's colour while pad 1 holds `word` ($4218's bit order), and its
// colour after `presses` presses of A with nothing held.
Rgb HeldColour(uint32_t word) { return FromBgr555(word >> 1); }
Rgb CounterColour(int presses) {
  static const uint32_t kPalette[8] = {0x001F, 0x03E0, 0x7C00, 0x03FF, 0x7FE0, 0x7C1F, 0x7FFF, 0x0010};
  return FromBgr555(kPalette[presses & 7]);
}

// $4218 bits of the SNES buttons.
constexpr uint32_t kA = 0x0080, kX = 0x0040, kL = 0x0020, kR = 0x0010, kB = 0x8000, kY = 0x4000, kSelect = 0x2000,
                   kStart = 0x1000, kUp = 0x0800, kDown = 0x0400, kLeft = 0x0200, kRight = 0x0100;

// SDL gamepad buttons of the virtual pad.
constexpr int kPadSouth = 0, kPadEast = 1, kPadWest = 2, kPadNorth = 3, kPadBack = 4, kPadStart = 6, kPadLeftStick = 7,
              kPadRightStick = 8, kPadLeftShoulder = 9, kPadRightShoulder = 10, kPadDpadUp = 11, kPadDpadDown = 12,
              kPadDpadLeft = 13, kPadDpadRight = 14;

std::string Shell(const std::string &cmd) {
  std::string out;
  testsupport::run_command(cmd, &out);
  return out;
}

bool HaveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") == 0; }

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int CountOf(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// One run of a program copied into a folder of its own, so that its
// config.ini, keybinds.ini, saves and logs are a first run's.
class Session {
 public:
  // `config` (when not empty) is the config.ini the run finds beside it;
  // `rom` the test ROM it plays.
  Session(const std::string &program, const std::vector<std::string> &env, const std::string &config = "",
          const std::string &rom_name = "pad_colour") {
    dir_ = testsupport::make_temp_dir();
    if (!config.empty()) std::ofstream(dir_ + "/config.ini") << config;
    exe_ = dir_ + "/" + std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, exe_);
    std::filesystem::permissions(exe_, std::filesystem::perms::owner_all);
    out_ = dir_ + "/console.txt";
    fifo_ = dir_ + "/pad.fifo";
    mkfifo(fifo_.c_str(), 0600);
    const std::string rom = testsupport::rom_path(rom_name);
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      unsetenv("SDL_VIDEODRIVER");
      unsetenv("KESTRUNE_STATE_CONFIRM");
      setenv("KESTRUNE_TEST_PAD_FIFO", fifo_.c_str(), 1);
      for (const std::string &e : env) putenv(strdup(e.c_str()));
      execl(exe_.c_str(), exe_.c_str(), "--rom", rom.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  ~Session() {
    if (pad_) std::fclose(pad_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  const std::string &dir() const { return dir_; }
  std::string console() const { return ReadText(out_); }

  // True while the program runs; notes its exit status once it has ended.
  bool alive() {
    if (exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    return true;
  }
  int status() const { return status_; }

  // The program's window, once it is mapped (0 after the time-out).
  unsigned long window(double seconds = 20) {
    const auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!window_ && Clock::now() < end && alive()) {
      const std::string ids = Shell("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " 2>/dev/null");
      window_ = std::strtoul(ids.c_str(), nullptr, 10);
      if (!window_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (window_) {
      // Keys go where the X server's focus is: on the window, with the
      // pointer over it too.
      Shell("xdotool windowfocus --sync " + std::to_string(window_) + " mousemove --window " +
            std::to_string(window_) + " 20 20 2>/dev/null");
    }
    return window_;
  }

  // The colour at the middle of the window as the X server shows it.
  Rgb centre() {
    const std::string file = dir_ + "/shot.ppm";
    if (std::system(("import -window " + std::to_string(window_) + " -gravity center -crop 1x1+0+0 +repage -depth 8 '" +
                     file + "' 2>/dev/null")
                        .c_str()) != 0)
      return {};
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    in.get();
    unsigned char rgb[3];
    if (magic != "P6" || w != 1 || h != 1 || !in.read(reinterpret_cast<char *>(rgb), 3)) return {};
    return {rgb[0], rgb[1], rgb[2]};
  }

  // Waits until the window shows `colour`; the last colour seen otherwise.
  Rgb await(const Rgb &colour, double seconds = 8) {
    const auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    Rgb seen;
    do {
      seen = centre();
      if (seen == colour) return seen;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end && alive());
    return seen;
  }

  // Waits until a file beside the program exists.
  bool await_file(const std::string &name, double seconds = 8) {
    const auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!std::filesystem::exists(dir_ + "/" + name)) {
      if (Clock::now() >= end || !alive()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // Waits until the console shows `text` `count` times.
  bool await_console(const std::string &text, int count = 1, double seconds = 8) {
    const auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (CountOf(console(), text) < count) {
      if (Clock::now() >= end || !alive()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // Keyboard, through XTest: a tap, or a key held until told to let go.
  void tap(const std::string &key) { Shell("xdotool key " + key); }
  void key_down(const std::string &key) { Shell("xdotool keydown " + key); }
  void key_up(const std::string &key) { Shell("xdotool keyup " + key); }

  // The virtual pad (pad-session program only).
  void pad(const std::string &line) {
    if (!pad_) pad_ = std::fopen(fifo_.c_str(), "w");
    ASSERT_NE(pad_, nullptr);
    std::fprintf(pad_, "%s\n", line.c_str());
    std::fflush(pad_);
    ASSERT_TRUE(await_console("[pad_session] " + line, ++pad_lines_[line])) << line << "\n" << console();
  }
  void pad_down(int button) { pad("down " + std::to_string(button)); }
  void pad_up(int button) { pad("up " + std::to_string(button)); }
  void pad_tap(int button) {
    pad_down(button);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    pad_up(button);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }

  // Ends the run as the window manager's close button would.
  int close() {
    kill(pid_, SIGTERM);
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (alive() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return exited_ ? status_ : -1;
  }

 private:
  std::string dir_, exe_, out_, fifo_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  unsigned long window_ = 0;
  FILE *pad_ = nullptr;
  std::map<std::string, int> pad_lines_;
};

class UserSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTRUNE_TEST_X11")) GTEST_SKIP() << "needs the suite's X server";
    if (!HaveXdotool()) GTEST_SKIP() << "needs xdotool and ImageMagick";
  }
};

const std::string &Game() {
  static const std::string path = KESTRUNE_GAME;
  return path;
}
const std::string &PadSession() {
  static const std::string path = KESTRUNE_PAD_SESSION;
  return path;
}

// A press of one key or pad button as the game sees it: held until the
// window shows the button's colour, then let go until the counter's colour
// is back.
void ExpectHeldColour(Session &s, const std::function<void(bool)> &press, uint32_t word, int presses,
                      const std::string &what) {
  press(true);
  EXPECT_EQ(s.await(HeldColour(word)), HeldColour(word)) << what << " held";
  press(false);
  EXPECT_EQ(s.await(CounterColour(presses)), CounterColour(presses)) << what << " let go";
}

TEST_F(UserSession, DefaultKeysDriveTheJoypad) {
  Session s(Game(), {});
  ASSERT_NE(s.window(), 0u) << s.console();
  ASSERT_EQ(s.await(CounterColour(0)), CounterColour(0)) << s.console();
  const struct {
    const char *key;
    uint32_t word;
  } keys[] = {{"x", kA}, {"z", kB}, {"s", kX}, {"a", kY}, {"c", kL}, {"v", kR}, {"Return", kStart},
              {"Shift_R", kSelect}, {"Up", kUp}, {"Down", kDown}, {"Left", kLeft}, {"Right", kRight}};
  int presses = 0;
  for (const auto &k : keys) {
    if (k.word == kA) presses++;
    ExpectHeldColour(
        s, [&](bool down) { down ? s.key_down(k.key) : s.key_up(k.key); }, k.word, presses, k.key);
  }
  EXPECT_EQ(s.close(), 0);
}

TEST_F(UserSession, AVirtualGamepadDrivesTheJoypad) {
  Session s(PadSession(), {});
  ASSERT_NE(s.window(), 0u) << s.console();
  ASSERT_TRUE(s.await_console("[pad_session] virtual gamepad attached")) << s.console();
  ASSERT_EQ(s.await(CounterColour(0)), CounterColour(0));
  // The default gamepad map: east is the console's A, south its B, north
  // X and west Y (the console's layout by position).
  const struct {
    int button;
    uint32_t word;
  } buttons[] = {{kPadEast, kA}, {kPadSouth, kB}, {kPadNorth, kX}, {kPadWest, kY}, {kPadStart, kStart},
                 {kPadBack, kSelect}, {kPadLeftShoulder, kL}, {kPadRightShoulder, kR}, {kPadDpadUp, kUp},
                 {kPadDpadDown, kDown}, {kPadDpadLeft, kLeft}, {kPadDpadRight, kRight}};
  int presses = 0;
  for (const auto &b : buttons) {
    if (b.word == kA) presses++;
    ExpectHeldColour(
        s, [&](bool down) { down ? s.pad_down(b.button) : s.pad_up(b.button); }, b.word, presses,
        "pad button " + std::to_string(b.button));
  }
  EXPECT_EQ(s.close(), 0);
}

TEST_F(UserSession, NoSoundDeviceRunsSilentWithOneWarning) {
  // ALSA with a configuration that names no device at all: the device
  // cannot open, as on a machine without a sound card.
  const std::string dir = testsupport::make_temp_dir();
  std::ofstream(dir + "/asound.conf") << "# no devices\n";
  Session s(Game(), {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + dir + "/asound.conf"});
  ASSERT_NE(s.window(), 0u) << s.console();
  ASSERT_EQ(s.await(CounterColour(0)), CounterColour(0)) << s.console();
  s.key_down("x");
  EXPECT_EQ(s.await(HeldColour(kA)), HeldColour(kA));
  s.key_up("x");
  EXPECT_EQ(s.await(CounterColour(1)), CounterColour(1));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(s.alive()) << "the program ended: " << s.console();
  const std::string console = s.console();
  EXPECT_EQ(CountOf(console, "running without sound"), 1) << console;
  EXPECT_EQ(console.find("Failed to open audio device"), std::string::npos) << console;
  EXPECT_EQ(s.close(), 0) << console;
  std::filesystem::remove_all(dir);
}

// The save-state browser and the rewind filmstrip by keyboard: F11 opens
// the browser, the arrows move, S saves (the console's X) and X loads (its
// A, asked twice while confirmation is on), Escape leaves; F12 opens the
// filmstrip, Left scrubs back and Return commits.
TEST_F(UserSession, BrowserAndRewindByKeyboard) {
  Session s(Game(), {});
  ASSERT_NE(s.window(), 0u) << s.console();
  ASSERT_EQ(s.await(CounterColour(0)), CounterColour(0)) << s.console();
  auto press_a = [&](int presses) {
    ExpectHeldColour(
        s, [&](bool down) { down ? s.key_down("x") : s.key_up("x"); }, kA, presses, "x");
  };
  press_a(1);
  s.tap("F11");
  ASSERT_TRUE(s.await_console("save-state browser OPEN")) << s.console();
  s.tap("s");  // slot 01
  EXPECT_TRUE(s.await_file("saves/save0.sav")) << s.console();
  s.tap("Down");
  s.tap("s");  // slot 02
  EXPECT_TRUE(s.await_file("saves/save1.sav")) << s.console();
  s.tap("Escape");
  ASSERT_TRUE(s.await_console("save-state browser CLOSED")) << s.console();
  press_a(2);
  press_a(3);
  // Back to slot 01 and load it: the colour of one press comes back.
  s.tap("F11");
  ASSERT_TRUE(s.await_console("save-state browser OPEN", 2)) << s.console();
  s.tap("Up");
  s.tap("x");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  s.tap("x");
  ASSERT_TRUE(s.await_console("save-state browser CLOSED", 2)) << s.console();
  EXPECT_EQ(s.await(CounterColour(1)), CounterColour(1)) << s.console();

  // Rewind: the load started a new history; two presses later, Left held
  // scrubs back to its oldest picture, from before both.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  press_a(2);
  press_a(3);
  s.tap("F12");
  ASSERT_TRUE(s.await_console("rewind filmstrip OPEN")) << s.console();
  s.tap("Right");  // already the newest: stays
  s.key_down("Left");
  std::this_thread::sleep_for(std::chrono::seconds(4));
  s.key_up("Left");
  s.tap("Return");
  ASSERT_TRUE(s.await_console("rewind filmstrip CLOSED")) << s.console();
  EXPECT_EQ(s.await(CounterColour(1)), CounterColour(1)) << s.console();
  press_a(2);  // and the game goes on from there
  EXPECT_EQ(s.close(), 0);
}

// The same by gamepad alone: Select+R opens the browser, the d-pad moves,
// the console's X (north) saves and A (east) loads, B (south) leaves;
// Select+R3 opens the filmstrip, the d-pad scrubs and A commits.
TEST_F(UserSession, BrowserAndRewindByGamepad) {
  Session s(PadSession(), {});
  ASSERT_NE(s.window(), 0u) << s.console();
  ASSERT_TRUE(s.await_console("[pad_session] virtual gamepad attached")) << s.console();
  ASSERT_EQ(s.await(CounterColour(0)), CounterColour(0)) << s.console();
  auto press_a = [&](int presses) {
    ExpectHeldColour(
        s, [&](bool down) { down ? s.pad_down(kPadEast) : s.pad_up(kPadEast); }, kA, presses, "east");
  };
  auto chord = [&](int a, int b) {
    s.pad_down(a);
    s.pad_down(b);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    s.pad_up(b);
    s.pad_up(a);
  };
  press_a(1);
  chord(kPadBack, kPadRightShoulder);
  ASSERT_TRUE(s.await_console("save-state browser OPEN")) << s.console();
  s.pad_tap(kPadNorth);  // slot 01
  EXPECT_TRUE(s.await_file("saves/save0.sav")) << s.console();
  s.pad_tap(kPadDpadDown);
  s.pad_tap(kPadNorth);  // slot 02
  EXPECT_TRUE(s.await_file("saves/save1.sav")) << s.console();
  s.pad_tap(kPadSouth);
  ASSERT_TRUE(s.await_console("save-state browser CLOSED")) << s.console();
  press_a(2);
  press_a(3);
  chord(kPadBack, kPadRightShoulder);
  ASSERT_TRUE(s.await_console("save-state browser OPEN", 2)) << s.console();
  s.pad_tap(kPadDpadUp);
  s.pad_tap(kPadEast);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  s.pad_tap(kPadEast);
  ASSERT_TRUE(s.await_console("save-state browser CLOSED", 2)) << s.console();
  EXPECT_EQ(s.await(CounterColour(1)), CounterColour(1)) << s.console();

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  press_a(2);
  press_a(3);
  chord(kPadBack, kPadRightStick);
  ASSERT_TRUE(s.await_console("rewind filmstrip OPEN")) << s.console();
  s.pad_down(kPadDpadLeft);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  s.pad_up(kPadDpadLeft);
  s.pad_tap(kPadEast);
  ASSERT_TRUE(s.await_console("rewind filmstrip CLOSED")) << s.console();
  EXPECT_EQ(s.await(CounterColour(1)), CounterColour(1)) << s.console();
  press_a(2);
  EXPECT_EQ(s.close(), 0);
}

// p pauses with the picture darkened (black at alpha 159 over it), Shift+p
// pauses with the picture as it is; either way the game stops taking input
// until the same key resumes it. Through OpenGL (the default) and SDL.
TEST_F(UserSession, PauseKeysWithAndWithoutDimming) {
  auto dimmed = [](Rgb c) {
    auto d = [](int v) { return (v * 96 + 127) / 255; };
    return Rgb{d(c.r), d(c.g), d(c.b)};
  };
  auto near = [](Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2; };
  for (const char *output : {"OpenGL", "SDL"}) {
    SCOPED_TRACE(output);
    Session s(Game(), {}, std::string("[Graphics]\nOutputMethod = ") + output + "\n");
    ASSERT_NE(s.window(), 0u) << s.console();
    ASSERT_EQ(s.await(CounterColour(0)), CounterColour(0)) << s.console();
    s.tap("p");
    const Rgb dark = dimmed(CounterColour(0));
    Rgb seen;
    for (int i = 0; i < 100 && !near(seen = s.centre(), dark); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(near(seen, dark)) << seen << " for " << dark << "\n" << s.console();
    s.key_down("x");  // paused: the game does not see it
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(near(s.centre(), dark));
    s.key_up("x");
    s.tap("p");
    EXPECT_EQ(s.await(CounterColour(0)), CounterColour(0)) << "resumed, not dimmed";
    s.tap("shift+p");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s.key_down("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(s.centre(), CounterColour(0)) << "paused without dimming, and the game sees no key";
    s.key_up("x");
    s.tap("shift+p");
    ExpectHeldColour(
        s, [&](bool down) { down ? s.key_down("x") : s.key_up("x"); }, kA, 1, "x after resuming");
    EXPECT_EQ(s.close(), 0);
  }
}

// Players 3 and 4 on gamepads: a four-pad multitap in port 2, a game
// variant that serves four seats, and four pads plugged in one after the
// other. The ROM (multitap_colour) shows player 3's held buttons as a
// colour, else player 4's inverted, else grey; players 1 and 2 leave it grey.
TEST_F(UserSession, GamepadsOnSeatsThreeAndFourReachTheMultitap) {
  Session s(PadSession(), {"KESTRUNE_TEST_PAD_SEATS=4", "SNES_MULTITAP=port2"},
            "[GamepadMap]\nEnableGamepad3 = 1\nEnableGamepad4 = 1\n", "multitap_colour");
  const Rgb grey = FromBgr555(0x4210);
  ASSERT_NE(s.window(), 0u) << s.console();
  ASSERT_TRUE(s.await_console("[pad_session] virtual gamepad attached")) << s.console();
  ASSERT_EQ(s.await(grey), grey) << s.console();
  for (int i = 0; i < 3; i++) s.pad("attach");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the program seats them between frames
  const struct {
    const char *what;
    int pad;     // the pad plugged in as the pad-th (0 the first)
    int button;  // SDL gamepad button
    Rgb held;
  } presses[] = {
      {"player 3 A", 2, kPadEast, FromBgr555(kA >> 1)},
      {"player 3 Up", 2, kPadDpadUp, FromBgr555(kUp >> 1)},
      {"player 4 B", 3, kPadSouth, FromBgr555((kB >> 1) ^ 0x7FFF)},
      {"player 4 Start", 3, kPadStart, FromBgr555((kStart >> 1) ^ 0x7FFF)},
  };
  for (const auto &p : presses) {
    SCOPED_TRACE(p.what);
    s.pad("use " + std::to_string(p.pad));
    s.pad_down(p.button);
    EXPECT_EQ(s.await(p.held), p.held) << s.console();
    s.pad_up(p.button);
    EXPECT_EQ(s.await(grey), grey) << s.console();
  }
  // Players 1 and 2 are not on the tap's second and third pads.
  for (int pad = 0; pad < 2; pad++) {
    s.pad("use " + std::to_string(pad));
    s.pad_down(kPadEast);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(s.centre(), grey) << "pad " << pad;
    s.pad_up(kPadEast);
  }
  EXPECT_EQ(s.close(), 0);
  // The program's seating lines reach its output when it ends.
  for (int player = 1; player <= 4; player++)
    EXPECT_EQ(CountOf(s.console(), "assigning to player " + std::to_string(player) + "\n"), 1) << s.console();
}

// The state-menu pad binding of a game that asks for one (the default,
// both stick buttons) with player 1 on the gamepad: a press opens the
// save-state browser, the next press closes it, and the game takes its
// buttons again afterwards. With player 1 on the keyboard (the generated
// configuration's choice) the binding is not read at all.
TEST_F(UserSession, TheStateMenuPadBindingOpensAndClosesTheBrowser) {
  {
    Session s(PadSession(), {"KESTRUNE_TEST_STATE_MENU_PAD=1"}, "[Controller]\nSourceP1 = 1\n");
    ASSERT_NE(s.window(), 0u) << s.console();
    ASSERT_TRUE(s.await_console("[pad_session] virtual gamepad attached")) << s.console();
    ASSERT_EQ(s.await(CounterColour(0)), CounterColour(0)) << s.console();
    s.pad_down(kPadLeftStick);
    s.pad_down(kPadRightStick);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    s.pad_up(kPadRightStick);
    s.pad_up(kPadLeftStick);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(CountOf(s.console(), "save-state browser OPEN"), 0) << s.console();
    EXPECT_EQ(s.close(), 0);
  }
  Session s(PadSession(), {"KESTRUNE_TEST_STATE_MENU_PAD=1"}, "[Controller]\nSourceP1 = 2\n");
  ASSERT_NE(s.window(), 0u) << s.console();
  ASSERT_TRUE(s.await_console("[pad_session] virtual gamepad attached")) << s.console();
  ASSERT_EQ(s.await(CounterColour(0)), CounterColour(0)) << s.console();
  auto binding = [&] {
    s.pad_down(kPadLeftStick);
    s.pad_down(kPadRightStick);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    s.pad_up(kPadRightStick);
    s.pad_up(kPadLeftStick);
  };
  binding();
  ASSERT_TRUE(s.await_console("save-state browser OPEN")) << s.console();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(CountOf(s.console(), "save-state browser CLOSED"), 0) << "a press opens it once" << s.console();
  binding();
  ASSERT_TRUE(s.await_console("save-state browser CLOSED")) << s.console();
  ExpectHeldColour(
      s, [&](bool down) { down ? s.pad_down(kPadEast) : s.pad_up(kPadEast); }, kA, 1, "east after closing");
  EXPECT_EQ(s.close(), 0);
}

}  // namespace
