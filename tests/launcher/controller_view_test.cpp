// The controller view on a Dear ImGui context without a window, over a SNES
// model whose binding files live in a scratch folder: pad labels, the
// deadzone slider's range, the rename popup, which cards a tab shows, the
// binding grid and its two modes, the auto-map walk (with a virtual SDL pad
// for the at-rest test) and the source list's taken pads.
#include "launcher/window/ui/controller_view.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/binds/config_ini.h"
#include "launcher/binds/keybinds_store.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_capture.h"
#include "launcher/profile/launcher_profile.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/launcher_backend.h"
#include "launcher/window/platform/launcher_input.h"
#include "launcher/window/ui/launcher_style.h"
#include "launcher/window/ui/pad_labels.h"
#include "launcher/zazuro_launcher_mods.h"
#include "support/test_support.h"
#include "tests/launcher/binds/binds_fixture.h"
#include "tests/launcher/launcher_imgui_fixture.h"
#include "tests/launcher/virtual_pad.h"

namespace {

constexpr const char *kGuidA = "030000005e0400008e02000000007801";
constexpr const char *kGuidB = "03000000de280000ff11000001000000";

// Codes up to 0 are unbound, 1 to 99 are a button plus 1, 100 to 999 an axis and from 1000 a mask
// of buttons. 103 is 3 past 100: axis 1 (3 / 2), odd and so positive, "lefty+". 1003 leaves mask
// 3, bits 0 and 1, "a + b".
TEST(SettingsPadLabel, EveryCodeForm) {
  const struct {
    int code;
    size_t size;
    const char *label;
    int length;
  } cases[] = {
      {1, 48, "a", 1},
      {5, 48, "select", 6},  // SDL's "back"
      {8, 48, "l3", 2},
      {9, 48, "r3", 2},
      {10, 48, "l1", 2},
      {11, 48, "r1", 2},
      {12, 48, "dpup", 4},
      {99, 48, "button", 6},  // past SDL's buttons
      {101, 48, "leftx+", 6},
      {100, 48, "leftx-", 6},
      {103, 48, "lefty+", 6},
      {999, 48, "axis+", 5},  // past SDL's axes
      {1003, 48, "a + b", 5},
      {1000 + (1 << 4) + (1 << 6), 48, "select + start", 14},
      {1000, 48, "(unbound)", 9},  // a chord of no button
      {0, 48, "(unbound)", 9},
      {-7, 48, "(unbound)", 9},
      {1003, 4, "a +", 5},  // cut to the buffer, the whole length returned
  };
  for (const auto &c : cases) {
    char out[48];
    // Filling the buffer with 'z' makes a missing terminator show as trailing letters. In the last
    // case size 4 leaves room for "a +" and the terminator, while the function still returns 5,
    // the full length, as snprintf does.
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(settings_pad_label(c.code, out, c.size), c.length) << c.code;
    EXPECT_STREQ(out, c.label) << c.code;
  }
  // Every button of a full chord fits the work buffer's 95 characters at most.
  char all[48];
  // 0x03FFFFFF sets the lowest 26 bits, far more text than 48 bytes hold. The output is cut to 47
  // characters and a terminator, and the returned length shows the limit of the work buffer
  // instead.
  const int n = settings_pad_label(1000 + 0x03FFFFFF, all, sizeof all);
  EXPECT_LE(n, 95);
  EXPECT_EQ(std::strlen(all), 47u);
}

TEST(SettingsPadButtonLabel, RenamedAndFallbacks) {
  // This function takes the button number itself, without the plus 1 of a stored code: 0 is "a"
  // here, where code 0 is unbound. Numbers outside SDL's range on either side fall back to
  // "button".
  const struct {
    int button;
    const char *label;
  } cases[] = {{0, "a"},  {2, "x"},   {4, "select"}, {6, "start"},   {7, "l3"},      {8, "r3"},
               {9, "l1"}, {10, "r1"}, {11, "dpup"},  {-1, "button"}, {200, "button"}};
  for (const auto &c : cases) EXPECT_STREQ(settings_pad_button_label(c.button), c.label) << c.button;
}

// A mod provider with one enabled feature that asks for the camera keys.
int feature_count(void *) { return 1; }
// The one feature is index 0, matching the count of 1; any other index is refused with 0 and
// leaves out untouched.
int feature_get(void *, int index, ZazuroLauncherCModFeature *out) {
  if (index != 0) return 0;
  out->enabled = 1;
  out->camera_controls = 1;
  return 1;
}

class ControllerView : public LauncherImGuiTest {
 protected:
  // The ImGui context has to exist before the fonts, the style and GetIO, so the base class goes
  // first. The binding store is initialised after the move into the scratch folder, which keeps
  // the user's own files out of the test.
  void SetUp() override {
    LauncherImGuiTest::SetUp();
    build_fonts(1.0f, theme_);
    launcher_style_apply(theme_);
    ImGuiIO &io = ImGui::GetIO();
    // KeyMap tells ImGui which entry of KeysDown stands for a key. The tests press Escape by
    // setting KeysDown[kEscape], and without these two lines ImGui's own popups and text fields
    // would not notice it.
    io.KeyMap[ImGuiKey_Escape] = kEscape;
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    config_ = dir_ + "/config.ini";
    g_launcher_config_path = config_.c_str();
    testing::internal::CaptureStdout();
    zazuroui_keybinds_init(nullptr);
    testing::internal::GetCapturedStdout();
    // The pad list is global, so it is emptied here and again in TearDown; the tests that want
    // pads fill it themselves.
    g_pad_count = 0;
    m_ = std::make_unique<LauncherModel>();
    launcher_model_init(m_.get(), nullptr, nullptr, nullptr);
    m_->settings.player_source[0] = 1;
    m_->settings.player_source[1] = 1;
  }
  void TearDown() override {
    // A walk left running would carry into the next test: Escape ends it.
    if (m_) {
      // The view draws the tab of config_player, so both tabs get their Escape. A frame with the
      // key up comes first, because ImGui counts a press only when the key goes from up to down.
      for (int p = 0; p < 2; p++) {
        m_->config_player = p;
        frame();
        ImGui::GetIO().KeysDown[kEscape] = true;
        frame();
        ImGui::GetIO().KeysDown[kEscape] = false;
      }
    }
    g_pad_count = 0;
    zazuroui_keybinds_reset_player(1);
    zazuroui_keybinds_reset_player(2);
    g_launcher_config_path = nullptr;
    EXPECT_EQ(chdir(cwd_), 0);
    std::error_code ec;
    // With the error code overload a failed removal does not throw, so cleaning up cannot turn
    // into a crash after the test's own result.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    LauncherImGuiTest::TearDown();
  }

  // One frame of the view in a 1,100 x 880 host window; returns the text it
  // drew, labels of buttons included.
  std::string frame(ImVec2 mouse = ImVec2(-1, -1), bool down = false) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1100, 880));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // Logging starts after the host window opens and ends before it closes, so the text is what
    // the view drew.
    ImGui::LogToBuffer();
    draw_controller_config_view(m_.get(), theme_);
    // The text is copied before LogFinish, which empties the buffer.
    std::string text = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
    return text;
  }
  // An ImGui button fires when the mouse is released over the item it was pressed on, so a click
  // takes two frames at one spot. What it opened or changed may not be drawn until a further
  // frame(), which is why many tests call one afterwards.
  void click(ImVec2 at) {
    frame(at, true);
    frame(at, false);
  }

  // ImGui keeps windows it has seen before in its list, so a closed popup or a card of another tab
  // is still there; Active limits the search to those drawn in the last frame.
  ImGuiWindow *window_named(const char *part) {
    for (ImGuiWindow *w : GImGui->Windows)
      if (w->Active && std::strstr(w->Name, part)) return w;
    return nullptr;
  }
  // ImGui names a child window parent/id_hash. The slash before and the underscore after make the
  // match the whole id, so "cfg_src" does not also find a card whose id merely contains it.
  ImGuiWindow *card(const char *id) { return window_named((std::string("/") + id + "_").c_str()); }

  // Where the item `label` of window `w` is, found by moving the mouse over
  // the window until that item is the hovered one.
  bool locate(ImGuiWindow *w, const char *label, ImVec2 *at) {
    // A null window counts as not found, so callers can pass the result of card() straight in.
    if (!w) return false;
    // The id is hashed from the window's base id and the label, so this finds items drawn outside
    // any PushID scope. Binding cells are reached by position instead, through grid_cell.
    const ImGuiID id = w->GetID(label);
    const ImRect r = w->Rect();
    // The search steps 6 pixels down and 10 across and draws a whole frame at each point with the
    // button up. The view therefore runs through many frames during a search, and an auto-map walk
    // goes on meanwhile. The point returned is the first hit, near the item's top left.
    for (float y = r.Min.y + 2; y < r.Max.y; y += 6)
      for (float x = r.Min.x + 2; x < r.Max.x; x += 10) {
        frame(ImVec2(x, y));
        if (GImGui->HoveredId == id) {
          *at = ImVec2(x, y);
          return true;
        }
      }
    return false;
  }
  bool click_item(const char *card_id, const char *label) {
    // The frame comes first so that the card counts as active before it is looked up.
    frame();
    ImVec2 at;
    if (!locate(card(card_id), label, &at)) return false;
    click(at);
    return true;
  }

  // The middle of the binding button of grid cell (row, column) of a
  // three-column grid `rows` high.
  ImVec2 grid_cell(int row, int column, int rows = 4) {
    // A row's height is the table's height divided by rows, so the caller has to pass the true
    // count: with 4 rows in 200 pixels, row 1 has its middle at 75. The point lies 100 pixels left
    // of the column's right edge, on the button rather than on the label beside it.
    frame();
    ImGuiWindow *w = card("cfg_binds");
    // The table pool can have empty slots, for which TryGetMapData returns null. The outer window
    // and the column count pick out the binding table among any others.
    for (int n = 0; n < GImGui->Tables.GetMapSize(); n++)
      if (ImGuiTable *t = GImGui->Tables.TryGetMapData(n))
        if (t->OuterWindow == w && t->ColumnsCount == 3) {
          const float row_h = t->OuterRect.GetHeight() / float(rows);
          return ImVec2(t->Columns[column].MaxX - 100.0f, t->OuterRect.Min.y + row_h * (row + 0.5f));
        }
    // The point returned is outside the window, so the click that follows hits nothing; the
    // recorded failure already marks the test.
    ADD_FAILURE() << "no three-column binding table";
    return ImVec2(-1, -1);
  }

  // Writes the fields directly, without launcher_model_set_source and without needing an entry in
  // g_pads. An id of 0 means that the pad is chosen but not connected.
  void use_pad(int player, const char *guid, int id) {
    m_->settings.player_source[player] = 2;
    std::snprintf(m_->settings.pad_guid[player], sizeof m_->settings.pad_guid[player], "%s", guid);
    m_->pad_id[player] = id;
  }

  static constexpr int kEscape = 41, kEnter = 40;
  ZazuroLauncherCModProvider mods_{};
  const LauncherTheme &theme_ = launcher_theme_default();
  std::unique_ptr<LauncherModel> m_;
  std::string dir_, config_;
  char cwd_[PATH_MAX];
};

TEST_F(ControllerView, DeadzoneSliderRangeFollowsTheStoredValue) {
  // Up to 50 the slider ends at 50; from 51 on it ends at 100, so a larger stored value still
  // fits. 50 and 51 are the two sides of that limit.
  const struct { int stored, top; } cases[] = {{20, 50}, {50, 50}, {51, 100}, {80, 100}};
  for (const auto &c : cases) {
    m_->settings.deadzone_pct[0] = c.stored;
    frame();
    ImVec2 at;
    ASSERT_TRUE(locate(card("cfg_src"), "##dz", &at)) << c.stored;
    // The slider's extent along the row the mouse found it on.
    const ImGuiID id = card("cfg_src")->GetID("##dz");
    float right = at.x;
    // The first hit is within 10 pixels of the slider's left edge; this pass moves right a pixel
    // at a time and keeps the last point still on it. The middle of the two is therefore slightly
    // off, which the tolerance of 1 below allows for.
    for (float x = at.x; x < at.x + 400; x += 1) {
      frame(ImVec2(x, at.y));
      if (GImGui->HoveredId == id) right = x;
    }
    // Pressed at its middle it takes half its range; pulled past its end,
    // the top of the range and no more.
    frame(ImVec2((at.x + right) * 0.5f, at.y), true);
    EXPECT_NEAR(m_->settings.deadzone_pct[0], c.top / 2, 1) << c.stored;
    frame(ImVec2((at.x + right) * 0.5f, at.y), false);
    // The press at the middle changed the value, and the range follows the value: 51 has become
    // about 50, whose range ends at 50. The stored value is put back and drawn once before the
    // second drag.
    m_->settings.deadzone_pct[0] = c.stored;
    frame();
    frame(ImVec2(right, at.y), true);
    // The slider keeps the mouse while the button is held, even far outside its own area, so the
    // drag still counts and has to stop at the top of the range.
    frame(ImVec2(right + 2000, at.y), true);
    frame(ImVec2(right + 2000, at.y), false);
    EXPECT_EQ(m_->settings.deadzone_pct[0], c.top) << c.stored;
  }
}

TEST_F(ControllerView, RenameNeedsTextThenWritesTheName) {
  for (bool by_enter : {false, true}) {
    // Id 0 leaves the pad unconnected: the name belongs to the GUID, so it can be changed without
    // the pad present.
    use_pad(0, kGuidA, 0);
    m_->pad_name[0][0] = '\0';  // the popup opens with an empty field
    ASSERT_TRUE(click_item("cfg_src", "Rename")) << by_enter;
    frame();
    ImGuiWindow *popup = window_named("Rename Controller");
    ASSERT_NE(popup, nullptr);

    // OK is disabled: a click on it neither renames nor closes.
    ImVec2 ok;
    ASSERT_TRUE(locate(popup, "OK", &ok));
    click(ok);
    frame();
    EXPECT_NE(window_named("Rename Controller"), nullptr) << "OK closed the popup with an empty field";
    ImVec2 field;
    ASSERT_TRUE(locate(popup, "##snes_rename_pad", &field));
    click(field);
    ImGui::GetIO().KeysDown[kEnter] = true;
    frame(field);
    ImGui::GetIO().KeysDown[kEnter] = false;
    frame(field);
    EXPECT_NE(window_named("Rename Controller"), nullptr) << "Enter on an empty field closed the popup";
    // Neither attempt may have written a name. This relies on the file holding no name from the
    // earlier pass.
    EXPECT_EQ(bindstest::slurp(config_).find("Name ="), std::string::npos);

    // Enter ended the editing of the field, so it is clicked again; typed characters go to the
    // field that has the focus.
    click(field);
    for (const char *c = "Arcade Stick"; *c; c++) ImGui::GetIO().AddInputCharacter(*c);
    frame(field);
    if (by_enter) {
      ImGui::GetIO().KeysDown[kEnter] = true;
      frame(field);
      ImGui::GetIO().KeysDown[kEnter] = false;
      frame(field);
    } else {
      click(ok);
    }
    frame();
    EXPECT_EQ(window_named("Rename Controller"), nullptr) << by_enter;
    const std::string ini = bindstest::slurp(config_);
    // The name is looked for after the section's own heading, so one written under another
    // controller would not be enough unless it came later in the file.
    const size_t section = ini.find(std::string("[Controller.") + kGuidA + "]");
    ASSERT_NE(section, std::string::npos) << ini;
    EXPECT_NE(ini.find("Name = Arcade Stick", section), std::string::npos) << ini;
    EXPECT_STREQ(m_->pad_name[0], "Arcade Stick");
    // Without this, the second pass would find the first one's name in its check that nothing was
    // written yet.
    std::remove(config_.c_str());
  }
}

TEST_F(ControllerView, MotionAndCameraCardsOnlyOnTheFirstTab) {
  // Both cards have what they need: a feature that asks for camera controls and a model that
  // offers motion. The tab is then the one thing that differs between the two cases.
  mods_.feature_count = feature_count;
  mods_.feature_get = feature_get;
  m_->mod_provider = &mods_;
  m_->motion_offered = true;
  const struct {
    int tab;
    bool cards;
  } cases[] = {{0, true}, {1, false}};
  for (const auto &c : cases) {
    m_->config_player = c.tab;
    const std::string text = frame();
    frame();
    EXPECT_EQ(card("cfg_motion") != nullptr, c.cards) << c.tab;
    EXPECT_EQ(card("cfg_camera") != nullptr, c.cards) << c.tab;
    EXPECT_EQ(text.find("No gyro controller detected") != std::string::npos, c.cards) << c.tab;
    EXPECT_NE(card("cfg_src"), nullptr);
    EXPECT_NE(card("cfg_binds"), nullptr);
  }
}

TEST_F(ControllerView, GridReadsByRowsInBothModes) {
  // The table is written as the screen shows it, while the button indexes run down the columns:
  // Up, Down, Left, Right are 0 to 3. A grid filled by rows of indexes would fail at the second
  // cell.
  const char *const want[4][3] = {
      {"Up", "A", "L"}, {"Down", "B", "R"}, {"Left", "X", "Start"}, {"Right", "Y", "Select"}};
  for (int source : {1, 2}) {
    m_->settings.player_source[0] = source;
    const std::string text = frame();
    EXPECT_NE(text.find("INPUT BINDINGS - PLAYER 1"), std::string::npos) << text;
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 3; c++) {
        click(grid_cell(r, c));
        ASSERT_TRUE(m_->capture_active) << r << "," << c;
        EXPECT_STREQ(launcher_button_name(m_->capture_index), want[r][c]) << source << " " << r << "," << c;
        EXPECT_EQ(m_->capture_pad, source == 2) << "pad mode follows the source";
        const std::string shown = frame();
        EXPECT_NE(shown.find(source == 2 ? "[ press a button... ]" : "[ press a key... ]"), std::string::npos);
        // The capture is ended without a binding, so the next click starts a new one instead of
        // meeting one still waiting.
        launcher_model_cancel_captures(m_.get());
      }
  }
}

TEST_F(ControllerView, AutoMapWalksEveryButtonThenEnds) {
  // The walk follows the rows of the grid: Up (0), A (4), L (8), then Down (1), B (5), R (9), and
  // so on. Each column holds four consecutive indexes, hence the steps of 4.
  const int order[12] = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11};
  for (int source : {1, 2}) {
    m_->settings.player_source[0] = source;
    ASSERT_TRUE(click_item("cfg_binds", "Auto Map All")) << source;
    for (int step = 0; step < 12; step++) {
      // This frame lets the walk start its next capture. The walk advances when it finds its
      // capture no longer active, so cancelling it in the model stands in for a stored binding.
      const std::string text = frame();
      ASSERT_TRUE(m_->capture_active) << step;
      EXPECT_EQ(m_->capture_index, order[step]) << step;
      EXPECT_EQ(m_->capture_pad, source == 2);
      char status[96];
      std::snprintf(status, sizeof status, "Auto Map %d/12 - press %s%s", step + 1, launcher_button_name(order[step]),
                    source == 2 ? " on the controller" : "");
      EXPECT_NE(frame().find(status), std::string::npos) << status;
      // The binding is stored: the capture ends between frames.
      launcher_model_cancel_captures(m_.get());
    }
    // After the twelfth capture one frame lets the walk notice that it is over; the next one draws
    // the button with its usual label again.
    std::string text = frame();
    EXPECT_FALSE(m_->capture_active);
    text = frame();
    EXPECT_NE(text.find("Auto Map All"), std::string::npos) << "the walk did not end";
    EXPECT_EQ(text.find("Cancel Auto Map"), std::string::npos);
  }
}

TEST_F(ControllerView, EscapeAndCancelEndTheWalk) {
  for (bool escape : {true, false}) {
    ASSERT_TRUE(click_item("cfg_binds", "Auto Map All"));
    frame();
    ASSERT_TRUE(m_->capture_active);
    // Ends the capture but not the walk, so what follows tests the walk's own handling of Escape
    // and the button, at the moment between two captures.
    launcher_model_cancel_captures(m_.get());
    if (escape) {
      ImGui::GetIO().KeysDown[kEscape] = true;
      frame();
      ImGui::GetIO().KeysDown[kEscape] = false;
    } else {
      ASSERT_TRUE(click_item("cfg_binds", "Cancel Auto Map"));
      // The search for the button drew many frames, in which the walk began its next capture. That
      // one is ended here, and the frames below show that the cancelled walk starts no other.
      launcher_model_cancel_captures(m_.get());
    }
    for (int i = 0; i < 3; i++) frame();
    EXPECT_FALSE(m_->capture_active) << escape;
    EXPECT_NE(frame().find("Auto Map All"), std::string::npos) << escape;
  }
}

TEST_F(ControllerView, TakenPadIsDisabledInTheSourceList) {
  g_pad_count = 2;
  g_pads[0] = LauncherGamepad{101, "Pad A", "", 0, 0.0f};
  g_pads[1] = LauncherGamepad{102, "Pad B", "", 0, 0.0f};
  std::snprintf(g_pads[0].guid, sizeof g_pads[0].guid, "%s", kGuidA);
  std::snprintf(g_pads[1].guid, sizeof g_pads[1].guid, "%s", kGuidB);
  const struct {
    bool b_taken;
    int row;  // None, Keyboard, Pad A, Pad B
    int source;
    const char *guid;
  } cases[] = {{true, 3, 1, ""}, {true, 2, 2, kGuidA}, {false, 3, 2, kGuidB}};
  for (const auto &c : cases) {
    // An earlier case may have given player 1 a pad, so each case starts with the keyboard (source
    // 1). That is also the expected result when the click lands on a disabled row.
    launcher_model_set_source(m_.get(), 0, 1, 0, nullptr, nullptr);
    if (c.b_taken)
      use_pad(1, kGuidB, 102);
    else
      launcher_model_set_source(m_.get(), 1, 1, 0, nullptr, nullptr);
    ASSERT_TRUE(click_item("cfg_src", "##csrc"));
    frame();
    ImGuiWindow *list = window_named("##Combo_");
    ASSERT_NE(list, nullptr);
    const float row = ImGui::GetTextLineHeightWithSpacing();
    // Rows are one text line with spacing high, counted from where the list's contents begin; the
    // added half aims at the middle, so Pad B in row 3 is 3.5 lines down.
    click(ImVec2(list->Pos.x + 40, list->DC.CursorStartPos.y + row * (c.row + 0.5f)));
    EXPECT_EQ(m_->settings.player_source[0], c.source) << c.b_taken << " row " << c.row;
    EXPECT_STREQ(m_->settings.pad_guid[0], c.guid) << c.b_taken << " row " << c.row;
    // A disabled row leaves the list open; close it for the next case.
    frame();
    if (window_named("##Combo_")) click(ImVec2(1050, 860));
    frame();
  }
}

TEST_F(ControllerView, PsxCardHasItsOwnLayoutAndForms) {
  m_->profile = launcher_profile_by_id("psx");
  ASSERT_NE(m_->profile, nullptr);
  const struct {
    const char *guid;  // a gamepad with a GUID edits the pad bindings
    const char *heading;
    bool pad;
  } cases[] = {{nullptr, "KEYBOARD BINDINGS - PLAYER 1", false}, {kGuidA, "GAMEPAD BINDINGS - PLAYER 1", true}};
  // Cells (row, column) and the PS1 button they hold: Up, Cross, R3 and the
  // left stick's up.
  const struct {
    int row, column, button;
  } cells[] = {{0, 0, 0}, {0, 1, 6}, {7, 2, 13}, {4, 0, 16}};
  for (const auto &c : cases) {
    if (c.guid)
      use_pad(0, c.guid, 0);
    else
      launcher_model_set_source(m_.get(), 0, 1, 0, nullptr, nullptr);
    const std::string text = frame();
    EXPECT_NE(text.find(c.heading), std::string::npos) << text;
    for (const auto &cell : cells) {
      // The PS1 grid has eight rows, so the count is passed; with the default of 4 each row would
      // come out twice as high and the click would land elsewhere.
      click(grid_cell(cell.row, cell.column, 8));
      ASSERT_TRUE(m_->capture_active) << c.heading << " " << cell.row << "," << cell.column;
      EXPECT_EQ(m_->capture_index, cell.button) << c.heading << " " << cell.row << "," << cell.column;
      EXPECT_EQ(m_->capture_pad, c.pad);
      char status[128];
      if (c.pad)
        std::snprintf(status, sizeof status, "Map an input to %s (Esc cancels, Backspace unbinds)",
                      m_->profile->buttons[cell.button].name);
      else
        std::snprintf(status, sizeof status, "Map a key to %s (Esc cancels, Backspace unbinds)",
                      m_->profile->buttons[cell.button].name);
      EXPECT_NE(frame().find(status), std::string::npos) << status;
      launcher_model_cancel_captures(m_.get());
    }
  }
}

// With a virtual SDL pad, so the view's at-rest test sees a real stick.
class ControllerViewPad : public ControllerView {
 protected:
  void SetUp() override {
    ControllerView::SetUp();
    // SDL reads this variable when its video part starts, so it is set before SDL_Init; the test
    // then needs no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    // A real joystick would add a second pad and break the count of one checked below. TearDown
    // still runs after a skip, which is why device_ and joy_ start at values that mean nothing to
    // release.
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is connected";
    // Instance id 0 means no pad to the model, so a first pad that SDL
    // numbers 0 is swapped for the next one.
    for (int tries = 0; tries < 2; tries++) {
      device_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
      ASSERT_GE(device_, 0) << SDL_GetError();
      // SDL does not hand out an instance id twice, so detaching the pad numbered 0 and attaching
      // another gives a nonzero id on the second try.
      if (SDL_JoystickGetDeviceInstanceID(device_) != 0) break;
      SDL_JoystickDetachVirtual(device_);
      SDL_JoystickUpdate();
    }
    joy_ = SDL_JoystickOpen(device_);
    ASSERT_NE(joy_, nullptr);
    testing::internal::CaptureStdout();
    g_pad_count = launcher_input_poll(g_pads, kLauncherMaxOpenPads, false);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_pad_count, 1);
    ASSERT_NE(g_pads[0].id, 0u);
    // SDL returns a controller here only if it is already open, so this has to come after the poll
    // that opened it.
    pad_ = SDL_GameControllerFromInstanceID(SDL_JoystickID(g_pads[0].id));
    ASSERT_NE(pad_, nullptr);
    // Every axis is centred and the pad checked to be at rest, so a later wait can come only from
    // the stick that the test moves.
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++) set_axis(a, 0);
    ASSERT_TRUE(launcher_input_gamepad_at_rest(g_pads[0].id));
  }
  // The launcher's input and the test's own joystick handle are released before the device is
  // detached, and the SDL subsystems stop after that. The base class goes last, as it was set up
  // first.
  void TearDown() override {
    launcher_input_shutdown();
    if (joy_) SDL_JoystickClose(joy_);
    if (device_ >= 0) SDL_JoystickDetachVirtual(device_);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    ControllerView::TearDown();
  }
  void set_axis(int axis, int value) { virtual_pad_set_axis(pad_, joy_, axis, value); }
  int device_ = -1;
  SDL_Joystick *joy_ = nullptr;
  SDL_GameController *pad_ = nullptr;
};

TEST_F(ControllerViewPad, HeldStickHoldsTheWalkUntilRest) {
  // The nonzero id is what lets the view ask SDL about this pad; the walk in the windowless tests
  // has no connected pad and so nothing to wait for.
  use_pad(0, g_pads[0].guid, int(g_pads[0].id));
  set_axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
  ASSERT_FALSE(launcher_input_gamepad_at_rest(g_pads[0].id));
  ASSERT_TRUE(click_item("cfg_binds", "Auto Map All"));
  // Several frames show that the walk really waits for the stick and does not merely start late.
  for (int i = 0; i < 5; i++) {
    const std::string text = frame();
    EXPECT_FALSE(m_->capture_active) << i;
    EXPECT_NE(text.find("Auto Map - release the controller to continue"), std::string::npos) << text;
  }
  set_axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  frame();
  ASSERT_TRUE(m_->capture_active);
  EXPECT_TRUE(m_->capture_pad);
  EXPECT_EQ(m_->capture_index, 0);
  EXPECT_NE(frame().find("Auto Map 1/12 - press Up on the controller"), std::string::npos);
  // The next button waits again while the stick is held after a binding.
  set_axis(SDL_CONTROLLER_AXIS_LEFTX, -30000);
  // Stands in for a stored binding while the stick is still pushed, as it is just after a real
  // one. The walk must not start the next capture yet, or the same push would be bound to A as
  // well.
  launcher_model_cancel_captures(m_.get());
  for (int i = 0; i < 3; i++) frame();
  EXPECT_FALSE(m_->capture_active);
  set_axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  frame();
  EXPECT_TRUE(m_->capture_active);
  EXPECT_EQ(m_->capture_index, 4);  // A, the next cell of the first row
}

}  // namespace
