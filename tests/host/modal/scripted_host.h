// A scripted host for the frozen-game loops: a clock that moves only when a
// loop waits, a pad word that follows a script over that clock, events a
// test hands in, and a renderer that draws into memory; and the comparison
// of a loop's dumped picture with a reference reviewed by eye.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/loop/main_loop.h"
#include "host/menu/picture_files.h"
#include "host/modal/modal.h"
#include "host/video/frame_draw.h"
#include "host/video/sdl_renderer.h"
#include "support/test_support.h"

namespace modaltest {

// Lets a frozen-game loop run in a test without a window, a real clock or an audio device. Free
// functions stand in for the host and for two renderer calls, and reach the current test's record
// through one static pointer, having no object of their own. ScriptedLoop sets that pointer,
// installs the functions and a frozen picture in SetUp, and undoes this in TearDown. In between,
// the loop's waits move the clock, and the clock decides the pad word.
struct ScriptedHost {
  uint32_t now = 1000;
  std::function<uint32_t(uint32_t elapsed)> pad;  // pad word by time since the start
  std::function<void(bool *running, ModalKeyFn key_down)> events;
  uint32_t start = 1000;
  int presents = 0, passes = 0;
  std::vector<bool> audio_paused;
  std::vector<uint32_t> surface;
  int w = 0, h = 0;
};
// Null until a fixture's SetUp and again after its TearDown; the functions below need it set, so
// they may run only in between.
inline ScriptedHost *&host() {
  static ScriptedHost *h;
  return h;
}

inline void pump(bool *running, ModalKeyFn key_down) {
  host()->passes++;
  if (host()->events) host()->events(running, key_down);
}
inline uint32_t pad_word() { return host()->pad ? host()->pad(host()->now - host()->start) : 0; }
inline uint32_t now_ms() { return host()->now; }
// A wait of 16 takes the clock from 1000 to 1016 at once, and the pad script is then asked for
// time 16.
inline void sleep_ms(int ms) { host()->now += uint32_t(ms); }
inline void pause_audio(bool paused) { host()->audio_paused.push_back(paused); }
// The pixels handed out stay valid only until the next call, which clears and may reallocate them.
// The pitch is in bytes: a width of 512 gives 2048.
inline void begin_draw(int w, int h, uint32_t **px, int *pitch) {
  ScriptedHost &s = *host();
  s.surface.assign(size_t(w) * h, 0);
  s.w = w, s.h = h;
  *px = s.surface.data();
  *pitch = w * 4;
}
inline void end_draw() { host()->presents++; }

// Installs the scripted host, the memory renderer and a frozen picture;
// puts everything back afterwards.
template <typename Base = ::testing::Test>
class ScriptedLoop : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    host() = &host_;
    host_.start = host_.now;
    ModalHost h{};
    h.pump = pump;
    h.pad_word = pad_word;
    h.now_ms = now_ms;
    h.sleep_ms = sleep_ms;
    h.pause_audio = pause_audio;
    h.headless = true;
    ModalSetHost(&h);
    modal_reset_module();
    saved_renderer_ = g_renderer_funcs;
    g_renderer_funcs.BeginDraw = begin_draw;
    g_renderer_funcs.EndDraw = end_draw;
    picture_ = picturetest::frozen_picture();
    saved_frozen_ = {g_frozen_frame, g_frozen_w, g_frozen_h};
    // Borrows picture_'s storage, so picture_ must not be resized while a test runs.
    g_frozen_frame = picture_.data();
    g_frozen_w = picturetest::kPicW;
    g_frozen_h = picturetest::kPicH;
    dir_ = testsupport::make_temp_dir();
    g_quit_requested = false;
  }
  void TearDown() override {
    g_frozen_frame = saved_frozen_.px;
    g_frozen_w = saved_frozen_.w;
    g_frozen_h = saved_frozen_.h;
    g_renderer_funcs = saved_renderer_;
    // Switches a test set would otherwise reach the next one.
    for (const char *v : kSwitches) unsetenv(v);
    ModalSetHost(nullptr);
    modal_reset_module();
    host() = nullptr;
    std::filesystem::remove_all(dir_);
    Base::TearDown();
  }

  // The dump the loop wrote, against the reviewed reference.
  void expect_dump_matches(const std::string &dump, const char *name) {
    const std::vector<uint8_t> ppm = testsupport::read_file(dump);
    // A failed ASSERT leaves this function only; the calling test goes on.
    ASSERT_FALSE(ppm.empty()) << "no dump at " << dump;
    const std::string head = "P6\n512 448\n255\n";
    ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + long(head.size())), head);
    // The header is 15 bytes, so a whole dump has 15 + 688128 = 688143.
    ASSERT_EQ(ppm.size(), head.size() + 512 * 448 * 3);
    std::vector<uint32_t> ref;
    int w = 0, h = 0;
    const std::string ref_path = std::string(KESTRUNE_SOURCE_DIR) + "/tests/host/modal/pictures/" + name + ".png";
    const std::string here = std::string(name) + ".ppm";
    // A missing reference fails the test but leaves the picture in the working directory for
    // someone to look at.
    if (!picturetest::read_png(ref_path, &ref, &w, &h)) {
      std::filesystem::copy_file(dump, here, std::filesystem::copy_options::overwrite_existing);
      FAIL() << "no reference " << ref_path << "; this run's picture: " << here;
    }
    ASSERT_EQ(w, 512);
    ASSERT_EQ(h, 448);
    int differ = 0;
    for (size_t i = 0; i < ref.size(); i++) {
      const uint8_t *p = ppm.data() + head.size() + 3 * i;
      // Bytes 12 34 56 (hex) become 0xFF123456, so a reference pixel that is not fully opaque
      // counts as different.
      differ += (0xFF000000u | uint32_t(p[0]) << 16 | p[1] << 8 | p[2]) != ref[i];
    }
    if (differ) std::filesystem::copy_file(dump, here, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(differ, 0) << "pixels differ from " << ref_path << "; this run's picture: " << here;
  }

  static constexpr const char *kSwitches[] = {"KESTRUNE_PROMPT_ANSWER", "KESTRUNE_OVERLAY_DUMP",
                                              "KESTRUNE_SETTINGS_SCRIPT", "KESTRUNE_REWIND_DUMP",
                                              "KESTRUNE_LUMERAI_SCRIPT"};
  ScriptedHost host_;
  RendererFuncs saved_renderer_{};
  std::vector<uint32_t> picture_;
  struct {
    uint32_t *px;
    int w, h;
  } saved_frozen_{};
  std::string dir_;
};

using ModalLoop = ScriptedLoop<>;

}  // namespace modaltest
