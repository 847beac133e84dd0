// The host's command line: what the user asked for at start-up (launcher or
// not, configuration, ROM, paused start, states to load), test scripts and
// the headless capture settings.
#pragma once

constexpr int kHostArgsPathChars = 1024;

struct HostArgs {
  const char *rom;
  const char *config;
  const char *script;
  const char *framedump;
  const char *load_state;
  const char *resume_state;
  int paused;
  int launcher;
  int no_launcher;
  const char *capture_out;
  const char *capture_wav;
  const char *input_script;
  int capture_width, capture_height;  // 0, 0 when not given
  int capture_from;                   // -1 when not given
  int capture_to;                     // -1 when not given
  int capture_every;                  // 1 when not given; at least 1
  int exit_at_frame;                  // -1 when not given
  int expose_coverage_mod;
  int coverage_capture;  // -1 not given, 0 off, 1 on
  int help;
  // Absolute forms of the path options; each text field above points into
  // its buffer, or at the argument itself when it could not be made absolute.
  char rom_abs[kHostArgsPathChars];
  char config_abs[kHostArgsPathChars];
  char script_abs[kHostArgsPathChars];
  char framedump_abs[kHostArgsPathChars];
  char resume_state_abs[kHostArgsPathChars];
  char load_state_abs[kHostArgsPathChars];
  char capture_out_abs[kHostArgsPathChars];
  char capture_wav_abs[kHostArgsPathChars];
  char input_script_abs[kHostArgsPathChars];
};

// Fills `args` from the vector (which must end in a null entry) and rewrites
// the vector to argv[0] followed by the arguments it did not take (unknown
// options, empty arguments, further positional arguments), then a null
// entry. False on a malformed command line, after reporting it on standard
// error; false without output for null arguments.
bool kestrune_host_args_parse(int *argc, char ***argv, HostArgs *args);
// False, after printing "unknown option: %s" and the usage, for the first
// argument after argv[0] that looks like an option ("-" and more).
bool kestrune_host_args_reject_unknown(int argc, char **argv, const char *program, const char *extra);
// The usage text on standard error, with `extra` after the option lines.
void kestrune_host_args_usage(const char *program, const char *extra);
