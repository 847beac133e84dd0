// The game program with a virtual gamepad plugged in: the same body the
// player's program runs (QelMain), plus a thread that attaches an SDL
// virtual gamepad once SDL's joysticks are up and presses its controls as a
// test tells it through a named pipe (KESTRUNE_TEST_PAD_FIFO). The program
// meets the pad through its ordinary device events, as it meets a real one.
//
// Pipe lines: "down N" / "up N" press or release SDL gamepad button N (0
// south, 1 east, 2 west, 3 north, 4 back, 6 start, 9 left shoulder, 10 right
// shoulder, 11-14 d-pad up, down, left, right), "axis N V" moves axis N
// (4 and 5 the triggers) to V. Each line is answered on standard error with
// "[pad_session] <line>" once applied. "attach" plugs in one more virtual
// gamepad (answered "[pad_session] attach" once it is there) and makes it
// the pad the following lines press; "use N" goes back to the N-th pad
// plugged in (0 the first).
//
// Two switches run the game on a variant of its descriptor, for what the
// game itself does not offer: KESTRUNE_TEST_PAD_SEATS=N serves N pad seats,
// KESTRUNE_TEST_STATE_MENU_PAD=1 turns the state-menu pad binding on.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "game/entry/game_host.h"
#include "game/entry/game_main.h"
#include "host/entry/desktop_main.h"
#include "tests/host/input/virtual_pad.h"

namespace {

std::atomic<bool> s_done{false};

SDL_Joystick *attach() {
  const int index = testsupport::attach_virtual_gamepad("pad session virtual gamepad");
  SDL_Joystick *pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
  if (!pad) return nullptr;
  // Released triggers rest at the bottom of their range.
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  return pad;
}

void drive(const char *fifo) {
  while (!s_done && !SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_Delay(10);
  SDL_Delay(200);  // let the program finish its SDL start-up first
  if (s_done) return;
  std::vector<SDL_Joystick *> pads;
  SDL_Joystick *pad = attach();
  std::fprintf(stderr, "[pad_session] virtual gamepad %s\n", pad ? "attached" : "FAILED");
  std::fflush(stderr);
  if (!pad) return;
  pads.push_back(pad);
  FILE *in = std::fopen(fifo, "r");  // blocks until the test opens it for writing
  if (!in) return;
  char line[128];
  while (!s_done && std::fgets(line, sizeof line, in)) {
    char verb[16];
    int n = 0, v = 0;
    const int got = std::sscanf(line, "%15s %d %d", verb, &n, &v);
    if (got >= 2 && std::strcmp(verb, "down") == 0) SDL_JoystickSetVirtualButton(pad, n, SDL_PRESSED);
    else if (got >= 2 && std::strcmp(verb, "up") == 0) SDL_JoystickSetVirtualButton(pad, n, SDL_RELEASED);
    else if (got == 3 && std::strcmp(verb, "axis") == 0) SDL_JoystickSetVirtualAxis(pad, n, int16_t(v));
    else if (got == 2 && std::strcmp(verb, "use") == 0 && n >= 0 && size_t(n) < pads.size()) pad = pads[size_t(n)];
    else if (got == 1 && std::strcmp(verb, "attach") == 0) {
      SDL_Joystick *more = attach();
      if (!more) {
        std::fprintf(stderr, "[pad_session] attach FAILED\n");
        std::fflush(stderr);
        continue;
      }
      pads.push_back(more);
      pad = more;
    } else continue;
    line[std::strcspn(line, "\n")] = 0;
    std::fprintf(stderr, "[pad_session] %s\n", line);
    std::fflush(stderr);  // the program's own stream may hold lines until its next frame
  }
  std::fclose(in);
}

}  // namespace

int main(int argc, char **argv) {
  const char *fifo = std::getenv("KESTRUNE_TEST_PAD_FIFO");
  std::thread driver;
  if (fifo && *fifo) driver = std::thread(drive, fifo);
  const char *seats = std::getenv("KESTRUNE_TEST_PAD_SEATS");
  const char *binding = std::getenv("KESTRUNE_TEST_STATE_MENU_PAD");
  int rc;
  if ((seats && *seats) || (binding && *binding == '1')) {
    static GameHostDescriptor variant = kGameHost;
    if (seats && *seats) variant.pad_seats = std::atoi(seats);
    if (binding && *binding == '1') variant.state_menu_pad_binding = 1;
    rc = kestrune_desktop_main(&variant, argc, argv);
  } else {
    rc = QelMain(argc, argv);
  }
  s_done = true;
  // The driver may sit in a read of the pipe; the process ends around it.
  if (driver.joinable()) driver.detach();
  return rc;
}
