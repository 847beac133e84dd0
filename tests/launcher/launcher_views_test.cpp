// The launcher frame without a window: the model's launch guards, the asset
// path rule, and draw_ui on a context with a built font atlas, driven by a
// synthetic mouse and keyboard (the top bar, "< Back", PLAY and its
// refusals, the focus shortcut, the confirmation dialogs).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_capture.h"
#include "launcher/model/model_jobs.h"
#include "launcher/model/model_launch.h"
#include "launcher/model/model_patch.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/launcher_events.h"
#include "launcher/window/platform/launcher_base_path.h"
#include "launcher/window/ui/launcher_asset.h"
#include "launcher/window/ui/launcher_imgui.h"
#include "launcher/window/ui/launcher_style.h"
#include "launcher/window/ui/pad_labels.h"
#include "tests/launcher/launcher_imgui_fixture.h"
#include "tests/launcher/mods/fake_mod_provider.h"

namespace {

// Each test builds a fresh model on the heap, sets its fields directly and then takes one of two
// paths: it calls the model functions, or it runs whole frames through draw_ui and reads the
// fields back. Input reaches the drawn frames through ImGuiIO and g_launcher_pad_buttons, which
// have to be written before the frame that should see them. Results show in the model's view,
// result and prompt flags, or in ImGui's own focus state. Widgets are found by position or by an
// ID hashed from their label, so moving or renaming one breaks tests here. The fake mod provider
// keeps its state in s_mods, which has to be reset for each case.
std::unique_ptr<LauncherModel> new_model() {
  std::unique_ptr<LauncherModel> m(new LauncherModel);
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  return m;
}

// A ROM the model has sized, with no identity asked for.
void give_rom(LauncherModel *m, const char *path = "/roms/game.sfc") {
  m->rom_present = true;
  std::snprintf(m->rom_path, sizeof m->rom_path, "%s", path);
  // The label counts as well as the flag: in the guard cases below, overwriting it with "--" is
  // enough to turn launching off again.
  std::snprintf(m->rom_size_label, sizeof m->rom_size_label, "1.0 MB");
}

// ---- Model operations ------------------------------------------------------

TEST(LaunchGuards, VisiblePlayerCount) {
  struct Case {
    const char *profile;
    int players, multitap, want;
  };
  // The wanted counts are clamped by profile. For snes 0 rises to 1 and 12 falls to 8; for psx 4
  // falls to 2 without a multitap and stays 4 with one.
  const Case cases[] = {
      {"snes", 0, 0, 1}, {"snes", 2, 0, 2}, {"snes", 12, 0, 8}, {"snes", 4, 0, 4},
      {"psx", 4, 0, 2},  {"psx", 4, 1, 4},  {"psx", 2, 0, 2},   {"psx", 1, 0, 1},
  };
  for (const Case &c : cases) {
    auto m = new_model();
    m->profile = launcher_profile_by_id(c.profile);
    ASSERT_NE(m->profile, nullptr) << c.profile;
    m->players = c.players;
    m->settings.multitap_enabled = c.multitap;
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), c.want) << c.profile << " " << c.players;
  }
  // A null model answers 1, the same as the lowest count a real model gives.
  EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
}

TEST(LaunchGuards, CanLaunchAndBiosBlock) {
  struct Case {
    const char *name;
    // A plain function pointer, so the setup lambdas may capture nothing; all they change has to
    // come in through the model.
    void (*setup)(LauncherModel *);
    // The two answers are separate. An unverified BIOS gives false and true, one that only needs a
    // rebuild gives true and true, and a needed BIOS with no path gives false and false, because
    // the block asks for a chosen file.
    bool can_launch, bios_blocks;
  };
  const Case cases[] = {
      {"sized ROM, nothing asked", [](LauncherModel *m) { give_rom(m); }, true, false},
      {"no ROM", [](LauncherModel *) {}, false, false},
      {"ROM of unknown size",
       [](LauncherModel *m) {
         give_rom(m);
         std::snprintf(m->rom_size_label, sizeof m->rom_size_label, "--");
       },
       false, false},
      {"CRC asked and matched",
       [](LauncherModel *m) {
         give_rom(m);
         // Asking for a CRC sets has_crc32; the match is a second flag. The next case sets only
         // the first and must not launch, so the model may not treat an asked but unanswered check
         // as passed.
         m->has_crc32 = m->crc32_matched = true;
       },
       true, false},
      {"CRC asked, not matched",
       [](LauncherModel *m) {
         give_rom(m);
         m->has_crc32 = true;
       },
       false, false},
      {"SHA-1 list not matched",
       [](LauncherModel *m) {
         give_rom(m);
         m->sha1_count = 1;
       },
       false, false},
      {"patch switched on without a path",
       [](LauncherModel *m) {
         give_rom(m);
         m->rom_patch_offered = true;
         // Offered and enabled together, with rom_patch_path still empty as in a fresh model: a
         // patch that has no file stops the launch.
         m->settings.rom_patch_enabled = 1;
       },
       false, false},
      {"a job runs",
       [](LauncherModel *m) {
         give_rom(m);
         m->job_running = true;
       },
       false, false},
      {"disc accepted",
       [](LauncherModel *m) {
         give_rom(m);
         m->profile = launcher_profile_by_id("psx");
         // For the psx profile the disc's identity decides: 1 launches here and 3 in the next case
         // does not, although both have the same sized ROM.
         m->disc_identity.identified = 1;
       },
       true, false},
      {"disc rejected",
       [](LauncherModel *m) {
         give_rom(m);
         m->profile = launcher_profile_by_id("psx");
         m->disc_identity.identified = 3;
       },
       false, false},
      {"BIOS needed, chosen but unverified",
       [](LauncherModel *m) {
         give_rom(m);
         m->bios_required = true;
         m->bios_verified = false;
         std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/scph.bin");
       },
       false, true},
      {"BIOS verified but needs a rebuild",
       [](LauncherModel *m) {
         give_rom(m);
         m->bios_required = m->bios_verified = m->bios_needs_regen = true;
         std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/scph.bin");
       },
       true, true},
      {"BIOS needed, none chosen", [](LauncherModel *m) {
         give_rom(m);
         m->bios_required = true;
         m->bios_verified = false;
       },
       false, false},
  };
  for (const Case &c : cases) {
    auto m = new_model();
    c.setup(m.get());
    EXPECT_EQ(launcher_model_can_launch(m.get()), c.can_launch) << c.name;
    EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), c.bios_blocks) << c.name;
  }
}

// Turning the setting on takes two steps: the request only opens the dialog, and skip_launcher
// stays 0 until the confirm call. Cancel closes the dialog and leaves the setting alone. Turning
// it off needs no dialog, so the last request changes the value directly.
TEST(LaunchGuards, SkipToggleAsksOnlyWhenTurningOn) {
  auto m = new_model();
  launcher_model_request_skip_toggle(m.get());
  EXPECT_TRUE(m->skip_confirm_open);
  EXPECT_EQ(m->settings.skip_launcher, 0);
  launcher_model_skip_cancel(m.get());
  EXPECT_FALSE(m->skip_confirm_open);
  EXPECT_EQ(m->settings.skip_launcher, 0);
  launcher_model_request_skip_toggle(m.get());
  launcher_model_skip_confirm(m.get());
  EXPECT_FALSE(m->skip_confirm_open);
  EXPECT_EQ(m->settings.skip_launcher, 1);
  launcher_model_request_skip_toggle(m.get());  // off at once
  EXPECT_FALSE(m->skip_confirm_open);
  EXPECT_EQ(m->settings.skip_launcher, 0);
}

TEST(LaunchGuards, PreparePatch) {
  auto m = new_model();
  give_rom(m.get(), "/roms/plain.sfc");
  // Leftovers of an earlier patched run. Preparing with the patch switched off must succeed and
  // also empty both, otherwise the effective path could still lead to the old cached file instead
  // of the plain ROM.
  std::snprintf(m->patched_rom_path, sizeof m->patched_rom_path, "/cache/old.sfc");
  std::snprintf(m->settings.patched_crc32, sizeof m->settings.patched_crc32, "deadbeef");
  EXPECT_TRUE(launcher_model_prepare_rom_patch(m.get()));
  EXPECT_STREQ(m->patched_rom_path, "");
  EXPECT_STREQ(m->settings.patched_crc32, "");
  EXPECT_STREQ(m->settings.patch_source_rom, "/roms/plain.sfc");
  EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), "/roms/plain.sfc");

  // Switched on, the patch needs a verified ROM; this one asks for no
  // identity, so PLAY stays in the launcher with the reason.
  m->rom_patch_offered = true;
  m->settings.rom_patch_enabled = 1;
  // A refusal must also leave the effective path on the plain ROM, so a failed preparation never
  // points at a patched file.
  EXPECT_FALSE(launcher_model_prepare_rom_patch(m.get()));
  EXPECT_STREQ(m->patch_message, "The source ROM must verify before applying a patch.");
  EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), "/roms/plain.sfc");
}

TEST(LaunchGuards, PollAdvancesTheBusyPhaseOnlyWhileAJobRuns) {
  struct Case {
    const char *name;
    bool running;
    float phase, want;
  };
  // One poll adds 0.02, and a sum past 1.0 starts again at zero: 0.97 becomes 0.99, while 0.995
  // would become 1.015 and so gives 0.0.
  const Case cases[] = {
      {"idle: untouched", false, 0.5f, 0.5f},
      {"running: one step", true, 0.5f, 0.52f},
      {"running: near the end", true, 0.97f, 0.99f},
      {"running: past 1.0 restarts", true, 0.995f, 0.0f},
  };
  for (const Case &c : cases) {
    auto m = new_model();
    m->job_running = c.running;
    m->job_phase = c.phase;
    // Set to a value the test can recognise, because the poll may move the phase but must leave
    // the fraction as it was.
    m->job_fraction = -1.0f;
    launcher_model_poll_prepare_disc(m.get());
    // Compared with a tolerance, since 0.02 has no exact float form and the sum can be off in its
    // last digits.
    EXPECT_NEAR(m->job_phase, c.want, 1e-5f) << c.name;
    EXPECT_EQ(m->job_running, c.running) << c.name;
    EXPECT_EQ(m->job_fraction, -1.0f) << c.name;
  }
  // Nothing can be read back from a null model; the call only has to return.
  launcher_model_poll_prepare_disc(nullptr);
}

// ---- asset ---------------------------------------------------------------

TEST(AssetPath, JoinRules) {
  struct Case {
    const char *base, *relative, *want;
  };
  // Backslashes turn into slashes on both sides. A joining slash is added only when the base lacks
  // one and there is something to join, so "/opt/game" with "" stays as it is, while an empty base
  // with "assets/x.png" gains a leading slash. A relative part that is already absolute replaces
  // the base.
  const Case cases[] = {
      {"/opt/game/", "C:\\Games\\font.ttf", "C:/Games/font.ttf"},
      {"/opt/game/", "z:/x.png", "z:/x.png"},
      {"/opt/game/", "/abs/pic.tga", "/abs/pic.tga"},
      {"/opt/game/", "assets\\img\\boxart.tga", "/opt/game/assets/img/boxart.tga"},
      {"/opt/game", "assets/img/boxart.tga", "/opt/game/assets/img/boxart.tga"},
      {"C:\\Game\\", "assets\\fonts\\a.ttf", "C:/Game/assets/fonts/a.ttf"},
      {"/opt/game/", nullptr, "/opt/game/"},
      {"/opt/game", "", "/opt/game"},
      {"", "assets/x.png", "/assets/x.png"},
      {nullptr, "", ""},
      // A drive letter needs the slash after the colon to count as absolute.
      {"/b/", "C:relative.png", "/b/C:relative.png"},
      {"/b/", "1:/x", "/b/1:/x"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(asset_join(c.base, c.relative), c.want)
        << (c.base ? c.base : "(null)") << " + " << (c.relative ? c.relative : "(null)");
  const std::string base = launcher_base_path();
  EXPECT_EQ(asset(nullptr), base);
  EXPECT_EQ(asset("a\\b.png"), asset_join(base.c_str(), "a/b.png"));
}

// ---- draw_ui -------------------------------------------------------------

constexpr int kW = 1100, kH = 880;

class ViewsNoWindow : public LauncherImGuiTest {
 protected:
  // The base SetUp has to run first, since ImGui::GetIO needs a current context. The mouse, key
  // map, fonts and style are then in place before any test draws its first frame.
  void SetUp() override {
    LauncherImGuiTest::SetUp();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kW, kH);
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // KeyMap tells ImGui which slot of KeysDown holds a key. The slot numbers are free to choose
    // as long as the tests press the same slots that are mapped here.
    io.KeyMap[ImGuiKey_Backspace] = kBackspace;
    io.KeyMap[ImGuiKey_Space] = kSpace;
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    g_th = &launcher_theme_default();
    build_fonts();
    launcher_style_apply(launcher_theme_default());
    // The pad state is a global that outlives a test, so it is cleared here to keep one test's
    // buttons out of the next.
    g_launcher_pad_buttons = LauncherPadButtons{};
  }

  // One complete frame without any graphics backend. NewFrame samples the input, so it has to be
  // written beforehand, and Render closes the frame so that the next call can open another.
  void frame(LauncherModel *m, int width = kW) {
    ImGui::NewFrame();
    draw_ui(m, launcher_theme_default(), width, kH);
    ImGui::Render();
  }
  // Takes four frames: the pointer arrives with the button up, so the widget is hovered first,
  // then the button goes down, then up, and the last frame runs with the pointer gone. ImGui
  // buttons fire on release by default, so the up frame is the one that acts.
  void click(LauncherModel *m, ImVec2 at) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = at;
    frame(m);
    for (bool down : {true, false}) {
      io.MouseDown[0] = down;
      frame(m);
    }
    // ImGui reads this position as no mouse at all, so nothing stays hovered and the next check
    // starts without a pointer.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    frame(m);
  }
  void press_key(LauncherModel *m, int key) {
    ImGuiIO &io = ImGui::GetIO();
    for (bool down : {true, false}) {
      io.KeysDown[key] = down;
      frame(m);
    }
  }
  // The ID is hashed with the window's own seed, so the window must exist: at least one frame has
  // to be drawn before this is called, or the lookup returns null.
  ImGuiID launcher_id(const char *label) { return ImGui::FindWindowByName("##launcher")->GetID(label); }
  // The window's content right edge, where the top bar ends.
  float right_edge() { return kW - ImGui::GetStyle().WindowPadding.x; }
  float bar_y() { return ImGui::GetStyle().WindowPadding.y + 6.0f + 17.0f; }

  // Sweeps a point up the PLAY column until the enabled PLAY is hovered.
  ImVec2 find_play(LauncherModel *m) {
    ImGuiIO &io = ImGui::GetIO();
    const float x = right_edge() - 105.0f;
    // Goes from 879 up to just above 440 in steps of 3, at most 147 frames. The step has to stay
    // smaller than the button's height or the sweep could jump over it.
    for (float y = kH - 1.0f; y > kH / 2; y -= 3.0f) {
      io.MousePos = ImVec2(x, y);
      frame(m);
      if (ImGui::GetCurrentContext()->HoveredId == launcher_id("##play")) {
        // The pointer is taken away before returning, so the caller's next frame does not start
        // out hovering PLAY.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        frame(m);
        return ImVec2(x, y);
      }
    }
    // Real positions are positive, so callers test x for a negative value to learn that no enabled
    // PLAY was found.
    return ImVec2(-1, -1);
  }

  static constexpr int kBackspace = 42, kSpace = 44, kEnter = 40;
};

TEST_F(ViewsNoWindow, TopBarButtonsAndWhereTheyLead) {
  // A table with every entry zero. Its presence alone is what brings up the Mods button, and
  // following that button also draws the mods page with no callbacks set.
  static ZazuroLauncherCModProvider provider{};
  struct Case {
    const char *name;
    bool mods, assist, credits;
    std::vector<int> views;  // where each button leads, left to right
  };
  const Case cases[] = {
      {"Settings alone", false, false, false, {kViewSettings}},
      {"with mods", true, false, false, {kViewSettings, kViewMods}},
      {"with assist and credits", false, true, true, {kViewSettings, kViewAssistTools, kViewCredits}},
      {"all four", true, true, true, {kViewSettings, kViewMods, kViewAssistTools, kViewCredits}},
  };
  for (const Case &c : cases) {
    auto m = new_model();
    m->mod_provider = c.mods ? &provider : nullptr;
    m->assist_tools = c.assist;
    if (c.credits) std::snprintf(m->credits_text, sizeof m->credits_text, "Made by us.");
    frame(m.get());
    const int n = int(c.views.size());
    // The row is laid out from the right: n buttons of 110 with gaps of 6. Four of them take 4 *
    // 110 + 3 * 6 = 458, so the first one starts 458 left of the edge.
    const float first = right_edge() - (n * 110.0f + (n - 1) * 6.0f);
    // Buttons 6 apart, so the row's last one ends at R: both edges of each.
    const float step = 110.0f + 6.0f;
    for (int i = 0; i < n; i++)
      for (float inset : {2.0f, 108.0f}) {
        // Each click leads to another view, so the dashboard is restored before the next one; only
        // there does the bar show this row of buttons.
        launcher_model_set_view(m.get(), kViewDashboard);
        click(m.get(), ImVec2(first + i * step + inset, bar_y()));
        EXPECT_EQ(m->view, c.views[i]) << c.name << " button " << i << " at " << inset;
      }
    EXPECT_FLOAT_EQ(first + (n - 1) * step + 110.0f, right_edge()) << c.name;
    // Left of the first button the bar is empty.
    launcher_model_set_view(m.get(), kViewDashboard);
    click(m.get(), ImVec2(first - 20.0f, bar_y()));
    EXPECT_EQ(m->view, kViewDashboard) << c.name;
  }
}

// The view is set directly on a new model, so there is no history to return through: the target
// follows from the current view alone. Sign-in and netplay go up one level to the netplay mode
// page, the others to the dashboard.
TEST_F(ViewsNoWindow, BackLeadsHome) {
  struct Case {
    int from, to;
  };
  const Case cases[] = {{kViewSignIn, kViewNetplayMode}, {kViewNetplay, kViewNetplayMode},
                        {kViewNetplayMode, kViewDashboard}, {kViewSettings, kViewDashboard},
                        {kViewController, kViewDashboard}, {kViewMods, kViewDashboard},
                        {kViewAssistTools, kViewDashboard}, {kViewCredits, kViewDashboard}};
  for (const Case &c : cases) {
    auto m = new_model();
    launcher_model_set_view(m.get(), c.from);
    frame(m.get());
    click(m.get(), ImVec2(right_edge() - 55.0f, bar_y()));
    EXPECT_EQ(m->view, c.to) << "from " << c.from;
  }
}

// The fake provider's commit: counts calls, keeps the path, answers as told.
struct FakeMods {
  int calls = 0;
  std::string path;
  int answer = 1;
  // Only the pointer is kept, so the text has to outlive the click. Null means the provider gives
  // no reason, which must lead to the general message.
  const char *error = nullptr;
};
// File-wide because the callbacks are plain functions that ignore their context argument, so a
// test has no other way to reach their counters.
FakeMods s_mods;
int fake_commit(void *, const char *rom) {
  s_mods.calls++;
  // A null path is recorded as readable text, since building a std::string from a null pointer is
  // undefined.
  s_mods.path = rom ? rom : "(null)";
  return s_mods.answer;
}
const char *fake_error(void *) { return s_mods.error; }

TEST_F(ViewsNoWindow, PlayCommitsModsThenLaunches) {
  ZazuroLauncherCModProvider provider{};
  provider.commit = fake_commit;
  provider.error = fake_error;
  // Longer than the status field can show: 300 characters go in and the last case expects the
  // first 255 back.
  const std::string long_error(300, 'e');
  struct Case {
    const char *name;
    bool with_provider;
    int answer;
    const char *error;
    int result;
    std::string message;
  };
  const Case cases[] = {
      {"commit succeeds", true, 1, nullptr, kResultLaunch, ""},
      {"no provider", false, 1, nullptr, kResultLaunch, ""},
      {"commit fails with a reason", true, 0, "disk full", kResultRunning, "disk full"},
      {"commit fails silently", true, 0, nullptr, kResultRunning, "The mod operation failed."},
      {"commit fails with an empty reason", true, 0, "", kResultRunning, "The mod operation failed."},
      {"a reason too long is cut", true, 0, long_error.c_str(), kResultRunning, std::string(255, 'e')},
  };
  ImVec2 play(-1, -1);
  for (const Case &c : cases) {
    auto m = new_model();
    give_rom(m.get(), "/roms/verified.sfc");
    m->mod_provider = c.with_provider ? &provider : nullptr;
    s_mods = FakeMods{};
    s_mods.answer = c.answer;
    s_mods.error = c.error;
    // The sweep is costly, so it runs for the first case only and the position is reused. That
    // relies on PLAY standing at the same spot with and without a provider.
    if (play.x < 0) play = find_play(m.get());
    ASSERT_GE(play.x, 0) << "PLAY not found";
    click(m.get(), play);
    EXPECT_EQ(m->result, c.result) << c.name;
    // Exactly one call, although the click spans four frames: PLAY must commit once per press and
    // not once per frame drawn.
    EXPECT_EQ(s_mods.calls, c.with_provider ? 1 : 0) << c.name;
    if (c.with_provider) {
      EXPECT_EQ(s_mods.path, "/roms/verified.sfc") << c.name;
    }
    EXPECT_EQ(std::string(m->mod_status), c.message) << c.name;
    EXPECT_EQ(m->view, kViewDashboard) << c.name;
  }
}

TEST_F(ViewsNoWindow, PlayRefusals) {
  ZazuroLauncherCModProvider provider{};
  provider.commit = fake_commit;
  provider.error = fake_error;
  ImVec2 play;
  {
    // The position is taken from a model that can launch, because the sweep only finds an enabled
    // PLAY. The cases below then click the same spot even where the button is disabled.
    auto m = new_model();
    give_rom(m.get());
    play = find_play(m.get());
    ASSERT_GE(play.x, 0);
  }
  struct Case {
    const char *name;
    void (*setup)(LauncherModel *);
    int view;
    bool setup_request, bios_prompt;
  };
  const Case cases[] = {
      {"a switched-on patch sends to the mods page",
       [](LauncherModel *m) {
         give_rom(m);
         m->rom_patch_offered = true;
         m->settings.rom_patch_enabled = 1;
         // The path is filled in so that the missing-path guard does not disable PLAY, and the
         // click gets as far as sending the user to the mods page.
         std::snprintf(m->settings.rom_patch_path, sizeof m->settings.rom_patch_path, "/p/fix.ips");
       },
       kViewMods, false, false},
      {"disabled with the wizard offered asks for it",
       [](LauncherModel *m) { m->setup_offered = true; }, kViewDashboard, true, false},
      {"disabled without the wizard does nothing", [](LauncherModel *) {}, kViewDashboard, false, false},
      {"a BIOS decision first",
       [](LauncherModel *m) {
         give_rom(m);
         m->bios_required = true;
         m->bios_verified = false;
         // Without a chosen path the BIOS would not block PLAY and no prompt would be due; the
         // path is what turns this into a decision for the user.
         std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/x.bin");
       },
       kViewDashboard, false, true},
  };
  for (const Case &c : cases) {
    auto m = new_model();
    // Every case has a working provider, so a count of 0 below shows that the refusal comes before
    // the commit and no mods are applied for a launch that does not happen.
    m->mod_provider = &provider;
    s_mods = FakeMods{};
    c.setup(m.get());
    frame(m.get());
    click(m.get(), play);
    EXPECT_EQ(m->result, kResultRunning) << c.name;
    EXPECT_EQ(s_mods.calls, 0) << c.name;
    EXPECT_EQ(m->view, c.view) << c.name;
    EXPECT_EQ(m->setup_request, c.setup_request) << c.name;
    EXPECT_EQ(m->bios_play_prompt_open, c.bios_prompt) << c.name;
  }
}

TEST_F(ViewsNoWindow, PlayIsNotDrawnInNetplayMode) {
  ImVec2 play;
  {
    auto m = new_model();
    give_rom(m.get());
    play = find_play(m.get());
    ASSERT_GE(play.x, 0);
  }
  // The other three views are the counterpart: they must still have PLAY at this very spot, which
  // shows that the netplay mode result is not caused by a wrong position.
  for (int view : {int(kViewNetplayMode), int(kViewSettings), int(kViewMods), int(kViewCredits)}) {
    auto m = new_model();
    give_rom(m.get());
    launcher_model_set_view(m.get(), view);
    frame(m.get());
    ImGui::GetIO().MousePos = play;
    frame(m.get());
    const bool hovered = ImGui::GetCurrentContext()->HoveredId == launcher_id("##play");
    EXPECT_EQ(hovered, view != kViewNetplayMode) << "view " << view;
  }
}

TEST_F(ViewsNoWindow, FocusShortcutReachesPlay) {
  struct Case {
    const char *name;
    int key;       // a key to press, or -1
    uint32_t pad;  // pad buttons pressed, SDL numbering
    bool focuses;
  };
  const Case cases[] = {
      {"Backspace", kBackspace, 0, true},
      {"pad right face", -1, 1u << 1, true},
      {"pad Start", -1, 1u << 6, true},
      {"pad bottom face", -1, 1u << 0, false},
  };
  for (const Case &c : cases) {
    auto m = new_model();
    give_rom(m.get());
    // Two frames let the window come into being and the default focus settle, so that it does not
    // override the focus set by hand below.
    frame(m.get());
    frame(m.get());
    // PLAY is the default focus; start from the top bar's "Settings".
    ImGuiContext &g = *ImGui::GetCurrentContext();
    ImGui::SetFocusID(launcher_id("Settings"), ImGui::FindWindowByName("##launcher"));
    // Hidden on purpose, so that the check below can tell whether the shortcut itself made the
    // cursor visible.
    g.NavDisableHighlight = true;
    frame(m.get());
    // Without this the focus checks could pass for the wrong reason, as PLAY has the focus by
    // default.
    ASSERT_EQ(g.NavId, launcher_id("Settings")) << c.name;
    if (c.key >= 0) {
      press_key(m.get(), c.key);
    } else {
      g_launcher_pad_buttons.pressed = c.pad;
      frame(m.get());
      // The mask is cleared by hand, so the second frame sees no new press.
      g_launcher_pad_buttons.pressed = 0;
      frame(m.get());
    }
    EXPECT_EQ(g.NavId == launcher_id("##play"), c.focuses) << c.name;
    EXPECT_EQ(!g.NavDisableHighlight, c.focuses) << c.name;
    if (!c.focuses) continue;
    // Space then presses the focused PLAY.
    press_key(m.get(), kSpace);
    frame(m.get());
    EXPECT_EQ(m->result, kResultLaunch) << c.name;
  }
}

TEST_F(ViewsNoWindow, ConfirmationsOpenWhileRequested) {
  struct Case {
    const char *title;
    void (*raise)(LauncherModel *);
    void (*clear)(LauncherModel *);
  };
  const Case cases[] = {
      {"Skip the launcher on boot?", launcher_model_request_skip_toggle, launcher_model_skip_cancel},
      {"Restore default settings?",
       [](LauncherModel *m) {
         m->can_restore_defaults = true;
         launcher_model_request_restore_defaults(m);
       },
       launcher_model_cancel_restore_defaults},
  };
  for (const Case &c : cases) {
    auto m = new_model();
    frame(m.get());
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr) << c.title;
    c.raise(m.get());
    // Two frames after the request, and again after the clear, give the popup time to follow the
    // model's flag before it is looked up.
    frame(m.get());
    frame(m.get());
    ImGuiWindow *modal = ImGui::GetTopMostPopupModal();
    ASSERT_NE(modal, nullptr) << c.title;
    // Searching from position 0 only makes this a prefix test, so the window name may carry an ID
    // suffix after the visible title.
    EXPECT_EQ(std::string(modal->Name).rfind(c.title, 0), 0u) << modal->Name;
    c.clear(m.get());
    frame(m.get());
    frame(m.get());
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr) << c.title;
  }
}

}  // namespace

namespace {

// The code is one integer with ranges: 0 and below is unbound, button n is n + 1, axis a is 100 +
// 2a with 1 added for the positive side, and a chord is 1000 plus one bit per button. So 110 is
// axis 5 negative, and 1000 + 512 + 1 = 1513 is buttons 9 and 0, written lowest button first.
TEST(PadLabels, CodesByKind) {
  const struct {
    int code;
    const char *label;
  } cases[] = {
      {0, "(unbound)"},
      {-5, "(unbound)"},
      {1, "a"},                        // button 0
      {5, "select"},                   // button 4, "back"
      {10, "l1"},                      // button 9, "leftshoulder"
      {100 + 2 * 0 + 1, "leftx+"},     // axis 0, positive
      {100 + 2 * 5, "righttrigger-"},  // axis 5, negative
      {100 + 2 * 60, "axis-"},         // no such axis
      {1000 + (1 << 9) + (1 << 0), "a + l1"},
      {1000, "(unbound)"},  // a chord of nothing
  };
  for (const auto &c : cases) {
    char out[48];
    settings_pad_label(c.code, out, sizeof out);
    EXPECT_STREQ(out, c.label) << c.code;
  }
  // Cut to the buffer, the whole length answered.
  char small[4];
  // Four bytes hold three characters and the terminator, yet the answer is 9, the full length of
  // "(unbound)", so a caller can detect the cut as with snprintf.
  EXPECT_EQ(settings_pad_label(0, small, sizeof small), 9);
  EXPECT_STREQ(small, "(un");
}

}  // namespace

TEST_F(ViewsNoWindow, AssistBindingsTableAndItsOperations) {
  // Static because the model keeps a pointer to this array and reads it on later frames.
  static const char *const kActions[] = {"Infinite health", "Level skip"};
  auto m = new_model();
  m->assist_tools = true;
  m->assist_action_names = kActions;
  m->assist_action_count = 2;
  m->default_assist_keys[1] = 30;  // "1"
  // A pad code for button 3, stored as the button number plus one, which is why the reset below
  // must yield 4.
  m->default_assist_pads[1] = 1 + 3;
  launcher_model_set_view(m.get(), kViewAssistTools);
  const auto page_table = [&]() -> ImGuiTable * {
    // The page is a child window, and ImGui builds such names from the parent's name and an ID, so
    // it is matched by a part of its name. A table that was never drawn comes back as null.
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
      if (std::strstr(w->Name, "assist_tools_page")) return ImGui::TableFindByID(w->GetID("assist_binds"));
    return nullptr;
  };
  // The table is drawn only while the launcher keeps the bindings itself.
  frame(m.get());
  EXPECT_EQ(page_table(), nullptr);
  m->raw_bindings = true;
  frame(m.get());
  frame(m.get());
  ImGuiTable *table = page_table();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->ColumnsCount, 3);
  // Reset puts the descriptor's defaults into the settings block.
  EXPECT_EQ(m->settings.assist_keys[1], 0);
  launcher_model_reset_assist_bindings(m.get());
  EXPECT_EQ(m->settings.assist_keys[1], 30);
  EXPECT_EQ(m->settings.assist_pads[1], 4);
  // Captures start only for a listed action.
  launcher_model_begin_assist_capture(m.get(), 2, 1);
  EXPECT_FALSE(m->capture_active);
  launcher_model_begin_assist_capture(m.get(), 1, 1);
  EXPECT_TRUE(m->capture_active && m->capture_assist && m->capture_pad);
  EXPECT_EQ(m->capture_index, 1);
  // Draws the page once more while the capture is running.
  frame(m.get());
}

// The page's one body window serves every view: the cursor it last had on
// one view must not be what entering it on another view lands on.
namespace {
// These slots must differ from one another and from 40, 42 and 44 in the base class, or one press
// would count as two keys.
constexpr int kDown = 4, kEscape = 5, kUp = 6;

class ViewsByKeyboard : public ViewsNoWindow {
 protected:
  void SetUp() override {
    ViewsNoWindow::SetUp();
    ImGuiIO &io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_DownArrow] = kDown;
    io.KeyMap[ImGuiKey_UpArrow] = kUp;
    io.KeyMap[ImGuiKey_Escape] = kEscape;
  }
  // A key held over three frames, as a person's press lasts.
  void hold_key(LauncherModel *m, int key) {
    ImGuiIO &io = ImGui::GetIO();
    io.KeysDown[key] = true;
    for (int i = 0; i < 3; i++) frame(m);
    io.KeysDown[key] = false;
    for (int i = 0; i < 3; i++) frame(m);
  }
  // The dashboard with a ROM, the cursor shown on its top bar's "Settings",
  // and `press` on it: the page opens with the cursor shown on "< Back".
  template <class Press>
  void open_settings(LauncherModel *m, Press press) {
    give_rom(m);
    for (int i = 0; i < 3; i++) frame(m);
    ImGuiContext &g = *ImGui::GetCurrentContext();
    ImGui::SetFocusID(launcher_id("Settings"), ImGui::FindWindowByName("##launcher"));
    g.NavDisableHighlight = false;
    frame(m);
    press();
    // A failed ASSERT leaves only this helper and not the test that called it, so callers check
    // HasFatalFailure before they go on.
    ASSERT_EQ(m->view, kViewSettings);
    EXPECT_EQ(g.NavId, launcher_id("< Back"));
    EXPECT_FALSE(g.NavDisableHighlight);
  }
  // From the top bar button `bar` down onto the page, and into it.
  void enter_page(LauncherModel *m, const char *bar) {
    ImGui::SetFocusID(launcher_id(bar), ImGui::FindWindowByName("##launcher"));
    frame(m);
    // Down moves the cursor from the bar onto the page as one item; only Space then takes it
    // inside to a control.
    hold_key(m, kDown);
    hold_key(m, kSpace);
  }
};

TEST_F(ViewsByKeyboard, EnteringTheModsPageAfterTheDashboardLandsOnItsFirstControl) {
  FakeModProvider mods;
  mods.add_feature("pkg", "a", "Feature A");
  mods.add_feature("pkg", "b", "Feature B", "Presentation");
  // The model holds a pointer to this table, so the table and the fake behind it are declared
  // before the model and outlive it.
  const ZazuroLauncherCModProvider table = mods.table();
  auto m = new_model();
  m->mod_provider = &table;
  give_rom(m.get());
  for (int i = 0; i < 3; i++) frame(m.get());
  ImGuiContext &g = *ImGui::GetCurrentContext();
  enter_page(m.get(), "Settings");
  ASSERT_NE(g.NavWindow, nullptr);
  // The control the cursor reached on the dashboard. It is kept to show later that the mods page
  // does not inherit it from the shared body window.
  const ImGuiID on_dashboard = g.NavId;
  ASSERT_NE(on_dashboard, 0u);

  launcher_model_set_view(m.get(), kViewMods);
  for (int i = 0; i < 3; i++) frame(m.get());
  enter_page(m.get(), "< Back");
  ASSERT_NE(g.NavWindow, nullptr);
  EXPECT_NE(g.NavId, on_dashboard);
  EXPECT_EQ(g.NavId, g.NavWindow->GetID("Features")) << g.NavWindow->Name;
  EXPECT_FALSE(g.NavDisableHighlight);
}

// A page entered from the top bar shows the cursor on its "< Back"; Escape
// takes it from inside the page to the page, and from the page back to the
// dashboard, onto the button that opened the page.
TEST_F(ViewsByKeyboard, SettingsOpensOnBackAndEscapeLeadsBackToItsButton) {
  auto m = new_model();
  open_settings(m.get(), [&] { hold_key(m.get(), kSpace); });
  if (HasFatalFailure()) return;
  ImGuiContext &g = *ImGui::GetCurrentContext();

  // Down onto the page, Space into it, Escape back to the page: the view stays.
  hold_key(m.get(), kDown);
  hold_key(m.get(), kSpace);
  ASSERT_NE(g.NavWindow, nullptr);
  EXPECT_NE(g.NavWindow, ImGui::FindWindowByName("##launcher"));
  // The first Escape only steps out of the page's inside, so the view must not change yet; the
  // second one leaves the page.
  hold_key(m.get(), kEscape);
  EXPECT_EQ(m->view, kViewSettings);

  // Escape on the page as a whole leaves it.
  hold_key(m.get(), kEscape);
  EXPECT_EQ(m->view, kViewDashboard);
  EXPECT_EQ(g.NavId, launcher_id("Settings"));
  EXPECT_FALSE(g.NavDisableHighlight);

  // Escape on the dashboard's own top bar leaves nothing.
  hold_key(m.get(), kEscape);
  EXPECT_EQ(m->view, kViewDashboard);
}

// The same way by pad alone: A on "Settings" opens the page with the cursor
// on its "< Back", A there leads back onto "Settings", and the pad's cross
// moves the cursor from the top bar down onto the page.
class ViewsByPad : public ViewsByKeyboard {
 protected:
  // Without this flag ImGui ignores gamepad input for navigation, however the buttons are fed in.
  void SetUp() override {
    ViewsByKeyboard::SetUp();
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  }
  // A button held over three frames, fed to the cursor as the event pump does.
  void hold_button(LauncherModel *m, int button) {
    for (bool down : {true, false}) {
      launcher_pad_button_event(button, down);
      for (int i = 0; i < 3; i++) {
        // Repeated before every frame, because ImGui clears its navigation inputs when a frame
        // ends and a held button would otherwise look released.
        launcher_pad_buttons_to_nav();
        frame(m);
        // Only the first of the three frames may see the button as newly pressed; the later ones
        // see it held.
        g_launcher_pad_buttons.pressed = 0;
      }
    }
  }
};

TEST_F(ViewsByPad, SettingsOpensOnBackAndBackLeadsToItsButton) {
  auto m = new_model();
  open_settings(m.get(), [&] { hold_button(m.get(), kLauncherPadA); });
  if (HasFatalFailure()) return;
  ImGuiContext &g = *ImGui::GetCurrentContext();

  // The cross leaves the bar for the page; A enters it.
  hold_button(m.get(), kLauncherPadDown);
  // Only the departure from the bar is checked here; the window check after A shows that the
  // cursor really went inside the page.
  EXPECT_NE(g.NavId, launcher_id("< Back"));
  hold_button(m.get(), kLauncherPadA);
  ASSERT_NE(g.NavWindow, nullptr);
  EXPECT_NE(g.NavWindow, ImGui::FindWindowByName("##launcher"));
  EXPECT_EQ(m->view, kViewSettings);

  // Back on the bar, A on "< Back" leaves the page for its button.
  ImGui::SetFocusID(launcher_id("< Back"), ImGui::FindWindowByName("##launcher"));
  frame(m.get());
  hold_button(m.get(), kLauncherPadA);
  EXPECT_EQ(m->view, kViewDashboard);
  // Leaving by "< Back" must put the cursor on the button that opened the page, just as Escape
  // does in the keyboard test.
  EXPECT_EQ(g.NavId, launcher_id("Settings"));
  EXPECT_FALSE(g.NavDisableHighlight);
}
}  // namespace
