// The Settings view's DISPLAY and AUDIO cards in the launcher window of the
// stand-in host, on a real X server: the shader browser opened over a
// shaders/ folder of the test's own, the volume stepped, and a shader
// picked in the browser travelling back with PLAY.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "support/picture_compare.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_demo_output.h"
#include "tests/launcher/launcher_window_fixture.h"

namespace {

#ifndef KESTRUNE_LAUNCHER_DEMO
#define KESTRUNE_LAUNCHER_DEMO ""
#endif

// Points in the 1,100 x 880 window at scale 1, two settings columns: the
// shader combo, the browser's lines below it (the folder's name, ".. /",
// then the entries), the volume's "+", bare card background and PLAY. A
// click takes two frames, so the next step waits before moving the pointer.
const char kOpenShaders[] = "size:1100x880; view:settings; wait:3; click:190,398; wait:3";
const char kNtscEntry[] = "click:152,526";
const char kVolumePlus[] = "click:1022,230";
const char kBareAudioCard[] = "click:800,320";
const char kPlay[] = "click:971,819";

class LauncherViewsDisplay : public LauncherWindowTest {
 protected:
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (dir_.empty()) return;  // skipped, or no folder
    rom_ = at("demo.sfc");
    rom_bytes_.assign(64 * 1024, 0xFF);
    ASSERT_TRUE(testsupport::write_file(rom_, rom_bytes_));
    // Presets before plain shaders inside a folder; folders first.
    for (const char *f : {"shaders/crt/crt-royale.glslp", "shaders/crt/scanline.glsl", "shaders/crt/ntsc.glsl",
                          "shaders/bright.glsl"}) {
      std::filesystem::create_directories(std::filesystem::path(at(f)).parent_path());
      ASSERT_TRUE(testsupport::write_text(at(f), "// fixture\n"));
    }
  }

  // The demo with the fixture's crt-royale preset chosen and the ROM known,
  // so PLAY launches.
  std::string demo(const std::string &script) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", zazuroui_crc32_compute(rom_bytes_.data(), rom_bytes_.size()));
    const std::string cmd = "cd '" + dir_ +
                            "' && env SDL_VIDEODRIVER=x11 LNG_FORCE_USABLE_BOUNDS=1280x1000 "
                            "LNG_DEMO_SHADER=shaders/crt/crt-royale.glslp LNG_DEMO_CRC32=" +
                            crc + " 'LNG_SCRIPT=" + script + "' timeout 60 " + KESTRUNE_LAUNCHER_DEMO + " " + rom_ +
                            " 2>" + at("err.txt");
    std::string out;
    EXPECT_EQ(testsupport::run_command(cmd, &out), 0) << script;
    out = launcher_demo_results(out);
    return out;
  }

  std::string rom_;
  std::vector<uint8_t> rom_bytes_;
};

TEST_F(LauncherViewsDisplay, CardsMatchTheirReviewedPictures) {
  const struct {
    const char *name;
    std::string script;  // before the screenshot
    const char *reference;
  } cases[] = {
      {"browser open inside shaders/crt", kOpenShaders, "views_display_shader_open.png"},
      {"volume one step up",
       std::string("size:1100x880; view:settings; wait:3; ") + kVolumePlus + "; wait:3; " + kBareAudioCard +
           "; wait:3",
       "views_audio.png"},
  };
  for (const auto &c : cases) {
    const std::string png = at(std::string("shot_") + c.reference);
    const std::string out = demo(c.script + "; shot:" + png + "; quit");
    EXPECT_EQ(out.substr(0, out.find('\n')), "result=1 out=(unwritten)") << c.name << "\n" << out;
    const LauncherShot shot = read_shot(png);
    ASSERT_FALSE(shot.rgb.empty()) << c.name << "\n" << testsupport::read_text(at("err.txt"));
    expect_matches_reference(shot, c.reference, c.name);
  }
}

TEST_F(LauncherViewsDisplay, PickedShaderAndVolumeTravelBackWithPlay) {
  const struct {
    const char *name;
    std::string script;
    const char *shader_line;
    const char *volume;
  } cases[] = {
      {"a browser entry", std::string(kOpenShaders) + "; " + kNtscEntry + "; wait:3",
       "shader=shaders/crt/ntsc.glsl", "volume=80 "},
      {"nothing picked", "size:1100x880; view:settings; wait:3", "shader=shaders/crt/crt-royale.glslp",
       "volume=80 "},
      {"volume up", std::string("size:1100x880; view:settings; wait:3; ") + kVolumePlus + "; wait:3",
       "shader=shaders/crt/crt-royale.glslp", "volume=85 "},
  };
  for (const auto &c : cases) {
    const std::string out = demo(c.script + "; " + kPlay + "; wait:20");
    EXPECT_EQ(out.substr(0, out.find('\n')), "result=0 out=" + rom_) << c.name << "\n" << out;
    EXPECT_NE(out.find("\n" + std::string(c.shader_line) + "\n"), std::string::npos) << c.name << "\n" << out;
    EXPECT_NE(out.find(c.volume), std::string::npos) << c.name << "\n" << out;
  }
}

}  // namespace
