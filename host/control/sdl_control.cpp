// The window side of the host control functions: every SDL call they make.
#include <SDL.h>

#include "host/config/keybinds.h"
#include "host/control/host_control.h"
#include "host/input/input_devices.h"
#include "host/input/sdl_input.h"
#include "host/video/sdl_renderer.h"

namespace {
// Borrowed from the caller of HostControlAttach and null until then. The window steps below test
// it and skip their work or report false, which is what lets the setters run headless.
SDL_Window *s_window;
// Only the pointer is kept, so the string must stay valid for as long as ReloadBindings may run.
const char *s_program_path;
SDL_Window *W() { return s_window; }

bool Exists() { return W() != nullptr; }
bool Fullscreen() { return W() && (SDL_GetWindowFlags(W()) & SDL_WINDOW_FULLSCREEN); }
bool MinMax() { return W() && (SDL_GetWindowFlags(W()) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)); }
void SetFullscreen(bool on) {
  if (W()) SDL_SetWindowFullscreen(W(), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}
void ShowCursor(bool shown) {
  // The cursor belongs to SDL's video subsystem rather than to a window, so the test is for that
  // subsystem and not for s_window.
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}
bool UsableArea(int *x, int *y, int *w, int *h) {
  if (!W()) return false;
  const int d = SDL_GetWindowDisplayIndex(W());
  SDL_Rect r;
  // A negative index means SDL could not tell the display. On either failure the four outputs stay
  // unwritten, so callers must check the result before using them.
  if (d < 0 || SDL_GetDisplayUsableBounds(d, &r) != 0) return false;
  *x = r.x, *y = r.y, *w = r.w, *h = r.h;
  return true;
}
bool Borders(int *t, int *l, int *b, int *r) { return W() && SDL_GetWindowBordersSize(W(), t, l, b, r) == 0; }
void Resize(int w, int h) {
  if (W()) SDL_SetWindowSize(W(), w, h);
}
void Pointer(int *x, int *y) { SDL_GetGlobalMouseState(x, y); }
void Move(int x, int y) {
  if (W()) SDL_SetWindowPosition(W(), x, y);
}
void Centre() {
  if (W()) SDL_SetWindowPosition(W(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}
void Reconfigure() {
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure();
}
void ReloadBindings() { keybinds_init(s_program_path); }

// Every controller the host seated is closed and the seats, and what they
// held, are cleared.
void CloseGamepads() {
  for (GamepadSeat &seat : g_gamepad) {
    if (seat.joystick_id < 0) continue;
    // Read before the seat is released, so the lookup by id below does not depend on what the
    // release leaves in the seat.
    const SDL_JoystickID id = seat.joystick_id;
    if (void *raw = InputReleaseSeat(&seat))
      SDL_JoystickClose(static_cast<SDL_Joystick *>(raw));
    else if (SDL_GameController *pad = SDL_GameControllerFromInstanceID(id))
      SDL_GameControllerClose(pad);
  }
  // Has to follow the loop, which still needs the joystick ids to find what to close.
  InputSeatsReset();
  g_pad_buttons = 0;
  for (uint16_t &word : g_seat_pad) word = 0;
}

// The entries are positional and must follow the member order of HostWindowOps and HostControlOps.
// Several share one signature, such as Exists and Fullscreen, so swapping them would still
// compile.
const HostControlOps kDefault = {
    {Exists, Fullscreen, MinMax, SetFullscreen, ShowCursor, UsableArea, Borders, Resize, Pointer, Move, Centre},
    Reconfigure,
    ReloadBindings,
    CloseGamepads,
    OpenAllGamepads,
};
}  // namespace

const HostControlOps &HostControlDefaultOps() { return kDefault; }

void HostControlWindowEvent(const SDL_Event *e, void *) {
  if (e->type == SDL_MOUSEWHEEL && (SDL_GetModState() & KMOD_CTRL) && e->wheel.y != 0) {
    // One wheel event is one step whatever its size: y = 3 gives 1, y = -2 gives -1.
    ChangeWindowScale(e->wheel.y > 0 ? 1 : -1);
  } else if (e->type == SDL_MOUSEBUTTONDOWN && e->button.which != SDL_TOUCH_MOUSEID &&
             e->button.button == SDL_BUTTON_LEFT && e->button.clicks == 2 && (SDL_GetModState() & KMOD_SHIFT) &&
             !(g_win_flags & SDL_WINDOW_FULLSCREEN) && s_window) {
    // Shift and a double click take the window's border away or give it back.
    g_win_flags ^= SDL_WINDOW_BORDERLESS;
    SDL_SetWindowBordered(s_window, (g_win_flags & SDL_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
  }
}

void HostControlAttach(SDL_Window *window, const char *program_path) {
  s_window = window;
  s_program_path = program_path;
}
