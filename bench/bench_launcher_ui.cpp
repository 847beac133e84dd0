// Processor time of one launcher frame's drawing without its GL cost: a
// headless Dear ImGui context at 1100x880 (font atlas built to memory, never
// uploaded), draw_ui between NewFrame and Render, and the draw data left
// unread by any renderer. Two scenes: the dashboard of a PlayStation
// descriptor with 8 players (its profile allows 8; the SNES profile stops at
// 2) and the Settings view of the SNES profile. The median of several
// batches counts for each.
//   bench_launcher_ui [batches]
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_launch.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_imgui.h"
#include "launcher/zazuro_launcher.h"

namespace {

constexpr int kW = 1100, kH = 880;
constexpr int kFramesPerBatch = 200;
constexpr double kFloorMs = 2.0;

struct Scene {
  const char *name;
  std::unique_ptr<LauncherModel> model;
  const char *profile;  // the console profile the descriptor must choose
  int view;
  int players;  // cards the dashboard must show
};

std::unique_ptr<LauncherModel> dashboard_8_players() {
  ZazuroLauncherCSpec spec{};
  spec.title = "Bench Game";
  spec.console_name = "PLAYSTATION";
  spec.players = 8;
  std::unique_ptr<LauncherModel> m(new LauncherModel);
  launcher_model_init(m.get(), nullptr, &spec, nullptr);
  // Past two pads the PlayStation needs its multitap to show the cards.
  m->settings.multitap_enabled = 1;
  launcher_model_set_view(m.get(), kViewDashboard);
  return m;
}

std::unique_ptr<LauncherModel> snes_settings() {
  ZazuroLauncherCSpec spec{};
  spec.title = "Bench Game";
  spec.console_name = "SUPER NINTENDO";
  std::unique_ptr<LauncherModel> m(new LauncherModel);
  launcher_model_init(m.get(), nullptr, &spec, nullptr);
  launcher_model_set_view(m.get(), kViewSettings);
  return m;
}

int frame(LauncherModel *m) {
  return bench_imgui_frame([m] { draw_ui(m, launcher_theme_default(), kW, kH); });
}

// `ok` falls when a frame draws nothing or the scene is not the one named
// (wrong profile, view or card count).
BenchFigure measure(Scene &s, int batches, bool *ok) {
  for (int i = 0; i < 10; i++) frame(s.model.get());  // windows settle their sizes
  const BenchFigure f = bench_batches(batches, kFramesPerBatch, [&] { *ok &= frame(s.model.get()) > 0; });
  *ok &= s.model->profile && std::strcmp(s.model->profile->id, s.profile) == 0;
  *ok &= s.model->view == s.view;
  *ok &= launcher_model_visible_player_count(s.model.get()) == s.players;
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  const int batches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  if (!bench_imgui_begin(kW, kH)) {
    std::fprintf(stderr, "bench_launcher_ui: the font atlas did not build\n");
    ImGui::DestroyContext();
    return 1;
  }
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Keyboard navigation wants its keys mapped; no key is ever pressed here.
  const ImGuiKey_ nav_keys[] = {ImGuiKey_Tab,   ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow,
                                ImGuiKey_DownArrow, ImGuiKey_Space, ImGuiKey_Enter,      ImGuiKey_Escape};
  for (int k = 0; k < int(sizeof nav_keys / sizeof nav_keys[0]); k++) io.KeyMap[nav_keys[k]] = k + 1;

  Scene scenes[] = {
      {"dashboard, PlayStation, 8 players", dashboard_8_players(), "psx", kViewDashboard, 8},
      {"Settings view, SNES", snes_settings(), "snes", kViewSettings, 2},
  };
  bool all_ok = true;
  for (Scene &s : scenes) {
    bool ok = true;
    const BenchFigure f = measure(s, batches, &ok);
    all_ok &= ok;
    std::printf("launcher draw_ui, no GL (%s, %dx%d)  %.4f ms median  (min %.4f, max %.4f, %d x %d frames)%s  "
                "floor at most %.1f ms: %s\n",
                s.name, kW, kH, f.median, f.lo, f.hi, batches, kFramesPerBatch, ok ? "" : "  SCENE NOT DRAWN",
                kFloorMs, f.median <= kFloorMs ? "met" : "MISSED");
  }
  ImGui::DestroyContext();
  return all_ok ? 0 : 1;
}
