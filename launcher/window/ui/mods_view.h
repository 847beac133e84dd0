// The Mods page (the ROM patch box, the packages that failed to load, and
// the mod manager's two tabs), the feature list of its first tab, and the
// small mod widgets both tabs share. Everything goes through the model's
// provider table; nothing here reads a mod file. Main thread, inside a Dear
// ImGui frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/zazuro_launcher_mods.h"

struct LauncherModel;
struct LauncherTheme;

// --- The page (mods_page.cpp) ---

// The body of the Mods view, drawn by draw_ui every frame of view 4.
void draw_mods_page(LauncherModel *model, const LauncherTheme &theme);

// The provider's archive extension and picker filter label, or the
// defaults ".psxmod" and "Pallisk mod package (.psxmod)" when it names none.
const char *mod_archive_extension(const ZazuroLauncherCModProvider *provider);
const char *mod_archive_filter_label(const ZazuroLauncherCModProvider *provider);
// True when the provider has the five feature operations (feature_count,
// feature_get, feature_option_get, feature_enable, feature_set_option).
bool mod_provider_has_features(const ZazuroLauncherCModProvider *provider);

// Installing can take seconds, so the toolbar's pick only queues the path:
// the next frame shows the "Installing mod package" modal, and the frame
// after runs the provider's install with the modal already presented.
void mod_install_request(LauncherModel *model, const char *archive_path);
// Called once a frame by the page: draws the modal and, when due, installs.
void mod_install_poll(LauncherModel *model, const LauncherTheme &theme);
// Whether an install is queued or running.
bool mod_install_pending();

// --- Rules without drawing (mod_rules.cpp) ---

// A provider row's text field, never read past its array: rows come from
// another build and are meant, not proven, to be terminated.
template <size_t N>
std::string_view mod_field(const char (&text)[N]) {
  return std::string_view(text, strnlen(text, N));
}

// The maturity words a search also finds.
extern const char kModExperimentalWord[];
extern const char kModDeveloperWord[];

// --- Shared widgets (mod_widgets.cpp) ---

// Whether `query` occurs, ASCII case-blind, in the package's name, id,
// author and description joined by single spaces; an empty query matches.
bool mod_text_matches(const char *query, const ZazuroLauncherCModPackage &package);

// One piece of an author line: bytes [start, start + length) of the author
// text, and the link it shows (its index in the link table), -1 for plain.
struct ModAuthorSegment {
  size_t start;
  size_t length;
  int link;
};
// The author line split at the links whose name and url are both set:
// each step takes the link whose name occurs earliest at or after the
// position (the first in table order on a tie). count is clamped to 0..10.
std::vector<ModAuthorSegment> mod_author_segments(const char *author, const ZazuroLauncherCModAuthorLink *links,
                                                  int count);
// "by: ", then the segments on one line, the links opening their http or
// https address (anything else shows as plain text). Nothing for an empty
// author.
void draw_linkified_mod_author(const char *author, const ZazuroLauncherCModAuthorLink *links, int count,
                               const LauncherTheme &theme);

// The text and integer option editors: label, then the field at x 260,
// 230 wide. True when a new value was written into `out`.
bool draw_mod_text_option(const ZazuroLauncherCModOption &option, char *out, size_t size);
bool draw_mod_integer_option(const ZazuroLauncherCModOption &option, char *out, size_t size);
// The integer editor's rules, apart from the widget: a base-10 signed
// 64-bit parse of the whole text (false on junk or overflow), and the
// commit value: clamped to min..max, then brought down onto the step grid
// from min. Arithmetic that would overflow gives min.
bool mod_parse_integer(const char *text, int64_t *value);
int64_t mod_integer_commit(int64_t value, int64_t min, int64_t max, int64_t step);
// value held to min..max.
int64_t mod_integer_clamp(int64_t value, int64_t min, int64_t max);

// mod_status = the provider's error text, or "The mod operation failed."
// when it has none.
void mod_note_error(LauncherModel *model);

// --- The feature list (mod_features.cpp) ---

// The Features tab; nothing unless the provider has the feature operations.
void draw_mod_features(LauncherModel *model, const LauncherTheme &theme);
// Every feature on (or off), all or nothing: a failure part-way switches
// back, in reverse order, those already switched.
void set_all_mod_features(LauncherModel *model, bool enable);
// The list order: group, name, package id, id, each byte-wise ascending.
bool mod_feature_less(const ZazuroLauncherCModFeature &a, const ZazuroLauncherCModFeature &b);
// Whether the search text finds the feature (name, id, group, author,
// description, package name, package id, status, and the maturity word),
// ASCII case-blind; an empty query matches.
bool mod_feature_matches(const char *query, const ZazuroLauncherCModFeature &feature);
// The same in two steps, so a frame folds the search text once: the query
// folded to lower case into `out` (size bytes), then the match of a folded
// query.
void mod_fold_query(const char *query, char *out, size_t size);
bool mod_feature_matches_folded(const char *folded_query, const ZazuroLauncherCModFeature &feature);
// The pieces of a comma-separated pattern text, untrimmed, empty ones
// dropped.
std::vector<std::string> mod_resource_patterns(const char *patterns);
void draw_mod_feature_diagnostics(const ZazuroLauncherCModProvider *provider, const LauncherTheme &theme,
                                  const ZazuroLauncherCModFeature &feature);
void draw_mod_feature_option(LauncherModel *model, const ZazuroLauncherCModFeature &feature,
                             const ZazuroLauncherCModOption &option);
