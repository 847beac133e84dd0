// The pad binding that opens and closes the save-state browser.
#include "host/config/config.h"
#include "host/services/state/host_state.h"
#include "host/states/savestate.h"
#include "runtime/rtl/game_host_descriptor.h"

bool g_state_menu_pad_hotkey;

namespace {
StatePadReadFn s_read;
bool s_armed, s_held;
}  // namespace

bool StateMenuPadBindingMatches(int b, const StatePadReading &r) {
  if (b >= 1 && b <= 32) return r.buttons >> (b - 1) & 1;
  if (b >= 100 && b <= 111) {
    // Two codes share an axis: 102 and 103 both read axes[1], 102 below -16384 and 103 above
    // 16384.
    const int v = r.axes[(b - 100) / 2];
    return (b & 1) ? v > 16384 : v < -16384;
  }
  if (b >= 1001) {
    const uint32_t mask = uint32_t(b - 1000);
    return (r.buttons & mask) == mask;
  }
  return false;
}

void StateMenuPadSetReader(StatePadReadFn read) {
  s_read = read;
  s_armed = s_held = false;
}

void StateMenuPadPoll() {
  g_state_menu_pad_hotkey = false;
  if (!g_game || !g_game->state_menu_pad_binding) return;
  StatePadReading r{};
  // A skipped controller reads as all released, so it ends a hold.
  if (!s_read || !s_read(&r)) r = StatePadReading{};
  if (StateMenuPadBindingMatches(g_config.save_state_menu_pad, r)) {
    // The binding must have been seen released since the reader was set, so a button already down
    // at that point raises nothing until pressed again.
    if (s_armed && !s_held) g_state_menu_pad_hotkey = true;
    s_held = true;
  } else {
    s_armed = true;
    s_held = false;
  }
}
