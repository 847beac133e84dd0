// Save-state slots: slots 0..11 are shown as "SLOT 01".."SLOT 12", slot 12 is
// the quick slot. Each slot file may carry a thumbnail file beside it
// ("<slot path>.thumb": "STHB", 128, 112, then 128 x 112 ARGB pixels). The
// browser is a 512 x 448 ARGB menu of the slots that the frozen-game loop
// feeds with input and presents over the frozen picture.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kStateSlots = 13;  // 0..11 and the quick slot
constexpr int kThumbW = 128, kThumbH = 112;
constexpr size_t kThumbFileSize = 12 + size_t(kThumbW) * kThumbH * 4;
constexpr int kStateMenuW = 512, kStateMenuH = 448;

// ---- slot operations ----
int snes_savestate_slot_exists(unsigned slot);
int snes_savestate_slot_thumb(unsigned slot, uint32_t *out);
// "NEW SLOT" or the file's local modification time "%Y-%m-%d %H:%M".
void snes_savestate_slot_label(int slot, char *buf, int size);
// Toasts count slots as the browser does ("Slot 1 saved" for slot 0).
int snes_savestate_save_slot(unsigned slot);
int snes_savestate_load_slot(unsigned slot);
// After a refused load of `slot`: a toast when its file was saved with a
// different ROM (the run log has the runtime's own line on it).
void savestate_note_load_refused(int slot);
// The host's save: snapshot, a fresh thumbnail when a composer is set, the
// thumbnail file, and a re-read of the browser's thumbnails.
int snes_savestate_menu_write_slot(int slot);
void snes_savestate_menu_note_slot_saved(int slot);
// Composes the current picture for a thumbnail into `out` (capacity in
// pixels); non-zero with its size on success.
using SnesStateCompose = int (*)(uint32_t *out, size_t capacity, int *w, int *h);
void snes_savestate_menu_set_compose(SnesStateCompose fn);
// After each simulated frame: the live thumbnail from the picture (width is
// also the row stride in pixels).
void snes_savestate_menu_note_frame(const uint32_t *pixels, unsigned width, int height);
// The 128 x 112 downscale of a picture, made opaque.
void savestate_downscale(const uint32_t *src, int w, int h, int stride, uint32_t *thumb);

// ---- browser ----
int snes_savestate_menu_is_open();
int snes_savestate_menu_selected();
int snes_savestate_menu_open(uint32_t buttons);
int snes_savestate_menu_poll_open(uint32_t buttons);
void snes_savestate_menu_close();
void snes_savestate_menu_poll_nav(uint32_t buttons, uint32_t now_ms);
void snes_savestate_menu_handle_key(int key, int repeat);
uint32_t snes_savestate_menu_filter_guest_input(uint32_t buttons);
int snes_savestate_menu_overlay_image(uint32_t **pixels, int *width, int *height);
void snes_savestate_menu_viewport(int w, int h, int *x, int *y, int *vw, int *vh);

// Called by a netplay session: show the host's browser on every peer (a
// guest only watches), hide it, move its cursor (slots 0-11), show a status
// made of `fmt` and the slot number as shown (slot + 1), and save a shared
// slot (0-11). Without a running session they leave the browser alone.
void snes_savestate_menu_netplay_show();
void snes_savestate_menu_netplay_hide();
void snes_savestate_menu_netplay_cursor(unsigned slot);
void snes_savestate_menu_netplay_status(const char *fmt, unsigned slot);
int snes_savestate_menu_netplay_write_slot(unsigned slot);

// The save-state menu request (key command or settings action), served by
// StateMenuPollOpen once per main-loop pass.
extern bool g_savestate_menu_hotkey;
void StateMenuPollOpen(uint32_t buttons);
// Save or load a slot at once (the start-up autosave); load ends in the
// reset steps the host installs with StateSlotSetResetHook.
int StateSlotDo(int save, int slot);
void StateSlotSetResetHook(void (*game_reset)());

// Start-up and tests: the browser closed on slot 0 with nothing cached, the
// confirmation policy decided again on next use.
void savestate_reset_module();

// Shared by the slot operations and the browser.
void savestate_browser_thumbs_stale();
void savestate_reset_slots();

// ---- key commands: save or load a slot directly ----
// A YES/NO question for the host's prompt; the poster answers through
// `answer` (1 yes, 0 no). Pressing the same-key command again answers YES.
struct StateSlotQuestion {
  const char *text;
  const char *yes_label;
  const char *no_label;
  bool preselect_yes;
  int same_key_command;
  void (*answer)(int yes);
};
// Returns false when a prompt is already pending or showing (the slot action
// then runs at once).
using StateSlotAskFn = bool (*)(const StateSlotQuestion &question);
void StateSlotSetPrompt(StateSlotAskFn ask);
// Whether an input script drives the run (no questions then).
void StateSlotSetScripted(bool (*scripted)());
// The load-slot and save-slot commands: asks first when the slot holds a state.
void RequestStateSlot(int save, int slot, int command);
void StateSlotAnswered(int yes);

// ---- the state-menu pad binding ([Controller] SaveStateMenuPad) ----
// Player 1's controller as the binding sees it: a button word and six axes.
struct StatePadReading {
  uint32_t buttons;
  int axes[6];
};
// Whether binding `b` holds in `r`: 1..32 a button, 100..111 an axis half
// beyond 16,384 (odd: positive), 1001 and above every bit of b - 1000.
bool StateMenuPadBindingMatches(int b, const StatePadReading &r);
// Reads player 1's controller; false when it is skipped (none assigned, or
// player 1 not on a gamepad).
using StatePadReadFn = bool (*)(StatePadReading *out);
void StateMenuPadSetReader(StatePadReadFn read);
// Raised once per press of the binding; taken by StateMenuPollOpen.
extern bool g_state_menu_pad_hotkey;
void StateMenuPadPoll();
