// The settings panels on a Dear ImGui context without a window: the hot-key
// card's columns and the hot keys it shows, the two forms of the display and
// audio cards, and the achievements card that only a service table brings.
#include "launcher/window/ui/panel_settings.h"

#include <gtest/gtest.h>

#include "tests/launcher/launcher_imgui_fixture.h"
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/launcher_style.h"
#include "launcher/zazuro_launcher_achievements.h"

namespace {

// LNG_PAD_HOTKEYS for one scope, restored after.
class PadHotkeysEnv {
 public:
  explicit PadHotkeysEnv(const char *value) {
    const char *old = getenv("LNG_PAD_HOTKEYS");
    had_ = old != nullptr;
    // The text is copied because the setenv below may invalidate the pointer that getenv returned.
    if (had_) old_ = old;
    if (value)
      setenv("LNG_PAD_HOTKEYS", value, 1);
    else
      unsetenv("LNG_PAD_HOTKEYS");
  }
  ~PadHotkeysEnv() {
    if (had_)
      setenv("LNG_PAD_HOTKEYS", old_.c_str(), 1);
    else
      unsetenv("LNG_PAD_HOTKEYS");
  }

 private:
  // Tells a variable that was not set from one set to empty text, so that the destructor unsets
  // the first and restores the second.
  bool had_ = false;
  std::string old_;
};

// Without a descriptor the model comes up with the SNES profile, which the expected lists and row
// counts below are based on.
std::unique_ptr<LauncherModel> snes_model() {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  return m;
}

// Draws the panels into an ImGui context and reads the result from ImGui's internal windows and
// tables. Fonts and style need that context, so they are set after the base class has made it. The
// two-column flag is a global, reset before and after each test so that no layout carries over to
// the next.
class SettingsPanels : public LauncherImGuiTest {
 protected:
  void SetUp() override {
    LauncherImGuiTest::SetUp();
    build_fonts(1.0f, theme_);
    launcher_style_apply(theme_);
    g_settings_two_col = false;
  }
  void TearDown() override {
    g_settings_two_col = false;
    LauncherImGuiTest::TearDown();
  }

  // One frame with `body` drawn in a host window whose content region is
  // `width` x `height`; the mouse at `mouse`, its left button `down`.
  template <class Body>
  void frame(float width, float height, Body body, ImVec2 mouse = ImVec2(-1, -1), bool down = false) {
    ImGuiIO &io = ImGui::GetIO();
    // The mouse has to be set before NewFrame, which works out hovering and clicks from it. The
    // default position lies outside the window, so nothing is hovered.
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    // Without padding the content region is as wide as the window. The style is popped right after
    // Begin, so the cards drawn by the body keep the theme's padding.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("host", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    body();
    ImGui::End();
    ImGui::Render();
  }

  // The card's own padding: a card `inner` wide inside needs this much more.
  float card_padding() const { return 2.0f * ImGui::GetStyle().WindowPadding.x; }

  // ImGui names a child window after its parent, a slash, its id and an underscore, which is what
  // the search text relies on. The table stays in the context after the frame, so its columns and
  // rows can be read once drawing is over. Null when the card has not been drawn.
  ImGuiTable *hotkey_table() {
    ImGuiContext &g = *GImGui;
    for (int n = 0; n < g.Tables.GetMapSize(); n++)
      if (ImGuiTable *t = g.Tables.TryGetMapData(n))
        if (t->OuterWindow && std::strstr(t->OuterWindow->Name, "/hotkeys_")) return t;
    return nullptr;
  }

  ImGuiWindow *child_named(const char *id) {
    const std::string part = std::string("/") + id + "_";
    // ImGui keeps windows that are no longer drawn; Active leaves only those of the latest frame.
    for (ImGuiWindow *w : GImGui->Windows)
      if (std::strstr(w->Name, part.c_str()) && w->Active) return w;
    return nullptr;
  }

  const LauncherTheme &theme_ = launcher_theme_default();
};

// Bit i stands for hot key i, so a mask of 0x5 gives the names of hot keys 0 and 2. The names come
// in index order, which the expected lists must follow.
std::vector<std::string> shown_names(uint32_t mask) {
  std::vector<std::string> names;
  for (int i = 0; i < kLauncherHotkeyCount; i++)
    if (mask & (1u << i)) names.push_back(launcher_hotkey_name(i));
  return names;
}

// The width is divided by 280, rounded down and held to 1 to 3: 559 gives 1, 560 gives 2, 840
// gives 3, and 5000 would give 17 but stays at 3. Zero and negative widths still get one column.
TEST(HotkeyColumns, OnePer280PixelsUpToThree) {
  const struct {
    float width;
    int columns;
  } cases[] = {{0, 1}, {-40, 1}, {279, 1}, {559, 1}, {560, 2}, {839, 2}, {840, 3}, {5000, 3}};
  for (const auto &c : cases) EXPECT_EQ(hotkey_columns(c.width), c.columns) << c.width;
}

TEST(HotkeysShown, TheProfileOrTheChordMask) {
  const std::vector<std::string> snes = {"Fullscreen",   "Reset",         "Pause",           "Pause (dimmed)",
                                         "Fast-forward", "Window bigger", "Window smaller",  "Volume up",
                                         "Volume down",  "FPS readout",   "Toggle renderer", "Rewind",
                                         "Save states menu", "Settings menu", "Lumerai screen"};
  // Against the keyboard list, the chords lack "Fullscreen", "Pause (dimmed)", the two window
  // sizes and "Toggle renderer", and add "Quick save" and "Quick load": 15 - 5 + 2 = 12.
  const std::vector<std::string> chords = {"Reset",       "Pause",       "Fast-forward", "Volume up",
                                           "Volume down", "FPS readout", "Rewind",       "Save states menu",
                                           "Quick save",  "Quick load",  "Settings menu", "Lumerai screen"};
  std::vector<std::string> snes_solar = snes;
  // The solar hot keys sit between "Toggle renderer" and "Rewind", at positions 11 to 13.
  snes_solar.insert(snes_solar.begin() + 11, {"Solar level up", "Solar level down", "Resume live solar"});
  // Without a profile the list ends at "Toggle renderer".
  const std::vector<std::string> first_eleven(snes.begin(), snes.begin() + 11);

  const struct {
    const char *name;
    const char *env;
    bool solar, no_profile;
    const std::vector<std::string> &want;
  } cases[] = {
      {"SNES, keyboard", nullptr, false, false, snes},
      {"SNES, chords", "1", false, false, chords},
      {"only a leading 1 switches chords on", "0", false, false, snes},
      {"\"1x\" begins with 1", "1x", false, false, chords},
      {"the solar sensor adds its three", nullptr, true, false, snes_solar},
      {"chords ignore the solar sensor", "1", true, false, chords},
      {"no profile", nullptr, false, true, first_eleven},
  };
  for (const auto &c : cases) {
    PadHotkeysEnv env(c.env);
    auto m = snes_model();
    m->solar_offered = c.solar;
    // The profile is cleared after the model is set up, since the set-up is what fills it in.
    if (c.no_profile) m->profile = nullptr;
    EXPECT_EQ(shown_names(hotkeys_shown_mask(m.get())), c.want) << c.name;
  }
  PadHotkeysEnv env(nullptr);
  // The card test below expects these same numbers as its one-column row counts.
  EXPECT_EQ(snes.size(), 15u);
  EXPECT_EQ(chords.size(), 12u);
}

TEST_F(SettingsPanels, HotkeyCardLaysItsTableOutByTheCardWidth) {
  // With one column every shown hot key is one row, so the rows count them.
  const struct {
    const char *env;
    float inner;
    // Rows are the hot keys divided by the columns, rounded up: 15 in two columns take 8, 15 in
    // three take 5, and 12 in three take 4.
    int columns, rows;
  } cases[] = {
      {nullptr, 559, 1, 15}, {nullptr, 560, 2, 8}, {nullptr, 839, 2, 8}, {nullptr, 840, 3, 5},
      {"1", 559, 1, 12},     {"1", 840, 3, 4},
  };
  for (const auto &c : cases) {
    PadHotkeysEnv env(c.env);
    auto m = snes_model();
    // The padding is added so that the inside of the card is exactly the width under test; a pixel
    // less at 560 would already give one column. The second frame draws with the sizes settled by
    // the first.
    for (int f = 0; f < 2; f++) frame(c.inner + card_padding(), 880, [&] { panel_hotkeys_draw(m.get(), theme_); });
    ImGuiTable *t = hotkey_table();
    ASSERT_NE(t, nullptr) << c.inner;
    EXPECT_EQ(t->ColumnsCount, c.columns) << c.inner << " " << (c.env ? c.env : "-");
    // CurrentRow counts from zero and keeps the last row after the table has ended.
    EXPECT_EQ(t->CurrentRow + 1, c.rows) << c.inner << " " << (c.env ? c.env : "-");
  }
}

// Finds the buttons by arithmetic from the table's position and clicks them with a simulated
// mouse. In the keyboard form there is no X, so a click at the same spot must leave the label
// alone.
TEST_F(SettingsPanels, ClickingAHotkeyStartsItsCaptureAndXUnbindsAChord) {
  const struct {
    const char *env;
    // With chords on it is 1, "Reset", because "Fullscreen" at 0 is not among them.
    int first;  // the first hot key shown
    bool x_button;
  } cases[] = {{nullptr, 0, false}, {"1", 1, true}};
  for (const auto &c : cases) {
    PadHotkeysEnv env(c.env);
    auto m = snes_model();
    // Starts as something other than zero, so that the check below can see the capture clear it.
    m->pad_chord_mask = 0x30;
    std::snprintf(m->hotkey_labels[c.first], kLauncherLabelSize, "L2+R3");
    const float width = 559 + card_padding();  // one column: the first row is the first hot key
    auto draw = [&] { panel_hotkeys_draw(m.get(), theme_); };
    // The table has to be drawn once before its rectangle can be read.
    frame(width, 880, draw);
    ImGuiTable *t = hotkey_table();
    ASSERT_NE(t, nullptr);
    // The binding buttons start where the widest name plus 16 ends.
    float widest = 0;
    for (const std::string &n : shown_names(hotkeys_shown_mask(m.get())))
      widest = std::max(widest, ImGui::CalcTextSize(n.c_str()).x);
    const float row_y = t->OuterRect.Min.y + ImGui::GetFrameHeight() / 2;
    // 65 pixels past its left edge is the middle of the binding button.
    const ImVec2 bind(t->OuterRect.Min.x + widest + 16 + 65, row_y);
    // A button acts when the mouse is released over it after being pressed there, so a click takes
    // three frames: hover, press, release.
    frame(width, 880, draw, bind, false);
    frame(width, 880, draw, bind, true);
    frame(width, 880, draw, bind, false);
    EXPECT_TRUE(m->hotkey_capture_active) << c.first;
    EXPECT_EQ(m->hotkey_capture_index, c.first);
    EXPECT_EQ(m->pad_chord_mask, 0u);

    // From the middle of the binding button, 65 pixels reach its right edge, 4 cross the gap and
    // 15 go into the X button.
    const ImVec2 x(bind.x + 65 + 4 + 15, row_y);
    frame(width, 880, draw, x, false);
    frame(width, 880, draw, x, true);
    frame(width, 880, draw, x, false);
    EXPECT_EQ(std::string(m->hotkey_labels[c.first]), c.x_button ? "" : "L2+R3") << c.first;
  }
}

// Each case turns on a single offer, which shows that it alone ends the compact form of its own
// card and leaves the other card's form unchanged. For the lists, a pointer is not enough: with a
// count of zero the card stays compact.
TEST(SettingsCards, CompactFormsByTheOffers) {
  using Offer = void (*)(LauncherModel *);
  // Being static, the list can be used in the lambdas without a capture, and only lambdas without
  // captures convert to the plain function pointer Offer.
  static const char *const kOne[] = {"x"};
  const struct {
    const char *name;
    Offer offer;
    bool video_compact, audio_compact;
  } cases[] = {
      {"nothing offered", [](LauncherModel *) {}, true, true},
      {"window size", [](LauncherModel *m) { m->window_size_offered = true; }, false, true},
      {"renderer", [](LauncherModel *m) { m->renderer_offered = true; }, false, true},
      {"rewind", [](LauncherModel *m) { m->rewind_offered = true; }, false, true},
      {"frame blending", [](LauncherModel *m) { m->frame_blend_offered = true; }, false, true},
      {"run-ahead", [](LauncherModel *m) { m->run_ahead_offered = true; }, false, true},
      {"vsync", [](LauncherModel *m) { m->vsync_offered = true; }, false, true},
      {"shader", [](LauncherModel *m) { m->shader_offered = true; }, false, true},
      {"scaling filter", [](LauncherModel *m) { m->sharp_filter_offered = true; }, false, true},
      {"hd textures", [](LauncherModel *m) { m->hdpack_offered = true; }, false, true},
      {"16:9 choice", [](LauncherModel *m) { m->aspect_mask = 2; }, false, true},
      {"an aspect table", [](LauncherModel *m) { m->aspect_labels = kOne, m->aspect_count = 1; }, false, true},
      {"an empty aspect table", [](LauncherModel *m) { m->aspect_labels = kOne, m->aspect_count = 0; }, true, true},
      {"screen layouts", [](LauncherModel *m) { m->layouts = kOne, m->layout_count = 1; }, false, true},
      {"high-quality SPU", [](LauncherModel *m) { m->spu_hq_offered = true; }, true, false},
      {"languages", [](LauncherModel *m) { m->languages = kOne, m->language_count = 1; }, true, false},
      {"output devices", [](LauncherModel *m) { m->audio_devices = kOne, m->audio_device_count = 1; }, true, false},
      {"a device list of none", [](LauncherModel *m) { m->audio_devices = kOne, m->audio_device_count = 0; }, true,
       true},
  };
  for (const auto &c : cases) {
    auto m = std::make_unique<LauncherModel>();
    // A zeroed model is used in place of snes_model so that no default of the set-up counts as an
    // offer.
    std::memset(m.get(), 0, sizeof *m);
    c.offer(m.get());
    EXPECT_EQ(panel_video_compact(m.get()), c.video_compact) << c.name;
    EXPECT_EQ(panel_audio_compact(m.get()), c.audio_compact) << c.name;
  }
}

// The audio card takes the full height of its column only if the layout has two columns and the
// card is compact. The high-quality SPU offer adds a row and ends the compact form, so that card
// keeps the height of its contents.
TEST_F(SettingsPanels, ACompactCardFillsItsColumnOnlyInTwoColumns) {
  constexpr float kColumnH = 240;
  const struct {
    const char *name;
    bool two_columns, spu_hq;
    bool fills;
  } cases[] = {
      {"two columns, compact", true, false, true},
      {"one column", false, false, false},
      {"two columns, an extra row", true, true, false},
  };
  for (const auto &c : cases) {
    auto m = snes_model();
    m->spu_hq_offered = c.spu_hq;
    g_settings_two_col = c.two_columns;
    // The card's automatic height depends on what earlier frames measured, so it is drawn three
    // times before it is checked.
    for (int f = 0; f < 3; f++)
      frame(900, 880, [&] {
        // This child plays the settings column; its fixed height is what a filling card has to
        // match.
        ImGui::BeginChild("set_r", ImVec2(420, kColumnH), false);
        panel_audio_draw(m.get(), theme_);
        ImGui::EndChild();
      });
    ImGuiWindow *card = child_named("audio");
    ASSERT_NE(card, nullptr) << c.name;
    if (c.fills)
      EXPECT_EQ(card->Size.y, kColumnH) << c.name;
    else
      EXPECT_LT(card->Size.y, kColumnH - 30) << c.name;  // its rows and the padding
    // Neither form may need a scroll bar, so the contents have to fit the height the card was
    // given.
    EXPECT_FALSE(card->ScrollbarY) << c.name;
  }
}

int ach_enabled() { return 1; }
// Only the first function is filled in: the availability checks below need a table to be there,
// not a complete one.
const ZazuroLauncherCAchievements kSomeService = {ach_enabled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(SettingsCards, AchievementsNeedTheServiceTable) {
  auto m = snes_model();
  // The list of ids ends with a null pointer, which stops the loop below.
  const char *const *ids = m->profile->settings_panels;
  bool listed = false;
  for (; *ids; ++ids) listed = listed || std::strcmp(*ids, "achievements") == 0;
  // Being listed by the profile is not enough: the cases below show the card unavailable until the
  // model has a table.
  EXPECT_TRUE(listed) << "the SNES profile lists the card";

  const LauncherPanel *panel = launcher_panel_find("achievements");
  ASSERT_NE(panel, nullptr);
  const struct {
    const ZazuroLauncherCAchievements *table;
    bool available;
  } cases[] = {{nullptr, false}, {&kSomeService, true}};
  for (const auto &c : cases) {
    m->achievements = c.table;
    // Asked both directly and through the panel found by its id, so a panel entry tied to another
    // check would show up.
    EXPECT_EQ(avail_achievements(m.get()) != 0, c.available);
    EXPECT_EQ(launcher_panel_available(panel, m.get()), c.available);
  }
}

}  // namespace
