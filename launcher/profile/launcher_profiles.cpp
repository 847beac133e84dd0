// The console profiles the launcher knows, and how a descriptor picks one.
// Each record is a constant; the model keeps a pointer to the chosen one for
// the whole run. Button ids are the buttons' positions in binding order.
#include <cstring>

#include "launcher/profile/launcher_profile.h"

namespace {

// Shared by the SNES, Nintendo DS, Master System and Virtual Boy profiles, so moving or renaming a
// button here changes four pads at once. kSnesBindOrder refers to the buttons by number, so each
// id must stay equal to its position.
constexpr LauncherProfileButton kSnesButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};

// The sixteen real buttons come first and the stick directions after them, four to a stick: ids 16
// to 19 are the left stick, 20 to 23 the right.
constexpr LauncherProfileButton kPsxButtons[] = {
    {"Up", 0},
    {"Down", 1},
    {"Left", 2},
    {"Right", 3},
    {"Triangle", 4},
    {"Circle", 5},
    {"Cross", 6},
    {"Square", 7},
    {"L1", 8},
    {"L2", 9},
    {"R1", 10},
    {"R2", 11},
    {"L3", 12},
    {"R3", 13},
    {"Start", 14},
    {"Select", 15},
    {"L-Stick Up", 16},
    {"L-Stick Down", 17},
    {"L-Stick Left", 18},
    {"L-Stick Right", 19},
    {"R-Stick Up", 20},
    {"R-Stick Down", 21},
    {"R-Stick Left", 22},
    {"R-Stick Right", 23},
};

// A is 0 here but 4 on the SNES pad: an id has a meaning only together with the profile it came
// from.
constexpr LauncherProfileButton kN64Buttons[] = {
    {"A", 0},           {"B", 1},           {"Z", 2},
    {"Start", 3},       {"D-Pad Up", 4},    {"D-Pad Down", 5},
    {"D-Pad Left", 6},  {"D-Pad Right", 7}, {"L", 8},
    {"R", 9},           {"C-Up", 10},       {"C-Down", 11},
    {"C-Left", 12},     {"C-Right", 13},    {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17},
};

// The eight buttons of the three-button pad come first and X, Y, Z and Mode last. kGenesisPadModes
// gives only button counts, 8 and 12, and those fit the two pads only while this order holds.
constexpr LauncherProfileButton kGenesisButtons[] = {
    {"Up", 0}, {"Down", 1},  {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},    {"Y", 9},     {"Z", 10}, {"Mode", 11},
};

constexpr LauncherProfileButton kGbaButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
    {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9},
};

// Serves the NES and both Game Boy profiles, so an edit meant for one of them reaches all three.
constexpr LauncherProfileButton kNesButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};

constexpr LauncherPadMode kGenesisPadModes[] = {
    {0, "3-Button", 8},
    {1, "6-Button", 12},
};

constexpr int32_t kSnesBindOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The same eighteen ids, regrouped: D-pad (4 to 7), A, B, Z and Start (0 to 3), stick (14 to 17),
// C buttons (10 to 13), then L and R. The profile stores no length for the order, so it must name
// each button of kN64Buttons exactly once.
constexpr int32_t kN64BindOrder[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// The profile holds no count for a panel list. The closing nullptr is the only thing that ends it,
// and a list without one would be read past its end.
constexpr const char *kControllerPanels[] = {"controller_config", nullptr};
constexpr const char *kGameController[] = {"game", "controller", nullptr};
constexpr const char *kGameControllerSave[] = {"game", "controller", "save", nullptr};
constexpr const char *kGameControllerTpak[] = {"game", "controller", "tpak", nullptr};
constexpr const char *kGameControllerIdentity[] = {"game", "controller", "identity", nullptr};

constexpr const char *kSnesSettings[] = {"video", "audio", "achievements", "hotkeys", nullptr};
constexpr const char *kPsxSettings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
constexpr const char *kVideoAudio[] = {"video", "audio", nullptr};
constexpr const char *kGbaSettings[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
constexpr const char *kNdsSettings[] = {"video", "audio", "input", nullptr};
constexpr const char *kVideoAudioHotkeys[] = {"video", "audio", "hotkeys", nullptr};

// Unlike the panel lists, the screen kinds and file patterns have no closing nullptr: their length
// is stored as a count, and an added null would be counted as an entry.
constexpr const char *kGbaScreenKinds[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
constexpr const char *kGameBoyScreenKinds[] = {
    "DMG",
    "Game Boy Pocket",
    "Game Boy Light",
    "Black & White",
    "Amber (Phosphor)",
    "Super Game Boy",
    "Super Game Boy (No Border)",
};

// Must hold two entries, since the profile stores no count for the renderer labels.
constexpr const char *kNesRendererLabels[] = {"Accelerated", "Software"};

constexpr const char *kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
constexpr const char *kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi"};
constexpr const char *kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char *kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
constexpr const char *kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
constexpr const char *kNesPatterns[] = {"*.nes"};
constexpr const char *kGameBoyPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
constexpr const char *kNdsPatterns[] = {"*.nds", "*.srl"};

// Gives the length as the int32_t that the profile's count fields use. The parameter is a
// reference to an array, so passing a plain pointer fails to compile instead of yielding a wrong
// length.
template <typename T, size_t N>
constexpr int32_t count_of(const T (&)[N]) {
  return int32_t(N);
}

// Starts every profile from the values most consoles share; each record
// below then sets only what its console differs in.
constexpr LauncherSystemProfile base_profile(const char *id, const char *name, const char *alias) {
  // The empty braces zero the whole record, and the makers below rely on it: whatever they leave
  // out is null or 0, for example no hot keys, no pad modes and no bind order.
  LauncherSystemProfile p{};
  p.id = id;
  p.console_name = name;
  p.alias = alias;
  p.media_noun = "ROM";
  p.slots_per_button = 1;
  p.controller_panels = kControllerPanels;
  p.dashboard_panels = kGameController;
  p.settings_panels = kVideoAudio;
  return p;
}

// The length is deduced from the table, so the pointer and the count cannot disagree. Only the
// pointer is kept, so the table must live as long as the profile, as the constants above do.
template <size_t N>
constexpr void set_buttons(LauncherSystemProfile &p, const LauncherProfileButton (&buttons)[N]) {
  p.buttons = buttons;
  p.button_count = N;
}

// The label is stored as given and not built from the patterns, so a change to a pattern list does
// not show in it.
template <size_t N>
constexpr void set_files(LauncherSystemProfile &p, const char *const (&patterns)[N], const char *label) {
  p.file_patterns = patterns;
  p.file_pattern_count = N;
  p.filter_label = label;
}

constexpr LauncherSystemProfile make_snes() {
  LauncherSystemProfile p = base_profile("snes", "SUPER NINTENDO", nullptr);
  set_buttons(p, kSnesButtons);
  p.pad_image = "pad.tga";
  p.max_players = 2;
  p.bind_order = kSnesBindOrder;
  p.profile_ints[0] = 3;
  p.profile_ints[1] = 4;
  p.save_slots[0] = 1;
  p.save_slots[1] = 1;
  // Sets the first four of the sixteen switches; the other twelve keep the 0 from base_profile.
  for (int i = 0; i < 4; ++i) p.profile_switches[i] = 1;
  // Bits 0 to 10, 14, 15, 18 and 19: FF gives 0 to 7, the 7 gives 8 to 10, and each C gives the
  // upper two bits of its group of four. The profiles that set a mask are also the ones whose
  // settings list names "hotkeys", so the two should change together.
  p.hotkey_mask = 0xCC7FF;
  p.settings_panels = kSnesSettings;
  set_files(p, kSnesPatterns, "SNES ROM (.sfc .smc .fig .swc)");
  return p;
}

constexpr LauncherSystemProfile make_psx() {
  LauncherSystemProfile p = base_profile("psx", "PLAYSTATION", "psx");
  p.media_noun = "Disc";
  set_buttons(p, kPsxButtons);
  p.pad_image = "pad.tga";
  p.pad_analog_image = "pad_analog.tga";
  p.pad_digital_image = "pad_digital.tga";
  p.brand_image = "brand_psx.tga";
  p.max_players = 8;
  p.profile_flag_a = 1;
  p.slots_per_button = 2;
  p.save_slots[0] = 2;
  p.save_slots[1] = 2;
  p.profile_flag_b = 1;
  p.disc_verdicts = 1;
  // Bits 0, 4, 7, 8, 9, 14 and 15.
  p.hotkey_mask = 0xC391;
  p.dashboard_panels = kGameControllerSave;
  p.settings_panels = kPsxSettings;
  set_files(p, kPsxPatterns, "PlayStation disc / SBI (.cue/.bin/.car/.sbi)");
  return p;
}

constexpr LauncherSystemProfile make_n64() {
  LauncherSystemProfile p = base_profile("n64", "NINTENDO 64", "n64");
  set_buttons(p, kN64Buttons);
  p.pad_image = "pad_n64.tga";
  // Empty and not null: null would select the default brand picture, while the empty text means
  // none.
  p.brand_image = "";
  p.wordmark_image = "wordmark_n64.tga";
  p.max_players = 4;
  p.bind_order = kN64BindOrder;
  p.profile_ints[0] = 3;
  p.profile_ints[1] = 6;
  p.dashboard_panels = kGameControllerTpak;
  set_files(p, kN64Patterns, "N64 ROM (.z64 .n64 .v64)");
  return p;
}

constexpr LauncherSystemProfile make_genesis() {
  LauncherSystemProfile p = base_profile("genesis", "SEGA GENESIS", "genesis");
  set_buttons(p, kGenesisButtons);
  p.pad_image = "pad_genesis.tga";
  p.brand_image = "brand_genesis.tga";
  p.max_players = 2;
  p.profile_flag_a = 1;
  p.pad_modes = kGenesisPadModes;
  p.pad_mode_count = count_of(kGenesisPadModes);
  p.ws_cells_default = 1;
  set_files(p, kGenesisPatterns, "Sega Genesis ROM (.bin/.md/.gen/.smd)");
  return p;
}

constexpr LauncherSystemProfile make_gba() {
  LauncherSystemProfile p = base_profile("gba", "GAME BOY ADVANCE", "gba");
  set_buttons(p, kGbaButtons);
  p.pad_image = "pad_gba.tga";
  p.max_players = 1;
  // Bits 0, 2 and 4 to 9, so hot keys 1 and 3 are not offered here.
  p.hotkey_mask = 0x3F5;
  p.settings_panels = kGbaSettings;
  p.screen_kinds = kGbaScreenKinds;
  p.screen_kind_count = count_of(kGbaScreenKinds);
  set_files(p, kGbaPatterns, "Game Boy Advance ROM (.gba)");
  return p;
}

constexpr LauncherSystemProfile make_nes() {
  LauncherSystemProfile p = base_profile("nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes");
  set_buttons(p, kNesButtons);
  p.pad_image = "pad_nes.tga";
  p.brand_image = "brand_nes.tga";
  p.max_players = 2;
  p.renderer_labels = kNesRendererLabels;
  p.audio_switch = 1;
  set_files(p, kNesPatterns, "NES ROM (.nes)");
  return p;
}

constexpr LauncherSystemProfile make_game_boy(const char *id, const char *name, const char *pad, const char *brand,
                                              const char *filter) {
  // The id is passed again as the alias, which keeps the rule that an alias, where set, equals the
  // id.
  LauncherSystemProfile p = base_profile(id, name, id);
  set_buttons(p, kNesButtons);
  p.pad_image = pad;
  p.brand_image = brand;
  p.max_players = 1;
  p.slots_per_button = 2;
  p.screen_kinds = kGameBoyScreenKinds;
  p.screen_kind_count = count_of(kGameBoyScreenKinds);
  set_files(p, kGameBoyPatterns, filter);
  return p;
}

constexpr LauncherSystemProfile make_nds() {
  LauncherSystemProfile p = base_profile("nds", "NINTENDO DS", "nds");
  set_buttons(p, kSnesButtons);
  p.pad_image = "pad_nds.tga";
  p.brand_image = "brand_nds.tga";
  p.max_players = 1;
  p.audio_switch = 1;
  p.dashboard_panels = kGameControllerIdentity;
  p.settings_panels = kNdsSettings;
  set_files(p, kNdsPatterns, "Nintendo DS ROM (.nds .srl)");
  return p;
}

// Master System and Virtual Boy: the SNES pad, no file list of their own.
constexpr LauncherSystemProfile make_snes_like(const char *id, const char *name) {
  // No set_files call follows, so the pattern pointer and the label stay null and the count 0.
  // Code that walks the patterns has to go by the count.
  LauncherSystemProfile p = base_profile(id, name, nullptr);
  set_buttons(p, kSnesButtons);
  p.pad_image = "pad.tga";
  p.max_players = 2;
  p.hotkey_mask = 0x7FF;
  p.settings_panels = kVideoAudioHotkeys;
  return p;
}

// The records are computed at compile time. Their addresses and contents are therefore valid
// before any startup code runs, and the tables below can point to them.
constexpr LauncherSystemProfile kSnes = make_snes();
constexpr LauncherSystemProfile kPsx = make_psx();
constexpr LauncherSystemProfile kN64 = make_n64();
constexpr LauncherSystemProfile kGenesis = make_genesis();
constexpr LauncherSystemProfile kGba = make_gba();
constexpr LauncherSystemProfile kNes = make_nes();
constexpr LauncherSystemProfile kGbc =
    make_game_boy("gbc", "GAME BOY COLOR", "pad_gbc.tga", "brand_gbc.tga", "Game Boy Color ROM (.gbc/.gb)");
constexpr LauncherSystemProfile kGb =
    make_game_boy("gb", "GAME BOY", "pad_gb.tga", "brand_gb.tga", "Game Boy ROM (.gb/.gbc)");
constexpr LauncherSystemProfile kNds = make_nds();
constexpr LauncherSystemProfile kSmsGg = make_snes_like("smsgg", "MASTER SYSTEM");
constexpr LauncherSystemProfile kVb = make_snes_like("vb", "VIRTUAL BOY");

// Several names may lead to one record, as "GENESIS" and "SEGA GENESIS" do. Since names are
// compared whole, "NINTENDO" does not catch "NINTENDO 64", and the order of the entries does not
// matter.
struct NamedProfile {
  const char *name;
  const LauncherSystemProfile *profile;
};

// Console names a descriptor may give, compared whole.
constexpr NamedProfile kByConsoleName[] = {
    {"GENESIS", &kGenesis},
    {"SEGA GENESIS", &kGenesis},
    {"GAME BOY ADVANCE", &kGba},
    {"NINTENDO 64", &kN64},
    {"PLAYSTATION", &kPsx},
    {"SUPER NINTENDO", &kSnes},
    {"NINTENDO ENTERTAINMENT SYSTEM", &kNes},
    {"NINTENDO", &kNes},
    {"GAME BOY COLOR", &kGbc},
    {"GAME BOY", &kGb},
    {"NINTENDO DS", &kNds},
    {"MASTER SYSTEM", &kSmsGg},
    {"VIRTUAL BOY", &kVb},
};

// Changes only a to z and leaves other bytes alone, so the result does not depend on the locale
// and a negative char is harmless. 'g' is 103, and 103 - 97 + 65 gives 71, 'G'.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

// A const at namespace level is normally private to its source file; the extern declaration in the
// included header is what makes this table and its count visible to others.
const LauncherSystemProfile *const kLauncherProfiles[] = {&kSnes, &kPsx, &kN64, &kGenesis, &kGba, &kNes,
                                                          &kGbc,  &kGb,  &kNds, &kSmsGg,   &kVb};
const size_t kLauncherProfileCount = sizeof kLauncherProfiles / sizeof kLauncherProfiles[0];

int lps_streq_ci(const char *a, const char *b) {
  if (!a || !b) return 0;
  // Runs while both texts have characters left, so it stops at the end of the shorter one without
  // reading beyond it.
  for (; *a && *b; ++a, ++b)
    if (ascii_upper(*a) != ascii_upper(*b)) return 0;
  // At least one text has ended here, so they are equal only if both have. "GAME BOY" against
  // "GAME BOY COLOR" compares the terminator with a space and gives 0.
  return *a == *b ? 1 : 0;
}

// The name is tried before the features, so a console with a known name keeps its own profile
// whatever else it offers. A null console_name equals no entry and falls through to the feature
// test, as does a name the table lacks.
const LauncherSystemProfile *launcher_profile_for_spec(const ZazuroLauncherCSpec *spec) {
  if (!spec) return &kSnes;
  for (const NamedProfile &entry : kByConsoleName)
    if (lps_streq_ci(spec->console_name, entry.name)) return entry.profile;
  // An unnamed console that asks for disc-era features is taken for a
  // PlayStation; anything else for the SNES.
  if (spec->pad_modes_offered || spec->window_size_offered || spec->renderer_offered || spec->supersampling_offered ||
      spec->bios_required)
    return &kPsx;
  return &kSnes;
}

// Unlike console names, ids are compared with their case: "psx" finds the record and "PSX" gives
// null. There is no fallback profile here, so callers must handle null.
const LauncherSystemProfile *launcher_profile_by_id(const char *id) {
  if (!id) return nullptr;
  for (const LauncherSystemProfile *p : kLauncherProfiles)
    if (std::strcmp(p->id, id) == 0) return p;
  return nullptr;
}
