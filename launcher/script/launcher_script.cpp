/*
 * Splits a script text into commands and turns each command into an operation with its numbers.
 * Parsing copies the text into the LauncherScript and cuts it up in place, so the command pointers
 * lead into that same object and go stale when it is parsed again. Decoding keeps no state and
 * allocates nothing; the argument it returns points into the command it was given and lives no
 * longer than that. Bad input raises no error: an unknown command keeps its text, and an
 * unreadable number becomes 0.
 */
#include "launcher/script/launcher_script.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Taken from the array member itself, so the parse limit follows a change to its size.
constexpr int kMaxCommands = static_cast<int>(sizeof(LauncherScript::commands) / sizeof(const char *));

// strtol held to int; `end` is left at `p` when nothing reads, so a
// malformed number is 0 and the caller can tell.
int read_int(const char *p, const char **end) {
  char *stop = nullptr;
  errno = 0;
  long v = std::strtol(p, &stop, 10);
  if (end) *end = stop;
  if (stop == p) return 0;
  // A long may be wider than an int: "3000000000" becomes INT_MAX here instead of wrapping to a
  // negative number.
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// Up to `max` numbers separated by ",". Stops at the first one that does
// not read, so "drag:1,2" reports two.
int read_floats(const char *p, float *out, int max) {
  int n = 0;
  while (n < max) {
    char *stop = nullptr;
    float v = std::strtof(p, &stop);
    if (stop == p) break;
    out[n++] = v;
    p = stop;
    // Just one comma is stepped over, with no space allowed before it. "10,,5" therefore gives one
    // number, because the next read starts at ",5" and fails.
    if (*p != ',') break;
    ++p;
  }
  return n;
}

const char *after_colon(const char *p) {
  const char *c = std::strchr(p, ':');
  return c ? c + 1 : nullptr;
}

struct Prefix {
  const char *text;
  ScriptOp op;
};

// Matched in order; no prefix is the start of another.
constexpr Prefix kPrefixes[] = {
    {"view:", ScriptOp::View},         {"player:", ScriptOp::Player},
    {"capbtn:", ScriptOp::CapBtn},     {"caphk:", ScriptOp::CapHk},
    {"size:", ScriptOp::Size},         {"click:", ScriptOp::Click},
    {"tap:", ScriptOp::Tap},           {"drag:", ScriptOp::Drag},
    {"touchdown:", ScriptOp::TouchDown}, {"touchup:", ScriptOp::TouchUp},
    {"gbtn:", ScriptOp::GamepadButton}, {"gaxis:", ScriptOp::GamepadAxis},
    {"key:", ScriptOp::Key},           {"text:", ScriptOp::Text},
    {"wait:", ScriptOp::Wait},         {"shot:", ScriptOp::Shot},
    {"quit", ScriptOp::Quit},
};

struct ViewName {
  const char *name;
  int view;
};

constexpr ViewName kViewNames[] = {
    {"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"netplay", 3},      {"mods", 4},
    {"assist_tools", 5}, {"credits", 6}, {"lobby", 7},    {"netplay_mode", 8},
};

}  // namespace

void launcher_script_parse(LauncherScript *s, const char *env_text) {
  if (!s) return;
  // Besides resetting the counters, this zeroes the last byte of the text, which the copy below
  // never reaches, so a cut text is still terminated.
  std::memset(s, 0, sizeof *s);
  if (!env_text || !env_text[0]) return;
  std::strncpy(s->text, env_text, sizeof s->text - 1);
  char *p = s->text;
  while (*p && s->count < kMaxCommands) {
    char *end = std::strchr(p, ';');
    if (end) *end = '\0';
    while (*p == ' ') ++p;
    // The piece was ended before its spaces were skipped, so a blank one is empty by now.
    // "view:mods; ;quit" yields two commands.
    if (*p) s->commands[s->count++] = p;
    if (!end) break;
    p = end + 1;
  }
  s->active = s->count > 0;
}

ScriptCommand launcher_script_decode(const char *command) {
  ScriptCommand c{};
  c.op = ScriptOp::Unknown;
  c.arg = command ? command : "";
  if (!command) return c;
  for (const Prefix &pre : kPrefixes) {
    size_t n = std::strlen(pre.text);
    // Only the start is compared. "quit" has no colon, so "quitting" also decodes as Quit, with
    // "ting" as its argument.
    if (std::strncmp(command, pre.text, n) == 0) {
      c.op = pre.op;
      c.arg = command + n;
      break;
    }
  }
  const char *a = c.arg;
  switch (c.op) {
    case ScriptOp::Player:
      c.i[0] = std::clamp(read_int(a, nullptr), 0, 7);
      break;
    case ScriptOp::CapBtn:
    case ScriptOp::CapHk:
    case ScriptOp::Wait:
      c.i[0] = read_int(a, nullptr);
      break;
    case ScriptOp::Size: {
      const char *end = a;
      int w = read_int(a, &end);
      // "1280x720" stops the first read at the x and gives 1280 and 720. "800" gives 800 and
      // leaves the height 0.
      if (end != a && *end == 'x') {
        c.i[0] = w;
        c.i[1] = read_int(end + 1, nullptr);
      } else {
        c.i[0] = end != a ? w : 0;
      }
      break;
    }
    case ScriptOp::Click:
      c.nf = read_floats(a, c.f, 2);
      break;
    case ScriptOp::Tap:
    case ScriptOp::Drag:
    case ScriptOp::TouchDown:
    case ScriptOp::TouchUp:
      c.nf = read_floats(a, c.f, 4);
      break;
    case ScriptOp::GamepadButton: {
      // "down:3" means button 3 pressed; a text with any other start counts as a release.
      c.down = std::strncmp(a, "down", 4) == 0;
      const char *b = after_colon(a);
      c.i[0] = b ? read_int(b, nullptr) : 0;
      break;
    }
    case ScriptOp::GamepadAxis: {
      // The read stops at the colon, so "1:-200" gives axis 1 and value -200.
      c.i[0] = read_int(a, nullptr);
      const char *v = after_colon(a);
      c.i[1] = v ? read_int(v, nullptr) : 0;
      break;
    }
    default:
      break;
  }
  return c;
}

int launcher_script_view_by_name(const char *name) {
  if (!name) return -1;
  for (const ViewName &v : kViewNames)
    if (std::strcmp(name, v.name) == 0) return v.view;
  return -1;
}

size_t launcher_script_utf8_prefix(const char *text, size_t max_bytes) {
  if (!text) return 0;
  size_t len = std::strlen(text);
  if (len <= max_bytes) return len;
  // The text is longer than the limit, so the byte at the cut exists. With "a" and a two-byte
  // letter and a limit of 2, that byte continues the letter, so the cut moves back to 1.
  size_t cut = max_bytes;
  // Back off while the byte after the cut continues a sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}
