// Console profiles: one constant record per console the launcher serves,
// saying what its pad looks like, how many players it has, which panels each
// view shows and which files it opens. The model picks one by the
// descriptor's console name.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/zazuro_launcher.h"

struct LauncherModel;

struct LauncherProfileButton {
  const char *name;
  int32_t id;
};

struct LauncherPadMode {
  int32_t id;
  const char *label;
  int32_t buttons;
};

struct LauncherSystemProfile {
  const char *id;  // "snes", "psx", ...: the binding stores pick their files by it
  const char *console_name;
  const char *alias;  // equal to id where set
  const char *media_noun;
  const LauncherProfileButton *buttons;  // binding order
  uint64_t button_count;
  const char *pad_image;  // under "assets/img/"
  const char *pad_analog_image;
  const char *pad_digital_image;
  int32_t max_players;
  int32_t profile_flag_a;
  int32_t slots_per_button;  // 2 or more: the multi-slot binding forms
  const LauncherPadMode *pad_modes;
  int32_t pad_mode_count;
  int32_t show_binding_card;
  const int32_t *bind_order;
  int32_t profile_ints[2];
  int32_t save_slots[2];
  int (*memcard_inspect)(const char *path, ZazuroLauncherCMemcardInfo *info);
  int32_t profile_switches[16];
  int32_t ws_cells_default;  // the console uses the adaptive widescreen cell count
  int32_t profile_flag_b;
  int32_t disc_verdicts;  // the medium is a disc with disc verdicts
  int (*disc_identify)(const LauncherModel *model, void *record272);
  uint32_t hotkey_mask;  // bit n: hot key n is offered
  const char *const *dashboard_panels;   // null-terminated
  const char *const *settings_panels;    // null-terminated
  const char *const *controller_panels;  // null-terminated
  const char *const *screen_kinds;  // null: "Raw", "CRT", "Composite", "Trinitron"
  int32_t screen_kind_count;
  const char *const *file_patterns;
  uint64_t file_pattern_count;
  const char *filter_label;
  const char *const *renderer_labels;  // two, used when the descriptor gives none
  int32_t audio_switch;
  const char *brand_image;  // null: "brand_mark.tga"; "": none
  const char *wordmark_image;
};

// The profiles by id, and the count.
extern const LauncherSystemProfile *const kLauncherProfiles[];
extern const size_t kLauncherProfileCount;

// 1 when both texts are equal ignoring the case of A to Z; 0 otherwise or
// when either is null.
int lps_streq_ci(const char *a, const char *b);

// The profile a descriptor asks for (never null): by console name, else by
// what it offers; a null descriptor gives the SNES profile.
const LauncherSystemProfile *launcher_profile_for_spec(const ZazuroLauncherCSpec *spec);
// The profile with this id, or null.
const LauncherSystemProfile *launcher_profile_by_id(const char *id);
