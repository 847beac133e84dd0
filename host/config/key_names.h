// Key names as SDL spells them, resolved without SDL (see key_codes.h).
#pragma once
#include <cstdint>

// SDL's name of a scancode, or null when it has none.
const char *KeyScancodeName(uint32_t scancode);
// The scancode whose name equals `name` (any case), else 0.
uint32_t KeyScancodeFromName(const char *name);
// The keycode of a key name: a single character is that character (A-Z
// lowered, a UTF-8 sequence decoded), any other text goes through the
// scancode names; 0 when unknown.
uint32_t KeyKeycodeFromName(const char *name);
// The keycode a scancode produces on a US layout.
uint32_t KeyKeycodeFromScancode(uint32_t scancode);
// SDL's name of a keycode: a scancode keycode takes its scancode's name,
// Return, Escape, Backspace, Tab, Space and Delete their key names, any
// other character itself in UTF-8 (a-z upper-cased) written into `utf8`.
// Null when SDL would give an empty name.
const char *KeyKeycodeName(uint32_t keycode, char utf8[8]);
