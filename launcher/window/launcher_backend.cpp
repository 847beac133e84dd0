// The launcher's frame loop: Dear ImGui 1.86 over SDL2 and OpenGL 3.3, one
// pass per event or 16 ms, the script step between drawing and presenting.
#include "launcher/window/launcher_backend.h"

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/binds/binds_facade.h"
#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_jobs.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/launcher_debug.h"
#include "launcher/window/launcher_events.h"
#include "launcher/window/ui/emoji_text.h"
#include "launcher/window/ui/imgui_compat.h"
#include "launcher/window/ui/job_close_dialog.h"
#include "launcher/window/ui/launcher_assets.h"
#include "launcher/window/ui/launcher_imgui.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/launcher_style.h"
#include "launcher/netplay/netplay_moderation.h"
#include "launcher/zazuro_emoji.h"

LauncherTexture g_boxart;
LauncherTexture g_pad, g_pad_digital, g_pad_analog;
LauncherTexture g_brand, g_wordmark;
LauncherTexture g_cart[5];
LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none;
LauncherTexture g_memcard;
LauncherGamepad g_pads[kLauncherMaxOpenPads];
int g_pad_count;

namespace {

LauncherTexture *const kAllTextures[] = {&g_boxart,      &g_pad,          &g_pad_digital,   &g_pad_analog,
                                         &g_brand,       &g_wordmark,     &g_cart[0],       &g_cart[1],
                                         &g_cart[2],     &g_cart[3],      &g_cart[4],       &g_verdict_ok,
                                         &g_verdict_warn, &g_verdict_bad, &g_verdict_none,  &g_memcard};

std::string img(const char *name) { return std::string("assets/img/") + name; }

// A missing picture leaves its texture empty and the views draw without it;
// the log says which, since nothing else would.
void load(LauncherTexture *tex, const std::string &relative) {
  launcher_texture_load(tex, launcher_asset_path(relative.c_str()));
  if (!tex->id) std::fprintf(stderr, "[rui] missing picture %s\n", relative.c_str());
}

// A 32-bit TGA carries its own alpha; anything else is keyed on its corner.
bool tga_has_alpha(const char *path) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  unsigned char header[18];
  const bool ok = std::fread(header, 1, sizeof header, f) == sizeof header;
  std::fclose(f);
  return ok && header[16] == 32;
}

void load_textures(const LauncherModel *model) {
  for (LauncherTexture *t : kAllTextures) *t = LauncherTexture{0, 0, 0};
  load(&g_boxart, model->cover_art_path[0] ? std::string(model->cover_art_path) : img("boxart.tga"));
  const LauncherSystemProfile *p = model->profile;
  const std::string pad = img(p && p->pad_image && p->pad_image[0] ? p->pad_image : "pad.tga");
  const char *pad_path = launcher_asset_path(pad.c_str());
  if (tga_has_alpha(pad_path))
    launcher_texture_load(&g_pad, pad_path);
  else
    launcher_texture_load_colorkey(&g_pad, pad_path, 24);
  if (!g_pad.id) std::fprintf(stderr, "[rui] missing picture %s\n", pad.c_str());
  if (p && p->pad_digital_image && p->pad_digital_image[0]) load(&g_pad_digital, img(p->pad_digital_image));
  if (p && p->pad_analog_image && p->pad_analog_image[0]) load(&g_pad_analog, img(p->pad_analog_image));
  const char *brand = p && p->brand_image ? p->brand_image : "brand_mark.tga";
  if (brand[0]) load(&g_brand, img(brand));
  if (p && p->wordmark_image && p->wordmark_image[0]) load(&g_wordmark, img(p->wordmark_image));
  if (model->tpak_count > 0) {
    const char *carts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga", "cart_green.tga"};
    for (int i = 0; i < 5; i++) load(&g_cart[i], img(carts[i]));
  }
  load(&g_verdict_ok, img("verdict_ok.tga"));
  load(&g_verdict_warn, img("verdict_warn.tga"));
  load(&g_verdict_bad, img("verdict_bad.tga"));
  load(&g_verdict_none, img("verdict_none.tga"));
  load(&g_memcard, img("memcard.tga"));
  if (!zazuro_emoji_flags_load(launcher_asset_path("assets/img/flags.png")))
    std::fprintf(stderr, "[rui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
  // The player's ignored and blocked lists, read once per window run from
  // where the assets are; only reading, so a game without netplay is not
  // touched by it.
  zazuro_moderation_load(launcher_asset_path(""));
}

void free_textures() {
  for (LauncherTexture *t : kAllTextures) launcher_texture_free(t);
}

// The listed pads as the binding stores take them.
int binds_pads(LauncherBindsPad (&pads)[kLauncherMaxOpenPads]) {
  for (int i = 0; i < g_pad_count; i++) pads[i] = {g_pads[i].id, g_pads[i].name, g_pads[i].guid};
  return g_pad_count;
}

// The binding stores match the listed pads to the players' stored pads:
// first the PS1 players' pads, then the SNES pads' saved names (and a pad
// when a player on a gamepad has none).
void reconcile_pad_bindings(LauncherModel *model) {
  LauncherBindsPad pads[kLauncherMaxOpenPads];
  const int count = binds_pads(pads);
  launcher_binds_sync_psx_pad_sources(model, pads, count);
  launcher_binds_hydrate_snes_pad_names(model, pads, count);
}

// The pad a gamepad capture listens to: the player's bound one, else the
// listed pad with the player's stored GUID; -1 when neither is known.
int64_t capture_pad_id(const LauncherModel *m) {
  const int player = m->config_player < 0 ? 0 : m->config_player >= kLauncherMaxPlayers ? kLauncherMaxPlayers - 1
                                                                                         : m->config_player;
  if (m->pad_id[player] != 0) return m->pad_id[player];
  if (m->settings.player_source[player] != 2 || !m->settings.pad_guid[player][0]) return -1;
  for (int i = 0; i < g_pad_count; i++)
    if (std::strncmp(g_pads[i].guid, m->settings.pad_guid[player], sizeof m->settings.pad_guid[player]) == 0)
      return g_pads[i].id;
  return -1;
}

// A map-all step waits for the pad to come to rest before it takes the next
// input; a pad that was already still sends no event that would end the
// wait, so the loop checks every pass. The PS1 profile's d-pad poll belongs
// to the binding stores and waits for them.
void capture_upkeep(LauncherModel *m) {
  if (!m->capture_active || !m->capture_pad || !m->map_all_pad) return;
  const int64_t id = capture_pad_id(m);
  if (id >= 0 && launcher_input_gamepad_at_rest(uint32_t(id))) m->map_all_pad = false;
}

void poll_gamepads(LauncherModel *model) {
  g_pad_count = launcher_input_poll(g_pads, kLauncherMaxOpenPads, model->motion_offered);
  reconcile_pad_bindings(model);
  capture_upkeep(model);
}
void shut_gamepads_down() { launcher_input_shutdown(); }
// Before a launch or relaunch the binding stores prepare the PS1 launch;
// those stores are not built yet.
void prepare_console_launch(LauncherModel *model) {
  LauncherBindsPad pads[kLauncherMaxOpenPads];
  const int count = binds_pads(pads);
  launcher_binds_prepare_psx_launch(model, pads, count);
}

bool pad_nav_allowed(const LauncherModel *m) {
  return !m->capture_active && !m->hotkey_capture_active && !m->camera_capture_active && !m->map_all_active &&
         s_pad_nav_armed;
}

// Closing the window while a job runs asks first. After "Cancel job" the
// close waits for the job to end: it is cancelled again each pass, so a
// job its own result chains on is stopped as well, and collected here,
// since the view that polls it may not be drawn.
struct CloseGuard {
  bool asking = false;
  bool cancelling = false;
};

void guard_close(LauncherPlatformWindow *win, LauncherModel *model, CloseGuard *g) {
  if (g->cancelling) {
    if (launcher_job_busy()) {
      launcher_job_cancel();
      launcher_model_poll_prepare_disc(model);
    }
    win->quit_requested = launcher_job_busy() ? 0 : 1;
    return;
  }
  if (win->quit_requested && launcher_job_busy()) {
    win->quit_requested = 0;
    g->asking = true;
  }
  // A job that ended by itself leaves nothing to decide.
  if (g->asking && !launcher_job_busy()) g->asking = false;
}

void answer_close(CloseGuard *g) {
  const JobCloseAnswer answer = draw_job_close_dialog(g->asking);
  if (answer == kJobCloseNone) return;
  g->asking = false;
  if (answer == kJobCloseCancel) {
    g->cancelling = true;
    launcher_job_cancel();
  }
}

}  // namespace

const LauncherGamepad *launcher_ui_pads(int *count) {
  if (count) *count = g_pad_count;
  return g_pads;
}

int launcher_smoke_frames(const char *env) {
  if (!env || !env[0]) return 0;
  const int n = std::atoi(env);
  return n > 0 ? n : 0;
}

int launcher_backend_run(LauncherPlatformWindow *win, LauncherModel *model, const LauncherTheme &theme) {
  launcher_boot_timing_mark("rui:backend_run:begin");
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  s_pad_nav_armed = false;
  const char *nav_always = std::getenv("LNG_NAV_ALWAYS");
  compat_nav_cursor_always_visible(nav_always && nav_always[0] == '1');
  g_th = &theme;

  ImGui_ImplSDL2_InitForOpenGL(win->window, win->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  // Made now, so the font rebuild's texture is the one the back end keeps.
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  launcher_boot_timing_mark("rui:imgui_gl_ready");
  load_textures(model);
  launcher_boot_timing_mark("rui:textures_loaded");

  launcher_debug_init();
  const int smoke = launcher_smoke_frames(std::getenv("LNG_SMOKE_FRAMES"));
  g_touch = LauncherTouchState{};
  launcher_mouse_feed_reset();
  const LauncherTouchOutput touch_out = launcher_touch_feed_output();

  float built_scale = 0.0f;
  bool fonts_built = false, swapped = false;
  CloseGuard close_guard;
  for (int passes = 0; model->result == kResultRunning && !win->quit_requested; passes++) {
    if (smoke > 0 && passes >= smoke) {
      model->result = kResultQuit;
      break;
    }
    launcher_events_pump(win, model, 16);
    guard_close(win, model, &close_guard);
    if (close_guard.cancelling && win->quit_requested) break;
    launcher_platform_refresh_metrics(win);
    launcher_touch_long_press(&g_touch, launcher_events_now_ms(), touch_out);
    if (!fonts_built || win->ui_scale != built_scale || g_emoji_atlas_dirty) {
      launcher_fonts_rebuild(theme, win->ui_scale);
      built_scale = win->ui_scale;
      if (!fonts_built) launcher_boot_timing_mark("rui:fonts_built");
      fonts_built = true;
    }
    poll_gamepads(model);
    launcher_model_poll_update_check(model);

    ImGui_ImplOpenGL3_NewFrame();
    if (pad_nav_allowed(model))
      io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else
      io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplSDL2_NewFrame();
    launcher_events_after_backend_frame(win);
    ImGui::NewFrame();
    draw_ui(model, theme, win->width, win->height);
    answer_close(&close_guard);
    ImGui::Render();

    glViewport(0, 0, win->pixel_width, win->pixel_height);
    glClearColor(theme.bg[0], theme.bg[1], theme.bg[2], theme.bg[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    launcher_debug_step(win, model);
    launcher_platform_present(win);
    if (!swapped) launcher_boot_timing_mark("rui:first_swap");
    swapped = true;
  }

  shut_gamepads_down();
  free_textures();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  if (model->result == kResultRunning && win->quit_requested) model->result = kResultQuit;
  if (model->result == kResultLaunch || model->result == kResultRelaunch) prepare_console_launch(model);
  return model->result;
}
