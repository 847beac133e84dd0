// Test scripts (--script FILE): counted pad presses and holds, work-RAM
// pokes, waits on work-RAM conditions with a time-out, state slots, console
// resets, machine-state dumps, host switches and quitting. The loop ticks
// the script once before every emulated frame and ORs the returned buttons
// into the frame's input word; a failed script ends the run with status 3.
// Every error is one line "script: FILE:LINE: what" and fails the script:
// a file that cannot be read, an unknown command, a bad argument or one too
// many, and, while running, a time-out, a refused slot or a dump that could
// not be written.
#pragma once
#include <cstdint>

constexpr uint32_t kScriptStateSlot = 0x80000000u;
constexpr uint32_t kScriptPoke = 0x40000000u;
constexpr uint32_t kScriptForcePoke = 0x20000000u;
constexpr uint32_t kScriptReset = 0x10000000u;
constexpr uint32_t kScriptUntil = 0x08000000u;
constexpr uint32_t kScriptDump = 0x04000000u;
constexpr uint32_t kScriptQuit = 0x02000000u;
constexpr uint32_t kScriptHostAction = 0x01000000u;

struct ScriptEntry {
  uint32_t kind;  // button mask for press/hold, else one kind bit
  int32_t frames;
  int32_t delay;
  uint8_t hold;
  uint32_t address;
  uint8_t *bytes;
  int32_t length;
  uint8_t width;
  uint8_t not_equal;
  uint16_t value;
  int32_t timeout;
  int32_t checks;
  char *dump_name;
  uint32_t action;  // 0 turbo, 73 renderer toggle, 74 widescreen, 79 screenshot
  uint8_t save;
  int32_t line;  // the script line it came from, for messages
};

struct ScriptForcePoke {
  uint32_t address;
  const uint8_t *bytes;
  int32_t length;
};

extern ScriptEntry *g_script_entries;
extern int g_script_count;
extern int g_script_index;
extern int g_script_phase;
extern int g_script_counter;
extern uint8_t g_script_quit;
extern uint8_t g_script_failed;
extern uint32_t g_script_controllers;
extern ScriptForcePoke *g_script_force_pokes;
extern int g_script_force_poke_count;

// Parses and arms the script; a refused file leaves g_script_failed (and
// g_script_quit) set after printing why, and arms nothing.
void LoadScript(const char *path);
// Forgets the loaded script and everything it allocated (its poke data and
// dump names), back to no script.
void ScriptFree();
uint32_t TickScript();
void ApplyScriptForcePokes();
ScriptEntry *NewScriptEntry(int *capacity);
uint8_t *ParseHexBytes(uint32_t address, const char *text, int *count);
uint32_t ParseButtonMask(const char *text);
// The script's share of the next frame's input word: TickScript's buttons
// and the presence bits (30 and 31) of the pads it uses.
uint32_t ScriptFrameWord();
