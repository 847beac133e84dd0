// Carries out LNG_SCRIPT commands by pushing synthetic events into SDL's
// queue, so the next frame's event routing sees them exactly like real input.
#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <initializer_list>
#include <memory>
#include <new>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_capture.h"
#include "launcher/script/launcher_script.h"
#include "launcher/window/launcher_debug.h"
#include "launcher/window/platform/launcher_platform.h"

#include <stb/stb_image_write.h>

namespace {

// The one parsed script, with its position, its wait counter and the buffer synth_text works in.
LauncherScript s_script;

// 0 when the window is closed, which SDL uses for no window.
uint32_t window_id(const LauncherPlatformWindow *win) { return win->window ? SDL_GetWindowID(win->window) : 0; }

// The frame loop divides incoming mouse coordinates by the input density
// before anything else sees them (it lays out in a smaller logical size when
// the platform gives no high-density coordinates), so a logical position is
// pushed in window coordinates: multiplied by the density.
int to_window(const LauncherPlatformWindow *win, float logical) {
  const float d = win->input_density > 0.0f ? win->input_density : 1.0f;
  // Rounds to the nearest whole unit, halves away from zero, because the cast alone cuts towards
  // zero: at density 1.5, 101 gives 151.5 and becomes 152, and -3 gives -4.5 and becomes -5.
  return static_cast<int>(logical * d + (logical >= 0.0f ? 0.5f : -0.5f));
}

void synth_click(const LauncherPlatformWindow *win, float lx, float ly) {
  const int x = to_window(win, lx), y = to_window(win, ly);
  // Moves the real pointer too, so code that asks SDL for the mouse position finds it where the
  // events say it is.
  if (win->window) SDL_WarpMouseInWindow(win->window, x, y);
  const uint32_t id = window_id(win);
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.motion.type = SDL_MOUSEMOTION;
  e.motion.windowID = id;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  // The press and release follow the motion event, so hover is already at the target when the
  // press is handled. All three are queued in one step.
  for (const uint32_t type : {uint32_t(SDL_MOUSEBUTTONDOWN), uint32_t(SDL_MOUSEBUTTONUP)}) {
    std::memset(&e, 0, sizeof e);
    e.button.type = type;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
}

// Finger positions are fractions of the logical size; the touch emulation
// multiplies them back by it.
void synth_finger(const LauncherPlatformWindow *win, uint32_t type, float lx, float ly, float ldx = 0.0f,
                  float ldy = 0.0f) {
  // A size of 0 would divide by zero below, so 1 stands in for it.
  const float w = win->width > 0 ? static_cast<float>(win->width) : 1.0f;
  const float h = win->height > 0 ? static_cast<float>(win->height) : 1.0f;
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.tfinger.type = type;
  // Touch and finger are 0 in every event, so a down, its motions and its up all belong to the
  // same finger.
  e.tfinger.touchId = 0;
  e.tfinger.fingerId = 0;
  // At a logical width of 1280, x = 320 is sent as 0.25.
  e.tfinger.x = lx / w;
  e.tfinger.y = ly / h;
  e.tfinger.dx = ldx / w;
  e.tfinger.dy = ldy / h;
  e.tfinger.pressure = type == SDL_FINGERUP ? 0.0f : 1.0f;
  e.tfinger.windowID = window_id(win);
  SDL_PushEvent(&e);
}

void synth_drag(const LauncherPlatformWindow *win, const ScriptCommand &c) {
  // Without an end point there is no path to follow, so only the finger's release is sent, at the
  // first point.
  if (c.nf < 4) {
    synth_finger(win, SDL_FINGERUP, c.f[0], c.f[1]);
    return;
  }
  const float x0 = c.f[0], y0 = c.f[1], x1 = c.f[2], y1 = c.f[3];
  synth_finger(win, SDL_FINGERDOWN, x0, y0);
  float px = x0, py = y0;
  // Eight equal steps, each carrying its distance from the one before: a drag from x = 100 to 180
  // sends 110, 120 and so on up to 180, each with a movement of 10. The last step reaches the end
  // point before the finger lifts.
  for (int k = 1; k <= 8; ++k) {
    const float x = x0 + (x1 - x0) * static_cast<float>(k) / 8.0f;
    const float y = y0 + (y1 - y0) * static_cast<float>(k) / 8.0f;
    synth_finger(win, SDL_FINGERMOTION, x, y, x - px, y - py);
    px = x;
    py = y;
  }
  synth_finger(win, SDL_FINGERUP, x1, y1);
}

void synth_key(const LauncherPlatformWindow *win, const char *name) {
  // Other names are looked up in SDL's own key names; one that SDL does not know is reported and
  // nothing is pushed.
  const SDL_Keycode key = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
  if (key == SDLK_UNKNOWN) {
    std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
    return;
  }
  SDL_Event e;
  for (const uint32_t type : {uint32_t(SDL_KEYDOWN), uint32_t(SDL_KEYUP)}) {
    std::memset(&e, 0, sizeof e);
    e.key.type = type;
    e.key.windowID = window_id(win);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    // Filled in from the key, so a handler reading the scancode and one reading the key code see
    // the same key.
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = KMOD_NONE;
    SDL_PushEvent(&e);
  }
}

// A text event holds 31 bytes, so longer text goes out in pieces, each cut
// where no UTF-8 sequence is split.
void synth_text(const LauncherPlatformWindow *win, const char *text) {
  // Text longer than the buffer is cut at a whole UTF-8 sequence, with one byte kept for the
  // terminator.
  const size_t keep = launcher_script_utf8_prefix(text, sizeof s_script.text_buffer - 1);
  std::memcpy(s_script.text_buffer, text, keep);
  s_script.text_buffer[keep] = '\0';
  const char *p = s_script.text_buffer;
  constexpr size_t kPiece = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;
  while (*p) {
    size_t n = launcher_script_utf8_prefix(p, kPiece);
    // `n` must be at least 1 here, or `p` would stand still and the loop would never end.
    if (n == 0) n = std::min(std::strlen(p), kPiece);  // not UTF-8: pass the bytes on as they are
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.text.type = SDL_TEXTINPUT;
    e.text.windowID = window_id(win);
    // `n` is at most 31 and the event was zeroed, so the text stays terminated.
    std::memcpy(e.text.text, p, n);
    SDL_PushEvent(&e);
    p += n;
  }
}

void push_pad_event(SDL_Event *e, const char *command) {
  // SDL_PushEvent gives 1 when the event is queued, 0 when a filter drops it and a negative value
  // on an error; the last two are both reported.
  if (SDL_PushEvent(e) < 1) std::fprintf(stderr, "[dbg] %s: event not queued: %s\n", command, SDL_GetError());
}

void synth_pad_button(const ScriptCommand &c, const char *command) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.cbutton.type = c.down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.which = 0;
  // Clamped before the narrowing cast, which would turn 256 into button 0; it becomes 255 instead.
  e.cbutton.button = static_cast<uint8_t>(std::clamp(c.i[0], 0, 255));
  e.cbutton.state = c.down ? SDL_PRESSED : SDL_RELEASED;
  push_pad_event(&e, command);
}

void synth_pad_axis(const ScriptCommand &c, const char *command) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.caxis.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = 0;
  e.caxis.axis = static_cast<uint8_t>(std::clamp(c.i[0], 0, 255));
  // Out-of-range values stop at the ends of the axis: 40000 becomes 32767, where the bare cast
  // would wrap it to -25536.
  e.caxis.value = static_cast<int16_t>(std::clamp(c.i[1], -32768, 32767));
  push_pad_event(&e, command);
}

// Carries out one command. Pointer, touch, key, text and pad commands only queue events, so their
// effect shows once the event loop has read them; the others change the model, window or script at
// once or write a picture.
void run_command(LauncherPlatformWindow *win, LauncherModel *model, const char *command) {
  const ScriptCommand c = launcher_script_decode(command);
  switch (c.op) {
    case ScriptOp::View: {
      const int view = launcher_script_view_by_name(c.arg);
      // An unknown view name is passed over without a message.
      if (view < 0) break;
      launcher_model_set_view(model, view);
      // Comes after the view change, so it overrides whatever that call left in the flag.
      if (view == kViewNetplay) model->np_connect_on_open = false;
      break;
    }
    case ScriptOp::Player:
      model->config_player = c.i[0];
      break;
    case ScriptOp::CapBtn:
      launcher_model_begin_capture(model, c.i[0]);
      break;
    case ScriptOp::CapHk:
      launcher_model_begin_hk_capture(model, c.i[0]);
      break;
    case ScriptOp::Size:
      if (c.i[0] > 0 && c.i[1] > 0) launcher_platform_resize(win, c.i[0], c.i[1]);
      break;
    case ScriptOp::Click:
      synth_click(win, c.f[0], c.f[1]);
      break;
    case ScriptOp::Tap:
      // Down and up at the same point with no motion between them, unlike a drag.
      synth_finger(win, SDL_FINGERDOWN, c.f[0], c.f[1]);
      synth_finger(win, SDL_FINGERUP, c.f[0], c.f[1]);
      break;
    case ScriptOp::Drag:
      synth_drag(win, c);
      break;
    case ScriptOp::TouchDown:
      synth_finger(win, SDL_FINGERDOWN, c.f[0], c.f[1]);
      break;
    case ScriptOp::TouchUp:
      synth_finger(win, SDL_FINGERUP, c.f[0], c.f[1]);
      break;
    case ScriptOp::GamepadButton:
      synth_pad_button(c, command);
      break;
    case ScriptOp::GamepadAxis:
      synth_pad_axis(c, command);
      break;
    case ScriptOp::Key:
      synth_key(win, c.arg);
      break;
    case ScriptOp::Text:
      synth_text(win, c.arg);
      break;
    case ScriptOp::Wait:
      // Counted down by launcher_debug_step: after a wait of 3, the next three steps do nothing
      // and the fourth runs the next command. A negative count is no wait.
      s_script.wait = std::max(c.i[0], 0);
      break;
    case ScriptOp::Shot:
      // Takes the frame buffer as it is at this moment, in pixels and not logical points. A failed
      // shot does not stop the script.
      launcher_capture_png(c.arg, win->pixel_width, win->pixel_height);
      break;
    case ScriptOp::Quit:
      model->result = kResultQuit;
      break;
    case ScriptOp::Unknown:
      std::fprintf(stderr, "[dbg] unknown command: %s\n", command);
      break;
  }
}

}  // namespace

// Parsing a null script is what clears the state.
void launcher_debug_reset() { launcher_script_parse(&s_script, nullptr); }

void launcher_debug_init() {
  launcher_debug_reset();
  launcher_script_parse(&s_script, std::getenv("LNG_SCRIPT"));
  if (s_script.active) std::fprintf(stderr, "[dbg] script: %d commands\n", s_script.count);
}

bool launcher_debug_active() { return s_script.active; }

// Runs at most one command per call, so the caller's event handling between calls can deal with
// one command's events before the next is run. Does nothing once the model has a result.
void launcher_debug_step(LauncherPlatformWindow *win, LauncherModel *model) {
  if (!s_script.active || !win || !model || model->result != kResultRunning) return;
  if (s_script.wait > 0) {
    --s_script.wait;
    return;
  }
  // Running out of commands quits the launcher, so a script needs no quit command of its own. A
  // wait at the end is still counted down first, because it is tested above.
  if (s_script.next >= s_script.count) {
    model->result = kResultQuit;
    return;
  }
  run_command(win, model, s_script.commands[s_script.next++]);
}

// Reads from the current GL context, so it must be called on the thread that holds it, with width
// and height no larger than the drawable.
bool launcher_capture_png(const char *path, int width, int height) {
  if (!path || width <= 0 || height <= 0) return false;
  // Widened before the multiplications below, so the byte counts are not computed in int.
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  // A failed allocation gives null here instead of throwing, and the capture then returns false.
  std::unique_ptr<uint8_t[]> rgba(new (std::nothrow) uint8_t[w * h * 4]);
  std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[w * h * 3]);
  if (!rgba || !rgb) return false;
  GLint old_alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &old_alignment);
  // Rows must be packed without padding to fit the buffer. Under an alignment of 8, a picture 3
  // pixels wide would have its 12-byte rows padded to 16 and run past the end. The old value is
  // put back afterwards for other GL code.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.get());
  glPixelStorei(GL_PACK_ALIGNMENT, old_alignment);
  // GL's rows start at the bottom; the file's at the top.
  for (size_t y = 0; y < h; ++y) {
    // With four rows, y = 0 takes row 3 and y = 3 takes row 0.
    const uint8_t *src = rgba.get() + (h - 1 - y) * w * 4;
    uint8_t *dst = rgb.get() + y * w * 3;
    for (size_t x = 0; x < w; ++x) {
      // Alpha is dropped, so whatever blending left in it cannot make the picture see-through.
      dst[x * 3 + 0] = src[x * 4 + 0];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
  // Encoded in memory first: a file is only written for a whole picture.
  std::vector<uint8_t> png;
  // The encoder may hand over its output in several pieces, so each one is added at the end.
  const auto append = [](void *to, void *data, int size) {
    auto *bytes = static_cast<uint8_t *>(data);
    static_cast<std::vector<uint8_t> *>(to)->insert(static_cast<std::vector<uint8_t> *>(to)->end(), bytes,
                                                     bytes + size);
  };
  bool ok = false;
  if (stbi_write_png_to_func(append, &png, width, height, 3, rgb.get(), width * 3) && !png.empty()) {
    if (FILE *f = std::fopen(path, "wb")) {
      ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
      // The close comes first in the test so that it runs even after a short write; it also
      // flushes, so an error there makes the shot fail.
      ok = std::fclose(f) == 0 && ok;
    }
  }
  if (ok)
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  else
    std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
  return ok;
}

// There is no separate text prompt here: this reports 0, and launcher_text_prompt gives 0 without
// touching the caller's buffer.
int launcher_text_prompt_available() { return 0; }

int launcher_text_prompt(const char *, const char *, int, char *) { return 0; }
