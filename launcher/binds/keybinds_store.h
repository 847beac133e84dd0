// "keybinds.ini": the keyboard keys of sixteen console buttons for two
// players, as SDL scancodes (0 unbound). The host reads the twelve SNES
// buttons of it when the game starts; the launcher shows and rewrites it.
#pragma once
#include <cstdint>
#include <string>

constexpr int kKeybindsStoreButtons = 16;

struct ZazuroKeybindPlayer {
  uint32_t keys[kKeybindsStoreButtons];  // in the order of zazuroui_keybinds_button_name
};

// Points the store at "keybinds.ini" in the folder of `path` (null: the
// working folder), reads the file over the table or creates it from the
// table. 0 when it can be neither read nor created.
int zazuroui_keybinds_init(const char *path);
// Both players' records.
const ZazuroKeybindPlayer *zazuroui_keybinds_get();
int zazuroui_keybinds_button_count();
// "a", "b", ... "r3"; "?" out of range.
const char *zazuroui_keybinds_button_name(int i);
// Player 2 selects the second record, any other value the first.
uint32_t zazuroui_keybinds_get_button(int player, int i);
// Changes the table only; zazuroui_keybinds_save writes it.
void zazuroui_keybinds_set_button(int player, int i, uint32_t code);
void zazuroui_keybinds_reset_player(int player);
void zazuroui_keybinds_save();
// The twelve SNES buttons held in a keyboard state indexed by scancode: bit 0
// r, 1 l, 2 x, 3 a, 4 right, 5 left, 6 down, 7 up, 8 start, 9 select, 10 y,
// 11 b.
uint32_t zazuroui_keybinds_read_player(const uint8_t *key_state, int player);
// Appends one player's section ("[name]", sixteen key lines, an empty line).
void write_player_section(std::string &out, const char *name, const ZazuroKeybindPlayer &record);
// A key name as the binding files hold it: SDL's scancode name or one of
// the short aliases (esc, lshift, ...); 0 for an empty or unknown name.
uint32_t zazuroui_keybinds_key_code(const char *name);
