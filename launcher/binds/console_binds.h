// The other consoles' binding files, each in the format its own runtime
// reads: the PS1 keyboard bindings, the N64 "input.cfg", the NES key
// bindings, the Genesis "settings.ini" and the GB "runtime_prefs.ini".
//
// Every store is a main-thread singleton: the first call of any of its
// operations loads the file, its init operation loads it again, and every
// setter writes the file at once. Key codes are SDL scancodes, 0 unbound;
// the PS1 store also admits 513..517 for mouse buttons 1..5. Players,
// buttons, keys and slots are indexes from 0; out-of-range ones read as 0
// (or none) and are never written. A null or empty path means no file: the
// table changes in memory only.
#pragma once
#include <cstddef>

// PS1: 5 players x 24 buttons, a primary and an alternate key each.
void rui_psx_binds_init(const char *path);
int rui_psx_binds_get(const char *path, int player, int button);
void rui_psx_binds_set(const char *path, int player, int button, int code);
// Slot 1 is the alternate, any other slot the primary.
int rui_psx_binds_get_slot(const char *path, int player, int button, int slot);
void rui_psx_binds_set_slot(const char *path, int player, int button, int slot, int code);
void rui_psx_binds_save(const char *path);
void rui_psx_binds_reset(const char *path, int player);

// N64 "input.cfg": device 0 keyboard, 1 controller; 18 inputs x 2 entries,
// each a kind (0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn,
// 6 joyaxis+, 7 joyaxis-) and a value.
void rui_n64_binds_init(const char *path);
// Kind 0 and value -1 out of range.
void rui_n64_binds_get(const char *path, int device, int input, int index, int *kind_out, int *value_out);
void rui_n64_binds_set(const char *path, int device, int input, int index, int kind, int value);
void rui_n64_binds_reset_device(const char *path, int device);
// The text shown for one entry, cut to `size` - 1 bytes.
void rui_n64_binds_label(int kind, int value, char *out, size_t size);

// NES: 2 players x 8 buttons, the two zapper flags and 12 camera keys.
void rui_nes_binds_init(const char *path);
int rui_nes_binds_get(const char *path, int player, int button);
void rui_nes_binds_set(const char *path, int player, int button, int code);
void rui_nes_binds_reset(const char *path, int player);
void rui_nes_zapper_get(const char *path, bool *mouse_out, bool *crosshair_out);
void rui_nes_zapper_set(const char *path, bool mouse, bool crosshair);
int rui_nes_camera_bind_get(const char *path, int key);
void rui_nes_camera_bind_set(const char *path, int key, int code);
void rui_nes_camera_bind_reset(const char *path);

// Genesis "settings.ini": 2 players x 12 buttons, a key and a pad binding
// each (kind 0 none, 1 button, 2 axis; index; direction -1/+1 for an axis).
void rui_genesis_binds_init(const char *path);
int rui_genesis_binds_get_key(const char *path, int player, int button);
void rui_genesis_binds_get_pad(const char *path, int player, int button, int *kind_out, int *index_out,
                               int *direction_out);
void rui_genesis_binds_set_key(const char *path, int player, int button, int code);
void rui_genesis_binds_set_pad(const char *path, int player, int button, int kind, int index, int direction);
void rui_genesis_binds_reset(const char *path, int player);

// GB "runtime_prefs.ini": 8 actions x 2 slots of codes 0..511; a code is
// held by one action and slot at most.
void rui_gb_binds_init(const char *path);
int rui_gb_binds_get(const char *path, int action);
int rui_gb_binds_get_slot(const char *path, int action, int slot);
void rui_gb_binds_set(const char *path, int action, int code);
void rui_gb_binds_set_slot(const char *path, int action, int slot, int code);
void rui_gb_binds_reset(const char *path);
