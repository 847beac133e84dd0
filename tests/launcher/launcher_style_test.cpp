// The launcher's Dear ImGui look, its font atlas, its 1.86 compatibility
// widgets and the placeholder frame, all on a context without a window or
// renderer: the atlas is built to memory and frames only produce draw data.
#include "launcher/window/ui/launcher_style.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/imgui_compat.h"
#include "launcher/window/ui/launcher_assets.h"
#include "launcher/window/ui/launcher_imgui.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_imgui_fixture.h"

namespace {

// Adds nothing to the shared fixture and only gives these tests their own suite name.
class ImGuiNoWindow : public LauncherImGuiTest {};

// Compares for exact equality, since theme colours are expected to be copied, not computed. The
// array must hold red, green, blue and alpha.
void expect_color(ImGuiCol slot, const float want[4]) {
  const ImVec4 got = ImGui::GetStyle().Colors[slot];
  EXPECT_EQ(got.x, want[0]) << ImGui::GetStyleColorName(slot);
  EXPECT_EQ(got.y, want[1]) << ImGui::GetStyleColorName(slot);
  EXPECT_EQ(got.z, want[2]) << ImGui::GetStyleColorName(slot);
  EXPECT_EQ(got.w, want[3]) << ImGui::GetStyleColorName(slot);
}

TEST_F(ImGuiNoWindow, StyleTakesTheThemeColoursAndSizes) {
  // A theme whose colours all differ, so a slot fed from the wrong one shows.
  const LauncherTheme &t = launcher_theme_get(LauncherThemeId::N64);
  ImGui::GetStyle().Colors[ImGuiCol_Tab] = ImVec4(1, 0, 1, 1);  // overwritten by the dark style
  ImGui::GetStyle().Alpha = 0.25f;                              // the whole style is replaced
  launcher_style_apply(t);

  struct Mapping {
    ImGuiCol slot;
    const float *color;
  };
  // Several slots share one theme colour on purpose: primary, for example, marks ticks as well as
  // pressed buttons and headers. A slot not listed here, such as the tab, keeps its value from the
  // dark style, which is checked further down.
  const Mapping mappings[] = {
      {ImGuiCol_WindowBg, t.bg},
      {ImGuiCol_ChildBg, t.surface},
      {ImGuiCol_PopupBg, t.surface},
      {ImGuiCol_ScrollbarBg, t.surface},
      {ImGuiCol_FrameBg, t.control},
      {ImGuiCol_Button, t.control},
      {ImGuiCol_FrameBgHovered, t.control_hover},
      {ImGuiCol_FrameBgActive, t.control_hover},
      {ImGuiCol_ScrollbarGrabHovered, t.control_hover},
      {ImGuiCol_ButtonHovered, t.control_hover},
      {ImGuiCol_Header, t.control_hover},
      {ImGuiCol_HeaderHovered, t.control_hover},
      {ImGuiCol_Border, t.border},
      {ImGuiCol_ScrollbarGrab, t.border},
      {ImGuiCol_Separator, t.border},
      {ImGuiCol_CheckMark, t.primary},
      {ImGuiCol_ButtonActive, t.primary},
      {ImGuiCol_HeaderActive, t.primary},
      {ImGuiCol_Text, t.text},
      {ImGuiCol_TextDisabled, t.text_muted},
      {ImGuiCol_NavHighlight, t.info},
  };
  for (const Mapping &m : mappings) expect_color(m.slot, m.color);
  // Links have no slot in the style's colour table, so their colour is read through the
  // compatibility layer.
  const ImVec4 link = compat_link_color();
  EXPECT_EQ(link.x, t.accent[0]);
  EXPECT_EQ(link.z, t.accent[2]);

  ImGuiStyle dark;
  // Fills a separate style object, so the expected tab colour is obtained without touching the
  // style under test.
  ImGui::StyleColorsDark(&dark);
  const ImGuiStyle &s = ImGui::GetStyle();
  EXPECT_EQ(s.Colors[ImGuiCol_Tab].x, dark.Colors[ImGuiCol_Tab].x);
  EXPECT_EQ(s.Colors[ImGuiCol_Tab].y, dark.Colors[ImGuiCol_Tab].y);
  // Back at the default although the theme has no say in it, which shows that old values do not
  // survive applying a style.
  EXPECT_EQ(s.Alpha, 1.0f);
  EXPECT_EQ(s.FramePadding.x, 16);
  EXPECT_EQ(s.FramePadding.y, 8);
  EXPECT_EQ(s.ItemSpacing.x, 16);
  EXPECT_EQ(s.ItemSpacing.y, 8);
  EXPECT_EQ(s.WindowPadding.x, 24);
  EXPECT_EQ(s.WindowPadding.y, 24);
  EXPECT_EQ(s.FrameRounding, 6);
  EXPECT_EQ(s.GrabRounding, 6);
  EXPECT_EQ(s.WindowRounding, 14);
  EXPECT_EQ(s.ChildRounding, 14);
  EXPECT_EQ(s.ChildBorderSize, 1);
  EXPECT_EQ(s.FrameBorderSize, 1);
}

// Text height a view sees, in logical pixels.
float logical_line_height() {
  // The line height is only valid inside a frame, because the current font and its scale are set
  // up when the frame starts. Rendering closes the frame, so the helper can be called again.
  ImGui::NewFrame();
  const float h = ImGui::GetTextLineHeight();
  ImGui::Render();
  return h;
}

TEST_F(ImGuiNoWindow, FontsRasteriseAtTheUiScaleAndDrawAtLogicalSize) {
  struct Case {
    float ui_scale;
    float raster_size;
    float global_scale;
  };
  // Fonts are rasterised at 18 pixels times the scale and drawn at the inverse: 2.0 gives 36
  // pixels shown at 0.5, again 18. That keeps text sharp without changing the layout. A scale of 0
  // is treated as 1, since its inverse would not exist.
  const Case cases[] = {{1.0f, 18.0f, 1.0f}, {2.0f, 36.0f, 0.5f}, {0.0f, 18.0f, 1.0f}, {1.5f, 27.0f, 1.0f / 1.5f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ui_scale);
    build_fonts(c.ui_scale);
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    ASSERT_EQ(atlas->Fonts.Size, 1);  // every other file merges into the main font
    EXPECT_EQ(atlas->Fonts[0]->FontSize, c.raster_size);
    for (const ImFontConfig &cfg : atlas->ConfigData) {
      EXPECT_EQ(cfg.SizePixels, c.raster_size) << cfg.Name;
      EXPECT_EQ(cfg.OversampleH, 2) << cfg.Name;
      EXPECT_EQ(cfg.OversampleV, 2) << cfg.Name;
    }
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, c.global_scale);
    EXPECT_FLOAT_EQ(logical_line_height(), 18.0f);
  }
}

TEST_F(ImGuiNoWindow, MainAndSymbolFontsCoverTheirRanges) {
  const std::string main_path = launcher_asset_path("assets/fonts/LatoLatin-Regular.ttf");
  const std::string symbols_path = launcher_asset_path("assets/fonts/NotoSansSymbols2-Regular.ttf");
  if (!std::filesystem::exists(main_path) || !std::filesystem::exists(symbols_path))
    GTEST_SKIP() << "fonts not installed (fonts-lato, fonts-noto-core)";
  // The Japanese font is optional. When present it sits between the other two, so the symbols font
  // is always looked up as the last entry.
  const bool japanese = std::filesystem::exists(launcher_asset_path("assets/fonts/NotoSansJP-Subset.ttf"));
  build_fonts(1.0f);
  ImFontAtlas *atlas = ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas->ConfigData.Size, japanese ? 3 : 2);
  // References into the atlas stay valid only while no font is added, so they are taken after the
  // build.
  const ImFontConfig &main_cfg = atlas->ConfigData[0];
  const ImFontConfig &symbols_cfg = atlas->ConfigData[atlas->ConfigData.Size - 1];
  EXPECT_STREQ(main_cfg.Name, "LatoLatin-Regular.ttf");
  EXPECT_FALSE(main_cfg.MergeMode);
  EXPECT_FALSE(main_cfg.PixelSnapH);
  EXPECT_STREQ(symbols_cfg.Name, "NotoSansSymbols2-Regular.ttf");
  EXPECT_TRUE(symbols_cfg.MergeMode);
  EXPECT_TRUE(symbols_cfg.PixelSnapH);
  ImFont *font = atlas->Fonts[0];
  // The lookup without fallback returns null for a missing character. The ordinary lookup would
  // return a substitute glyph and hide the gap. The list mixes letters and punctuation with a star
  // and a watch from the symbol range.
  for (ImWchar c : {ImWchar('A'), ImWchar(0x00E9), ImWchar(0x2014), ImWchar(0x2605), ImWchar(0x231A)})
    EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  if (japanese) {
    EXPECT_STREQ(atlas->ConfigData[1].Name, "NotoSansJP-Subset.ttf");
    EXPECT_TRUE(atlas->ConfigData[1].MergeMode);
    EXPECT_FALSE(atlas->ConfigData[1].PixelSnapH);
    for (ImWchar c : {ImWchar(0x3042), ImWchar(0x30AB), ImWchar(0x65E5)})  // hiragana, katakana, kanji
      EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  }
  EXPECT_EQ(font->FindGlyphNoFallback(0x0101), nullptr);  // outside every range
}

TEST_F(ImGuiNoWindow, UnreadableMainFontFallsBackToTheDefaultFont) {
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  std::filesystem::create_directories(dir + "/assets/fonts");
  // Both have a TrueType tag; the first is not a font past it, the second
  // is a symbols file of the same kind.
  std::ofstream(dir + "/assets/fonts/LatoLatin-Regular.ttf") << std::string("\0\1\0\0garbage garbage", 20);
  std::ofstream(dir + "/assets/fonts/NotoSansSymbols2-Regular.ttf") << "not a font at all";
  // The value is copied before it is replaced, because the pointer may not survive the change.
  const char *old = getenv("LNG_ASSET_DIR");
  const std::string saved = old ? old : "";
  // Files in the asset folder are found before installed system fonts, so the broken ones really
  // are the ones that get tried.
  setenv("LNG_ASSET_DIR", dir.c_str(), 1);
  build_fonts(2.0f);
  if (old)
    setenv("LNG_ASSET_DIR", saved.c_str(), 1);
  else
    unsetenv("LNG_ASSET_DIR");
  // The fonts have been read by now. Folder and variable are both dealt with before the checks, so
  // a failing one leaves nothing behind.
  std::filesystem::remove_all(dir);

  ImFontAtlas *atlas = ImGui::GetIO().Fonts;
  ASSERT_GE(atlas->ConfigData.Size, 1);
  // ProggyClean is the font built into Dear ImGui. It must take the first place, as the main font
  // other files merge into.
  EXPECT_NE(std::string(atlas->ConfigData[0].Name).find("ProggyClean"), std::string::npos);
  for (const ImFontConfig &cfg : atlas->ConfigData) {
    EXPECT_STRNE(cfg.Name, "LatoLatin-Regular.ttf");
    EXPECT_STRNE(cfg.Name, "NotoSansSymbols2-Regular.ttf");  // the broken one is left out
  }
  // The fallback follows the same scale rule: 18 times 2 is 36, drawn at one half.
  EXPECT_EQ(atlas->Fonts[0]->FontSize, 36.0f);
  EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
}

TEST(LauncherAssets, ResolvesThroughTheAssetFolderThenTheSystemFonts) {
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  std::filesystem::create_directories(dir + "/assets/img");
  std::ofstream(dir + "/assets/img/pad.tga") << "x";
  const char *old = getenv("LNG_ASSET_DIR");
  const std::string saved = old ? old : "";
  // From here to the restoring code only non-fatal checks are used, so a failure cannot leave the
  // variable pointing at the temporary folder.
  setenv("LNG_ASSET_DIR", dir.c_str(), 1);

  EXPECT_EQ(std::string(launcher_asset_path("assets/img/pad.tga")), dir + "/assets/img/pad.tga");
  EXPECT_EQ(std::string(launcher_asset_path("assets\\img\\pad.tga")), dir + "/assets/img/pad.tga");
  // A file that is found nowhere comes back as the relative path that was asked for, so the result
  // does not prove that the file exists.
  EXPECT_STREQ(launcher_asset_path("assets/img/none.tga"), "assets/img/none.tga");
  EXPECT_STREQ(launcher_asset_path("/abs/x.png"), "/abs/x.png");
  // Absolute paths, with a drive letter or a leading slash, are not joined to the folder, but
  // backslashes are still turned round.
  EXPECT_STREQ(launcher_asset_path("C:\\x\\y.png"), "C:/x/y.png");
  EXPECT_EQ(std::string(launcher_asset_path("")), dir);
  // The system copy has a different file name, so this goes through a substitution, which can be
  // checked only where that font is installed.
  if (std::filesystem::exists("/usr/share/fonts/truetype/lato/Lato-Regular.ttf"))
    EXPECT_STREQ(launcher_asset_path("assets/fonts/LatoLatin-Regular.ttf"),
                 "/usr/share/fonts/truetype/lato/Lato-Regular.ttf");
  EXPECT_STREQ(launcher_asset_path("assets/fonts/OpenMoji-black-glyf.ttf"), "assets/fonts/OpenMoji-black-glyf.ttf");

  if (old)
    setenv("LNG_ASSET_DIR", saved.c_str(), 1);
  else
    unsetenv("LNG_ASSET_DIR");
  std::filesystem::remove_all(dir);
}

// One frame with a full-screen window around `body`.
template <typename F>
void frame(F body) {
  // The body runs between Begin and End, so it can place widgets directly. Results must be read
  // inside it, while the last item is still the one of interest.
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("##host", nullptr, ImGuiWindowFlags_NoDecoration);
  body();
  ImGui::End();
  ImGui::Render();
}

TEST_F(ImGuiNoWindow, AutoChildTakesItsContentHeight) {
  build_fonts(1.0f);
  launcher_style_apply(launcher_theme_default());
  const ImGuiStyle &s = ImGui::GetStyle();
  const float line = ImGui::GetIO().Fonts->Fonts[0]->FontSize;
  // Height of the text lines, the gaps between them and the padding above and below. With 18 pixel
  // lines, 8 pixel gaps and 24 pixel padding, three lines give 54 + 16 + 48 = 118.
  auto want = [&](int lines) { return lines * line + (lines - 1) * s.ItemSpacing.y + 2 * s.WindowPadding.y; };
  struct Case {
    int lines;
    float width;
  };
  // Growing, shrinking, and the same again: each counts from its first frame.
  const Case cases[] = {{3, 300.0f}, {1, 300.0f}, {5, 0.0f}, {5, 0.0f}};
  // The same child name is used throughout, so a height remembered from the case before would fail
  // the check. Each case gets a single frame and no second one to settle.
  for (const Case &c : cases) {
    ImVec2 size, after;
    frame([&] {
      compat_begin_child_auto("card", c.width);
      for (int i = 0; i < c.lines; ++i) ImGui::Text("line %d", i);
      compat_end_child_auto();
      // Directly after the end call the child itself is the last item. Reading this after the next
      // text would measure that text instead.
      size = ImGui::GetItemRectSize();
      after = ImGui::GetCursorPos();
      ImGui::TextUnformatted("below");
    });
    EXPECT_FLOAT_EQ(size.y, want(c.lines)) << c.lines << " lines";
    EXPECT_FLOAT_EQ(after.y, s.WindowPadding.y + want(c.lines) + s.ItemSpacing.y);
    // A width of 0 takes what is left of the row: 1100 minus 24 on either side is 1052.
    EXPECT_FLOAT_EQ(size.x, c.width > 0 ? c.width : 1100 - 2 * s.WindowPadding.x);
  }
}

TEST_F(ImGuiNoWindow, LinkClicksAndHoverDelay) {
  build_fonts(1.0f);
  launcher_style_apply(launcher_theme_default());
  ImGuiIO &io = ImGui::GetIO();
  io.DeltaTime = 0.1f;
  ImVec2 link_min, link_max;
  bool clicked = false, held_long = false;
  // Mouse state is set before the frame begins, because Dear ImGui works out hovering and clicks
  // from it at that point.
  auto run = [&](ImVec2 mouse, bool down) {
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    frame([&] {
      clicked = compat_link("Open the folder##link");
      // Asks about the last item, so it has to follow the link with nothing in between.
      held_long = compat_hovered_for(0.45f);
      link_min = ImGui::GetItemRectMin();
      link_max = ImGui::GetItemRectMax();
    });
  };
  // This position means that there is no mouse. The first frame serves only to learn where the
  // link lies.
  run(ImVec2(-FLT_MAX, -FLT_MAX), false);
  const ImVec2 inside((link_min.x + link_max.x) / 2, (link_min.y + link_max.y) / 2);
  // The part of the label from ## on belongs to the identifier and must not add to the width.
  EXPECT_FLOAT_EQ(link_max.x - link_min.x, ImGui::CalcTextSize("Open the folder").x);

  // Hovered for 0.1 s per frame: the delay passes on the sixth frame.
  bool results[7];
  // The first hovered frame counts as 0 seconds, so the fifth has reached 0.4 and the sixth 0.5,
  // past the limit of 0.45.
  for (bool &r : results) {
    run(inside, false);
    r = held_long;
    EXPECT_FALSE(clicked);
  }
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(results[i]) << i;
  EXPECT_TRUE(results[5]);
  EXPECT_TRUE(results[6]);
  // Leaving for one frame starts the delay over.
  run(ImVec2(link_max.x + 200, link_max.y + 200), false);
  EXPECT_FALSE(held_long);
  run(inside, false);
  EXPECT_FALSE(held_long);

  // Pressing alone does nothing: the link reports its click in the frame where the button is
  // released over it.
  run(inside, true);
  EXPECT_FALSE(clicked);
  run(inside, false);
  EXPECT_TRUE(clicked);
  // A press that ends outside is no click.
  run(inside, true);
  run(ImVec2(link_max.x + 200, link_min.y), false);
  EXPECT_FALSE(clicked);
}

TEST_F(ImGuiNoWindow, NavCursorStaysVisibleWhenAsked) {
  build_fonts(1.0f);
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;  // as a platform back end maps them
  ImGuiContext &g = *ImGui::GetCurrentContext();
  // A mouse click hides the highlight, unless it is kept on.
  for (bool keep : {false, true}) {
    compat_nav_cursor_always_visible(keep);
    // The hook count at the end depends on this repetition.
    compat_nav_cursor_always_visible(keep);  // asking twice adds nothing
    // Each round starts with the highlight showing, so only the click that follows can hide it.
    g.NavDisableHighlight = false;
    io.MousePos = ImVec2(12, 12);  // on the button
    // Up, down and up again over three frames make one complete click.
    for (bool down : {false, true, false}) {
      io.MouseDown[0] = down;
      frame([] { ImGui::Button("a"); });
    }
    // The flag is read right after a frame has started, since the compatibility layer does its
    // work in a hook that runs at the end of NewFrame.
    ImGui::NewFrame();
    EXPECT_EQ(g.NavDisableHighlight, !keep) << keep;
    ImGui::Render();
  }
  int hooks = 0;
  for (const ImGuiContextHook &h : g.Hooks) hooks += h.Type == ImGuiContextHookType_NewFramePost;
  // Four calls were made in the loop, two for each setting, and they must have left a single hook.
  EXPECT_EQ(hooks, 1);
}

}  // namespace
