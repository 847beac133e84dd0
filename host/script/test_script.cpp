#include "host/script/test_script.h"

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
#include "host/services/state/host_state.h"
#include "host/states/savestate.h"
#include "host/video/frame_draw.h"
#include "host/video/present.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/switches/switches.h"

ScriptEntry *g_script_entries = nullptr;
int g_script_count = 0;
int g_script_index = 0;
int g_script_phase = 0;
int g_script_counter = 0;
uint8_t g_script_quit = 0;
uint8_t g_script_failed = 0;
uint32_t g_script_controllers = 0;
ScriptForcePoke *g_script_force_pokes = nullptr;
int g_script_force_poke_count = 0;

namespace {

constexpr uint32_t kWramSize = 0x20000;
constexpr int32_t kDefaultTimeout = 36000;

int g_script_capacity = 0;
int g_force_poke_capacity = 0;

struct ButtonName {
  const char *name;
  uint32_t mask;
};
constexpr ButtonName kButtons[] = {{"b", 0x001},     {"y", 0x002},    {"select", 0x004}, {"start", 0x008},
                                   {"up", 0x010},    {"down", 0x020}, {"left", 0x040},   {"right", 0x080},
                                   {"a", 0x100},     {"x", 0x200},    {"l", 0x400},      {"r", 0x800},
                                   {"none", 0}};

uint32_t one_button(const char *text) {
  uint32_t shift = 0;
  if (!std::strncmp(text, "p1:", 3)) {
    text += 3;
  } else if (!std::strncmp(text, "p2:", 3)) {
    text += 3;
    shift = 12;
  }
  for (const ButtonName &b : kButtons)
    if (!std::strcmp(text, b.name)) return b.mask << shift;
  std::printf("script: unknown button '%s'\n", text);
  return 0;
}

bool fits(uint32_t address, int32_t length) { return length > 0 && address + uint32_t(length) <= kWramSize; }

void write_wram(uint32_t address, const uint8_t *bytes, int32_t length) {
  if (fits(address, length)) std::memcpy(g_ram + address, bytes, size_t(length));
}

void add_force_poke(const ScriptEntry &e) {
  if (!g_script_force_pokes) g_force_poke_capacity = 0;
  if (g_script_force_poke_count == g_force_poke_capacity) {
    const int capacity = g_force_poke_capacity ? g_force_poke_capacity * 2 : 8;
    auto *grown = static_cast<ScriptForcePoke *>(
        std::realloc(g_script_force_pokes, sizeof(ScriptForcePoke) * size_t(capacity)));
    if (!grown) return;
    g_script_force_pokes = grown;
    g_force_poke_capacity = capacity;
  }
  g_script_force_pokes[g_script_force_poke_count++] = {e.address, e.bytes, e.length};
}

void after_jump() { GameReset(); }

// Moves to the next entry and starts its delay.
void next_entry() {
  g_script_index++;
  if (g_script_index < g_script_count) {
    g_script_phase = 1;
    g_script_counter = g_script_entries[g_script_index].delay;
  }
}

// Instant kinds; false while an until keeps waiting.
bool run_instant(ScriptEntry &e) {
  const uint32_t f = snes_frame_counter;
  if (e.kind & kScriptUntil) {
    uint32_t read = g_ram[e.address];
    if (e.width == 2) read |= uint32_t(g_ram[e.address + 1]) << 8;
    if ((read == e.value) != (e.not_equal != 0)) {
      std::printf("script f=%u until %05X ok after %d frames\n", f, e.address, e.checks);
      return true;
    }
    const int32_t before = e.checks++;
    if (before < e.timeout) return false;
    std::printf("script f=%u until %05X timed out after %d frames\n", f, e.address, e.timeout);
    g_script_failed = 1;
    g_script_quit = 1;
    return false;
  }
  if (e.kind & kScriptDump) {
    const char *dir = switch_text(SwitchId::DumpDir);
    const int failed = snes_state_dump(dir ? dir : "", e.dump_name, HostFramePixels(), g_raster_width * 4,
                                       g_ws_extra, g_raster_height, f);
    std::printf("script f=%u dump %s %s\n", f, e.dump_name, failed ? "partial" : "ok");
  } else if (e.kind & kScriptHostAction) {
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

ScriptEntry *add_entry(int32_t *delay) {
  ScriptEntry *e = NewScriptEntry(&g_script_capacity);
  if (!e) return nullptr;
  e->delay = *delay;
  *delay = 0;
  return e;
}

// A whole decimal number in `text`; false for anything else.
bool whole_number(const char *text, long *out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  *out = std::strtol(text, &end, 10);
  return *end == '\0';
}

void fail_loading() {
  g_script_quit = 1;
  g_script_failed = 1;
}

}  // namespace

ScriptEntry *NewScriptEntry(int *capacity) {
  if (!g_script_entries) *capacity = 0;
  if (g_script_count == *capacity) {
    const int grown_capacity = *capacity ? *capacity * 2 : 64;
    auto *grown = static_cast<ScriptEntry *>(std::realloc(g_script_entries, sizeof(ScriptEntry) * size_t(grown_capacity)));
    if (!grown) return nullptr;
    g_script_entries = grown;
    *capacity = grown_capacity;
  }
  ScriptEntry *e = &g_script_entries[g_script_count++];
  std::memset(e, 0, sizeof *e);
  return e;
}

uint8_t *ParseHexBytes(uint32_t address, const char *text, int *count) {
  const size_t digits = text ? std::strlen(text) : 0;
  if (digits < 2 || digits % 2) return nullptr;
  const size_t n = digits / 2;
  if (address > kWramSize || n > kWramSize - address) return nullptr;
  auto *bytes = static_cast<uint8_t *>(std::malloc(n));
  if (!bytes) return nullptr;
  for (size_t i = 0; i < n; i++) {
    int value = 0;
    for (int k = 0; k < 2; k++) {
      const char c = text[i * 2 + k];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else {
        std::free(bytes);
        return nullptr;
      }
      value = value * 16 + d;
    }
    bytes[i] = uint8_t(value);
  }
  *count = int(n);
  return bytes;
}

uint32_t ParseButtonMask(const char *text) {
  if (!std::strpbrk(text, "+,|")) return one_button(text);
  uint32_t mask = 0;
  const char *p = text;
  for (;;) {
    const size_t len = std::strcspn(p, "+,|");
    if (len < 1 || len > 31) return 0;
    char part[32];
    std::memcpy(part, p, len);
    part[len] = '\0';
    mask |= one_button(part);
    if (!p[len]) return mask;
    p += len + 1;
  }
}

void LoadScript(const char *path) {
  FILE *f = std::fopen(path, "r");
  if (!f) {
    std::printf("script: cannot open '%s'\n", path);
    return;
  }
  char raw[256];
  int32_t delay = 0;
  while (std::fgets(raw, sizeof raw, f)) {
    char line[256];
    std::memcpy(line, raw, sizeof line);
    if (char *hash = std::strchr(line, '#')) *hash = '\0';
    char cmd[64], arg[64], extra[64];
    int number = 0;
    const int words = std::sscanf(line, "%63s %63s %d", cmd, arg, &number);
    if (words < 1) continue;
    const bool has_arg = words >= 2;
    if (!std::strcmp(cmd, "wait")) {
      delay += words >= 2 ? std::atoi(arg) : 0;
    } else if (!std::strcmp(cmd, "press") || !std::strcmp(cmd, "hold")) {
      const bool hold = cmd[0] == 'h';
      char count[64];
      const int n = std::sscanf(line, "%*63s %63s %63s %63s", arg, count, extra);
      long frames = 1;
      bool bad = n < 1;
      if (hold && !bad && n >= 2) bad = n > 2 || !whole_number(count, &frames) || frames < 1 || frames > 10000;
      if (!hold && n >= 2) {
        char *end = nullptr;
        const long v = std::strtol(count, &end, 10);
        if (end != count) frames = v;
      }
      if (bad) {
        std::printf("script: bad %s (buttons and 1..10000 hold frames required)\n", cmd);
        fail_loading();
        break;
      }
      ScriptEntry *e = add_entry(&delay);
      if (!e) break;
      e->kind = ParseButtonMask(arg);
      e->frames = int32_t(frames);
      e->hold = hold;
      if (e->kind & 0xFFF) g_script_controllers |= 1;
      if (e->kind & 0xFFF000) g_script_controllers |= 2;
    } else if (!std::strcmp(cmd, "poke") || !std::strcmp(cmd, "pokefor") || !std::strcmp(cmd, "forcepoke")) {
      unsigned address = 0;
      char hex[64];
      int frames = 1;
      const int n = std::sscanf(line, "%*63s %x %63s %d", &address, hex, &frames);
      const bool pokefor = cmd[4] == 'f';
      if (n < 2 || (pokefor && n < 3)) continue;
      int length = 0;
      uint8_t *bytes = ParseHexBytes(address, hex, &length);
      if (!bytes) continue;
      ScriptEntry *e = add_entry(&delay);
      if (!e) break;
      e->kind = cmd[0] == 'f' ? kScriptForcePoke : kScriptPoke;
      e->frames = pokefor ? (frames < 1 ? 1 : frames) : 1;
      e->address = address;
      e->bytes = bytes;
      e->length = length;
    } else if (!std::strcmp(cmd, "until") || !std::strcmp(cmd, "until16")) {
      unsigned address = 0, value = 0;
      char op[64];
      int timeout = kDefaultTimeout;
      const int width = cmd[5] ? 2 : 1;
      const int n = std::sscanf(line, "%*63s %x %63s %x %d", &address, op, &value, &timeout);
      if (n < 3 || (std::strcmp(op, "==") && std::strcmp(op, "!=")) || address + unsigned(width) > kWramSize) {
        std::printf("script: bad %s line: %s", cmd, raw);
        continue;
      }
      ScriptEntry *e = add_entry(&delay);
      if (!e) break;
      e->kind = kScriptUntil;
      e->address = address;
      e->width = uint8_t(width);
      e->not_equal = op[0] == '!';
      e->value = uint16_t(value);
      e->timeout = timeout;
    } else if (!std::strcmp(cmd, "loadstate") || !std::strcmp(cmd, "savestate")) {
      const int slot = words >= 2 ? std::atoi(arg) : 0;
      ScriptEntry *e = add_entry(&delay);
      if (!e) break;
      e->kind = kScriptStateSlot | uint32_t(((slot % 16) + 16) % 16);
      e->frames = 1;
      e->save = cmd[0] == 's';
    } else if (!std::strcmp(cmd, "reset")) {
      ScriptEntry *e = add_entry(&delay);
      if (!e) break;
      e->kind = kScriptReset;
      e->frames = 1;
    } else if (!std::strcmp(cmd, "dump")) {
      if (!has_arg) continue;
      // A dump name stays inside the dump folder.
      if (!StateDumpNameSafe(arg)) {
        std::printf("script: refusing dump name '%s'\n", arg);
        continue;
      }
      ScriptEntry *e = add_entry(&delay);
      if (!e) break;
      e->kind = kScriptDump;
      e->dump_name = strdup(arg);
    } else if (!std::strcmp(cmd, "turbo")) {
      if (!has_arg || (std::strcmp(arg, "on") && std::strcmp(arg, "off"))) {
        std::printf("script: expected 'turbo on' or 'turbo off': %s", raw);
        fail_loading();
        continue;
      }
      ScriptEntry *e = add_entry(&delay);
      if (!e) break;
      e->kind = kScriptHostAction | (arg[1] == 'n' ? 1u : 0u);
      e->action = 0;
    } else if (!std::strcmp(cmd, "widescreen")) {
      const int n = std::sscanf(line, "%*63s %63s %63s", arg, extra);
      if (n != 1 || (std::strcmp(arg, "0") && std::strcmp(arg, "1"))) {
        std::printf("script: expected 'widescreen 0' or 'widescreen 1': %s", raw);
        fail_loading();
        break;
      }
      ScriptEntry *e = add_entry(&delay);
      if (!e) break;
      e->kind = kScriptHostAction | uint32_t(arg[0] - '0');
      e->action = 74;
    } else if (!std::strcmp(cmd, "screenshot")) {
      ScriptEntry *e = add_entry(&delay);
      if (!e) break;
      e->kind = kScriptHostAction;
      e->action = 79;
    } else if (!std::strcmp(cmd, "renderer")) {
      if (!has_arg || std::strcmp(arg, "toggle")) {
        std::printf("script: expected 'renderer toggle': %s", raw);
        fail_loading();
        continue;
      }
      ScriptEntry *e = add_entry(&delay);
      if (!e) break;
      e->kind = kScriptHostAction;
      e->action = 73;
    } else if (!std::strcmp(cmd, "quit")) {
      ScriptEntry *e = add_entry(&delay);
      if (!e) break;
      e->kind = kScriptQuit;
    } else {
      std::printf("script: unknown command '%s'\n", cmd);
    }
  }
  std::fclose(f);
  if (g_script_count > 0) {
    g_script_index = 0;
    g_script_phase = 1;
    g_script_counter = g_script_entries[0].delay;
    std::printf("script: loaded %d entries from '%s'\n", g_script_count, path);
  }
}

void ApplyScriptForcePokes() {
  for (int i = 0; i < g_script_force_poke_count; i++) {
    const ScriptForcePoke &p = g_script_force_pokes[i];
    write_wram(p.address, p.bytes, p.length);
  }
}

uint32_t TickScript() {
  ApplyScriptForcePokes();
  if (!g_script_entries) return 0;
  while (g_script_index < g_script_count) {
    ScriptEntry &e = g_script_entries[g_script_index];
    if (g_script_phase == 1) {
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
          snes_savestate_menu_write_slot(slot);
        } else {
          // A refused load (another ROM's state, a damaged file) left the
          // game as it was: nothing jumped.
          if (RtlSaveLoad(2, slot)) after_jump();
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

void ScriptFree() {
  for (int i = 0; i < g_script_count; i++) {
    std::free(g_script_entries[i].bytes);
    std::free(g_script_entries[i].dump_name);
  }
  std::free(g_script_entries);
  std::free(g_script_force_pokes);
  g_script_entries = nullptr;
  g_script_force_pokes = nullptr;
  g_script_count = g_script_index = g_script_phase = g_script_counter = 0;
  g_script_force_poke_count = 0;
  g_script_quit = g_script_failed = 0;
  g_script_controllers = 0;
}
