// The save-state browser: three slot cards with thumbnails and dates, load
// on A, save on X, confirmations on slots that hold a state.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/config/config.h"
#include "host/config/keybinds.h"
#include "host/config/keymap.h"
#include "host/netplay/netplay.h"
#include "host/services/ovl/osd.h"
#include "host/services/ovl/menu_rhythm.h"
#include "host/services/ovl/ovl_kit.h"
#include "host/services/state/host_state.h"
#include "host/states/savestate.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/savefile/savefile.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/switches/switches.h"


namespace {

// kChord joins two bits, 0x800 and 0x004, which the panel header calls SELECT+R. Both must be down
// for the chord to count, so tests compare against the whole mask.
constexpr uint32_t kB = 0x001, kA = 0x100, kX = 0x200, kChord = 0x804;
constexpr int kArmNone = -1, kArmLoad = 0, kArmSave = 1;
constexpr int kQuick = kQuickSaveSlot;

// The whole state of the single browser. Code that changes something visible must clear
// panel_valid, usually through invalidate(), or the overlay keeps returning the old drawing.
// Assigning Browser{} restores the start state, with arm and confirm at -1.
struct Browser {
  bool open;
  int selected;
  char status[48];
  // The action waiting for a second press, kArmNone when no question is open.
  int arm = kArmNone;
  uint32_t arm_ms;
  // Two separate button histories: snes_savestate_menu_poll_nav compares against prev_inputs, and
  // snes_savestate_menu_poll_open against chord_prev.
  uint32_t prev_inputs, chord_prev;
  MenuRepeat repeat;
  // Buttons still held from the moment the browser closed; they are hidden from the game until
  // released.
  uint32_t input_guard;
  bool mirror;
  bool panel_valid;
  bool thumbs_scanned;
  int confirm = -1;  // -1 undecided
};
Browser s_b;
uint32_t s_panel[kStateMenuW * kStateMenuH];
uint32_t s_thumbs[kStateSlots][kThumbW * kThumbH];
bool s_have_thumb[kStateSlots];
void (*s_game_reset)();

void invalidate() { s_b.panel_valid = false; }

// Text beyond 47 characters is cut off. Changing the status also forces a redraw.
void set_status(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(s_b.status, sizeof s_b.status, fmt, ap);
  va_end(ap);
  invalidate();
}

// This wipes the status line too, so a caller that wants to show a message must call it before
// set_status, as menu_ask does before menu_submit.
void disarm() {
  s_b.arm = kArmNone;
  s_b.status[0] = 0;
  invalidate();
}

void refresh_thumbs() {
  // This reads up to 13 thumbnail files, so draw_panel calls it only when thumbs_scanned is false
  // rather than on each redraw.
  for (int i = 0; i < kStateSlots; i++) s_have_thumb[i] = snes_savestate_slot_thumb(unsigned(i), s_thumbs[i]) != 0;
  s_b.thumbs_scanned = true;
}

bool confirm_on() {
  // The policy is decided once and kept until savestate_reset_module. A non-negative switch value
  // wins, and only 1 turns questions on. Without one, questions are on unless one of the three
  // self-test switches is set, as those runs would otherwise need a second press.
  if (s_b.confirm < 0) {
    const int tri = switch_tri(SwitchId::StateConfirm);
    if (tri >= 0)
      s_b.confirm = tri;
    else
      s_b.confirm = !(switch_text(SwitchId::OverlaySelftestLoadat) || switch_text(SwitchId::OverlaySelftest) ||
                      switch_text(SwitchId::OverlaySelftestPad));
  }
  return s_b.confirm == 1;
}

void open_browser(uint32_t buttons) {
  // Buttons already down at opening count as old, so the press that opened the browser does not
  // also act inside it. The selected slot is kept from last time.
  s_b.prev_inputs = buttons;
  s_b.open = true;
  s_b.mirror = false;
  s_b.status[0] = 0;
  s_b.thumbs_scanned = false;
  s_b.repeat = {};
  invalidate();
}

void menu_move(int dir) {
  // Adding kStateSlots keeps the remainder from going negative: from slot 0, a step of -1 gives (0
  // - 1 + 13) % 13 = 12, the quick slot.
  s_b.selected = (s_b.selected + dir + kStateSlots) % kStateSlots;
  disarm();
}

// Carries out the action without asking. A save leaves the browser open with its result in the
// status line; a successful load closes it, and a failed one keeps it open so the reason can be
// read.
void menu_submit(int action) {
  const int slot = s_b.selected;
  const bool quick = slot == kQuick;
  if (action == kArmSave) {
    if (snes_savestate_menu_write_slot(slot)) {
      if (quick) {
        set_status("QUICK STATE SAVED");
        snes_osd_push("Quick state saved", 0);
      } else {
        set_status("SAVED SLOT %02d", slot + 1);
        snes_osd_push_slot_saved(slot + 1);
      }
    } else if (quick) {
      set_status("QUICK SAVE FAILED");
    } else {
      set_status("SAVE FAILED: SLOT %02d", slot + 1);
    }
    return;
  }
  if (!snes_savestate_slot_exists(unsigned(slot))) {
    if (quick) {
      set_status("QUICK SLOT IS EMPTY");
      snes_osd_push("Quick slot is empty", 0);
    } else {
      set_status("SLOT %02d IS EMPTY", slot + 1);
      snes_osd_push_slot_empty(slot + 1);
    }
    return;
  }
  char path[192];
  RtlSaveSlotPath(slot, path, sizeof path);
  if (RtlLoadSnapshot(path)) {
    if (quick)
      snes_osd_push("Quick state loaded", 0);
    else
      snes_osd_push_slot_loaded(slot + 1);
    snes_savestate_menu_close();
  } else if (RtlSnapshotLastLoadWrongRom()) {
    // The quick text has no conversion, so the extra slot argument is simply ignored.
    set_status(quick ? "QUICK STATE IS FROM ANOTHER ROM" : "SLOT %02d IS FROM ANOTHER ROM", slot + 1);
    savestate_note_load_refused(slot);
  } else if (quick) {
    set_status("QUICK LOAD FAILED");
  } else {
    set_status("LOAD FAILED: SLOT %02d", slot + 1);
  }
}

// Asks before touching a slot that holds a state: the first press arms the action and shows the
// question, the second runs it. An empty slot, or confirmation switched off, goes straight to
// menu_submit.
void menu_ask(int action, uint32_t now) {
  const int slot = s_b.selected;
  if (confirm_on() && snes_savestate_slot_exists(unsigned(slot))) {
    // Pressing the other action while one is armed starts a new question for it, so LOAD followed
    // by SAVE does not save.
    if (s_b.arm != action) {
      s_b.arm = action;
      s_b.arm_ms = now;
      if (slot == kQuick)
        set_status(action == kArmLoad ? "LOAD QUICK STATE? PRESS LOAD AGAIN" : "SAVE OVER QUICK? PRESS SAVE AGAIN");
      else
        set_status(action == kArmLoad ? "LOAD SLOT %02d? PRESS LOAD AGAIN" : "SAVE OVER SLOT %02d? PRESS SAVE AGAIN",
                   slot + 1);
      return;
    }
    // A second press within 250 ms is dropped, so a bouncing or doubled press cannot answer the
    // question. The signed difference survives the wrap of the millisecond counter: armed at
    // 0xFFFFFFF0 and pressed at 0x10 gives 32, which is still too early.
    if (int32_t(now - s_b.arm_ms) < 250) return;
  }
  disarm();
  menu_submit(action);
}

void text(int x, int y, const char *t, uint32_t colour, int scale = 1) {
  snes_ovl_draw_text(s_panel, kStateMenuW, kStateMenuH, x, y, t, colour, scale);
}
void fill(int x, int y, int w, int h, uint32_t colour) {
  snes_ovl_fill_rect(s_panel, kStateMenuW, kStateMenuH, x, y, w, h, colour);
}
void stroke(int x, int y, int w, int h, uint32_t colour) {
  snes_ovl_stroke_rect(s_panel, kStateMenuW, kStateMenuH, x, y, w, h, colour);
}
void badge(int x, int y, char c, uint32_t colour) {
  snes_ovl_draw_button(s_panel, kStateMenuW, kStateMenuH, x, y, c, colour);
}

// Draws slot `i` with `e` as the vertical offset of its card. Coordinates inside are for the top
// card, and draw_panel adds 112 for each card below it.
void draw_card(int i, int e) {
  const bool sel = i == s_b.selected;
  fill(20, e + 52, 472, 106, sel ? 0xFF2B2830u : 0xFF191D27u);
  stroke(20, e + 52, 472, 106, sel ? 0xFFFFD24Du : 0xFF303746u);
  char name[16];
  if (i == kQuick)
    std::snprintf(name, sizeof name, "QUICK");
  else
    std::snprintf(name, sizeof name, "SLOT %02d", i + 1);
  text(32, e + 66, name, sel ? 0xFFFFD24Du : 0xFFE2E5EBu);
  if (s_have_thumb[i]) {
    for (int y = 0; y < 100; y++)
      for (int x = 0; x < 116; x++) {
        const int row = e + 55 + y;
        // The 128 x 112 thumbnail is shrunk to 116 x 100 by nearest neighbour: the last column,
        // 115, reads source column 126, and the last row, 99, reads row 110.
        if (row >= 0 && row < kStateMenuH)
          s_panel[row * kStateMenuW + 108 + x] = s_thumbs[i][(112 * y / 100) * kThumbW + 128 * x / 116] | 0xFF000000u;
      }
    stroke(108, e + 55, 116, 100, 0xFF3A4352u);
  } else {
    fill(108, e + 55, 116, 100, 0xFF242A35u);
    stroke(108, e + 55, 116, 100, 0xFF3A4352u);
    // A state can exist without a readable thumbnail, so the slot file itself decides between
    // SAVED and NEW.
    const bool saved = snes_savestate_slot_exists(unsigned(i));
    text(142, e + 98, saved ? "SAVED" : "NEW", saved ? 0xFF9AA3B2u : 0xFF707887u);
  }
  char label[48];
  snes_savestate_slot_label(i, label, sizeof label);
  text(242, e + 94, label, sel ? 0xFFFFFFFFu : 0xFFB2B8C2u);
  if (sel) text(420, e + 136, "SELECT", 0xFFFFD24Du);
}

// The header names what opens the browser: the key of the save-state menu
// command when one is bound, and the pad chord.
void browser_opener(char *out, size_t size) {
  char key[32];
  // A label over 12 characters is left out, because the header text is right-aligned and would
  // grow towards the title. With 12 it is 23 characters, 184 pixels at 8 each.
  if (KeyMapLabelForCommand(kCmdSaveStateMenu, key, sizeof key) && std::strlen(key) <= 12)
    std::snprintf(out, size, "%s / SELECT+R", key);
  else
    std::snprintf(out, size, "SELECT+R MENU");
}

// The keyboard reaches load and save through player 1's bound keys, so the
// help line names those keys; with player 1 on a pad only the browser's own
// keys exist.
void browser_key_help(char *out, size_t size) {
  // These are button indexes for keybinds_button_label. Inside this function they hide the file's
  // kA and kX, which are bit masks and would be wrong here.
  enum { kA = 0, kX = 2, kUp = 8, kDown = 9 };
  char up[24], down[24], load[24], save[24];
  // Both labels must be found: the line below is built from `load` and `save`, which are filled in
  // only when this test holds.
  const bool keyboard = g_config.source[0] == 1 && keybinds_button_label(1, kA, load, sizeof load) &&
                        keybinds_button_label(1, kX, save, sizeof save);
  if (!keyboard) {
    std::snprintf(out, size, "KEYS: 1-9 0 - = SLOT  ESC BACK  Q QUICK");
    return;
  }
  char slot[56] = "1-9 SLOT";
  if (keybinds_button_label(1, kUp, up, sizeof up) && keybinds_button_label(1, kDown, down, sizeof down)) {
    if (std::strcmp(up, "UP") == 0 && std::strcmp(down, "DOWN") == 0)
      std::snprintf(slot, sizeof slot, "ARROWS SLOT");
    else
      std::snprintf(slot, sizeof slot, "%s %s SLOT", up, down);
  }
  std::snprintf(out, size, "KEYS: %s  %s LOAD  %s SAVE  ESC BACK  Q QUICK", slot, load, save);
  // The panel holds 61 characters on a line.
  if (std::strlen(out) > 61) std::snprintf(out, size, "KEYS: %s LOAD  %s SAVE  ESC BACK", load, save);
  // A last cut for long key names, when even the shorter line without the slot keys does not fit.
  if (std::strlen(out) > 61) out[61] = 0;
}

void draw_panel() {
  fill(0, 0, kStateMenuW, kStateMenuH, 0xFF0F1118u);
  fill(0, 0, 512, 40, 0xFF171B25u);
  text(20, 12, "SAVE STATES", 0xFFFFD24Du, 2);
  char opener[48];
  browser_opener(opener, sizeof opener);
  text(492 - 8 * int(std::strlen(opener)), 16, opener, 0xFFB8BDC8u);
  // The scan must come before the cards are drawn, since draw_card reads s_have_thumb and
  // s_thumbs.
  if (!s_b.thumbs_scanned) refresh_thumbs();
  const int count = kStateSlots;
  // Picks the first of three visible cards so that the selection sits in the middle except at the
  // ends. Of 13 slots, selection 0 or 1 gives 0, 5 gives 4, 11 gives 10, and 12 also gives 10 so
  // that no card runs past the last slot.
  const int first = s_b.selected < 2 ? 0 : s_b.selected > count - 2 ? count - 3 : s_b.selected - 1;
  char range[32];
  std::snprintf(range, sizeof range, "%02d-%02d / %02d", first + 1, first + 3, count);
  text(20, 42, range, 0xFF7F8796u);
  // The offsets are 0, 112 and 224; the last card ends at 224 + 52 + 106 = 382, just above the
  // footer at 388.
  for (int i = first; i < first + 3; i++) draw_card(i, 112 * (i - first));
  fill(0, 388, 512, 60, 0xFF171B25u);
  badge(20, 398, 'A', 0xFF6BE06Bu);
  text(44, 402, "LOAD", 0xFFE2E5EBu);
  badge(116, 398, 'X', 0xFF5FA8FFu);
  text(140, 402, "SAVE", 0xFFE2E5EBu);
  badge(212, 398, 'B', 0xFFFF6B6Bu);
  text(236, 402, "BACK", 0xFFE2E5EBu);
  text(316, 402, "UP DOWN SLOT", 0xFF7F8796u);
  char keys[80];
  browser_key_help(keys, sizeof keys);
  text(20, 422, s_b.mirror ? "NETPLAY: THE HOST CONTROLS THIS MENU" : keys, 0xFFB8BDC8u);
  if (s_b.status[0]) text(20, 436, s_b.status, 0xFFFFD24Du);
  s_b.panel_valid = true;
}

}  // namespace

// Called after a slot was written. The files are read again on the next drawing, not here.
void savestate_browser_thumbs_stale() {
  s_b.thumbs_scanned = false;
  invalidate();
}

int snes_savestate_menu_is_open() { return s_b.open; }
int snes_savestate_menu_selected() { return s_b.selected; }

int snes_savestate_menu_poll_open(uint32_t buttons) {
  const uint32_t prev = s_b.chord_prev;
  // Stored before the early return, so the history stays current while the browser is open, and a
  // chord kept down is not taken for a new one.
  s_b.chord_prev = buttons;
  if (s_b.open || (buttons & kChord) != kChord || (prev & kChord) == kChord) return 0;
  open_browser(buttons);
  return 1;
}

int snes_savestate_menu_open(uint32_t buttons) {
  if (s_b.open) return 0;
  open_browser(buttons);
  return 1;
}

void snes_savestate_menu_close() {
  s_b.open = false;
  s_b.mirror = false;
  s_b.repeat = {};
  // The buttons last seen are handed to the guard, so the press that closed the browser does not
  // reach the game.
  s_b.input_guard = s_b.prev_inputs;
  disarm();
}

void snes_savestate_menu_poll_nav(uint32_t buttons, uint32_t now) {
  if (!s_b.open) {
    // The history is followed while closed as well; snes_savestate_menu_netplay_show opens with
    // it.
    s_b.prev_inputs = buttons;
    return;
  }
  const uint32_t pressed = buttons & ~s_b.prev_inputs;
  s_b.prev_inputs = buttons;
  // The chord is tested before the single buttons and closes at once, even with a question open.
  // At least one of its two bits must be newly pressed, so the chord that opened the browser does
  // not close it again while held.
  if ((buttons & kChord) == kChord && (pressed & kChord)) {
    snes_savestate_menu_close();
  } else if (pressed & kB) {
    // With a question open, the first press of B only cancels it; another one closes the browser.
    if (s_b.arm != kArmNone)
      disarm();
    else
      snes_savestate_menu_close();
  } else if (pressed & kA) {
    menu_ask(kArmLoad, now);
  } else if (pressed & kX) {
    menu_ask(kArmSave, now);
  } else if (const int d = menu_repeat_step(&s_b.repeat, buttons, now)) {
    menu_move(d);
  }
}

void snes_savestate_menu_handle_key(int key, int repeat) {
  if (repeat || !s_b.open) return;
  // 0x1B is Escape and 0x08 is Backspace.
  if (key == 0x1B || key == 0x08) {
    snes_savestate_menu_close();
    return;
  }
  int slot = -1;
  // Keys follow the shown numbers: '1' is slot 0, '9' is slot 8, and '0', '-' and '=' continue
  // with 9, 10 and 11.
  if (key >= '1' && key <= '9') slot = key - '1';
  if (key == '0') slot = 9;
  if (key == '-') slot = 10;
  if (key == '=') slot = 11;
  if (key == 'q') slot = kQuick;
  if (slot < 0) return;
  s_b.selected = slot;
  // A pending question named the old slot, so it is dropped; otherwise the next press could
  // confirm it for the new one.
  disarm();
}

uint32_t snes_savestate_menu_filter_guest_input(uint32_t buttons) {
  // The guard can only lose bits here. With guard 0x101 and buttons 0x100 it becomes 0x100 and the
  // game sees 0; once a call arrives with that bit up, the next press passes. Skipping calls would
  // delay that release.
  s_b.input_guard &= buttons;
  return buttons & ~s_b.input_guard;
}

// The returned pixels are the browser's own static panel, not a copy, and a later redraw
// overwrites them. Drawing happens only when the panel is out of date.
int snes_savestate_menu_overlay_image(uint32_t **pixels, int *width, int *height) {
  if (!s_b.open) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  if (!s_b.panel_valid) draw_panel();
  if (pixels) *pixels = s_panel;
  if (width) *width = kStateMenuW;
  if (height) *height = kStateMenuH;
  return 1;
}

void snes_savestate_menu_viewport(int w, int h, int *x, int *y, int *vw, int *vh) {
  int cw = 0, ch = 0;
  if (w > 0 && h > 0) {
    // Fits a centred 4:3 area by cross-multiplying. 1920 x 1080 is wider, so it gives 1440 x 1080
    // at x 240; 600 x 800 is narrower and gives 600 x 450 at y 175. An empty window gives all
    // zeros.
    if (4 * h < 3 * w)
      cw = 4 * h / 3, ch = h;
    else
      ch = 3 * w / 4, cw = w;
  }
  if (x) *x = (w > 0 && h > 0) ? (w - cw) / 2 : 0;
  if (y) *y = (w > 0 && h > 0) ? (h - ch) / 2 : 0;
  if (vw) *vw = cw;
  if (vh) *vh = ch;
}

void StateMenuPollOpen(uint32_t buttons) {
  if (g_game && g_game->state_menu_pad_binding) {
    const bool asked = g_savestate_menu_hotkey || g_state_menu_pad_hotkey;
    // Both requests are cleared even when the browser is already open, so neither reopens it after
    // it closes. In this mode the chord does not open the browser.
    g_savestate_menu_hotkey = g_state_menu_pad_hotkey = false;
    if (asked) snes_savestate_menu_open(buttons);
    return;
  }
  snes_savestate_menu_poll_open(buttons);
  if (g_savestate_menu_hotkey) {
    g_savestate_menu_hotkey = false;
    // The request is played as a chord press. The poll above has just stored the real buttons as
    // history, so the chord counts as new unless it is really being held.
    if (!s_b.open) snes_savestate_menu_poll_open(kChord);
  }
}

// The session layer's side of the browser. Without a running session every
// entry point leaves the browser as it is: a peer's call cannot arrive then,
// and a stray one must not open a mirror of a host that does not exist.
void snes_savestate_menu_netplay_show() {
  if (!snes_netplay_active()) return;
  if (s_b.selected == kQuick) s_b.selected = 0;  // the quick slot is not shared
  if (!s_b.open) open_browser(s_b.prev_inputs);
  // Only a guest is a mirror, and the panel then shows the netplay line in place of the key help.
  s_b.mirror = !snes_netplay_is_host();
  s_b.thumbs_scanned = false;
  invalidate();
}

void snes_savestate_menu_netplay_hide() {
  if (!snes_netplay_active() || !s_b.open) return;
  snes_savestate_menu_close();
}

void snes_savestate_menu_netplay_cursor(unsigned slot) {
  if (!snes_netplay_active() || slot >= unsigned(kQuick)) return;
  s_b.selected = int(slot);
  invalidate();
}

void snes_savestate_menu_netplay_status(const char *fmt, unsigned slot) {
  if (!snes_netplay_active() || !fmt) return;
  // The text is used as a printf format with a single integer argument, so it must not ask for
  // more.
  set_status(fmt, slot + 1);
  s_b.thumbs_scanned = false;
}

int snes_savestate_menu_netplay_write_slot(unsigned slot) {
  if (!snes_netplay_active() || slot >= unsigned(kQuick)) return 0;
  return snes_savestate_menu_write_slot(int(slot));
}

void StateSlotSetResetHook(void (*game_reset)()) { s_game_reset = game_reset; }

int StateSlotDo(int save, int slot) {
  if (save) return snes_savestate_menu_write_slot(slot);
  const int ok = RtlSaveLoad(0, slot);
  if (!ok)
    savestate_note_load_refused(slot);
  else if (s_game_reset)
    s_game_reset();
  return ok;
}

void savestate_reset_module() {
  s_b = Browser{};
  std::memset(s_have_thumb, 0, sizeof s_have_thumb);
  g_savestate_menu_hotkey = false;
  StateMenuPadSetReader(nullptr);
  g_state_menu_pad_hotkey = false;
  savestate_reset_slots();
}
