#include "host/bringup/bringup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/audio/sdl_audio.h"
#include "host/capture/headless_capture.h"
#include "host/config/config.h"
#include "host/config/config_text.h"
#include "host/config/keybinds.h"
#include "host/hdpack/hd_package.h"
#include "host/menu/host_rows.h"
#include "host/rewind/rewind.h"
#include "host/rom/rom_identity.h"
#include "host/services/ovl/osd.h"
#include "host/states/savestate.h"
#include "host/input/host_commands.h"
#include "host/input/input_devices.h"
#include "host/input/sdl_input.h"
#include "host/bringup/screenshot_request.h"
#include "host/crash/host_report.h"
#include "host/services/process/host_process.h"
#include "host/services/state/host_state.h"
#include "host/video/frame_blend.h"
#include "host/video/frame_draw.h"
#include "host/video/present.h"
#include "host/video/sdl_platform.h"
#include "host/video/sdl_renderer.h"
#include "runtime/audio/audio_output.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/rtl.h"
#include "runtime/savefile/savefile.h"
#include "runtime/switches/switches.h"
#include "video/gl/opengl_renderer.h"
#include "platform/posix/platform_file.h"
#include "video/hdpack/hd_pack.h"
#include "modruntime/mod_plan_c.h"
#include "modruntime/mod_plugins_c.h"
#include "modruntime/mod_queries_c.h"
#include "modruntime/mod_runtime_c.h"
#include "snes/msu1/msu1.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_hires_m7.h"

namespace {


// The ROM through the bounded reader: a FIFO or device is refused without
// waiting on it, a file past the cartridge limit without reading it.
bool ReadWholeFile(const char *path, std::vector<uint8_t> *out) {
  const PlatformFileRead r = platform_read_file(path, kRomFileLimit);
  if (!r.data) {
    if (r.status != kPlatformReadMissing)
      Die("unable to load rom '%s': %s", path, platform_read_failure(r, kRomFileLimit).c_str());
    return false;
  }
  out->assign(r.data, r.data + r.size);
  free(r.data);
  return !out->empty();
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

bool BringUpFitWindow(int *width, int *height, int max_width, int max_height) {
  if (*width <= max_width && *height <= max_height) return false;
  const int64_t w = std::max(*width, 1), h = std::max(*height, 1);
  if (w * max_height <= h * max_width) {
    *width = int(std::max<int64_t>(w * max_height / h, 1));
    *height = max_height;
  } else {
    *width = max_width;
    *height = int(std::max<int64_t>(h * max_width / w, 1));
  }
  return true;
}

void BringUpAudioSettings(int *freq, int *channels, int *samples) {
  if (*freq < 11025 || *freq > 48000) *freq = 44100;
  if (*channels != 1 && *channels != 2) *channels = 2;
  if (*samples <= 0 || (*samples & (*samples - 1)) != 0) *samples = 2048;
}

int BringUpFramesPerBlock(int rate) { return (rate * 534 + 16020) / 32040; }

// The HD packs of the HDPACK switch (folders separated by ';'), those of
// the mod packages in the plan, the template-dump folder of HDPACK_DUMP, and
// the picture unit's tile look-up.
void LoadHdPacks() {
  HdPackLoadOps ops = {};
  ops.add_dir = [](const char *folder) { HdPack_AddDir(folder); };
  ops.set_dump_dir = HdPack_SetDumpDir;
  ops.install = [] { HdPack_Install(g_ppu); };
  if (snes_mod_runtime_initialized_c()) {
    ops.plan_rows = snes_mod_runtime_plan_rows_c;
    ops.package_root = [](const char *package, const char *version, char *out, size_t size) {
      return snes_mod_runtime_package_root_c(package, version, out, uint32_t(size));
    };
  }
  LoadHdPacksWith(HostGetenv("HDPACK"), HostGetenv("HDPACK_DUMP"), &ops);
}

bool BringUpDebugPortValid(const char *text) {
  // The whole text is the number: no sign, no leading blanks.
  if (!text || *text < '0' || *text > '9') return false;
  char *end = nullptr;
  errno = 0;
  const long v = strtol(text, &end, 0);
  return errno == 0 && *end == 0 && v >= 1 && v <= 65535;
}

int BringUpWidescreenExtra(bool widescreen_capable, int picture_width) {
  return widescreen_capable ? (picture_width - 256) / 2 : 0;
}

void BringUpNativeCaptureSize(int picture_width, int picture_height, int display_aspect, int *width, int *height) {
  // Pixel aspects of 4:3, 8:7 and 1:1, as presentation draws them.
  static const int kNum[3] = {7, 1, 7}, kDen[3] = {6, 1, 8};
  const int a = display_aspect >= 0 && display_aspect <= 2 ? display_aspect : 0;
  *width = (picture_width * kNum[a] + kDen[a] / 2) / kDen[a];
  *height = picture_height;
}

void BringUpChooseRenderer() {
  const bool by_name = g_config.renderer[0] && !StringEqualsNoCase(g_config.renderer, "auto");
  if (!by_name && g_config.output_method_set) {
    // RendererApply's auto would pick OpenGL or SDL by Mode7Enabled alone,
    // over the back end the file asks for.
    std::snprintf(g_config.renderer, sizeof g_config.renderer, "auto");
    return;
  }
  RendererApply(RendererChoice());
}

void BringUpRewindSettings() {
  snes_rewind_set_defaults(g_config.rewind_enabled, g_config.rewind_depth, g_config.rewind_interval);
}

uint32_t g_win_flags = kWinResizable;
int g_current_window_scale = 2;
uint64_t g_state_generation;

void HostBringUp(const GameHostDescriptor *desc, const char *rom_path, const char *window_title, bool capture,
                 HostSession *session) {
  InputSeatsReset();
  if (const char *port = switch_text(SwitchId::DebugPort))
    if (!BringUpDebugPortValid(port)) fprintf(stderr, "[main] Ignoring invalid KESTRUNE_DEBUG_PORT='%s'\n", port);
  g_ws_extra = BringUpWidescreenExtra(desc->widescreen_capable, g_snes_width);
  g_ws_active = g_ws_extra != 0;
  g_ppu_render_flags = (g_config.new_renderer ? kPpuRenderPerLayer : 0) |
                       (g_config.no_sprite_limits ? kPpuRenderNoSpriteLimits : 0);
  uint32_t &win_flags = g_win_flags;
  win_flags = capture ? kWinHidden : kWinResizable;
  if (capture) g_config.fullscreen = 0;
  if (!capture && (g_config.fullscreen == 1 || g_config.fullscreen == 2)) win_flags |= kWinFullscreen;
  int freq = g_config.audio_freq, channels = g_config.audio_channels, samples = g_config.audio_samples;
  BringUpAudioSettings(&freq, &channels, &samples);
  g_config.audio_freq = uint16_t(freq);
  g_config.audio_channels = uint8_t(channels);
  g_config.audio_samples = uint16_t(samples);

  if (capture) {
    BringUpChooseRenderer();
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
  keybinds_init(session->program);

  WindowSizeInput size_in = {g_config.window_width, g_config.window_height, g_config.window_scale, g_snes_width,
                             desc->window_width ? desc->window_width() : -1,
                             desc->window_height ? desc->window_height() : -1};
  int win_w, win_h;
  BringUpWindowSize(size_in, &win_w, &win_h, &g_current_window_scale);
  if (capture) {
    int native_w, native_h;
    BringUpNativeCaptureSize(g_snes_width, g_snes_height, g_config.display_aspect, &native_w, &native_h);
    HeadlessCapture_UseNativeSize(native_w, native_h);
    HeadlessCapture_OutputSize(&win_w, &win_h);
  } else {
    BringUpChooseRenderer();
    // A size past the display (or past what SDL makes at all) would fail
    // window creation or open off screen: the window opens at a size that
    // fits, and the setting that asked for more is named.
    int usable_w = kMaxWindowSide, usable_h = kMaxWindowSide;
    PlatformDisplayUsableSize(&usable_w, &usable_h);
    const int asked_w = win_w, asked_h = win_h;
    if (BringUpFitWindow(&win_w, &win_h, std::min(usable_w, kMaxWindowSide), std::min(usable_h, kMaxWindowSide))) {
      char setting[64];
      if (size_in.window_width != 0 && size_in.window_height != 0)
        snprintf(setting, sizeof setting, "WindowSize = %dx%d", asked_w, asked_h);
      else
        snprintf(setting, sizeof setting, "WindowScale = %d (%dx%d)", g_current_window_scale, asked_w, asked_h);
      fprintf(stderr, "%s: [Graphics] %s is larger than the display (%dx%d); the window opens at %dx%d\n",
              g_active_config_file && *g_active_config_file ? g_active_config_file : "config.ini", setting, usable_w,
              usable_h, win_w, win_h);
    }
  }
  if (g_config.output_method == 2) {
    win_flags |= kWinOpenGL;
    kestrune_opengl_set_vsync(capture ? 0 : VSyncInterval());
    OpenGLRenderer_Create(&g_renderer_funcs);
  } else {
    g_renderer_funcs = kSdlRendererFuncs;
  }

  std::vector<uint8_t> rom;
  if (!ReadWholeFile(rom_path, &rom)) Die("unable to load rom");
  host_report_breadcrumb("rom loaded: %u bytes", unsigned(rom.size()));
  if (desc->rom_loaded) desc->rom_loaded(rom.data(), rom.size());
  RtlRegisterGame(desc->game_info);
  // KESTRUNE_MSU1=1 or "auto" names the media after the ROM: "<rom>.msu"
  // and "<rom>-N.pcm" beside it.
  msu1_set_rom_path(rom_path);
  session->rom_size = rom.size();
  session->rom = static_cast<uint8_t *>(malloc(rom.size()));
  if (!session->rom) Die("unable to load rom");
  memcpy(session->rom, rom.data(), rom.size());
  const bool built = SnesInit(session->rom, session->rom_size) != nullptr;
  host_report_breadcrumb("SnesInit: %s", built ? "ok" : "FAILED");
  if (!built) Die("unable to load rom");
  // The plug-ins start once the cartridge (and any SRAM they asked for) is
  // in place, and only when the mod runtime came up (what the start-up's
  // g_mods_ready records; asked of the runtime itself, since programs built
  // on the bring-up alone have no start-up).
  if (snes_mod_runtime_initialized_c()) snes_mod_runtime_activate_plugins_c();
  free(s_rom_bytes);
  s_rom_bytes = session->rom;
  LoadHdPacks();
  if (g_config.frame_blend && !g_blend) g_blend = zazuro_frame_blend_create();

  // Without a usable OpenGL the run goes on through SDL's renderer; a
  // capture draws through its software renderer, as it does by choice.
  auto sdl_presentation = [&] {
    win_flags &= ~kWinOpenGL;
    g_config.output_method = capture ? 1 : 0;
    g_renderer_funcs = kSdlRendererFuncs;
  };
  SDL_Window *window = PlatformCreateWindow(window_title, win_w, win_h, win_flags);
  if (!window && g_config.output_method == 2) {
    // A video driver without OpenGL (the dummy one) refuses the GL window.
    host_report_breadcrumb("no OpenGL window: %s; SDL presentation", PlatformSdlError());
    sdl_presentation();
    window = PlatformCreateWindow(window_title, win_w, win_h, win_flags);
  }
  if (!window) {
    host_report_breadcrumb("SDL_CreateWindow FAILED: %s", PlatformSdlError());
    printf("Failed to create window: %s\n", PlatformSdlError());
    ExitWith(1);
  }
  session->window = window;
  host_report_breadcrumb("window created: %dx%d flags=0x%x", win_w, win_h, win_flags);
  if (!g_renderer_funcs.Init(window)) {
    if (g_config.output_method != 2) {
      host_report_breadcrumb("renderer init FAILED (output_method=%d)", g_config.output_method);
      ExitWith(1);
    }
    host_report_breadcrumb("desktop GL unavailable; native SDL presentation");
    PlatformDestroyWindow(window);
    sdl_presentation();
    window = PlatformCreateWindow(window_title, win_w, win_h, win_flags);
    session->window = window;
    if (!window || !g_renderer_funcs.Init(window)) ExitWith(1);
  }
  host_report_breadcrumb("renderer initialized: %s", g_config.output_method == 2   ? "opengl"
                                                     : g_config.output_method == 1 ? "sdl-software"
                                                                                   : "sdl");

  if (!g_audio_mutex) g_audio_mutex = new std::recursive_mutex;
  if (desc->spc_player_factory) {
    g_spc_player = static_cast<SpcPlayer *>(desc->spc_player_factory());
    if (g_spc_player) host_report_breadcrumb("SPC player initialized");
  }
  if (capture) {
    // No device plays: the main loop mixes each frame's sound for capture.
    RtlSetAudioOutputRate(HeadlessCapture_AudioRate());
    host_report_breadcrumb("capture mode: audio mixed per frame at %d Hz", int(RtlAudioOutputRate()));
  } else if (g_config.enable_audio == 1) {
    const int devices = PlatformAudioDeviceCount();
    host_report_breadcrumb("audio outputs: %d device(s)", devices < 0 ? 0 : devices);
    for (int i = 0; i < devices && i < 8; i++) host_report_breadcrumb("audio output[%d]: %s", i, PlatformAudioDeviceName(i));
    AudioDeviceInfo audio;
    const char *audio_init_error = PlatformAudioInitError();
    if (audio_init_error || !AudioDeviceOpen(freq, &audio)) {
      // A machine without a sound card, or with a broken sound server, still
      // plays: silent, paced by the frame clock as with EnableAudio = 0.
      host_report_breadcrumb("audio device open FAILED: %s; running without sound",
                             audio_init_error ? audio_init_error : PlatformSdlError());
    } else {
      session->audio_device = audio.device;
      session->audio_rate = audio.rate;
      const int rate = audio.rate, got_channels = audio.channels;
      host_report_breadcrumb("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", rate,
                             freq, got_channels, samples, BringUpFramesPerBlock(rate));
    }
  } else {
    host_report_breadcrumb("audio disabled in config");
  }
  // The battery save from the last run, before the first frame. Its folder
  // is made when a save is first written, not for every run.
  RtlReadSram();
  if (!capture) OpenAllGamepads();
  if (HostGetenv("LUA_PORT")) {
    fprintf(stderr, "[lua] This build does not include local scripting control\n");
    ExitWith(1);
  }
  PreparePpuFrame();
  if (g_config.autosave == 1) StateSlotDo(0, 0);
  BringUpRewindSettings();
  // The pacing clock needs each frame's length in frame periods.
  RtlEnableExtendedFrameTiming();
  g_state_generation = RtlStateGeneration();
  // The frame-rate display: OSD_FPS, when set, shows it unless its number is
  // 0 (DisplayPerfInTitle still can); unset, DisplayPerfInTitle = 1 does.
  if (const char *fps = HostGetenv("OSD_FPS"))
    snes_osd_set_fps_visible(strtol(fps, nullptr, 10) != 0 || g_config.display_perf_in_title != 0);
  else
    snes_osd_set_fps_visible(g_config.display_perf_in_title == 1);
  RegisterHostSystemSettings();
  snes_savestate_menu_set_compose(ComposeStateThumbnail);
  g_command_hooks.screenshot = RequestScreenshot;
  // The main loop's paused pass shows the still picture again, darkened.
  g_command_hooks.dim_paused_picture = [] { g_pause_dimmed = true; };
  host_report_breadcrumb("entering main loop");
}

void HostBringDown(HostSession *session) {
  FrameDrawUnbind();
  AudioDeviceClose();
  session->audio_device = 0;
  if (g_renderer_funcs.Destroy) g_renderer_funcs.Destroy();
  PlatformDestroyWindow(static_cast<SDL_Window *>(session->window));
  session->window = nullptr;
  zazuro_frame_blend_destroy(g_blend);
  g_blend = nullptr;
  PlatformSdlQuit();
}
