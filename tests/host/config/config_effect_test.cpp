// Settings that take effect: a config.ini line goes through the reader and
// bring-up's steps to what the run then uses (the presentation back end,
// rewind's ring as rewind reports it, the window scale), and a value the
// reader cannot use is named with its file and line and changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/bringup/bringup.h"
#include "host/config/config.h"
#include "host/rewind/rewind.h"
#include "runtime/switches/switches.h"
#include "tests/host/config/config_fixture.h"

namespace {

class ConfigEffect : public ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    for (const char *v : {"KESTRUNE_REWIND", "KESTRUNE_REWIND_DEPTH", "KESTRUNE_REWIND_INTERVAL"}) unsetenv(v);
    switches_reload();
  }
  void TearDown() override {
    snes_rewind_shutdown();
    snes_rewind_set_defaults(1, kRewindDefaultDepth, kRewindDefaultInterval);
    ConfigDirTest::TearDown();
  }

  // What the run takes from the file: the back end after the renderer
  // choice, rewind after its configuration, and the window scale.
  std::string effect() {
    static const char *const kMethods[] = {"SDL", "SDL-Software", "OpenGL"};
    BringUpChooseRenderer();
    snes_rewind_set_defaults(1, kRewindDefaultDepth, kRewindDefaultInterval);  // what an earlier row left
    BringUpRewindSettings();
    snes_rewind_shutdown();
    testing::internal::CaptureStderr();
    snes_rewind_configure();
    testing::internal::GetCapturedStderr();
    std::string rewind = "off";
    if (snes_rewind_enabled())
      rewind = std::to_string(snes_rewind_info().depth) + "x" + std::to_string(snes_rewind_info().interval);
    const WindowSizeInput in = {g_config.window_width, g_config.window_height, g_config.window_scale, 256, -1, -1};
    int w, h, scale;
    BringUpWindowSize(in, &w, &h, &scale);
    return std::string(kMethods[g_config.output_method % 3]) + " renderer=" + g_config.renderer +
           " rewind=" + rewind + " scale=" + std::to_string(scale);
  }
};

TEST_F(ConfigEffect, EachKeyTakesEffectAndABadValueIsNamedByFileAndLine) {
  const struct {
    const char *text;
    const char *effect;
    const char *message;  // after "<path>:", or empty
  } cases[] = {
      // Presentation: auto picks OpenGL only with HD mode 7 on; a back end
      // the file names stays, whatever Mode7Enabled says; a renderer named
      // by Renderer wins over it.
      {"[Graphics]\n", "OpenGL renderer=auto rewind=60x6 scale=2", ""},
      {"[Graphics]\nMode7Enabled = 0\n", "SDL renderer=auto rewind=60x6 scale=2", ""},
      {"[Graphics]\nOutputMethod = OpenGL\nRenderer = auto\nMode7Enabled = 0\n",
       "OpenGL renderer=auto rewind=60x6 scale=2", ""},
      {"[Graphics]\nOutputMethod = OpenGL\nMode7Enabled = 0\n", "OpenGL renderer=auto rewind=60x6 scale=2", ""},
      {"[Graphics]\nOutputMethod = SDL\nRenderer = auto\n", "SDL renderer=auto rewind=60x6 scale=2", ""},
      {"[Graphics]\nOutputMethod = SDL-Software\nRenderer = auto\n", "SDL-Software renderer=auto rewind=60x6 scale=2",
       ""},
      {"[Graphics]\nOutputMethod = auto\nRenderer = auto\nMode7Enabled = 0\n", "SDL renderer=auto rewind=60x6 scale=2",
       ""},
      {"[Graphics]\nOutputMethod = OpenGL\nRenderer = software\n", "SDL-Software renderer=software rewind=60x6 scale=2",
       ""},
      {"[Graphics]\nRenderer = opengl\nMode7Enabled = 0\n", "OpenGL renderer=opengl rewind=60x6 scale=2", ""},
      {"[Graphics]\nOutputMethod = Vulkan\nMode7Enabled = 0\n", "SDL renderer=auto rewind=60x6 scale=2",
       "2: Can't parse 'OutputMethod'\n"},
      // Rewind's ring, as rewind reports it.
      {"[Rewind]\nEnabled = 0\n", "OpenGL renderer=auto rewind=off scale=2", ""},
      {"[Rewind]\nEnabled = 1\nDepth = 30\nInterval = 2\n", "OpenGL renderer=auto rewind=30x2 scale=2", ""},
      {"[Rewind]\nDepth = 1000\nInterval = 0\n", "OpenGL renderer=auto rewind=240x6 scale=2", ""},
      {"[Rewind]\nDepth = 2\nInterval = 99\n", "OpenGL renderer=auto rewind=4x60 scale=2", ""},
      {"[Rewind]\nDepth = lots\n", "OpenGL renderer=auto rewind=60x6 scale=2", "2: Can't parse 'Depth'\n"},
      {"[Rewind]\nDepth = 20\nInterval = 3 frames\n", "OpenGL renderer=auto rewind=20x6 scale=2",
       "3: Can't parse 'Interval'\n"},
      {"[Rewind]\nEnabled = sometimes\n", "OpenGL renderer=auto rewind=60x6 scale=2", "2: Can't parse 'Enabled'\n"},
      // The window scale; a refused value leaves the one before it.
      {"[Graphics]\nWindowScale = 4\n", "OpenGL renderer=auto rewind=60x6 scale=4", ""},
      {"[Graphics]\nWindowScale = abc\n", "OpenGL renderer=auto rewind=60x6 scale=2",
       "2: Can't parse 'WindowScale'\n"},
      {"[Graphics]\nWindowScale = 5\n# a note\nWindowScale = 3x\n", "OpenGL renderer=auto rewind=60x6 scale=5",
       "4: Can't parse 'WindowScale'\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    ConfigClear();
    const std::string err = parse(c.text);
    EXPECT_EQ(err, *c.message ? at("config.ini") + ":" + c.message : std::string());
    EXPECT_EQ(effect(), c.effect);
  }
}

TEST_F(ConfigEffect, EveryNumberAndNameTheReaderCannotUseIsNamed) {
  // One bad line each, after a good one on line 2; the message names the
  // bad line and the field keeps the good value.
  const struct {
    const char *section, *key, *good, *bad;
  } cases[] = {
      {"Graphics", "WindowSize", "640x480", "bigxsmall"}, {"Graphics", "Fullscreen", "1", "yes"},
      {"Graphics", "WindowScale", "2", "300"},            {"Graphics", "DisplayAspect", "8:7", "16:9"},
      {"Graphics", "OutputMethod", "OpenGL", "GL"},       {"Graphics", "Mode7Scale", "4", "4x"},
      {"Graphics", "Mode7Supersample", "2", "two"},       {"Graphics", "VSync", "0", "sometimes"},
      {"General", "RunAhead", "1", "one"},                {"General", "Autosave", "1", "on"},
      {"General", "LumeraiLayout", "dual", "sideways"},   {"Sound", "Volume", "50", "loud"},
      {"Sound", "AudioFreq", "48000", "48k"},             {"Sound", "AudioChannels", "1", "mono"},
      {"Sound", "AudioSamples", "1024", "-"},             {"GamepadMap", "GamepadDeadzone", "4000", "10%"},
      {"Controller", "SourceP1", "2", "pad"},             {"Controller", "SaveStateMenuPad", "5", "x5"},
      {"Rewind", "Depth", "30", "lots"},                  {"Rewind", "Interval", "3", "3.5"},
      {"Video", "RunAhead", "2", "2 frames"},
  };
  for (const auto &c : cases) {
    const std::string head = "[" + std::string(c.section) + "]\n", line = std::string(c.key) + " = ";
    SCOPED_TRACE(line + c.bad);
    ConfigClear();
    EXPECT_EQ(parse(head + line + c.good + "\n"), "");
    unsigned char good[sizeof(Config)];
    std::memcpy(good, &g_config, sizeof good);
    ConfigClear();
    const std::string err = parse(head + line + c.good + "\n" + line + c.bad + "\n");
    EXPECT_EQ(err, at("config.ini") + ":3: Can't parse '" + c.key + "'\n");
    // The whole record, byte for byte (neither read holds a shader).
    EXPECT_EQ(std::memcmp(good, &g_config, sizeof good), 0) << "the bad line changes nothing";
  }
}

}  // namespace
