// The model's core operations: views, the player tab, restoring defaults,
// the ROM path queries, labels and name tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"

namespace {

// Runs the real launcher_model_init over a zeroed heap record with no ROM path. The parameters
// stand in the reverse order of init's own, which takes the settings before the descriptor, so a
// call copied from one to the other needs its arguments swapped.
std::unique_ptr<LauncherModel> fresh(const ZazuroLauncherCSpec *spec = nullptr,
                                     const ZazuroLauncherCSettings *settings = nullptr) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), settings, spec, nullptr);
  return m;
}

// The accepted targets run from 0 to 9; -1 and 10 leave the view as it was. The connect flag drops
// when the model really leaves view 3: 3 to 9 clears it, while 3 to 3, a refused 3 to 10 and 4 to
// 7 keep it.
TEST(LauncherModelCore, SetViewAndTheConnectFlag) {
  const struct {
    int from, to;
    bool connect_before;
    int want_view;
    bool want_connect;
  } cases[] = {
      {0, 10, false, 0, false}, {0, -1, false, 0, false}, {2, 10, true, 2, true}, {3, 0, true, 0, false},
      {3, 9, true, 9, false},   {3, 3, true, 3, true},    {3, 10, true, 3, true},  // an ignored view is no leaving
      {0, 3, false, 3, false},  {4, 7, true, 7, true},
  };
  for (const auto &c : cases) {
    auto m = fresh();
    // The start state is written into the fields directly, since moving there through
    // launcher_model_set_view could itself alter the connect flag.
    m->view = c.from;
    m->np_connect_on_open = c.connect_before;
    launcher_model_set_view(m.get(), c.to);
    EXPECT_EQ(m->view, c.want_view) << c.from << " -> " << c.to;
    EXPECT_EQ(m->np_connect_on_open, c.want_connect) << c.from << " -> " << c.to;
  }
  launcher_model_set_view(nullptr, 1);  // no model: nothing to do
}

// The player index is held to 0..7 rather than refused: 12 and 8 both open tab 7, and -1 opens tab
// 0.
TEST(LauncherModelCore, OpenConfigHoldsThePlayerTab) {
  const struct { int player, want; } cases[] = {{12, 7}, {-1, 0}, {0, 0}, {3, 3}, {7, 7}, {8, 7}};
  for (const auto &c : cases) {
    auto m = fresh();
    // Starting in the netplay view with a connect pending makes the call do both jobs, the change
    // of view and the dropping of the flag, as launcher_model_set_view does on leaving that view.
    m->view = kViewNetplay;
    m->np_connect_on_open = true;
    launcher_model_open_config(m.get(), c.player);
    EXPECT_EQ(m->config_player, c.want) << c.player;
    EXPECT_EQ(m->view, kViewController);
    EXPECT_FALSE(m->np_connect_on_open);
  }
}

// Restoring needs a defaults block in the descriptor. A request raises the confirm flag, a cancel
// lowers it without touching the settings, and the restore copies the block in and lowers the flag
// too.
TEST(LauncherModelCore, RestoreDefaultsIsATwoStepWithABlock) {
  ZazuroLauncherCSettings defaults{};
  defaults.volume = 40;
  // Depth 75 and run-ahead 9 lie outside the accepted values, so the restore is seen to correct
  // what it copies: 75 becomes 50 and 9 becomes 4, while interval 30 passes unchanged.
  defaults.rewind_depth = 75;
  defaults.rewind_interval = 30;
  defaults.run_ahead = 9;
  ZazuroLauncherCSettings start{};
  start.volume = 90;

  // Without a block nothing happens, even after a request.
  auto m = fresh(nullptr, &start);
  EXPECT_EQ(launcher_model_can_restore_defaults(m.get()), 0);
  // The request is ignored without a block, so the user is not asked to confirm something that
  // cannot happen.
  launcher_model_request_restore_defaults(m.get());
  EXPECT_FALSE(m->restore_defaults_confirm);
  launcher_model_restore_defaults(m.get());
  EXPECT_EQ(m->settings.volume, 90);

  ZazuroLauncherCSpec spec{};
  spec.defaults = &defaults;
  m = fresh(&spec, &start);
  EXPECT_EQ(launcher_model_can_restore_defaults(m.get()), 1);
  launcher_model_request_restore_defaults(m.get());
  EXPECT_TRUE(m->restore_defaults_confirm);
  launcher_model_cancel_restore_defaults(m.get());
  EXPECT_FALSE(m->restore_defaults_confirm);
  EXPECT_EQ(m->settings.volume, 90);

  launcher_model_request_restore_defaults(m.get());
  // The volume going from 90 to 40 shows that the block replaced the settings handed to init.
  launcher_model_restore_defaults(m.get());
  EXPECT_FALSE(m->restore_defaults_confirm);
  EXPECT_EQ(m->settings.volume, 40);
  EXPECT_EQ(m->settings.rewind_depth, 50);
  EXPECT_EQ(m->settings.rewind_interval, 30);
  // This descriptor does not offer run-ahead, yet the restore still holds it to 4. Init differs
  // here: it leaves a run-ahead of 9 alone when the feature is not offered.
  EXPECT_EQ(m->settings.run_ahead, 4);
  EXPECT_EQ(m->defaults.rewind_depth, 75);  // the defaults never change
  EXPECT_EQ(launcher_model_can_restore_defaults(nullptr), 0);
}

// Depth and interval are judged separately, and an unknown value falls to its default instead of
// the nearest accepted one. Depth 250 becomes 50, not 200, while its interval 30 stays; 75 with 7
// loses both and becomes 50 with 15.
TEST(LauncherModelCore, HoldRewindRule) {
  const struct {
    int depth, interval, want_depth, want_interval;
  } cases[] = {{75, 7, 50, 15},    {50, 1, 50, 1},    {100, 4, 100, 4}, {150, 8, 150, 8},
               {200, 12, 200, 12}, {250, 30, 50, 30}, {-50, 0, 50, 15}, {0, 16, 50, 15}};
  for (const auto &c : cases) {
    ZazuroLauncherCSettings s{};
    s.rewind_depth = c.depth;
    s.rewind_interval = c.interval;
    launcher_settings_hold_rewind(&s);
    EXPECT_EQ(s.rewind_depth, c.want_depth) << c.depth;
    EXPECT_EQ(s.rewind_interval, c.want_interval) << c.interval;
  }
  // A null block must simply return; there is no value to compare, so surviving the call is the
  // check.
  launcher_settings_hold_rewind(nullptr);
}

// A ROM counts as verified when it is present, at least one identity was supplied, and the
// supplied ones matched. A CRC is supplied when has_crc32 is set, a digest when its count is not
// zero. The match flag of an identity that was not supplied is ignored: a CRC match alone passes
// with both digest flags false.
TEST(LauncherModelCore, RomVerifiedNeedsASuppliedIdentityAllMatched) {
  const struct {
    bool present, has_crc;
    uint64_t sha256, sha1;
    bool crc_ok, sha256_ok, sha1_ok;
    bool want;
  } cases[] = {
      {true, false, 0, 0, true, true, true, false},  // nothing supplied
      {true, true, 0, 0, true, false, false, true},  {true, true, 0, 0, false, true, true, false},
      {true, false, 1, 0, false, true, false, true}, {true, false, 0, 2, false, false, true, true},
      {true, true, 1, 1, true, true, true, true},    {true, true, 1, 1, true, false, true, false},
      {true, true, 1, 1, true, true, false, false},  {false, true, 1, 1, true, true, true, false},  // no ROM
  };
  for (const auto &c : cases) {
    auto m = fresh();
    // The flags are set by hand, so no ROM is read or hashed and rows can hold combinations such
    // as matches without a ROM.
    m->rom_present = c.present;
    m->has_crc32 = c.has_crc;
    m->sha256_count = c.sha256;
    m->sha1_count = c.sha1;
    m->crc32_matched = c.crc_ok;
    m->sha256_matched = c.sha256_ok;
    m->sha1_matched = c.sha1_ok;
    // The message prints the seven inputs in column order, which identifies the failing row.
    EXPECT_EQ(launcher_model_rom_verified(m.get()), c.want)
        << c.present << c.has_crc << c.sha256 << c.sha1 << c.crc_ok << c.sha256_ok << c.sha1_ok;
  }
  EXPECT_FALSE(launcher_model_rom_verified(nullptr));
}

// The effective path is the patched ROM once that field is filled and the plain ROM path until
// then. The plain query keeps returning the user's own file, so the two must not be swapped by
// callers.
TEST(LauncherModelCore, RomPathQueries) {
  auto m = fresh();
  std::strcpy(m->rom_path, "/games/game.sfc");
  EXPECT_STREQ(launcher_model_rom_path(m.get()), "/games/game.sfc");
  EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), "/games/game.sfc");
  std::strcpy(m->patched_rom_path, "/cache/patched.sfc");
  EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), "/cache/patched.sfc");
  EXPECT_STREQ(launcher_model_rom_path(m.get()), "/games/game.sfc");
  // Without a model the queries give an empty string and not a null pointer; EXPECT_STREQ tells
  // the two apart.
  EXPECT_STREQ(launcher_model_effective_rom_path(nullptr), "");
  EXPECT_STREQ(launcher_model_rom_path(nullptr), "");
}

// Scales below 1 read as "1x", and there is no upper hold: 123456 is printed in full, so the
// label's buffer has to take more than a digit or two.
TEST(LauncherModelCore, ScaleAndFrequencyLabels) {
  const struct {
    int scale;
    const char *want;
  } scales[] = {{0, "1x"}, {1, "1x"}, {-4, "1x"}, {2, "2x"}, {6, "6x"}, {123456, "123456x"}};
  // One model serves the whole table, so a label has to follow the setting's present value and not
  // the one seen at init.
  auto m = fresh();
  for (const auto &c : scales) {
    m->settings.window_scale = c.scale;
    EXPECT_STREQ(launcher_model_scale_label(m.get()), c.want);
  }
  m->settings.audio_freq = 32040;
  EXPECT_STREQ(launcher_model_freq_label(m.get()), "32040 Hz");
  m->settings.audio_freq = 48000;
  EXPECT_STREQ(launcher_model_freq_label(m.get()), "48000 Hz");
  EXPECT_STREQ(launcher_model_scale_label(nullptr), "");
  EXPECT_STREQ(launcher_model_freq_label(nullptr), "");
}

// Source 1 reads "Keyboard", with " + Mouse" added for the first player when the mouse is both
// offered and enabled. Source 2 prefers the pad's name, then the stored GUID, then "Gamepad"; a
// pad that is merely called "Gamepad" counts as unnamed. Sources outside 0..2 are held to the
// nearest end, so 7 reads as a pad and -1 as "None".
TEST(LauncherModelCore, PlayerSourceLabels) {
  const char *guid = "030000005e0400008e02000010010000";
  const struct {
    const char *what;
    bool mouse_offered;
    // Differs from the slot in the rows that test the hold: -3 must read slot 0 and 20 must read
    // slot 7.
    int player;  // argument
    int slot;    // the player whose fields are set
    int source;
    bool mouse_on;
    const char *pad_name, *pad_guid;
    const char *want;
  } cases[] = {
      {"keyboard + mouse", true, 0, 0, 1, true, "", "", "Keyboard + Mouse"},
      {"keyboard, mouse off", true, 0, 0, 1, false, "", "", "Keyboard"},
      {"mouse not offered", false, 0, 0, 1, true, "", "", "Keyboard"},
      {"second player never mouse", true, 1, 1, 1, true, "", "", "Keyboard"},
      {"negative player is the first", true, -3, 0, 1, true, "", "", "Keyboard + Mouse"},
      {"pad by name", false, 1, 1, 2, false, "8BitDo SN30", guid, "8BitDo SN30"},
      {"generic name shows the GUID", false, 1, 1, 2, false, "Gamepad", guid, guid},
      {"no pad, stored GUID", false, 2, 2, 2, false, "", guid, guid},
      {"no pad, no GUID", false, 2, 2, 2, false, "", "", "Gamepad"},
      {"none", false, 3, 3, 0, false, "", "", "None"},
      {"source beyond the range", false, 3, 3, 7, false, "Pad", "", "Pad"},
      {"source below the range", false, 3, 3, -1, false, "", "", "None"},
      {"player beyond the range", false, 20, 7, 1, false, "", "", "Keyboard"},
  };
  for (const auto &c : cases) {
    ZazuroLauncherCSpec spec{};
    spec.mouse_offered = c.mouse_offered;
    ZazuroLauncherCSettings st{};
    // A sensitivity of zero with the mouse offered makes init reset the mouse settings, which
    // would turn the mouse back on in the "mouse off" row. Any positive value avoids that.
    st.mouse_sensitivity = 0.2f;
    st.player_source[c.slot] = c.source;
    st.mouse_enabled = c.mouse_on;
    std::strcpy(st.pad_guid[c.slot], c.pad_guid);
    auto m = fresh(&spec, &st);
    // The pad's name belongs to the model and not to the settings block, so it can be set only
    // after init has run.
    std::strcpy(m->pad_name[c.slot], c.pad_name);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), c.player), c.want) << c.what;
  }
  // A GUID that fills its whole field comes back terminated.
  auto m = fresh();
  m->settings.player_source[0] = 2;
  // Filling the field to its last byte leaves no terminator inside it, so the label must be built
  // with a bounded copy. An unbounded read would run on into the neighbouring field.
  std::memset(m->settings.pad_guid[0], 'f', sizeof m->settings.pad_guid[0]);
  EXPECT_EQ(std::string(launcher_model_player_src_label(m.get(), 0)), std::string(40, 'f'));
  EXPECT_STREQ(launcher_model_player_src_label(nullptr, 0), "");
}

// Indexes outside a table give "?" instead of reading past it. Views 8 and 9 have no name,
// although launcher_model_set_view accepts 9.
TEST(LauncherModelCore, NameTables) {
  const struct {
    const char *(*fn)(int);
    int index;
    const char *want;
  } cases[] = {
      {launcher_view_name, 0, "Dashboard"},
      {launcher_view_name, 5, "Assist Tools"},
      {launcher_view_name, 7, "Lobby"},
      {launcher_view_name, 8, "?"},
      {launcher_view_name, 9, "?"},
      {launcher_view_name, -1, "?"},
      {launcher_button_name, 0, "Up"},
      {launcher_button_name, 4, "A"},
      {launcher_button_name, 11, "Select"},
      {launcher_button_name, 12, "?"},
      {launcher_hotkey_name, 0, "Fullscreen"},
      {launcher_hotkey_name, 3, "Pause (dimmed)"},
      {launcher_hotkey_name, 14, "Rewind"},
      {launcher_hotkey_name, 19, "Lumerai screen"},
      {launcher_hotkey_name, 20, "?"},
      {launcher_hotkey_name, -2, "?"},
      {launcher_source_name, 0, "None"},
      {launcher_source_name, 1, "Keyboard"},
      {launcher_source_name, 2, "Gamepad"},
      {launcher_source_name, 3, "?"},
  };
  for (const auto &c : cases) EXPECT_STREQ(c.fn(c.index), c.want) << c.index;
}

// The commit is checked byte by byte against the model's settings, so a field added to the block
// is covered without a new line here.
TEST(LauncherModelCore, CommitCopiesTheWholeBlock) {
  ZazuroLauncherCSettings in{};
  in.volume = 33;
  std::strcpy(in.shader_path, "/s/crt.glslp");
  in.rewind_depth = 100;
  in.rewind_interval = 4;
  auto m = fresh(nullptr, &in);
  // Changed after init, so the commit has to deliver the model's present settings and not the
  // block it was built from.
  m->settings.window_scale = 5;
  ZazuroLauncherCSettings out;
  // The filler makes a byte that the commit skips show up in the comparison below.
  std::memset(&out, 0x77, sizeof out);
  launcher_model_commit(m.get(), &out);
  EXPECT_EQ(std::memcmp(&out, &m->settings, sizeof out), 0);
  EXPECT_EQ(out.volume, 33);
  EXPECT_EQ(out.window_scale, 5);
  // A null target is accepted and nothing is written.
  launcher_model_commit(m.get(), nullptr);
}

}  // namespace
