// The launcher's Dear ImGui drawing with no window and no GL, for the
// benchmarks that time it: a context whose font atlas is built to memory and
// never uploaded, frames whose draw data no renderer reads, and the median
// of batches of timed steps.
#pragma once
#include <imgui.h>

#include <algorithm>
#include <vector>

#include "bench_clock.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_style.h"

// Creates the current context at `w` x `h` with the launcher's fonts and
// style. False when the launcher's fonts did not build; the atlas then holds
// the default font, so the context can still draw.
inline bool bench_imgui_begin(int w, int h) {
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(float(w), float(h));
  const LauncherTheme &theme = launcher_theme_default();
  const bool fonts = launcher_fonts_build_atlas(theme, 1.0f);
  unsigned char *pixels = nullptr;
  int tex_w = 0, tex_h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &tex_w, &tex_h);
  io.Fonts->SetTexID(ImTextureID(1));
  launcher_style_apply(theme);
  return fonts;
}

// One frame of `draw`; returns the vertices it produced, so that an empty
// frame shows.
template <class Draw>
int bench_imgui_frame(Draw draw) {
  ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  draw();
  ImGui::Render();
  const ImDrawData *d = ImGui::GetDrawData();
  return d ? d->TotalVtxCount : 0;
}

struct BenchFigure {
  double median, lo, hi;  // milliseconds per step
};

// `batches` batches of `per_batch` calls of `step`, each batch timed on the
// calling thread's clock; warming up is the caller's.
template <class Step>
BenchFigure bench_batches(int batches, int per_batch, Step step) {
  std::vector<double> ms;
  for (int b = 0; b < batches; b++) {
    const double t0 = bench_thread_seconds();
    for (int i = 0; i < per_batch; i++) step();
    ms.push_back((bench_thread_seconds() - t0) * 1e3 / per_batch);
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}
