// The settings rows on a Dear ImGui context without a window: left-side
// elision, the choice combo, the shader browser walking temporary folders,
// the volume and device rows, and which DISPLAY rows each kind of host gets.
#include "launcher/window/ui/launcher_rows.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_style.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_imgui_fixture.h"

namespace {

const char kEllipsis[] = "\xE2\x80\xA6";

bool valid_utf8(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; k++)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// What a descriptor offers, for the model the rows are drawn over.
struct Offers {
  bool renderer = false, vsync = false, frame_blend = false, run_ahead = false, shader = false, rewind = false;
  const char *const *devices = nullptr;
  int device_count = 0;
  const char *const *languages = nullptr;
  int language_count = 0;
};

std::unique_ptr<LauncherModel> model_with(const Offers &o) {
  static const char *const kRenderers[] = {"Auto", "OpenGL", "Software"};
  ZazuroLauncherCSpec spec{};
  spec.title = "Rows";
  spec.console_name = "SUPER NINTENDO";
  spec.renderer_offered = o.renderer;
  spec.renderer_labels = kRenderers;
  spec.renderer_count = 3;
  spec.vsync_offered = o.vsync;
  spec.frame_blend_offered = o.frame_blend;
  spec.run_ahead_offered = o.run_ahead;
  spec.shader_offered = o.shader;
  spec.rewind_offered = o.rewind;
  spec.audio_devices = o.devices;
  spec.audio_device_count = o.device_count;
  spec.languages = o.languages;
  spec.language_count = o.language_count;
  ZazuroLauncherCSettings settings{};
  settings.window_scale = 3;
  settings.audio_freq = 48000;
  settings.volume = 80;
  settings.vsync = 1;
  settings.rewind_depth = 100;
  settings.rewind_interval = 4;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &settings, &spec, nullptr);
  return m;
}

class SettingsRows : public LauncherImGuiTest {
 protected:
  void SetUp() override {
    LauncherImGuiTest::SetUp();
    build_fonts(1.0f, theme_);
    launcher_style_apply(theme_);
    g_th = &theme_;
  }

  // One frame of `body` in a host window `width` wide at the origin, with
  // no padding; everything the frame writes as text is kept in log_.
  template <class Body>
  void frame(float width, Body body, ImVec2 mouse = ImVec2(-1, -1), bool down = false) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 860));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("host", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    ImGui::LogToBuffer();
    body();
    log_ = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    host_ = ImGui::GetCurrentWindow();
    ImGui::End();
    ImGui::Render();
  }

  // A click is a hover, a press and a release on three frames.
  template <class Body>
  void click(float width, Body body, ImVec2 at) {
    frame(width, body, at, false);
    frame(width, body, at, true);
    frame(width, body, at, false);
  }

  // Opens a combo's popup, as a click on it would, for the next frame.
  void open_combo(const char *id) {
    ImGuiWindow *w = ImGui::FindWindowByName("host");
    ASSERT_NE(w, nullptr);
    const ImGuiID combo = w->GetID(id);
    ImGui::GetCurrentContext()->NavWindow = w;
    ImGuiWindow *saved = GImGui->CurrentWindow;
    GImGui->CurrentWindow = w;
    ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, combo));
    GImGui->CurrentWindow = saved;
  }

  // Opens the combo and draws until its popup is shown: a popup's first
  // frame only measures it.
  template <class Body>
  void show_combo(float width, const char *id, Body body) {
    open_combo(id);
    frame(width, body);
    frame(width, body);
  }

  // The combo popup currently shown, if any.
  ImGuiWindow *combo_popup() {
    for (ImGuiWindow *w : GImGui->Windows)
      if (w->Active && std::strncmp(w->Name, "##Combo_", 8) == 0) return w;
    return nullptr;
  }
  // The middle of the popup's `row`-th line (0 first).
  ImVec2 popup_row(int row) {
    ImGuiWindow *w = combo_popup();
    if (!w) return ImVec2(-1, -1);
    const float step = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    return ImVec2(w->DC.CursorStartPos.x + 20.0f, w->DC.CursorStartPos.y + row * step + ImGui::GetFontSize() * 0.5f);
  }

  const LauncherTheme &theme_ = launcher_theme_default();
  std::string log_;
  ImGuiWindow *host_ = nullptr;
};

TEST_F(SettingsRows, ElideLeftKeepsTheTailThatFits) {
  ImGui::NewFrame();  // a current font for the measuring
  auto w = [](const char *s) { return ImGui::CalcTextSize(s).x; };
  const std::string folder = std::string(kEllipsis) + "/folder";
  const std::string two_e = std::string(kEllipsis) + "\xC3\xA9\xC3\xA9";
  // Room for the stray second byte of the wide Æ: a cut inside the letter
  // would fit, but only whole letters may go.
  const std::string stray = std::string(kEllipsis) + "\x86xyz";
  const std::string xyz = std::string(kEllipsis) + "xyz";
  const struct {
    const char *name;
    const char *text;
    float width;
    size_t size;
    std::string expected;
  } cases[] = {
      {"width 0", "abc", 0.0f, 192, kEllipsis},
      {"width 0, empty", "", 0.0f, 192, kEllipsis},
      {"fits whole", "short", 1000.0f, 192, "short"},
      {"long path cut from the left", "/home/user/games/snes/msu1/folder", w(folder.c_str()) + 0.25f, 192, folder},
      {"two-byte letters never split", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", w(two_e.c_str()) + 0.25f, 192,
       two_e},
      {"room for half a letter", "abcd\xC3\x86xyz", w(stray.c_str()), 192, xyz},
      {"one letter that does not fit", "W", 1.0f, 192, kEllipsis},
      {"nothing fits", "abcdef", 1.0f, 192, kEllipsis},
      {"held to the size", "abcdef", 1000.0f, 4, "abc"},
      {"held to the size, whole letters", "\xC3\xA9\xC3\xA9", 1000.0f, 4, "\xC3\xA9"},
  };
  for (const auto &c : cases) {
    char out[192];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(elide_left(c.text, c.width, out, c.size), out) << c.name;
    EXPECT_EQ(std::string(out), c.expected) << c.name;
    EXPECT_TRUE(valid_utf8(out)) << c.name;
    EXPECT_LT(std::strlen(out), c.size) << c.name;
  }
  ImGui::EndFrame();
}

TEST_F(SettingsRows, ComboRowPreviewsTheCurrentChoiceOrNothing) {
  const struct {
    int current;
    const char *preview;
  } cases[] = {{3, "3x"}, {1, "1x"}, {6, "6x"}, {0, ""}, {9, ""}};
  for (const auto &c : cases) {
    int result = -100;
    frame(400, [&] { result = settings_combo_row("Window scale", theme_, "##scale", kScaleChoices, 6, c.current); });
    EXPECT_EQ(result, c.current) << c.current;
    // The preview follows the label on the same line, framed in the log.
    const std::string framed = c.preview[0] ? std::string(" { ") + c.preview + " }" : "";
    EXPECT_EQ(log_, std::string("Window scale") + framed) << c.current;
  }
}

TEST_F(SettingsRows, ComboRowReturnsThePickedValue) {
  int result = -1;
  auto body = [&] { result = settings_combo_row("Run-ahead", theme_, "##run_ahead", kRunAheadChoices, 5, 0); };
  frame(400, body);
  show_combo(400, "##run_ahead", body);
  ASSERT_NE(combo_popup(), nullptr);
  click(400, body, popup_row(2));  // "2 frames"
  EXPECT_EQ(result, 2);
}

// A temporary working folder for the shader browser, left again after.
class ShaderBrowser : public SettingsRows {
 protected:
  void SetUp() override {
    SettingsRows::SetUp();
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    g_shader_browse_dir.clear();
    g_shader_browse.clear();
    g_shader_browse_listed.assign(1, '\x01');
  }
  void TearDown() override {
    if (!old_cwd_.empty()) {
      EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    SettingsRows::TearDown();
  }
  void touch(const std::string &rel) {
    std::filesystem::create_directories(std::filesystem::path(rel).parent_path());
    ASSERT_TRUE(testsupport::write_text(rel, "// shader\n"));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const ShaderBrowseEntry &e : g_shader_browse) out.push_back(e.name + (e.is_dir ? " /" : ""));
    return out;
  }
  std::string dir_, old_cwd_;
};

TEST_F(ShaderBrowser, ListsFoldersThenPresetsThenShaders) {
  for (const char *f : {"shaders/b.glsl", "shaders/A.glslp", "shaders/c.GLSLP", "shaders/_x.glsl", "shaders/.hidden",
                        "shaders/notes.txt", "shaders/crt/crt-royale.glslp"})
    touch(f);
  auto m = model_with({.shader = true});
  launcher_model_set_shader_path(m.get(), "shaders/b.glsl");
  auto body = [&] { draw_shader_row(m.get(), theme_); };
  frame(600, body);
  show_combo(600, "##shader_preset", body);
  ASSERT_NE(combo_popup(), nullptr);
  EXPECT_EQ(g_shader_browse_dir, "shaders");
  EXPECT_EQ(names(), (std::vector<std::string>{"crt /", "A.glslp", "b.glsl", "c.GLSLP"}));
  EXPECT_EQ(g_shader_browse[1].path, "shaders/A.glslp");
  // Below the folder's name and ".. /": a folder entry keeps the popup open.
  click(600, body, popup_row(2));
  frame(600, body);
  ASSERT_NE(combo_popup(), nullptr);
  EXPECT_EQ(g_shader_browse_dir, "shaders/crt");
  EXPECT_EQ(names(), (std::vector<std::string>{"crt-royale.glslp"}));
}

TEST_F(ShaderBrowser, TheWorkingAndTheProgramFolderAreOneRoot) {
  std::filesystem::create_directories("shaders");
  std::filesystem::create_directories("assets/shaders");
  const std::string base = dir_ + "/";
  const std::vector<ShaderBrowseEntry> roots = shader_roots_in(base.c_str());
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].name, "shaders");
  EXPECT_EQ(roots[0].path, "shaders");
  EXPECT_EQ(roots[1].name, "assets/shaders");
  EXPECT_TRUE(roots[0].is_dir);
  // Started elsewhere, the program folder's own roots are listed as well.
  const std::string other = testsupport::make_temp_dir();
  std::filesystem::create_directories(other + "/shaders");
  const std::vector<ShaderBrowseEntry> more = shader_roots_in(other.c_str());
  ASSERT_EQ(more.size(), 3u);
  EXPECT_EQ(more[2].path, other + "/shaders");
  std::filesystem::remove_all(other);
  EXPECT_TRUE(shader_roots_in(nullptr).size() == 2u);
}

TEST_F(ShaderBrowser, UpFromARootGoesBackToTheRoots) {
  touch("shaders/crt/crt-royale.glslp");
  touch("shaders/crt/scanline.glsl");
  auto m = model_with({.shader = true});
  launcher_model_set_shader_path(m.get(), "shaders/crt/crt-royale.glslp");
  auto body = [&] { draw_shader_row(m.get(), theme_); };
  frame(600, body);
  open_combo("##shader_preset");
  frame(600, body);
  ASSERT_EQ(g_shader_browse_dir, "shaders/crt");
  EXPECT_EQ(names(), (std::vector<std::string>{"crt-royale.glslp", "scanline.glsl"}));
  // The current shader holds the keyboard focus in the opened popup.
  frame(600, body);
  ImGuiWindow *popup = combo_popup();
  ASSERT_NE(popup, nullptr);
  {
    ImGuiWindow *saved = GImGui->CurrentWindow;
    GImGui->CurrentWindow = popup;
    ImGui::PushID(0);
    const ImGuiID current = popup->GetID("crt-royale.glslp");
    ImGui::PopID();
    GImGui->CurrentWindow = saved;
    EXPECT_EQ(GImGui->NavId, current);
  }
  const struct {
    const char *step;
    int row;
    const char *dir;
  } walk[] = {{"up from shaders/crt", 1, "shaders"}, {"up from the root", 1, ""}, {"into shaders", 1, "shaders"}};
  for (const auto &w : walk) {
    click(600, body, popup_row(w.row));
    frame(600, body);
    ASSERT_NE(combo_popup(), nullptr) << w.step;
    EXPECT_EQ(g_shader_browse_dir, w.dir) << w.step;
  }
  // Up once more to the roots: "None", then the one root; "None" clears.
  click(600, body, popup_row(1));
  frame(600, body);
  ASSERT_EQ(g_shader_browse_dir, "");
  EXPECT_EQ(names(), (std::vector<std::string>{"shaders /"}));
  click(600, body, popup_row(0));
  EXPECT_STREQ(m->settings.shader_path, "");
  frame(600, body);
  EXPECT_EQ(combo_popup(), nullptr);
  EXPECT_EQ(log_, "Shader { None } [ Browse ] [ Folder ] [ Clear ]");
}

TEST_F(ShaderBrowser, ClickingAShaderTakesItAndClosesThePopup) {
  touch("shaders/crt/crt-royale.glslp");
  touch("shaders/crt/scanline.glsl");
  auto m = model_with({.shader = true});
  launcher_model_set_shader_path(m.get(), "shaders/crt/crt-royale.glslp");
  auto body = [&] { draw_shader_row(m.get(), theme_); };
  frame(600, body);
  show_combo(600, "##shader_preset", body);
  click(600, body, popup_row(3));  // folder text, ".. /", crt-royale, scanline
  EXPECT_STREQ(m->settings.shader_path, "shaders/crt/scanline.glsl");
  frame(600, body);
  EXPECT_EQ(combo_popup(), nullptr);
}

TEST_F(ShaderBrowser, RootsAreListedWhenTheShaderFolderIsGoneAndTheHintWhenNone) {
  auto m = model_with({.shader = true});
  launcher_model_set_shader_path(m.get(), "gone/crt/crt-royale.glslp");
  auto body = [&] { draw_shader_row(m.get(), theme_); };
  frame(600, body);
  show_combo(600, "##shader_preset", body);
  EXPECT_EQ(g_shader_browse_dir, "");
  EXPECT_TRUE(g_shader_browse.empty());
  // "None" and the hint below it.
  ImGuiWindow *popup = combo_popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_FLOAT_EQ(popup->DC.CursorMaxPos.y - popup->DC.CursorStartPos.y,
                  2.0f * ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y);
}

TEST(ShaderPreview, StemAndParentFolder) {
  const struct {
    const char *path;
    const char *preview;
  } cases[] = {{nullptr, "None"},
               {"", "None"},
               {"shaders/crt/crt-royale.glslp", "crt-royale (crt)"},
               {"shaders\\crt\\crt-royale.glslp", "crt-royale (crt)"},
               {"scanline.glsl", "scanline"},
               {"/scanline.glsl", "scanline"}};
  for (const auto &c : cases) EXPECT_EQ(shader_preview(c.path), c.preview) << (c.path ? c.path : "(null)");
}

TEST_F(SettingsRows, PickPathWithoutADialogHandsTheCallbackToTheBrowser) {
  // No display means no native dialog; with one, a real dialog would wait
  // for a person.
  const struct Hidden {
    std::string x11, wayland;
    bool had_x11, had_wayland;
    Hidden() {
      const char *x = std::getenv("DISPLAY"), *w = std::getenv("WAYLAND_DISPLAY");
      had_x11 = x != nullptr;
      had_wayland = w != nullptr;
      if (x) x11 = x;
      if (w) wayland = w;
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
    }
    ~Hidden() {
      if (had_x11) setenv("DISPLAY", x11.c_str(), 1);
      if (had_wayland) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
    }
  } hidden;
  auto m = model_with({});
  const struct {
    bool folder;
  } cases[] = {{true}, {false}};
  for (const auto &c : cases) {
    g_picker_callback = nullptr;
    std::string got;
    EXPECT_FALSE(pick_path(m.get(), "Pick", nullptr, 0, nullptr, c.folder, [&](const char *p) { got = p; }));
    EXPECT_EQ(g_picker_folder, c.folder ? 1 : 0);
    ASSERT_TRUE(bool(g_picker_callback));
    g_picker_callback("/music/msu");
    EXPECT_EQ(got, "/music/msu");
    EXPECT_TRUE(g_rom_picker.open);
    EXPECT_EQ(g_rom_picker.kind, kPickCallback);
  }
  // The browser it opened would sit over the next test's frames.
  g_picker_callback = nullptr;
  g_rom_picker = BuiltinPicker{};
}

// The volume row: "-" and "+" keep 0..100 and the figure stays centred in
// its slot. The sample rate is made fixed so the volume row alone sits at
// the right edge.
TEST_F(SettingsRows, VolumeStaysInRangeAndCentred) {
  const float width = 500.0f;
  const float slot_middle = width - 150.0f + 32.0f + 6.0f + 37.0f;
  const struct {
    int volume;
    bool plus;
    int after;
  } cases[] = {{100, true, 100}, {0, false, 0}, {5, true, 10}, {5, false, 0}, {95, true, 100}};
  for (const auto &c : cases) {
    auto m = model_with({});
    LauncherSystemProfile fixed_rate = *m->profile;
    fixed_rate.audio_switch = 1;
    m->profile = &fixed_rate;
    m->settings.volume = c.volume;
    auto body = [&] { draw_audio_controls(m.get(), theme_); };
    frame(width, body);
    EXPECT_EQ(log_.find("Sample rate"), std::string::npos) << log_;
    // Between the two buttons only the figure's glyphs are drawn. The
    // buttons' anti-aliased edges reach about a pixel past them (their
    // rounded corners land either side of a whole pixel with the C
    // library's sine), so the window is the slot with the gaps' middles.
    const ImDrawList *dl = host_->DrawList;
    float lo = 1e9f, hi = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const ImDrawVert &v : dl->VtxBuffer) {
      if (v.pos.x > width - 150.0f + 32.0f + 3.0f && v.pos.x < width - 32.0f - 3.0f) {
        lo = std::min(lo, v.pos.x);
        hi = std::max(hi, v.pos.x);
      }
      if (std::fabs(v.pos.x - (width - 150.0f)) < 0.5f) {  // the left edge of "-"
        top = std::min(top, v.pos.y);
        bottom = std::max(bottom, v.pos.y);
      }
    }
    ASSERT_LT(lo, hi) << c.volume;
    EXPECT_NEAR((lo + hi) * 0.5f, slot_middle, 2.0f) << c.volume << "% from " << lo << " to " << hi;
    ASSERT_LT(top, bottom) << c.volume;
    const float x = c.plus ? width - 16.0f : width - 150.0f + 16.0f;
    click(width, body, ImVec2(x, (top + bottom) * 0.5f));
    EXPECT_EQ(m->settings.volume, c.after) << c.volume << (c.plus ? " +" : " -");
  }
}

TEST_F(SettingsRows, DeviceListSkipsEmptyNames) {
  static const char *const kWithEmpty[] = {"USB DAC", "", "HDMI"};
  static const char *const kClean[] = {"USB DAC", "HDMI"};
  float heights[2] = {};
  const struct {
    const char *const *devices;
    int count;
  } cases[] = {{kWithEmpty, 3}, {kClean, 2}};
  for (int i = 0; i < 2; i++) {
    auto m = model_with({.devices = cases[i].devices, .device_count = cases[i].count});
    auto body = [&] { draw_audio_controls(m.get(), theme_); };
    frame(500, body);
    show_combo(500, "##audiodev", body);
    ImGuiWindow *popup = combo_popup();
    ASSERT_NE(popup, nullptr);
    heights[i] = popup->DC.CursorMaxPos.y - popup->DC.CursorStartPos.y;
    // "(system default)", "USB DAC", "HDMI": the empty name is not a line.
    click(500, body, popup_row(2));
    EXPECT_STREQ(m->settings.audio_device, "HDMI");
  }
  // An empty name takes no line of its own.
  EXPECT_EQ(heights[0], heights[1]);
}

TEST_F(SettingsRows, LocalizationOnlyWithLanguages) {
  static const char *const kLanguages[] = {"English", "Deutsch"};
  auto without = model_with({});
  auto with = model_with({.languages = kLanguages, .language_count = 2});
  frame(500, [&] { draw_audio_controls(without.get(), theme_); });
  const float bare = host_->DC.CursorMaxPos.y;
  EXPECT_EQ(log_.find("Language"), std::string::npos) << log_;
  frame(500, [&] { draw_audio_controls(with.get(), theme_); });
  EXPECT_NE(log_.find("Language"), std::string::npos) << log_;
  // The heading and the row add a line and a 30-pixel button.
  EXPECT_GE(host_->DC.CursorMaxPos.y - bare, ImGui::GetTextLineHeight() + 30.0f + 6.0f);
}

TEST_F(SettingsRows, DisplayRowsFollowTheHostsOffers) {
  const struct {
    const char *name;
    Offers offers;
    std::vector<const char *> rows;
    std::vector<const char *> absent;
  } cases[] = {
      {"the game's host: extended",
       {.renderer = true, .vsync = true, .frame_blend = true, .run_ahead = true, .shader = true},
       {"Window scale", "Renderer", "Fullscreen", "Linear filtering", "Frame blending", "Shader", "VSync",
        "Run-ahead"},
       {"Rewind", "Integer scaling", "Supersampling", "Window size", "Aspect ratio"}},
      {"few offers: compact",
       {.vsync = true, .frame_blend = true, .run_ahead = true, .shader = true},
       {"Window scale", "Fullscreen", "Linear filtering", "Frame blending", "Run-ahead", "VSync", "Shader"},
       {"Renderer", "Rewind"}},
      {"rewind makes it extended",
       {.vsync = true, .rewind = true},
       {"Window scale", "Fullscreen", "Linear filtering", "VSync", "Rewind", "Rewind buffer", "Rewind interval"},
       {"Renderer", "Shader", "Run-ahead", "Frame blending"}},
  };
  for (const auto &c : cases) {
    auto m = model_with(c.offers);
    frame(500, [&] { draw_display_controls(m.get(), theme_); });
    size_t at = 0;
    for (const char *row : c.rows) {
      const size_t found = log_.find(std::string(row), at);
      EXPECT_NE(found, std::string::npos) << c.name << ": " << row << " in order\n" << log_;
      if (found != std::string::npos) at = found + std::strlen(row);
    }
    for (const char *row : c.absent)
      EXPECT_EQ(log_.find(std::string(row) + " "), std::string::npos) << c.name << ": " << row << "\n" << log_;
  }
}

}  // namespace
