// "keybinds.ini": the keyboard and mouse keys of the twelve SNES buttons of
// players 1 to 8, kept apart from the host shortcuts of "config.ini".
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kKeybindPlayers = 8;
constexpr int kKeybindButtons = 12;
// Binding codes: 0 unbound, 1-511 a scancode, 513-517 mouse buttons 1-5.
constexpr uint32_t kKeybindMouse1 = 513;

// Text that starts every written file.
extern const char kKeybindsHeader[];

// Derives the file path from the executable's path ("keybinds.ini" beside
// it, else in the working directory) and loads it.
void keybinds_init(const char *executable_path);
// Loads the defaults, then `path`: creates it with the defaults when it does
// not exist, else reads it.
void keybinds_load(const char *path);
const char *keybinds_path();
// Writes the current bindings (to "keybinds.ini" when no path was set);
// false when the file cannot be written.
bool keybinds_save();
bool write_defaults();

// A player's 12-bit button word in input-word layout from the keyboard
// state (indexed by scancode, may be null) and the mouse button mask.
uint16_t keybinds_read_player_desktop(const uint8_t *keyboard, uint32_t mouse_mask, int player);
uint16_t keybinds_read_player_runner(const uint8_t *keyboard, int player);
// The same word with B in bit 11 down to R in bit 0.
uint16_t keybinds_read_player(const uint8_t *keyboard, int player);

const uint32_t *keybinds_get();  // player 1's record
int keybinds_button_count();
const char *keybinds_button_name(int button);
uint32_t keybinds_get_button(int player, int button);
void keybinds_set_button(int player, int button, uint32_t code);
void keybinds_reset_player(int player);
// A value of the file resolved to a code (0 when it names nothing).
uint32_t keybinds_parse_value(const char *value);

// The key bound to a player's button as a person reads it on screen, upper
// case ("X", "UP", "MOUSE1"); false (and "") when the button is unbound.
bool keybinds_button_label(int player, int button, char *buffer, size_t size);
