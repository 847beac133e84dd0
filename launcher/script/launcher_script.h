// Unattended runs: LNG_SCRIPT holds ";"-separated commands that the frame
// loop runs one per frame. This half reads and decodes them without any
// window system; launcher/window/launcher_debug.h carries them out.
#pragma once
#include <cstddef>

struct LauncherScript {
  bool active;  // at least one command was read
  char text[2048];  // the copy the commands point into
  const char *commands[64];
  int count, next, wait;
  char text_buffer[256];  // the text of the last "text:" command
};

// Resets `s` and reads `env_text` (null or empty: inactive). The text is cut
// at 2,047 characters and split at ";"; leading spaces of each piece are
// skipped, empty pieces dropped and at most 64 kept.
void launcher_script_parse(LauncherScript *s, const char *env_text);

enum class ScriptOp {
  View,
  Player,
  CapBtn,
  CapHk,
  Size,
  Click,
  Tap,
  Drag,
  TouchDown,
  TouchUp,
  GamepadButton,
  GamepadAxis,
  Key,
  Text,
  Wait,
  Shot,
  Quit,
  Unknown
};

// One decoded command. `arg` points into the command text after its prefix
// (the whole command for Unknown). Numbers that do not read are 0.
//   Player: i[0] the tab held to 0..7.   CapBtn, CapHk, Wait: i[0].
//   Size: i[0] x i[1].                   Click and the touch forms: f[0..nf).
//   GamepadButton: i[0] button, down.    GamepadAxis: i[0] axis, i[1] value.
struct ScriptCommand {
  ScriptOp op;
  const char *arg;
  int i[2];
  float f[4];
  int nf;  // how many of f read as numbers
  bool down;
};

ScriptCommand launcher_script_decode(const char *command);

// The view number of a "view:" name, -1 for an unknown one.
int launcher_script_view_by_name(const char *name);

// The length of the longest prefix of `text` of at most `max_bytes` bytes
// that does not end inside a UTF-8 sequence.
size_t launcher_script_utf8_prefix(const char *text, size_t max_bytes);
