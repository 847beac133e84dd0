/*
 * Drives a virtual gamepad through scripted gestures and reports on stderr what the host and the
 * emulated pad made of them. OverlaySelftestPadAttach picks one test from environment switches and
 * opens the pad; OverlaySelftestPadMainTick then runs that test's timeline, counted from start
 * frame N. While a modal screen is up, OverlaySelftestPadTick and LumeraiSelftestPadPass work the
 * pad by pump or pass number instead. The two sides meet in g_selftest_pad_phase, which says what
 * the gesture should open, and g_selftest_pad_opened, which records what did. The timelines
 * compare frame numbers for equality, so a skipped frame loses its step.
 */
#include "host/selftest/pad_selftest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config/config.h"
#include "host/config/key_codes.h"
#include "host/config/key_names.h"
#include "host/config/keybinds.h"
#include "host/config/keymap.h"
#include "host/input/input_devices.h"
#include "host/rewind/rewind.h"
#include "host/services/process/host_process.h"
#include "host/services/state/host_state.h"
#include "host/states/savestate.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/rtl.h"

void *g_selftest_pad = nullptr;
int g_selftest_pad_frame = -1;
int g_selftest_lumerai = 0;
int g_pad_probe = 0;
int g_pad_probe_seat = 0;
// 0 when no modal is expected, 1 for the save-state browser, 2 for rewind, 3 for lumerai, and 4
// while an ordinary Select+R is held that must open nothing.
int g_selftest_pad_phase = 0;
// Bit 1 is the browser, bit 2 rewind and bit 4 lumerai, so the overlay test passes on 3.
uint32_t g_selftest_pad_opened = 0;
int g_selftest_save_opens = 0;
int g_selftest_rewind_opens = 0;
int g_selftest_pad_guard_seen = 0;
int g_selftest_pad_failed = 0;

namespace {

enum Button { kSouth = 0, kEast = 1, kWest = 2, kNorth = 3, kBack = 4, kStart = 6, kLeftStick = 7, kRightStick = 8,
              kLeftShoulder = 9, kRightShoulder = 10, kDpadUp = 11, kDpadDown = 12, kDpadLeft = 13, kDpadRight = 14 };
// Axis numbers, counted apart from the buttons: axis 4 is the left trigger while button 4 is
// kBack.
constexpr int kLeftTrigger = 4, kRightTrigger = 5;
constexpr int kAxisMin = -32768, kAxisMax = 32767;

struct Control {
  const char *name;
  int kind;  // 0 button, 1 trigger axis, 2 stick negative, 3 stick positive, 4 left trigger + button
  // A button number for kinds 0 and 4, an axis number for kinds 1 to 3.
  int code;
};
constexpr Control kControls[29] = {
    {"a", 0, 0}, {"b", 0, 1}, {"x", 0, 2}, {"y", 0, 3}, {"back", 0, 4}, {"guide", 0, 5}, {"start", 0, 6},
    {"leftstick", 0, 7}, {"rightstick", 0, 8}, {"leftshoulder", 0, 9}, {"rightshoulder", 0, 10},
    {"dpup", 0, 11}, {"dpdown", 0, 12}, {"dpleft", 0, 13}, {"dpright", 0, 14},
    {"lefttrigger", 1, 4}, {"righttrigger", 1, 5},
    {"leftstick-up", 2, 1}, {"leftstick-down", 3, 1}, {"leftstick-left", 2, 0}, {"leftstick-right", 3, 0},
    {"lefttrigger+start", 4, 6}, {"lefttrigger+back", 4, 4}, {"lefttrigger+x", 4, 2}, {"lefttrigger+y", 4, 3},
    {"lefttrigger+leftstick", 4, 7}, {"lefttrigger+rightstick", 4, 8}, {"lefttrigger+leftshoulder", 4, 9},
    {"lefttrigger+rightshoulder", 4, 10},
};
// Six frames for each of the 29 rows of kControls, 174 in total; a new row needs both counts
// raised.
constexpr int kProbeSteps = 29 * 6;
constexpr const char *kButtons[12] = {"a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right"};

enum Test { kNone, kOverlay, kBinding, kLumerai, kProbe };
Test g_test = kNone;
uint32_t g_last_frame = 0xFFFFFFFFu;

void button(int b, bool down) { SelftestPadButton(g_selftest_pad, b, down); }
void axis(int a, int v) { SelftestPadAxis(g_selftest_pad, a, v); }

bool starts_with_1(const char *v) { return v && v[0] == '1'; }

void fail() { g_selftest_pad_failed = 1; }

const char *command_name(int command, char *buffer, size_t size) {
  if (!command) return "none";
  return ConfigCommandName(command, buffer, size);
}

// Presses last one frame, because the frame after each gesture lands in the final branch and
// releases the pad. The phase stays set in between, so the modal's own ticks still know which
// screen was asked for.
void overlay_tick(uint32_t f, uint32_t n) {
  if (f == n) {
    std::fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", f);
    g_selftest_pad_phase = 1;
    button(kBack, true);
    button(kRightShoulder, true);
  } else if (f == n + 60) {
    g_selftest_pad_phase = 2;
    if (starts_with_1(HostGetenv("OVERLAY_SELFTEST_ZL"))) {
      std::fprintf(stderr, "[overlay_selftest_pad] frame %u: holding ZL+Back on the pad\n", f);
      axis(kLeftTrigger, kAxisMax);
      button(kBack, true);
    } else {
      std::fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", f);
      button(kBack, true);
      button(kRightStick, true);
    }
  } else if (f == n + 120) {
    // Both bits must be set: 1 from the gesture at N and 2 from the one at N+60. If neither is
    // set, the message names the browser.
    const bool ok = g_selftest_pad_opened == 3;
    if (!ok) {
      std::fprintf(stderr, "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n",
                   !(g_selftest_pad_opened & 1) ? "the save-state browser" : "rewind");
      fail();
    }
    std::fprintf(stderr, "[overlay_selftest_pad] %s\n", ok ? "ok: browser and rewind both opened and closed from the pad"
                                                           : "FAIL");
  } else {
    SelftestPadReleaseAll();
  }
}

// Runs two trials. Select+R is held from N to N+4 and must reach the guest without opening a menu;
// after a pause with the pad released, the configured binding is pressed at N+12 and judged at
// N+35.
void binding_tick(uint32_t f, uint32_t n) {
  const int b = g_config.save_state_menu_pad;
  const bool expect_rewind = HostGetenv("STATE_MENU_PAD_EXPECT_REWIND") != nullptr;
  if (f == n) {
    g_selftest_pad_phase = 4;
    button(kBack, true);
    button(kRightShoulder, true);
  } else if (f > n && f <= n + 4) {
    // still held
  } else if (f == n + 5) {
    const uint32_t pad = RtlGetPadState(0);
    // In the guest's word 0x004 is Select and 0x800 is R, the same bit order PadProbeBits names.
    const bool ok = !snes_savestate_menu_is_open() && (pad & 0x004) && (pad & 0x800);
    if (!ok) fail();
    std::fprintf(stderr, "[state_menu_pad_selftest] ordinary Select+R %s\n",
                 ok ? "reached the guest without opening a menu" : "FAIL");
    // Phase 0 keeps OverlaySelftestPadTick out of the pause between the two trials.
    g_selftest_pad_phase = 0;
    SelftestPadReleaseAll();
  } else if (f == n + 12) {
    g_selftest_pad_phase = expect_rewind ? 2 : 1;
    SelftestPadBinding(b);
  } else if (f > n + 12 && f < n + 35) {
    // the binding stays held
  } else if (f == n + 35) {
    // The counts must match exactly, so a binding that opens its menu twice fails as well. With no
    // binding set (0 or below) nothing is pressed and both counts must stay 0.
    bool pass;
    if (expect_rewind)
      pass = g_selftest_save_opens == 0 && g_selftest_rewind_opens == 1;
    else
      pass = g_selftest_save_opens == (b > 0 ? 1 : 0) && g_selftest_rewind_opens == 0 &&
             (b <= 0 || g_selftest_pad_guard_seen);
    if (!pass) fail();
    std::fprintf(stderr, "[state_menu_pad_selftest] actual modals save=%d rewind=%d\n", g_selftest_save_opens,
                 g_selftest_rewind_opens);
    std::fprintf(stderr, "[state_menu_pad_selftest] binding=%d %s: opened=%d held-navigation-guard=%d\n", b,
                 pass ? "PASS" : "FAIL", int(g_selftest_pad_opened & 1), g_selftest_pad_guard_seen);
    g_selftest_pad_phase = 0;
    SelftestPadReleaseAll();
  } else {
    SelftestPadReleaseAll();
  }
}

void lumerai_tick(uint32_t f, uint32_t n) {
  const bool gesture = HostGetenv("LUMERAI_SELFTEST_GESTURE") != nullptr;
  // The trigger goes down two frames ahead of the stick click. The n >= 2 test is needed because n
  // is unsigned: for n = 1, n - 2 would wrap round to a huge frame number.
  if (gesture && n >= 2 && (f == n - 2 || f == n - 1)) {
    axis(kLeftTrigger, kAxisMax);
  } else if (f == n) {
    g_selftest_pad_phase = 3;
    if (gesture) {
      axis(kLeftTrigger, kAxisMax);
      button(kLeftStick, true);
    } else {
      button(kStart, true);
    }
    std::fprintf(stderr, "[lumerai_selftest_pad] physical %s at frame %u\n", gesture ? "L2+L3" : "Start", f);
  } else {
    SelftestPadReleaseAll();
    if (f == n + 2) {
      const bool ok = (g_selftest_pad_opened & 4) != 0;
      if (!ok) fail();
      std::fprintf(stderr, "[lumerai_selftest_pad] %s\n",
                   ok ? "ok: physical controller opened lumerai; pad closed it; guest resumed" : "FAIL");
    }
  }
}

// Prints the keyboard side without touching the virtual pad: first what each player's bound keys
// give the guest, then which command each key and modifier pair finds.
void key_probe() {
  for (int player = 0; player < 2; player++) {
    const int count = keybinds_button_count() < 12 ? keybinds_button_count() : 12;
    for (int i = 0; i < count; i++) {
      const uint32_t code = keybinds_get_button(player + 1, i);
      static uint8_t keyboard[512];
      // The array is static and reused, so it is cleared to have just one key down per reading.
      std::memset(keyboard, 0, sizeof keyboard);
      const char *key = "None";
      // Codes 1 to 511 index the key array, 0 means unbound, and anything higher is reported as a
      // mouse binding with the array left blank.
      if (code > 511) key = "Mouse";
      else if (code) {
        keyboard[code] = 1;
        const char *name = KeyScancodeName(code);
        key = name ? name : "";
      }
      char bits[96];
      PadProbeBits(keybinds_read_player_desktop(keyboard, 0, player + 1), bits);
      std::fprintf(stderr, "[key_probe] player%d %s = %s -> %s\n", player + 1, kButtons[i], key, bits);
    }
  }
  static const struct {
    uint32_t mod;
    const char *prefix;
  } kMods[] = {{0, ""}, {kModShift, "Shift+"}, {kModCtrl, "Ctrl+"}, {kModAlt, "Alt+"}};
  for (uint32_t sc = 1; sc < 512; sc++) {
    const uint32_t keycode = KeyKeycodeFromScancode(sc);
    if (!keycode) continue;
    for (const auto &m : kMods) {
      const int command = FindCmdForSdlKey(keycode, m.mod);
      // Lookups outside these command ranges, including 0 for no command, are not printed.
      if (!((command >= 25 && command <= 82) || command > 154)) continue;
      char name[64];
      const char *key = KeyScancodeName(sc);
      std::fprintf(stderr, "[hotkey_probe] %s = %s%s\n", command_name(command, name, sizeof name), m.prefix,
                   key ? key : "");
    }
  }
}

void probe_press(const Control &c, bool down) {
  switch (c.kind) {
    case 0: button(c.code, down); break;
    // A trigger rests at the low end of its range, a stick at 0, hence the different release
    // values.
    case 1: axis(c.code, down ? kAxisMax : kAxisMin); break;
    case 2: axis(c.code, down ? kAxisMin : 0); break;
    case 3: axis(c.code, down ? kAxisMax : 0); break;
    default:
      // For a trigger combination only the trigger goes down here; probe_tick adds the button a
      // frame later. On release the button comes up first, so it is not held without its trigger.
      if (down) {
        axis(kLeftTrigger, kAxisMax);
      } else {
        button(c.code, false);
        axis(kLeftTrigger, kAxisMin);
      }
  }
}

void probe_tick(uint32_t f, uint32_t n) {
  if (f < n) return;
  const uint32_t c = f - n;
  if (c == 0) {
    key_probe();
    const bool seated = kestrune_host_seat_gamepad_id(g_pad_probe_seat) >= 0;
    std::fprintf(stderr, "[pad_probe] virtual gamepad on player %d: %s\n", g_pad_probe_seat + 1,
                 seated ? "seated" : "NOT seated");
  }
  // The quotient picks the control and the remainder its step. Row 21, lefttrigger+start, pulls
  // the trigger at c = 126, presses Start at 127, reports at 129 and releases at 130.
  if (c < uint32_t(kProbeSteps)) {
    const Control &row = kControls[c / 6];
    switch (c % 6) {
      case 0:
        g_pad_probe_cmd = 0;
        probe_press(row, true);
        break;
      case 1:
        if (row.kind == 4) {
          // Cleared again so that a command set off by the trigger alone is not credited to the
          // combination.
          g_pad_probe_cmd = 0;
          button(row.code, true);
        }
        break;
      case 3: {
        char bits[96], name[64];
        PadProbeBits(RtlGetPadState(g_pad_probe_seat) & 0xFFF, bits);
        std::fprintf(stderr, "[pad_probe] player%d %s -> guest %s, command %s\n", g_pad_probe_seat + 1, row.name, bits,
                     command_name(g_pad_probe_cmd, name, sizeof name));
        break;
      }
      case 4: probe_press(row, false); break;
      default: break;
    }
  } else if (c == uint32_t(kProbeSteps)) {
    std::fprintf(stderr, "[pad_probe] done\n");
  }
}

// N from a switch's value; -1 when unset or negative.
long frame_of(const char *value) {
  if (!value) return -1;
  // Base 0 accepts 0x10 as 16 and reads 010 as octal 8. Parsing stops at the first other
  // character, so "600,1" gives 600, and text without a number gives 0.
  const long n = std::strtol(value, nullptr, 0);
  return n < 0 ? -1 : n;
}

}  // namespace

// Joins the names of the set bits, low bit first: 0x804 becomes "Select+R", and no bits give "-".
// With all twelve set the text is 43 characters, well inside the 96 the caller must provide.
void PadProbeBits(uint32_t bits, char text[96]) {
  static const char *const kNames[12] = {"B", "Y", "Select", "Start", "Up", "Down",
                                         "Left", "Right", "A", "X", "L", "R"};
  text[0] = '\0';
  size_t len = 0;
  for (int i = 0; i < 12; i++) {
    if (!(bits >> i & 1)) continue;
    len += size_t(std::snprintf(text + len, 96 - len, "%s%s", len ? "+" : "", kNames[i]));
    if (len >= 95) break;
  }
  if (!len) std::snprintf(text, 96, "-");
}

void SelftestPadReleaseAll() {
  for (int b = 0; b < 15; b++) button(b, false);
  for (int a = 0; a < 6; a++) axis(a, 0);
  // Must follow the loop, which has just put this trigger at 0, halfway along its range.
  axis(kLeftTrigger, kAxisMin);
}

// Presses what a binding code stands for and leaves the release to the caller. Codes of 0 and
// below press nothing.
void SelftestPadBinding(int code) {
  if (code <= 0) return;
  if (code < 100) {
    button(code - 1, true);
  } else if (code < 1000) {
    // Two codes per axis, odd for the high end and even for the low: 109 gives axis 4 at its
    // maximum, a fully pulled left trigger.
    axis((code - 100) / 2, code % 2 ? kAxisMax : kAxisMin);
  } else {
    // From 1000 up the rest is a button mask: 2040 is 1000 + 16 + 1024, which presses buttons 4
    // and 10, Select+R.
    for (int i = 0; i < 15; i++)
      if ((code - 1000) >> i & 1) button(i, true);
  }
}

void OverlaySelftestPadAttach() {
  long n = -1;
  Test test = kNone;
  // The first switch that is set decides, even if its value is negative and so turns testing off;
  // the later ones are then not consulted.
  if (const char *v = HostGetenv("LUMERAI_SELFTEST_PAD")) {
    n = frame_of(v);
    test = kLumerai;
  } else if (const char *v = HostGetenv("OVERLAY_SELFTEST_PAD")) {
    n = frame_of(v);
    test = g_game && g_game->state_menu_pad_binding ? kBinding : kOverlay;
  } else if (const char *v = HostGetenv("PAD_PROBE")) {
    n = frame_of(v);
    test = kProbe;
    const char *comma = std::strchr(v, ',');
    // The text after the comma is a zero-based seat: "600,1" probes the second player from frame
    // 600.
    if (comma && std::strtol(comma + 1, nullptr, 10) == 1) g_pad_probe_seat = 1;
  }
  if (n < 0) {
    g_selftest_pad_frame = -1;
    g_test = kNone;
    return;
  }
  g_test = test;
  g_selftest_pad_frame = int(n);
  g_selftest_lumerai = test == kLumerai;
  g_pad_probe = test == kProbe;
  g_selftest_pad = SelftestPadOpen("kestrune self-test pad", g_pad_probe ? g_pad_probe_seat : 0);
  std::fprintf(stderr, "[overlay_selftest_pad] virtual gamepad %s\n", g_selftest_pad ? "attached" : "FAILED to attach");
  if (!g_selftest_pad) {
    fail();
    return;
  }
  // Both triggers are put at their low end before the first frame, since 0 would count as half
  // pulled.
  axis(kLeftTrigger, kAxisMin);
  axis(kRightTrigger, kAxisMin);
}

void OverlaySelftestPadMainTick(uint32_t frame) {
  // A repeated call for the same frame is dropped, so a step is not pressed or printed twice.
  if (g_test == kNone || frame == g_last_frame) return;
  g_last_frame = frame;
  const uint32_t n = uint32_t(g_selftest_pad_frame);
  switch (g_test) {
    case kOverlay: overlay_tick(frame, n); break;
    case kBinding: binding_tick(frame, n); break;
    case kLumerai: lumerai_tick(frame, n); break;
    case kProbe: probe_tick(frame, n); break;
    default: break;
  }
}

// Steers an open modal by pump number: the opening gesture is still down at pumps 0 and 1,
// released at 2, a direction is tapped from 6 to 9, and a closing button goes down at 14.
void OverlaySelftestPadTick(int pump) {
  if (!g_selftest_pad_phase) return;
  // A tick during phase 4 means a modal came up when none should have, so it is closed at once and
  // the run marked failed.
  if (g_selftest_pad_phase == 4) {
    std::fprintf(stderr, "[state_menu_pad_selftest] FAIL: ordinary Select+R opened the menu\n");
    fail();
    snes_savestate_menu_close();
    return;
  }
  // Still open at pump 1 with the gesture held means the held buttons did not close the menu they
  // had just opened.
  if (pump == 1 && g_game && g_game->state_menu_pad_binding) g_selftest_pad_guard_seen = snes_savestate_menu_is_open();
  // Phases 1 and 2 serve as their own bits; phase 3 maps to 4, as 3 would read as both of the
  // others.
  if (pump == 0) g_selftest_pad_opened |= g_selftest_pad_phase == 3 ? 4u : uint32_t(g_selftest_pad_phase);
  if (pump == 2) SelftestPadReleaseAll();
  if (pump == 6) button(g_selftest_pad_phase == 1 ? kDpadDown : kDpadLeft, true);
  if (pump == 9) button(g_selftest_pad_phase == 1 ? kDpadDown : kDpadLeft, false);
  if (pump == 14) button(starts_with_1(HostGetenv("OVERLAY_SELFTEST_COMMIT")) && g_selftest_pad_phase == 2 ? kEast : kSouth, true);
  if (pump == 40) {
    std::fprintf(stderr, "[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
                 g_selftest_pad_phase == 1 ? "save-state browser" : "rewind");
    fail();
    // Closed by force so that the main loop gets control back after the failure.
    if (g_selftest_pad_phase == 1) snes_savestate_menu_close();
    else snes_rewind_close();
  }
}

void LumeraiSelftestPadPass(int pass, bool *running) {
  if (!g_selftest_pad || !g_selftest_lumerai || g_selftest_pad_phase != 3) return;
  if (pass == 0) g_selftest_pad_opened |= 4u;
  const bool gesture = HostGetenv("LUMERAI_SELFTEST_GESTURE") != nullptr;
  // Passes 2, 9, 17, 25 and so on. The scheduled presses fall on 6, 14, 22 and the like, so each
  // is lifted three passes later. Without the gesture, Start goes down afresh each time.
  if (pass == 2 || (pass >= 9 && pass % 8 == 1)) {
    SelftestPadReleaseAll();
    if (!gesture) button(kStart, true);
  }
  // The screen's own controls, one press per pass on the schedule; the
  // screen is expected to have closed (on Start, or its own close control)
  // long before pass 140.
  struct Press {
    int pass, with_controls, without;
  };
  static const Press kPresses[] = {
      {6, kBack, kDpadDown},          {14, kDpadDown, kDpadRight},     {22, kDpadRight, kDpadUp},
      {30, kSouth, kDpadLeft},        {38, kLeftShoulder, kLeftShoulder}, {46, kEast, kRightShoulder},
      {54, kWest, kWest},             {62, kNorth, kNorth},            {70, kNorth, kNorth},
      {78, kSouth, kSouth},           {94, kSouth, kSouth},
  };
  const bool controls = HostGetenv("LUMERAI_SELFTEST_CONTROLS") != nullptr;
  for (const Press &p : kPresses)
    if (p.pass == pass) button(controls ? p.with_controls : p.without, true);
  // Last resort: clearing the caller's flag ends a screen that no press has closed. The pointer
  // must be valid by then, as this is where it is written.
  if (pass == 140) {
    fail();
    *running = false;
    std::fprintf(stderr, "[lumerai_selftest_pad] FAIL: controller did not close modal\n");
  }
}
