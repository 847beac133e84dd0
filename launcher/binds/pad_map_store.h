// The per-controller gamepad map file "input.ini": a default layout and one
// override layout per physical controller, keyed by SDL's joystick GUID
// text. One generic store driven by a button spec, and thin front ends for
// the PS1, SNES and N64 layouts. Tokens use SDL's gamepad vocabulary
// ("dpup", "leftshoulder", "leftx-", "lefttrigger+"); an empty token is no
// binding. Every store is a process-wide singleton, loaded on first use and
// written whole after every change. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct RuiPadSpec {
  const char *const *key_names;       // the file's button keys, in order
  const char *const *default_tokens;  // one per key
  int32_t key_count;                  // at most 24 are used
  int32_t cardinal_count;             // consecutive direction keys
  int32_t default_deadzone;           // percent
  int32_t key_width;                  // key column; 0: longest key name, at least 11
  const char *seed_text;              // what a new file starts with
  const char *const *probes;          // null-terminated line prefixes of the current format, or null
  int32_t first_cardinal;             // index of the first direction key
};

#define RUI_PAD_MAX_STORES 4

extern const RuiPadSpec kPsxPadSpec;
extern const RuiPadSpec kSnesPadSpec;
extern const RuiPadSpec kN64PadSpec;

// SDL 2's game-controller strings, without SDL: the text of button 0..20
// and of axis 0..5, or null when SDL has none.
const char *rui_pad_button_text(int button);
const char *rui_pad_axis_text(int axis);

// Generic store. `path` null means "input.ini"; `key` is an index into the
// spec's keys. Operations that change a map write the file at once; an
// empty GUID, a key outside the spec or a full store make them do nothing.
void rui_pad_binds_init(const RuiPadSpec *spec, const char *path);
// The controller's own token, else the default map's, else the spec's
// default, else "(unbound)"; at most size - 1 characters.
void rui_pad_binds_label(const RuiPadSpec *spec, const char *path, const char *guid, int key, char *out,
                         size_t size);
// kind 1: gamepad button `index`; kind 2: gamepad axis `index` with "-"
// for a negative direction, else "+"; any other kind clears the token.
void rui_pad_binds_set(const RuiPadSpec *spec, const char *path, const char *guid, int key, int kind, int index,
                       int direction);
void rui_pad_binds_reset(const RuiPadSpec *spec, const char *path, const char *guid);
void rui_pad_binds_remember(const RuiPadSpec *spec, const char *path, const char *guid, const char *name,
                            int deadzone);
void rui_pad_binds_save_profile(const RuiPadSpec *spec, const char *path, const char *guid, const char *name,
                                bool custom, int deadzone);
void rui_pad_binds_rename(const RuiPadSpec *spec, const char *path, const char *guid, const char *name);
void rui_pad_binds_delete(const RuiPadSpec *spec, const char *path, const char *guid);
int rui_pad_binds_known_count(const RuiPadSpec *spec, const char *path);
// The i-th remembered controller in slot order; 0 when there is none.
int rui_pad_binds_known_at(const RuiPadSpec *spec, const char *path, int i, char *guid_out, size_t guid_size,
                           char *label_out, size_t label_size);
void rui_pad_binds_name(const RuiPadSpec *spec, const char *path, const char *guid, char *out, size_t size);
bool rui_pad_binds_name_is_custom(const RuiPadSpec *spec, const char *path, const char *guid);
int rui_pad_binds_deadzone(const RuiPadSpec *spec, const char *path, const char *guid);
// The folder of `path` (through its last '/' or '\\') followed by `file`.
void rui_pad_binds_sibling_path(const char *path, const char *file, char *out, size_t size);

// PS1 front end.
void rui_psx_pad_binds_init(const char *path);
void rui_psx_pad_binds_label(const char *path, const char *guid, int key, char *out, size_t size);
void rui_psx_pad_binds_set(const char *path, const char *guid, int key, int kind, int index, int direction);
void rui_psx_pad_binds_reset(const char *path, const char *guid);
void rui_psx_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
void rui_psx_pad_binds_save_profile(const char *path, const char *guid, const char *name, bool custom,
                                    int deadzone);
void rui_psx_pad_binds_rename(const char *path, const char *guid, const char *name);
void rui_psx_pad_binds_delete(const char *path, const char *guid);
int rui_psx_pad_binds_known_count(const char *path);
int rui_psx_pad_binds_known_at(const char *path, int i, char *guid_out, size_t guid_size, char *label_out,
                               size_t label_size);
void rui_psx_pad_binds_name(const char *path, const char *guid, char *out, size_t size);
bool rui_psx_pad_binds_name_is_custom(const char *path, const char *guid);
int rui_psx_pad_binds_deadzone(const char *path, const char *guid);

// SNES front end (nothing in the launcher calls it: the SNES pad profiles
// live in config.ini).
void rui_snes_pad_binds_init(const char *path);
void rui_snes_pad_binds_label(const char *path, const char *guid, int key, char *out, size_t size);
void rui_snes_pad_binds_set(const char *path, const char *guid, int key, int kind, int index, int direction);
void rui_snes_pad_binds_reset(const char *path, const char *guid);
void rui_snes_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
void rui_snes_pad_binds_save_profile(const char *path, const char *guid, const char *name, bool custom,
                                     int deadzone);
void rui_snes_pad_binds_rename(const char *path, const char *guid, const char *name);
void rui_snes_pad_binds_delete(const char *path, const char *guid);
int rui_snes_pad_binds_known_count(const char *path);
int rui_snes_pad_binds_known_at(const char *path, int i, char *guid_out, size_t guid_size, char *label_out,
                                size_t label_size);
void rui_snes_pad_binds_name(const char *path, const char *guid, char *out, size_t size);
bool rui_snes_pad_binds_name_is_custom(const char *path, const char *guid);
int rui_snes_pad_binds_deadzone(const char *path, const char *guid);
// The launcher's SNES button position 0..11 to the spec's key index; -1
// outside.
int rui_snes_pad_binds_index_from_ui(int i);
// The store token of a config.ini pad token (any case), or null.
const char *rui_snes_pad_binds_legacy_token(const char *token);

// N64 front end.
void rui_n64_pad_binds_init(const char *path);
void rui_n64_pad_binds_source(const char *path, const char *guid, int key, char *out, size_t size);
void rui_n64_pad_binds_set(const char *path, const char *guid, int key, int kind, int index, int direction);
void rui_n64_pad_binds_reset(const char *path, const char *guid);
void rui_n64_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
void rui_n64_pad_binds_save_profile(const char *path, const char *guid, const char *name, bool custom,
                                    int deadzone);
void rui_n64_pad_binds_rename(const char *path, const char *guid, const char *name);
void rui_n64_pad_binds_delete(const char *path, const char *guid);
int rui_n64_pad_binds_known_count(const char *path);
int rui_n64_pad_binds_known_at(const char *path, int i, char *guid_out, size_t guid_size, char *label_out,
                               size_t label_size);
void rui_n64_pad_binds_name(const char *path, const char *guid, char *out, size_t size);
bool rui_n64_pad_binds_name_is_custom(const char *path, const char *guid);
int rui_n64_pad_binds_deadzone(const char *path, const char *guid);
// The N64 store's file: "input.ini" in the folder of input.cfg.
void rui_n64_pad_binds_path(const char *cfg_path, char *out, size_t size);
