// The Features tab over the fake provider: list order and grouping, search,
// features hidden while off, "Enable all" / "Disable all" with their
// rollback, owner files and their picker, and the option editors' commits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/window/ui/file_browser.h"
#include "launcher/window/ui/mods_view.h"
#include "tests/launcher/mods/mod_frame_fixture.h"

namespace {

// Unlike the fake provider's helper of the same name, this one has no fallback for null, so
// callers must pass a real string.
template <size_t N>
void put(char (&dst)[N], const char *text) {
  std::snprintf(dst, N, "%s", text);
}

// Draws the Features page frame by frame over the fake provider from the base fixture. A typical
// test fills fake_, calls use_provider(), draws once so that the windows and ids exist, activates
// a widget and draws again before checking the provider's calls, the model or the logged text.
class ModFeatures : public ModFrameTest {
 protected:
  void SetUp() override {
    ModFrameTest::SetUp();
    // No desktop picker: pick_path then opens the built-in browser.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      const char *v = std::getenv(name);
      // The value is copied before unsetenv(), which may invalidate the pointer from getenv(). The
      // flag tells a variable that was empty from one that was not set, so TearDown() restores
      // only those that existed.
      saved_env_.push_back({name, v ? std::string(v) : std::string(), v != nullptr});
      unsetenv(name);
    }
  }
  void TearDown() override {
    // The picker state is global and would otherwise carry a callback or an open browser into the
    // next test.
    g_picker_callback = nullptr;
    g_picker_folder = 0;
    g_rom_picker = BuiltinPicker{};
    for (const auto &e : saved_env_)
      if (e.set) setenv(e.name, e.value.c_str(), 1);
    ModFrameTest::TearDown();
  }

  void draw() {
    frame([&] { draw_mod_features(model_.get(), theme_); });
  }

  ImGuiWindow *list() { return window_named("##mod_feature_list"); }
  ImGuiWindow *detail() { return window_named("##mod_feature_detail"); }

  // The switch of a listed feature.
  ImGuiID switch_id(const char *group_scope, const char *package_id, const char *id) {
    // The path repeats the page's id nesting of group, package and feature, so equal feature ids
    // in different packages get different switches.
    return id_in(list(), {group_scope, package_id, id, "##enabled"});
  }

  // Where each name first occurs in the frame's text, npos when absent.
  size_t at(const char *text) const { return log_.find(text); }

  struct SavedEnv {
    const char *name;
    std::string value;
    bool set;
  };
  std::vector<SavedEnv> saved_env_;
};

// Where one key decides, later keys often point the other way: "Alpha" in package "z" still sorts
// before "Beta" in package "a". Equal records must give false, as a strict ordering for sorting
// requires.
TEST(ModFeatureOrder, GroupThenNameThenPackageThenId) {
  auto feature = [](const char *group, const char *name, const char *package_id, const char *id) {
    ZazuroLauncherCModFeature f{};
    put(f.group, group);
    put(f.name, name);
    put(f.package_id, package_id);
    put(f.id, id);
    return f;
  };
  const struct {
    ZazuroLauncherCModFeature a, b;
    bool less;
  } cases[] = {
      {feature("", "Zed", "p", "z"), feature("Audio", "Alpha", "p", "a"), true},  // no group comes first
      {feature("Audio", "Alpha", "p", "a"), feature("", "Zed", "p", "z"), false},
      {feature("G", "Alpha", "z", "z"), feature("G", "Beta", "a", "a"), true},
      {feature("G", "Same", "a", "z"), feature("G", "Same", "b", "a"), true},
      {feature("G", "Same", "p", "a"), feature("G", "Same", "p", "b"), true},
      {feature("G", "Same", "p", "a"), feature("G", "Same", "p", "a"), false},
      {feature("G", "beta", "p", "a"), feature("G", "Zeta", "p", "a"), false},  // byte-wise: 'Z' < 'b'
  };
  for (const auto &c : cases)
    EXPECT_EQ(mod_feature_less(c.a, c.b), c.less) << c.a.group << "/" << c.a.name << " vs " << c.b.group << "/"
                                                   << c.b.name;
}

// Only commas split. Runs of them, or one at either end, add nothing, so ",*.a," yields just
// "*.a", and a null list counts as empty.
TEST(ModResourcePatterns, CommaPiecesUntrimmedWithoutEmptyOnes) {
  const struct {
    const char *patterns;
    std::vector<std::string> want;
  } cases[] = {{"*.a,,*.b", {"*.a", "*.b"}},
               {"*.bin", {"*.bin"}},
               {" *.a, *.b", {" *.a", " *.b"}},
               {",,", {}},
               {"", {}},
               {nullptr, {}},
               {",*.a,", {"*.a"}}};
  for (const auto &c : cases) EXPECT_EQ(mod_resource_patterns(c.patterns), c.want) << (c.patterns ? c.patterns : "");
}

// "display ana" takes its words from two fields, the group and the author, so a query need not fit
// inside one field. Maturity is stored as a number: 1 is found by "experimental" but not by
// "developer".
TEST(ModFeatureMatches, EveryListedFieldAndTheMaturityWord) {
  ZazuroLauncherCModFeature f{};
  put(f.name, "Widescreen");
  put(f.id, "wide");
  put(f.group, "Display");
  put(f.author, "Ana");
  put(f.description, "Shows more of the map.");
  put(f.package_name, "Visual pack");
  put(f.package_id, "org.visual");
  put(f.status, "Enabled");
  f.maturity = 1;
  const struct {
    const char *query;
    bool match;
  } cases[] = {{"", true},          {"WIDESCREEN", true}, {"display ana", true}, {"MORE OF", true},
               {"visual pack", true}, {"ORG.VISUAL", true}, {"enabled", true},   {"experimental", true},
               {"developer", false},  {"mode 7", false}};
  for (const auto &c : cases) EXPECT_EQ(mod_feature_matches(c.query, f), c.match) << c.query;
}

TEST_F(ModFeatures, NothingWithoutTheFeatureOperations) {
  fake_.add_feature("p", "a", "Alpha");
  use_provider();
  // One missing feature operation is enough for the page to draw nothing, not even the list
  // window.
  table_.feature_set_option = nullptr;
  draw();
  EXPECT_EQ(list(), nullptr);
  EXPECT_FALSE(logged("Alpha"));
}

TEST_F(ModFeatures, NoFeaturesShowsBothHints) {
  use_provider();
  draw();
  EXPECT_TRUE(logged("No mod features installed.")) << log_;
  EXPECT_TRUE(logged("Install or select a feature to configure it.")) << log_;
  EXPECT_EQ(model_->mod_selected_feature, 0);
}

// Features with an empty group appear under the heading "General", which comes first although
// "Camera" precedes it alphabetically. "Zoom" is added first and must end up last, so provider
// order decides only between equal records.
TEST_F(ModFeatures, SortedWithTheUngroupedFirstAndEqualRecordsInProviderOrder) {
  fake_.add_feature("p", "z", "Zoom", "Camera");
  fake_.add_feature("p", "b", "Bloom", "");
  // Three records equal in every sort key, told apart by package name only.
  for (const char *pkg : {"first-copy", "second-copy", "third-copy"}) put(fake_.add_feature("p", "d", "Dup", "Camera").row.package_name, pkg);
  fake_.add_feature("p", "a", "Aim", "Camera");
  use_provider();
  draw();
  const size_t general = at("General"), bloom = at("Bloom"), camera = at("Camera"), aim = at("Aim"),
               first = at("first-copy"), second = at("second-copy"), third = at("third-copy"), zoom = at("Zoom");
  // npos is the largest size_t, so a missing name on the right of EXPECT_LT would pass unnoticed;
  // presence is therefore asserted first.
  for (size_t p : {general, bloom, camera, aim, first, second, third, zoom}) ASSERT_NE(p, std::string::npos) << log_;
  EXPECT_LT(general, bloom);
  EXPECT_LT(bloom, camera);
  EXPECT_LT(camera, aim);
  EXPECT_LT(aim, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_LT(third, zoom);
}

TEST_F(ModFeatures, SearchByPackageIdListsTheFeatureUnderItsHeaderForcedOpen) {
  fake_.add_feature("org.zq.pack", "a", "Alpha", "Graphics");
  fake_.add_feature("org.other", "b", "Beta", "Graphics");
  // The detail pane shows a third, so only the list can name the first two.
  fake_.add_feature("org.third", "c", "Gamma", "Other");
  // The selection is an index in provider order, so 2 is "Gamma" wherever the list shows it.
  model_->mod_selected_feature = 2;
  use_provider();
  draw();
  // The user folds the group away...
  const ImGuiID header = id_in(list(), {"Graphics", "Graphics"});
  // ImGui keeps a header's open state as an integer in the window's storage under the header's id,
  // so writing 0 folds it without a click.
  list()->DC.StateStorage->SetInt(header, 0);
  draw();
  EXPECT_FALSE(logged("Alpha")) << log_;
  // ...and a search for the package id opens it with only that feature.
  put(model_->mod_search, "ZQ.PACK");
  draw();
  EXPECT_TRUE(logged("Graphics")) << log_;
  EXPECT_TRUE(logged("Alpha")) << log_;
  EXPECT_FALSE(logged("Beta")) << log_;
  put(model_->mod_search, "nothing like it");
  draw();
  EXPECT_TRUE(logged("No matching features.")) << log_;
}

TEST_F(ModFeatures, HiddenUnlessEnabledIsListedOnlyWhileOn) {
  fake_.add_feature("diag", "coverage", "Coverage map", "Diagnostics").row.hidden_unless_enabled = 1;
  fake_.add_feature("diag", "fps", "Frame counter", "Diagnostics");
  model_->mod_selected_feature = 1;  // the detail pane names its feature too
  use_provider();
  draw();
  EXPECT_FALSE(logged("Coverage map")) << log_;
  EXPECT_TRUE(logged("Frame counter")) << log_;
  // The row changes with no new use_provider() call, so the page has to read the provider again on
  // a later frame to pass.
  fake_.features[0].row.enabled = 1;
  draw();
  EXPECT_TRUE(logged("Coverage map")) << log_;
}

TEST_F(ModFeatures, SwitchCallsTheProviderAndShowsItsError) {
  fake_.add_feature("p", "a", "Alpha", "G");
  use_provider();
  draw();
  activate(switch_id("G", "p", "a"));
  draw();
  EXPECT_EQ(fake_.calls, std::vector<std::string>{"feature_enable p a 1"});
  EXPECT_EQ(fake_.features[0].row.enabled, 1);
  EXPECT_STREQ(model_->mod_status, "");
  fake_.fail_operation = "feature_enable";
  // The earlier successful switch was not counted, because should_fail() ignores calls while
  // `fail_at` is 0; the next call is therefore number 1.
  fake_.fail_at = 1;
  fake_.error = "Needs the base pack";
  draw();
  activate(switch_id("G", "p", "a"));
  draw();
  // The feature was on, so this activation asked for off. The refusal must leave it on and put the
  // provider's text in the status.
  EXPECT_EQ(fake_.features[0].row.enabled, 1);
  EXPECT_STREQ(model_->mod_status, "Needs the base pack");
}

// Features 1 and 2 are switched on and 3 is refused, so 2 and then 1 are switched off again, while
// 4 and 5 are never touched. The rollback calls are the fourth and fifth of the operation, past
// `fail_at`, and so succeed.
TEST_F(ModFeatures, SetAllRollsBackInReverseWhenOneSwitchFails) {
  for (const char *id : {"1", "2", "3", "4", "5"}) fake_.add_feature("p", id, id);
  fake_.fail_operation = "feature_enable";
  fake_.fail_at = 3;
  fake_.error = "Conflicts with p/9";
  use_provider();
  set_all_mod_features(model_.get(), true);
  const std::vector<std::string> want = {"feature_enable p 1 1", "feature_enable p 2 1", "feature_enable p 3 1",
                                         "feature_enable p 2 0", "feature_enable p 1 0"};
  EXPECT_EQ(fake_.calls, want);
  for (const auto &f : fake_.features) EXPECT_EQ(f.row.enabled, 0) << f.row.id;
  EXPECT_STREQ(model_->mod_status, "Conflicts with p/9");
}

// The same rollback in the other direction: 1 and 2 go off, 3 is refused, and 2 and 1 are switched
// back on, which makes feature 1 the last call. `error` is still empty, so the page falls back on
// its general message.
TEST_F(ModFeatures, DisableAllFailingRestoresTheFirstTwoAndWithoutErrorTextSaysFailed) {
  for (const char *id : {"1", "2", "3", "4", "5"}) fake_.add_feature("p", id, id).row.enabled = 1;
  fake_.fail_operation = "feature_enable";
  fake_.fail_at = 3;
  use_provider();
  set_all_mod_features(model_.get(), false);
  for (const auto &f : fake_.features) EXPECT_EQ(f.row.enabled, 1) << f.row.id;
  EXPECT_EQ(fake_.calls.back(), "feature_enable p 1 1");
  EXPECT_STREQ(model_->mod_status, "The mod operation failed.");
}

// Feature 2 starts on, so enabling all needs calls for 1 and 3 only. Disabling then takes three
// calls, and disabling again takes none but still reports success.
TEST_F(ModFeatures, SetAllSucceedsWithItsTextsAndSkipsThoseAlreadySet) {
  for (const char *id : {"1", "2", "3"}) fake_.add_feature("p", id, id);
  fake_.features[1].row.enabled = 1;
  use_provider();
  const struct {
    bool enable;
    int calls;
    const char *text;
  } cases[] = {{true, 2, "All mod features enabled. Changes apply on PLAY."},
               {false, 3, "All mod features disabled. Changes apply on PLAY."},
               {false, 0, "All mod features disabled. Changes apply on PLAY."}};
  for (const auto &c : cases) {
    fake_.calls.clear();
    set_all_mod_features(model_.get(), c.enable);
    EXPECT_EQ(int(fake_.calls.size()), c.calls);
    EXPECT_STREQ(model_->mod_status, c.text);
    for (const auto &f : fake_.features) EXPECT_EQ(f.row.enabled, c.enable ? 1 : 0);
  }
  // A feature that cannot be fetched stops it before any switch.
  fake_.calls.clear();
  fake_.fail_operation = "feature_get";
  // Counting starts here, since `fail_at` was 0 during the loop above, so the second fetch of this
  // run fails. feature_get leaves no line in `calls`, so an empty list proves that no switch was
  // tried while rows were still being fetched.
  fake_.fail_at = 2;
  fake_.error = "Package gone";
  set_all_mod_features(model_.get(), true);
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_STREQ(model_->mod_status, "Package gone");
}

// The path and the ok flag stay zero, so the resource starts out as not selected.
ZazuroLauncherCModResource resource(const char *id, const char *label, const char *format, const char *patterns) {
  ZazuroLauncherCModResource r{};
  put(r.id, id);
  put(r.label, label);
  put(r.format, format);
  put(r.patterns, patterns);
  put(r.file_description, "Owner files");
  return r;
}

// A resource whose format is "folder" gets the folder picker and an empty format the file picker
// with the split patterns. Each case goes from button to open browser to callback to provider
// call, once with the path accepted and once with it refused.
TEST_F(ModFeatures, OwnerFilesOpenTheMatchingPickerAndReportTheChoice) {
  FakeModFeature &f = fake_.add_feature("p", "hd", "HD textures", "G");
  f.resources.push_back(resource("data", "Game data", "folder", ""));
  f.resources.push_back(resource("rom", "Original ROM", "", "*.a,,*.b"));
  use_provider();
  draw();
  EXPECT_TRUE(logged("Required owner files")) << log_;
  EXPECT_TRUE(logged("Select folder")) << log_;
  EXPECT_TRUE(logged("Select file")) << log_;
  EXPECT_TRUE(logged("Not selected")) << log_;

  const struct {
    const char *resource, *button;
    bool folder;
    std::vector<std::string> patterns;
    const char *chosen;
    bool fails;
    const char *status;
  } cases[] = {
      {"data", "Select folder", true, {}, "/games/data", false, "Game data verified. Changes apply on PLAY."},
      {"rom", "Select file", false, {"*.a", "*.b"}, "/games/rom.a", true, "Not a known dump"},
  };
  for (const auto &c : cases) {
    // Cleared for each case, so the open flag and callback checked below can only come from this
    // case's button.
    g_rom_picker = BuiltinPicker{};
    g_picker_callback = nullptr;
    fake_.calls.clear();
    fake_.fail_operation = c.fails ? "feature_resource_set_path" : "";
    // In the first case this is 0 and its call goes uncounted, so the second case's call is number
    // 1 and fails.
    fake_.fail_at = c.fails ? 1 : 0;
    fake_.error = c.fails ? c.status : "";
    activate(id_in(detail(), {c.resource, c.button}));
    draw();
    ASSERT_TRUE(g_rom_picker.open) << c.resource;
    EXPECT_EQ(g_picker_folder, c.folder ? 1 : 0);
    EXPECT_EQ(g_rom_picker.patterns, c.patterns);
    ASSERT_TRUE(bool(g_picker_callback));
    // The browser delivers the path frames later, the records long gone.
    draw();
    // The test calls the callback itself in place of the browser. It must still know the package,
    // feature and resource ids, which the logged line then shows.
    g_picker_callback(c.chosen);
    EXPECT_EQ(fake_.calls, std::vector<std::string>{std::string("feature_resource_set_path p hd ") + c.resource +
                                                    " " + c.chosen});
    EXPECT_STREQ(model_->mod_status, c.status);
  }
  // The accepted folder now shows its name and the change wording.
  draw();
  EXPECT_TRUE(logged("Change folder")) << log_;
}

TEST_F(ModFeatures, TextOptionCommitsToTheProviderWhenLeftAfterAnEdit) {
  FakeModFeature &f = fake_.add_feature("p", "hud", "HUD", "G");
  f.options.push_back(FakeModProvider::text_option("title", "Title", "Hi"));
  put(f.options[0].row.group, "Overlay");
  // The fake does not derive this count from its options vector, so it has to be set to match the
  // one option pushed above.
  f.row.option_count = 1;
  use_provider();
  draw();
  EXPECT_TRUE(logged("Overlay")) << log_;
  const ImGuiID field = id_in(detail(), {"title", "##text"});
  // Entered from the keyboard, the field starts with its text selected.
  activate(field);
  draw();
  // Typed characters go to the active field, so the test stops here if activation did not reach
  // it.
  ASSERT_EQ(GImGui->ActiveId, field);
  type("Yo");
  draw();
  // Typing alone must not reach the provider. The single call expected below comes from leaving
  // the field, and its value is "Yo" alone because the selected "Hi" was replaced.
  EXPECT_EQ(fake_.count_calls("feature_set_option"), 0);
  leave_field();
  draw();
  EXPECT_EQ(fake_.calls, std::vector<std::string>{"feature_set_option p hud title Yo"});
  EXPECT_STREQ(fake_.features[0].options[0].row.value, "Yo");
}

TEST_F(ModFeatures, CameraFeatureOffersTheBindingsReviewOnceEnabled) {
  FakeModFeature &f = fake_.add_feature("p", "cam", "Free camera", "G");
  f.row.camera_controls = 1;
  use_provider();
  draw();
  EXPECT_TRUE(logged("Enable this feature to expose its camera bindings on the Controller page.")) << log_;
  EXPECT_FALSE(logged("Review Camera Bindings")) << log_;
  fake_.features[0].row.enabled = 1;
  draw();
  ASSERT_TRUE(logged("Review Camera Bindings")) << log_;
  // Set to a value other than 0 first, so the check below shows that the button itself switches to
  // player 0 along with opening the Controller view.
  model_->config_player = 1;
  activate(id_in(detail(), {"Review Camera Bindings"}));
  draw();
  EXPECT_EQ(model_->config_player, 0);
  EXPECT_EQ(model_->view, kViewController);
}

}  // namespace
