// The settings menu driven by scripted pad words and keys under a synthetic
// clock: selection rules, repeat timing, value steps, confirmations, the
// scrolled window and the drawn rows; then the host's rows over a real
// configuration file, written back after a change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/config/key_codes.h"
#include "host/menu/host_rows.h"
#include "host/menu/settings_menu.h"
#include "host/services/ovl/osd.h"
#include "host/services/ovl/ovl_kit.h"
#include "host/services/state/host_state.h"
#include "host/states/savestate.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "tests/host/config/config_fixture.h"

namespace {

constexpr uint32_t kB = 0x001, kUp = 0x010, kDown = 0x020, kLeft = 0x040, kRight = 0x080, kA = 0x100;

// Stands in for a setting or an action. `sets` counts calls, not changes, so a test can tell a
// value left alone from one written again with the same number.
struct Value {
  int v = 0;
  int sets = 0;
};
int get_value(void *ctx) { return static_cast<Value *>(ctx)->v; }
void set_value(void *ctx, int v) {
  static_cast<Value *>(ctx)->v = v;
  static_cast<Value *>(ctx)->sets++;
}
void count_action(void *ctx) { static_cast<Value *>(ctx)->sets++; }

// The item points at `value`, which therefore has to outlive the menu's use of the row. Without
// one the callbacks stay null, as for titles and texts.
SnesSettingsMenuItem row(int kind, const char *label, Value *value = nullptr) {
  SnesSettingsMenuItem it{};
  it.kind = kind;
  it.label = label;
  if (value) {
    it.ctx = value;
    it.get = get_value;
    it.set = set_value;
    it.action = count_action;
  }
  return it;
}

// Whether the panel shows `text` at (x, y) in `colour`: every pixel the kit
// sets for the text carries the colour.
bool shows(int x, int y, const char *text, uint32_t colour) {
  uint32_t *px = nullptr;
  int w = 0, h = 0;
  if (!snes_settings_menu_overlay_image(&px, &w, &h)) return false;
  // The expected text is drawn by the same kit into an empty image, and only its inked pixels are
  // compared. The background is not checked, so extra ink beside the text goes unnoticed.
  std::vector<uint32_t> ref(size_t(w) * h, 0);
  snes_ovl_draw_text(ref.data(), w, h, x, y, text, 1, 1);
  int inked = 0;
  for (size_t i = 0; i < ref.size(); i++)
    if (ref[i]) {
      inked++;
      if (px[i] != colour) return false;
    }
  // Text that leaves no ink, such as one placed off the panel, must not pass as shown.
  return inked > 0;
}

// Opens the menu and runs the first loop pass: the buttons of that pass
// count as held from before, so the next pass starts fresh.
void open_menu() {
  snes_settings_menu_open();
  snes_settings_menu_poll_nav(0, 0);
}

class SettingsMenu : public ::testing::Test {
 protected:
  // The menu's rows and cursor are module state shared by the tests, so they are cleared on both
  // sides of each one.
  void SetUp() override { snes_settings_menu_reset(); }
  void TearDown() override { snes_settings_menu_reset(); }
  void pad(uint32_t buttons) { snes_settings_menu_poll_nav(buttons, now_ += 16); }
  // The release makes the next tap of the same button a new press, and 16 ms is far below the 350
  // ms after which a held button repeats.
  void tap(uint32_t button) {
    pad(button);
    pad(0);
  }
  // Gives the row's y in the terms the tests use, 70 + 22 * position: the outline starts 16 pixels
  // above it, so the first row's is found at 54. Call it only with the menu open, since the
  // overlay's return value is not looked at.
  static int selected_row_y() {
    // The selected row's outline: the first row of 0xFFFFD24D at column 14.
    uint32_t *px;
    int w, h;
    snes_settings_menu_overlay_image(&px, &w, &h);
    for (int y = 40; y < 410; y++)
      if (px[y * w + 14] == 0xFFFFD24Du) return y + 16;
    return -1;
  }
  uint32_t now_ = 100000;
};

TEST_F(SettingsMenu, OnlyTitlesAndTextsOpenWithoutSelection) {
  EXPECT_EQ(snes_settings_menu_open(), 0) << "no rows: nothing opens";
  EXPECT_FALSE(snes_settings_menu_is_open());
  EXPECT_EQ(snes_settings_menu_add(nullptr), 0);
  // The cast gives the temporary an address that can be taken; it lives until the add call has
  // returned.
  snes_settings_menu_add(&static_cast<const SnesSettingsMenuItem &>(row(kSettingTitle, "DISPLAY")));
  snes_settings_menu_add(&static_cast<const SnesSettingsMenuItem &>(row(kSettingText, "INFO")));
  EXPECT_EQ(snes_settings_menu_open(), 2);
  EXPECT_TRUE(snes_settings_menu_is_open());
  tap(kDown);
  tap(kA);
  EXPECT_EQ(selected_row_y(), -1) << "nothing selected, nothing outlined";
  tap(kB);
  EXPECT_FALSE(snes_settings_menu_is_open());
  // Starts as a non-null pointer that is never followed, so the null seen below must have been
  // stored by the call. The size pointers may be null.
  uint32_t *px = reinterpret_cast<uint32_t *>(8);
  EXPECT_EQ(snes_settings_menu_overlay_image(&px, nullptr, nullptr), 0);
  EXPECT_EQ(px, nullptr);

  // 96 rows at most.
  for (int i = 2; i < 96; i++) {
    // Two rows are already in, so the loop fills positions 2 to 95, and the next add is refused
    // with 0 while the count stays at 96.
    const SnesSettingsMenuItem t = row(kSettingText, "T");
    EXPECT_EQ(snes_settings_menu_add(&t), 1);
  }
  const SnesSettingsMenuItem extra = row(kSettingText, "T");
  EXPECT_EQ(snes_settings_menu_add(&extra), 0);
  EXPECT_EQ(snes_settings_menu_count(), 96);
}

TEST_F(SettingsMenu, CursorSkipsTitlesNeverWrapsAndRepeatsWhenHeld) {
  Value a, b, c;
  const SnesSettingsMenuItem rows[] = {row(kSettingTitle, "ONE"), row(kSettingToggle, "A", &a),
                                       row(kSettingTitle, "TWO"), row(kSettingToggle, "B", &b),
                                       row(kSettingText, "NOTE"), row(kSettingToggle, "C", &c)};
  for (const auto &r : rows) snes_settings_menu_add(&r);
  open_menu();
  // Position 0 is the title at y 70, so A at position 1 lies 22 pixels lower, at 92.
  EXPECT_EQ(selected_row_y(), 70 + 22) << "the first selectable row";
  // A held button at opening is no press.
  snes_settings_menu_close();
  snes_settings_menu_open();
  snes_settings_menu_poll_nav(kA | kUp, now_);
  EXPECT_EQ(a.sets, 0) << "held before opening";
  EXPECT_EQ(selected_row_y(), 92);
  snes_settings_menu_poll_nav(0, now_ += 16);

  // Held Down from A: at once to B, after 350 ms to C, then stays (no wrap).
  const uint32_t t = now_ += 100;
  // B is at position 3 (70 + 66) and C at position 5 (70 + 110). At 440 ms another repeat is due,
  // but C is the last selectable row.
  const struct {
    uint32_t at;
    int y;
  } held[] = {{0, 70 + 66}, {349, 70 + 66}, {350, 70 + 110}, {440, 70 + 110}, {2000, 70 + 110}};
  for (const auto &k : held) {
    snes_settings_menu_poll_nav(kDown, t + k.at);
    EXPECT_EQ(selected_row_y(), k.y) << "held " << k.at << " ms";
  }
  // Releasing resets the delay: Up at once, then not again before 350 ms.
  snes_settings_menu_poll_nav(0, t + 2010);
  snes_settings_menu_poll_nav(kUp, t + 2020);
  EXPECT_EQ(selected_row_y(), 70 + 66);
  snes_settings_menu_poll_nav(kUp, t + 2100);
  EXPECT_EQ(selected_row_y(), 70 + 66);
  // 350 ms after the press at 2020 the first repeat moves from B to A; the one due at 2460 finds
  // no row above to select.
  snes_settings_menu_poll_nav(kUp, t + 2370);
  EXPECT_EQ(selected_row_y(), 70 + 22);
  snes_settings_menu_poll_nav(kUp, t + 2460);
  EXPECT_EQ(selected_row_y(), 70 + 22) << "no wrap at the top";
  snes_settings_menu_poll_nav(0, t + 2500);

  // Down then 90 ms repeats over five rows.
  Value many[6];
  snes_settings_menu_reset();
  for (auto &v : many) {
    const SnesSettingsMenuItem r = row(kSettingNumber, "N", &v);
    snes_settings_menu_add(&r);
  }
  open_menu();
  snes_settings_menu_poll_nav(0, 0);
  // The press at 10, the first repeat 350 ms later at 360, then one every 90 ms.
  const uint32_t steps[] = {10, 360, 450, 540, 630};
  for (int i = 0; i < 5; i++) {
    snes_settings_menu_poll_nav(kDown, steps[i]);
    EXPECT_EQ(selected_row_y(), 70 + 22 * (i + 1)) << steps[i];
    // From the second step on this is 10 ms before the next repeat is due, which pins the interval
    // from below; the next entry of `steps` pins it from above.
    snes_settings_menu_poll_nav(kDown, steps[i] + 80);
    EXPECT_EQ(selected_row_y(), 70 + 22 * (i + 1)) << "not before 90 ms";
  }
}

TEST_F(SettingsMenu, ValueSteps) {
  // The choice starts on its last entry, so one Right wraps it, and the number starts two steps
  // below its maximum.
  Value toggle, choice{2}, number{98};
  static const char *const kChoices[] = {"LOW", "MID", "HIGH"};
  SnesSettingsMenuItem t = row(kSettingToggle, "T", &toggle);
  SnesSettingsMenuItem c = row(kSettingChoice, "C", &choice);
  c.choices = kChoices;
  c.choice_count = 3;
  SnesSettingsMenuItem n = row(kSettingNumber, "N", &number);
  n.min = 90;
  n.max = 100;
  n.step = 0;
  for (const auto *r : {&t, &c, &n}) snes_settings_menu_add(r);
  open_menu();

  tap(kLeft);
  EXPECT_EQ(toggle.v, 1) << "a toggle flips on Left";
  tap(kRight);
  EXPECT_EQ(toggle.v, 0) << "and on Right";
  tap(kA);
  EXPECT_EQ(toggle.v, 1);
  // Taking the flag also clears it, hence the 0 from the second call.
  EXPECT_EQ(snes_settings_menu_take_dirty(), 1);
  EXPECT_EQ(snes_settings_menu_take_dirty(), 0);

  tap(kDown);
  tap(kRight);
  EXPECT_EQ(choice.v, 0) << "choices wrap forward";
  tap(kLeft);
  EXPECT_EQ(choice.v, 2) << "and backward";
  // Values end at x = 484 and a character is 8 pixels wide: these 8 characters start at 420. Text
  // begins 9 pixels above the row's y.
  EXPECT_TRUE(shows(484 - 8 * 8, 70 + 22 - 9, "< HIGH >", 0xFFFFFFFFu));
  // Set behind the menu's back: drawing must cope with an index that has no entry in the list of
  // three.
  choice.v = 7;
  EXPECT_TRUE(shows(484 - 8 * 5, 70 + 22 - 9, "< ? >", 0xFFFFFFFFu)) << "a value outside the list";
  choice.v = 2;

  tap(kDown);
  snes_settings_menu_take_dirty();
  tap(kRight);
  EXPECT_EQ(number.v, 99) << "step 0 moves by 1";
  tap(kRight);
  tap(kRight);
  EXPECT_EQ(number.v, 100);
  // Three presses from 98 give 99, 100 and nothing, so the setter ran twice.
  EXPECT_EQ(number.sets, 2) << "at the maximum no further set";
  // Clears the flag raised by the steps to 99 and 100, so that the press at the maximum is judged
  // alone.
  snes_settings_menu_take_dirty();
  tap(kRight);
  EXPECT_EQ(snes_settings_menu_take_dirty(), 0);
  EXPECT_TRUE(shows(484 - 8 * 7, 70 + 44 - 9, "< 100 >", 0xFFFFFFFFu));
  // Unselected rows are plain and grey; the toggle reads ON.
  EXPECT_TRUE(shows(484 - 16, 70 - 9, "ON", 0xFFB2B8C2u));
  EXPECT_TRUE(shows(28, 70 - 9, "T", 0xFFE2E5EBu));
  EXPECT_TRUE(shows(28, 70 + 44 - 9, "N", 0xFFFFD24Du));
  // Keys: Left/Right change, Return activates.
  snes_settings_menu_handle_key(kc::kLeft, 0);
  EXPECT_EQ(number.v, 99);
  snes_settings_menu_handle_key(kc::kLeft, 1);
  EXPECT_EQ(number.v, 99) << "a key repeat changes nothing";
}

TEST_F(SettingsMenu, ConfirmedActionNeedsTwoPresses) {
  Value act, other;
  SnesSettingsMenuItem a = row(kSettingAction, "QUIT", &act);
  a.confirm = 1;
  const SnesSettingsMenuItem o = row(kSettingAction, "OTHER", &other);
  snes_settings_menu_add(&a);
  snes_settings_menu_add(&o);
  open_menu();
  tap(kA);
  EXPECT_EQ(act.sets, 0);
  EXPECT_TRUE(shows(484 - 8 * 13, 70 - 9, "PRESS A AGAIN", 0xFFFF6B6Bu));
  tap(kB);
  EXPECT_TRUE(snes_settings_menu_is_open()) << "B cancels the confirmation without closing";
  EXPECT_FALSE(shows(484 - 8 * 13, 70 - 9, "PRESS A AGAIN", 0xFFFF6B6Bu));
  tap(kA);
  tap(kDown);
  tap(kUp);
  // This press only asks again, because Down and Up dropped the request made before them. Had the
  // request survived, the action would run here and the count would be 1.
  tap(kA);
  EXPECT_EQ(act.sets, 0) << "moving the cursor cancelled it";
  tap(kLeft);
  tap(kA);
  EXPECT_EQ(act.sets, 1) << "Left does not cancel; the second A runs it";
  EXPECT_FALSE(shows(484 - 8 * 13, 70 - 9, "PRESS A AGAIN", 0xFFFF6B6Bu));
  // Keyboard: repeats move but neither activate nor close.
  snes_settings_menu_handle_key(kc::kDown, 1);
  snes_settings_menu_handle_key(kc::kReturn, 1);
  EXPECT_EQ(other.sets, 0);
  snes_settings_menu_handle_key(kc::kEscape, 1);
  EXPECT_TRUE(snes_settings_menu_is_open());
  snes_settings_menu_handle_key(' ', 0);
  EXPECT_EQ(other.sets, 1);
  snes_settings_menu_handle_key(0x08, 0);
  EXPECT_FALSE(snes_settings_menu_is_open());
}

TEST_F(SettingsMenu, LongListsScrollAndPullInTheTitle) {
  // Static, so labels and values are still valid when TearDown resets the menu after the test body
  // has ended.
  static Value v[30];
  static char labels[30][8];
  for (int i = 0; i < 30; i++) {
    // The longest label, TITLE20, fills the 8 bytes including its terminator.
    std::snprintf(labels[i], sizeof labels[i], i % 10 == 0 ? "TITLE%d" : "ROW%d", i);
    const SnesSettingsMenuItem r = row(i % 10 == 0 ? kSettingTitle : kSettingToggle, labels[i], &v[i]);
    snes_settings_menu_add(&r);
  }
  open_menu();
  // From row 1, eight moves reach row 9, the ninth skips title 10 to row 11, and the seventeenth
  // lands on 19. With 16 rows visible and the selection at the bottom, the window starts at 19 -
  // 15 = 4.
  for (int i = 0; i < 17; i++) snes_settings_menu_handle_key(kc::kDown, 0);
  // Selected row 19 (rows 10 and 20 are titles): window starts at 4.
  EXPECT_TRUE(shows(28, 70 + 22 * 15 - 9, "ROW19", 0xFFFFD24Du));
  EXPECT_TRUE(shows(28, 70 - 9, "ROW4", 0xFFE2E5EBu));
  snes_settings_menu_handle_key(kc::kDown, 0);
  EXPECT_TRUE(shows(28, 70 + 22 * 15 - 9, "ROW21", 0xFFFFD24Du)) << "row 20 is a title and skipped";
  // More presses than there are rows; the cursor stops at row 1 because it does not wrap.
  for (int i = 0; i < 30; i++) snes_settings_menu_handle_key(kc::kUp, 0);
  EXPECT_TRUE(shows(20, 70 - 10, "TITLE0", 0xFF9C7CFFu)) << "the title above the first row comes back";
  EXPECT_TRUE(shows(28, 70 + 22 - 9, "ROW1", 0xFFFFD24Du));
  // Down to the last row (window from 14), then up to row 11 from below:
  // the window follows to 11 and the title 10 above it is pulled in.
  for (int i = 0; i < 26; i++) snes_settings_menu_handle_key(kc::kDown, 0);
  EXPECT_TRUE(shows(28, 70 + 22 * 15 - 9, "ROW29", 0xFFFFD24Du));
  EXPECT_TRUE(shows(28, 70 - 9, "ROW14", 0xFFE2E5EBu));
  // Eight moves from 29 reach 21, the ninth skips title 20 to 19, and eight more reach 11. The
  // window then starts at 10, so row 11 is drawn second.
  for (int i = 0; i < 17; i++) snes_settings_menu_handle_key(kc::kUp, 0);
  EXPECT_TRUE(shows(28, 70 + 22 - 9, "ROW11", 0xFFFFD24Du));
  EXPECT_TRUE(shows(20, 70 - 10, "TITLE10", 0xFF9C7CFFu));
}

// ---- the host's rows ----

uint32_t s_win_flags;
int s_fullscreen_calls, s_resets;
bool s_quit;
// The argument is ignored: the tests read the requested state from `s_win_flags` and use this only
// to count calls.
void set_fullscreen(bool) { s_fullscreen_calls++; }
void reset_console() { s_resets++; }
// The row test needs only the hook's presence, which decides whether the layout row is added.
int live(uint32_t **, int *, int *) { return 1; }

class HostRows : public ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    snes_settings_menu_reset();
    snes_osd_reset();
    savestate_reset_module();
    // These outlive a single test, so counts from an earlier one would otherwise be carried over.
    s_win_flags = 0, s_fullscreen_calls = 0, s_resets = 0, s_quit = false;
    // Outside the 0 to 128 the tests expect, so a correct value found later must have been written
    // after this point.
    g_sdl_audio_mixer_volume = -1;
    HostRowsSetHooks({&s_win_flags, set_fullscreen, reset_console, &s_quit});
    ::testing::internal::CaptureStderr();
    ConfigLoad(at("config.ini").c_str(), at("config.local.ini").c_str());
    ::testing::internal::GetCapturedStderr();
  }
  void TearDown() override {
    // Drops the pointers to this file's flags and callbacks before the next test.
    HostRowsSetHooks({});
    snes_settings_menu_reset();
    snes_osd_reset();
    ConfigDirTest::TearDown();
  }
  void tap(uint32_t button) {
    snes_settings_menu_poll_nav(button, now_ += 50);
    snes_settings_menu_poll_nav(0, now_ += 50);
  }
  uint32_t now_ = 0;
};

TEST_F(HostRows, RowsFollowTheLayoutHook) {
  GameHostDescriptor with{}, without{};
  with.lumerai_live = live;
  RegisterHostSettings(&with);
  EXPECT_EQ(snes_settings_menu_count(), 7);
  snes_settings_menu_reset();
  RegisterHostSettings(&without);
  // DISPLAY, FULLSCREEN, HD MODE 7, FPS COUNTER, AUDIO and VOLUME. The system rows add a title,
  // SAVE STATES, RESET GAME and QUIT GAME, which makes 10.
  EXPECT_EQ(snes_settings_menu_count(), 6) << "no layout row without the hook";
  RegisterHostSystemSettings();
  EXPECT_EQ(snes_settings_menu_count(), 10);
  open_menu();
  EXPECT_TRUE(shows(20, 70 - 10, "DISPLAY", 0xFF9C7CFFu));
  EXPECT_TRUE(shows(28, 70 + 22 - 9, "FULLSCREEN", 0xFFFFD24Du));
  EXPECT_TRUE(shows(20, 70 + 88 - 10, "AUDIO", 0xFF9C7CFFu));
  EXPECT_TRUE(shows(484 - 32, 70 + 110 - 9, "100%", 0xFFB2B8C2u));
  tap(kDown);
  EXPECT_TRUE(shows(28, 396, "APPLIES ON THE NEXT LAUNCH", 0xFF8F97A6u)) << "HD MODE 7 takes effect later";
  tap(kDown);
  EXPECT_FALSE(shows(28, 396, "APPLIES ON THE NEXT LAUNCH", 0xFF8F97A6u));
}

TEST_F(HostRows, ChangedRowsAreWrittenBackOnce) {
  GameHostDescriptor game{};
  RegisterHostSettings(&game);
  RegisterHostSystemSettings();
  // The flag has to be clear here, or finding it set after the menu is closed would prove nothing.
  ASSERT_FALSE(g_config_dirty);
  open_menu();
  // Down to VOLUME (FULLSCREEN, HD MODE 7, FPS COUNTER, VOLUME), two steps down.
  for (int i = 0; i < 3; i++) tap(kDown);
  tap(kLeft);
  tap(kLeft);
  tap(kLeft);
  tap(kRight);
  // Steps of 5 from 100: 95, 90, 85 and back to 90.
  EXPECT_EQ(g_config.volume, 90);
  // The mixer's full volume is 128: 90 * 128 / 100 = 115.2, cut to 115.
  EXPECT_EQ(g_sdl_audio_mixer_volume, 115) << "the audio thread's mixer volume follows";
  EXPECT_TRUE(shows(484 - 8 * 7, 70 + 110 - 9, "< 90% >", 0xFFFFFFFFu));
  for (int i = 0; i < 30; i++) tap(kRight);
  EXPECT_EQ(g_config.volume, 100) << "clamped at 100";
  EXPECT_EQ(g_sdl_audio_mixer_volume, 128);
  tap(kLeft);
  tap(kLeft);
  tap(kLeft);
  EXPECT_TRUE(shows(484 - 8 * 7, 70 + 110 - 9, "< 85% >", 0xFFFFFFFFu));
  // FULLSCREEN on through the window hook.
  for (int i = 0; i < 3; i++) tap(kUp);
  tap(kA);
  EXPECT_EQ(s_win_flags, 1u);
  EXPECT_EQ(s_fullscreen_calls, 1);
  tap(kB);
  EXPECT_FALSE(snes_settings_menu_is_open());
  // The menu's own flag and `g_config_dirty` are separate: taking the first leaves the second set
  // for the write-back.
  EXPECT_EQ(snes_settings_menu_take_dirty(), 1);
  EXPECT_TRUE(g_config_dirty);

  EXPECT_TRUE(HostSettingsWriteBack(at("config.ini").c_str()));
  const std::string written = get("config.ini");
  // Exactly one such line: a changed key must not appear twice in the file.
  EXPECT_EQ(count_of(written, "Volume = 85\n"), 1) << written;
  EXPECT_EQ(count_of(written, "Fullscreen = 1\n"), 1);
  EXPECT_FALSE(HostSettingsWriteBack(at("config.ini").c_str())) << "nothing changed since";
  // Empties the settings in memory, so the values checked below can only come from the file.
  ConfigClear();
  ::testing::internal::CaptureStderr();
  ParseConfigFile(at("config.ini").c_str());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_config.volume, 85) << "the reader takes back what was written";
  EXPECT_EQ(g_config.fullscreen, 1);
}

TEST_F(HostRows, SystemActions) {
  GameHostDescriptor game{};
  RegisterHostSettings(&game);
  RegisterHostSystemSettings();
  open_menu();
  // HD MODE 7, FPS COUNTER, VOLUME, then over the section title to SAVE STATES.
  for (int i = 0; i < 4; i++) tap(kDown);  // SAVE STATES
  tap(kA);
  EXPECT_FALSE(snes_settings_menu_is_open()) << "SAVE STATES acts on the first press";
  EXPECT_TRUE(g_savestate_menu_hotkey);
  // The row only raises this request flag; nothing in the test consumes it, so it is lowered by
  // hand.
  g_savestate_menu_hotkey = false;
  open_menu();
  // The cursor keeps its place when the menu is closed and opened again, so a single Down goes
  // from SAVE STATES to RESET GAME, and later from there to QUIT GAME.
  tap(kDown);  // RESET GAME
  tap(kA);
  EXPECT_EQ(s_resets, 0);
  EXPECT_TRUE(shows(484 - 8 * 13, 70 + 22 * 8 - 9, "PRESS A AGAIN", 0xFFFF6B6Bu));
  tap(kA);
  EXPECT_EQ(s_resets, 1);
  EXPECT_FALSE(snes_settings_menu_is_open());
  open_menu();
  tap(kDown);  // QUIT GAME
  tap(kA);
  EXPECT_FALSE(s_quit);
  tap(kA);
  EXPECT_TRUE(s_quit);
  EXPECT_FALSE(g_config_dirty) << "actions change no setting";
}

}  // namespace
