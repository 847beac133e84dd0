// The test-script reader: a script file into entries, every refusal named
// by its line. Kept apart from the runner so it can be exercised alone.
#include "host/script/test_script.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/diag/state_dump.h"
#include "host/script/script_internal.h"
#include "runtime/common/text_line.h"

// Grown by realloc in NewScriptEntry and released in ScriptFree, so a pointer to an entry holds
// only until the next one is added.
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

constexpr int32_t kDefaultTimeout = 36000;
// A longer line is refused, not read in pieces: its tail would run as a
// command of its own.
constexpr size_t kMaxLineChars = 4096;
constexpr const char *kBlanks = " \t\r\v\f";
constexpr uint32_t kWramSize = kScriptWramSize;

// The loaded script's path, for the messages that name one of its lines.
std::string s_path;

// Room in g_script_entries, counted in entries; NewScriptEntry resets it when the array is gone.
int g_script_capacity = 0;

struct ButtonName {
  const char *name;
  uint32_t mask;
};
// One bit per button in the low 12 bits; lookup_button moves them up by 12 for pad 2. "none" is a
// valid name with no bits, so only lookup_button's result, not the mask, tells it from an unknown
// one.
constexpr ButtonName kButtons[] = {{"b", 0x001},     {"y", 0x002},    {"select", 0x004}, {"start", 0x008},
                                   {"up", 0x010},    {"down", 0x020}, {"left", 0x040},   {"right", 0x080},
                                   {"a", 0x100},     {"x", 0x200},    {"l", 0x400},      {"r", 0x800},
                                   {"none", 0}};

// The mask of one name (with its pad prefix); false for no button's name.
bool lookup_button(const char *text, uint32_t *mask) {
  // "p2:start" gives 0x008 << 12 = 0x8000. Names are case-sensitive and a prefix alone matches
  // nothing.
  uint32_t shift = 0;
  if (!std::strncmp(text, "p1:", 3)) {
    text += 3;
  } else if (!std::strncmp(text, "p2:", 3)) {
    text += 3;
    shift = 12;
  }
  for (const ButtonName &b : kButtons)
    if (!std::strcmp(text, b.name)) {
      *mask = b.mask << shift;
      return true;
    }
  return false;
}

// Lenient counterpart to strict_buttons: an unknown name is reported and contributes no bits, but
// loading is not failed.
uint32_t one_button(const char *text) {
  uint32_t mask = 0;
  if (!lookup_button(text, &mask)) std::printf("script: unknown button '%s'\n", text);
  return mask;
}

// Takes over the pending waits and clears them, so each wait counts for one entry only. The cast
// keeps the value because parse_line limits the sum to INT32_MAX.
ScriptEntry *add_entry(int64_t *delay, int line) {
  ScriptEntry *e = NewScriptEntry(&g_script_capacity);
  if (!e) return nullptr;
  e->delay = int32_t(*delay);
  e->line = line;
  *delay = 0;
  return e;
}

// Entries already read stay in place; LoadScript then skips its final step, so g_script_phase is
// left as it was.
void fail_loading() {
  g_script_quit = 1;
  g_script_failed = 1;
}

// "script: FILE:LINE: what", then the run is failed. Returns false so a
// parser can end with it.
[[gnu::format(printf, 2, 3)]] bool refuse(int line, const char *format, ...) {
  std::printf("script: %s:%d: ", s_path.c_str(), line);
  va_list list;
  va_start(list, format);
  std::vprintf(format, list);
  va_end(list);
  std::printf("\n");
  fail_loading();
  return false;
}

// A count: decimal digits only (no sign, no blanks), at most 2147483647.
bool count_of(const std::string &text, int32_t *out) {
  if (text.empty()) return false;
  int64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Checked after each digit, so v cannot overflow however long the text is: 2147483648 is
    // refused at its last digit.
    if (v > INT32_MAX) return false;
  }
  *out = int32_t(v);
  return true;
}

// Hexadecimal digits only (no prefix, no sign), at most `limit`.
bool hex_of(const std::string &text, uint32_t limit, uint32_t *out) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (const char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * 16 + uint64_t(d);
    if (v > limit) return false;
  }
  *out = uint32_t(v);
  return true;
}

// BUTTONS where every part must name a button: false with the part that
// does not (empty for an empty part).
bool strict_buttons(const std::string &text, uint32_t *mask, std::string *bad) {
  *mask = 0;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find_first_of("+,|", at);
    const std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    uint32_t m = 0;
    // A trailing separator leaves an empty part, so "a+" is refused. On failure the mask may
    // already hold the bits of earlier parts.
    if (part.empty() || part.size() > 31 || !lookup_button(part.c_str(), &m)) {
      *bad = part;
      return false;
    }
    *mask |= m;
    if (end == std::string::npos) return true;
    at = end + 1;
  }
}

bool one_of(const std::string &word, const char *a, const char *b) { return word == a || (b && word == b); }

// One command line, split into words; false after reporting what is wrong.
bool parse_line(const std::vector<std::string> &w, int line, int64_t *delay) {
  // Each branch checks its arguments before it creates the entry, so a refused line leaves no
  // half-filled entry behind.
  const std::string &cmd = w[0];
  const char *c = cmd.c_str();
  const size_t args = w.size() - 1;
  // w[0] is the command, so w[n + 1] is the first word too many.
  auto at_most = [&](size_t n) {
    if (args <= n) return true;
    return refuse(line, "%s: unexpected '%s' after %s", c, w[n + 1].c_str(), n ? "its arguments" : "the command");
  };
  auto new_entry = [&]() {
    ScriptEntry *e = add_entry(delay, line);
    if (!e) refuse(line, "out of memory");
    return e;
  };

  if (cmd == "wait") {
    if (!at_most(1)) return false;
    int32_t n = 0;
    if (args == 1 && !count_of(w[1], &n))
      return refuse(line, "wait: '%s' is not a whole number of ticks (0 to 2147483647)", w[1].c_str());
    // delay is 64 bits wide, so the sum is exact before it is compared. "wait 10" and "wait 5" in
    // a row give the next entry a delay of 15.
    if (*delay + n > INT32_MAX)
      return refuse(line, "wait: the waits before the next command add up to more than 2147483647 ticks");
    *delay += n;
    return true;
  }
  if (cmd == "press" || cmd == "hold") {
    const bool hold = cmd[0] == 'h';
    int32_t frames = 1;
    // count_of runs only when a second argument is there. The range of 1 to 10000 applies to hold
    // alone; press also takes 0.
    if (args < 1 || args > 2 || (args == 2 && !count_of(w[2], &frames)) || (hold && (frames < 1 || frames > 10000)))
      return refuse(line, hold ? "bad hold (buttons and 1..10000 hold frames required)"
                               : "bad press (buttons and a whole number of ticks required)");
    uint32_t mask = 0;
    std::string bad;
    if (!strict_buttons(w[1], &mask, &bad)) {
      if (bad.empty() || bad.size() > 31)
        return refuse(line, "%s: an empty or overlong button name in '%s'", c, w[1].c_str());
      return refuse(line, "%s: unknown button '%s'", c, bad.c_str());
    }
    ScriptEntry *e = new_entry();
    if (!e) return false;
    e->kind = mask;
    e->frames = frames;
    e->hold = hold;
    // Bits 0 to 11 belong to pad 1 and 12 to 23 to pad 2; "none" marks neither.
    if (mask & 0xFFF) g_script_controllers |= 1;
    if (mask & 0xFFF000) g_script_controllers |= 2;
    return true;
  }
  if (cmd == "poke" || cmd == "pokefor" || cmd == "forcepoke") {
    const bool pokefor = cmd == "pokefor";
    const size_t need = pokefor ? 3 : 2;
    if (args < need) return refuse(line, "%s needs %s", c, pokefor ? "ADDR HEX N" : "ADDR HEX");
    if (!at_most(need)) return false;
    uint32_t address = 0;
    if (!hex_of(w[1], kWramSize - 1, &address))
      return refuse(line, "%s: '%s' is not a work-RAM offset (hex 0 to 1FFFF)", c, w[1].c_str());
    int32_t frames = 1;
    if (pokefor && !count_of(w[3], &frames))
      return refuse(line, "pokefor: '%s' is not a whole number of ticks", w[3].c_str());
    int length = 0;
    // Parsed before the entry exists; the bytes are owned here until the entry takes them, hence
    // the free when no entry can be made.
    uint8_t *bytes = ParseHexBytes(address, w[2].c_str(), &length);
    if (!bytes)
      return refuse(line, "%s: bad data '%s' (pairs of hex digits that end at or below offset 20000)", c,
                    w[2].c_str());
    ScriptEntry *e = new_entry();
    if (!e) {
      std::free(bytes);
      return false;
    }
    e->kind = cmd[0] == 'f' ? kScriptForcePoke : kScriptPoke;
    // "pokefor" with 0 is raised to one tick.
    e->frames = frames < 1 ? 1 : frames;
    e->address = address;
    e->bytes = bytes;
    e->length = length;
    return true;
  }
  if (cmd == "until" || cmd == "until16") {
    // Tells the two by length: "until" has 5 letters, "until16" has 7 characters. The width also
    // lowers the highest address, to 1FFFE for two bytes, so both lie inside work RAM.
    const int width = cmd.size() > 5 ? 2 : 1;
    if (args < 3) return refuse(line, "%s needs ADDR OP VALUE [T]", c);
    if (!at_most(4)) return false;
    uint32_t address = 0, value = 0;
    int32_t timeout = kDefaultTimeout;
    if (!hex_of(w[1], kWramSize - uint32_t(width), &address))
      return refuse(line, "%s: '%s' is not a work-RAM offset (hex 0 to %X)", c, w[1].c_str(),
                    unsigned(kWramSize) - unsigned(width));
    if (!one_of(w[2], "==", "!=")) return refuse(line, "%s: '%s' is not == or !=", c, w[2].c_str());
    if (!hex_of(w[3], width == 2 ? 0xFFFF : 0xFF, &value))
      return refuse(line, "%s: '%s' is not a hex value from 0 to %s", c, w[3].c_str(), width == 2 ? "FFFF" : "FF");
    if (args == 4 && !count_of(w[4], &timeout))
      return refuse(line, "%s: '%s' is not a whole number of ticks", c, w[4].c_str());
    ScriptEntry *e = new_entry();
    if (!e) return false;
    e->kind = kScriptUntil;
    e->address = address;
    e->width = uint8_t(width);
    e->not_equal = w[2][0] == '!';
    e->value = uint16_t(value);
    e->timeout = timeout;
    return true;
  }
  if (cmd == "loadstate" || cmd == "savestate") {
    if (!at_most(1)) return false;
    int32_t slot = 0;
    if (args == 1 && !count_of(w[1], &slot)) return refuse(line, "%s: '%s' is not a slot number", c, w[1].c_str());
    ScriptEntry *e = new_entry();
    if (!e) return false;
    // The slot wraps at 16, so 18 means slot 2, and it is packed into the low four bits of kind.
    e->kind = kScriptStateSlot | uint32_t(slot % 16);
    e->frames = 1;
    e->save = cmd[0] == 's';
    return true;
  }
  if (cmd == "reset" || cmd == "screenshot" || cmd == "quit") {
    if (!at_most(0)) return false;
    ScriptEntry *e = new_entry();
    if (!e) return false;
    if (cmd == "reset") {
      e->kind = kScriptReset;
      e->frames = 1;
    } else if (cmd == "quit") {
      e->kind = kScriptQuit;
    } else {
      e->kind = kScriptHostAction;
      e->action = 79;
    }
    return true;
  }
  if (cmd == "dump") {
    if (args < 1) return refuse(line, "dump needs a NAME");
    if (!at_most(1)) return false;
    // A dump name stays inside the dump folder.
    if (!StateDumpNameSafe(w[1].c_str()))
      return refuse(line, "refusing dump name '%s' (no '/' and no '..')", w[1].c_str());
    ScriptEntry *e = new_entry();
    if (!e) return false;
    e->kind = kScriptDump;
    // The entry owns this copy, which ScriptFree releases; the words themselves last only as long
    // as the line.
    e->dump_name = strdup(w[1].c_str());
    return true;
  }
  if (cmd == "turbo") {
    if (args != 1 || !one_of(w[1], "on", "off")) return refuse(line, "expected 'turbo on' or 'turbo off'");
    ScriptEntry *e = new_entry();
    if (!e) return false;
    // The argument travels in the low bit of kind, 1 for on.
    e->kind = kScriptHostAction | (w[1] == "on" ? 1u : 0u);
    e->action = 0;
    return true;
  }
  if (cmd == "widescreen") {
    if (args != 1 || !one_of(w[1], "0", "1")) return refuse(line, "expected 'widescreen 0' or 'widescreen 1'");
    ScriptEntry *e = new_entry();
    if (!e) return false;
    e->kind = kScriptHostAction | uint32_t(w[1][0] - '0');
    e->action = 74;
    return true;
  }
  if (cmd == "renderer") {
    if (args != 1 || w[1] != "toggle") return refuse(line, "expected 'renderer toggle'");
    ScriptEntry *e = new_entry();
    if (!e) return false;
    e->kind = kScriptHostAction;
    e->action = 73;
    return true;
  }
  return refuse(line, "unknown command '%s'", c);
}

}  // namespace

const char *ScriptPath() { return s_path.c_str(); }

// Returns a zeroed entry already counted in g_script_count, or null with the existing array
// intact.
ScriptEntry *NewScriptEntry(int *capacity) {
  // After ScriptFree the array is gone but the caller's capacity still has its old value, and
  // without this reset the write would go to a null array.
  if (!g_script_entries) *capacity = 0;
  if (g_script_count == *capacity) {
    const int grown_capacity = *capacity ? *capacity * 2 : 64;
    auto *grown = static_cast<ScriptEntry *>(std::realloc(g_script_entries, sizeof(ScriptEntry) * size_t(grown_capacity)));
    if (!grown) return nullptr;
    g_script_entries = grown;
    *capacity = grown_capacity;
  }
  ScriptEntry *e = &g_script_entries[g_script_count++];
  // realloc does not clear memory; the null bytes and dump_name let ScriptFree treat every entry
  // alike.
  std::memset(e, 0, sizeof *e);
  return e;
}

// Returns a malloc block of *count bytes that the caller frees; "0aFF" gives 2 bytes, 0x0A and
// 0xFF. Null stands for bad text, a range outside work RAM and lack of memory alike, and leaves
// *count unset.
uint8_t *ParseHexBytes(uint32_t address, const char *text, int *count) {
  const size_t digits = text ? std::strlen(text) : 0;
  if (digits < 2 || digits % 2) return nullptr;
  const size_t n = digits / 2;
  // The first test keeps the subtraction from wrapping. Address 1FFFF has room for one byte, so
  // four digits are refused there.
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

// Text must not be null. "a+start" gives 0x100 | 0x008 = 0x108. An unknown name adds nothing, but
// an empty or overlong part makes the whole result 0, discarding the names before it.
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

// Reads up to the first refused line. Only a fully read script with at least one entry is started;
// a failure sets the quit and failed flags instead. A script of nothing but comments does neither.
void LoadScript(const char *path) {
  s_path = path ? path : "";
  FILE *f = path ? std::fopen(path, "r") : nullptr;
  if (!f) {
    std::printf("script: cannot open '%s': %s\n", s_path.c_str(), std::strerror(errno));
    fail_loading();
    return;
  }
  std::string text;
  bool too_long = false;
  int line = 0;
  int64_t delay = 0;
  bool ok = true;
  // Cleared so that the read error below reports its own cause and not an older one; if none is
  // set, EIO stands in.
  errno = 0;
  while (ok && read_text_line(f, kMaxLineChars, &text, &too_long)) {
    line++;
    if (too_long) {
      ok = refuse(line, "the line is longer than %zu characters", kMaxLineChars);
      break;
    }
    // The words are later used as C strings, which would end at the NUL and hide the rest.
    if (text.find('\0') != std::string::npos) {
      ok = refuse(line, "the line holds a NUL byte");
      break;
    }
    // A # starts a comment anywhere, even inside a word: "press a#x" reads as "press a".
    const size_t hash = text.find('#');
    if (hash != std::string::npos) text.erase(hash);
    std::vector<std::string> words;
    size_t at = 0;
    // When the last word reaches the end of the text, at becomes npos and the next search ends the
    // loop.
    while ((at = text.find_first_not_of(kBlanks, at)) != std::string::npos) {
      const size_t end = text.find_first_of(kBlanks, at);
      words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end;
    }
    if (!words.empty()) ok = parse_line(words, line, &delay);
  }
  if (ok && std::ferror(f)) {
    // A folder opens but cannot be read.
    std::printf("script: cannot read '%s': %s\n", s_path.c_str(), std::strerror(errno ? errno : EIO));
    fail_loading();
    ok = false;
  }
  std::fclose(f);
  if (ok && g_script_count > 0) {
    g_script_index = 0;
    g_script_phase = 1;
    g_script_counter = g_script_entries[0].delay;
    std::printf("script: loaded %d entries from '%s'\n", g_script_count, path);
  }
}

void ScriptFree() {
  // The members go first, while the array that points to them still exists. free takes null, so
  // entries without bytes or a name need no test.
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
