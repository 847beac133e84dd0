#include "host/bringup/bringup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/capture/headless_capture.h"
#include "host/config/config.h"
#include "host/crash/host_report.h"
#include "host/services/process/host_process.h"
#include "host/services/state/host_state.h"
#include "host/video/frame_blend.h"
#include "host/video/present.h"
#include "host/video/sdl_platform.h"
#include "host/video/sdl_renderer.h"
#include "runtime/audio/audio_output.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/rtl.h"
#include "runtime/savefile/savefile.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_hires_m7.h"

namespace {

constexpr int kRasterCells = 800 * 240;

// The picture the PPU draws each frame (raster width x 240), the second
// half-pixels of its double-width lines, and the interleaved picture.
std::vector<uint32_t> &MyPixels() {
  static std::vector<uint32_t> pixels(kRasterCells, 0);
  return pixels;
}
std::vector<uint32_t> &HiresPixels() {
  static std::vector<uint32_t> pixels(kRasterCells, 0);
  return pixels;
}
std::vector<uint32_t> &WidePixels() {
  static std::vector<uint32_t> pixels(2 * kRasterCells, 0);
  return pixels;
}

void AudioFill(void *, int16_t *samples, int bytes) { RtlRenderAudio(samples, bytes / 4, 2); }

bool ReadWholeFile(const char *path, std::vector<uint8_t> *out) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  const bool ok = !ferror(f);
  fclose(f);
  return ok && !out->empty();
}

// The ROM bytes the machine runs from: kept for the whole process (a new
// bring-up replaces them once the new machine stands).
uint8_t *s_rom_bytes;

[[noreturn]] void ExitWith(int code) {
  fflush(stdout);
  fflush(stderr);
  exit(code);
}

}  // namespace

void BringUpWindowSize(const WindowSizeInput &in, int *width, int *height, int *scale) {
  int s = in.window_scale == 0 ? 2 : in.window_scale;
  if (s > 10) s = 10;
  if (s < 1) s = 1;
  *scale = s;
  if (in.window_width != 0 && in.window_height != 0) {
    *width = in.window_width;
    *height = in.window_height;
    return;
  }
  *width = s * (in.hook_width >= 0 ? in.hook_width : (5 * in.picture_width + 2) / 4);
  *height = s * (in.hook_height >= 0 ? in.hook_height : 240);
}

void BringUpAudioSettings(int *freq, int *channels, int *samples) {
  if (*freq < 11025 || *freq > 48000) *freq = 44100;
  if (*channels != 1 && *channels != 2) *channels = 2;
  if (*samples <= 0 || (*samples & (*samples - 1)) != 0) *samples = 2048;
}

int BringUpFramesPerBlock(int rate) { return (rate * 534 + 16020) / 32040; }

int BringUpWidescreenExtra(bool widescreen_capable, int picture_width) {
  return widescreen_capable ? (picture_width - 256) / 2 : 0;
}

void HostBringUp(const GameHostDescriptor *desc, const char *rom_path, const char *window_title, bool capture,
                 HostSession *session) {
  if (desc->simulation_hz > 0) g_simulation_hz = desc->simulation_hz;
  if (desc->base_width >= 1) g_snes_width = desc->base_width;
  if (desc->base_height >= 1) g_snes_height = desc->base_height;
  uint32_t win_flags = capture ? kWinHidden : kWinResizable;
  if (capture) g_config.fullscreen = 0;
  if (!capture && (g_config.fullscreen == 1 || g_config.fullscreen == 2)) win_flags |= kWinFullscreen;
  int freq = g_config.audio_freq, channels = g_config.audio_channels, samples = g_config.audio_samples;
  BringUpAudioSettings(&freq, &channels, &samples);
  g_config.audio_freq = uint16_t(freq);
  g_config.audio_channels = uint8_t(channels);
  g_config.audio_samples = uint16_t(samples);

  if (capture) {
    RendererApply(RendererChoice());
    HeadlessCapture_SelectVideoDriver(g_config.output_method == 2);
    if (g_config.output_method != 2) g_config.output_method = 1;
  }
  // Without a display server SDL would fall back to an invisible off-screen
  // window and run on unseen: say so instead. An explicit SDL_VIDEODRIVER
  // (dummy for runs without a window) is taken as asked.
  if (!capture && !PlatformDisplayAvailable()) {
    host_report_breadcrumb("SDL_Init FAILED: no display");
    printf("Failed to init SDL: no display (DISPLAY and WAYLAND_DISPLAY are unset; SDL_VIDEODRIVER=dummy runs "
           "without a window)\n");
    ExitWith(1);
  }
  if (!PlatformSdlInit(capture)) {
    host_report_breadcrumb("SDL_Init FAILED: %s", PlatformSdlError());
    printf("Failed to init SDL: %s\n", PlatformSdlError());
    ExitWith(1);
  }
  host_report_breadcrumb("SDL init ok: video=%s audio=%s", PlatformVideoDriver(), PlatformAudioDriver());

  WindowSizeInput size_in = {g_config.window_width, g_config.window_height, g_config.window_scale, g_snes_width,
                             desc->window_width ? desc->window_width() : -1,
                             desc->window_height ? desc->window_height() : -1};
  int win_w, win_h, scale;
  BringUpWindowSize(size_in, &win_w, &win_h, &scale);
  if (capture)
    HeadlessCapture_OutputSize(&win_w, &win_h);
  else
    RendererApply(RendererChoice());
  g_renderer_funcs = kSdlRendererFuncs;

  std::vector<uint8_t> rom;
  if (!ReadWholeFile(rom_path, &rom)) Die("unable to load rom");
  host_report_breadcrumb("rom loaded: %u bytes", unsigned(rom.size()));
  if (desc->rom_loaded) desc->rom_loaded(rom.data(), rom.size());
  RtlRegisterGame(desc->game_info);
  session->rom_size = rom.size();
  session->rom = static_cast<uint8_t *>(malloc(rom.size()));
  if (!session->rom) Die("unable to load rom");
  memcpy(session->rom, rom.data(), rom.size());
  const bool built = SnesInit(session->rom, session->rom_size) != nullptr;
  host_report_breadcrumb("SnesInit: %s", built ? "ok" : "FAILED");
  if (!built) Die("unable to load rom");
  free(s_rom_bytes);
  s_rom_bytes = session->rom;
  if (g_config.frame_blend && !g_blend) g_blend = zazuro_frame_blend_create();

  SDL_Window *window = PlatformCreateWindow(window_title, win_w, win_h, win_flags);
  if (!window) {
    host_report_breadcrumb("SDL_CreateWindow FAILED: %s", PlatformSdlError());
    printf("Failed to create window: %s\n", PlatformSdlError());
    ExitWith(1);
  }
  session->window = window;
  host_report_breadcrumb("window created: %dx%d flags=0x%x", win_w, win_h, win_flags);
  // The OpenGL back end is not part of this build: a configured OpenGL
  // presents through SDL's renderer, as when no GL driver could be had.
  if (g_config.output_method == 2) {
    host_report_breadcrumb("desktop GL unavailable; native SDL presentation");
    g_config.output_method = 0;
    if (!g_renderer_funcs.Init(window)) ExitWith(1);
  } else if (!g_renderer_funcs.Init(window)) {
    host_report_breadcrumb("renderer init FAILED (output_method=%d)", g_config.output_method);
    ExitWith(1);
  }
  host_report_breadcrumb("renderer initialized: %s", g_config.output_method == 1 ? "sdl-software" : "sdl");

  if (!g_audio_mutex) g_audio_mutex = new std::recursive_mutex;
  if (capture) {
    // No device plays: the main loop mixes each frame's sound for capture.
    RtlSetAudioOutputRate(HeadlessCapture_AudioRate());
    host_report_breadcrumb("capture mode: audio mixed per frame at %d Hz", int(RtlAudioOutputRate()));
  } else if (g_config.enable_audio == 1) {
    const int devices = PlatformAudioDeviceCount();
    host_report_breadcrumb("audio outputs: %d device(s)", devices < 0 ? 0 : devices);
    for (int i = 0; i < devices && i < 8; i++) host_report_breadcrumb("audio output[%d]: %s", i, PlatformAudioDeviceName(i));
    int rate = 0, got_channels = 0;
    session->audio_device = PlatformOpenAudio(freq, AudioFill, nullptr, &rate, &got_channels);
    if (!session->audio_device) {
      host_report_breadcrumb("audio device open FAILED: %s", PlatformSdlError());
      printf("Failed to open audio device: %s\n", PlatformSdlError());
      ExitWith(1);
    }
    session->audio_rate = rate;
    RtlSetAudioOutputRate(rate);
    host_report_breadcrumb("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", rate,
                           freq, got_channels, samples, BringUpFramesPerBlock(rate));
  } else {
    host_report_breadcrumb("audio disabled in config");
  }
  // The battery save from the last run, before the first frame. Its folder
  // is made when a save is first written, not for every run.
  RtlReadSram();
  if (HostGetenv("LUA_PORT")) {
    fprintf(stderr, "[lua] This build does not include local scripting control\n");
    ExitWith(1);
  }
  if (const char *v = HostGetenv("RUN_FRAMES")) session->run_frames = strtol(v, nullptr, 10);
  host_report_breadcrumb("entering main loop");
}

long HostRunPresented(HostSession *session, long frames) {
  std::vector<uint32_t> &pixels = MyPixels();
  const int raster = g_game && g_game->widescreen_capable ? g_snes_width : 256;
  const int height = g_snes_height > 240 ? 240 : g_snes_height;
  long ran = 0;
  bool first = true;
  while (frames == 0 || ran < frames) {
    if (!PlatformPumpEvents()) break;
    if (first) PlatformPauseAudio(session->audio_device, false);
    first = false;
    if (g_game && g_game->before_frame) g_game->before_frame(0.0);
    RtlRunFrame(0);
    ran++;
    uint32_t record = snes_frame_counter;
    if (g_game && g_game->after_frame) g_game->after_frame(&record, 0.0);
    // The frame's picture: drawn into the host's buffer, then presented.
    // Hi-res surface rows are as wide as the raster: the picture width for a
    // widescreen-capable game, else 256 pixels (1,024 bytes).
    const int hires_pitch = raster * 4;
    if (g_ppu) {
      PpuBeginDrawing(g_ppu, pixels.data(), uint32_t(raster) * 4, 0);
      PpuBindHiresSurface(g_ppu, HiresPixels().data(), uint32_t(hires_pitch));
    }
    if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
    g_present_frame = snes_frame_counter;
    if (g_ppu && PpuHiresFrame(g_ppu)) {
      bool flags[240];
      for (int y = 0; y < height; y++) flags[y] = PpuHiresLine(g_ppu, (y + 1) % 240);
      if (!ComposeHiresFrame(WidePixels().data(), raster * 8, pixels.data(), raster * 4, HiresPixels().data(),
                             hires_pitch, flags, raster, raster, height))
        Die("Invalid hi-res frame surface");
      PresentPicture(WidePixels().data(), 2 * raster, height, raster * 8, 2);
    } else {
      PresentPicture(pixels.data(), raster, height, raster * 4);
    }
    if (g_ppu) {
      PpuBindHiresSurface(g_ppu, nullptr, 0);
      PpuBeginDrawing(g_ppu, nullptr, 0, 0);
    }
  }
  return ran;
}

void HostBringDown(HostSession *session) {
  PlatformPauseAudio(session->audio_device, true);
  PlatformCloseAudio(session->audio_device);
  session->audio_device = 0;
  if (g_renderer_funcs.Destroy) g_renderer_funcs.Destroy();
  PlatformDestroyWindow(static_cast<SDL_Window *>(session->window));
  session->window = nullptr;
  zazuro_frame_blend_destroy(g_blend);
  g_blend = nullptr;
  PlatformSdlQuit();
}
