/*
 * Plays a loaded script against the emulated console, one step per call. TickScript first rewrites
 * the registered force pokes, then walks the entry list through the shared index, phase and
 * counter: phase 1 counts down an entry's delay, phase 0 runs its frames. Instant entries go
 * through run_instant and may follow one another in a single tick, while presses, pokes, slots and
 * resets use up the tick they act in. ScriptFrameWord adds the pad presence bits to the result. A
 * failure sets the quit flag, after which entries stop but force pokes are still written.
 */
#include "host/script/test_script.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "host/config/keymap.h"
#include "host/control/host_control.h"
#include "host/crash/host_report.h"
#include "host/diag/state_dump.h"
#include "host/input/host_commands.h"
#include "host/loop/main_loop.h"
#include "host/script/script_internal.h"
#include "host/services/state/host_state.h"
#include "host/states/savestate.h"
#include "host/video/frame_draw.h"
#include "host/video/present.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/switches/switches.h"

namespace {

constexpr uint32_t kWramSize = kScriptWramSize;

int g_force_poke_capacity = 0;

// A failure while the script runs: named by its line, and the run ends failed.
[[gnu::format(printf, 2, 3)]] void fail_running(const ScriptEntry &e, const char *format, ...) {
  std::printf("script: %s:%d: ", ScriptPath(), e.line);
  va_list list;
  va_start(list, format);
  std::vprintf(format, list);
  va_end(list);
  std::printf(" (frame %u)\n", snes_frame_counter);
  g_script_failed = 1;
  g_script_quit = 1;
}

// A range that ends exactly at kWramSize still fits; a zero or negative length does not.
bool fits(uint32_t address, int32_t length) { return length > 0 && address + uint32_t(length) <= kWramSize; }

void write_wram(uint32_t address, const uint8_t *bytes, int32_t length) {
  if (fits(address, length)) std::memcpy(g_ram + address, bytes, size_t(length));
}

void add_force_poke(const ScriptEntry &e) {
  // The array is shared through the header, so a null pointer means the remembered capacity is
  // stale and growth starts again at 8, then 16, 32.
  if (!g_script_force_pokes) g_force_poke_capacity = 0;
  if (g_script_force_poke_count == g_force_poke_capacity) {
    const int capacity = g_force_poke_capacity ? g_force_poke_capacity * 2 : 8;
    auto *grown = static_cast<ScriptForcePoke *>(
        std::realloc(g_script_force_pokes, sizeof(ScriptForcePoke) * size_t(capacity)));
    // When realloc fails the old array stays valid and in place; the new poke is dropped.
    if (!grown) return;
    g_script_force_pokes = grown;
    g_force_poke_capacity = capacity;
  }
  // The bytes pointer is shared with the entry, so the entry's data must outlive this list.
  g_script_force_pokes[g_script_force_poke_count++] = {e.address, e.bytes, e.length};
}

void after_jump() { GameReset(); }

// Moves to the next entry and starts its delay.
void next_entry() {
  g_script_index++;
  // Past the last entry, phase and counter keep their values; TickScript then sees index equal to
  // count and returns 0.
  if (g_script_index < g_script_count) {
    g_script_phase = 1;
    g_script_counter = g_script_entries[g_script_index].delay;
  }
}

// Instant kinds; false while an until keeps waiting.
bool run_instant(ScriptEntry &e) {
  const uint32_t f = snes_frame_counter;
  if (e.kind & kScriptUntil) {
    if (!fits(e.address, e.width)) {
      fail_running(e, "until %05X: outside work RAM", e.address);
      return false;
    }
    // Low byte first: 0x34 here and 0x12 at the next address read as 0x1234.
    uint32_t read = g_ram[e.address];
    if (e.width == 2) read |= uint32_t(g_ram[e.address + 1]) << 8;
    if ((read == e.value) != (e.not_equal != 0)) {
      std::printf("script f=%u until %05X ok after %d frames\n", f, e.address, e.checks);
      return true;
    }
    // Counted only while waiting on: a time-out of 2147483647 stays in range.
    if (e.checks < e.timeout) {
      // With a timeout of 3, three unmet checks wait and the fourth fails the run; with 0 the
      // first unmet check fails it.
      e.checks++;
      return false;
    }
    fail_running(e, "until %05X timed out after %d frames", e.address, e.timeout);
    return false;
  }
  if (e.kind & kScriptDump) {
    const char *dir = switch_text(SwitchId::DumpDir);
    const int failed = snes_state_dump(dir ? dir : "", e.dump_name, HostFramePixels(), g_raster_width * 4,
                                       g_ws_extra, g_raster_height, f);
    if (failed) {
      fail_running(e, "dump %s: not every file could be written to '%s'", e.dump_name, dir && *dir ? dir : ".");
      return false;
    }
    std::printf("script f=%u dump %s ok\n", f, e.dump_name);
  } else if (e.kind & kScriptHostAction) {
    // The low bit of kind carries the argument: 0x01000001 is on, 0x01000000 is off.
    const int on = int(e.kind & 1);
    if (e.action == 0) {
      g_turbo = on != 0;
      std::printf("script f=%u turbo %s\n", f, on ? "on" : "off");
    } else if (e.action == 74) {
      g_config.widescreen = uint8_t(on);
      WriteConfigFile(g_active_config_file);
      std::printf("script f=%u widescreen=%d\n", f, on);
    } else if (e.action == 79) {
      HandleCommand(kCmdScreenshot, true);
      std::printf("script f=%u screenshot requested\n", f);
    } else {
      HandleCommand(kCmdToggleRenderer, true);
      std::printf("script f=%u renderer=%s\n", f, kestrune_desktop_new_renderer() ? "new" : "reference");
    }
  } else if (e.kind & kScriptQuit) {
    std::printf("script f=%u quit\n", f);
    g_script_quit = 1;
  }
  return true;
}

}  // namespace

void ApplyScriptForcePokes() {
  // Written in the order they were added, so where two overlap the later one wins.
  for (int i = 0; i < g_script_force_poke_count; i++) {
    const ScriptForcePoke &p = g_script_force_pokes[i];
    write_wram(p.address, p.bytes, p.length);
  }
}

uint32_t TickScript() {
  ApplyScriptForcePokes();
  if (!g_script_entries || g_script_quit) return 0;
  while (g_script_index < g_script_count) {
    ScriptEntry &e = g_script_entries[g_script_index];
    if (g_script_phase == 1) {
      // A delay of 2 uses up two ticks; the third falls through and starts the action at once.
      if (g_script_counter > 0) {
        g_script_counter--;
        return 0;
      }
      g_script_phase = 0;
      g_script_counter = e.frames;
    }
    if (e.kind & (kScriptUntil | kScriptDump | kScriptHostAction | kScriptQuit)) {
      if (!run_instant(e)) return 0;
      next_entry();
      if (g_script_quit) return 0;
      continue;
    }
    if (g_script_counter > 0) {
      g_script_counter--;
      if (e.kind & kScriptStateSlot) {
        const int slot = int(e.kind & 0xF);
        if (e.save) {
          if (!snes_savestate_menu_write_slot(slot))
            fail_running(e, "savestate %d: the slot could not be written", slot);
        } else if (RtlSaveLoad(2, slot)) {
          after_jump();
        } else {
          // A refused load (another ROM's state, a damaged file) left the
          // game as it was; the run the script meant cannot go on.
          const char *why = RtlSnapshotLastError();
          fail_running(e, "loadstate %d: %s", slot, why && *why ? why : "the slot could not be loaded");
        }
      } else if (e.kind & kScriptPoke) {
        write_wram(e.address, e.bytes, e.length);
      } else if (e.kind & kScriptForcePoke) {
        add_force_poke(e);
      } else if (e.kind & kScriptReset) {
        host_report_breadcrumb("console reset");
        RtlReset(1);
        after_jump();
      } else {
        return e.kind;
      }
      return 0;
    }
    const bool hold = e.hold;
    next_entry();
    // Without hold an entry ends in one tick with no buttons, so a 2-frame press gives mask, mask,
    // 0 and a repeat of the same button shows as a new press. With hold the loop goes straight on,
    // and a next entry with no delay follows without a gap.
    if (!hold) return 0;
  }
  return 0;
}

uint32_t ScriptFrameWord() {
  uint32_t word = TickScript();
  if (g_script_controllers & 1) word |= 1u << 30;
  if (g_script_controllers & 2) word |= 1u << 31;
  return word;
}
