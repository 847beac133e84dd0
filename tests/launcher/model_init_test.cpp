// Building the launcher model: the descriptor's and the settings block's
// normalisations, the ROM known at start or remembered in a sidecar, and the
// start state of the set-up wizard.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/services/paths/exe_paths.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_jobs.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

// Runs init over a record filled with a non-zero pattern and returns it; the arguments stand in
// init's own order. A field that init forgets to set shows up as garbage in the checks instead of
// passing as zero.
std::unique_ptr<LauncherModel> build(const ZazuroLauncherCSettings *settings, const ZazuroLauncherCSpec *spec,
                                     const char *rom) {
  auto m = std::make_unique<LauncherModel>();
  std::memset(m.get(), 0x5A, sizeof *m);  // init must not lean on a zeroed record
  launcher_model_init(m.get(), settings, spec, rom);
  return m;
}

// With no input, init picks the SNES profile and fills in the start values that the rest of the
// launcher relies on.
TEST(LauncherModelInit, AllNullGivesAWorkingSnesModel) {
  auto m = build(nullptr, nullptr, nullptr);
  ASSERT_NE(m->profile, nullptr);
  EXPECT_STREQ(m->profile->id, "snes");
  EXPECT_EQ(m->view, kViewDashboard);
  EXPECT_EQ(m->result, kResultRunning);
  EXPECT_FALSE(m->rom_present);
  EXPECT_STREQ(m->rom_name, "(none)");
  EXPECT_STREQ(m->rom_size_label, "--");
  EXPECT_STREQ(m->title, "Unknown Game");
  EXPECT_STREQ(m->subtitle, "");
  EXPECT_STREQ(m->media_noun, "ROM");
  EXPECT_STREQ(m->rom_sidecar_name, "rom.cfg");
  EXPECT_STREQ(m->cover_art_path, "assets/img/boxart.tga");
  EXPECT_STREQ(m->password_label, "Password");
  EXPECT_STREQ(m->aspect_row_label, "Aspect ratio");
  EXPECT_EQ(m->players, 2);
  EXPECT_EQ(m->offer_flags, 0u);
  EXPECT_FALSE(m->netplay_usable);
  EXPECT_FALSE(m->can_restore_defaults);
  // -1 stands for no disc, since 0 would name the first entry of a table.
  EXPECT_EQ(m->disc_selected, -1);
  // A zeroed fast-forward range becomes 2..2, and the speed of 0 is then lifted into it.
  EXPECT_EQ(m->fast_forward_min, 2);
  EXPECT_EQ(m->fast_forward_max, 2);
  EXPECT_EQ(m->settings.rewind_depth, 50);
  EXPECT_EQ(m->settings.rewind_interval, 15);
  EXPECT_EQ(m->settings.fast_forward_speed, 2);
  // Navigation, wizard and job start values.
  EXPECT_EQ(m->config_player, 0);
  EXPECT_EQ(m->setup_step, 1);
  EXPECT_FALSE(m->setup_open);
  EXPECT_EQ(m->setup_page, 1);
  // Without a tool-chain step there is nothing to wait for, so the tool-chain counts as ready.
  EXPECT_TRUE(m->toolchain_is_ready);
  EXPECT_TRUE(m->download_allowed);
  EXPECT_FALSE(m->job_running);
  EXPECT_FLOAT_EQ(m->job_fraction, -1.0f);
  EXPECT_STREQ(m->job_status, "");
  EXPECT_TRUE(m->bios_verified);
  // Netplay start values.
  EXPECT_STREQ(m->np_port, "7777");
  EXPECT_STREQ(m->np_host_address, "Detecting...");
  EXPECT_STREQ(m->np_direct_address, "127.0.0.1");
  EXPECT_STREQ(m->np_direct_port, "7777");
  EXPECT_EQ(m->np_input_delay, 6);
  EXPECT_EQ(m->np_prediction, 10);
  EXPECT_TRUE(m->np_rollback);
  EXPECT_EQ(m->np_selected_lobby, -1);
  EXPECT_EQ(m->np_max_players, 2);
  EXPECT_STREQ(m->np_lobby_name, "");
  EXPECT_FALSE(m->np_connect_on_open);
  // Binding labels before the stores are read.
  const char *p1[] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
  // The SNES profile has twelve buttons. Player 1 starts with keyboard names, player 2 reads
  // "(unbound)" and the third player's labels stay empty, as do the second key labels.
  for (int b = 0; b < 12; ++b) {
    EXPECT_STREQ(m->key_labels[0][b], p1[b]);
    EXPECT_STREQ(m->key_labels[1][b], "(unbound)");
    EXPECT_STREQ(m->pad_labels[0][b], "(unbound)");
    EXPECT_STREQ(m->pad_labels[1][b], "(unbound)");
    EXPECT_STREQ(m->key_labels[2][b], "");
    EXPECT_STREQ(m->key2_labels[0][b], "");
  }
  // Index 12 is the first past the profile's buttons and gives an empty label, not "(unbound)".
  EXPECT_STREQ(m->key_labels[0][12], "");
  for (const auto &label : m->hotkey_labels) EXPECT_STREQ(label, "");
}

// Player 1's twelve key names are laid over as many buttons as the profile has. For 18 buttons, 0
// to 11 are named, 12 to 17 read "(unbound)" and the rest are empty; for 8 buttons the last four
// names go unused.
TEST(LauncherModelInit, BindingLabelsFollowTheProfilesButtonCount) {
  const char *p1[] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
  const struct {
    const char *console;
    int buttons;
  } cases[] = {{"PLAYSTATION", 24}, {"NINTENDO", 8}, {"NINTENDO 64", 18}};
  for (const auto &c : cases) {
    ZazuroLauncherCSpec spec{};
    spec.console_name = c.console;
    auto m = build(nullptr, &spec, nullptr);
    SCOPED_TRACE(c.console);
    for (int b = 0; b < kLauncherMaxButtons; ++b) {
      const bool bound = b < c.buttons;
      // Testing the profile's count first keeps unused buttons empty, and the test against 12
      // keeps the read inside p1.
      EXPECT_STREQ(m->key_labels[0][b], !bound ? "" : b < 12 ? p1[b] : "(unbound)") << b;
      EXPECT_STREQ(m->key_labels[1][b], bound ? "(unbound)" : "") << b;
      EXPECT_STREQ(m->pad_labels[1][b], bound ? "(unbound)" : "") << b;
    }
  }
}

// A count of 0 means the default of 2, and a negative one becomes 1. The profile then caps the
// result: 4 becomes 2 on the SNES. The lobby size follows the descriptor instead, with a floor of
// 2, so 5 players on a GAME BOY ADVANCE give 1 player but a lobby of 5.
TEST(LauncherModelInit, PlayerCountHeldByDescriptorAndProfile) {
  const struct {
    const char *console;
    int players;
    int want;
    int want_lobby;  // the lobby size is taken before the profile's hold
  } cases[] = {
      {"SUPER NINTENDO", 0, 2, 2},   {"SUPER NINTENDO", 4, 2, 4}, {"SUPER NINTENDO", 1, 1, 2},
      {"SUPER NINTENDO", -3, 1, 2},  {"PLAYSTATION", 12, 8, 8},   {"NINTENDO 64", 3, 3, 3},
      {"GAME BOY ADVANCE", 5, 1, 5},
  };
  for (const auto &c : cases) {
    ZazuroLauncherCSpec spec{};
    spec.console_name = c.console;
    spec.players = c.players;
    auto m = build(nullptr, &spec, nullptr);
    EXPECT_EQ(m->players, c.want) << c.console << " " << c.players;
    EXPECT_EQ(m->np_max_players, c.want_lobby) << c.console << " " << c.players;
  }
}

// The counts are held to 0..4, 0..2 and 0..8 in column order. For fast forward the minimum is at
// least 2, the maximum at least the minimum, and the speed is held between them, so the three
// depend on each other in that order.
TEST(LauncherModelInit, DescriptorNormalisations) {
  const struct {
    int tpak, multitap, assist, ff_min, ff_max, speed;
    int want_tpak, want_multitap, want_assist, want_min, want_max, want_speed;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2},      {7, 5, 12, 4, 3, 9, 4, 2, 8, 4, 4, 4},
      {-1, -2, -3, 1, 10, 5, 0, 0, 0, 2, 10, 5}, {2, 1, 3, 3, 8, -1, 2, 1, 3, 3, 8, 3},
      {4, 2, 8, 2, 6, 1, 4, 2, 8, 2, 6, 2},
  };
  for (const auto &c : cases) {
    ZazuroLauncherCSpec spec{};
    spec.tpak_count = c.tpak;
    spec.multitap_analog_modes = c.multitap;
    spec.assist_action_count = c.assist;
    // A reversed range shows the order: 4..3 becomes 4..4, and a speed of 9 then comes down to 4.
    spec.fast_forward_min = c.ff_min;
    spec.fast_forward_max = c.ff_max;
    ZazuroLauncherCSettings st{};
    st.fast_forward_speed = c.speed;
    auto m = build(&st, &spec, nullptr);
    SCOPED_TRACE(testing::Message() << "tpak " << c.tpak << " ff " << c.ff_min << ".." << c.ff_max);
    EXPECT_EQ(m->tpak_count, c.want_tpak);
    EXPECT_EQ(m->multitap_analog_modes, c.want_multitap);
    EXPECT_EQ(m->assist_action_count, c.want_assist);
    EXPECT_EQ(m->fast_forward_min, c.want_min);
    EXPECT_EQ(m->fast_forward_max, c.want_max);
    EXPECT_EQ(m->settings.fast_forward_speed, c.want_speed);
  }
}

// The usable table ends at the first empty path, so of four discs with an empty third two remain,
// and the fourth is dropped although it has a path.
TEST(LauncherModelInit, DiscTableAndStartDisc) {
  const ZazuroLauncherCDisc discs[] = {
      {1, "One", "/a/one.cue"}, {2, nullptr, "/a/two.cue"}, {3, nullptr, ""}, {4, nullptr, "/a/four.cue"}};
  // An empty first path leaves no table at all, although the second entry is filled.
  const ZazuroLauncherCDisc no_first[] = {{1, nullptr, ""}, {2, nullptr, "/a/two.cue"}};
  const struct {
    const ZazuroLauncherCDisc *discs;
    int count, selected;
    int want_usable, want_selected;
  } cases[] = {
      {discs, 4, 2, 2, 1},  // the empty third path ends the table
      {discs, 4, 9, 2, 1},     {discs, 1, 1, 1, 0},
      {discs, 4, 0, 2, 0},  // start disc -1, which the ROM step puts on the first disc
      {no_first, 2, 2, 0, -1}, {nullptr, 3, 1, 0, -1},
      {discs, 0, 1, 0, -1},
  };
  for (const auto &c : cases) {
    ZazuroLauncherCSpec spec{};
    spec.discs = c.discs;
    spec.disc_count = c.count;
    ZazuroLauncherCSettings st{};
    // The setting counts discs from 1 while the model's index counts from 0: 2 selects index 1. A
    // number past the table is held to its last disc, so 9 also gives index 1.
    st.selected_disc = c.selected;
    auto m = build(&st, &spec, nullptr);
    SCOPED_TRACE(testing::Message() << "count " << c.count << " selected " << c.selected);
    EXPECT_EQ(m->disc_usable, c.want_usable);
    // The pointers themselves are compared: the model borrows the caller's array, which must
    // therefore outlive it. When nothing is usable the pointer is null, even if an array was
    // passed.
    EXPECT_EQ(m->discs, c.want_usable ? c.discs : nullptr);
    EXPECT_EQ(m->disc_selected, c.want_selected);
  }
}

// Settings rules that hold whatever is offered, and the ones tied to an
// offer; seen through the commit, as the host sees them on launch.
TEST(LauncherModelInit, SettingsBlockNormalisedOnTheWayIn) {
  // Names the setting a row is about; the switch below uses it to choose which fields to fill and
  // which results to read.
  enum Field { kRewind, kPatch, kMemcard, kAdaptive, kSharp, kBlend, kRunAhead };
  const struct {
    const char *what;
    Field field;
    bool offered;
    // For the patch rows b is no setting of its own: 1 means that a patch path is given.
    int a, b;  // the values handed in
    int want_a, want_b;
  } cases[] = {
      {"rewind 75/7", kRewind, false, 75, 7, 50, 15},
      {"rewind 100/30 kept", kRewind, false, 100, 30, 100, 30},
      {"rewind 200/1 kept", kRewind, false, 200, 1, 200, 1},
      {"rewind 0/0", kRewind, false, 0, 0, 50, 15},
      {"patch on with a path, offered", kPatch, true, 1, 1, 1, 1},
      {"patch on without a path, offered", kPatch, true, 1, 0, 0, 0},
      {"patch on with a path, not offered", kPatch, false, 1, 1, 0, 0},
      {"memory cards -1/0", kMemcard, false, -1, 0, 0, 1},
      {"memory cards 7/-5", kMemcard, false, 7, -5, 1, 0},
      {"adaptive view, offered", kAdaptive, true, 1, 0, 1, 0},
      {"adaptive view, not offered", kAdaptive, false, 1, 0, 0, 0},
      {"sharp with linear, offered", kSharp, true, 5, 1, 1, 0},
      {"sharp without linear, offered", kSharp, true, 0, 1, 0, 1},
      {"sharp with linear, not offered", kSharp, false, 5, 1, 5, 1},
      {"frame blend 3, offered", kBlend, true, 3, 0, 1, 0},
      {"frame blend 3, not offered", kBlend, false, 3, 0, 3, 0},
      {"run-ahead 9, offered", kRunAhead, true, 9, 0, 4, 0},
      {"run-ahead -2, offered", kRunAhead, true, -2, 0, 0, 0},
      {"run-ahead 9, not offered", kRunAhead, false, 9, 0, 9, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZazuroLauncherCSpec spec{};
    ZazuroLauncherCSettings st{};
    // Left over from an earlier run, as far as init can tell; these values must be gone from the
    // commit whatever the row is about.
    std::strcpy(st.patch_source_rom, "/old/source.sfc");
    std::strcpy(st.patched_sha1, "0123456789012345678901234567890123456789");
    std::strcpy(st.patched_crc32, "deadbeef");
    st.netplay_launch.valid = 1;
    st.netplay_launch.local_seat = 3;
    // Sits deep inside the record, so clearing just the valid flag or the first fields would be
    // noticed.
    st.netplay_launch.rest[100] = 9;
    // These point into the block that the commit fills later, so they are set before it and read
    // after it. got_b stays null in the rows that check a single value.
    int *got_a = nullptr, *got_b = nullptr;
    ZazuroLauncherCSettings out{};
    switch (c.field) {
      case kRewind:
        st.rewind_depth = c.a, st.rewind_interval = c.b;
        got_a = &out.rewind_depth, got_b = &out.rewind_interval;
        break;
      case kPatch:
        spec.rom_patch_offered = c.offered;
        // Patching stays on only when it is offered and a path is given; a switch without a path
        // is turned off.
        st.rom_patch_enabled = c.a;
        if (c.b) std::strcpy(st.rom_patch_path, "/p/fix.ips");
        got_a = &out.rom_patch_enabled;
        break;
      case kMemcard:
        // Zero counts as not chosen and turns the card on, a negative value turns it off and a
        // positive one becomes 1. So -1 and 0 end as 0 and 1, while 7 and -5 end as 1 and 0.
        st.memcard_enabled[0] = c.a, st.memcard_enabled[1] = c.b;
        got_a = &out.memcard_enabled[0], got_b = &out.memcard_enabled[1];
        break;
      case kAdaptive:
        spec.adaptive_view_offered = c.offered;
        st.adaptive_view = c.a;
        got_a = &out.adaptive_view;
        break;
      case kSharp:
        spec.sharp_filter_offered = c.offered;
        // The two filters exclude each other once sharp is offered, and linear wins: 5 with 1
        // becomes 1 with 0. Sharp survives when linear is off, and without the offer both values
        // pass through untouched.
        st.linear_filter = c.a, st.sharp_filter = c.b;
        got_a = &out.linear_filter, got_b = &out.sharp_filter;
        break;
      case kBlend:
        spec.frame_blend_offered = c.offered;
        // A switch held in an int: when offered, 3 is reduced to 1.
        st.frame_blend = c.a;
        got_a = &out.frame_blend;
        break;
      case kRunAhead:
        spec.run_ahead_offered = c.offered;
        // Held to 0..4 when offered, so 9 becomes 4 and -2 becomes 0.
        st.run_ahead = c.a;
        got_a = &out.run_ahead;
        break;
    }
    auto m = build(&st, &spec, nullptr);
    launcher_model_commit(m.get(), &out);
    EXPECT_EQ(*got_a, c.want_a);
    if (got_b) {
      EXPECT_EQ(*got_b, c.want_b);
    }
    if (c.field == kPatch) {
      // The path itself is dropped when patching is not offered, so a stale one does not reach the
      // host.
      EXPECT_STREQ(out.rom_patch_path, c.b && c.offered ? "/p/fix.ips" : "");
    }
    // Every run starts without a prepared patch or a netplay match.
    EXPECT_STREQ(out.patch_source_rom, "");
    EXPECT_STREQ(out.patched_sha1, "");
    EXPECT_STREQ(out.patched_crc32, "");
    // The whole record is compared with a zeroed one, so the seat number and the late byte have to
    // be cleared along with the valid flag.
    const NetplayLaunchInfo zero{};
    EXPECT_EQ(std::memcmp(&out.netplay_launch, &zero, sizeof zero), 0);
  }
}

// The start rules of offered features (a few telling rows per setting).
TEST(LauncherModelInit, OfferedSettingsValidatedAtStart) {
  static const char *const kRenderers[] = {"Software", "Vulkan", "OpenGL 3.3"};
  // The same list without the OpenGL entry. An unknown renderer picks that entry where it exists,
  // so 7 gives 2 with the longer list; here it gives 0, which shows that the value is not simply
  // held to the last index.
  static const char *const kNoGl[] = {"Software", "Vulkan"};
  static const char *const kAspects[] = {"4:3", "8:7", "1:1"};
  static const char *const kLayouts[] = {"Stacked", "Side by side"};
  static const char *const kLanguages[] = {"English", "Deutsch"};
  enum Setting {
    kAspect,
    kAspectMask,
    kLayout,
    kWidth,
    kSuper,
    kScreen,
    kTexture,
    kFmv,
    kRenderer,
    kInterp,
    kVsync,
    kLanguage,
    kDeadzone,
    kWsCells
  };
  const struct {
    // Rows differ in how a bad value is mended. Some settings are held to the nearest end, such as
    // supersampling, where 7 becomes 4. Others fall to a fixed default, such as vsync, where 4
    // becomes 1 and not 3. The rows with offered false show that the value is left alone, except
    // for the layout, which goes back to 0.
    Setting setting;
    bool offered;
    int in;
    int want;
    int aux;  // list choice, mask or console
  } cases[] = {
      {kAspect, true, 5, 2, 0},       {kAspect, true, -1, 0, 0},
      {kAspectMask, true, 2, 1, 0x2}, {kAspectMask, true, 2, 2, 0x4},
      {kAspectMask, true, 1, 0, 0x4}, {kAspectMask, false, 2, 2, 0},  // neither list nor mask: left alone
      {kLayout, true, 3, 1, 1},       {kLayout, false, 3, 0, 0},
      {kWidth, true, 1000, 960, 0},   {kWidth, true, 1600, 1600, 0},
      {kWidth, false, 1000, 1000, 0}, {kSuper, true, 0, 1, 0},
      {kSuper, true, 7, 4, 0},        {kSuper, true, -2, 1, 0},
      {kSuper, false, 0, 0, 0},       {kScreen, true, 9, 3, 0},
      {kScreen, true, 9, 6, 1},       {kScreen, false, 9, 9, 0},
      {kTexture, true, 5, 1, 0},      {kTexture, false, 5, 5, 0},
      {kFmv, true, 0, 4, 0},          {kFmv, true, 2, 2, 0},
      {kFmv, true, 5, 4, 0},          {kFmv, false, 0, 0, 0},
      {kRenderer, true, 3, 1, 0},     {kRenderer, true, 7, 2, 1},
      {kRenderer, true, 7, 0, 2},     {kRenderer, true, 1, 1, 1},
      {kRenderer, false, 7, 7, 0},    {kInterp, true, 100, 0, 0},
      {kInterp, true, 165, 165, 0},   {kInterp, false, 100, 100, 0},
      {kVsync, true, 0, 1, 0},        {kVsync, true, 3, 3, 0},
      {kVsync, true, 4, 1, 0},        {kVsync, false, 0, 0, 0},
      {kLanguage, true, 4, 1, 0},     {kLanguage, false, 4, 4, 0},
      {kDeadzone, true, 37, 35, 0},   {kDeadzone, true, 80, 50, 0},
      {kDeadzone, true, -4, 0, 0},    {kDeadzone, false, 37, 37, 0},
      {kWsCells, true, 0, 8, 0},      {kWsCells, true, 20, 16, 0},
      {kWsCells, true, -3, 1, 0},     {kWsCells, false, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "setting " << c.setting << " offered " << c.offered << " in " << c.in);
    ZazuroLauncherCSpec spec{};
    ZazuroLauncherCSettings st{};
    // A pointer to member lets one assignment and one comparison serve the plain int settings. It
    // stays null for the dead zone, which is an array element and cannot be named this way.
    int ZazuroLauncherCSettings::*field = nullptr;
    switch (c.setting) {
      case kAspect:
        // The list is the offer here, so the row's offered flag is not read. The index is held to
        // the list: 5 becomes 2 and -1 becomes 0.
        spec.aspect_labels = kAspects, spec.aspect_count = 3, field = &ZazuroLauncherCSettings::aspect;
        break;
      case kAspectMask:
        // A set bit allows the aspect of that index. With mask 0x2 an aspect of 2 is not allowed
        // and becomes 1. With mask 0x4 the 2 stays, while 1 becomes 0 even though bit 0 is not
        // set.
        spec.aspect_mask = c.aux, field = &ZazuroLauncherCSettings::aspect;
        break;
      case kLayout:
        // Without the list the layout is put back to 0, since there is nothing the old index could
        // refer to.
        if (c.offered) spec.layouts = kLayouts, spec.layout_count = 2;
        field = &ZazuroLauncherCSettings::display_layout;
        break;
      case kWidth:
        // An unlisted width is replaced by an accepted one, 1000 becoming 960, while 1600 is kept.
        spec.window_size_offered = c.offered, field = &ZazuroLauncherCSettings::window_width;
        break;
      case kSuper:
        spec.supersampling_offered = c.offered, field = &ZazuroLauncherCSettings::supersampling;
        break;
      case kScreen:
        spec.screen_model_offered = c.offered, field = &ZazuroLauncherCSettings::screen_kind;
        // The console decides how many screen kinds there are: 9 is held to 6 for the GAME BOY and
        // to 3 for the SUPER NINTENDO.
        spec.console_name = c.aux ? "GAME BOY" : "SUPER NINTENDO";
        break;
      case kTexture:
        spec.texture_filter_offered = c.offered, field = &ZazuroLauncherCSettings::texture_filter;
        break;
      case kFmv:
        // Here 0 is not a valid choice: both 0 and 5 become 4, while 2 is kept.
        spec.fmv_filter_offered = c.offered, field = &ZazuroLauncherCSettings::fmv_filter;
        break;
      case kRenderer:
        spec.renderer_offered = c.offered, field = &ZazuroLauncherCSettings::renderer;
        // With aux 0 no labels are given at all, and an unknown renderer then becomes 1.
        if (c.aux == 1) spec.renderer_labels = kRenderers, spec.renderer_count = 3;
        if (c.aux == 2) spec.renderer_labels = kNoGl, spec.renderer_count = 2;
        break;
      case kInterp:
        // An unlisted rate switches the setting to 0 instead of moving to a nearby rate: 100
        // becomes 0, while 165 is kept.
        spec.frame_interp_offered = c.offered, field = &ZazuroLauncherCSettings::interp_fps;
        break;
      case kVsync:
        spec.vsync_offered = c.offered, field = &ZazuroLauncherCSettings::vsync;
        break;
      case kLanguage:
        // The language index is held to the two names, so 4 becomes 1.
        if (c.offered) spec.languages = kLanguages, spec.language_count = 2;
        field = &ZazuroLauncherCSettings::language;
        break;
      case kDeadzone:
        spec.deadzone_step_offered = c.offered;
        // Player 2 starts at a value that matches no wanted result, so finding player 1's
        // corrected value there shows that it was copied across. Player 3 starts at 37, which
        // would become 35 if the rule reached that far.
        st.deadzone_pct[1] = 99;
        st.deadzone_pct[2] = 37;
        field = nullptr;
        st.deadzone_pct[0] = c.in;
        break;
      case kWsCells:
        // This setting has no offer flag of its own; the console decides. On the SEGA GENESIS 0
        // means not set and becomes 8, while other values are held to 1..16: 20 becomes 16 and -3
        // becomes 1.
        spec.console_name = c.offered ? "SEGA GENESIS" : "SUPER NINTENDO";
        field = &ZazuroLauncherCSettings::ws_cells;
        break;
    }
    // Written after the switch, once the row's field is known, and before build, because init does
    // its corrections on the block it is handed.
    if (field) st.*field = c.in;
    auto m = build(&st, &spec, nullptr);
    if (field) {
      EXPECT_EQ(m->settings.*field, c.want);
    } else {
      EXPECT_EQ(m->settings.deadzone_pct[0], c.want);
      EXPECT_EQ(m->settings.deadzone_pct[1], c.offered ? c.want : 99);
      EXPECT_EQ(m->settings.deadzone_pct[2], 37);  // only players 1 and 2
    }
  }
}

TEST(LauncherModelInit, MouseAndMotionSettings) {
  const struct {
    float mouse_in, mouse_want;
    bool reset;
    float gyro_in, gyro_want;
  } cases[] = {
      {0.3f, 0.3f, false, 2.0f, 2.0f}, {0.9f, 0.5f, false, 9.0f, 4.0f},   {0.001f, 0.01f, false, 0.1f, 0.25f},
      {0.0f, 0.06f, true, 0.0f, 1.0f}, {-1.0f, 0.06f, true, -2.0f, 1.0f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mouse_in);
    ZazuroLauncherCSpec spec{};
    spec.mouse_offered = 1;
    spec.motion_offered = 1;
    ZazuroLauncherCSettings st{};
    st.mouse_sensitivity = c.mouse_in;
    st.gyro_sensitivity = c.gyro_in;
    // The start values checked below differ from what the reset writes, so a setting that the
    // reset misses, or one changed without a reset, is noticed.
    st.player_source[0] = 2;
    st.mouse_enabled = 0;
    st.mouse_invert_x = 1;
    st.mouse_bind[0] = st.mouse_bind[1] = st.mouse_bind[2] = 7;
    auto m = build(&st, &spec, nullptr);
    EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, c.mouse_want);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, c.gyro_want);
    // The reset also puts player 1 on source 1, the keyboard, and turns the mouse on. A mouse
    // sensitivity of zero therefore overrides a pad chosen for that player.
    EXPECT_EQ(m->settings.player_source[0], c.reset ? 1 : 2);
    EXPECT_EQ(m->settings.mouse_enabled, c.reset ? 1 : 0);
    EXPECT_EQ(m->settings.mouse_invert_x, c.reset ? 0 : 1);
    EXPECT_EQ(m->settings.mouse_invert_y, c.reset ? 1 : 0);
    EXPECT_EQ(m->settings.mouse_bind[1], c.reset ? 2 : 7);
    EXPECT_EQ(m->settings.mouse_bind[2], c.reset ? -1 : 7);
  }
  // Not offered: nothing is touched.
  ZazuroLauncherCSettings st{};
  st.mouse_sensitivity = 0.0f;
  st.gyro_sensitivity = 9.0f;
  // Without the offers even a zero sensitivity and a gyro of 9 pass through, and the vertical
  // inversion stays off, which shows that no reset ran.
  auto m = build(&st, nullptr, nullptr);
  EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.0f);
  EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 9.0f);
  EXPECT_EQ(m->settings.mouse_invert_y, 0);
}

// What happens to a pad mode depends on the profile: one with its own list of modes checks the
// value against it, one without fills in unset modes, and analog multitap modes replace the lot.
// Without the offer nothing is touched.
TEST(LauncherModelInit, PadModesAndAssistDefaults) {
  ZazuroLauncherCSettings st{};
  st.pad_mode[0] = 5;  // unknown to the Genesis list
  st.pad_mode[1] = 1;
  {
    ZazuroLauncherCSpec spec{};
    spec.console_name = "SEGA GENESIS";
    spec.pad_modes_offered = spec.pad_modes_offered_2 = 1;
    auto m = build(&st, &spec, nullptr);
    // Mode 5 is not in the list and falls to 0, while player 2's mode 1 is listed and stays.
    EXPECT_EQ(m->settings.pad_mode[0], 0);
    EXPECT_EQ(m->settings.pad_mode[1], 1);
  }
  {
    ZazuroLauncherCSpec spec{};  // no list on the PS1 profile
    spec.console_name = "PLAYSTATION";
    spec.pad_modes_offered = spec.pad_modes_offered_2 = 1;
    ZazuroLauncherCSettings s2{};
    s2.pad_mode[1] = 3;
    // Source 1 is the keyboard. It changes the default for an unset mode: this player gets 2,
    // while player 1, with no source, gets 1. Player 2's mode 3 is already set and is kept.
    s2.player_source[2] = 1;
    auto m = build(&s2, &spec, nullptr);
    EXPECT_EQ(m->settings.pad_mode[0], 1);
    EXPECT_EQ(m->settings.pad_mode[1], 3);
    EXPECT_EQ(m->settings.pad_mode[2], 2);  // keyboard player
  }
  {
    ZazuroLauncherCSpec spec{};
    spec.pad_modes_offered = 1;
    // With the multitap modes declared, the eight players get mode 2, including the two whose
    // stored modes were 5 and 1.
    spec.multitap_analog_modes = 2;
    auto m = build(&st, &spec, nullptr);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(m->settings.pad_mode[p], 2) << p;
  }
  {
    auto m = build(&st, nullptr, nullptr);  // not offered: untouched
    EXPECT_EQ(m->settings.pad_mode[0], 5);
  }
  // The eight values are distinct, so a default that lands in the wrong slot or in the wrong table
  // is noticed.
  const int32_t keys[8] = {11, 12, 13, 14, 15, 16, 17, 18};
  const int32_t pads[8] = {21, 22, 23, 24, 25, 26, 27, 28};
  ZazuroLauncherCSpec spec{};
  // Three actions are declared while the default tables hold eight entries. Defaults go into the
  // first three slots only, and the others keep their 0.
  spec.assist_action_count = 3;
  spec.default_key_binds = keys;
  spec.default_pad_binds = pads;
  ZazuroLauncherCSettings s3{};
  // A binding that is already set is kept, and a zero one takes its default. Keys 0, 99, 0
  // therefore become 11, 99, 13, and pads 0, 0, 98 become 21, 22, 98.
  s3.assist_keys[1] = 99;
  s3.assist_pads[2] = 98;
  auto m = build(&s3, &spec, nullptr);
  const int want_keys[8] = {11, 99, 13, 0, 0, 0, 0, 0};
  const int want_pads[8] = {21, 22, 98, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(m->settings.assist_keys[i], want_keys[i]) << i;
    EXPECT_EQ(m->settings.assist_pads[i], want_pads[i]) << i;
    // The default key table is kept whole in the model, beyond the three declared actions.
    EXPECT_EQ(m->default_assist_keys[i], keys[i]);
  }
}

// Overlong texts are cut to their field with room for the terminator, and the optional labels
// choose between the descriptor's text and a built-in one.
TEST(LauncherModelInit, TextsAreCutAndLabelsChosen) {
  const std::string long_title(500, 'T');
  const std::string long_join(300, 'j');
  ZazuroLauncherCSpec spec{};
  spec.title = long_title.c_str();
  spec.subtitle = "(Europe)";
  spec.password_label = "Code";
  // The second password label wins when it has text. Empty here, it leaves the choice to the
  // first; once set to "Passcode" further down, it replaces "Code".
  spec.password_label_2 = "";
  spec.media_noun = "Cart";
  // For the sidecar name and the cover art an empty string counts as absent and gives the built-in
  // name. The title is treated differently: an empty one stays empty.
  spec.rom_sidecar_name = "";
  spec.cover_art_path = "";
  spec.aspect_row_label = "Display aspect";
  spec.netplay_join_text = long_join.c_str();
  ZazuroLauncherCSettings st{};
  std::memset(st.player_name, 'p', sizeof st.player_name);  // not terminated by the caller
  auto m = build(&st, &spec, nullptr);
  // Taking the length from the field itself keeps the check valid if the field's size changes.
  EXPECT_EQ(std::string(m->title), long_title.substr(0, sizeof m->title - 1));
  EXPECT_STREQ(m->subtitle, "(Europe)");
  EXPECT_STREQ(m->password_label, "Code");
  EXPECT_STREQ(m->media_noun, "Cart");
  EXPECT_STREQ(m->rom_sidecar_name, "rom.cfg");
  EXPECT_STREQ(m->cover_art_path, "assets/img/boxart.tga");
  EXPECT_STREQ(m->aspect_row_label, "Display aspect");
  // The name arrives without a terminator, so init has to end it in the last byte, which leaves 63
  // characters. The netplay name is taken from the corrected copy and has the same length.
  EXPECT_EQ(std::strlen(m->settings.player_name), 63u);
  EXPECT_EQ(std::strlen(m->np_player_name), 63u);
  // The 63 characters plus the 8 of the suffix make 71, which is below 95, so the lobby name is
  // expected uncut.
  EXPECT_EQ(std::string(m->np_lobby_name), (std::string(63, 'p') + "'s Lobby").substr(0, 95));
  spec.password_label_2 = "Passcode";
  spec.title = "";
  m = build(nullptr, &spec, nullptr);
  EXPECT_STREQ(m->password_label, "Passcode");
  EXPECT_STREQ(m->title, "");  // only an absent title is replaced
}

// A defaults block in the descriptor is what makes restoring possible; its values are kept in the
// model beside the working settings.
TEST(LauncherModelInit, DefaultsBlockEnablesRestore) {
  ZazuroLauncherCSettings defaults{};
  defaults.volume = 77;
  ZazuroLauncherCSpec spec{};
  spec.defaults = &defaults;
  auto m = build(nullptr, &spec, nullptr);
  EXPECT_TRUE(m->can_restore_defaults);
  EXPECT_EQ(m->defaults.volume, 77);
  spec.defaults = nullptr;
  // A newly built model must report false here and not keep the answer of the one before.
  m = build(nullptr, &spec, nullptr);
  EXPECT_FALSE(m->can_restore_defaults);
}

// Netplay is usable when it is offered and a callback table is given. The request to open at start
// counts only then, and the connect flag is raised together with the view.
TEST(LauncherModelInit, NetplayOpensOnlyWhenUsable) {
  // The table's presence is what counts, not its contents: a table whose slots are null still
  // makes netplay usable, so code that calls a slot has to check it first.
  static const ZazuroLauncherCNetplayCallbacks empty_table{};  // every slot null
  const ZazuroLauncherCNetplayCallbacks *table = &empty_table;
  const struct {
    bool offered, table, open;
    int want_view;
  } cases[] = {
      {true, true, true, kViewNetplay},
      {true, false, true, kViewDashboard},
      {false, true, true, kViewDashboard},
      {true, true, false, kViewDashboard},
  };
  for (const auto &c : cases) {
    ZazuroLauncherCSpec spec{};
    spec.netplay_offered = c.offered;
    spec.netplay = c.table ? table : nullptr;
    spec.netplay_open_at_start = c.open;
    spec.netplay_join_text = "join me";
    auto m = build(nullptr, &spec, nullptr);
    SCOPED_TRACE(testing::Message() << c.offered << c.table << c.open);
    EXPECT_EQ(m->netplay_usable, c.offered && c.table);
    EXPECT_EQ(m->view, c.want_view);
    EXPECT_EQ(m->np_connect_on_open, c.want_view == kViewNetplay);
    EXPECT_STREQ(m->np_join_text, "");  // only a table in a lobby fills it
  }
}

// Tool-chain and wizard start state, through callbacks that count calls.
struct ToolchainCalls {
  // Static because the callbacks are plain function pointers without a context argument. The
  // values carry over from row to row, so the test has to reset the counters itself.
  static inline int ready_answer = 0, update_answer = 0, ready_calls = 0, update_calls = 0, status_calls = 0;
  static inline const char *local = "", *remote = "", *status = "";
  // Counts the call first and then gives the prepared answer.
  static int ready() { return ++ready_calls, ready_answer; }
  // Fills both version texts whatever the answer is, so a local version can be known without an
  // update being available.
  static int update(char *l, size_t ls, char *r, size_t rs) {
    ++update_calls;
    std::snprintf(l, ls, "%s", local);
    std::snprintf(r, rs, "%s", remote);
    return update_answer;
  }
  static const char *status_text() { return ++status_calls, status; }
};

// Its own suite: the update check runs on a thread of its own.
TEST(LauncherModelInitToolchain, SetupWizardAndToolchainAtStart) {
  // The questions depend on each other. Without the offer or the step no callback is called. A
  // tool-chain that is not ready is asked for its status text and skips the update check, while a
  // ready one runs the check and is not asked for its status. The wizard starts on page 0 when the
  // tool-chain is missing or has an update, and on page 1 otherwise.
  const struct {
    const char *what;
    bool setup_offered, toolchain_required, forced;
    int ready, update;
    const char *local, *remote, *status;
    bool want_open, want_ready, want_update;
    int want_page;
    const char *want_job_status, *want_local, *want_remote;
    int want_ready_calls, want_update_calls, want_status_calls;
  } cases[] = {
      {"no set-up offer", false, true, true, 0, 0, "", "", "missing", false, true, false, 1, "", "", "", 0, 0, 0},
      {"no tool-chain step", true, false, false, 0, 0, "", "", "missing", true, true, false, 1, "", "", "", 0, 0, 0},
      {"not ready", true, true, false, 0, 0, "", "", "Tool-chain missing", true, false, false, 0, "Tool-chain missing",
       "", "", 1, 0, 1},
      {"ready, update", true, true, false, 1, 1, "v1", "v2", "x", true, true, true, 0, "", "v1", "v2", 1, 1, 0},
      {"ready, no update", true, true, false, 1, 0, "v1", "", "x", true, true, false, 1, "", "v1", "", 1, 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The answers have to be in place before build, because init calls the callbacks and starts
    // the update check.
    ToolchainCalls::ready_answer = c.ready;
    ToolchainCalls::update_answer = c.update;
    ToolchainCalls::local = c.local;
    ToolchainCalls::remote = c.remote;
    ToolchainCalls::status = c.status;
    // Cleared for the row, so the counts compared below belong to this build alone.
    ToolchainCalls::ready_calls = ToolchainCalls::update_calls = ToolchainCalls::status_calls = 0;
    ZazuroLauncherCSpec spec{};
    spec.setup_offered = c.setup_offered;
    spec.toolchain_required = c.toolchain_required;
    // Forcing does not replace the offer: in the first row the wizard is forced but not offered,
    // and it stays closed.
    spec.setup_forced = c.forced;
    spec.toolchain_ready = ToolchainCalls::ready;
    spec.toolchain_update = ToolchainCalls::update;
    spec.toolchain_status = ToolchainCalls::status_text;
    auto m = build(nullptr, &spec, nullptr);  // no ROM: the wizard is due when offered
    // Waits for the check's thread to end. Without this the counters and the answer could be read
    // while the thread still writes them.
    launcher_update_check_join();
    // The poll carries the thread's answer into the model, so the update fields are meaningful
    // only after it. It also returns true in rows where no check ran.
    EXPECT_TRUE(launcher_model_poll_update_check(m.get()));
    EXPECT_EQ(m->setup_open, c.want_open);
    EXPECT_EQ(m->toolchain_is_ready, c.want_ready);
    EXPECT_EQ(m->toolchain_has_update, c.want_update);
    EXPECT_EQ(m->setup_page, c.want_page);
    EXPECT_STREQ(m->job_status, c.want_job_status);
    EXPECT_STREQ(m->toolchain_local_version, c.want_local);
    EXPECT_STREQ(m->toolchain_remote_version, c.want_remote);
    // Exact counts matter because a callback belongs to the host and may be slow; one question per
    // start is the limit here.
    EXPECT_EQ(ToolchainCalls::ready_calls, c.want_ready_calls);
    EXPECT_EQ(ToolchainCalls::update_calls, c.want_update_calls);
    EXPECT_EQ(ToolchainCalls::status_calls, c.want_status_calls);
    // Without the step the model keeps no tool-chain callback at all.
    EXPECT_EQ(m->toolchain_ready == nullptr, !(c.setup_offered && c.toolchain_required));
    EXPECT_EQ(m->toolchain_status == nullptr, !(c.setup_offered && c.toolchain_required));
  }
}

// The custom set-up texts are taken over only when the set-up is offered, and a text that is left
// null keeps its built-in wording.
TEST(LauncherModelInit, SetupTextsTakeDefaultsAndNeedTheOffer) {
  ZazuroLauncherCSpec spec{};
  spec.prepare_button_label = "Generate sources\u2026";
  spec.rebuild_done_text = "Done building";
  auto m = build(nullptr, &spec, nullptr);  // set-up not offered: ignored
  EXPECT_STREQ(m->prepare_button_label, "Prepare disc\u2026");
  EXPECT_STREQ(m->rebuild_done_text, "Build complete.");
  EXPECT_STREQ(m->prepare_status_text, "Preparing disc image\u2026");
  EXPECT_STREQ(m->prepare_done_text, "Disc ready.");
  EXPECT_STREQ(m->rebuild_status_text, "Building game\u2026");
  // The same descriptor with only the offer added, so the offer alone accounts for the changed
  // texts.
  spec.setup_offered = 1;
  m = build(nullptr, &spec, nullptr);
  EXPECT_STREQ(m->prepare_button_label, "Generate sources\u2026");
  EXPECT_STREQ(m->rebuild_done_text, "Done building");
}

// The ROM at start: the path given, else the one a sidecar remembers in the
// working folder, else beside the executable.
class LauncherModelRomAtStart : public testsupport::ScratchDir {
 protected:
  // Moves the whole process into the scratch folder and pretends that the launcher sits in its bin
  // folder. The two places searched for a sidecar are thus separate and both under the test's
  // control.
  void SetUp() override {
    ScratchDir::SetUp();
    // Has to come before chdir, since the folder to return to cannot be asked for afterwards.
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(mkdir(at("bin").c_str(), 0755), 0);
    // Just the folder part matters for the search; no launcher file is created there.
    kestrune_set_exe_path(at("bin/launcher").c_str());
  }
  void TearDown() override {
    // The override is global to the process and would otherwise mislead later tests that look
    // beside the executable.
    g_exe_path_override[0] = '\0';
    // The process leaves the scratch folder before the base class tears it down.
    ASSERT_EQ(chdir(old_cwd_), 0);
    ScratchDir::TearDown();
  }
  char old_cwd_[4096] = {};
};

// The search takes the first path that opens: the one given, then the working folder's sidecar,
// then the one beside the executable. A sidecar that names a missing file does not end the search,
// so the next place is still asked.
TEST_F(LauncherModelRomAtStart, GivenPathThenSidecars) {
  ASSERT_TRUE(testsupport::write_text(at("given.sfc"), "GIVEN"));
  ASSERT_TRUE(testsupport::write_text(at("cwd.sfc"), "CWD"));
  ASSERT_TRUE(testsupport::write_text(at("exe.sfc"), "EXE"));
  // The strings are kept in named variables because the rows hold only pointers to their
  // characters.
  const std::string given = at("given.sfc"), cwd = at("cwd.sfc"), exe = at("exe.sfc"), missing = at("gone.sfc");
  const struct {
    const char *what;
    const char *rom_in;
    const char *cwd_sidecar;  // null: no file
    const char *exe_sidecar;
    // Null leaves the default name rom.cfg; a name given here is also the file that gets written,
    // with the working folder's ROM in it.
    const char *sidecar_name;
    const char *want;  // "" for no ROM
  } cases[] = {
      {"given path wins", given.c_str(), cwd.c_str(), nullptr, nullptr, given.c_str()},
      {"working folder's rom.cfg", nullptr, cwd.c_str(), exe.c_str(), nullptr, cwd.c_str()},
      {"unopenable path falls back", missing.c_str(), cwd.c_str(), nullptr, nullptr, cwd.c_str()},
      {"empty path falls back", "", cwd.c_str(), nullptr, nullptr, cwd.c_str()},
      {"beside the executable", nullptr, nullptr, exe.c_str(), nullptr, exe.c_str()},
      {"missing file is not taken", nullptr, missing.c_str(), exe.c_str(), nullptr, exe.c_str()},
      {"nothing usable", nullptr, missing.c_str(), nullptr, nullptr, ""},
      {"empty first line", nullptr, "", nullptr, nullptr, ""},
      {"own sidecar name", nullptr, nullptr, nullptr, "game.cfg", cwd.c_str()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the row before left behind. The relative names are found because SetUp moved
    // into the scratch folder.
    std::remove("rom.cfg");
    std::remove("game.cfg");
    std::remove(at("bin/rom.cfg").c_str());
    if (c.cwd_sidecar) {
      // Ends the line with a carriage return as well, so the reader has to strip both characters;
      // a leftover one would make the path unopenable. For the row with an empty path the file
      // holds nothing but this line ending.
      ASSERT_TRUE(testsupport::write_text("rom.cfg", std::string(c.cwd_sidecar) + "\r\n"));
    }
    if (c.exe_sidecar) {
      ASSERT_TRUE(testsupport::write_text(at("bin/rom.cfg"), std::string(c.exe_sidecar) + "\n"));
    }
    if (c.sidecar_name) {
      // In this row no rom.cfg exists, so the ROM can be found only by asking for the descriptor's
      // own sidecar name.
      ASSERT_TRUE(testsupport::write_text(c.sidecar_name, cwd + "\n"));
    }
    ZazuroLauncherCSpec spec{};
    spec.rom_sidecar_name = c.sidecar_name;
    auto m = build(nullptr, &spec, c.rom_in);
    EXPECT_EQ(m->rom_present, c.want[0] != '\0');
    if (c.want[0]) {
      EXPECT_STREQ(m->rom_path, c.want);
    }
    // The name shown is the part after the last slash, or "(none)" without a ROM.
    EXPECT_STREQ(m->rom_name, c.want[0] ? std::strrchr(c.want, '/') + 1 : "(none)");
  }
}

// A disc console also reads disc.cfg when there is no rom.cfg. With the same file in place the
// SUPER NINTENDO finds no ROM, so the extra name depends on the profile.
TEST_F(LauncherModelRomAtStart, DiscProfileAlsoAsksDiscCfg) {
  ASSERT_TRUE(testsupport::write_text(at("game.cue"), "FILE"));
  ASSERT_TRUE(testsupport::write_text("disc.cfg", at("game.cue") + "\n"));
  ZazuroLauncherCSpec spec{};
  spec.console_name = "PLAYSTATION";
  auto m = build(nullptr, &spec, nullptr);
  EXPECT_STREQ(m->rom_path, at("game.cue").c_str());
  spec.console_name = "SUPER NINTENDO";
  m = build(nullptr, &spec, nullptr);
  EXPECT_FALSE(m->rom_present);
}

// With a ROM present the offered wizard stays closed unless it is forced. The save file is
// reported by whether it exists at the descriptor's path.
TEST_F(LauncherModelRomAtStart, SaveRamPresenceAndWizardWithARom) {
  ASSERT_TRUE(testsupport::write_text(at("game.sfc"), "ROM BYTES"));
  ASSERT_TRUE(testsupport::write_text(at("game.srm"), "SAVE"));
  ZazuroLauncherCSpec spec{};
  spec.setup_offered = 1;
  // A relative path, which is found here because the working folder is the scratch folder.
  spec.sram_path = "game.srm";
  auto m = build(nullptr, &spec, at("game.sfc").c_str());
  EXPECT_TRUE(m->rom_present);
  EXPECT_TRUE(m->sram_present);
  EXPECT_FALSE(m->setup_open);
  // Forcing opens the wizard although the ROM is there, and the second save path names no file, so
  // both answers turn round in one build.
  spec.setup_forced = 1;
  spec.sram_path = "none.srm";
  m = build(nullptr, &spec, at("game.sfc").c_str());
  EXPECT_TRUE(m->setup_open);
  EXPECT_FALSE(m->sram_present);
}

}  // namespace
