/*
 * Turns the argument vector into a HostArgs and shrinks that vector to the entries nobody claimed
 * here. Parsing starts from defaults, walks the vector once, checks options against each other,
 * and last swaps the path options for absolute forms. Unclaimed entries stay in the vector so that
 * the caller can run the reject function on them afterwards. The stored texts point into the
 * argument strings or the struct's own buffers, so both must outlive their use, and a plain copy
 * of the struct still points into the first one's buffers.
 */
#include "host/cli/host_args.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "host/services/paths/exe_paths.h"
#include "runtime/coverage/coverage.h"

namespace {

const char kUsageOptions[] =
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       use this config.ini instead of anchoring to\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --capture-out <dir>   headless: write presented frames (PNG) here.\n"
    "  --capture-size WxH    drawable size a window would have (default native).\n"
    "  --capture-from/--capture-to N, --capture-every K   frame range.\n"
    "  --capture-wav <file>  headless: mixed audio (16-bit stereo).\n"
    "  --input-script <file> frame-indexed input: '<frame> [P:]BUTTONS'.\n"
    "  --exit-at-frame N     stop after N simulated frames.\n"
    "  --load-state <path>   load this save state before the first frame (kept).\n"
    "  --resume-state <path> load this save state before the first frame,\n"
    "                        then delete it (the in-game launcher's restart).\n"
    "  --help, -h            this message.\n";

// Zero serves as "not given" for pointers, flags and sizes. The fields set to -1 need another mark
// because 0 is a real value there (frame 0, coverage off) or, for the exit frame, would read as no
// limit.
void set_defaults(HostArgs *a) {
  std::memset(a, 0, sizeof *a);
  a->capture_from = -1;
  a->capture_to = -1;
  a->capture_every = 1;
  a->exit_at_frame = -1;
  a->coverage_capture = -1;
}

// A run of decimal digits, nothing before or after it (no sign, no blanks),
// whose value lies in [lo, hi]; *end receives where the digits stopped. A
// typo must not quietly become another number: "10x" is not 10, "abc" is not
// 0 and "-5" is not "no limit".
bool take_number(const char *text, long lo, long hi, long *out, const char **end) {
  long v = 0;
  const char *p = text;
  for (; *p >= '0' && *p <= '9'; p++) {
    // v is at most hi before each step, so with hi = INT_MAX and a 64-bit long the largest
    // intermediate is about 21 billion. With hi = 16384, "99999" passes 9, 99, 999 and 9999 and is
    // refused at the fifth digit.
    v = v * 10 + (*p - '0');
    if (v > hi) return false;  // stops before the value could overflow
  }
  *end = p;
  // p == text means no digit was read, which covers empty text and a leading sign or blank. *out
  // stays untouched on failure.
  if (p == text || v < lo) return false;
  *out = v;
  return true;
}

// One numeric option's value; false after saying what was expected.
bool parse_count(const char *option, const char *text, int lo, int *out) {
  long v = 0;
  const char *end = nullptr;
  // take_number accepts digits followed by other text, so the check of *end is what refuses "10x".
  // The || order matters: end is read only after success.
  if (!take_number(text, lo, INT_MAX, &v, &end) || *end) {
    std::fprintf(stderr, "%s expects a whole number from %d to %d, got '%s'\n", option, lo, INT_MAX, text);
    return false;
  }
  *out = int(v);
  return true;
}

// For "640x480" the first number stops at the 'x' and the second is read from the byte after it
// and must reach the end of the text. Each side must be 16 to 16384, and neither output is written
// unless both pass.
bool parse_size(const char *text, int *w, int *h) {
  long x = 0, y = 0;
  const char *end = nullptr;
  if (!take_number(text, 16, 16384, &x, &end) || *end != 'x') return false;
  if (!take_number(end + 1, 16, 16384, &y, &end) || *end) return false;
  *w = int(x);
  *h = int(y);
  return true;
}

// An option that was not given stays null. If the conversion fails, the field keeps pointing at
// the text as typed.
void make_absolute(const char **field, char *buffer) {
  if (!*field) return;
  if (kestrune_abspath(*field, buffer, kHostArgsPathChars)) *field = buffer;
}

}  // namespace

// `extra` is printed exactly as passed, so it must bring its own line breaks.
void kestrune_host_args_usage(const char *program, const char *extra) {
  std::fprintf(stderr, "usage: %s [options] [<rom>]\n\n", program && *program ? program : "<game>");
  std::fputs(kUsageOptions, stderr);
  if (extra && *extra) std::fputs(extra, stderr);
}

// The vector is compacted in place: `kept` is the next slot to write and never passes `i`, so no
// unread entry is overwritten. A false return from inside the loop can leave entries already moved
// while *argc still has the old count, so the vector should not be used after a failure.
bool kestrune_host_args_parse(int *argc, char ***argv, HostArgs *args) {
  if (!argc || !argv || !*argv || !args) return false;
  set_defaults(args);
  const int n = *argc;
  char **v = *argv;
  const char *program = n > 0 ? v[0] : nullptr;
  const char *rom_flag = nullptr;
  const char *positional = nullptr;
  int kept = n > 0 ? 1 : 0;

  for (int i = 1; i < n; i++) {
    const char *a = v[i];
    if (!a) continue;
    // The value is taken as it stands, even when it starts with a dash; it is null only for the
    // last argument or a null entry.
    const char *next = i + 1 < n ? v[i + 1] : nullptr;

    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      args->help = 1;
    } else if (!std::strcmp(a, "--no-launcher")) {
      args->no_launcher = 1;
    } else if (!std::strcmp(a, "--launcher")) {
      args->launcher = 1;
    } else if (!std::strcmp(a, "--paused")) {
      args->paused = 1;
    } else if (!std::strcmp(a, "--expose-coverage-mod")) {
      args->expose_coverage_mod = 1;
    } else if (!std::strncmp(a, "--coverage-capture=", 19)) {
      // 19 is the length of "--coverage-capture=". Without the equals sign the option does not
      // match here and stays in the vector as unknown.
      const char *choice = a + 19;
      if (!std::strcmp(choice, "on")) {
        args->coverage_capture = 1;
      } else if (!std::strcmp(choice, "off")) {
        args->coverage_capture = 0;
      } else {
        std::fputs("--coverage-capture requires on or off\n", stderr);
        return false;
      }
    } else if (!std::strcmp(a, "--capture-out") || !std::strcmp(a, "--capture-wav") ||
               !std::strcmp(a, "--input-script") || !std::strcmp(a, "--capture-size") ||
               !std::strcmp(a, "--capture-from") || !std::strcmp(a, "--capture-to") ||
               !std::strcmp(a, "--capture-every") || !std::strcmp(a, "--exit-at-frame")) {
      if (!next) {
        std::fprintf(stderr, "%s requires a value\n\n", a);
        kestrune_host_args_usage(program, nullptr);
        return false;
      }
      // Skips the value so that the loop does not read it again as an option or as the ROM. When
      // an option is repeated, the last value wins.
      i++;
      if (!std::strcmp(a, "--capture-out")) {
        args->capture_out = next;
      } else if (!std::strcmp(a, "--capture-wav")) {
        args->capture_wav = next;
      } else if (!std::strcmp(a, "--input-script")) {
        args->input_script = next;
      } else if (!std::strcmp(a, "--capture-size")) {
        // parse_size is silent, so the message is printed here; parse_count reports its own
        // errors.
        if (!parse_size(next, &args->capture_width, &args->capture_height)) {
          std::fprintf(stderr, "--capture-size expects WxH, got '%s'\n", next);
          return false;
        }
      } else if (!std::strcmp(a, "--capture-from")) {
        if (!parse_count(a, next, 0, &args->capture_from)) return false;
      } else if (!std::strcmp(a, "--capture-to")) {
        if (!parse_count(a, next, 0, &args->capture_to)) return false;
      } else if (!std::strcmp(a, "--capture-every")) {
        // 0 would capture nothing and is no step at all.
        if (!parse_count(a, next, 1, &args->capture_every)) return false;
      } else {
        // 0 would read as "no limit", the opposite of what was typed.
        if (!parse_count(a, next, 1, &args->exit_at_frame)) return false;
      }
    } else if (!std::strcmp(a, "--rom") || !std::strcmp(a, "--config") || !std::strcmp(a, "--script") ||
               !std::strcmp(a, "--framedump") || !std::strcmp(a, "--resume-state") ||
               !std::strcmp(a, "--load-state")) {
      if (!next) {
        std::fprintf(stderr, "%s requires a path\n\n", a);
        kestrune_host_args_usage(program, nullptr);
        return false;
      }
      i++;
      if (!std::strcmp(a, "--rom")) {
        rom_flag = next;
      } else if (!std::strcmp(a, "--config")) {
        args->config = next;
      } else if (!std::strcmp(a, "--script")) {
        args->script = next;
      } else if (!std::strcmp(a, "--framedump")) {
        args->framedump = next;
      } else if (!std::strcmp(a, "--resume-state")) {
        args->resume_state = next;
      } else {
        args->load_state = next;
      }
    } else if (a[0] != '-' && a[0] && !positional) {
      // Only the first bare word becomes the ROM. Later ones, empty arguments and a lone "-" fall
      // through to the branch below.
      positional = a;
    } else {
      // For {game, --foo, a.rom, --paused, b} this keeps --foo in slot 1 and b in slot 2, giving
      // {game, --foo, b} and a count of 3.
      v[kept++] = v[i];
    }
  }
  if (n > 0) {
    // When nothing was taken, kept equals n and this writes the vector's own terminating slot,
    // which therefore has to exist.
    v[kept] = nullptr;
    *argc = kept;
  }

  args->rom = rom_flag ? rom_flag : positional;
  // Help skips the checks between options, the path conversion and the coverage set-up; printing
  // the usage is left to the caller. A malformed option anywhere in the loop still fails first.
  if (args->help) return true;
  if (args->launcher && args->no_launcher) {
    std::fputs("--launcher and --no-launcher are mutually exclusive\n\n", stderr);
    kestrune_host_args_usage(program, nullptr);
    return false;
  }
  // Only compared when both bounds were given; equal bounds pass.
  if (args->capture_from >= 0 && args->capture_to >= 0 && args->capture_from > args->capture_to) {
    std::fprintf(stderr, "--capture-from %d is after --capture-to %d: no frame would be captured\n",
                 args->capture_from, args->capture_to);
    return false;
  }
  // The texts are compared as typed, so two spellings of one file still give the note. It does not
  // fail the parse.
  if (rom_flag && positional && std::strcmp(rom_flag, positional) != 0)
    std::fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", rom_flag, positional);

  // Done after the checks so that their messages show the paths as the user typed them.
  make_absolute(&args->rom, args->rom_abs);
  make_absolute(&args->config, args->config_abs);
  make_absolute(&args->script, args->script_abs);
  make_absolute(&args->framedump, args->framedump_abs);
  make_absolute(&args->resume_state, args->resume_state_abs);
  make_absolute(&args->load_state, args->load_state_abs);
  make_absolute(&args->capture_out, args->capture_out_abs);
  make_absolute(&args->capture_wav, args->capture_wav_abs);
  make_absolute(&args->input_script, args->input_script_abs);
  // Reached only when the command line was accepted and help was not asked for, so a refused one
  // does not touch the coverage settings from here.
  tier2_capture_configure(args->expose_coverage_mod, -1, args->coverage_capture);
  return true;
}

// Has no list of known options, so it must run after the parse has removed them; otherwise
// "--paused" would be reported too. A lone "-" and extra bare words pass.
bool kestrune_host_args_reject_unknown(int argc, char **argv, const char *program, const char *extra) {
  if (!argv) return true;
  if (!program || !*program) program = argc > 0 ? argv[0] : nullptr;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (a && a[0] == '-' && a[1]) {
      std::fprintf(stderr, "unknown option: %s\n\n", a);
      kestrune_host_args_usage(program, extra);
      return false;
    }
  }
  return true;
}
