// Processor time of one pass of the launcher's frame loop without its GL
// cost: a headless Dear ImGui context (fixed display size, font atlas built
// but never uploaded), a few events pushed into SDL's queue and routed as
// the loop routes them (keys, text and a touch tap), the touch hold and the
// mouse feed, one script read and decode, and an empty frame drawn and
// rendered to draw lists. The median of several batches counts.
//   bench_launcher_loop [batches]
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_clock.h"
#include "launcher/model/launcher_model.h"
#include "launcher/script/launcher_script.h"
#include "launcher/window/launcher_events.h"
#include "launcher/window/platform/launcher_platform.h"

namespace {

constexpr int kPassesPerBatch = 500;
constexpr double kFloorMs = 0.5;
const char *const kScript = "view:settings; player:1;click:120,180;wait:2;text:Demo;shot:a.png;quit";

void push_events() {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_DOWN;
  e.key.keysym.sym = SDLK_DOWN;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  SDL_PushEvent(&e);
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  std::snprintf(t.text.text, sizeof t.text.text, "a");
  SDL_PushEvent(&t);
  SDL_Event f{};
  f.type = SDL_FINGERDOWN;
  f.tfinger.x = 0.25f;
  f.tfinger.y = 0.5f;
  SDL_PushEvent(&f);
  f.type = SDL_FINGERUP;
  SDL_PushEvent(&f);
}

}  // namespace

int main(int argc, char **argv) {
  const int batches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  if (SDL_Init(SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.DisplaySize = ImVec2(1100, 880);
  // The keys keyboard navigation needs, mapped as the SDL back end maps them.
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.Fonts->SetTexID(ImTextureID(1));

  auto model = std::make_unique<LauncherModel>();
  LauncherPlatformWindow win{};
  win.width = 1100;
  win.height = 880;
  win.input_density = 1.0f;
  win.ui_scale = 1.0f;
  const LauncherTouchOutput touch = launcher_touch_feed_output();
  static LauncherScript script;

  std::vector<double> per_pass_ms;
  int commands = 0;
  for (int b = 0; b < batches; b++) {
    const double t0 = bench_thread_seconds();
    for (int p = 0; p < kPassesPerBatch; p++) {
      push_events();
      launcher_events_pump(&win, model.get(), 0);
      launcher_touch_long_press(&g_touch, uint32_t(p) * 16, touch);
      io.DeltaTime = 1.0f / 60.0f;
      launcher_mouse_feed_apply();
      ImGui::NewFrame();
      ImGui::Render();
      launcher_script_parse(&script, kScript);
      commands += launcher_script_decode(script.commands[p % script.count]).op != ScriptOp::Unknown;
    }
    per_pass_ms.push_back((bench_thread_seconds() - t0) * 1e3 / kPassesPerBatch);
  }
  ImGui::DestroyContext();
  SDL_Quit();
  std::sort(per_pass_ms.begin(), per_pass_ms.end());
  const double median = per_pass_ms[per_pass_ms.size() / 2];
  const bool ok = commands == batches * kPassesPerBatch;
  std::printf("launcher loop pass, no GL (5 events, script read, empty frame)  %.4f ms median  (min %.4f, max %.4f, "
              "%d x %d passes)%s  floor at most %.1f ms: %s\n",
              median, per_pass_ms.front(), per_pass_ms.back(), batches, kPassesPerBatch,
              ok ? "" : "  SCRIPT MISREAD", kFloorMs, median <= kFloorMs ? "met" : "MISSED");
  return ok ? 0 : 1;
}
