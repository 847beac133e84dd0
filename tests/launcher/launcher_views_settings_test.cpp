// The Settings view in the launcher window of the stand-in host, on a real
// X server: one column at the demo's size, two columns with gamepad-chord
// hot keys and one capture running, each compared with a reviewed picture.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/picture_compare.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

#ifndef KESTRUNE_LAUNCHER_DEMO
#define KESTRUNE_LAUNCHER_DEMO ""
#endif

class LauncherViews : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    if (!std::getenv("KESTRUNE_TEST_X11") || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
    ScratchDir::SetUp();
    rom_ = at("demo.sfc");
    ASSERT_TRUE(testsupport::write_file(rom_, std::vector<uint8_t>(64 * 1024, 0xFF)));
  }
  std::string rom_;
};

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};
Picture read_png(const std::string &path) {
  Picture p;
  int channels = 0;
  uint8_t *px = stbi_load(path.c_str(), &p.w, &p.h, &channels, 3);
  if (px) p.rgb.assign(px, px + size_t(p.w) * p.h * 3);
  stbi_image_free(px);
  return p;
}

TEST_F(LauncherViews, SettingsViewMatchesItsReviewedPictures) {
  struct Case {
    const char *name;
    std::string env;     // "NAME=value " words
    std::string script;  // before the screenshot
    const char *reference;
  };
  // The click on bare background parks the pointer where it hovers nothing.
  const Case cases[] = {
      {"one column", "LNG_FORCE_USABLE_BOUNDS=1000x700", "view:settings; click:200,600; wait:3",
       "launcher_settings_one_column.png"},
      {"two columns, chords, Pause capturing", "LNG_FORCE_USABLE_BOUNDS=1280x1000 LNG_PAD_HOTKEYS=1",
       "size:1100x880; view:settings; click:300,700; caphk:2; wait:3", "launcher_settings_two_columns.png"},
  };
  for (const Case &c : cases) {
    const std::string png = at(std::string("shot_") + c.reference);
    const std::string cmd = "cd '" + dir_ + "' && env SDL_VIDEODRIVER=x11 " + c.env + " 'LNG_SCRIPT=" + c.script +
                            "; shot:" + png + "; quit' timeout 60 " + KESTRUNE_LAUNCHER_DEMO + " " + rom_ + " 2>" +
                            at("err.txt");
    std::string out;
    EXPECT_EQ(testsupport::run_command(cmd, &out), 0) << c.name;
    // Looking and starting a capture change nothing that travels back.
    EXPECT_EQ(out.substr(0, out.find('\n')), "result=1 out=(unwritten)") << c.name << "\n" << out;
    const Picture shot = read_png(png);
    ASSERT_FALSE(shot.rgb.empty()) << c.name << "\n" << testsupport::read_text(at("err.txt"));
    const Picture ref = read_png(std::string(KESTRUNE_SOURCE_DIR) + "/tests/launcher/pictures/" + c.reference);
    ASSERT_EQ(ref.w, shot.w) << c.name;
    ASSERT_EQ(ref.h, shot.h) << c.name;
    const size_t pixels = size_t(shot.w) * shot.h;
    const size_t differing = testsupport::differing_pixels(shot.rgb.data(), ref.rgb.data(), pixels);
    EXPECT_TRUE(testsupport::few_enough_differ(differing, pixels))
        << c.name << ": " << differing << " of " << pixels << " pixels differ";
  }
}

}  // namespace
