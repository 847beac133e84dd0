/*
 * Runs the screens that stop the guest: the yes/no prompt, settings menu, save-state browser and
 * rewind filmstrip. Each loop calls ModalFreeze, then pumps events, reads the pad, presents and
 * sleeps 8 ms until its screen closes, and ends with ModalThaw. Presentation redraws the frozen
 * game picture and puts at most one screen on it, chosen by fixed priority. Everything from the
 * window system comes through the ModalHost callbacks, which may be null, so the loops can also
 * run without a window. Buttons still held at the end are collected in g_overlay_release_mask,
 * which LoopGuestWord uses to hide them from the guest.
 */
#include "host/modal/modal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "host/selftest/pad_selftest.h"
#include "host/config/key_codes.h"
#include "host/config/keybinds.h"
#include "host/config/keymap.h"
#include "host/config/pad_gesture.h"
#include "host/bringup/bringup.h"
#include "host/crash/host_report.h"
#include "host/input/host_commands.h"
#include "host/loop/main_loop.h"
#include "host/menu/settings_menu.h"
#include "host/rewind/rewind.h"
#include "host/services/ovl/osd.h"
#include "host/services/ovl/ovl_kit.h"
#include "host/services/state/host_state.h"
#include "host/states/savestate.h"
#include "host/video/frame_draw.h"
#include "host/video/present.h"
#include "host/video/sdl_renderer.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/host_getenv.h"

PromptRecord g_prompt;
// -1 while unanswered, then 1 for yes or 0 for no; the prompt loop runs as long as it is -1.
int g_prompt_result = -1;
bool g_overlay_modal;
// Pad bits the guest must not see until the player lets go of them.
uint32_t g_overlay_release_mask;
int g_panel_draw_w, g_panel_draw_h;
// Where the last centred panel was drawn, as x, y, width and height in pixels of a surface of
// g_panel_draw_w by g_panel_draw_h.
int g_panel_rect[4];
bool g_lumerai_open;

namespace {

constexpr uint32_t kPadB = 0x001, kPadUp = 0x010, kPadDown = 0x020, kPadLeft = 0x040, kPadRight = 0x080,
                   kPadA = 0x100;
// For this long after opening, a prompt takes no answer from the player, so the key press that
// caused it cannot also answer it.
constexpr uint32_t kPromptQuietMs = 250;

struct ModalState {
  ModalHost host{};
  // One flag per picture kind, so each dump file is written once, from the first frame that shows
  // that kind.
  bool dumped[2] = {false, false};  // panel, strip
  bool settings_script_read = false;
  const char *settings_script = nullptr;
  // Counts passes over all visits to the settings menu, as the script position does, so a script
  // carries on when the menu is opened again.
  uint32_t settings_pass = 0;
  uint32_t prompt_panel[kPromptPanelW * kPromptPanelH];
};
ModalState &S() {
  static ModalState s;
  return s;
}

uint32_t pad_word() { return S().host.pad_word ? S().host.pad_word() : 0; }
uint32_t now_ms() { return S().host.now_ms ? S().host.now_ms() : 0; }
void wait_ms(int ms) {
  if (S().host.sleep_ms) S().host.sleep_ms(ms);
}

// Writes the composed surface as a binary PPM. The pitch is in bytes, hence the byte arithmetic
// for each row.
void write_dump(int kind, const uint32_t *surface, int pitch, int w, int h) {
  ModalState &s = S();
  if (s.dumped[kind]) return;
  const char *path = kind == 0 ? HostGetenv("OVERLAY_DUMP") : HostGetenv("REWIND_DUMP");
  if (!path) return;
  FILE *f = std::fopen(path, "wb");
  if (!f) return;  // tried again on the next frozen frame
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int y = 0; y < h; y++) {
    const uint32_t *row = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(surface) +
                                                             int64_t(y) * pitch);
    for (int x = 0; x < w; x++) {
      // Takes red, green and blue from the bits below the top byte, which is left out because PPM
      // has no alpha.
      const uint8_t rgb[3] = {uint8_t(row[x] >> 16), uint8_t(row[x] >> 8), uint8_t(row[x])};
      std::fwrite(rgb, 1, 3, f);
    }
  }
  std::fclose(f);
  s.dumped[kind] = true;
  std::fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", path, w, h,
               kind == 0 ? "save-state browser" : "rewind filmstrip");
}

// True when the key also reaches the loops as a pad bit of player 1. Callers then ignore the key
// event, since acting on both would move twice, or flip a two-way choice back to where it was.
bool key_is_p1_button(uint32_t key) {
  if (g_config.source[0] != 1) return false;
  const uint32_t scancode = key & ~kKeycodeScancodeMask;
  // Only keycodes carrying the scancode bit can match, and the scancode left after removing that
  // bit must lie between 1 and 511.
  if (!(key & kKeycodeScancodeMask) || scancode < 1 || scancode > 511) return false;
  for (int b = 0; b < keybinds_button_count(); b++)
    if (keybinds_get_button(0, b) == scancode) return true;
  return false;
}

void prompt_answer(int yes) { g_prompt_result = yes ? 1 : 0; }

}  // namespace

uint32_t ScriptBits(char c, bool overlay) {
  switch (c) {
    case 'A': return kPadA;
    case 'B': return kPadB;
    case 'D': return kPadDown;
    case 'L': return kPadLeft;
    case 'R': return kPadRight;
    case 'U': return kPadUp;
    // E, Q and X exist only for overlay scripts; elsewhere they press nothing but still use up
    // their turn.
    case 'E': return overlay ? 0x800 : 0;
    case 'Q': return overlay ? 0x400 : 0;
    case 'X': return overlay ? 0x200 : 0;
    default: return 0;
  }
}

// Plays one letter every six passes, on passes 2, 8, 14 and so on, and returns 0 in between so
// that each press is followed by a release. "A,D" presses A on pass 2 and down on pass 8. One
// comma after a letter is skipped; a second one is read as a letter without bits, which adds a
// pause of six passes.
uint32_t ScriptStep(const char **cursor, uint32_t *pass, bool overlay) {
  const uint32_t n = (*pass)++;
  if (!*cursor || !**cursor || n % 6 != 2) return 0;
  const uint32_t bits = ScriptBits(**cursor, overlay);
  (*cursor)++;
  if (**cursor == ',') (*cursor)++;
  return bits;
}

// Copies the table, so the caller's struct may go away; null clears every callback, and the
// wrappers above then report no buttons and time 0.
void ModalSetHost(const ModalHost *host) { S().host = host ? *host : ModalHost{}; }
const ModalHost *ModalGetHost() { return &S().host; }

// Puts the module's run state back to its start values but keeps the installed host.
void modal_reset_module() {
  ModalState &s = S();
  s.dumped[0] = s.dumped[1] = false;
  s.settings_script_read = false;
  s.settings_script = nullptr;
  s.settings_pass = 0;
  g_prompt = PromptRecord{};
  g_prompt_result = -1;
  g_overlay_modal = false;
  g_overlay_release_mask = 0;
  g_lumerai_open = false;
}

void ModalFreeze(const char *breadcrumb) {
  host_report_breadcrumb("%s", breadcrumb);
  g_overlay_modal = true;
  if (S().host.pause_audio) S().host.pause_audio(true);
}

// Undoes ModalFreeze in an order that matters: the audio is reset before it is released, and it
// stays paused if the game itself is paused.
void ModalThaw(const char *breadcrumb) {
  g_overlay_modal = false;
  if (S().host.reset_audio) S().host.reset_audio();
  if (S().host.pause_audio) S().host.pause_audio(g_paused);
  // Added to what is already there, so a button held through two screens in a row stays hidden.
  // The A that closed a menu therefore does not act in the game.
  g_overlay_release_mask |= pad_word();
  host_report_breadcrumb("%s", breadcrumb);
}

void PumpOverlayEvents(bool *running, ModalKeyFn key_down) {
  if (S().host.pump) S().host.pump(running, key_down);
}

// ---- frozen presentation ----

void ComposeFrozenOverlay(uint32_t *surface, int pitch, int w, int h) {
  const uint32_t *image = nullptr;
  uint32_t *px = nullptr;
  int iw = 0, ih = 0;
  bool strip = false;
  // The first screen that supplies an image wins: prompt, settings menu, save-state browser, the
  // game's overlay, then the rewind strip. A prompt thus covers whatever else is open.
  if (g_prompt.showing) {
    image = DrawPromptPanel(), iw = kPromptPanelW, ih = kPromptPanelH;
  } else if (snes_settings_menu_overlay_image(&px, &iw, &ih) || snes_savestate_menu_overlay_image(&px, &iw, &ih)) {
    image = px;
  } else if (g_lumerai_open && g_game && g_game->lumerai_image && g_game->lumerai_image(&px, &iw, &ih)) {
    image = px;
  } else if (snes_rewind_overlay_image(&px, &iw, &ih)) {
    image = px, strip = true;
  }
  // Without a captured frame the surface is cleared, since it may hold anything at this point.
  if (g_frozen_frame && g_frozen_w > 0 && g_frozen_h > 0) {
    snes_ovl_upscale_frame(surface, pitch, w, h, g_frozen_frame, g_frozen_w * 4, g_frozen_w, g_frozen_h);
  } else {
    for (int y = 0; y < h; y++)
      std::memset(reinterpret_cast<uint8_t *>(surface) + int64_t(y) * pitch, 0, size_t(w) * 4);
  }
  if (image && iw > 0 && ih > 0 && !strip) {
    // A centred panel is limited to the surface size. On a surface 684 wide, a 512 wide panel
    // starts at x = 86.
    const int pw = std::min(iw, w), ph = std::min(ih, h), x = (w - pw) / 2, y = (h - ph) / 2;
    g_panel_rect[0] = x, g_panel_rect[1] = y, g_panel_rect[2] = pw, g_panel_rect[3] = ph;
    g_panel_draw_w = w, g_panel_draw_h = h;
    if (pw < w)
      for (int row = 0; row < h; row++) {
        uint32_t *line = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(surface) + int64_t(row) * pitch);
        // Darkens the columns beside the panel to a quarter. The mask removes bits that the shift
        // moves in from the neighbouring channel: 0xFF8040 becomes 0x3F2010.
        for (int col = 0; col < w; col++)
          if (col < x || col >= x + pw) line[col] = (line[col] >> 2) & 0x3F3F3F;
      }
    snes_ovl_blit_panel_rect(surface, pitch, w, h, image, iw, ih, x, y, pw, ph);
  } else if (image && iw > 0 && ih > 0) {
    // The strip keeps its height if it fits in the lower half, and otherwise takes two thirds of
    // that half. For h = 448 and an image 300 high, that is 224 * 2 / 3 = 149, drawn from y = 299
    // over the full width.
    const int s = ih <= h / 2 ? ih : (h / 2) * 2 / 3;
    snes_ovl_blit_panel_rect(surface, pitch, w, h, image, iw, ih, 0, h - s, w, s);
  }
  // Drawn after the panel so messages stay readable on top of it, at double size on surfaces
  // narrower than 512.
  if (!S().host.headless) ComposeOsd(surface, pitch, w, h, w / 2 < 256 ? 2 : 1, 1);
  // Comes last, so the dump holds the finished picture.
  if (image) write_dump(strip ? 1 : 0, surface, pitch, w, h);
}

// Composes at twice the frozen picture's size. A frame stored 512 wide with a horizontal scale of
// 2 counts as 256, so the surface is 512 wide. The scale is set to 1 around the draw, as the
// composed surface is already evenly doubled, and restored afterwards for the game's own frames.
void PresentFrozenWithOverlay() {
  g_present_square_pixels = 0;
  const int scale = g_present_horizontal_scale > 0 ? g_present_horizontal_scale : 1;
  const int w = g_frozen_w > 0 ? g_frozen_w / scale : g_snes_width;
  const int h = g_frozen_h > 0 ? g_frozen_h : g_snes_height;
  g_present_horizontal_scale = 1;
  uint32_t *px = nullptr;
  int pitch = 0;
  if (g_renderer_funcs.BeginDraw) g_renderer_funcs.BeginDraw(2 * w, 2 * h, &px, &pitch);
  // A renderer that supplies no pixels gets no composition, but EndDraw still follows.
  if (px) ComposeFrozenOverlay(px, pitch, 2 * w, 2 * h);
  if (g_renderer_funcs.EndDraw) g_renderer_funcs.EndDraw();
  g_present_horizontal_scale = scale;
}

// ---- the prompt ----

void snes_host_request_prompt(const char *text, const char *yes, const char *no, void (*answer)(int yes)) {
  // Only records the request; the prompt itself runs on a later LoopServicesPass. The strings are
  // copied, cut to the record's sizes, so the caller may free them, and a second request before
  // then replaces the first.
  PromptRecord &p = g_prompt;
  std::snprintf(p.text, sizeof p.text, "%s", text ? text : "");
  std::snprintf(p.yes, sizeof p.yes, "%s", yes ? yes : "YES");
  std::snprintf(p.no, sizeof p.no, "%s", no ? no : "NO");
  p.answer = answer;
  p.selection = 0;
  // Cleared on each request, so a caller that wants the same-key shortcut has to set it after this
  // call.
  p.same_key_command = 0;
  p.pending = 1;
}

const uint32_t *DrawPromptPanel() {
  uint32_t *px = S().prompt_panel;
  const int w = kPromptPanelW, h = kPromptPanelH;
  const PromptRecord &p = g_prompt;
  snes_ovl_fill_rect(px, w, h, 0, 0, w, h, 0x90000000u);
  int lines = 1;
  for (const char *c = p.text; *c; c++) lines += *c == '\n';
  // The box holds the text, the two answers, the same-key hint and a line
  // naming the keys and buttons that answer.
  const int d = 136 + 24 * lines + (p.same_key_command ? 16 : 0);
  // Centres the box by its computed height: one line of text gives 160, or 176 with the same-key
  // hint.
  const int top = (h - d) >> 1;
  snes_ovl_fill_rect(px, w, h, 40, top, 432, d, 0xFF171B25u);
  snes_ovl_stroke_rect(px, w, h, 40, top, 432, d, 0xFFFFD24Du);
  int y = top + 20, last = y;
  const char *start = p.text;
  for (int i = 0; i < lines; i++) {
    const char *end = std::strchr(start, '\n');
    const size_t len = end ? size_t(end - start) : std::strlen(start);
    char line[64];
    // Shows at most 63 characters of a line, which fills the buffer together with its terminator.
    std::snprintf(line, sizeof line, "%.*s", int(std::min<size_t>(len, 63)), start);
    // Text at scale 2 has glyphs 16 pixels wide, so this centres the line.
    snes_ovl_draw_text(px, w, h, (w - 16 * snes_ovl_text_len(line)) >> 1, y, line, 0xFFFFFFFFu, 2);
    last = y;
    y += 24;
    // On the last line there is no newline to step over, so the pointer stops at the terminator
    // and never passes the end of the text.
    start = end ? end + 1 : start + len;
  }
  const char *labels[2] = {p.yes, p.no};
  for (int i = 0; i < 2; i++) {
    // Placed relative to the last text line, 40 and 72 pixels below it, so the answers move down
    // as the text grows.
    const int ly = last + 40 + 32 * i, glyphs = snes_ovl_text_len(labels[i]);
    const int x = (w - 16 * glyphs) >> 1;
    const bool selected = p.selection == uint32_t(i);
    if (selected) snes_ovl_stroke_rect(px, w, h, x - 14, ly - 6, 16 * glyphs + 28, 28, 0xFFFFD24Du);
    snes_ovl_draw_text(px, w, h, x, ly, labels[i], selected ? 0xFFFFD24Du : 0xFFE2E5EBu, 2);
  }
  if (p.same_key_command) {
    const char *hint = snes_ui_tr("SAME KEY OR BUTTON AGAIN: YES");
    snes_ovl_draw_text(px, w, h, (w - 8 * snes_ovl_text_len(hint)) >> 1, last + 108, hint, 0xFF8F97A6u, 1);
  }
  const char *keys = snes_ui_tr("UP DOWN CHOOSE  RETURN/A ANSWER  ESC/B NO");
  snes_ovl_draw_text(px, w, h, (w - 8 * snes_ovl_text_len(keys)) >> 1, top + d - 20, keys, 0xFF7F8796u, 1);
  return px;
}

void PromptKey(uint32_t key, int repeat) {
  if (repeat) return;
  PromptRecord &p = g_prompt;
  if (key == kc::kUp || key == kc::kDown) {
    // With two answers, up and down do the same thing. A key bound to player 1 is skipped, because
    // its pad bit flips the selection in RunPromptLoop and a second flip would cancel it.
    if (!key_is_p1_button(key)) p.selection ^= 1;
    return;
  }
  // Choosing is allowed at once and only answering waits. The unsigned difference stays right when
  // the millisecond counter wraps.
  if (now_ms() - p.opened_at < kPromptQuietMs) return;
  if (key == 0x08 || key == kc::kEscape || key == 'n') return prompt_answer(0);
  // Return and space confirm the highlighted answer, and selection 0 is yes.
  if (key == kc::kReturn || key == ' ') return prompt_answer(p.selection == 0);
  if (key == 'y') return prompt_answer(1);
  if (p.same_key_command && FindCmdForSdlKey(key, S().host.key_modifiers ? S().host.key_modifiers() : 0) == int(p.same_key_command)) prompt_answer(1);
}

// The pad's counterpart of the same-key rule in PromptKey: the command that raised the prompt,
// pressed again after the quiet time, means yes.
void ModalPadCommand(int command, bool pressed) {
  const PromptRecord &p = g_prompt;
  if (!pressed || !p.showing || !p.same_key_command || command != int(p.same_key_command)) return;
  if (now_ms() - p.opened_at >= kPromptQuietMs) prompt_answer(1);
}

void RunPromptLoop(bool *running) {
  PromptRecord &p = g_prompt;
  char crumb[240];
  std::snprintf(crumb, sizeof crumb, "prompt OPEN: %s", p.text);
  // Cleared before the loop, so a request made by the answer callback is kept for the next pass.
  p.pending = 0;
  ModalFreeze(crumb);
  p.showing = 1;
  p.opened_at = now_ms();
  g_prompt_result = -1;
  const char *scripted = HostGetenv("PROMPT_ANSWER");
  // Buttons held when the prompt opens count as old; they must be released and pressed again to
  // have an effect.
  uint32_t previous = ~0u;
  while (g_prompt_result == -1 && *running && !g_quit_requested) {
    PumpOverlayEvents(running, PromptKey);
    const uint32_t word = pad_word();
    const uint32_t pressed = word & ~previous;
    previous = word;
    // Toggles once per pass, even if both directions are pressed together.
    if (pressed & (kPadUp | kPadDown)) p.selection ^= 1;
    if (now_ms() - p.opened_at >= kPromptQuietMs) {
      if (pressed & kPadA) prompt_answer(p.selection == 0);
      if (pressed & kPadB) prompt_answer(0);
    }
    // Overrides the player's input and ignores the quiet time; any text other than "yes" answers
    // no.
    if (scripted) prompt_answer(std::strcmp(scripted, "yes") == 0);
    PresentFrozenWithOverlay();
    wait_ms(8);
  }
  p.showing = 0;
  // A loop ended by quitting leaves the result at -1, which is reported here, and to the callback
  // below, as no.
  ModalThaw(g_prompt_result == 1 ? "prompt CLOSED: yes" : "prompt CLOSED: no");
  // Called after the thaw with the prompt no longer showing, so the callback runs with the modal
  // state already wound down.
  if (p.answer) p.answer(g_prompt_result == 1);
}

// ---- the settings menu ----

void RunSettingsMenuLoop(bool *running) {
  ModalState &s = S();
  ModalFreeze("settings menu OPEN - guest frozen");
  // The environment is read on the first visit only; reading it again would restart the script
  // from its beginning.
  if (!s.settings_script_read) {
    s.settings_script_read = true;
    s.settings_script = HostGetenv("SETTINGS_SCRIPT");
  }
  while (snes_settings_menu_is_open() && *running && !g_quit_requested) {
    PumpOverlayEvents(running, [](uint32_t key, int repeat) {
      // An arrow bound to one of player 1's buttons reaches the menu as that
      // pad bit too (below), which moves and steps it once.
      const bool arrow = key == kc::kUp || key == kc::kDown || key == kc::kLeft || key == kc::kRight;
      if (!(arrow && key_is_p1_button(key))) snes_settings_menu_handle_key(key, repeat);
    });
    // Closes the menu when the window goes away, so it is not found open after the loop.
    if (!*running) snes_settings_menu_close();
    const uint32_t bits = ScriptStep(&s.settings_script, &s.settings_pass, false);
    // Script bits are merged with the real pad, so both take the same route through the menu.
    snes_settings_menu_poll_nav(pad_word() | bits, now_ms());
    PresentFrozenWithOverlay();
    wait_ms(8);
  }
  // Written once after the loop, not at each step, and only when a row's setter was actually
  // called.
  if (snes_settings_menu_take_dirty() && g_active_config_file) WriteConfigFile(g_active_config_file);
  ModalThaw("settings menu CLOSED");
}

// ---- the save-state browser ----

void RunSavestateMenuLoop(bool *running) {
  ModalFreeze("save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
  uint32_t pumps = 0;
  if (g_selftest_pad) g_selftest_save_opens++;
  while (snes_savestate_menu_is_open() && *running) {
    OverlaySelftestPadTick(int(pumps));
    PumpOverlayEvents(running, [](uint32_t key, int repeat) { snes_savestate_menu_handle_key(int(key), repeat); });
    // Closing here keeps the browser from staying open once the program is ending.
    if (!*running) snes_savestate_menu_close();
    // The pad binding that opened the browser closes it on its next press.
    StateMenuPadPoll();
    // The flag is consumed here, so the press that closes the browser cannot open it again on the
    // next pass.
    if (g_state_menu_pad_hotkey) {
      g_state_menu_pad_hotkey = false;
      snes_savestate_menu_close();
    }
    snes_savestate_menu_poll_nav(pad_word(), now_ms());
    PresentFrozenWithOverlay();
    wait_ms(8);
    pumps++;
  }
  char crumb[96];
  std::snprintf(crumb, sizeof crumb, "save-state browser CLOSED after %u pumps - guest resuming", pumps);
  ModalThaw(crumb);
}

// ---- the rewind filmstrip ----

void RewindKeyDown(uint32_t key, int) {
  // Repeats are not filtered, so a held arrow key scrubs at the keyboard's own repeat rate. Arrows
  // bound to player 1 are left to the pad code in RunRewindRequest, which has its own timing.
  if (key == kc::kReturn || key == ' ') {
    snes_rewind_commit();
  } else if (key == kc::kEscape) {
    snes_rewind_close();
  } else if ((key == kc::kRight || key == kc::kLeft) && !key_is_p1_button(key)) {
    snes_rewind_step(key == kc::kRight ? +1 : -1);
  }
}

bool RunRewindRequest(bool *running) {
  // The command takes precedence over the gesture, which is tested only when no command is
  // waiting.
  if (g_rewind_hotkey) {
    g_rewind_hotkey = false;
  } else if (g_rewind_gesture.active) {
    const uint32_t raw = S().host.raw_buttons ? S().host.raw_buttons() : 0;
    if (!PadGesturePressed(&g_rewind_gesture, pad_word(), raw)) return false;
  } else {
    return false;
  }
  // The request has been used up even when this refuses it. snes_rewind_open comes last, so it is
  // not tried while the strip or the browser is already open.
  if (snes_rewind_is_open() || snes_savestate_menu_is_open() || !snes_rewind_open()) return false;
  // Starts from the buttons of the opening gesture, so those still held do not step, commit or
  // close at once.
  uint32_t previous = pad_word();
  ModalFreeze("rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter "
              "commits)");
  uint32_t pumps = 0, held_dir = 0, dir_since = 0, last_step = 0;
  if (g_selftest_pad) g_selftest_rewind_opens++;
  while (snes_rewind_is_open() && *running) {
    OverlaySelftestPadTick(int(pumps));
    PumpOverlayEvents(running, RewindKeyDown);
    if (!*running) snes_rewind_close();
    const uint32_t word = pad_word(), pressed = word & ~previous;
    previous = word;
    if (pressed & kPadLeft) snes_rewind_step(-1);
    if (pressed & kPadRight) snes_rewind_step(+1);
    if (pressed & kPadA) snes_rewind_commit();
    if (pressed & kPadB) snes_rewind_close();
    // Repeats a held direction. The first step comes from the press above; further ones start
    // after 350 ms and are at least 90 ms apart, so a direction held from 0 steps again at about
    // 350 and 440. Left and right together count as no direction and restart the delay.
    const uint32_t dir = word & (kPadLeft | kPadRight), now = now_ms();
    if (dir == kPadLeft || dir == kPadRight) {
      if (dir != held_dir) {
        held_dir = dir, dir_since = now, last_step = now;
      } else if (now - dir_since >= 350 && now - last_step >= 90) {
        snes_rewind_step(dir == kPadLeft ? -1 : +1);
        last_step = now;
      }
    } else {
      held_dir = 0;
    }
    PresentFrozenWithOverlay();
    wait_ms(8);
    pumps++;
  }
  char crumb[96];
  std::snprintf(crumb, sizeof crumb, "rewind filmstrip CLOSED after %u pumps - guest resuming", pumps);
  ModalThaw(crumb);
  // The rewind's own load is no jump of the timeline: the ring survives.
  g_state_generation = RtlStateGeneration();
  GameReset();
  return true;
}
