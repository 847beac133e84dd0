// The model's input capture operations: sources, pad modes and tuning, the
// three captures and how they exclude each other, the setters of the
// model's own binding tables and the PS1 map-all sequence. Each row builds a
// zeroed model with just the fields the case needs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_capture.h"
#include "launcher/profile/launcher_profile.h"

namespace {

using M = LauncherModel;
using S = ZazuroLauncherCSettings;

// The empty parentheses of make_unique value-initialise the model, and the cases depend on it: a
// flag a row doesn't mention must read as false and a source nobody set as 0.
std::unique_ptr<M> new_model() { return std::make_unique<M>(); }

// Everything but the id and the count stays zero, so these profiles carry no pad-mode table. The
// id "test" also keeps them out of the map-all sequence, which goes by the profile's id and not by
// its button count.
LauncherSystemProfile with_buttons(uint64_t count) {
  LauncherSystemProfile p{};
  p.id = "test";
  p.button_count = count;
  return p;
}
// The profiles live at namespace scope because a model holds only a pointer to its profile. The
// counts cover a plain pad, one above the limit of 24 and one with nothing to bind.
const LauncherSystemProfile kTwelve = with_buttons(12);
const LauncherSystemProfile kThirty = with_buttons(30);
const LauncherSystemProfile kNoButtons = with_buttons(0);

// The ids leave gaps on purpose: 2 and 3 are unlisted, so a lookup by position instead of by id
// would show. The last number is the mode's button count. 40 lies above the limit of 24 and -3
// below zero, to exercise both ends of the clamp.
const LauncherPadMode kModes[] = {{0, "Small", 8}, {1, "Large", 12}, {5, "Huge", 40}, {6, "Broken", -3}};
LauncherSystemProfile with_modes() {
  LauncherSystemProfile p = with_buttons(12);
  p.pad_modes = kModes;
  p.pad_mode_count = 4;
  return p;
}
const LauncherSystemProfile kModed = with_modes();

const LauncherSystemProfile *psx() { return launcher_profile_by_id("psx"); }

// Both flags are needed before a source change or a mode change touches the pad mode. Rows that
// raise just the first one expect the mode to stay as it was.
void offer_pad_modes(M &m) { m.pad_modes_offered = m.pad_modes_offered_2 = true; }

// --- Sources ---------------------------------------------------------------

TEST(ModelCapture, CycleSourceStepsAndFollowsWithPadMode) {
  struct Row {
    const char *name;
    bool modes, half_offer, table;
    // want_ret is the player index after clamping and also the array entry the case looks at:
    // player 8 gives 7 and player -4 gives 0. A want_mode of 9 means the mode was not written.
    int player, start, want_ret, want_source, want_mode;
  };
  const Row rows[] = {
      {"none to keyboard sets the digital mode", true, false, false, 0, 0, 0, 1, 2},
      {"keyboard to gamepad sets the analog mode", true, false, false, 1, 1, 1, 2, 1},
      {"gamepad back to none keeps the mode", true, false, false, 2, 2, 2, 0, 9},
      {"an unknown source comes back to none", true, false, false, 0, 7, 0, 0, 9},
      {"player 9 changes player 8", true, false, false, 8, 0, 7, 1, 2},
      {"a negative player is player 1", true, false, false, -4, 1, 0, 2, 1},
      {"no pad modes offered", false, false, false, 0, 0, 0, 1, 9},
      {"only the first pad-mode flag", false, true, false, 0, 1, 0, 2, 9},
      {"a mode table leaves the mode alone", true, false, true, 0, 0, 0, 1, 9},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto m = new_model();
    if (r.modes) offer_pad_modes(*m);
    if (r.half_offer) m->pad_modes_offered = true;
    if (r.table) m->profile = &kModed;
    // 9 is neither the digital mode 2 nor the analog mode 1, so an entry that still holds 9 was
    // left alone.
    for (int p = 0; p < kLauncherMaxPlayers; ++p) m->settings.pad_mode[p] = 9;
    // The start source goes to the clamped index, since r.player itself may be 8 or -4 and would
    // index outside the array.
    m->settings.player_source[r.want_ret] = r.start;
    EXPECT_EQ(launcher_model_cycle_player_src(m.get(), r.player), r.want_ret);
    EXPECT_EQ(m->settings.player_source[r.want_ret], r.want_source);
    EXPECT_EQ(m->settings.pad_mode[r.want_ret], r.want_mode);
    for (int p = 0; p < kLauncherMaxPlayers; ++p) {
      if (p == r.want_ret) continue;
      EXPECT_EQ(m->settings.player_source[p], 0) << "player " << p;
    }
  }
}

// Going back to none does not touch the pad mode, so the third step still shows the 1 that the
// gamepad step stored. Only the next keyboard step turns it into 2 again.
TEST(ModelCapture, CycleSourceWalksAllThreeAndBack) {
  auto m = new_model();
  offer_pad_modes(*m);
  const int want_source[] = {1, 2, 0, 1};
  const int want_mode[] = {2, 1, 1, 2};
  for (int k = 0; k < 4; ++k) {
    launcher_model_cycle_player_src(m.get(), 3);
    EXPECT_EQ(m->settings.player_source[3], want_source[k]) << "step " << k;
    EXPECT_EQ(m->settings.pad_mode[3], want_mode[k]) << "step " << k;
  }
}

TEST(ModelCapture, SetSourceKeepsPadDetailsOnlyForAGamepad) {
  // The GUID is longer than what the settings keep, and the expected text is built by length so
  // that the 50 and the 39 can be read off directly.
  const std::string long_guid(50, 'f');
  const std::string cut_guid(39, 'f');
  struct Row {
    const char *name;
    int player, kind, id;
    const char *pad_name, *guid;
    // The entry the call should write, after clamping: player 12 lands in entry 7. The want fields
    // are all read from that entry.
    int at, want_source, want_id;
    const char *want_name, *want_guid;
    int want_mode;
  };
  const Row rows[] = {
      {"gamepad with its details", 1, 2, 7, "Pro Pad", "030000005e040000", 1, 2, 7, "Pro Pad",
       "030000005e040000", 1},
      {"gamepad without a name", 0, 2, 3, nullptr, "abc", 0, 2, 3, "Gamepad", "abc", 1},
      {"gamepad with an empty name", 0, 2, 3, "", nullptr, 0, 2, 3, "Gamepad", "", 1},
      {"a GUID is cut to 39 bytes", 0, 2, 3, "P", long_guid.c_str(), 0, 2, 3, "P", cut_guid.c_str(),
       1},
      {"keyboard clears the pad", 2, 1, 7, "Pro Pad", "abc", 2, 1, 0, "", "", 2},
      {"none clears the pad", 2, 0, 7, "Pro Pad", "abc", 2, 0, 0, "", "", 9},
      {"kind above 2 is a gamepad", 0, 5, 4, "Q", "g", 0, 2, 4, "Q", "g", 1},
      {"negative kind is none", 0, -1, 4, "Q", "g", 0, 0, 0, "", "", 9},
      {"player 12 is player 8", 12, 1, 0, nullptr, nullptr, 7, 1, 0, "", "", 2},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto m = new_model();
    offer_pad_modes(*m);
    for (int p = 0; p < kLauncherMaxPlayers; ++p) m->settings.pad_mode[p] = 9;
    // Stale details are planted first. Without them a keyboard or none source that forgot to clear
    // the id, name or GUID would still pass, because a new model has them empty anyway.
    m->pad_id[r.at] = 99;
    std::strcpy(m->pad_name[r.at], "old");
    std::strcpy(m->settings.pad_guid[r.at], "old");
    launcher_model_set_source(m.get(), r.player, r.kind, r.id, r.pad_name, r.guid);
    EXPECT_EQ(m->settings.player_source[r.at], r.want_source);
    EXPECT_EQ(m->pad_id[r.at], r.want_id);
    EXPECT_STREQ(m->pad_name[r.at], r.want_name);
    EXPECT_STREQ(m->settings.pad_guid[r.at], r.want_guid);
    EXPECT_EQ(m->settings.pad_mode[r.at], r.want_mode);
  }
}

// Turning the mouse source on or off goes through the keyboard source either way, so both values
// of the switch drop the pad and set mode 2. When the mouse is not offered the call changes
// nothing at all.
TEST(ModelCapture, MouseSourceMakesPlayerOneAKeyboardPlayer) {
  struct Row {
    const char *name;
    bool offered;
    int on, want_source, want_mouse, want_mode;
    const char *want_name;
  };
  const Row rows[] = {
      {"with the mouse", true, 1, 1, 1, 2, ""},
      {"without the mouse", true, 0, 1, 0, 2, ""},
      {"not offered", false, 1, 2, 0, 1, "Pad"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto m = new_model();
    offer_pad_modes(*m);
    m->mouse_offered = r.offered;
    // Player 1 starts as a gamepad player with id 5, a name and a GUID, which gives the mouse call
    // something to clear and sets the pad mode to 1 beforehand.
    launcher_model_set_source(m.get(), 0, 2, 5, "Pad", "g1");
    launcher_model_set_mouse_source(m.get(), r.on);
    EXPECT_EQ(m->settings.player_source[0], r.want_source);
    EXPECT_EQ(m->settings.mouse_enabled, r.want_mouse);
    EXPECT_EQ(m->settings.pad_mode[0], r.want_mode);
    EXPECT_STREQ(m->pad_name[0], r.want_name);
    // Compares two truth values: the id must be cleared exactly when the mouse is offered. In the
    // row without the offer it must still be 5, and the GUID below must still be there.
    EXPECT_EQ(m->pad_id[0] == 0, r.offered);
    EXPECT_EQ(m->settings.pad_guid[0][0] == '\0', r.offered);
  }
}

// --- Pad modes and button counts ---------------------------------------------

TEST(ModelCapture, SetPadModeStoresOnlyAdmittedModes) {
  // The two offer flags are separate fields of the model, so the half-set state gets its own
  // value. It must behave like no offer.
  enum Offer { kNone, kFirstFlagOnly, kBoth };
  struct Row {
    const char *name;
    Offer offer;
    bool table;
    // The expected contents of mode entries 0 and 1, with 9 for untouched. This setter knows just
    // two entries, player 1's and one for all others, so player index 5 writes entry 1. A source
    // change, by contrast, writes the player's own entry.
    int player, source, mode, want0, want1;
  };
  // Without a table the mode is first held to 1..2 and then checked against the source: a keyboard
  // player's 0 becomes 1 and is then refused, while -3 with no source becomes 1 and is stored.
  // With a table nothing is clamped and the source doesn't matter; the id is stored if listed and
  // dropped if not, as with 2.
  const Row rows[] = {
      {"keyboard player: mode 1 ignored", kBoth, false, 0, 1, 1, 9, 9},
      {"keyboard player: mode 2 stored", kBoth, false, 0, 1, 2, 2, 9},
      {"gamepad player: mode 1 stored", kBoth, false, 0, 2, 1, 1, 9},
      {"mode above 2 is 2", kBoth, false, 0, 2, 8, 2, 9},
      {"mode below 1 is 1", kBoth, false, 0, 0, -3, 1, 9},
      {"keyboard player: mode 0 is 1, ignored", kBoth, false, 0, 1, 0, 9, 9},
      {"other players write entry 1", kBoth, false, 5, 2, 1, 9, 1},
      {"not offered", kNone, false, 0, 2, 1, 9, 9},
      {"only the first pad-mode flag", kFirstFlagOnly, false, 0, 2, 1, 9, 9},
      {"table: a listed id for player 1", kBoth, true, 0, 1, 1, 1, 9},
      {"table: a listed id for player 4", kBoth, true, 3, 2, 5, 9, 5},
      {"table: id 0 is listed", kBoth, true, 1, 2, 0, 9, 0},
      {"table: an unlisted id", kBoth, true, 0, 2, 2, 9, 9},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto m = new_model();
    m->pad_modes_offered = r.offer != kNone;
    m->pad_modes_offered_2 = r.offer == kBoth;
    if (r.table) m->profile = &kModed;
    for (int p = 0; p < kLauncherMaxPlayers; ++p) m->settings.pad_mode[p] = 9;
    m->settings.player_source[r.player] = r.source;
    launcher_model_set_pad_mode(m.get(), r.player, r.mode);
    EXPECT_EQ(m->settings.pad_mode[0], r.want0);
    EXPECT_EQ(m->settings.pad_mode[1], r.want1);
    // Entries from 2 on must never be written by this setter, whichever player asks.
    for (int p = 2; p < kLauncherMaxPlayers; ++p) EXPECT_EQ(m->settings.pad_mode[p], 9) << "player " << p;
  }
}

TEST(ModelCapture, ActiveButtonCountFollowsProfileAndPadMode) {
  struct Row {
    const char *name;
    const LauncherSystemProfile *profile;
    int mode0, mode1, player, want;
  };
  // The count comes from the listed mode if the profile has one for the stored id, else from the
  // profile, and is then held to 0..24. Mode 5 has 40 buttons and gives 24, mode 6 has -3 and
  // gives 0, and the unlisted mode 3 falls back to the profile's 12. Without a profile the count
  // is 12.
  const Row rows[] = {
      {"no profile", nullptr, 0, 0, 0, 12},
      {"profile count held to 24", &kThirty, 0, 0, 0, 24},
      {"profile without buttons", &kNoButtons, 0, 0, 3, 0},
      {"player 1 reads entry 0", &kModed, 0, 1, 0, 8},
      {"player 3 reads entry 1", &kModed, 0, 1, 2, 12},
      {"a mode's count held to 24", &kModed, 5, 0, 0, 24},
      {"a negative mode count is 0", &kModed, 6, 0, 0, 0},
      {"an unlisted mode falls back to the profile", &kModed, 3, 3, 1, 12},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto m = new_model();
    m->profile = r.profile;
    m->settings.pad_mode[0] = r.mode0;
    m->settings.pad_mode[1] = r.mode1;
    EXPECT_EQ(launcher_model_active_button_count(m.get(), r.player), r.want);
  }
}

// --- Tuning ------------------------------------------------------------------

TEST(ModelCapture, TuningHoldsItsRanges) {
  struct Row {
    const char *name;
    void (*setup)(M &);
    int (*op)(M *);  // returns the operation's result, or -999 without one
    double (*get)(const M &);
    // The getters widen to double so integer and float settings share one row type. Float
    // expectations must keep their f suffix: 0.2f widened equals the stored float widened, while
    // the double 0.2 is a different number and the exact comparison would fail.
    double want;
    int ret;
  };
  // The getters and setups capture nothing, which lets them convert to the plain function pointers
  // in Row. Entry 7 serves the too-high players 9 and 20 as well, since they are clamped to the
  // last player; dz0 serves player -1.
  auto dz = [](const M &m) { return double(m.settings.deadzone_pct[7]); };
  auto dz0 = [](const M &m) { return double(m.settings.deadzone_pct[0]); };
  auto sens = [](const M &m) { return double(m.settings.mouse_sensitivity); };
  auto gyro = [](const M &m) { return double(m.settings.gyro_sensitivity); };
  auto bind1 = [](const M &m) { return double(m.settings.mouse_bind[1]); };
  auto inv_x = [](const M &m) { return double(m.settings.mouse_invert_x); };
  auto inv_y = [](const M &m) { return double(m.settings.mouse_invert_y); };
  // Both ends start at 40, so the deltas can be followed: 40 + 15 is 55, 40 + 90 is 130 and is
  // held to 100, and 40 - 41 is -1 and is held to 0.
  auto start_dz = [](M &m) { m.settings.deadzone_pct[7] = m.settings.deadzone_pct[0] = 40; };
  // The gyro setter works only while motion is offered. The start value of 1 differs from each
  // result expected with this setup, so a setter that did nothing would be noticed.
  auto motion = [](M &m) {
    m.motion_offered = true;
    m.settings.gyro_sensitivity = 1.0f;
  };
  // Setters without a result use the comma operator to yield -999, which lets them share the
  // column with the delta, whose result must equal the stored value. The limits pinned here are 0
  // to 100 for the deadzone, 0.01 to 0.5 for the mouse and 0.25 to 4 for the gyro.
  const Row rows[] = {
      {"deadzone delta up", start_dz, [](M *m) { return launcher_model_deadzone_delta(m, 7, 15); }, dz, 55, 55},
      {"deadzone delta above 100", start_dz, [](M *m) { return launcher_model_deadzone_delta(m, 9, 90); }, dz, 100,
       100},
      {"deadzone delta below 0", start_dz, [](M *m) { return launcher_model_deadzone_delta(m, -1, -41); }, dz0, 0, 0},
      {"deadzone set", start_dz, [](M *m) { return launcher_model_set_deadzone(m, 7, 12), -999; }, dz, 12, -999},
      {"deadzone set above 100", start_dz, [](M *m) { return launcher_model_set_deadzone(m, 20, 140), -999; }, dz, 100,
       -999},
      {"deadzone set below 0", start_dz, [](M *m) { return launcher_model_set_deadzone(m, 0, -5), -999; }, dz0, 0,
       -999},
      {"mouse sensitivity 2.0", nullptr, [](M *m) { return launcher_model_set_mouse_sensitivity(m, 2.0f), -999; },
       sens, 0.5f, -999},
      {"mouse sensitivity 0.001", nullptr, [](M *m) { return launcher_model_set_mouse_sensitivity(m, 0.001f), -999; },
       sens, 0.01f, -999},
      {"mouse sensitivity in range", nullptr, [](M *m) { return launcher_model_set_mouse_sensitivity(m, 0.2f), -999; },
       sens, 0.2f, -999},
      {"gyro below range", motion, [](M *m) { return launcher_model_set_gyro_sensitivity(m, 0.1f), -999; }, gyro,
       0.25f, -999},
      {"gyro above range", motion, [](M *m) { return launcher_model_set_gyro_sensitivity(m, 9.0f), -999; }, gyro, 4.0f,
       -999},
      {"gyro in range", motion, [](M *m) { return launcher_model_set_gyro_sensitivity(m, 2.5f), -999; }, gyro, 2.5f,
       -999},
      {"gyro not offered", [](M &m) { m.settings.gyro_sensitivity = 1.0f; },
       [](M *m) { return launcher_model_set_gyro_sensitivity(m, 3.0f), -999; }, gyro, 1.0f, -999},
      {"mouse bind", nullptr, [](M *m) { return launcher_model_set_mouse_bind(m, 1, 6), -999; }, bind1, 6, -999},
      {"mouse bind negative unbinds", nullptr, [](M *m) { return launcher_model_set_mouse_bind(m, 1, -7), -999; },
       bind1, -1, -999},
      {"mouse bind of button 3 ignored", [](M &m) { m.settings.mouse_bind[1] = 4; },
       [](M *m) { return launcher_model_set_mouse_bind(m, 3, 6), -999; }, bind1, 4, -999},
      {"invert x on", nullptr, [](M *m) { return launcher_model_toggle_mouse_invert_x(m), -999; }, inv_x, 1, -999},
      {"invert x off", [](M &m) { m.settings.mouse_invert_x = 1; },
       [](M *m) { return launcher_model_toggle_mouse_invert_x(m), -999; }, inv_x, 0, -999},
      {"invert y on", nullptr, [](M *m) { return launcher_model_toggle_mouse_invert_y(m), -999; }, inv_y, 1, -999},
      {"invert y leaves x", nullptr, [](M *m) { return launcher_model_toggle_mouse_invert_y(m), -999; }, inv_x, 0,
       -999},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto m = new_model();
    if (r.setup) r.setup(*m);
    EXPECT_EQ(r.op(m.get()), r.ret);
    EXPECT_EQ(r.get(*m), r.want);
  }
}

// --- Captures ------------------------------------------------------------------

struct CaptureState {
  bool active;
  int index, slot;
  bool pad, mouse_ok, assist, hotkey, camera;
};

CaptureState state_of(const M &m) {
  return {m.capture_active, m.capture_index,    m.capture_slot,          m.capture_pad,
          m.capture_mouse_ok, m.capture_assist, m.hotkey_capture_active, m.camera_capture_active};
}

// Compares field by field so a failure names the field. The failing line reported is in here, so
// the caller's SCOPED_TRACE is what tells which row it was.
void expect_state(const M &m, const CaptureState &w) {
  const CaptureState g = state_of(m);
  EXPECT_EQ(g.active, w.active);
  EXPECT_EQ(g.index, w.index);
  EXPECT_EQ(g.slot, w.slot);
  EXPECT_EQ(g.pad, w.pad);
  EXPECT_EQ(g.mouse_ok, w.mouse_ok);
  EXPECT_EQ(g.assist, w.assist);
  EXPECT_EQ(g.hotkey, w.hotkey);
  EXPECT_EQ(g.camera, w.camera);
}

TEST(ModelCapture, BeginCaptureStartsOnlyForAProfileButton) {
  struct Row {
    const char *name;
    const LauncherSystemProfile *profile;
    void (*setup)(M &);
    int (*op)(M *);
    // The begin functions that return something give the button count they checked against, at
    // most 24, and not whether a capture started: button -1 of 12 returns 12 just as button 11
    // does. Callers must look at capture_active for that.
    int ret;  // -999: the operation returns nothing
    CaptureState want;
  };
  // A capture set up by hand, with an index and slot unlike the defaults, shows what a second
  // start replaces. Its mouse_ok stays false, which a proper button start would have raised.
  auto running_key = [](M &m) {
    m.capture_active = true;
    m.capture_index = 4;
    m.capture_slot = 1;
  };
  // An assist capture needs both flags and an action index below the count, so with 3 actions
  // index 2 is the last that starts.
  auto assist = [](M &m) {
    m.assist_tools = m.raw_bindings = true;
    m.assist_action_count = 3;
  };
  const CaptureState none{};
  // The braces read active, index, slot, pad, mouse_ok, assist, hotkey, camera. A refused pad
  // capture still raises the pad flag of a capture already running and leaves its index 4 and slot
  // 1 alone; without one it changes nothing. The pad-mode row has the 8-button mode stored, yet
  // button 10 starts, because starting checks the profile's 12.
  const Row rows[] = {
      {"button 12 of 12", &kTwelve, nullptr, [](M *m) { return launcher_model_begin_capture(m, 12); }, 12, none},
      {"a negative button", &kTwelve, nullptr, [](M *m) { return launcher_model_begin_capture(m, -1); }, 12, none},
      {"button 11 of 12", &kTwelve, nullptr, [](M *m) { return launcher_model_begin_capture(m, 11); }, 12,
       {true, 11, 0, false, true, false, false, false}},
      {"no profile has 12 buttons", nullptr, nullptr, [](M *m) { return launcher_model_begin_capture(m, 3); }, 12,
       {true, 3, 0, false, true, false, false, false}},
      {"profile counts stop at 24", &kThirty, nullptr, [](M *m) { return launcher_model_begin_capture(m, 24); }, 24,
       none},
      {"button 23 of a long profile", &kThirty, nullptr, [](M *m) { return launcher_model_begin_capture(m, 23); }, 24,
       {true, 23, 0, false, true, false, false, false}},
      {"the profile bounds, not the pad mode", &kModed, nullptr,
       [](M *m) { return launcher_model_begin_capture(m, 10); }, 12, {true, 10, 0, false, true, false, false, false}},
      {"alternate slot", &kTwelve, nullptr, [](M *m) { return launcher_model_begin_capture_slot(m, 2, 1); }, 12,
       {true, 2, 1, false, true, false, false, false}},
      {"any other slot is the primary", &kTwelve, running_key,
       [](M *m) { return launcher_model_begin_capture_slot(m, 2, 5); }, 12,
       {true, 2, 0, false, true, false, false, false}},
      {"gamepad capture", &kTwelve, nullptr, [](M *m) { return launcher_model_begin_pad_capture(m, 5); }, 12,
       {true, 5, 0, true, true, false, false, false}},
      {"gamepad capture of a missing button switches a running one", &kTwelve, running_key,
       [](M *m) { return launcher_model_begin_pad_capture(m, 40); }, 12, {true, 4, 1, true, false, false, false, false}},
      {"gamepad capture of a missing button without one", &kTwelve, nullptr,
       [](M *m) { return launcher_model_begin_pad_capture(m, 40); }, 12, none},
      {"assist capture from the pad", &kTwelve, assist,
       [](M *m) { return launcher_model_begin_assist_capture(m, 2, 1), -999; }, -999,
       {true, 2, 0, true, false, true, false, false}},
      {"assist capture from the keyboard", &kTwelve, assist,
       [](M *m) { return launcher_model_begin_assist_capture(m, 0, 0), -999; }, -999,
       {true, 0, 0, false, false, true, false, false}},
      {"assist capture past the action count", &kTwelve, assist,
       [](M *m) { return launcher_model_begin_assist_capture(m, 3, 1), -999; }, -999, none},
      {"assist capture without model-side bindings", &kTwelve,
       [](M &m) {
         // Action 1 is in range and the tools are on, so the missing raw_bindings flag is the only
         // thing that can refuse this capture.
         m.assist_tools = true;
         m.assist_action_count = 3;
       },
       [](M *m) { return launcher_model_begin_assist_capture(m, 1, 1), -999; }, -999, none},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto m = new_model();
    m->profile = r.profile;
    if (r.setup) r.setup(*m);
    EXPECT_EQ(r.op(m.get()), r.ret);
    expect_state(*m, r.want);
  }
}

// Starting any capture ends whichever other one runs.
TEST(ModelCapture, TheThreeCapturesExcludeEachOther) {
  struct Start {
    const char *name;
    void (*op)(M *);
    // Points at the model flag the capture raises. Button, pad and assist captures share
    // capture_active, so switching between those three keeps the same flag up.
    bool M::*flag;
  };
  // Hot key 19 and camera key 11 are the last valid indexes; the next test shows 20 and 12 being
  // refused.
  const Start starts[] = {
      {"button", [](M *m) { launcher_model_begin_capture(m, 1); }, &M::capture_active},
      {"pad button", [](M *m) { launcher_model_begin_pad_capture(m, 1); }, &M::capture_active},
      {"assist", [](M *m) { launcher_model_begin_assist_capture(m, 1, 0); }, &M::capture_active},
      {"hot key", [](M *m) { launcher_model_begin_hk_capture(m, 19); }, &M::hotkey_capture_active},
      {"camera", [](M *m) { launcher_model_begin_camera_capture(m, 11); }, &M::camera_capture_active},
  };
  bool M::*const flags[] = {&M::capture_active, &M::hotkey_capture_active, &M::camera_capture_active};
  for (const Start &first : starts) {
    for (const Start &second : starts) {
      SCOPED_TRACE(std::string(first.name) + " then " + second.name);
      auto m = new_model();
      m->profile = &kTwelve;
      m->assist_tools = m->raw_bindings = true;
      m->assist_action_count = 2;
      first.op(m.get());
      // Fatal on purpose: if the first capture never started, finding it ended later would prove
      // nothing.
      ASSERT_TRUE(m.get()->*first.flag);
      second.op(m.get());
      // Exactly the second capture's flag may be up. This also covers starting the same capture
      // twice, which must leave it running.
      for (bool M::*f : flags) EXPECT_EQ(m.get()->*f, f == second.flag);
    }
  }
}

TEST(ModelCapture, OutOfRangeKeysAndCancelsEndOnlyTheirOwnCapture) {
  struct Row {
    const char *name;
    void (*op)(M *);
    // The flags expected afterwards, from a start with button and camera up and hot key down. A
    // refused start must not end the others, so the range check has to come before any capture is
    // cancelled.
    bool button, hotkey, camera;
  };
  const Row rows[] = {
      {"hot key 20 starts nothing", [](M *m) { launcher_model_begin_hk_capture(m, 20); }, true, false, true},
      {"hot key -1 starts nothing", [](M *m) { launcher_model_begin_hk_capture(m, -1); }, true, false, true},
      {"camera key 12 starts nothing", [](M *m) { launcher_model_begin_camera_capture(m, 12); }, true, false, true},
      {"cancel the button capture", launcher_model_cancel_capture, false, false, true},
      {"cancel the camera capture", launcher_model_cancel_camera_capture, true, false, false},
      {"cancel every capture", launcher_model_cancel_captures, false, false, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto m = new_model();
    // Not a state the operations make, but each flag must stay put unless
    // its own operation ends it.
    m->capture_active = m->camera_capture_active = true;
    r.op(m.get());
    EXPECT_EQ(m->capture_active, r.button);
    EXPECT_EQ(m->hotkey_capture_active, r.hotkey);
    EXPECT_EQ(m->camera_capture_active, r.camera);
  }
  // The hot-key cancel is checked apart from the table, since the table's starting state has no
  // hot-key capture to end.
  auto m = new_model();
  launcher_model_begin_hk_capture(m.get(), 7);
  EXPECT_EQ(m->hotkey_capture_index, 7);
  launcher_model_cancel_hk_capture(m.get());
  EXPECT_FALSE(m->hotkey_capture_active);
  launcher_model_begin_camera_capture(m.get(), 4);
  EXPECT_EQ(m->camera_capture_index, 4);
}

// Each row names the one settings entry the store should change, or none.
TEST(ModelCapture, CapturedCodesLandInTheModelTables) {
  struct Row {
    const char *name;
    void (*start)(M *);
    // player_tab becomes config_player, the player whose bindings are edited. mode1 is the pad
    // mode in entry 1, which the players used here all read: 1 allows 12 buttons, 0 only 8.
    int player_tab, mode1;
    bool as_key;
    int32_t *(*slot)(S &);  // nullptr: nothing changes
  };
  // The binding tables are flat with 24 entries for each player: button 5 of player 2 is entry 29,
  // and tab 11 is clamped to player 8, whose button 0 is entry 168. A store checks the pad-mode
  // count that starting ignored, so with the 8-button mode button 10 is captured but not stored,
  // while button 7 is.
  const Row rows[] = {
      {"key for player 2", [](M *m) { launcher_model_begin_capture(m, 5); }, 1, 1, true,
       [](S &s) { return &s.key_binds[24 + 5]; }},
      {"pad for player 2", [](M *m) { launcher_model_begin_pad_capture(m, 5); }, 1, 1, false,
       [](S &s) { return &s.pad_binds[24 + 5]; }},
      {"key on a tab past 8 is player 8", [](M *m) { launcher_model_begin_capture(m, 0); }, 11, 1, true,
       [](S &s) { return &s.key_binds[7 * 24]; }},
      {"pad code during a key capture", [](M *m) { launcher_model_begin_capture(m, 5); }, 1, 1, false, nullptr},
      {"key during a pad capture", [](M *m) { launcher_model_begin_pad_capture(m, 5); }, 1, 1, true, nullptr},
      {"key without a capture", [](M *) {}, 1, 1, true, nullptr},
      {"key above the player's pad-mode count", [](M *m) { launcher_model_begin_capture(m, 10); }, 1, 0, true,
       nullptr},
      {"pad above the player's pad-mode count", [](M *m) { launcher_model_begin_pad_capture(m, 8); }, 2, 0, false,
       nullptr},
      {"last button of the smaller mode", [](M *m) { launcher_model_begin_pad_capture(m, 7); }, 2, 0, false,
       [](S &s) { return &s.pad_binds[2 * 24 + 7]; }},
      {"assist key", [](M *m) { launcher_model_begin_assist_capture(m, 2, 0); }, 1, 1, true,
       [](S &s) { return &s.assist_keys[2]; }},
      {"assist pad", [](M *m) { launcher_model_begin_assist_capture(m, 2, 1); }, 1, 1, false,
       [](S &s) { return &s.assist_pads[2]; }},
      {"assist pad code during an assist key capture", [](M *m) { launcher_model_begin_assist_capture(m, 2, 0); }, 1,
       1, false, nullptr},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto m = new_model();
    m->profile = &kModed;
    m->assist_tools = m->raw_bindings = true;
    m->assist_action_count = 4;
    m->settings.pad_mode[1] = r.mode1;
    m->config_player = r.player_tab;
    r.start(m.get());
    const CaptureState before_state = state_of(*m);
    S want;
    // Copied with memcpy and not by assignment, because the memcmp below also compares padding
    // bytes, which an assignment need not copy.
    std::memcpy(&want, &m->settings, sizeof want);
    // Patches the one expected entry in the copy. Comparing the whole struct then catches a code
    // that lands in a second table or in another player's row.
    if (r.slot) *r.slot(want) = 1234;
    if (r.as_key)
      launcher_model_set_captured_key(m.get(), 1234);
    else
      launcher_model_set_captured_pad(m.get(), 1234);
    EXPECT_EQ(std::memcmp(&m->settings, &want, sizeof want), 0);
    // A store leaves the capture running; the event loop ends it.
    expect_state(*m, before_state);
  }
}

// --- Resets --------------------------------------------------------------------

TEST(ModelCapture, ResetPlayerBindingsNeedsTakenDefaults) {
  struct Row {
    const char *name;
    bool raw, taken;
    int player, reset_at;  // -1: nothing reset
  };
  const Row rows[] = {
      {"player 3", true, true, 2, 2},
      {"player 9 is player 8", true, true, 8, 7},
      {"defaults not taken", true, false, 2, -1},
      {"bindings not kept by the model", false, true, 2, -1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto m = new_model();
    m->raw_bindings = r.raw;
    m->binding_defaults_taken = r.taken;
    for (int p = 0; p < kLauncherMaxPlayers; ++p)
      for (int b = 0; b < kLauncherMaxButtons; ++b) {
        // Each default encodes its place: player index 2, button 3 gives 1203 for the key and 5203
        // for the pad. Keys and pads never overlap and none equals the -2 in the settings, so a
        // swapped table or a shifted row shows.
        m->default_key_binds[p][b] = 1000 + p * 100 + b;
        m->default_pad_binds[p][b] = 5000 + p * 100 + b;
        m->settings.key_binds[p * 24 + b] = m->settings.pad_binds[p * 24 + b] = -2;
      }
    launcher_model_reset_player_bindings(m.get(), r.player);
    for (int p = 0; p < kLauncherMaxPlayers; ++p)
      for (int b = 0; b < kLauncherMaxButtons; ++b) {
        const bool reset = p == r.reset_at;
        // ASSERT stops at the first wrong entry; a shifted copy would otherwise report hundreds of
        // them.
        ASSERT_EQ(m->settings.key_binds[p * 24 + b], reset ? 1000 + p * 100 + b : -2) << p << "/" << b;
        ASSERT_EQ(m->settings.pad_binds[p * 24 + b], reset ? 5000 + p * 100 + b : -2) << p << "/" << b;
      }
  }
}

// Unlike the player reset, this one does not ask whether defaults were taken:
// binding_defaults_taken stays false here and the reset still works with raw_bindings alone.
TEST(ModelCapture, ResetAssistBindingsNeedsModelSideBindings) {
  for (bool raw : {true, false}) {
    SCOPED_TRACE(raw ? "kept by the model" : "not kept");
    auto m = new_model();
    m->raw_bindings = raw;
    for (int i = 0; i < 8; ++i) {
      m->default_assist_keys[i] = 10 + i;
      m->default_assist_pads[i] = 20 + i;
      m->settings.assist_keys[i] = m->settings.assist_pads[i] = -1;
    }
    launcher_model_reset_assist_bindings(m.get());
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(m->settings.assist_keys[i], raw ? 10 + i : -1);
      EXPECT_EQ(m->settings.assist_pads[i], raw ? 20 + i : -1);
    }
  }
}

// --- Map all buttons --------------------------------------------------------

// The PS1 pad walked d-pad, left stick, face buttons, right stick, shoulders,
// Start, Select, stick clicks.
const int kPs1Walk[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

TEST(ModelCapture, MapAllWalksThePs1OrderAndEnds) {
  // Both checks are fatal because the rest dereferences the profile and walks exactly 24 steps.
  ASSERT_NE(psx(), nullptr);
  ASSERT_EQ(psx()->button_count, 24u);
  struct Row {
    const char *name;
    int source;
    const char *guid;
    // Whether each step captures from the pad. That takes source 2 and a non-empty GUID together;
    // with either one missing the sequence listens to the keyboard.
    bool pad;
  };
  const Row rows[] = {
      {"keyboard player", 1, "", false},
      {"gamepad player with a GUID", 2, "0300aa", true},
      {"gamepad player without a GUID", 2, "", false},
      {"no source", 0, "0300aa", false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto m = new_model();
    m->profile = psx();
    m->config_player = 1;
    m->settings.player_source[1] = r.source;
    std::strcpy(m->settings.pad_guid[1], r.guid);
    // A running hot-key capture is left up so that the first expect_state proves the sequence ends
    // it.
    m->hotkey_capture_active = true;
    launcher_model_begin_map_all(m.get());
    // Beginning the sequence already starts the capture of step 0, so each pass checks first and
    // advances after. The 24th advance finds no further step and ends everything, including the
    // step counter.
    for (int k = 0; k < 24; ++k) {
      SCOPED_TRACE("capture " + std::to_string(k + 1));
      ASSERT_TRUE(m->map_all_active);
      ASSERT_EQ(m->map_all_step, k);
      ASSERT_EQ(m->map_all_pad, r.pad);
      expect_state(*m, {true, kPs1Walk[k], 0, r.pad, true, false, false, false});
      launcher_model_map_all_advance(m.get());
    }
    EXPECT_FALSE(m->map_all_active);
    EXPECT_FALSE(m->map_all_pad);
    EXPECT_EQ(m->map_all_step, 0);
    EXPECT_FALSE(m->capture_active);
    EXPECT_FALSE(m->capture_pad);
  }
}

TEST(ModelCapture, MapAllChoosesTheSourceAgainEachStep) {
  auto m = new_model();
  m->profile = psx();
  m->settings.player_source[0] = 2;
  std::strcpy(m->settings.pad_guid[0], "0300aa");
  launcher_model_begin_map_all(m.get());
  ASSERT_TRUE(m->capture_pad && m->map_all_pad);
  // Lowered by hand so the check after the next advance shows that a keyboard step does not raise
  // it again. The pad step after that must raise it anew.
  m->map_all_pad = false;  // the pad came to rest
  launcher_model_set_source(m.get(), 0, 1, 0, nullptr, nullptr);
  launcher_model_map_all_advance(m.get());
  EXPECT_EQ(m->capture_index, 1);
  EXPECT_FALSE(m->capture_pad);
  EXPECT_FALSE(m->map_all_pad);
  launcher_model_set_source(m.get(), 0, 2, 3, "Pad", "0300bb");
  launcher_model_map_all_advance(m.get());
  EXPECT_EQ(m->capture_index, 2);
  EXPECT_TRUE(m->capture_pad);
  EXPECT_TRUE(m->map_all_pad);
  // A cancel ends the sequence where it stood.
  launcher_model_cancel_capture(m.get());
  EXPECT_FALSE(m->map_all_active || m->map_all_pad || m->capture_active || m->capture_pad);
  EXPECT_EQ(m->map_all_step, 0);
}

TEST(ModelCapture, MapAllOnlyOnThePs1Profile) {
  struct Row {
    const char *name;
    const LauncherSystemProfile *profile;
  };
  const Row rows[] = {
      {"no profile", nullptr},
      {"snes", launcher_profile_by_id("snes")},
      {"a 24-button profile of another id", &kThirty},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto m = new_model();
    m->profile = r.profile;
    m->settings.player_source[0] = 1;
    launcher_model_begin_map_all(m.get());
    EXPECT_FALSE(m->map_all_active);
    EXPECT_FALSE(m->capture_active);
  }
  // Advancing without a sequence leaves a plain capture alone.
  auto m = new_model();
  // The PS1 profile is used here so that the missing sequence, and not the profile, is the reason
  // the advance does nothing.
  m->profile = psx();
  launcher_model_begin_capture(m.get(), 3);
  launcher_model_map_all_advance(m.get());
  EXPECT_TRUE(m->capture_active);
  EXPECT_EQ(m->capture_index, 3);
  EXPECT_EQ(m->map_all_step, 0);
}

// A PS1 profile cut short: the sequence starts nothing for a missing
// button, and a gamepad step without buttons only switches a running
// capture to the pad.
TEST(ModelCapture, MapAllOnAShortPs1Profile) {
  // Works on a copy, since the profile from the lookup is shared. The copy keeps its id, which is
  // what admits it to the sequence, and it outlives the models that point at it.
  auto short_psx = *psx();
  short_psx.button_count = 4;
  auto m = new_model();
  m->profile = &short_psx;
  m->settings.player_source[0] = 1;
  launcher_model_begin_map_all(m.get());
  // The begin captures button 0 and three advances reach button 3, the last one this profile has.
  for (int k = 0; k < 3; ++k) launcher_model_map_all_advance(m.get());
  EXPECT_EQ(m->capture_index, 3);
  launcher_model_map_all_advance(m.get());  // button 16 is missing
  // The sequence counts on even when a step can start no capture: the step is now 4 while the
  // capture still shows button 3. Step number and captured button must not be assumed to match.
  EXPECT_TRUE(m->map_all_active);
  EXPECT_EQ(m->map_all_step, 4);
  EXPECT_EQ(m->capture_index, 3);

  auto empty_psx = *psx();
  empty_psx.button_count = 0;
  auto pad = new_model();
  pad->profile = &empty_psx;
  pad->settings.player_source[0] = 2;
  std::strcpy(pad->settings.pad_guid[0], "0300aa");
  // A capture on button 6 is running beforehand, because the pad path changes a running capture
  // even when the button is missing. The keyboard path further down has none, and starts none.
  pad->capture_active = true;
  pad->capture_index = 6;
  launcher_model_begin_map_all(pad.get());
  EXPECT_TRUE(pad->map_all_active && pad->map_all_pad);
  expect_state(*pad, {true, 6, 0, true, false, false, false, false});
  auto key = new_model();
  key->profile = &empty_psx;
  launcher_model_begin_map_all(key.get());
  EXPECT_TRUE(key->map_all_active);
  EXPECT_FALSE(key->capture_active);
}

}  // namespace

namespace {

// The defaults a player's reset restores are taken when the model is built:
// from the descriptor's default block when it has one, else from the
// bindings the host handed in; and only when the launcher keeps bindings.
TEST(ModelCapture, InitTakesTheBindingDefaults) {
  struct Row {
    const char *name;
    bool raw, with_default_block;
    int want;  // key of player 2, button 3, after a reset; 0: not taken
  };
  const Row rows[] = {
      {"from the default block", true, true, 77},
      {"from the settings handed in", true, false, 41},
      {"bindings not kept by the model", false, true, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    ZazuroLauncherCSpec spec{};
    spec.raw_bindings = r.raw ? 1 : 0;
    // The host's bindings and the default block hold different codes in the same entry, 27, so the
    // value after the reset tells which of them was taken.
    ZazuroLauncherCSettings handed{}, block{};
    handed.key_binds[1 * 24 + 3] = 41;
    block.key_binds[1 * 24 + 3] = 77;
    if (r.with_default_block) spec.defaults = &block;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &handed, &spec, nullptr);
    EXPECT_EQ(m->binding_defaults_taken, r.raw);
    // Changing the live binding after init shows that the reset restores a value taken earlier. If
    // it read the current settings, it would give back 5.
    m->settings.key_binds[1 * 24 + 3] = 5;  // the user rebinds
    launcher_model_reset_player_bindings(m.get(), 1);
    // A want of 0 stands for a reset that did nothing, so the rebound 5 must still be there, even
    // though that row supplies a default block.
    EXPECT_EQ(m->settings.key_binds[1 * 24 + 3], r.want ? r.want : 5);
  }
}

}  // namespace
