// The frozen-game loops: while a menu, a question, the rewind filmstrip or
// the game's overlay screen is up, no guest frame runs, sound stops and the
// last picture stays on screen with the menu drawn over it. The loops reach
// events, pads, time and audio through ModalHost, so they run without SDL;
// the frozen presentation draws through the renderer table.
#pragma once
#include <cstdint>

// ---- the prompt ----
struct PromptRecord {
  uint32_t pending;
  uint32_t showing;
  uint32_t selection;  // 0 YES, 1 NO
  char text[200];
  char yes[48], no[48];
  void (*answer)(int yes);
  uint32_t same_key_command;
  uint32_t opened_at;
};
extern PromptRecord g_prompt;
extern int g_prompt_result;  // -1 undecided, 0 NO, 1 YES
constexpr int kPromptPanelW = 512, kPromptPanelH = 448;

// ---- state shared with the main loop and the input layer ----
extern bool g_overlay_modal;              // a frozen-game loop runs: commands wait
extern uint32_t g_overlay_release_mask;   // held when a loop ended; kept from the game
extern int g_panel_draw_w, g_panel_draw_h;
extern int g_panel_rect[4];               // x, y, w, h of the panel in the surface
extern bool g_lumerai_open;               // the overlay screen runs frozen

using ModalKeyFn = void (*)(uint32_t key, int repeat);

struct ModalHost {
  // Handles every pending event: key downs go to `key_down`, a quit clears
  // *running; then the keyboard's controls are polled.
  void (*pump)(bool *running, ModalKeyFn key_down);
  // The overlay screen's pump: keys, mouse and fingers go to the overlay
  // entry points below; no keyboard polling.
  void (*pump_overlay)(bool *running);
  uint32_t (*pad_word)();     // gamepads | keyboard word | first seat's stick
  uint32_t (*raw_buttons)();  // the first controller's raw buttons
  uint32_t (*key_modifiers)();  // the modifier keys held now
  uint32_t (*now_ms)();
  void (*sleep_ms)(int ms);
  void (*pause_audio)(bool paused);
  void (*reset_audio)();      // drops the queued block and the stream's data
  bool headless;              // headless capture: no on-screen display
};
void ModalSetHost(const ModalHost *host);
const ModalHost *ModalGetHost();
// Forgets the dumps written and the scripts read (tests).
void modal_reset_module();

// The freeze and thaw around every loop.
void ModalFreeze(const char *breadcrumb);
void ModalThaw(const char *breadcrumb);

// One frozen presentation with the current menu image (the renderer table's
// BeginDraw / EndDraw).
void PresentFrozenWithOverlay();
// The same onto a surface of w x h pixels (twice the picture's size).
void ComposeFrozenOverlay(uint32_t *surface, int pitch, int w, int h);

// The menus' pump with the host's events.
void PumpOverlayEvents(bool *running, ModalKeyFn key_down);

void snes_host_request_prompt(const char *text, const char *yes, const char *no, void (*answer)(int yes));
void RunPromptLoop(bool *running);
// A pad command pressed while a frozen-game loop runs: not carried out, but
// the command that opened the showing prompt confirms it once the prompt's
// quiet time has passed.
void ModalPadCommand(int command, bool pressed);
void PromptKey(uint32_t key, int repeat);
// Draws the prompt panel and returns it (512 x 448).
const uint32_t *DrawPromptPanel();

void RunSettingsMenuLoop(bool *running);
void RunSavestateMenuLoop(bool *running);

// Once per main-loop pass: the rewind filmstrip when requested; true when it ran.
bool RunRewindRequest(bool *running);
void RewindKeyDown(uint32_t key, int repeat);

// Scripted pad bits of a navigation script character ('A', 'B', 'D', 'L',
// 'R', 'U'; with `overlay` also 'E', 'Q', 'X').
uint32_t ScriptBits(char c, bool overlay);
// One pass of a navigation script: every sixth pass (counted in *pass)
// consumes the next character and a ',' after it.
uint32_t ScriptStep(const char **cursor, uint32_t *pass, bool overlay);
