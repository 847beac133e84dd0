/*
 * Sits between the main loop and the loops that freeze the guest, turning flags raised by keys or
 * pad into calls of those loops. A pass serves the prompt, settings menu, save-state browser and
 * rewind in that order, checking *running before each one after the prompt because an earlier loop
 * may have ended the program. The other calls wrap the guest frame itself: they filter its input,
 * run it and record it for rewind. Request flags are cleared as they are read, so each request is
 * served at most once.
 */
#include "host/modal/loop_services.h"

#include <cstdio>
#include <cstdlib>

#include "host/bringup/bringup.h"
#include "host/config/config.h"
#include "host/config/pad_gesture.h"
#include "host/ingame/ingame_launcher.h"
#include "host/input/host_commands.h"
#include "host/loop/main_loop.h"
#include "host/menu/settings_menu.h"
#include "host/modal/modal.h"
#include "host/modal/overlay_screen.h"
#include "host/rewind/rewind.h"
#include "host/states/savestate.h"
#include "host/runahead/runahead.h"
#include "host/services/state/host_state.h"
#include "host/video/frame_draw.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/host_getenv.h"

namespace {

// The browser self-tests' frame counter values; -1 off.
long s_selftest_at = -1, s_selftest_loadat = -1;

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal; an absent switch gives -1, which
// the self-tests read as off.
long frame_number(const char *v) { return v ? std::strtol(v, nullptr, 0) : -1; }

uint32_t ticks() { return ModalGetHost()->now_ms ? ModalGetHost()->now_ms() : 0; }

// One press of `buttons` in the browser: down now, up a tick later.
void press(uint32_t buttons) {
  const uint32_t now = ticks();
  // The browser reacts to changes between polls, so a press needs a second poll with nothing held,
  // or the next press of the same button would go unnoticed.
  snes_savestate_menu_poll_nav(buttons, now);
  snes_savestate_menu_poll_nav(0, now + 1);
}

constexpr uint32_t kChord = 0x804, kPadA = 0x100, kPadX = 0x200;

}  // namespace

void LoopServicesStart(const GameHostDescriptor *game, uint32_t *frame_counter) {
  s_selftest_at = frame_number(HostGetenv("OVERLAY_SELFTEST"));
  s_selftest_loadat = frame_number(HostGetenv("OVERLAY_SELFTEST_LOADAT"));
  if (game && game->rewind_keys)
    snes_rewind_set_defaults(g_config.rewind_enabled, g_config.rewind_depth, g_config.rewind_interval);
  // Comes after the config's values have been handed over as defaults, and is repeated whenever
  // the ring is rebuilt.
  snes_rewind_configure();
  snes_runahead_set_frames(g_config.run_ahead);
  snes_runahead_configure();
  snes_runahead_set_capture(RunaheadCapture, frame_counter);
}

bool LoopServicesPass(bool *running) {
  if (RtlStateGeneration() != g_state_generation) {
    // A slot load, a reset or a script load: the ring must not mix timelines.
    g_state_generation = RtlStateGeneration();
    snes_rewind_shutdown();
    snes_rewind_configure();
  }
  bool ran = false;
  if (g_prompt.pending) {
    RunPromptLoop(running);
    ran = true;
  }
  if (g_settings_menu_hotkey) {
    // Cleared even if the menu has no rows and so stays closed; the open check below then skips
    // its loop.
    g_settings_menu_hotkey = false;
    snes_settings_menu_open();
  }
  // Tests the menu and not the hotkey, so a menu opened in some other way is served as well.
  if (*running && snes_settings_menu_is_open()) {
    RunSettingsMenuLoop(running);
    ran = true;
  }
  StateMenuPadPoll();
  StateMenuPollOpen(ModalGetHost()->pad_word ? ModalGetHost()->pad_word() : 0);
  if (*running && snes_savestate_menu_is_open()) {
    RunSavestateMenuLoop(running);
    GameReset();
    ran = true;
  }
  // Last in the order; RunRewindRequest takes over the new generation itself, so a rewind does not
  // make the next pass throw the ring away.
  if (*running && RunRewindRequest(running)) ran = true;
  // One flag covers the whole pass, however many loops ran in it.
  if (ran) g_reset_clock = true;
  return ran;
}

bool LoopServicesOverlay(bool *running, bool requested) {
  if (g_lumerai_hotkey) requested = true;
  // Consumed before the checks below, so a request the game turns down does not come back on a
  // later pass.
  g_lumerai_hotkey = false;
  if (!requested) return false;
  if (!g_game || !g_game->lumerai_open || !g_game->lumerai_open()) return false;
  // Lets the frozen picture ask the game for its overlay image; without it that hook is never
  // consulted.
  g_lumerai_open = true;
  RunLumeraiLoop(running);
  GameReset();
  if (*running && snes_settings_menu_is_open()) {
    RunSettingsMenuLoop(running);
    GameReset();
  }
  return true;
}

bool LoopServicesLauncher(bool *running, const char **exit_reason) {
  const ModalHost *host = ModalGetHost();
  bool asked = g_open_launcher_hotkey;
  g_open_launcher_hotkey = false;
  if (!g_game || !g_game->in_game_launcher) return false;
  // The chord is tested every pass so that its "held before" state follows
  // the buttons even while the request came from the keyboard.
  if (g_launcher_gesture.active) {
    const uint32_t word = host->pad_word ? host->pad_word() : 0;
    const uint32_t raw = host->raw_buttons ? host->raw_buttons() : 0;
    if (PadGesturePressed(&g_launcher_gesture, word, raw)) asked = true;
  }
  // The flag and the chord have been consumed by now, so a request made while rewind or the
  // browser is open is dropped, not postponed.
  if (!asked || snes_rewind_is_open() || snes_savestate_menu_is_open()) return false;
  RunInGameLauncher(running, exit_reason);
  return true;
}

uint32_t LoopGuestWord(uint32_t word) {
  word = snes_savestate_menu_filter_guest_input(word);
  // The mask can only lose bits here. With mask 0x100 and word 0x180 the guest gets 0x080; once
  // the word lacks 0x100 the mask drops to 0, and the next press of that button gets through.
  g_overlay_release_mask &= word;
  return word & ~g_overlay_release_mask;
}

bool LoopRunFrame(uint32_t word) {
  // Run-ahead has the first say; only when it declines the frame does the plain path simulate it,
  // so a frame is never run twice from here.
  if (snes_runahead_run_frame(word)) return true;
  RtlRunFrame(word);
  return false;
}

void LoopNoteFrame(bool picture_drawn) {
  // The picture is handed over before the frame is counted, and the count goes on even for frames
  // that drew nothing.
  if (picture_drawn) snes_rewind_note_framebuffer(HostFramePixels(), g_raster_width, g_raster_height);
  snes_rewind_note_frame();
}

void LoopServicesStop() {
  snes_rewind_shutdown();
  snes_runahead_shutdown();
}

void LoopServicesSelftestLoadAt(uint32_t frames) {
  // Needs an exact match, so a counter that skips the named frame never triggers the test.
  if (s_selftest_loadat < 0 || long(frames) != s_selftest_loadat) return;
  s_selftest_loadat = -1;
  std::fprintf(stderr, "[overlay_selftest] loading the state saved earlier, at frame %ld\n", long(frames));
  if (!snes_savestate_menu_poll_open(kChord)) return;
  press(kPadA);
  snes_savestate_menu_close();
  GameReset();
  std::fprintf(stderr, "[overlay_selftest] load issued\n");
}

void LoopServicesSelftest(uint32_t frames) {
  if (s_selftest_at < 0 || long(frames) != s_selftest_at) return;
  // Switched off before any work, so a failure below does not lead to a second attempt.
  s_selftest_at = -1;
  std::fprintf(stderr, "[overlay_selftest] opening save-state browser at frame %ld\n", long(frames));
  if (!snes_savestate_menu_poll_open(kChord)) {
    std::fprintf(stderr, "[overlay_selftest] FAILED: gesture did not open it\n");
    return;
  }
  // Puts the open browser through the real presentation path, which also gives the panel dump a
  // chance to be written.
  for (int i = 0; i < 30; i++) PresentFrozenWithOverlay();
  if (HostGetenv("OVERLAY_SELFTEST_SAVEONLY")) {
    std::fprintf(stderr, "[overlay_selftest] pad X (save) only\n");
    press(kPadX);
  } else if (HostGetenv("OVERLAY_SELFTEST_SAVELOAD")) {
    std::fprintf(stderr, "[overlay_selftest] pad X (save)...\n");
    press(kPadX);
    // Presents once between saving and loading, so the browser is drawn in its state after the
    // save.
    PresentFrozenWithOverlay();
    std::fprintf(stderr, "[overlay_selftest] pad A (load)...\n");
    press(kPadA);
    std::fprintf(stderr, "[overlay_selftest] after load, menu is %s\n",
                 snes_savestate_menu_is_open() ? "open" : "closed");
  }
  snes_savestate_menu_close();
  std::fprintf(stderr, "[overlay_selftest] pumped 30 present passes, closed: %s\n",
               snes_savestate_menu_is_open() ? "STILL OPEN" : "ok");
  GameReset();
}
