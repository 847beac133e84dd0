// Cost of one HD mode-7 frame: a 256 x 224 picture whose lower 192 lines
// are a perspective mode-7 floor (the upper 32 the console's own picture),
// drawn at 4x by the GPU renderer (timed to a finished glFinish) and by the
// CPU reference of the same sample drawing. The HD scale is independent of
// the output size: the same 4x samples are also drawn into fixed 1x and 2x
// outputs (visible samples), which cost what their pixels cost. Median of
// seven blocks of frames. The GPU half needs a display server: run it under
// xvfb-run (Mesa's llvmpipe there); without one it is skipped. The GPU runs
// once with double precision and once without (KESTRUNE_HD_NO_FP64).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "host/config/config.h"
#include "host/video/sdl_platform.h"
#include "host/video/sdl_renderer.h"
#include "runtime/switches/switches.h"
#include "snes/hd/snes_hd_frame.h"
#include "video/gl/gl_api.h"
#include "video/gl/opengl_renderer.h"
#include "video/hdm7/hd_m7_gpu.h"
#include "video/hdm7/hd_m7_reference.h"

namespace {

constexpr uint32_t kW = 256, kL = 224, kSky = 32;

SnesHdFrame *make_frame() {
  SnesHdFrame *f = SnesHdFrameCreate(kW, kL);
  std::vector<uint16_t> vram(kSnesHdVramWords);
  uint32_t r = 12345;
  for (uint16_t &w : vram) {
    r = r * 1664525u + 1013904223u;
    w = uint16_t(r >> 16);
  }
  SnesHdFrameAddPicture(f, vram.data());
  auto l = std::make_unique<SnesHdLine>();
  for (uint32_t y = 0; y < kL; ++y) {
    *l = SnesHdLine{};
    l->brightness = 15;
    for (uint32_t x = 0; x < kW; ++x) l->native[x] = (x * 0x010203u + y * 0x030201u) & 0xFFFFFF;
    if (y >= kSky) {
      l->kind = kSnesHdLineMode7;
      l->line_number = uint16_t(y);
      l->camera_tag = 1;
      l->area_start = -1000;
      l->area_end = 1000;
      for (uint32_t i = 0; i < 256; ++i) l->palette[i] = uint16_t(i * 129);
      for (uint32_t x = 0; x < kW; ++x) l->layer_mask[x] = kSnesHdMaskBg1Main | kSnesHdMaskObjMain;
      const double depth = 48.0 / double(y - kSky + 8);
      const double m[8] = {256 * depth * 0.94, 256 * depth * 0.34, -256 * depth * 0.34, 256 * depth * 0.94,
                           512.0, 512.0, 384.0, 300.0};
      for (int k = 0; k < 8; ++k) l->matrix[k] = m[k];
    } else {
      l->kind = kSnesHdLineNative;
    }
    SnesHdFrameSetLine(f, y, l.get());
  }
  SnesHdFrameSeal(f);
  return f;
}

double median_ms(int frames, const std::function<void()> &one) {
  for (int i = 0; i < 3; i++) one();  // programs compiled, planes and caches filled
  std::vector<double> blocks;
  for (int b = 0; b < 7; b++) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) one();
    blocks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
                     frames);
  }
  std::sort(blocks.begin(), blocks.end());
  return blocks[3];
}

struct Target {
  const char *name;
  bool visible;
  uint32_t w, h;
};
const Target kTargets[] = {
    {"4x full target", false, 4 * kW, 4 * kL},
    {"4x into 2x output", true, 2 * kW, 2 * kL},
    {"4x into 1x output", true, kW, kL},
};

void bench_cpu(const SnesHdFrame *f, int frames) {
  for (const Target &t : kTargets) {
    std::vector<uint32_t> px(size_t(t.w) * t.h);
    const double ms = median_ms(frames, [&] {
      hd_m7_draw_reference(f, 4, 1, HdM7Planes{}, HdM7Target{px.data(), t.w, t.w, t.h});
    });
    printf("cpu reference  %-18s %4ux%-4u %8.3f ms/frame\n", t.name, t.w, t.h, ms);
  }
}

bool bench_gpu(const SnesHdFrame *f, int frames) {
  if (!getenv("DISPLAY")) {
    printf("gpu: skipped, needs a display server (run under xvfb-run)\n");
    return true;
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);
  if (!PlatformSdlInit(true)) return false;
  ConfigClear();
  OpenGLRenderer_Create(&g_renderer_funcs);
  SDL_Window *window = PlatformCreateWindow("bench", 1024, 896, kWinOpenGL);
  if (!window || !g_renderer_funcs.Init(window)) {
    fprintf(stderr, "no OpenGL window: %s\n", PlatformSdlError());
    return false;
  }
  // Double precision where the context has it, then the single-precision
  // program with coordinate rows from the CPU.
  for (const char *no_fp64 : {"0", "1"}) {
    setenv("KESTRUNE_HD_NO_FP64", no_fp64, 1);
    switches_reload();
    SnesHdGpu *gpu = SnesHdGpuCreate();
    if (!gpu) {
      printf("gpu: no HD renderer on this context\n");
      break;
    }
    for (const Target &t : kTargets) {
      bool ok = true;
      const double ms = median_ms(frames, [&] {
        SnesHdGpuOutput out;
        ok = ok && SnesHdGpuRender(gpu, f, 4, t.w, t.h, t.visible, 0x8000000, nullptr, 0, nullptr, 0, &out);
        gl.Finish();
      });
      SnesHdGpuStats st{};
      SnesHdGpuReadStats(gpu, true, &st);
      printf("gpu %-10s %-18s %4ux%-4u %8.3f ms/frame  (timestamps: upload %.3f ms, draw %.3f ms; %llu bytes "
             "uploaded per frame)%s\n",
             SnesHdGpuAffineExact(gpu) ? "double" : "single", t.name, st.output_width, st.output_height, ms,
             st.upload_ns / 1e6, st.draw_ns / 1e6, static_cast<unsigned long long>(st.bytes_uploaded),
             ok ? "" : " REFUSED");
    }
    SnesHdGpuDestroy(gpu);
  }
  unsetenv("KESTRUNE_HD_NO_FP64");
  switches_reload();
  g_renderer_funcs.Destroy();
  PlatformDestroyWindow(window);
  PlatformSdlQuit();
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 10;
  SnesHdFrame *f = make_frame();
  printf("HD mode 7, 256x224 frame (192 perspective mode-7 lines), HD scale 4\n");
  const bool ok = bench_gpu(f, frames);
  bench_cpu(f, frames);
  SnesHdFrameDestroy(f);
  return ok ? 0 : 1;
}
