// The console profile table and how a descriptor picks its profile.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "launcher/profile/launcher_profile.h"

namespace {

// Pins the order in which launcher_profile_for_spec decides. A console name from the table wins,
// in either letter case; failing that, a disc-era offer gives psx; failing both, the result is
// snes. "SNES" is a profile id and not a console name, so with kRenderer it falls through to the
// offers and gives psx, while with kNone it reaches the snes fallback.
TEST(LauncherProfileChoice, ByNameOrByOffers) {
  // Each row turns on at most one offer, so a psx result can be traced to that offer alone. kNone
  // matches none of the comparisons below and leaves them all off.
  enum Offer { kNone, kRenderer, kPadModes, kWindowSize, kSupersampling, kBios, kWidescreen };
  const struct {
    const char *console;
    Offer offer;
    const char *want;
  } cases[] = {
      {"SUPER NINTENDO", kNone, "snes"},
      {"super nintendo", kNone, "snes"},
      {"Super Nintendo", kRenderer, "snes"},  // a known name wins over the offers
      {"SNES", kRenderer, "psx"},
      {"SNES", kNone, "snes"},
      {"SNES", kWidescreen, "snes"},  // not one of the disc-era offers
      {"", kPadModes, "psx"},
      {nullptr, kWindowSize, "psx"},
      {nullptr, kSupersampling, "psx"},
      {"other", kBios, "psx"},
      {nullptr, kNone, "snes"},
      {"GENESIS", kNone, "genesis"},
      {"sega genesis", kNone, "genesis"},
      {"Game Boy Advance", kNone, "gba"},
      {"NINTENDO 64", kNone, "n64"},
      {"PlayStation", kNone, "psx"},
      {"NINTENDO", kNone, "nes"},
      {"Nintendo Entertainment System", kNone, "nes"},
      {"GAME BOY COLOR", kNone, "gbc"},
      {"GAME BOY", kNone, "gb"},
      {"GAME BOY ", kNone, "snes"},  // compared whole
      {"NINTENDO DS", kNone, "nds"},
      {"MASTER SYSTEM", kNone, "smsgg"},
      {"VIRTUAL BOY", kNone, "vb"},
  };
  for (const auto &c : cases) {
    // Zeroed afresh for each row, so no name or offer carries over from the row before.
    ZazuroLauncherCSpec spec{};
    spec.console_name = c.console;
    spec.renderer_offered = c.offer == kRenderer;
    spec.pad_modes_offered = c.offer == kPadModes;
    spec.window_size_offered = c.offer == kWindowSize;
    spec.supersampling_offered = c.offer == kSupersampling;
    spec.bios_required = c.offer == kBios;
    spec.widescreen_offered = c.offer == kWidescreen;
    const LauncherSystemProfile *p = launcher_profile_for_spec(&spec);
    ASSERT_NE(p, nullptr);
    // The offer prints as its enum number, so "offer 1" in a failure means kRenderer.
    EXPECT_STREQ(p->id, c.want) << (c.console ? c.console : "(null)") << " offer " << c.offer;
  }
  // A null descriptor gets the same fallback as one with no known name and no disc-era offer.
  EXPECT_STREQ(launcher_profile_for_spec(nullptr)->id, "snes");
}

// Equal strings give 1 and all else 0, including a prefix on either side. Null equals nothing, not
// even another null. The bytes E9 and C9 differ by 0x20, just as "a" and "A" do, so folding case
// by that bit without first checking for an ASCII letter would wrongly match them.
TEST(LauncherProfileChoice, CaseFreeCompareOfAsciiLettersOnly) {
  const struct {
    const char *a, *b;
    int want;
  } cases[] = {
      {"abc", "ABC", 1},  {"aBc", "AbC", 1}, {"", "", 1},           {"abc", "abcd", 0},
      {"abcd", "abc", 0}, {"a1", "A1", 1},   {"a-", "A_", 0},       {"\xe9", "\xc9", 0},
      {nullptr, "a", 0},  {"a", nullptr, 0}, {nullptr, nullptr, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(lps_streq_ci(c.a, c.b), c.want) << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
}

// Rows stand in the order of kLauncherProfiles, because the loop uses one index for both. A new
// profile needs its row at the same position.
TEST(LauncherProfileTable, EveryProfileByIdAndItsShape) {
  const struct {
    const char *id;
    const char *console;
    uint64_t buttons;
    int players;
    int slots;
    uint32_t hotkeys;
    const char *noun;
    const char *pad_image;
    size_t dashboard;  // panel count
    size_t settings;
  } cases[] = {
      {"snes", "SUPER NINTENDO", 12, 2, 1, 0xCC7FF, "ROM", "pad.tga", 2, 4},
      {"psx", "PLAYSTATION", 24, 8, 2, 0xC391, "Disc", "pad.tga", 3, 5},
      {"n64", "NINTENDO 64", 18, 4, 1, 0, "ROM", "pad_n64.tga", 3, 2},
      {"genesis", "SEGA GENESIS", 12, 2, 1, 0, "ROM", "pad_genesis.tga", 2, 2},
      {"gba", "GAME BOY ADVANCE", 10, 1, 1, 0x3F5, "ROM", "pad_gba.tga", 2, 5},
      {"nes", "NINTENDO ENTERTAINMENT SYSTEM", 8, 2, 1, 0, "ROM", "pad_nes.tga", 2, 2},
      {"gbc", "GAME BOY COLOR", 8, 1, 2, 0, "ROM", "pad_gbc.tga", 2, 2},
      {"gb", "GAME BOY", 8, 1, 2, 0, "ROM", "pad_gb.tga", 2, 2},
      {"nds", "NINTENDO DS", 12, 1, 1, 0, "ROM", "pad_nds.tga", 3, 3},
      {"smsgg", "MASTER SYSTEM", 12, 2, 1, 0x7FF, "ROM", "pad.tga", 2, 3},
      {"vb", "VIRTUAL BOY", 12, 2, 1, 0x7FF, "ROM", "pad.tga", 2, 3},
  };
  // Fails when a profile is added or removed without its row here, and stops the test before the
  // loop could index kLauncherProfiles past its end.
  ASSERT_EQ(kLauncherProfileCount, std::size(cases));
  // Panel lists end with a null pointer, which is not counted: "game", "controller", null gives 2.
  // A null list counts as 0.
  auto count = [](const char *const *list) {
    size_t n = 0;
    while (list && list[n]) ++n;
    return n;
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    SCOPED_TRACE(c.id);
    const LauncherSystemProfile *p = launcher_profile_by_id(c.id);
    ASSERT_NE(p, nullptr);
    // Compares addresses, so the lookup must return the table's own record, at this row's
    // position.
    EXPECT_EQ(p, kLauncherProfiles[i]);
    EXPECT_STREQ(p->console_name, c.console);
    // Naming the console picks this very record.
    ZazuroLauncherCSpec spec{};
    spec.console_name = c.console;
    // The descriptor has no offers, so a console name that failed to match would end in snes and
    // fail on every row but the snes one.
    EXPECT_EQ(launcher_profile_for_spec(&spec), p);
    EXPECT_EQ(p->button_count, c.buttons);
    EXPECT_EQ(p->max_players, c.players);
    EXPECT_EQ(p->slots_per_button, c.slots);
    EXPECT_EQ(p->hotkey_mask, c.hotkeys);
    EXPECT_STREQ(p->media_noun, c.noun);
    EXPECT_STREQ(p->pad_image, c.pad_image);
    EXPECT_EQ(count(p->dashboard_panels), c.dashboard);
    EXPECT_EQ(count(p->settings_panels), c.settings);
    // Stops here on a wrong count, since the next line reads the first entry.
    ASSERT_EQ(count(p->controller_panels), 1u);
    EXPECT_STREQ(p->controller_panels[0], "controller_config");
    std::set<std::string> names;
    for (uint64_t b = 0; b < p->button_count; ++b) {
      // A button's id must equal its index in the array, so either can stand for the other.
      EXPECT_EQ(p->buttons[b].id, int32_t(b));
      names.insert(p->buttons[b].name);
    }
    // The set drops duplicates: with 12 buttons and one name used twice it would hold 11.
    EXPECT_EQ(names.size(), p->button_count) << "button names repeat";
    // These three profiles leave alias null; the others repeat their own id there, as psx does
    // with "psx".
    const bool unaliased = !std::strcmp(c.id, "snes") || !std::strcmp(c.id, "smsgg") || !std::strcmp(c.id, "vb");
    if (unaliased)
      EXPECT_EQ(p->alias, nullptr);
    else
      EXPECT_STREQ(p->alias, p->id);
    EXPECT_EQ(p->disc_verdicts, std::strcmp(c.id, "psx") == 0 ? 1 : 0);
  }
  // Ids are matched with case, unlike console names, and an unknown or null id gives null instead
  // of the snes fallback.
  EXPECT_EQ(launcher_profile_by_id("SNES"), nullptr);
  EXPECT_EQ(launcher_profile_by_id("ps1"), nullptr);
  EXPECT_EQ(launcher_profile_by_id(nullptr), nullptr);
}

TEST(LauncherProfileTable, SnesDetails) {
  const LauncherSystemProfile *p = launcher_profile_by_id("snes");
  ASSERT_NE(p, nullptr);
  // Listed in id order, so "A" is button 4 and "Select" is 11.
  const char *buttons[] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
  for (int i = 0; i < 12; ++i) {
    EXPECT_STREQ(p->buttons[i].name, buttons[i]);
    // For snes the bind order is simply the id order; n64 has a real permutation.
    EXPECT_EQ(p->bind_order[i], i);
  }
  EXPECT_EQ(p->profile_ints[0], 3);
  EXPECT_EQ(p->profile_ints[1], 4);
  EXPECT_EQ(p->save_slots[0], 1);
  EXPECT_EQ(p->save_slots[1], 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p->profile_switches[i], i < 4 ? 1 : 0) << i;
  const char *dashboard[] = {"game", "controller", nullptr};
  const char *settings[] = {"video", "audio", "achievements", "hotkeys", nullptr};
  // Both loops stop at the null of the expected list, so an extra panel in the profile would go
  // unnoticed here. The panel counts in EveryProfileByIdAndItsShape catch that.
  for (int i = 0; dashboard[i]; ++i) EXPECT_STREQ(p->dashboard_panels[i], dashboard[i]);
  for (int i = 0; settings[i]; ++i) EXPECT_STREQ(p->settings_panels[i], settings[i]);
  // Must hold before index 3 is read below.
  ASSERT_EQ(p->file_pattern_count, 4u);
  EXPECT_STREQ(p->file_patterns[0], "*.sfc");
  EXPECT_STREQ(p->file_patterns[3], "*.swc");
  EXPECT_STREQ(p->filter_label, "SNES ROM (.sfc .smc .fig .swc)");
  EXPECT_EQ(p->screen_kinds, nullptr);
  EXPECT_EQ(p->brand_image, nullptr);  // the default brand picture
  EXPECT_EQ(p->renderer_labels, nullptr);
  EXPECT_EQ(p->pad_modes, nullptr);
  EXPECT_EQ(p->ws_cells_default, 0);
}

TEST(LauncherProfileTable, OtherConsolesDetails) {
  const LauncherSystemProfile *gb = launcher_profile_by_id("gb");
  const LauncherSystemProfile *gbc = launcher_profile_by_id("gbc");
  ASSERT_EQ(gb->screen_kind_count, 7);
  // The same pointer, not just equal text, so the entries checked through gb hold for gbc too.
  EXPECT_EQ(gb->screen_kinds, gbc->screen_kinds);  // one shared list
  EXPECT_STREQ(gb->screen_kinds[0], "DMG");
  EXPECT_STREQ(gb->screen_kinds[6], "Super Game Boy (No Border)");
  EXPECT_STREQ(gb->filter_label, "Game Boy ROM (.gb/.gbc)");
  EXPECT_STREQ(gbc->filter_label, "Game Boy Color ROM (.gbc/.gb)");

  const LauncherSystemProfile *gba = launcher_profile_by_id("gba");
  ASSERT_EQ(gba->screen_kind_count, 5);
  EXPECT_STREQ(gba->screen_kinds[4], "Classic");

  const LauncherSystemProfile *n64 = launcher_profile_by_id("n64");
  EXPECT_STREQ(n64->brand_image, "");  // no brand picture at all
  EXPECT_STREQ(n64->wordmark_image, "wordmark_n64.tga");
  // Position in the order to button id: the first place holds button 4 and the last holds 9. Each
  // id from 0 to 17 appears exactly once, so none of the 18 buttons is left out or repeated.
  const int order[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(n64->bind_order[i], order[i]);
  EXPECT_EQ(n64->profile_ints[1], 6);

  const LauncherSystemProfile *genesis = launcher_profile_by_id("genesis");
  ASSERT_EQ(genesis->pad_mode_count, 2);
  EXPECT_EQ(genesis->pad_modes[0].id, 0);
  EXPECT_STREQ(genesis->pad_modes[0].label, "3-Button");
  EXPECT_EQ(genesis->pad_modes[0].buttons, 8);
  EXPECT_EQ(genesis->pad_modes[1].id, 1);
  EXPECT_STREQ(genesis->pad_modes[1].label, "6-Button");
  // The button total is larger than the number in the label. Here 12 equals the profile's whole
  // button_count, while the "3-Button" mode has 8.
  EXPECT_EQ(genesis->pad_modes[1].buttons, 12);
  EXPECT_EQ(genesis->ws_cells_default, 1);
  EXPECT_EQ(genesis->profile_flag_a, 1);

  const LauncherSystemProfile *psx = launcher_profile_by_id("psx");
  EXPECT_EQ(psx->profile_flag_a, 1);
  EXPECT_EQ(psx->profile_flag_b, 1);
  EXPECT_EQ(psx->save_slots[0], 2);
  EXPECT_STREQ(psx->pad_analog_image, "pad_analog.tga");
  EXPECT_STREQ(psx->pad_digital_image, "pad_digital.tga");
  EXPECT_STREQ(psx->brand_image, "brand_psx.tga");
  // Index 23 is the last of the 24 psx buttons.
  EXPECT_STREQ(psx->buttons[23].name, "R-Stick Right");

  const LauncherSystemProfile *nes = launcher_profile_by_id("nes");
  // Labels are optional, and snes leaves the pointer null, so it is checked before being indexed.
  ASSERT_NE(nes->renderer_labels, nullptr);
  EXPECT_STREQ(nes->renderer_labels[0], "Accelerated");
  EXPECT_STREQ(nes->renderer_labels[1], "Software");
  EXPECT_EQ(nes->audio_switch, 1);
  EXPECT_EQ(launcher_profile_by_id("nds")->audio_switch, 1);
  // A profile may have no file patterns at all, so code that reads them has to go by the count.
  EXPECT_EQ(launcher_profile_by_id("smsgg")->file_pattern_count, 0u);
}

}  // namespace
