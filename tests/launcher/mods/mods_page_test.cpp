// The Mods page drawn headless over a fake provider: the packages tab's
// list, detail, versions and removal, the tabs' fallback, the load-failure
// header and the install queue behind its progress modal. Texts drawn are
// read back through Dear ImGui's text log; controls are pressed by id.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/window/ui/mods_view.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_imgui_fixture.h"
#include "tests/launcher/mods/fake_mod_provider.h"

namespace {

// Each test starts with four removable packages, pkg0 to pkg3, and the packages tab (index 1)
// open. A test changes the model or the fake, draws whole frames of the page and checks the text,
// the model and the fake's recorded calls.
class ModsPage : public LauncherImGuiTest {
 protected:
  void SetUp() override {
    LauncherImGuiTest::SetUp();
    build_fonts();
    model_ = std::make_unique<LauncherModel>();
    // With every byte zero the search is empty and package 0 is selected.
    std::memset(model_.get(), 0, sizeof(LauncherModel));
    for (int i = 0; i < 4; i++) {
      const std::string id = "pkg" + std::to_string(i);
      FakeModPackage &p = fake_.add_package(id.c_str(), ("package " + std::to_string(i)).c_str());
      p.row.removable = 1;
    }
    use_table(fake_.table());
    model_->mods_tab = 1;
  }
  void TearDown() override {
    // Drain a queued install so no later test inherits it.
    for (int i = 0; i < 4 && mod_install_pending(); i++) frame();
    // The base teardown comes last because the draining frames above still need the ImGui context.
    LauncherImGuiTest::TearDown();
  }
  // The model keeps a pointer to the table, so the table is copied into a member first; callers
  // pass temporaries and locals.
  void use_table(const ZazuroLauncherCModProvider &t) {
    table_ = t;
    model_->mod_provider = &table_;
  }
  // One frame of the page; returns the text it drew.
  std::string frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::LogToBuffer();
    draw_mods_page(model_.get(), launcher_theme_default());
    // The text is copied out before LogFinish, which clears the log buffer.
    std::string text = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
    return text;
  }
  // Finds a window by a part of its name. Dear ImGui keeps closed windows in its list, so the
  // Active test is what makes a closed dialog come back as null.
  static ImGuiWindow *window_named(const char *part) {
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && std::strstr(w->Name, part)) return w;
    return nullptr;
  }
  // Presses the item `label` (under an optional int id scope) of the window
  // whose name holds `window`, through navigation activation.
  void press(const char *window, const char *label, const int *scope = nullptr) {
    ImGuiWindow *w = window_named(window);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_NE(w, nullptr) << window;
    ImGuiID seed = w->ID;
    // Hashes the int the way PushID(int) does, which reaches items drawn inside an indexed loop.
    if (scope) seed = ImHashData(scope, sizeof *scope, seed);
    // Activation is only queued here and takes effect in the next frame, which is why a frame
    // follows at once.
    ImGui::ActivateItem(ImHashStr(label, 0, seed));
    frame();
  }
  FakeModProvider fake_;
  ZazuroLauncherCModProvider table_{};
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(ModsPage, RemovingMovesTheSelectionDownByOneAboveTheFirst) {
  // Removing row 3 selects row 2, while removing row 0 keeps 0, as there is no row above it.
  const struct {
    int selected, after;
    const char *removed;
  } cases[] = {{0, 0, "remove pkg0 1.0"}, {3, 2, "remove pkg3 1.0"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.selected);
    // The previous case removed a package and left calls behind, so the list and the record are
    // both rebuilt; otherwise the single-removal count below would not hold.
    fake_.packages.clear();
    fake_.calls.clear();
    for (int i = 0; i < 4; i++) fake_.add_package(("pkg" + std::to_string(i)).c_str(), "p").row.removable = 1;
    model_->mods_tab = 1;
    model_->mod_selected_package = c.selected;
    // The detail window must have been drawn once before press can find it.
    frame();
    press("##mod_detail", "Remove");
    frame();
    ASSERT_NE(window_named("Remove mod package?"), nullptr);
    // The first Remove only opens the dialog; this one, inside the dialog, performs the removal.
    press("Remove mod package?", "Remove");
    frame();
    EXPECT_EQ(model_->mod_selected_package, c.after);
    EXPECT_EQ(fake_.count_calls("remove"), 1);
    EXPECT_EQ(fake_.calls.back(), c.removed);
    EXPECT_EQ(window_named("Remove mod package?"), nullptr);
  }
}

TEST_F(ModsPage, AVersionComboOnlyForTwoOrMoreVersions) {
  for (int versions : {1, 2}) {
    SCOPED_TRACE(versions);
    fake_.packages[0].versions.clear();
    for (int i = 0; i < versions; i++) {
      ZazuroLauncherCModVersion v{};
      std::snprintf(v.version, sizeof v.version, "1.%d", i);
      // Version 1.0 starts as the selected one, so that picking 1.1 later is a real change.
      v.selected = i == 0;
      fake_.packages[0].versions.push_back(v);
    }
    model_->mod_selected_package = 0;
    frame();
    // With a single version no item has this id, so the activation reaches nothing and no popup
    // opens.
    press("##mod_detail", "##mod_version");
    frame();
    // Dear ImGui names its combo popups with this prefix.
    ImGuiWindow *combo = window_named("##Combo_");
    EXPECT_EQ(combo != nullptr, versions == 2);
    if (!combo) continue;
    // The rows of the popup are scoped by version index, so index 1 leads to "1.1".
    const int second = 1;
    press("##Combo_", "1.1", &second);
    EXPECT_EQ(fake_.count_calls("select"), 1);
    EXPECT_EQ(fake_.calls.back(), "select pkg0 1.1");
  }
}

TEST_F(ModsPage, SearchIsCaseBlindAndSaysWhenNothingMatches) {
  const struct {
    const char *query;
    bool row_shown;
  } cases[] = {{"PACKAGE 2", true}, {"", true}, {"nothing like it", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.query);
    // The page reads the search buffer anew on each frame, so writing to it is enough to change
    // the filter.
    std::snprintf(model_->mod_search, sizeof model_->mod_search, "%s", c.query);
    const std::string text = frame();
    EXPECT_EQ(text.find("package 2") != std::string::npos, c.row_shown) << text;
    EXPECT_EQ(text.find("No matching packages.") != std::string::npos, !c.row_shown) << text;
  }
}

TEST_F(ModsPage, WithoutFeatureOperationsOnlyThePackagesTab) {
  // The changes are made to a copy, so the fake's own table keeps its feature operations.
  ZazuroLauncherCModProvider t = fake_.table();
  t.feature_set_option = nullptr;
  t.archive_extension = nullptr;
  use_table(t);
  model_->mods_tab = 0;
  const std::string text = frame();
  // The tab was set to 0 and is moved to 1 within the single frame drawn.
  EXPECT_EQ(model_->mods_tab, 1);
  EXPECT_EQ(text.find("Installed packages"), std::string::npos) << text;
  // With no archive extension from the provider, the button falls back to .psxmod.
  EXPECT_NE(text.find("Install .psxmod"), std::string::npos) << text;
  EXPECT_NE(text.find("package 0\n1.0  [disabled]"), std::string::npos) << text;
}

TEST_F(ModsPage, LoadFailureHeaderCountsInTheSingularAndPlural) {
  const struct {
    int count;
    const char *header;
  } cases[] = {{1, "1 mod package could not be loaded"}, {2, "2 mod packages could not be loaded"}};
  for (const auto &c : cases) {
    // The header's number comes from the size of this list; only the first entry gets a message,
    // the others stay zeroed.
    fake_.load_failures.assign(size_t(c.count), ZazuroLauncherCModDiagnostic{});
    std::snprintf(fake_.load_failures[0].message, sizeof fake_.load_failures[0].message, "bad manifest");
    const std::string text = frame();
    EXPECT_NE(text.find(c.header), std::string::npos) << text;
    EXPECT_NE(text.find("bad manifest"), std::string::npos) << text;
  }
}

// The pick runs a fake zenity that answers with an archive path; the
// install follows only after the modal has been on screen.
TEST_F(ModsPage, InstallWaitsForItsModalAndReportsTheOutcome) {
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  const std::string zenity = dir + "/zenity";
  // The script stores its arguments one per line for the filter check below, then prints the
  // chosen path as the dialog would.
  ASSERT_TRUE(testsupport::write_text(zenity, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir +
                                                  "/args'\necho /mods/big.psxmod\n"));
  ASSERT_EQ(chmod(zenity.c_str(), 0755), 0);
  // Copied before setenv, which may invalidate the pointer from getenv; the test for null is
  // needed because a std::string cannot be built from null.
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // With this directory as the whole PATH, the lookup of zenity can only find the script.
  setenv("PATH", dir.c_str(), 1);
  const struct {
    const char *name;
    const char *fail, *error, *status;
  } cases[] = {
      {"success", "", "", "Package installed. Changes apply when you press PLAY."},
      {"failure with a text", "install", "disk full", "disk full"},
      {"failure without a text", "install", "", "The mod operation failed."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FakeModProvider fake;
    fake.add_package("a", "a");
    fake.fail_operation = c.fail;
    // 1 makes the first install fail; the success case has an empty operation name and uses 0.
    fake.fail_at = c.fail[0] ? 1 : 0;
    fake.error = c.error;
    ZazuroLauncherCModProvider t = fake.table();
    t.feature_count = nullptr;
    t.archive_extension = nullptr;
    t.archive_filter_label = nullptr;
    use_table(t);
    // Cleared so that the status of the case before cannot satisfy the check at the end.
    model_->mod_status[0] = '\0';
    frame();
    press("host", "Install .psxmod");  // the pick happens in this frame
    EXPECT_TRUE(mod_install_pending());
    // After the pick the archive is only queued; nothing has been installed yet.
    EXPECT_EQ(fake.count_calls("install"), 0);
    bool modal_seen = false;
    // Runs frames until the install is called, six at the most, so a queue that never drains fails
    // the test and does not hang it.
    for (int i = 0; i < 6 && fake.count_calls("install") == 0; i++) {
      frame();
      if (fake.count_calls("install") == 0) {
        ImGuiWindow *m = window_named("Installing mod package");
        // Dear ImGui can keep a new window hidden while it measures its size, so being active does
        // not yet mean being on screen.
        modal_seen |= m && !m->Hidden;
      }
    }
    EXPECT_TRUE(modal_seen);
    EXPECT_EQ(fake.count_calls("install"), 1);
    EXPECT_EQ(fake.calls.back(), "install /mods/big.psxmod");
    EXPECT_FALSE(mod_install_pending());
    // Two more frames show that the install is not repeated and that the modal has closed.
    frame();
    frame();
    EXPECT_EQ(fake.count_calls("install"), 1);
    EXPECT_EQ(window_named("Installing mod package"), nullptr);
    EXPECT_STREQ(model_->mod_status, c.status);
    EXPECT_NE(testsupport::read_text(dir + "/args").find("--file-filter=Pallisk mod package (.psxmod) | *."),
              std::string::npos)
        << testsupport::read_text(dir + "/args");
  }
  // No ASSERT in this test body stands between changing PATH and this line, so PATH is restored
  // even when a check in a case fails.
  setenv("PATH", saved_path.c_str(), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
