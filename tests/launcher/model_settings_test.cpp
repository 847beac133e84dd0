// The model's settings operations: each row builds a zeroed model with just
// the fields the case needs, runs one operation and checks the settings
// field it changes, what it returns and the text a label operation shows.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"

namespace {

using S = ZazuroLauncherCSettings;
using M = LauncherModel;

// Marks "no result to check" in a row. An operation that really returned INT_MIN could not be
// checked through ret.
constexpr int kNoCheck = INT_MIN;

// Rows are written positionally, so the order of these fields is part of the tables: moving one
// would shift the meaning of the rows. Trailing fields may be left out and keep their defaults.
// The function fields are plain pointers, so the lambdas in the rows cannot capture anything.
struct Row {
  const char *name;
  void (*setup)(M &) = nullptr;
  int (*op)(M *) = nullptr;  // the operation's result, or kNoCheck when it has none
  // Names one int32_t member of the settings. Array elements and texts cannot be reached this way
  // and go through get or text instead.
  int32_t S::*field = nullptr;
  int (*get)(const M &) = nullptr;  // for values a member pointer cannot name
  // Compared only when field or get is set, so the 0 in a label-only row is just a placeholder.
  int want = 0;                     // of `field` or `get`
  // Checked separately from the stored value. Operations that return their new setting have it
  // listed twice, once as want and once here.
  int ret = kNoCheck;
  // Called after the operation, so a row can confirm the label that belongs to the new state.
  const char *(*text)(const M *) = nullptr;
  const char *want_text = nullptr;
};

// Runs the rows independently of each other: setup, operation, stored value, result, then text.
// The checks do not abort, so one failing row does not hide the later ones, and the trace names
// the row.
void RunRows(const std::vector<Row> &rows) {
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // Value-initialised, so the fields a setup does not touch start at zero: nothing is offered,
    // there are no lists and there is no profile. Rows without a setup rely on this.
    auto m = std::make_unique<M>();
    if (r.setup) r.setup(*m);
    // A row without an operation only inspects the state its setup made, as the label rows do.
    const int got = r.op ? r.op(m.get()) : kNoCheck;
    // The stored field, get, ret and text are checked independently, so one row can verify a
    // setting and its label together.
    if (r.field) {
      EXPECT_EQ(m->settings.*r.field, r.want);
    }
    if (r.get) {
      EXPECT_EQ(r.get(*m), r.want);
    }
    if (r.ret != kNoCheck) {
      EXPECT_EQ(got, r.ret);
    }
    if (r.text) {
      EXPECT_STREQ(r.text(m.get()), r.want_text);
    }
  }
}

// The model keeps pointers to these tables and their counts are set separately by the setup
// helpers, so a changed table needs its count changed too.
const char *const kThreeAspects[] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
const char *const kLayouts[] = {"Stacked", "Side by side", "Single"};
const char *const kTwoRenderers[] = {"Vulkan", "OpenGL 3.3"};
// Four entries, so that clamping to the list (index 3) can be told apart from clamping to the two
// built-in renderers (index 1).
const char *const kFourRenderers[] = {"A", "B", "C", "D"};
const char *const kPairLabels[] = {"Accelerated", "Software"};
// Five entries, one more than the built-in list of screen kinds, which wraps after index 3.
const char *const kKinds[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
// The null entry is counted in language_count and can be selected. Its label must come out as an
// empty text and not as a null pointer.
const char *const kLanguages[] = {"English", "Deutsch", nullptr};

// Built once and shared by the rows, which only read it. Being static, it outlives each row's
// model, which stores just the pointer.
const LauncherSystemProfile *CellsProfile() {
  static LauncherSystemProfile p = [] {
    LauncherSystemProfile q{};
    // A nonzero value goes with the rows in which the cell count may change. Without a profile, a
    // delta of 2 leaves a stored 3 at 3.
    q.ws_cells_default = 1;
    return q;
  }();
  return &p;
}

// Carries a screen kind list and a renderer pair at once; a row uses one of the two, and the other
// has no influence on it.
const LauncherSystemProfile *ListsProfile() {
  static LauncherSystemProfile p = [] {
    LauncherSystemProfile q{};
    q.screen_kinds = kKinds;
    q.screen_kind_count = 5;
    // The pair has no count of its own: index 0 reads the first label, while 2 and 3 both read the
    // second.
    q.renderer_labels = kPairLabels;
    return q;
  }();
  return &p;
}

// Bit n of the mask offers built-in aspect n, so 4 is bit 2 and offers 21:9, and 2 offers 16:9.
// 4:3 is index 0 and needs no bit.
void MaskOnly21(M &m) { m.aspect_mask = 4; }
void AspectTable(M &m) {
  // With a table in place, the labels and the wrap point come from it and not from the mask.
  m.aspect_labels = kThreeAspects;
  m.aspect_count = 3;
}
// Used for the index checks of label_at: 1 is valid, while 5 and -1 lie outside and give an empty
// text instead of being clamped.
void TwoRendererList(M &m) {
  m.renderer_labels = kTwoRenderers;
  m.renderer_count = 2;
}
void FourRendererList(M &m) {
  // Does not set renderer_offered. Toggling works without that flag while set_renderer needs it,
  // so the rows that set a renderer add it themselves.
  m.renderer_labels = kFourRenderers;
  m.renderer_count = 4;
}
void LanguageList(M &m) {
  m.languages = kLanguages;
  // Counts the null entry as well, so the cycle runs 0, 1, 2 and back to 0.
  m.language_count = 3;
}

// Scale runs from 1 to 6 and fullscreen from 0 to 2. Cycling steps by one and wraps, so scale 3
// gives 4 and 6 gives 1. The setters clamp instead: scale 9 is stored as 6 and -2 as 1, fullscreen
// 5 as 2 and -1 as 0. Out-of-range fullscreen values are first pulled into range: -4 counts as 0
// and moves to 1, 7 counts as 2 and wraps to 0.
TEST(ModelSettings, WindowAndOutput) {
  // Toggling fullscreen is two-way, unlike the cycle: off goes to borderless, and exclusive goes
  // straight to off. Window widths 0 and 1000 are not in the list and move to 1280, as 960 does,
  // while 1920 wraps to 960.
  RunRows({
      {"scale 0 cycles to 1", [](M &m) { m.settings.window_scale = 0; },
       [](M *m) { return launcher_model_cycle_scale(m); }, &S::window_scale, nullptr, 1, 1},
      {"scale 3 cycles to 4", [](M &m) { m.settings.window_scale = 3; },
       [](M *m) { return launcher_model_cycle_scale(m); }, &S::window_scale, nullptr, 4, 4},
      {"scale 5 cycles to 6", [](M &m) { m.settings.window_scale = 5; },
       [](M *m) { return launcher_model_cycle_scale(m); }, &S::window_scale, nullptr, 6, 6},
      {"scale 6 wraps to 1", [](M &m) { m.settings.window_scale = 6; },
       [](M *m) { return launcher_model_cycle_scale(m); }, &S::window_scale, nullptr, 1, 1},
      {"set_scale 9 stores 6", nullptr, [](M *m) { launcher_model_set_scale(m, 9); return kNoCheck; },
       &S::window_scale, nullptr, 6},
      {"set_scale -2 stores 1", nullptr, [](M *m) { launcher_model_set_scale(m, -2); return kNoCheck; },
       &S::window_scale, nullptr, 1},
      {"fullscreen 0 cycles to 1", nullptr, [](M *m) { return launcher_model_cycle_fullscreen(m); },
       &S::fullscreen, nullptr, 1, 1},
      {"fullscreen 2 cycles to 0", [](M &m) { m.settings.fullscreen = 2; },
       [](M *m) { return launcher_model_cycle_fullscreen(m); }, &S::fullscreen, nullptr, 0, 0},
      {"negative fullscreen cycles to 1", [](M &m) { m.settings.fullscreen = -4; },
       [](M *m) { return launcher_model_cycle_fullscreen(m); }, &S::fullscreen, nullptr, 1, 1},
      {"fullscreen 7 cycles to 0", [](M &m) { m.settings.fullscreen = 7; },
       [](M *m) { return launcher_model_cycle_fullscreen(m); }, &S::fullscreen, nullptr, 0, 0},
      {"set_fullscreen 5 stores 2", nullptr, [](M *m) { launcher_model_set_fullscreen(m, 5); return kNoCheck; },
       &S::fullscreen, nullptr, 2},
      {"set_fullscreen -1 stores 0", [](M &m) { m.settings.fullscreen = 2; },
       [](M *m) { launcher_model_set_fullscreen(m, -1); return kNoCheck; }, &S::fullscreen, nullptr, 0},
      {"toggle from off is borderless", nullptr, [](M *m) { return launcher_model_toggle_fullscreen(m); },
       &S::fullscreen, nullptr, 1, 1, launcher_model_fullscreen_label, "Borderless"},
      {"toggle from exclusive is off", [](M &m) { m.settings.fullscreen = 2; },
       [](M *m) { return launcher_model_toggle_fullscreen(m); }, &S::fullscreen, nullptr, 0, 0,
       launcher_model_fullscreen_label, "Off"},
      {"fullscreen label clamps high", [](M &m) { m.settings.fullscreen = 9; }, nullptr, nullptr, nullptr, 0,
       kNoCheck, launcher_model_fullscreen_label, "Exclusive"},
      {"fullscreen label clamps low", [](M &m) { m.settings.fullscreen = -3; }, nullptr, nullptr, nullptr, 0,
       kNoCheck, launcher_model_fullscreen_label, "Off"},
      {"width 1000 cycles to 1280", [](M &m) { m.settings.window_width = 1000; },
       [](M *m) { launcher_model_cycle_window_size(m); return kNoCheck; }, &S::window_width, nullptr, 1280},
      {"width 0 cycles to 1280", nullptr, [](M *m) { launcher_model_cycle_window_size(m); return kNoCheck; },
       &S::window_width, nullptr, 1280},
      {"width 960 cycles to 1280", [](M &m) { m.settings.window_width = 960; },
       [](M *m) { launcher_model_cycle_window_size(m); return kNoCheck; }, &S::window_width, nullptr, 1280},
      {"width 1600 cycles to 1920", [](M &m) { m.settings.window_width = 1600; },
       [](M *m) { launcher_model_cycle_window_size(m); return kNoCheck; }, &S::window_width, nullptr, 1920},
      {"width 1920 wraps to 960", [](M &m) { m.settings.window_width = 1920; },
       [](M *m) { launcher_model_cycle_window_size(m); return kNoCheck; }, &S::window_width, nullptr, 960},
      {"width 0 at 16:9 reads 960 x 540", [](M &m) { m.settings.aspect = 1; }, nullptr, nullptr, nullptr, 0,
       kNoCheck, launcher_model_window_size_label, "960 \xC3\x97 540"},
      {"width 1280 at 4:3", [](M &m) { m.settings.window_width = 1280; }, nullptr, nullptr, nullptr, 0, kNoCheck,
       launcher_model_window_size_label, "1280 \xC3\x97 960"},
      {"21:9 height rounds down",
       [](M &m) {
         // The height is derived from the width in whole pixels: 1920 * 9 / 21 = 822.86, cut to
         // 822. At 16:9 a width of 960 gives 540, and at 4:3 a width of 1280 gives 960.
         m.settings.window_width = 1920;
         m.settings.aspect = 2;
       },
       nullptr, nullptr, nullptr, 0, kNoCheck, launcher_model_window_size_label, "1920 \xC3\x97 822"},
      {"aspect past 21:9 keeps 21:9",
       [](M &m) {
         // Aspect 5 is held at the last built-in one, so 1600 * 9 / 21 = 685.7 shows as 685. The
         // bytes C3 97 are the UTF-8 multiplication sign. The space after them matters, as a hex
         // escape would take in any hex digits that follow directly.
         m.settings.window_width = 1600;
         m.settings.aspect = 5;
       },
       nullptr, nullptr, nullptr, 0, kNoCheck, launcher_model_window_size_label, "1600 \xC3\x97 685"},
      {"negative width and aspect read as 960 at 4:3",
       [](M &m) {
         // Both values are below their range: the width is read as 960 and the aspect as 4:3,
         // which gives 960 * 3 / 4 = 720. The label corrects only what it shows.
         m.settings.window_width = -5;
         m.settings.aspect = -1;
       },
       nullptr, nullptr, nullptr, 0, kNoCheck, launcher_model_window_size_label, "960 \xC3\x97 720"},
      {"integer scale not offered", nullptr,
       [](M *m) { launcher_model_toggle_integer_scale(m); return kNoCheck; }, &S::integer_scale, nullptr, 0},
      {"integer scale offered turns on", [](M &m) { m.integer_scale_offered = true; },
       [](M *m) { launcher_model_toggle_integer_scale(m); return kNoCheck; }, &S::integer_scale, nullptr, 1},
      {"integer scale offered turns off",
       [](M &m) {
         // The offered flag guards the toggle in both directions. Without it the same call leaves
         // the zeroed setting at 0.
         m.integer_scale_offered = true;
         m.settings.integer_scale = 1;
       },
       [](M *m) { launcher_model_toggle_integer_scale(m); return kNoCheck; }, &S::integer_scale, nullptr, 0},
  });
}

// The scaling filter is one choice kept in two flags, linear_filter and sharp_filter. Where both
// are set, the sharp one decides the label, so operations that pick another filter have to clear
// it. The rows check one flag directly and use the label to cover the other.
TEST(ModelSettings, Filters) {
  RunRows({
      {"linear on clears sharp where offered",
       [](M &m) {
         // Linear starts off, so the toggle turns it on. If sharp stayed set, the label would
         // still read "Sharp fractional" and the user's choice would have no visible effect. Where
         // sharp is not offered, the next row shows that the stored flag is kept.
         m.sharp_filter_offered = true;
         m.settings.sharp_filter = 1;
       },
       [](M *m) { launcher_model_toggle_filter(m); return kNoCheck; }, &S::sharp_filter, nullptr, 0, kNoCheck,
       launcher_model_scaling_filter_label, "Linear"},
      {"linear on keeps sharp where not offered", [](M &m) { m.settings.sharp_filter = 1; },
       [](M *m) { launcher_model_toggle_filter(m); return kNoCheck; }, &S::linear_filter, nullptr, 1, kNoCheck,
       launcher_model_scaling_filter_label, "Sharp fractional"},
      {"linear off leaves sharp alone",
       [](M &m) {
         // Here linear goes from 1 to 0. Only switching linear on clears sharp, so the flag is
         // expected to stay at 1.
         m.sharp_filter_offered = true;
         m.settings.linear_filter = 1;
         m.settings.sharp_filter = 1;
       },
       [](M *m) { launcher_model_toggle_filter(m); return kNoCheck; }, &S::sharp_filter, nullptr, 1},
      {"scaling cycle not offered", nullptr,
       [](M *m) { launcher_model_cycle_scaling_filter(m); return kNoCheck; }, &S::linear_filter, nullptr, 0,
       kNoCheck, launcher_model_scaling_filter_label, "Nearest"},
      {"nearest cycles to linear", [](M &m) { m.sharp_filter_offered = true; },
       [](M *m) { launcher_model_cycle_scaling_filter(m); return kNoCheck; }, &S::linear_filter, nullptr, 1,
       kNoCheck, launcher_model_scaling_filter_label, "Linear"},
      {"linear cycles to sharp",
       [](M &m) {
         // The step from linear to sharp has to clear linear and set sharp. The field check covers
         // the first, and the label can read "Sharp fractional" only if the second happened.
         m.sharp_filter_offered = true;
         m.settings.linear_filter = 1;
       },
       [](M *m) { launcher_model_cycle_scaling_filter(m); return kNoCheck; }, &S::linear_filter, nullptr, 0,
       kNoCheck, launcher_model_scaling_filter_label, "Sharp fractional"},
      {"sharp cycles to nearest, clearing both",
       [](M &m) {
         // With both flags set the state counts as sharp, the last of the three, so the step goes
         // to nearest. Both flags must be cleared: a leftover sharp would show in the label, a
         // leftover linear in the field.
         m.sharp_filter_offered = true;
         m.settings.linear_filter = 1;
         m.settings.sharp_filter = 1;
       },
       [](M *m) { launcher_model_cycle_scaling_filter(m); return kNoCheck; }, &S::linear_filter, nullptr, 0,
       kNoCheck, launcher_model_scaling_filter_label, "Nearest"},
      {"scaling label without a model", nullptr, nullptr, nullptr, nullptr, 0, kNoCheck,
       [](const M *) { return launcher_model_scaling_filter_label(nullptr); }, "Nearest"},
      {"affine not offered", nullptr, [](M *m) { launcher_model_toggle_affine_filter(m); return kNoCheck; },
       &S::affine_filter, nullptr, 0},
      {"affine offered flips", [](M &m) { m.affine_filter_offered = true; },
       [](M *m) { launcher_model_toggle_affine_filter(m); return kNoCheck; }, &S::affine_filter, nullptr, 1},
      {"texture filter turns bilinear", nullptr,
       [](M *m) { launcher_model_toggle_texture_filter(m); return kNoCheck; }, &S::texture_filter, nullptr, 1,
       kNoCheck, launcher_model_texture_filter_label, "Bilinear"},
      {"texture filter turns nearest", [](M &m) { m.settings.texture_filter = 1; },
       [](M *m) { launcher_model_toggle_texture_filter(m); return kNoCheck; }, &S::texture_filter, nullptr, 0,
       kNoCheck, launcher_model_texture_filter_label, "Nearest"},
      {"fmv filter not offered", [](M &m) { m.settings.fmv_filter = 2; },
       [](M *m) { launcher_model_cycle_fmv_filter(m); return kNoCheck; }, &S::fmv_filter, nullptr, 2},
      {"fmv 1 cycles to 2",
       [](M &m) {
         // Values 1 to 4 stand for nearest, bilinear, sharp and bicubic. Without the offered flag
         // the cycle leaves the stored value alone, as the row before shows with 2.
         m.fmv_filter_offered = true;
         m.settings.fmv_filter = 1;
       },
       [](M *m) { launcher_model_cycle_fmv_filter(m); return kNoCheck; }, &S::fmv_filter, nullptr, 2, kNoCheck,
       launcher_model_fmv_filter_label, "Bilinear"},
      {"fmv 2 cycles to 3",
       [](M &m) {
         // The label is checked together with the number, because the two could drift apart if the
         // order of the filters were changed in only one place.
         m.fmv_filter_offered = true;
         m.settings.fmv_filter = 2;
       },
       [](M *m) { launcher_model_cycle_fmv_filter(m); return kNoCheck; }, &S::fmv_filter, nullptr, 3, kNoCheck,
       launcher_model_fmv_filter_label, "Sharp"},
      {"fmv 3 cycles to 4",
       [](M &m) {
         // 4 is the last value of the cycle and has the same label, "Bicubic", as an unset 0.
         m.fmv_filter_offered = true;
         m.settings.fmv_filter = 3;
       },
       [](M *m) { launcher_model_cycle_fmv_filter(m); return kNoCheck; }, &S::fmv_filter, nullptr, 4, kNoCheck,
       launcher_model_fmv_filter_label, "Bicubic"},
      {"fmv 4 wraps to 1",
       [](M &m) {
         // Wraps to 1 and not to 0. Zero means that nothing was chosen yet and cannot be reached
         // by cycling.
         m.fmv_filter_offered = true;
         m.settings.fmv_filter = 4;
       },
       [](M *m) { launcher_model_cycle_fmv_filter(m); return kNoCheck; }, &S::fmv_filter, nullptr, 1, kNoCheck,
       launcher_model_fmv_filter_label, "Nearest"},
      {"fmv 0 becomes 1", [](M &m) { m.fmv_filter_offered = true; },
       [](M *m) { launcher_model_cycle_fmv_filter(m); return kNoCheck; }, &S::fmv_filter, nullptr, 1},
      {"fmv 9 becomes 1",
       [](M &m) {
         // A value above the range restarts at 1, the same result as for 0. It is not clamped to 4
         // first, though the wrap from 4 would also end at 1.
         m.fmv_filter_offered = true;
         m.settings.fmv_filter = 9;
       },
       [](M *m) { launcher_model_cycle_fmv_filter(m); return kNoCheck; }, &S::fmv_filter, nullptr, 1},
      {"fmv 0 reads bicubic", nullptr, nullptr, nullptr, nullptr, 0, kNoCheck, launcher_model_fmv_filter_label,
       "Bicubic"},
      {"fmv label without a model", nullptr, nullptr, nullptr, nullptr, 0, kNoCheck,
       [](const M *) {
         // Both calls must cope with a null model: the cycle has to return without touching
         // anything, and the label falls back to the text for an unset value. The cycle is called
         // inside the text function because the row has no other result to compare.
         launcher_model_cycle_fmv_filter(nullptr);
         return launcher_model_fmv_filter_label(nullptr);
       },
       "Bicubic"},
  });
}

// Aspects come from a label table if the model has one, and otherwise from the built-in 4:3, 16:9
// and 21:9 filtered by aspect_mask. Cycling skips built-in aspects that the mask leaves out, and
// 4:3 remains as the place to wrap to. With neither a table nor a mask, cycle_aspect leaves the
// stored index unchanged.
TEST(ModelSettings, AspectAndViewMode) {
  // The view mode adds an adaptive step after the last aspect where adaptive view is offered. A
  // model with neither table nor mask uses the older scheme instead, built on the widescreen flag:
  // native, 16:9 fixed, adaptive. Each row checks one field, so some setups appear twice to check
  // a second one.
  RunRows({
      {"only 21:9: 4:3 cycles to 21:9", MaskOnly21, [](M *m) { launcher_model_cycle_aspect(m); return kNoCheck; },
       &S::aspect, nullptr, 2, kNoCheck, launcher_model_aspect_label, "21:9 (Ultrawide)"},
      {"only 21:9: 21:9 cycles to 4:3",
       [](M &m) {
         // 21:9 is the only offered aspect besides 4:3, so the cycle alternates between index 2
         // and index 0 and never stops at 1.
         MaskOnly21(m);
         m.settings.aspect = 2;
       },
       [](M *m) { launcher_model_cycle_aspect(m); return kNoCheck; }, &S::aspect, nullptr, 0, kNoCheck,
       launcher_model_aspect_label, "4:3 (Native)"},
      {"only 16:9: 16:9 cycles to 4:3",
       [](M &m) {
         // Index 2 would be next, but its bit is not set, so the cycle wraps to 4:3.
         m.aspect_mask = 2;
         m.settings.aspect = 1;
       },
       [](M *m) { launcher_model_cycle_aspect(m); return kNoCheck; }, &S::aspect, nullptr, 0},
      {"both: 16:9 cycles to 21:9",
       [](M &m) {
         // 6 is 2 + 4 and offers both wide aspects, so nothing is skipped on the way from index 1
         // to 2.
         m.aspect_mask = 6;
         m.settings.aspect = 1;
       },
       [](M *m) { launcher_model_cycle_aspect(m); return kNoCheck; }, &S::aspect, nullptr, 2},
      {"both: negative index cycles to 16:9",
       [](M &m) {
         // A negative index counts as 0 before the step, so -3 gives 1. The view mode cycle treats
         // the same situation differently and stops at 0.
         m.aspect_mask = 6;
         m.settings.aspect = -3;
       },
       [](M *m) { launcher_model_cycle_aspect(m); return kNoCheck; }, &S::aspect, nullptr, 1},
      {"no table, no mask: no change", [](M &m) { m.settings.aspect = 1; },
       [](M *m) { launcher_model_cycle_aspect(m); return kNoCheck; }, &S::aspect, nullptr, 1},
      {"table: last wraps to first",
       [](M &m) {
         // The table has three entries, so the index after 2 is 0. The label is now the table's
         // "4:3 (CRT)" and not the built-in "4:3 (Native)".
         AspectTable(m);
         m.settings.aspect = 2;
       },
       [](M *m) { launcher_model_cycle_aspect(m); return kNoCheck; }, &S::aspect, nullptr, 0, kNoCheck,
       launcher_model_aspect_label, "4:3 (CRT)"},
      {"table: index past the end counts as the last",
       [](M &m) {
         // 7 is first held at the last index, 2, and the step from there wraps to 0.
         AspectTable(m);
         m.settings.aspect = 7;
       },
       [](M *m) { launcher_model_cycle_aspect(m); return kNoCheck; }, &S::aspect, nullptr, 0},
      {"table: negative index gives 1",
       [](M &m) {
         // Counts as index 0, and the step leads to 1.
         AspectTable(m);
         m.settings.aspect = -1;
       },
       [](M *m) { launcher_model_cycle_aspect(m); return kNoCheck; }, &S::aspect, nullptr, 1, kNoCheck,
       launcher_model_aspect_label, "8:7 (Square pixels)"},
      {"table label clamps",
       [](M &m) {
         // The label holds 12 at the last entry instead of reading past the table. No operation
         // runs, so the stored value is still 12.
         AspectTable(m);
         m.settings.aspect = 12;
       },
       nullptr, nullptr, nullptr, 0, kNoCheck, launcher_model_aspect_label, "1:1 (Square frame)"},
      {"built-in label clamps low", [](M &m) { m.settings.aspect = -2; }, nullptr, nullptr, nullptr, 0, kNoCheck,
       launcher_model_aspect_label, "4:3 (Native)"},
      {"adaptive fullscreen: cycle_aspect changes nothing",
       [](M &m) {
         // Adaptive view has to be offered, switched on and in fullscreen before cycle_aspect is
         // blocked. With mask 6 the index would otherwise move from 1 to 2, so an unchanged 1
         // shows the block.
         m.aspect_mask = 6;
         m.adaptive_view_offered = true;
         m.settings.adaptive_view = 1;
         m.settings.fullscreen = 1;
         m.settings.aspect = 1;
       },
       [](M *m) { launcher_model_cycle_aspect(m); return kNoCheck; }, &S::aspect, nullptr, 1},
      {"adaptive windowed: cycle_aspect steps",
       [](M &m) {
         // The same settings as above but with fullscreen left at 0: adaptive view does not block
         // the cycle in a window, and the index moves from 1 to 2.
         m.aspect_mask = 6;
         m.adaptive_view_offered = true;
         m.settings.adaptive_view = 1;
         m.settings.aspect = 1;
       },
       [](M *m) { launcher_model_cycle_aspect(m); return kNoCheck; }, &S::aspect, nullptr, 2},
      {"adaptive fullscreen: view mode leaves adaptive",
       [](M &m) {
         // The view mode cycle is the way out of the adaptive fullscreen state in which
         // cycle_aspect does nothing. The label confirms that the flag is off and that the first
         // aspect is in use.
         m.aspect_mask = 6;
         m.adaptive_view_offered = true;
         m.settings.adaptive_view = 1;
         m.settings.fullscreen = 1;
         m.settings.aspect = 1;
       },
       [](M *m) { launcher_model_cycle_view_mode(m); return kNoCheck; }, &S::adaptive_view, nullptr, 0, kNoCheck,
       launcher_model_view_mode_label, "4:3 (Native)"},
      {"adaptive fullscreen: view mode returns to the first aspect",
       [](M &m) {
         // Repeats the setup to check the second field that changes: the aspect goes back to 0 and
         // does not resume at the stored 1.
         m.aspect_mask = 6;
         m.adaptive_view_offered = true;
         m.settings.adaptive_view = 1;
         m.settings.fullscreen = 1;
         m.settings.aspect = 1;
       },
       [](M *m) { launcher_model_cycle_view_mode(m); return kNoCheck; }, &S::aspect, nullptr, 0},
      {"legacy: native steps to 16:9 fixed", [](M &m) { m.widescreen_offered = true; },
       [](M *m) { launcher_model_cycle_view_mode(m); return kNoCheck; }, &S::widescreen, nullptr, 1, kNoCheck,
       launcher_model_view_mode_label, "16:9 fixed"},
      {"legacy: 16:9 fixed steps to adaptive",
       [](M &m) {
         // Both flags are offered and no mask is set, so the older scheme applies. Widescreen must
         // be cleared as adaptive is switched on; the label reads "Adaptive" only if that second
         // flag was set.
         m.widescreen_offered = true;
         m.adaptive_view_offered = true;
         m.settings.widescreen = 1;
       },
       [](M *m) { launcher_model_cycle_view_mode(m); return kNoCheck; }, &S::widescreen, nullptr, 0, kNoCheck,
       launcher_model_view_mode_label, "Adaptive"},
      {"legacy without widescreen: native steps to adaptive", [](M &m) { m.adaptive_view_offered = true; },
       [](M *m) { launcher_model_cycle_view_mode(m); return kNoCheck; }, &S::adaptive_view, nullptr, 1},
      {"legacy: adaptive returns to native",
       [](M &m) {
         // Starts with both flags on, which the cycle itself does not produce. Returning to native
         // has to clear the two of them: the field check covers widescreen, and the label would
         // still read "Adaptive" if the other remained.
         m.adaptive_view_offered = true;
         m.settings.adaptive_view = 1;
         m.settings.widescreen = 1;
       },
       [](M *m) { launcher_model_cycle_view_mode(m); return kNoCheck; }, &S::widescreen, nullptr, 0, kNoCheck,
       launcher_model_view_mode_label, "Native"},
      {"legacy with nothing offered stays native", nullptr,
       [](M *m) { launcher_model_cycle_view_mode(m); return kNoCheck; }, &S::widescreen, nullptr, 0, kNoCheck,
       launcher_model_view_mode_label, "Native"},
      {"table: view mode steps to the next aspect", AspectTable,
       [](M *m) { launcher_model_cycle_view_mode(m); return kNoCheck; }, &S::aspect, nullptr, 1, kNoCheck,
       launcher_model_view_mode_label, "8:7 (Square pixels)"},
      {"table: past the last wraps without adaptive",
       [](M &m) {
         // Adaptive view is not offered, so no further step exists after the last aspect and the
         // cycle returns to 0.
         AspectTable(m);
         m.settings.aspect = 2;
       },
       [](M *m) { launcher_model_cycle_view_mode(m); return kNoCheck; }, &S::aspect, nullptr, 0},
      {"table: past the last goes adaptive",
       [](M &m) {
         // The same position with adaptive view offered: the step past the last aspect switches
         // the flag on instead of wrapping the index.
         AspectTable(m);
         m.adaptive_view_offered = true;
         m.settings.aspect = 2;
       },
       [](M *m) { launcher_model_cycle_view_mode(m); return kNoCheck; }, &S::adaptive_view, nullptr, 1, kNoCheck,
       launcher_model_view_mode_label, "Adaptive"},
      {"mask 21:9 only: view mode skips 16:9", MaskOnly21,
       [](M *m) { launcher_model_cycle_view_mode(m); return kNoCheck; }, &S::aspect, nullptr, 2, kNoCheck,
       launcher_model_view_mode_label, "21:9 (Ultrawide)"},
      {"mask 16:9 only: view mode from 16:9 wraps",
       [](M &m) {
         // 16:9 is the last aspect this mask offers, and adaptive view is not offered, so the view
         // mode wraps to 0.
         m.aspect_mask = 2;
         m.settings.aspect = 1;
       },
       [](M *m) { launcher_model_cycle_view_mode(m); return kNoCheck; }, &S::aspect, nullptr, 0},
      {"mask: negative view index becomes 0",
       [](M &m) {
         // The view mode cycle only repairs a negative index and stops at 0, so the first press
         // shows 4:3. With the same mask, cycle_aspect goes on to 1.
         m.aspect_mask = 6;
         m.settings.aspect = -2;
       },
       [](M *m) { launcher_model_cycle_view_mode(m); return kNoCheck; }, &S::aspect, nullptr, 0},
      {"adaptive on but not offered reads the aspect",
       [](M &m) {
         // A stored adaptive flag has no effect while the feature is not offered, so settings
         // saved elsewhere cannot force the mode. The label then uses the aspect, with 9 held at
         // index 2.
         m.aspect_mask = 6;
         m.settings.adaptive_view = 1;
         m.settings.aspect = 9;
       },
       nullptr, nullptr, nullptr, 0, kNoCheck, launcher_model_view_mode_label, "21:9 (Ultrawide)"},
      {"view mode label without a model", nullptr, nullptr, nullptr, nullptr, 0, kNoCheck,
       [](const M *) {
         // Neither call may read the null model; the label falls back to the first mode of the
         // older scheme.
         launcher_model_cycle_view_mode(nullptr);
         return launcher_model_view_mode_label(nullptr);
       },
       "Native"},
      {"widescreen not offered", nullptr, [](M *m) { launcher_model_toggle_widescreen(m); return kNoCheck; },
       &S::widescreen, nullptr, 0},
      {"widescreen offered flips", [](M &m) { m.widescreen_offered = true; },
       [](M *m) { launcher_model_toggle_widescreen(m); return kNoCheck; }, &S::widescreen, nullptr, 1},
      {"adaptive not offered", nullptr, [](M *m) { launcher_model_toggle_adaptive_view(m); return kNoCheck; },
       &S::adaptive_view, nullptr, 0},
      {"adaptive offered flips", [](M &m) { m.adaptive_view_offered = true; },
       [](M *m) { launcher_model_toggle_adaptive_view(m); return kNoCheck; }, &S::adaptive_view, nullptr, 1},
      {"no layouts: no change", [](M &m) { m.settings.display_layout = 2; },
       [](M *m) { launcher_model_cycle_display_layout(m); return kNoCheck; }, &S::display_layout, nullptr, 2,
       kNoCheck, launcher_model_display_layout_label, "Default"},
      {"layouts: last wraps to first",
       [](M &m) {
         // Layouts follow the same pattern as the aspect table: three entries, and the step after
         // index 2 is 0. Without a list the index stays as stored and the label reads "Default".
         m.layouts = kLayouts;
         m.layout_count = 3;
         m.settings.display_layout = 2;
       },
       [](M *m) { launcher_model_cycle_display_layout(m); return kNoCheck; }, &S::display_layout, nullptr, 0,
       kNoCheck, launcher_model_display_layout_label, "Stacked"},
      {"layouts: negative index gives 1",
       [](M &m) {
         // -4 counts as 0, so one step gives 1. A plain (index + 1) % count would yield 0 here and
         // fail the row.
         m.layouts = kLayouts;
         m.layout_count = 3;
         m.settings.display_layout = -4;
       },
       [](M *m) { launcher_model_cycle_display_layout(m); return kNoCheck; }, &S::display_layout, nullptr, 1,
       kNoCheck, launcher_model_display_layout_label, "Side by side"},
      {"layout label clamps",
       [](M &m) {
         // Index 8 is held at the last of the three layouts for display only.
         m.layouts = kLayouts;
         m.layout_count = 3;
         m.settings.display_layout = 8;
       },
       nullptr, nullptr, nullptr, 0, kNoCheck, launcher_model_display_layout_label, "Single"},
      {"layout label without a model", nullptr, nullptr, nullptr, nullptr, 0, kNoCheck,
       [](const M *) { return launcher_model_display_layout_label(nullptr); }, "Default"},
      {"cells without a profile: no change", [](M &m) { m.settings.ws_cells = 3; },
       [](M *m) { return launcher_model_ws_cells_delta(m, 2); }, &S::ws_cells, nullptr, 3, 3},
      {"cells 0 counts as 8", [](M &m) { m.profile = CellsProfile(); },
       [](M *m) { return launcher_model_ws_cells_delta(m, 1); }, &S::ws_cells, nullptr, 9, 9,
       launcher_model_ws_cells_label, "9 cells"},
      {"cells clamp high",
       [](M &m) {
         // 15 + 5 = 20 is cut to the upper limit of 16. An unset 0 counts as 8 before the delta is
         // added, so a delta of 1 gives 9.
         m.profile = CellsProfile();
         m.settings.ws_cells = 15;
       },
       [](M *m) { return launcher_model_ws_cells_delta(m, 5); }, &S::ws_cells, nullptr, 16, 16},
      {"cells clamp low",
       [](M &m) {
         // 2 - 5 = -3 is raised to 1 and not to 0, because a stored 0 would be read as the default
         // of 8 again.
         m.profile = CellsProfile();
         m.settings.ws_cells = 2;
       },
       [](M *m) { return launcher_model_ws_cells_delta(m, -5); }, &S::ws_cells, nullptr, 1, 1},
      {"cells label for 0", nullptr, nullptr, nullptr, nullptr, 0, kNoCheck, launcher_model_ws_cells_label,
       "8 cells"},
      {"cells label clamps", [](M &m) { m.settings.ws_cells = 40; }, nullptr, nullptr, nullptr, 0, kNoCheck,
       launcher_model_ws_cells_label, "16 cells"},
  });

  // Which built-in aspects a mask offers: 4:3 always, 16:9 on bit 1, 21:9 on bit 2.
  struct MaskRow {
    // Only bits 1 and 2 have an effect. Mask 1 is listed to show that bit 0 neither adds nor
    // removes anything: 4:3 is offered without it.
    int32_t mask;
    bool kinds[4];  // kinds 0, 1, 2 and an unknown 3
  };
  const MaskRow masks[] = {
      {0, {true, false, false, false}},
      {2, {true, true, false, false}},
      {4, {true, false, true, false}},
      {6, {true, true, true, false}},
      {1, {true, false, false, false}},
  };
  for (const MaskRow &r : masks) {
    auto m = std::make_unique<M>();
    m->aspect_mask = r.mask;
    // Kind 3 has no aspect behind it and must be refused under each mask in the list.
    for (int kind = 0; kind < 4; ++kind)
      EXPECT_EQ(launcher_model_aspect_offered(m.get(), kind), r.kinds[kind]) << "mask " << r.mask << " kind " << kind;
    // A negative kind has to be refused before it is used as a shift count, which would be
    // undefined.
    EXPECT_FALSE(launcher_model_aspect_offered(m.get(), -1)) << "mask " << r.mask;
  }
}

// Supersampling runs from 1 to 4: 0 and -2 count as 1 and move to 2, while 4 and 7 go to 1.
// Antialiasing steps through 0, 2, 4 and 8; unlisted values such as 3 and 6 return to 0 when
// cycled, but the label shows them as "On", since some antialiasing is stored.
TEST(ModelSettings, Renderer) {
  // Static, so that the captureless lambdas below can name it. Of its 600 characters 511 are kept.
  // The length is measured with strnlen bounded by the field, so a missing terminator would be
  // counted as 512 and not read past the end.
  static const std::string kLongPath(600, 'p');
  // Renderer labels come from the model's own list first, then from the profile's pair, then from
  // the built-in "Software" and "OpenGL". The count is 4 with the four-entry list, 2 without a
  // list, and 0 without a model.
  RunRows({
      {"count with a list", FourRendererList, [](M *m) { return launcher_model_renderer_count(m); }, nullptr,
       nullptr, 0, 4},
      {"count without a list", nullptr, [](M *m) { return launcher_model_renderer_count(m); }, nullptr, nullptr, 0,
       2},
      {"count without a model", nullptr, [](M *) { return launcher_model_renderer_count(nullptr); }, nullptr,
       nullptr, 0, 0},
      {"label_at 5 of a two-entry list is empty", TwoRendererList, nullptr, nullptr, nullptr, 0, kNoCheck,
       [](const M *m) { return launcher_model_renderer_label_at(m, 5); }, ""},
      {"label_at -1 of a list is empty", TwoRendererList, nullptr, nullptr, nullptr, 0, kNoCheck,
       [](const M *m) { return launcher_model_renderer_label_at(m, -1); }, ""},
      {"label_at 1 of a list", TwoRendererList, nullptr, nullptr, nullptr, 0, kNoCheck,
       [](const M *m) { return launcher_model_renderer_label_at(m, 1); }, "OpenGL 3.3"},
      {"label_at 0 of the profile pair", [](M &m) { m.profile = ListsProfile(); }, nullptr, nullptr, nullptr, 0,
       kNoCheck, [](const M *m) { return launcher_model_renderer_label_at(m, 0); }, "Accelerated"},
      {"label_at 3 of the profile pair", [](M &m) { m.profile = ListsProfile(); }, nullptr, nullptr, nullptr, 0,
       kNoCheck, [](const M *m) { return launcher_model_renderer_label_at(m, 3); }, "Software"},
      {"label_at 0 built in", nullptr, nullptr, nullptr, nullptr, 0, kNoCheck,
       [](const M *m) { return launcher_model_renderer_label_at(m, 0); }, "Software"},
      {"label_at 4 built in", nullptr, nullptr, nullptr, nullptr, 0, kNoCheck,
       [](const M *m) { return launcher_model_renderer_label_at(m, 4); }, "OpenGL"},
      {"label_at without a model", nullptr, nullptr, nullptr, nullptr, 0, kNoCheck,
       [](const M *) { return launcher_model_renderer_label_at(nullptr, 0); }, ""},
      {"label of a list clamps",
       [](M &m) {
         // The label of the current renderer clamps, so 9 shows "D", the fourth entry. Asking
         // label_at for an index outside a list gives an empty text instead.
         FourRendererList(m);
         m.settings.renderer = 9;
       },
       nullptr, nullptr, nullptr, 0, kNoCheck, launcher_model_renderer_label, "D"},
      {"label of the pair for 2",
       [](M &m) {
         // No list is set, so the profile's pair applies; 2 is nonzero and reads the second label.
         m.profile = ListsProfile();
         m.settings.renderer = 2;
       },
       nullptr, nullptr, nullptr, 0, kNoCheck, launcher_model_renderer_label, "Software"},
      {"label built in for 0", nullptr, nullptr, nullptr, nullptr, 0, kNoCheck, launcher_model_renderer_label,
       "Software"},
      {"toggle through a list wraps",
       [](M &m) {
         // 3 is the last of four entries, so the toggle acts as a cycle and wraps to 0.
         FourRendererList(m);
         m.settings.renderer = 3;
       },
       [](M *m) { launcher_model_toggle_renderer(m); return kNoCheck; }, &S::renderer, nullptr, 0},
      {"toggle through a list steps",
       [](M &m) {
         // With more than two renderers the toggle steps onward, 1 to 2. Without a list it only
         // flips: 0 becomes 1 and a stored 5 becomes 0.
         FourRendererList(m);
         m.settings.renderer = 1;
       },
       [](M *m) { launcher_model_toggle_renderer(m); return kNoCheck; }, &S::renderer, nullptr, 2},
      {"toggle without a list from 0", nullptr, [](M *m) { launcher_model_toggle_renderer(m); return kNoCheck; },
       &S::renderer, nullptr, 1, kNoCheck, launcher_model_renderer_label, "OpenGL"},
      {"toggle without a list from 5", [](M &m) { m.settings.renderer = 5; },
       [](M *m) { launcher_model_toggle_renderer(m); return kNoCheck; }, &S::renderer, nullptr, 0},
      {"set_renderer not offered", FourRendererList,
       [](M *m) { launcher_model_set_renderer(m, 2); return kNoCheck; }, &S::renderer, nullptr, 0},
      {"set_renderer clamps to the list",
       [](M &m) {
         // The list has four entries, so 7 is stored as index 3. Without the offered flag the
         // request is dropped, as the row before shows.
         FourRendererList(m);
         m.renderer_offered = true;
       },
       [](M *m) { launcher_model_set_renderer(m, 7); return kNoCheck; }, &S::renderer, nullptr, 3},
      {"set_renderer clamps to two without a list", [](M &m) { m.renderer_offered = true; },
       [](M *m) { launcher_model_set_renderer(m, 5); return kNoCheck; }, &S::renderer, nullptr, 1},
      {"set_renderer clamps low",
       [](M &m) {
         // Starts from 1 so that the clamp of -3 to 0 is visible as a change. Without a list the
         // valid range is 0 to 1, and 5 is stored as 1.
         m.renderer_offered = true;
         m.settings.renderer = 1;
       },
       [](M *m) { launcher_model_set_renderer(m, -3); return kNoCheck; }, &S::renderer, nullptr, 0},
      {"shader path switches the output to OpenGL",
       [](M &m) {
         // Choosing a shader also moves the output to OpenGL. The renderer starts at 3, so the
         // switch has something to override, and the text check confirms that the path itself was
         // stored.
         FourRendererList(m);
         m.shader_offered = true;
         m.settings.renderer = 3;
       },
       [](M *m) { launcher_model_set_shader_path(m, "crt.glslp"); return kNoCheck; }, &S::output_method, nullptr, 2,
       kNoCheck, [](const M *m) -> const char * { return m->settings.shader_path; }, "crt.glslp"},
      {"shader path switches the renderer to 1",
       [](M &m) {
         // The same call checked for its other effect: the renderer changes from 3 to 1 together
         // with output_method 2. Updating only one of them would leave the two settings in
         // disagreement.
         FourRendererList(m);
         m.shader_offered = true;
         m.settings.renderer = 3;
       },
       [](M *m) { launcher_model_set_shader_path(m, "crt.glslp"); return kNoCheck; }, &S::renderer, nullptr, 1},
      {"shader path not offered",
       [](M &m) {
         // Without the offered flag the call must do nothing at all: the renderer stays at 3 and
         // no path is stored.
         m.settings.renderer = 3;
       },
       [](M *m) { launcher_model_set_shader_path(m, "crt.glslp"); return kNoCheck; }, &S::renderer, nullptr, 3,
       kNoCheck, [](const M *m) -> const char * { return m->settings.shader_path; }, ""},
      {"empty shader path leaves the output",
       [](M &m) {
         // A null path removes the stored shader. No shader needs OpenGL then, so output_method
         // keeps its 0.
         m.shader_offered = true;
         std::strcpy(m.settings.shader_path, "old.glslp");
       },
       [](M *m) { launcher_model_set_shader_path(m, nullptr); return kNoCheck; }, &S::output_method, nullptr, 0,
       kNoCheck, [](const M *m) -> const char * { return m->settings.shader_path; }, ""},
      {"long shader path is cut to 511 bytes", [](M &m) { m.shader_offered = true; },
       [](M *m) { launcher_model_set_shader_path(m, kLongPath.c_str()); return kNoCheck; }, nullptr,
       [](const M &m) { return static_cast<int>(strnlen(m.settings.shader_path, sizeof m.settings.shader_path)); },
       511},
      {"clearing keeps the OpenGL output",
       [](M &m) {
         // Clearing is not the reverse of setting: the earlier output is not remembered, so
         // output_method stays at 2 after the path is gone.
         m.shader_offered = true;
         std::strcpy(m.settings.shader_path, "crt.glslp");
         m.settings.output_method = 2;
         m.settings.renderer = 1;
       },
       [](M *m) { launcher_model_clear_shader_path(m); return kNoCheck; }, &S::output_method, nullptr, 2, kNoCheck,
       [](const M *m) -> const char * { return m->settings.shader_path; }, ""},
      {"clearing keeps the renderer",
       [](M &m) {
         // The second half of the same check: the renderer stays at 1 when the shader is removed.
         m.shader_offered = true;
         std::strcpy(m.settings.shader_path, "crt.glslp");
         m.settings.output_method = 2;
         m.settings.renderer = 1;
       },
       [](M *m) { launcher_model_clear_shader_path(m); return kNoCheck; }, &S::renderer, nullptr, 1},
      {"clearing not offered", [](M &m) { std::strcpy(m.settings.shader_path, "crt.glslp"); },
       [](M *m) { launcher_model_clear_shader_path(m); return kNoCheck; }, nullptr, nullptr, 0, kNoCheck,
       [](const M *m) -> const char * { return m->settings.shader_path; }, "crt.glslp"},
      {"supersampling 0 counts as 1", nullptr, [](M *m) { launcher_model_cycle_supersampling(m); return kNoCheck; },
       &S::supersampling, nullptr, 2, kNoCheck, launcher_model_supersampling_label, "2x"},
      {"supersampling 3 cycles to 4", [](M &m) { m.settings.supersampling = 3; },
       [](M *m) { launcher_model_cycle_supersampling(m); return kNoCheck; }, &S::supersampling, nullptr, 4},
      {"supersampling 4 wraps to 1", [](M &m) { m.settings.supersampling = 4; },
       [](M *m) { launcher_model_cycle_supersampling(m); return kNoCheck; }, &S::supersampling, nullptr, 1,
       kNoCheck, launcher_model_supersampling_label, "1x"},
      {"supersampling 7 becomes 1", [](M &m) { m.settings.supersampling = 7; },
       [](M *m) { launcher_model_cycle_supersampling(m); return kNoCheck; }, &S::supersampling, nullptr, 1},
      {"negative supersampling becomes 2", [](M &m) { m.settings.supersampling = -2; },
       [](M *m) { launcher_model_cycle_supersampling(m); return kNoCheck; }, &S::supersampling, nullptr, 2},
      {"supersampling label 3", [](M &m) { m.settings.supersampling = 3; }, nullptr, nullptr, nullptr, 0, kNoCheck,
       launcher_model_supersampling_label, "3x"},
      {"supersampling label caps at 4", [](M &m) { m.settings.supersampling = 9; }, nullptr, nullptr, nullptr, 0,
       kNoCheck, launcher_model_supersampling_label, "4x"},
      {"aa 0 cycles to 2", nullptr, [](M *m) { launcher_model_cycle_aa(m); return kNoCheck; }, &S::antialiasing,
       nullptr, 2, kNoCheck, launcher_model_aa_label, "2x"},
      {"aa 4 cycles to 8", [](M &m) { m.settings.antialiasing = 4; },
       [](M *m) { launcher_model_cycle_aa(m); return kNoCheck; }, &S::antialiasing, nullptr, 8, kNoCheck,
       launcher_model_aa_label, "8x"},
      {"aa 8 cycles to 0", [](M &m) { m.settings.antialiasing = 8; },
       [](M *m) { launcher_model_cycle_aa(m); return kNoCheck; }, &S::antialiasing, nullptr, 0, kNoCheck,
       launcher_model_aa_label, "Off"},
      {"aa 3 becomes 0", [](M &m) { m.settings.antialiasing = 3; },
       [](M *m) { launcher_model_cycle_aa(m); return kNoCheck; }, &S::antialiasing, nullptr, 0},
      {"aa 6 becomes 0", [](M &m) { m.settings.antialiasing = 6; },
       [](M *m) { launcher_model_cycle_aa(m); return kNoCheck; }, &S::antialiasing, nullptr, 0},
      {"aa 3 shows On", [](M &m) { m.settings.antialiasing = 3; }, nullptr, nullptr, nullptr, 0, kNoCheck,
       launcher_model_aa_label, "On"},
      {"aa 16 shows On", [](M &m) { m.settings.antialiasing = 16; }, nullptr, nullptr, nullptr, 0, kNoCheck,
       launcher_model_aa_label, "On"},
      {"geometry correction turns on", nullptr, [](M *m) { return launcher_model_toggle_geometry_correction(m); },
       &S::geometry_correction, nullptr, 1, 1},
      {"geometry correction inert below 2x", [](M &m) { m.settings.geometry_correction = 1; },
       [](M *m) { return static_cast<int>(launcher_model_geometry_correction_inert(m)); }, nullptr, nullptr, 0, 1},
      {"geometry correction live at 2x",
       [](M &m) {
         // The correction is inert only while it is switched on and supersampling is below 2. Here
         // 2 is enough, so the answer is 0. In the row above, supersampling is 0 and the answer is
         // 1. Switched off, it is not called inert either.
         m.settings.geometry_correction = 1;
         m.settings.supersampling = 2;
       },
       [](M *m) { return static_cast<int>(launcher_model_geometry_correction_inert(m)); }, nullptr, nullptr, 0, 0},
      {"geometry correction off is not inert", nullptr,
       [](M *m) { return static_cast<int>(launcher_model_geometry_correction_inert(m)); }, nullptr, nullptr, 0, 0},
      {"perspective texturing flips", nullptr,
       [](M *m) { launcher_model_toggle_perspective_texturing(m); return kNoCheck; }, &S::perspective_texturing,
       nullptr, 1},
      {"screen kind built-in wraps", [](M &m) { m.settings.screen_kind = 3; },
       [](M *m) { launcher_model_cycle_screen_kind(m); return kNoCheck; }, &S::screen_kind, nullptr, 0, kNoCheck,
       launcher_model_screen_kind_label, "Raw"},
      {"screen kind negative gives 1", [](M &m) { m.settings.screen_kind = -2; },
       [](M *m) { launcher_model_cycle_screen_kind(m); return kNoCheck; }, &S::screen_kind, nullptr, 1, kNoCheck,
       launcher_model_screen_kind_label, "CRT"},
      {"screen kind of a profile list steps past 4",
       [](M &m) {
         // The built-in list would wrap from 3 to 0. The profile's five kinds allow index 4, so
         // the limit has to come from the profile's count.
         m.profile = ListsProfile();
         m.settings.screen_kind = 3;
       },
       [](M *m) { launcher_model_cycle_screen_kind(m); return kNoCheck; }, &S::screen_kind, nullptr, 4, kNoCheck,
       launcher_model_screen_kind_label, "Classic"},
      {"screen kind of a profile list wraps",
       [](M &m) {
         // 4 is the last of the five profile kinds, and the next step returns to 0.
         m.profile = ListsProfile();
         m.settings.screen_kind = 4;
       },
       [](M *m) { launcher_model_cycle_screen_kind(m); return kNoCheck; }, &S::screen_kind, nullptr, 0},
      {"screen kind label clamps built in", [](M &m) { m.settings.screen_kind = 9; }, nullptr, nullptr, nullptr, 0,
       kNoCheck, launcher_model_screen_kind_label, "Trinitron"},
  });
}

// Stored vsync values are 1 for on, 2 for off and 3 for adaptive. Zero means unset and is treated
// as on: it shows "On" and cycles to 2, just as 1 would. The cycle never stores 0 again.
TEST(ModelSettings, PacingAndRewind) {
  // Interpolation rates start at 0, which means the display's own refresh rate, then go from 90 up
  // to 240 and back to 0. A rate outside the list, such as 100, becomes 90, the first fixed rate.
  // Rewind and frame blend follow their offered flags, while frame interpolation, FMV skipping and
  // turbo loads have no such guard in these rows.
  RunRows({
      {"frame blend not offered", nullptr, [](M *m) { launcher_model_toggle_frame_blend(m); return kNoCheck; },
       &S::frame_blend, nullptr, 0},
      {"frame blend offered flips", [](M &m) { m.frame_blend_offered = true; },
       [](M *m) { launcher_model_toggle_frame_blend(m); return kNoCheck; }, &S::frame_blend, nullptr, 1},
      {"run-ahead not offered", nullptr, [](M *m) { launcher_model_set_run_ahead(m, 2); return kNoCheck; },
       &S::run_ahead, nullptr, 0},
      {"run-ahead clamps high", [](M &m) { m.run_ahead_offered = true; },
       [](M *m) { launcher_model_set_run_ahead(m, 9); return kNoCheck; }, &S::run_ahead, nullptr, 4},
      {"run-ahead clamps low",
       [](M &m) {
         // Run-ahead is clamped to 0 to 4: 9 is stored as 4 and -1 as 0. It starts at 3 here so
         // that the lower clamp shows as a change.
         m.run_ahead_offered = true;
         m.settings.run_ahead = 3;
       },
       [](M *m) { launcher_model_set_run_ahead(m, -1); return kNoCheck; }, &S::run_ahead, nullptr, 0},
      {"set_vsync 4 is ignored",
       [](M &m) {
         // Unlike run-ahead, an invalid vsync value is ignored and not clamped: the request for 4
         // leaves the stored 1, where clamping would have selected adaptive.
         m.vsync_offered = true;
         m.settings.vsync = 1;
       },
       [](M *m) { launcher_model_set_vsync(m, 4); return kNoCheck; }, &S::vsync, nullptr, 1},
      {"set_vsync 3", [](M &m) { m.vsync_offered = true; },
       [](M *m) { launcher_model_set_vsync(m, 3); return kNoCheck; },
       &S::vsync, nullptr, 3, kNoCheck, launcher_model_vsync_label, "Adaptive"},
      {"set_vsync not offered", [](M &m) { m.settings.vsync = 1; },
       [](M *m) { launcher_model_set_vsync(m, 2); return kNoCheck; }, &S::vsync, nullptr, 1},
      {"stored vsync 0 shows On", nullptr, nullptr, nullptr, nullptr, 0, kNoCheck, launcher_model_vsync_label, "On"},
      {"stored vsync 0 cycles to 2", [](M &m) { m.vsync_offered = true; },
       [](M *m) { launcher_model_cycle_vsync(m); return kNoCheck; }, &S::vsync, nullptr, 2, kNoCheck,
       launcher_model_vsync_label, "Off"},
      {"vsync 3 cycles to 1",
       [](M &m) {
         // Adaptive is the last of the three modes, and the wrap goes to 1, not to the unset 0.
         m.vsync_offered = true;
         m.settings.vsync = 3;
       },
       [](M *m) { launcher_model_cycle_vsync(m); return kNoCheck; }, &S::vsync, nullptr, 1},
      {"vsync 2 cycles to 3",
       [](M &m) {
         // Off is in the middle of the cycle, so the next step is adaptive and not on. The two-way
         // toggle below differs in this.
         m.vsync_offered = true;
         m.settings.vsync = 2;
       },
       [](M *m) { launcher_model_cycle_vsync(m); return kNoCheck; }, &S::vsync, nullptr, 3},
      {"cycle vsync not offered", [](M &m) { m.settings.vsync = 1; },
       [](M *m) { launcher_model_cycle_vsync(m); return kNoCheck; }, &S::vsync, nullptr, 1},
      {"toggle vsync from off",
       [](M &m) {
         // The toggle treats vsync as a plain switch: from off it goes to on and passes over
         // adaptive.
         m.vsync_offered = true;
         m.settings.vsync = 2;
       },
       [](M *m) { launcher_model_toggle_vsync(m); return kNoCheck; }, &S::vsync, nullptr, 1},
      {"toggle vsync from adaptive",
       [](M &m) {
         // Adaptive counts as switched on, so the toggle turns it off. The cycle would go from 3
         // to 1 instead.
         m.vsync_offered = true;
         m.settings.vsync = 3;
       },
       [](M *m) { launcher_model_toggle_vsync(m); return kNoCheck; }, &S::vsync, nullptr, 2},
      {"toggle vsync not offered", [](M &m) { m.settings.vsync = 1; },
       [](M *m) { launcher_model_toggle_vsync(m); return kNoCheck; }, &S::vsync, nullptr, 1},
      {"vsync label without a model", nullptr, nullptr, nullptr, nullptr, 0, kNoCheck,
       [](const M *) { return launcher_model_vsync_label(nullptr); }, "On"},
      {"frame interpolation turns on", nullptr, [](M *m) { return launcher_model_toggle_frame_interp(m); },
       &S::frame_interp, nullptr, 1, 1},
      {"interp 0 cycles to 90", nullptr, [](M *m) { return launcher_model_cycle_interp_fps(m); }, &S::interp_fps,
       nullptr, 90, 90, launcher_model_interp_fps_label, "90 fps"},
      {"interp 165 cycles to 240", [](M &m) { m.settings.interp_fps = 165; },
       [](M *m) { return launcher_model_cycle_interp_fps(m); }, &S::interp_fps, nullptr, 240, 240},
      {"interp 240 cycles to display refresh", [](M &m) { m.settings.interp_fps = 240; },
       [](M *m) { return launcher_model_cycle_interp_fps(m); }, &S::interp_fps, nullptr, 0, 0,
       launcher_model_interp_fps_label, "Display refresh"},
      {"interp 100 becomes 90", [](M &m) { m.settings.interp_fps = 100; },
       [](M *m) { return launcher_model_cycle_interp_fps(m); }, &S::interp_fps, nullptr, 90, 90},
      {"rewind not offered", nullptr, [](M *m) { launcher_model_toggle_rewind_enabled(m); return kNoCheck; },
       &S::rewind_enabled, nullptr, 0},
      {"rewind offered flips", [](M &m) { m.rewind_offered = true; },
       [](M *m) { launcher_model_toggle_rewind_enabled(m); return kNoCheck; }, &S::rewind_enabled, nullptr, 1},
      {"depth 50 cycles to 100",
       [](M &m) {
         // Depths go from 50 to 200 in the cycle, and the label repeats the stored number when it
         // is one of the listed depths, as it does for 100 and 150.
         m.rewind_offered = true;
         m.settings.rewind_depth = 50;
       },
       [](M *m) { launcher_model_cycle_rewind_depth(m); return kNoCheck; }, &S::rewind_depth, nullptr, 100,
       kNoCheck, launcher_model_rewind_depth_label, "100"},
      {"depth 200 wraps to 50",
       [](M &m) {
         // 200 is the deepest setting, and the next step starts over at 50.
         m.rewind_offered = true;
         m.settings.rewind_depth = 200;
       },
       [](M *m) { launcher_model_cycle_rewind_depth(m); return kNoCheck; }, &S::rewind_depth, nullptr, 50},
      {"depth 75 becomes 100",
       [](M &m) {
         // 75 is not a listed depth and is treated as 50, so one step gives 100. The label follows
         // the same rule and shows "50" for a stored 75, which keeps the display and the next step
         // consistent.
         m.rewind_offered = true;
         m.settings.rewind_depth = 75;
       },
       [](M *m) { launcher_model_cycle_rewind_depth(m); return kNoCheck; }, &S::rewind_depth, nullptr, 100},
      {"depth not offered", [](M &m) { m.settings.rewind_depth = 50; },
       [](M *m) { launcher_model_cycle_rewind_depth(m); return kNoCheck; }, &S::rewind_depth, nullptr, 50},
      {"depth 75 shows 50", [](M &m) { m.settings.rewind_depth = 75; }, nullptr, nullptr, nullptr, 0, kNoCheck,
       launcher_model_rewind_depth_label, "50"},
      {"depth 150 shows 150", [](M &m) { m.settings.rewind_depth = 150; }, nullptr, nullptr, nullptr, 0, kNoCheck,
       launcher_model_rewind_depth_label, "150"},
      {"depth label without a model", nullptr, nullptr, nullptr, nullptr, 0, kNoCheck,
       [](const M *) {
         // The cycle must return early on a null model, and the label then shows the first depth.
         launcher_model_cycle_rewind_depth(nullptr);
         return launcher_model_rewind_depth_label(nullptr);
       },
       "50"},
      {"interval 15 cycles to 30",
       [](M &m) {
         // The row also checks the label, so the stored number and the text shown for it have to
         // agree.
         m.rewind_offered = true;
         m.settings.rewind_interval = 15;
       },
       [](M *m) { launcher_model_cycle_rewind_interval(m); return kNoCheck; }, &S::rewind_interval, nullptr, 30,
       kNoCheck, launcher_model_rewind_interval_label, "30"},
      {"interval 30 wraps to 1",
       [](M &m) {
         // 30 is the longest interval and wraps to 1, the shortest. An interval of 0 is not part
         // of the cycle.
         m.rewind_offered = true;
         m.settings.rewind_interval = 30;
       },
       [](M *m) { launcher_model_cycle_rewind_interval(m); return kNoCheck; }, &S::rewind_interval, nullptr, 1,
       kNoCheck, launcher_model_rewind_interval_label, "1"},
      {"interval 12 cycles to 15",
       [](M &m) {
         // 12 is a step of its own and is followed by 15. An unlisted value such as 7 behaves
         // differently and goes to 30.
         m.rewind_offered = true;
         m.settings.rewind_interval = 12;
       },
       [](M *m) { launcher_model_cycle_rewind_interval(m); return kNoCheck; }, &S::rewind_interval, nullptr, 15},
      {"interval 7 shows 15", [](M &m) { m.settings.rewind_interval = 7; }, nullptr, nullptr, nullptr, 0, kNoCheck,
       launcher_model_rewind_interval_label, "15"},
      {"interval 7 cycles to 30",
       [](M &m) {
         // 7 is not in the list and counts as 15, which is also what its label shows. The step
         // therefore leads to 30 and not to the next larger listed value.
         m.rewind_offered = true;
         m.settings.rewind_interval = 7;
       },
       [](M *m) { launcher_model_cycle_rewind_interval(m); return kNoCheck; }, &S::rewind_interval, nullptr, 30},
      {"interval not offered", [](M &m) { m.settings.rewind_interval = 15; },
       [](M *m) { launcher_model_cycle_rewind_interval(m); return kNoCheck; }, &S::rewind_interval, nullptr, 15},
      {"interval label without a model", nullptr, nullptr, nullptr, nullptr, 0, kNoCheck,
       [](const M *) { return launcher_model_rewind_interval_label(nullptr); }, "15"},
      {"skip FMV turns on", nullptr, [](M *m) { return launcher_model_toggle_skip_fmv(m); }, &S::skip_fmv, nullptr, 1,
       1},
      {"turbo loads turns off", [](M &m) { m.settings.turbo_loads = 1; },
       [](M *m) { return launcher_model_toggle_turbo_loads(m); }, &S::turbo_loads, nullptr, 0, 0},
  });
}

// Reads the second player's dead zone. An int32_t member pointer cannot name an array element,
// which is why the rows use get for it. The first player's value is covered by the result and the
// label.
int Player2Deadzone(const M &m) { return m.settings.deadzone_pct[1]; }

// A dead zone is held to 0 to 50, rounded down to a multiple of 5 and then moved one step. 47
// becomes 45 and gives 50; 13 becomes 10 and gives 15; 80 becomes 50 and wraps to 0; -20 becomes 0
// and gives 5. Both players end up with the same value.
void Deadzones(M &m, int p1) {
  m.settings.deadzone_pct[0] = p1;
  m.settings.deadzone_pct[1] = 33;  // never a cycle result: proves player 2 follows
}

// Sample rates include 32040 and 32000 as separate steps: the first leads to the second, and 48000
// wraps back to 32040. A rate outside the list, such as 22050, is followed by 32000, just as if it
// were 32040. Volume is clamped to 0 to 100 and does not wrap, so 95 + 10 gives 100.
TEST(ModelSettings, AudioAndDeadZone) {
  // Static for the captureless lambda that uses it. 200 characters are cut to 127, and the bounded
  // strnlen would report a larger count if the terminator were missing.
  static const std::string kLongName(200, 'd');
  // The INT_MAX row needs care in the operation: 50 + INT_MAX does not fit an int, and signed
  // overflow is undefined, so the limit has to be applied without that plain sum. A null device
  // name resets the choice, and the label then shows "(system default)".
  RunRows({
      {"32040 cycles to 32000", [](M &m) { m.settings.audio_freq = 32040; },
       [](M *m) { launcher_model_cycle_freq(m); return kNoCheck; }, &S::audio_freq, nullptr, 32000},
      {"44100 cycles to 48000", [](M &m) { m.settings.audio_freq = 44100; },
       [](M *m) { launcher_model_cycle_freq(m); return kNoCheck; }, &S::audio_freq, nullptr, 48000},
      {"48000 wraps to 32040", [](M &m) { m.settings.audio_freq = 48000; },
       [](M *m) { launcher_model_cycle_freq(m); return kNoCheck; }, &S::audio_freq, nullptr, 32040},
      {"22050 becomes 32000", [](M &m) { m.settings.audio_freq = 22050; },
       [](M *m) { launcher_model_cycle_freq(m); return kNoCheck; }, &S::audio_freq, nullptr, 32000},
      {"volume clamps high", [](M &m) { m.settings.volume = 95; },
       [](M *m) { launcher_model_volume_delta(m, 10); return kNoCheck; }, &S::volume, nullptr, 100},
      {"volume clamps low", [](M &m) { m.settings.volume = 5; },
       [](M *m) { launcher_model_volume_delta(m, -10); return kNoCheck; }, &S::volume, nullptr, 0},
      {"volume steps", [](M &m) { m.settings.volume = 50; },
       [](M *m) { launcher_model_volume_delta(m, 7); return kNoCheck; }, &S::volume, nullptr, 57},
      {"volume survives a huge delta", [](M &m) { m.settings.volume = 50; },
       [](M *m) { launcher_model_volume_delta(m, INT_MAX); return kNoCheck; }, &S::volume, nullptr, 100},
      {"high-quality sound turns on", nullptr, [](M *m) { return launcher_model_toggle_spu_hq(m); }, &S::spu_hq,
       nullptr, 1, 1},
      {"audio device is set", nullptr,
       [](M *m) { launcher_model_set_audio_device(m, "USB Headset"); return kNoCheck; }, nullptr, nullptr, 0,
       kNoCheck, launcher_model_audio_device_label, "USB Headset"},
      {"null audio device is the system default", [](M &m) { std::strcpy(m.settings.audio_device, "USB"); },
       [](M *m) { launcher_model_set_audio_device(m, nullptr); return kNoCheck; }, nullptr, nullptr, 0, kNoCheck,
       launcher_model_audio_device_label, "(system default)"},
      {"long audio device is cut to 127 bytes", nullptr,
       [](M *m) { launcher_model_set_audio_device(m, kLongName.c_str()); return kNoCheck; }, nullptr,
       [](const M &m) { return static_cast<int>(strnlen(m.settings.audio_device, sizeof m.settings.audio_device)); },
       127},
      {"language steps", LanguageList, [](M *m) { launcher_model_cycle_language(m); return kNoCheck; },
       &S::language, nullptr, 1, kNoCheck, launcher_model_language_label, "Deutsch"},
      {"language wraps onto a null entry, shown empty",
       [](M &m) {
         // Index 2 is the null entry. Cycling does not skip it, and the label has to turn the null
         // pointer into an empty text that can be displayed.
         LanguageList(m);
         m.settings.language = 1;
       },
       [](M *m) { launcher_model_cycle_language(m); return kNoCheck; }, &S::language, nullptr, 2, kNoCheck,
       launcher_model_language_label, ""},
      {"language last wraps to first",
       [](M &m) {
         // Leaving the null entry works like any other step: the count is 3, so index 2 wraps to
         // 0.
         LanguageList(m);
         m.settings.language = 2;
       },
       [](M *m) { launcher_model_cycle_language(m); return kNoCheck; }, &S::language, nullptr, 0, kNoCheck,
       launcher_model_language_label, "English"},
      {"no language list: no change", [](M &m) { m.settings.language = 1; },
       [](M *m) { launcher_model_cycle_language(m); return kNoCheck; }, &S::language, nullptr, 1, kNoCheck,
       launcher_model_language_label, ""},
      {"language label clamps",
       [](M &m) {
         // A negative index is shown as the first language. Without a list the label is empty, and
         // cycling leaves the stored index as it is.
         LanguageList(m);
         m.settings.language = -3;
       },
       nullptr, nullptr, nullptr, 0, kNoCheck, launcher_model_language_label, "English"},
      {"dead zone 47 cycles to 50", [](M &m) { Deadzones(m, 47); },
       [](M *m) { return launcher_model_cycle_deadzone_pct(m); }, nullptr, Player2Deadzone, 50, 50,
       launcher_model_deadzone_pct_label, "50%"},
      {"dead zone 50 wraps to 0", [](M &m) { Deadzones(m, 50); },
       [](M *m) { return launcher_model_cycle_deadzone_pct(m); }, nullptr, Player2Deadzone, 0, 0,
       launcher_model_deadzone_pct_label, "0%"},
      {"dead zone 80 clamps, then wraps to 0", [](M &m) { Deadzones(m, 80); },
       [](M *m) { return launcher_model_cycle_deadzone_pct(m); }, nullptr, Player2Deadzone, 0, 0,
       launcher_model_deadzone_pct_label, "0%"},
      {"dead zone 13 rounds down, then steps", [](M &m) { Deadzones(m, 13); },
       [](M *m) { return launcher_model_cycle_deadzone_pct(m); }, nullptr, Player2Deadzone, 15, 15,
       launcher_model_deadzone_pct_label, "15%"},
      {"negative dead zone steps to 5", [](M &m) { Deadzones(m, -20); },
       [](M *m) { return launcher_model_cycle_deadzone_pct(m); }, nullptr, Player2Deadzone, 5, 5,
       launcher_model_deadzone_pct_label, "5%"},
      {"dead zone label clamps", [](M &m) { Deadzones(m, 70); }, nullptr, nullptr, nullptr, 0, kNoCheck,
       launcher_model_deadzone_pct_label, "50%"},
  });
}

}  // namespace
