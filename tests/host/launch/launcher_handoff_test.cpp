// The launcher hand-off: settings seeded from and committed to the host's
// keys by table, the launch record from the descriptor, and what each
// launcher action means for start-up.
#include "support/test_support.h"
#include "host/launch/launcher_handoff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/entry/startup.h"
#include "host/hdpack/hd_package.h"
#include "host/rom/rom_choice.h"
#include "host/services/state/host_state.h"
#include "modruntime/mod_provider_c.h"
#include "modruntime/mod_runtime_c.h"
#include "runtime/rtl/game_host_descriptor.h"

namespace {

// Baseline that the settings tests start from, so that a row states only what it changes.
// Everything not named here is 0 or null: no SourceP key counts as present (has_source is 0) and
// only player 1 has a gamepad. 3277 of 32767 is the dead zone that reads back as 10 percent.
LauncherHostSettings base_host() {
  LauncherHostSettings h = {};
  h.window_scale = 3;
  h.volume = 80;
  h.audio_freq = 48000;
  h.enable_audio = 1;
  h.vsync = 1;
  h.gamepad_deadzone = 3277;
  h.enable_gamepad[0] = 1;
  return h;
}

// Each row edits a fresh baseline, seeds from it and checks the result, so rows do not depend on
// their order. The descriptor stays all zero during the loop, which is why the rewind row expects
// nothing to come through; the part after the loop turns rewind_keys on.
TEST(LauncherSeed, SettingsByTable) {
  GameHostDescriptor d = {};
  struct Row {
    const char *what;
    // Plain function pointers: the lambdas in the rows convert to them only while they capture
    // nothing, so a row has to work through its argument alone.
    void (*edit)(LauncherHostSettings &);
    void (*check)(const ZazuroLauncherCSettings &);
  } rows[] = {
      {"window scale 0 shows as 2", [](LauncherHostSettings &h) { h.window_scale = 0; },
       [](const ZazuroLauncherCSettings &s) { EXPECT_EQ(s.window_scale, 2); }},
      {"window scale 3 stays", [](LauncherHostSettings &) {},
       [](const ZazuroLauncherCSettings &s) { EXPECT_EQ(s.window_scale, 3); }},
      {"dead zone 3277 is 10 percent in every seat", [](LauncherHostSettings &) {},
       [](const ZazuroLauncherCSettings &s) {
         // The host keeps one dead zone, and the seed spreads it over every seat. The percentage
         // is rounded to nearest: 3277 * 100 / 32767 is about 10.0, and 9830 gives 29.9997, which
         // plain truncation would turn into 29. The edge between 0 and 1 lies between 163 (0.497)
         // and 164 (0.5005).
         for (int p : s.deadzone_pct) EXPECT_EQ(p, 10);
       }},
      {"dead zone 9830 is 30 percent", [](LauncherHostSettings &h) { h.gamepad_deadzone = 9830; },
       [](const ZazuroLauncherCSettings &s) { EXPECT_EQ(s.deadzone_pct[7], 30); }},
      {"dead zone 32767 is 100 percent", [](LauncherHostSettings &h) { h.gamepad_deadzone = 32767; },
       [](const ZazuroLauncherCSettings &s) { EXPECT_EQ(s.deadzone_pct[0], 100); }},
      {"dead zone 163 rounds down to 0", [](LauncherHostSettings &h) { h.gamepad_deadzone = 163; },
       [](const ZazuroLauncherCSettings &s) { EXPECT_EQ(s.deadzone_pct[0], 0); }},
      {"dead zone 164 rounds up to 1", [](LauncherHostSettings &h) { h.gamepad_deadzone = 164; },
       [](const ZazuroLauncherCSettings &s) { EXPECT_EQ(s.deadzone_pct[0], 1); }},
      {"vsync off", [](LauncherHostSettings &h) { h.vsync = 0; },
       [](const ZazuroLauncherCSettings &s) { EXPECT_EQ(s.vsync, 2); }},
      {"vsync on", [](LauncherHostSettings &h) { h.vsync = 1; },
       [](const ZazuroLauncherCSettings &s) { EXPECT_EQ(s.vsync, 1); }},
      {"vsync adaptive", [](LauncherHostSettings &h) { h.vsync = 2; },
       [](const ZazuroLauncherCSettings &s) { EXPECT_EQ(s.vsync, 3); }},
      {"vsync out of range reads as on", [](LauncherHostSettings &h) { h.vsync = 7; },
       [](const ZazuroLauncherCSettings &s) { EXPECT_EQ(s.vsync, 1); }},
      {"sources from EnableGamepad without SourceP keys",
       [](LauncherHostSettings &h) {
         h.enable_gamepad[0] = 1, h.enable_gamepad[1] = 0, h.enable_gamepad[2] = 1;
       },
       [](const ZazuroLauncherCSettings &s) {
         // Without a SourceP key, an enabled gamepad gives source 2 and a disabled one gives 0.
         // Player 1 is the exception: with its gamepad off it falls back to 1, the keyboard, as
         // the next row shows.
         EXPECT_EQ(s.player_source[0], 2);
         EXPECT_EQ(s.player_source[1], 0);
         EXPECT_EQ(s.player_source[2], 2);
         EXPECT_EQ(s.player_source[7], 0);
       }},
      {"player 1 without a gamepad has the keyboard", [](LauncherHostSettings &h) { h.enable_gamepad[0] = 0; },
       [](const ZazuroLauncherCSettings &s) { EXPECT_EQ(s.player_source[0], 1); }},
      {"a named SourceP key wins",
       [](LauncherHostSettings &h) {
         // Both seats have their gamepad enabled, so deriving the source from EnableGamepad would
         // give 2 for each. Player 1's 0 also has to hold against the keyboard fallback, which is
         // why has_source is a separate flag: a source of 0 alone could not be told from a key
         // that is absent.
         h.has_source[0] = 1, h.source[0] = 0;
         h.has_source[1] = 1, h.source[1] = 1, h.enable_gamepad[1] = 1;
       },
       [](const ZazuroLauncherCSettings &s) {
         EXPECT_EQ(s.player_source[0], 0);
         EXPECT_EQ(s.player_source[1], 1);
       }},
      {"display aspect 3 and above reads 0", [](LauncherHostSettings &h) { h.display_aspect = 3; },
       [](const ZazuroLauncherCSettings &s) { EXPECT_EQ(s.aspect, 0); }},
      {"display aspect 2", [](LauncherHostSettings &h) { h.display_aspect = 2; },
       [](const ZazuroLauncherCSettings &s) { EXPECT_EQ(s.aspect, 2); }},
      {"shader path and the rest copied",
       [](LauncherHostSettings &h) {
         h.shader = "crt.glslp", h.run_ahead = 2, h.frame_blend = 1, h.skip_launcher = 1, h.renderer_index = 1;
       },
       [](const ZazuroLauncherCSettings &s) {
         EXPECT_STREQ(s.shader_path, "crt.glslp");
         EXPECT_EQ(s.run_ahead, 2);
         EXPECT_EQ(s.frame_blend, 1);
         EXPECT_EQ(s.skip_launcher, 1);
         EXPECT_EQ(s.renderer, 1);
         EXPECT_EQ(s.volume, 80);
         EXPECT_EQ(s.audio_freq, 48000);
         EXPECT_EQ(s.netplay_launch.valid, 0);
       }},
      {"rewind keys not enabled leave rewind at zero",
       [](LauncherHostSettings &h) { h.rewind_enabled = 1, h.rewind_depth = 30, h.rewind_interval = 4; },
       [](const ZazuroLauncherCSettings &s) {
         // The host values are set (enabled, depth 30), but the descriptor's rewind_keys is 0, and
         // that decides whether they are carried over.
         EXPECT_EQ(s.rewind_enabled, 0);
         EXPECT_EQ(s.rewind_depth, 0);
       }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    LauncherHostSettings h = base_host();
    r.edit(h);
    ZazuroLauncherCSettings s;
    // Fill with a non-zero pattern so that the zero checks below prove the seed cleared the
    // record. On fresh stack memory they could pass by chance.
    std::memset(&s, 0x5A, sizeof s);
    LauncherSeedSettings(&s, &h, &d);
    // Zeroed first: the fields this host does not fill read 0.
    EXPECT_EQ(s.reserved_c, 0);
    EXPECT_EQ(s.msu1_dir[0], 0);
    EXPECT_EQ(s.key_binds[191], 0);
    r.check(s);
  }
  // The same host values as in the last row, now with rewind_keys on, so the descriptor flag is
  // the only cause of the different result.
  d.rewind_keys = 1;
  LauncherHostSettings h = base_host();
  h.rewind_enabled = 1, h.rewind_depth = 30, h.rewind_interval = 4;
  ZazuroLauncherCSettings s;
  LauncherSeedSettings(&s, &h, &d);
  EXPECT_EQ(s.rewind_enabled, 1);
  EXPECT_EQ(s.rewind_depth, 30);
  EXPECT_EQ(s.rewind_interval, 4);
}

// Each row seeds the launcher settings from a prepared host, edits them as the launcher would,
// commits them back to the same host and checks it. Values the commit must leave alone are
// therefore compared with what the setup below the table put there.
TEST(LauncherCommit, SettingsByTable) {
  struct Row {
    const char *what;
    // Descriptor fields for the row, in the order of the numbers after its name. They gate the
    // commit: pad_seats limits which players are written, and the other three decide whether the
    // rewind, shader and display aspect settings are taken over at all.
    int pad_seats, rewind_keys, offer_shader, aspect_option;
    void (*edit)(ZazuroLauncherCSettings &);
    void (*check)(const LauncherHostSettings &);
  } rows[] = {
      {"10 percent stores 3277", 2, 0, 0, 0, [](ZazuroLauncherCSettings &s) { s.deadzone_pct[0] = 10; },
       [](const LauncherHostSettings &h) { EXPECT_EQ(h.gamepad_deadzone, 3277); }},
      {"30 percent stores 9830", 2, 0, 0, 0, [](ZazuroLauncherCSettings &s) { s.deadzone_pct[0] = 30; },
       [](const LauncherHostSettings &h) { EXPECT_EQ(h.gamepad_deadzone, 9830); }},
      {"only the first seat's dead zone counts", 2, 0, 0, 0,
       [](ZazuroLauncherCSettings &s) { s.deadzone_pct[0] = 0, s.deadzone_pct[1] = 50; },
       [](const LauncherHostSettings &h) { EXPECT_EQ(h.gamepad_deadzone, 0); }},
      {"vsync mode 0 is on", 2, 0, 0, 0, [](ZazuroLauncherCSettings &s) { s.vsync = 0; },
       [](const LauncherHostSettings &h) { EXPECT_EQ(h.vsync, 1); }},
      {"vsync mode 2 is off", 2, 0, 0, 0, [](ZazuroLauncherCSettings &s) { s.vsync = 2; },
       [](const LauncherHostSettings &h) { EXPECT_EQ(h.vsync, 0); }},
      {"vsync mode 3 is adaptive", 2, 0, 0, 0, [](ZazuroLauncherCSettings &s) { s.vsync = 3; },
       [](const LauncherHostSettings &h) { EXPECT_EQ(h.vsync, 2); }},
      {"two seats leave players 3 to 8 untouched", 2, 0, 0, 0,
       [](ZazuroLauncherCSettings &s) {
         // All eight seats are set although only two are offered, so a commit that ignored
         // pad_seats would show up in players 3 to 8.
         for (int &p : s.player_source) p = 2;
         s.player_source[1] = 1;
       },
       [](const LauncherHostSettings &h) {
         // The commit writes three fields for a seat: the source, its has_source flag, and
         // enable_gamepad, which is 1 only for source 2. Player 2 on the keyboard (1) therefore
         // ends with its gamepad off.
         EXPECT_EQ(h.source[0], 2);
         EXPECT_EQ(h.enable_gamepad[0], 1);
         EXPECT_EQ(h.source[1], 1);
         EXPECT_EQ(h.enable_gamepad[1], 0);
         EXPECT_EQ(h.has_source[1], 1);
         // 7 is the marker from the setup. Finding it here, with has_source still 0, shows that
         // these seats were skipped and not written with a default.
         for (int i = 2; i < 8; i++) {
           EXPECT_EQ(h.source[i], 7) << i;
           EXPECT_EQ(h.has_source[i], 0) << i;
           EXPECT_EQ(h.enable_gamepad[i], 1) << i;
         }
       }},
      {"four seats write players 3 and 4 only", 4, 0, 0, 0,
       [](ZazuroLauncherCSettings &s) {
         for (int &p : s.player_source) p = 0;
       },
       [](const LauncherHostSettings &h) {
         EXPECT_EQ(h.source[3], 0);
         EXPECT_EQ(h.enable_gamepad[3], 0);
         // Index 4 is player 5, the first seat past pad_seats = 4, so this pair and the one for
         // index 3 pin both sides of the limit.
         EXPECT_EQ(h.source[4], 7);
         EXPECT_EQ(h.enable_gamepad[4], 1);
       }},
      {"volume clamps and sets the mixer", 2, 0, 0, 0, [](ZazuroLauncherCSettings &s) { s.volume = 150; },
       [](const LauncherHostSettings &h) {
         // The volume is clamped to 0 to 100 before the mixer level is worked out on a scale of 0
         // to 128: 150 becomes 100 and so 128, and volume 1 gives 1.28, stored as 1. Without the
         // clamp first, 150 would come out at 192.
         EXPECT_EQ(h.volume, 100);
         EXPECT_EQ(h.mixer_volume, 128);
       }},
      {"volume 1 gives mixer 1", 2, 0, 0, 0, [](ZazuroLauncherCSettings &s) { s.volume = 1; },
       [](const LauncherHostSettings &h) { EXPECT_EQ(h.mixer_volume, 1); }},
      {"negative volume is 0", 2, 0, 0, 0, [](ZazuroLauncherCSettings &s) { s.volume = -5; },
       [](const LauncherHostSettings &h) {
         EXPECT_EQ(h.volume, 0);
         EXPECT_EQ(h.mixer_volume, 0);
       }},
      {"flags become 0 or 1, audio forced on, frequency cut to 16 bits", 2, 0, 0, 0,
       [](ZazuroLauncherCSettings &s) {
         // Any non-zero value, negative ones included, has to be stored as 1. audio_enabled is set
         // to 0 here to show that the commit turns audio on regardless.
         s.ignore_aspect = 5, s.linear_filter = -1, s.skip_launcher = 9, s.frame_blend = 2, s.audio_enabled = 0;
         // 0x1AC44 is 109636; keeping the low 16 bits leaves 0xAC44, which is 44100. The window
         // scale of 0 is stored as it is, although the seed shows a stored 0 as 2.
         s.audio_freq = 0x1AC44, s.run_ahead = 3, s.window_scale = 0;
       },
       [](const LauncherHostSettings &h) {
         EXPECT_EQ(h.ignore_aspect_ratio, 1);
         EXPECT_EQ(h.linear_filtering, 1);
         EXPECT_EQ(h.skip_launcher, 1);
         EXPECT_EQ(h.frame_blend, 1);
         EXPECT_EQ(h.enable_audio, 1);
         EXPECT_EQ(h.audio_freq, 0xAC44);
         EXPECT_EQ(h.run_ahead, 3);
         EXPECT_EQ(h.window_scale, 0);
       }},
      {"empty shader path unsets Shader when offered", 2, 0, 1, 0,
       [](ZazuroLauncherCSettings &s) { s.shader_path[0] = 0; },
       [](const LauncherHostSettings &h) { EXPECT_EQ(h.shader, nullptr); }},
      {"empty shader path keeps Shader when not offered", 2, 0, 0, 0,
       [](ZazuroLauncherCSettings &s) { s.shader_path[0] = 0; },
       [](const LauncherHostSettings &h) { EXPECT_STREQ(h.shader, "old.glslp"); }},
      {"a chosen shader when offered", 2, 0, 1, 0,
       [](ZazuroLauncherCSettings &s) { std::strcpy(s.shader_path, "new.glslp"); },
       [](const LauncherHostSettings &h) { EXPECT_STREQ(h.shader, "new.glslp"); }},
      {"rewind depth and interval of 0 or less keep the configured values", 2, 1, 0, 0,
       [](ZazuroLauncherCSettings &s) { s.rewind_depth = 0, s.rewind_interval = -1, s.rewind_enabled = 4; },
       [](const LauncherHostSettings &h) {
         // 60 and 2 come from the setup: a depth of 0 and an interval of -1 are dropped one by one
         // and do not stop the commit, since rewind_enabled is still taken over, with 4 becoming
         // 1.
         EXPECT_EQ(h.rewind_depth, 60);
         EXPECT_EQ(h.rewind_interval, 2);
         EXPECT_EQ(h.rewind_enabled, 1);
       }},
      {"rewind values when rewind keys are on", 2, 1, 0, 0,
       [](ZazuroLauncherCSettings &s) { s.rewind_depth = 10, s.rewind_interval = 3, s.rewind_enabled = 0; },
       [](const LauncherHostSettings &h) {
         EXPECT_EQ(h.rewind_depth, 10);
         EXPECT_EQ(h.rewind_interval, 3);
         EXPECT_EQ(h.rewind_enabled, 0);
       }},
      {"rewind untouched without rewind keys", 2, 0, 0, 0,
       [](ZazuroLauncherCSettings &s) { s.rewind_depth = 10, s.rewind_enabled = 0; },
       [](const LauncherHostSettings &h) {
         EXPECT_EQ(h.rewind_depth, 60);
         EXPECT_EQ(h.rewind_enabled, 1);
       }},
      {"display aspect only when offered", 2, 0, 0, 0, [](ZazuroLauncherCSettings &s) { s.aspect = 2; },
       [](const LauncherHostSettings &h) { EXPECT_EQ(h.display_aspect, 1); }},
      {"display aspect when offered, 3 reads 0", 2, 0, 0, 1, [](ZazuroLauncherCSettings &s) { s.aspect = 3; },
       [](const LauncherHostSettings &h) { EXPECT_EQ(h.display_aspect, 0); }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    GameHostDescriptor d = {};
    d.pad_seats = r.pad_seats;
    d.rewind_keys = r.rewind_keys;
    d.offer_shader_choice = r.offer_shader;
    d.display_aspect_option = r.aspect_option;
    LauncherHostSettings h = base_host();
    // 7 is a source that no row chooses, so an untouched seat can be recognised. has_source stays
    // 0, so the seed ignores the 7 and derives source 2 for every player from enable_gamepad.
    for (int i = 0; i < 8; i++) h.source[i] = 7, h.enable_gamepad[i] = 1;
    h.shader = "old.glslp";
    h.rewind_depth = 60, h.rewind_interval = 2, h.rewind_enabled = 1;
    // 1 differs from the results the aspect rows could otherwise produce: 2 if the commit ignored
    // the missing option, and 0 for the out-of-range 3.
    h.display_aspect = 1;
    ZazuroLauncherCSettings s;
    // Seed before the edit: the seed overwrites the whole record, so an edit made earlier would be
    // lost, and without a seed the commit would read uninitialised fields.
    LauncherSeedSettings(&s, &h, &d);
    r.edit(s);
    LauncherCommitSettings(&s, &h, &d);
    r.check(h);
  }
}

// Checks that the two conversions undo each other for values inside their ranges: adaptive vsync
// goes 2 to 3 and back to 2, and the dead zone goes 3277 to 10 percent and back to 3277.
TEST(LauncherCommit, SeedThenCommitKeepsTheSettings) {
  GameHostDescriptor d = {};
  // All eight seats and every option are switched on, because the commit skips what the descriptor
  // does not offer and the comparison would then say nothing about those fields.
  d.pad_seats = 8;
  d.rewind_keys = 1;
  d.offer_shader_choice = 1;
  d.display_aspect_option = 1;
  LauncherHostSettings h = base_host();
  h.shader = "a.glslp";
  h.vsync = 2, h.display_aspect = 2, h.rewind_depth = 5, h.rewind_interval = 1, h.rewind_enabled = 1;
  // The sources run 0, 1, 2, 0, 1, 2, 0, 1, with the gamepad enabled just where the source is 2.
  // The commit derives enable_gamepad by that same rule, so any other combination would not
  // survive the round trip.
  for (int i = 0; i < 8; i++) h.has_source[i] = 1, h.source[i] = i % 3, h.enable_gamepad[i] = i % 3 == 2;
  ZazuroLauncherCSettings s;
  LauncherSeedSettings(&s, &h, &d);
  LauncherHostSettings back = h;
  LauncherCommitSettings(&s, &back, &d);
  EXPECT_EQ(back.vsync, 2);
  EXPECT_EQ(back.gamepad_deadzone, 3277);
  EXPECT_EQ(back.window_scale, 3);
  EXPECT_EQ(back.display_aspect, 2);
  EXPECT_STREQ(back.shader, "a.glslp");
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(back.source[i], h.source[i]);
    EXPECT_EQ(back.enable_gamepad[i], h.enable_gamepad[i]);
  }
}

// A game's hook may set anything; the achievements table is cleared after it.
const ZazuroLauncherCAchievements *const kSomeTable = reinterpret_cast<const ZazuroLauncherCAchievements *>(&kSomeTable);
// Stands in for a game's hook. The theme key has to survive: it proves that the hook ran, without
// which a null achievements pointer in the finished record would prove nothing.
void customize(void *spec) {
  static_cast<ZazuroLauncherCSpec *>(spec)->achievements = kSomeTable;
  static_cast<ZazuroLauncherCSpec *>(spec)->theme_key = "custom";
}

// Seeds the same record twice, first for start-up with a full descriptor and then for the in-game
// launcher with a sparse one.
TEST(LauncherSeed, LaunchRecordFromTheDescriptor) {
  GameHostDescriptor d = {};
  d.display_name = "Orvandel";
  d.region_label = "USA";
  d.sram_path = "saves/save.srm";
  d.pad_seats = 1;
  d.launcher_flag_a = 1;
  d.display_aspect_option = 1;
  d.offer_shader_choice = 1;
  d.rewind_keys = 1;
  d.in_game_launcher = 1;
  d.launcher_customize = customize;
  // 64 hex digits decode to 32 bytes, each 0xCC here, and the check of index 31 looks at the last
  // of them. The descriptor keeps only a pointer to the text, so the string has to outlive its
  // use.
  const std::string sha(64, 'c');
  d.rom_sha256_hex = sha.c_str();
  d.rom_crc32_hex = "0BADF00D";
  // DecodeRomIdentity takes no argument and finds the descriptor through g_game, so this has to
  // come first. The decoding in turn has to precede LauncherSeedSpec, which puts the decoded
  // digests in the record.
  g_game = &d;
  ASSERT_EQ(DecodeRomIdentity(), 1);
  const char *renderers[] = {"SDL", "OpenGL"};
  ZazuroLauncherCSpec spec;
  LauncherSeedSpec(&spec, &d, "my.ini", 0, renderers, 2, nullptr);
  EXPECT_STREQ(spec.title, "Orvandel");
  EXPECT_STREQ(spec.subtitle, "(USA)");
  EXPECT_STREQ(spec.console_name, "SUPER NINTENDO");
  EXPECT_STREQ(spec.media_noun, "ROM");
  EXPECT_STREQ(spec.sram_path, "saves/save.srm");
  EXPECT_STREQ(spec.config_path, "my.ini");
  EXPECT_EQ(spec.players, 1);
  EXPECT_EQ(spec.crc32, 0x0BADF00Du);
  EXPECT_EQ(spec.has_crc32, 1);
  ASSERT_EQ(spec.sha256_count, 1);
  EXPECT_EQ(spec.sha256_list[0][31], 0xCC);
  EXPECT_EQ(spec.sha1_count, 0);
  EXPECT_EQ(spec.widescreen_offered, 1);
  EXPECT_EQ(spec.msu1_offered, 0);
  // With no aspect table in the descriptor, the host's own three display aspects are listed.
  ASSERT_EQ(spec.aspect_count, 3);
  EXPECT_STREQ(spec.aspect_labels[1], "8:7 (Square pixels)");
  EXPECT_STREQ(spec.aspect_row_label, "Display aspect");
  EXPECT_EQ(spec.renderer_count, 2);
  // Compares the pointers, not the texts: the record refers to the caller's array, which therefore
  // has to live as long as the record is used.
  EXPECT_EQ(spec.renderer_labels, renderers);
  EXPECT_EQ(spec.mods, &g_hd_provider);
  EXPECT_EQ(spec.rewind_offered, 1);
  EXPECT_EQ(spec.shader_offered, 1);
  // in_game follows the fourth argument of the call, 0 here and 1 in the second call. The
  // descriptor's in_game_launcher stays 1 throughout and does not set it.
  EXPECT_EQ(spec.in_game, 0);
  EXPECT_EQ(spec.in_game_gesture, 1);
  // Offered by this host whatever the game; the set-up wizard is not (this
  // build has no rebuild step to wire in).
  EXPECT_EQ(spec.renderer_offered, 1);
  EXPECT_EQ(spec.vsync_offered, 1);
  EXPECT_EQ(spec.frame_blend_offered, 1);
  EXPECT_EQ(spec.run_ahead_offered, 1);
  EXPECT_EQ(spec.setup_offered, 0);
  EXPECT_EQ(spec.prepare_to_output, nullptr);
  EXPECT_STREQ(spec.theme_key, "custom");
  EXPECT_EQ(spec.achievements, nullptr);

  // The in-game launcher names no save path; the game's own aspect table wins.
  const GameAspectChoice aspects[] = {{"Wide", 1.8}, {"Tall", 0.9}};
  d.aspect_table = aspects;
  d.aspect_count = 2;
  // An empty region has to leave the subtitle null, not produce an empty pair of brackets.
  d.region_label = "";
  d.rom_crc32_hex = "bad";
  // The descriptor's hex text has changed, so it has to be decoded again, or the record would
  // still be filled from the first result. Afterwards neither digest is offered, although
  // rom_sha256_hex still holds its 64 digits.
  DecodeRomIdentity();
  // The record is reused on purpose: subtitle, save path and digests are still set from the first
  // call, so the null checks show that the seed clears them.
  LauncherSeedSpec(&spec, &d, nullptr, 1, nullptr, 0, nullptr);
  EXPECT_EQ(spec.subtitle, nullptr);
  EXPECT_EQ(spec.sram_path, nullptr);
  EXPECT_EQ(spec.in_game, 1);
  EXPECT_EQ(spec.has_crc32, 0);
  EXPECT_EQ(spec.sha256_list, nullptr);
  EXPECT_EQ(spec.sha256_count, 0);
  ASSERT_EQ(spec.aspect_count, 2);
  EXPECT_STREQ(spec.aspect_labels[0], "Wide");
  EXPECT_STREQ(spec.aspect_row_label, "Aspect ratio");
  // The descriptor is a local of this test, so the global must not keep pointing to it.
  g_game = nullptr;
}

// A game's own mod table, told apart by its package count.
int own_count(void *) { return 7; }
// Only the count slot is filled and the others stay null, so this table suits only code that asks
// for nothing but the count.
const ZazuroLauncherCModProvider s_own_table = [] {
  ZazuroLauncherCModProvider t = {};
  t.package_count = own_count;
  return t;
}();
// With no_table and a null hook, this covers the three answers a descriptor can give: a table, a
// hook that declines, and no hook at all.
const void *own_table() { return &s_own_table; }
const void *no_table() { return nullptr; }

// The HD provider is what the launcher sees in every case; what varies is the parent table beneath
// it. The game's own table comes first, then the runtime's, and the runtime's counts only when it
// is both flagged ready and started. The parent is recognised by the count function copied into
// g_hd_parent.
TEST(LauncherSeed, TheModTableUnderTheHdPackage) {
  const std::string mods = testsupport::make_temp_dir() + "/mods/preloaded";
  const std::string sha(64, 'a');
  const ZazuroLauncherCModProvider *runtime_table = Kestrune::mod_runtime_launcher_provider();
  const struct {
    const char *what;
    const void *(*hook)();
    bool mods_ready, runtime_started;
    int (*parent_count)(void *);  // the slot the HD wrapper copied; null: no parent
  } kCases[] = {
      {"the game's own table wins", own_table, true, true, own_count},
      {"no own table: the runtime's", no_table, true, true, runtime_table->package_count},
      {"no hook: the runtime's", nullptr, true, true, runtime_table->package_count},
      {"the runtime not ready", nullptr, false, true, nullptr},
      {"ready but not started", nullptr, true, false, nullptr},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // Earlier cases start the runtime. Without a reset, the case that expects it not to be started
    // would find it running.
    snes_mod_runtime_reset_c();
    if (c.runtime_started) {
      ASSERT_EQ(snes_mod_runtime_initialize_c(mods.c_str(), "game", sha.c_str()), 1);
    }
    GameHostDescriptor d = {};
    d.display_name = "Orvandel";
    d.launcher_provider = c.hook;
    g_game = &d;
    // LauncherSeed is given neither the descriptor nor the ready flag, so both globals have to be
    // set before it is called.
    g_mods_ready = c.mods_ready;
    ZazuroLauncherCSettings settings;
    ZazuroLauncherCSpec spec;
    LauncherSeed(&settings, &spec, "my.ini", 0);
    EXPECT_EQ(spec.mods, &g_hd_provider);
    EXPECT_EQ(g_hd_parent.package_count, c.parent_count);
    // The HD package comes last, after the parent's rows.
    const int parent_rows = c.parent_count ? c.parent_count(nullptr) : 0;
    // With the game's own table this is 7 + 1 = 8, and without a parent it is 0 + 1 = 1, so the HD
    // row is present even when there are no mods.
    EXPECT_EQ(spec.mods->package_count(spec.mods->user), parent_rows + 1);
  }
  // Undo the shared state: the descriptor is gone after the loop, and a runtime left started or
  // flagged ready would affect later tests.
  g_game = nullptr;
  g_mods_ready = false;
  snes_mod_runtime_reset_c();
}

// What the fake window is to report. Its signature has no context argument, so each case sets
// these two before the hand-off.
int s_action;
const char *s_chosen;
// Takes the place of the launcher window: it checks the arguments the hand-off passes on, writes
// the chosen path within the given size and returns the action at once.
int fake_window(const char *, ZazuroLauncherCSettings *, const ZazuroLauncherCSpec *, const char *base, const char *initial,
                char *rom_out, size_t size) {
  EXPECT_STREQ(base, ".");
  EXPECT_STREQ(initial, "initial.sfc");
  std::snprintf(rom_out, size, "%s", s_chosen);
  return s_action;
}

// The context pointer is the test's own counter, handed through LauncherHandOff unchanged, so no
// global is needed to count the commits.
void count_commit(const ZazuroLauncherCSettings *, void *context) { ++*static_cast<int *>(context); }

// The settings are committed once whenever the window ran, even on quit, on an unknown action and
// on a refused launch. Only a window that could not open skips the commit, because the user then
// changed nothing.
TEST(LauncherHandOff, ActionsOtherThanPlayWithAROM) {
  struct Row {
    const char *what;
    int action;
    const char *chosen;
    int netplay;
    int want;
    int commits;
    const char *err;
  } rows[] = {
      {"the window could not open: resolve, settings kept", kLauncherNoWindow, "", 0, kHandOffResolve, 0, ""},
      {"quit", kLauncherQuit, "", 0, kHandOffQuit, 1, ""},
      {"relaunch after a rebuild", kLauncherRelaunch, "/r.sfc", 0, kHandOffRelaunch, 1, ""},
      {"an unknown action resolves after the commit", 9, "", 0, kHandOffResolve, 1, ""},
      {"play without a ROM is refused", kLauncherPlay, "", 0, kHandOffRefused, 1,
       "launcher: LAUNCH returned without a ROM path; refusing to fall back to a file picker\n"},
      {"play without a ROM from a netplay match", kLauncherPlay, "", 1, kHandOffRefused, 1,
       "launcher: LAUNCH returned without a ROM path (netplay match); refusing to fall back to a file picker\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    s_action = r.action;
    s_chosen = r.chosen;
    ZazuroLauncherCSpec spec = {};
    ZazuroLauncherCSettings settings = {};
    // The netplay flag leaves the refusal itself as it is and only changes the wording of the
    // message.
    settings.netplay_launch.valid = r.netplay;
    // A leftover path that must not survive: with an empty choice the buffer has to end up empty,
    // or the caller could start a ROM nobody picked.
    char rom[1024] = "stale";
    int commits = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(LauncherHandOff("T", &spec, &settings, "initial.sfc", rom, sizeof rom, fake_window, count_commit,
                              &commits),
              r.want);
    // The whole remaining text is compared, so an unexpected message fails a case that should be
    // silent.
    EXPECT_EQ(testsupport::without_breadcrumbs(testing::internal::GetCapturedStderr()), r.err);
    EXPECT_EQ(commits, r.commits);
    EXPECT_STREQ(rom, r.chosen);
  }
}

// A null window function is a valid call and ends like a window that could not open: the ROM is
// resolved by start-up, nothing is committed, and the stale path is cleared even though no window
// wrote to the buffer.
TEST(LauncherHandOff, UntilTheLauncherExistsStartUpResolvesTheRom) {
  ZazuroLauncherCSpec spec = {};
  ZazuroLauncherCSettings settings = {};
  char rom[64] = "stale";
  int commits = 0;
  EXPECT_EQ(LauncherHandOff("T", &spec, &settings, nullptr, rom, sizeof rom, nullptr, count_commit, &commits),
            kHandOffResolve);
  EXPECT_EQ(commits, 0);
  EXPECT_STREQ(rom, "");
}

}  // namespace
