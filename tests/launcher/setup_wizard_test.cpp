// The first-run wizard and the confirmations before the expensive jobs,
// drawn headless: which page shows, what the buttons do when activated as
// the keyboard does it, when the wizard finishes by itself, the embedded
// picker, and why a disabled button is disabled.
#include "launcher/window/ui/setup_wizard.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/file_browser.h"
#include "launcher/window/ui/launcher_style.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_imgui_fixture.h"

namespace {

TEST(SetupConsoleKind, ByCaseInsensitiveSearchInOrder) {
  const struct {
    const char *name;
    int kind;
  } cases[] = {
      {"snes", 3},
      {"SUPER NINTENDO", 3},
      {"Super Nintendo Entertainment System", 3},
      // The PlayStation words are tried first.
      {"PSX pad on a SNES", 1},
      {"Sony PlayStation", 1},
      {"ps1", 1},
      {"Game Boy Advance", 2},
      {"gba", 2},
      {"SEGA GENESIS", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(setup_console_kind(c.name), c.kind) << (c.name ? c.name : "(null)");
}

TEST(SetupFinishBlocker, FirstReasonThatApplies) {
  auto m = std::make_unique<LauncherModel>();
  struct Case {
    const char *name;
    void (*setup)(LauncherModel *);
    const char *expect;
  };
  const Case cases[] = {
      {"no media", [](LauncherModel *) {}, "Select a ROM first"},
      {"no media, even while a job runs", [](LauncherModel *x) { x->job_running = true; }, "Select a ROM first"},
      {"the medium's own noun",
       [](LauncherModel *x) { std::snprintf(x->media_noun, sizeof x->media_noun, "disc image"); },
       "Select a disc image first"},
      {"a job",
       [](LauncherModel *x) {
         x->rom_present = true;
         x->job_running = true;
       },
       "Wait for the current job to finish"},
      {"a BIOS to compile in",
       [](LauncherModel *x) {
         x->rom_present = true;
         x->bios_required = true;
         x->bios_needs_regen = true;
       },
       "Generate & rebuild with this BIOS first, or switch to OpenBIOS"},
      {"a BIOS not checked",
       [](LauncherModel *x) {
         x->rom_present = true;
         x->bios_required = true;
         x->bios_verified = false;
       },
       "BIOS check required"},
      {"a BIOS nobody needs", [](LauncherModel *x) { x->rom_present = true; }, ""},
  };
  for (const Case &c : cases) {
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    c.setup(m.get());
    if (m->rom_present) std::snprintf(m->rom_path, sizeof m->rom_path, "/games/demo.sfc");
    char why[160];
    EXPECT_STREQ(setup_finish_blocker(m.get(), why, sizeof why), c.expect) << c.name;
  }
}

class SetupWizardFrame : public LauncherImGuiTest {
 protected:
  void SetUp() override {
    LauncherImGuiTest::SetUp();
    build_fonts(1.0f, theme_);
    launcher_style_apply(theme_);
    g_rom_picker = BuiltinPicker{};
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    m_ = std::make_unique<LauncherModel>();
    launcher_model_init(m_.get(), nullptr, nullptr, nullptr);
    std::snprintf(m_->title, sizeof m_->title, "Demo Quest");
    std::snprintf(m_->console_name, sizeof m_->console_name, "SUPER NINTENDO");
    m_->setup_offered = true;
    m_->setup_open = true;
  }
  void TearDown() override {
    g_rom_picker = BuiltinPicker{};
    std::filesystem::remove_all(dir_);
    LauncherImGuiTest::TearDown();
  }

  // The tool-chain step: required, the pack ready, with or without an
  // update offered.
  void toolchain_step(bool update) {
    m_->toolchain_required = true;
    m_->toolchain_is_ready = true;
    m_->toolchain_has_update = update;
    std::snprintf(m_->toolchain_local_version, sizeof m_->toolchain_local_version, "%s", update ? "v1" : "");
    std::snprintf(m_->toolchain_remote_version, sizeof m_->toolchain_remote_version, "%s", update ? "v2" : "");
    m_->setup_page = 0;
  }
  // A game file that exists, taken as the ROM.
  void give_rom(const char *name = "Demo.sfc") {
    const std::string path = dir_ + "/" + name;
    ASSERT_TRUE(testsupport::write_file(path, std::vector<uint8_t>(32 * 1024, 0xFF)));
    launcher_model_set_rom(m_.get(), path.c_str());
  }

  // One frame of the wizard and the dialogs in a host window, as draw_ui
  // draws them; the text they showed is kept in log_. Dear ImGui ends a log
  // at the end of every window that is not a child (a popup, a tooltip),
  // handing a clipboard log over as it does: the log goes to the clipboard,
  // which collects every part, and is started again for the dialogs. What a
  // window draws after a tooltip of its own is not logged.
  void frame(ImVec2 mouse = ImVec2(-100, -100)) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = mouse;
    io.SetClipboardTextFn = [](void *, const char *text) { s_clip += text; };
    s_clip.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::LogToClipboard();
    draw_setup_wizard_modal(m_.get(), theme_);
    ImGui::LogFinish();
    ImGui::LogToClipboard();
    draw_setup_dialogs(m_.get(), theme_);
    ImGui::LogFinish();
    log_ = s_clip;
    ImGui::End();
    ImGui::Render();
  }
  static inline std::string s_clip;
  // A few frames: an auto-sized popup settles in its second.
  void frames(int n = 3) {
    for (int i = 0; i < n; i++) frame();
  }

  // The window of that name when it was drawn in the last frame.
  static ImGuiWindow *shown(const char *name) {
    ImGuiWindow *w = ImGui::FindWindowByName(name);
    return w && w->Active ? w : nullptr;
  }
  static ImGuiWindow *wizard() { return shown("First-run setup"); }

  // Activates the item `label` of the popup `popup`, as the keyboard's
  // activation does, and draws the frame that answers it.
  void activate(const char *popup, const char *label) {
    ImGuiWindow *w = shown(popup);
    ASSERT_NE(w, nullptr) << popup;
    GImGui->NavInputSource = ImGuiInputSource_Keyboard;
    ImGui::ActivateItem(ImHashStr(label, 0, w->ID));
    frame();
  }

  // The centre of the bottom row's button that starts `x` pixels into the
  // row and is `w` wide; the row's buttons are 34 high.
  static ImVec2 bottom_button(float x, float w) {
    ImGuiWindow *p = wizard();
    return ImVec2(p->DC.CursorStartPos.x + x + w / 2, p->DC.CursorMaxPos.y - 17.0f);
  }

  bool logged(const char *text) const { return log_.find(text) != std::string::npos; }

  const LauncherTheme &theme_ = launcher_theme_default();
  std::unique_ptr<LauncherModel> m_;
  std::string dir_, log_;
};

TEST_F(SetupWizardFrame, PageChoice) {
  struct Case {
    const char *name;
    bool required;
    int page;
    bool update;
    const char *heading;
  };
  const Case cases[] = {
      {"the step, not done", true, 0, false, "Build tools"},
      {"the step with an update", true, 0, true, "Toolchain update"},
      {"the step done", true, 1, true, "Setup required"},
      {"no step at all", false, 0, false, "Setup required"},
  };
  for (const Case &c : cases) {
    toolchain_step(c.update);
    m_->toolchain_required = c.required;
    m_->setup_page = c.page;
    frames();
    ASSERT_NE(wizard(), nullptr) << c.name;
    EXPECT_TRUE(logged(c.heading)) << c.name << "\n" << log_;
  }
  // No request, no wizard.
  m_->setup_open = false;
  frames();
  EXPECT_EQ(wizard(), nullptr);
}

TEST_F(SetupWizardFrame, SkipForNowMovesToTheMediaPageWithoutAJob) {
  toolchain_step(true);
  frames();
  ASSERT_TRUE(logged("Installed: v1   Latest: v2")) << log_;
  activate("First-run setup", "Skip for now##tc_skip");
  EXPECT_EQ(m_->setup_page, 1);
  EXPECT_TRUE(m_->toolchain_update_skipped);
  EXPECT_FALSE(m_->job_running);
  frame();
  EXPECT_TRUE(logged("Setup required")) << log_;
  EXPECT_TRUE(logged("Keeping current toolchain")) << log_;
}

// The wizard opening on the media page puts a visible cursor on its next
// step, so the very first Space or pad press acts: Dear ImGui ignores
// activation while the cursor is hidden, as it is after a mouse-only start.
TEST_F(SetupWizardFrame, OpeningCursorIsVisibleOnTheNextStep) {
  give_rom();
  const ZazuroLauncherCJobFn idle = [](const char *, char *, size_t, char *, size_t, ZazuroLauncherCProgressFn,
                                       void *) { return 0; };
  m_->prepare_to_output = idle;
  m_->rebuild = idle;
  m_->auto_build_after_prepare = true;
  m_->prepare_uses_media = true;
  m_->sources_required = true;
  // As the launcher window runs it: keyboard and pad navigation on.
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  io.KeyMap[ImGuiKey_Space] = 32;
  GImGui->NavDisableHighlight = true;
  frames();
  ImGuiWindow *w = wizard();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(GImGui->NavDisableHighlight);
  EXPECT_EQ(GImGui->NavWindow, w);
  EXPECT_EQ(GImGui->NavId, ImHashStr("Generate & rebuild\xE2\x80\xA6", 0, w->ID)) << log_;
}

// The tool-chain page by keyboard alone and by pad alone, after a start
// by mouse (the cursor hidden): right to "Skip for now", then its press.
TEST_F(SetupWizardFrame, SkipForNowByKeyboardAndByPad) {
  enum { kSpace = 32, kRight = 39 };
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  io.KeyMap[ImGuiKey_Space] = kSpace;
  io.KeyMap[ImGuiKey_RightArrow] = kRight;
  const struct {
    const char *what;
    ImGuiNavInput pad_move, pad_press;
    int key_move, key_press;
  } cases[] = {
      {"keyboard", ImGuiNavInput_COUNT, ImGuiNavInput_COUNT, kRight, kSpace},
      {"pad", ImGuiNavInput_DpadRight, ImGuiNavInput_Activate, -1, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ImGui::CloseCurrentPopup();
    m_->toolchain_update_skipped = false;
    toolchain_step(true);
    GImGui->NavDisableHighlight = true;
    frames();
    ASSERT_NE(wizard(), nullptr);
    auto press = [&](ImGuiNavInput pad, int key) {
      for (float &v : io.NavInputs) v = 0.0f;
      if (pad != ImGuiNavInput_COUNT) io.NavInputs[pad] = 1.0f;
      if (key >= 0) io.KeysDown[key] = true;
      frame();
      for (float &v : io.NavInputs) v = 0.0f;
      if (key >= 0) io.KeysDown[key] = false;
      frames(2);
    };
    press(c.pad_move, c.key_move);
    press(c.pad_press, c.key_press);
    EXPECT_EQ(m_->setup_page, 1);
    EXPECT_TRUE(m_->toolchain_update_skipped);
    EXPECT_FALSE(m_->job_running);
  }
}

// With an update offered and automatic download off, a chosen zip makes
// the row read OK and "Update" press through to the model; without one the
// button is disabled and says why.
TEST_F(SetupWizardFrame, OfflineZipRowAndTheUpdateButton) {
  struct Case {
    const char *name, *zip, *status;
    bool enabled;
  };
  const Case cases[] = {
      {"a zip chosen", "/packs/cmake-clang-v1-linux.zip", "OK", true},
      {"no zip", "", "Needed", false},
  };
  for (const Case &c : cases) {
    toolchain_step(true);
    m_->download_allowed = false;
    m_->job_error[0] = '\0';
    std::snprintf(m_->toolchain_archive, sizeof m_->toolchain_archive, "%s", c.zip);
    frames();
    EXPECT_TRUE(logged(c.status)) << c.name << "\n" << log_;
    EXPECT_TRUE(logged(c.zip[0] ? c.zip : "(none selected)")) << c.name << "\n" << log_;
    activate("First-run setup", "Update##tc_next");
    // This model has no install callback: a press reaches the model, which
    // says so.
    EXPECT_EQ(std::string(m_->job_error), c.enabled ? "Toolchain install is not available in this build." : "")
        << c.name;
    frame(bottom_button(0.0f, 140.0f));
    EXPECT_EQ(logged("Enable automatic download or select a toolchain zip"), !c.enabled) << c.name << "\n" << log_;
  }
}

TEST_F(SetupWizardFrame, FinishesByItselfUnlessARelaunchIsPending) {
  struct Case {
    const char *name;
    bool auto_finish;
    int result;
    bool stays_open;
  };
  const Case cases[] = {
      {"finishes at once", true, kResultRunning, false},
      {"not while a relaunch is pending", true, kResultRelaunch, true},
      {"waits for Continue without the flag", false, kResultRunning, true},
  };
  for (const Case &c : cases) {
    m_->setup_open = true;
    m_->setup_auto_finish = c.auto_finish;
    m_->result = c.result;
    give_rom();
    frame();
    EXPECT_EQ(m_->setup_open, c.stays_open) << c.name;
    frame();
    EXPECT_EQ(wizard() != nullptr, c.stays_open) << c.name;
    if (c.stays_open) {
      EXPECT_EQ(logged("Continue to launcher"), !c.auto_finish) << c.name << "\n" << log_;
    }
  }
}

TEST_F(SetupWizardFrame, ContinueFinishesAndAnswersADisabledPlay) {
  m_->setup_open = false;
  m_->setup_request = true;
  give_rom();
  frames();
  ASSERT_NE(wizard(), nullptr);
  activate("First-run setup", "Continue to launcher");
  EXPECT_FALSE(m_->setup_open);
  EXPECT_FALSE(m_->setup_request);
  frame();
  EXPECT_EQ(wizard(), nullptr);
}

TEST_F(SetupWizardFrame, DisabledContinueSaysWhy) {
  frames();
  ASSERT_TRUE(logged("Continue to launcher")) << log_;
  // Without the tool-chain step Continue opens the row.
  frame(bottom_button(0.0f, 220.0f));
  EXPECT_TRUE(logged("Select a ROM first")) << log_;
  activate("First-run setup", "Continue to launcher");
  EXPECT_TRUE(m_->setup_open);
}

TEST_F(SetupWizardFrame, EmbeddedPickerIsTheWholeWizard) {
  struct Case {
    bool embedded;
    float width;
    bool picker_shown;
  };
  for (const Case &c : {Case{true, 720.0f, true}, Case{false, 640.0f, false}}) {
    open_builtin_file_picker(m_.get(), kPickGame, "Select ROM", nullptr, 0, nullptr, c.embedded);
    frames();
    ImGuiWindow *w = wizard();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, c.width) << c.embedded;
    EXPECT_EQ(logged("Built-in browser"), c.picker_shown) << c.embedded << "\n" << log_;
    EXPECT_EQ(logged("Setup required"), !c.picker_shown) << c.embedded << "\n" << log_;
  }
}

TEST_F(SetupWizardFrame, TrackImageWarningOnPs1) {
  const char *warning = "You picked a track image";
  const struct {
    const char *file;
    bool warned;
  } cases[] = {{"Game (Track 1).BIN", true}, {"Game.img", true}, {"Game.cue", false}};
  std::snprintf(m_->console_name, sizeof m_->console_name, "Sony PlayStation");
  for (const auto &c : cases) {
    give_rom(c.file);
    frames();
    EXPECT_EQ(logged(warning), c.warned) << c.file << "\n" << log_;
  }
}

// Each dialog opens while its flag is raised; Cancel lowers the flag and the
// next frame closes the dialog.
TEST_F(SetupWizardFrame, ConfirmationDialogsCloseWithTheirFlag) {
  struct Case {
    const char *title;
    bool LauncherModel::*flag;
  };
  const Case cases[] = {
      {"Switch BIOS?", &LauncherModel::bios_confirm_open},
      {"BIOS not ready to Play", &LauncherModel::bios_play_prompt_open},
      {"Optimize FMV Playback?", &LauncherModel::pgo_confirm_pending},
      {"Apply FMV Timing Opt?", &LauncherModel::fmv_timing_confirm_pending},
  };
  m_->setup_open = false;
  for (const Case &c : cases) {
    (*m_).*c.flag = true;
    frames();
    ASSERT_NE(shown(c.title), nullptr) << c.title;
    activate(c.title, "Cancel");
    EXPECT_FALSE((*m_).*c.flag) << c.title;
    frame();
    EXPECT_TRUE(GImGui->OpenPopupStack.empty()) << c.title;
  }
}

}  // namespace
