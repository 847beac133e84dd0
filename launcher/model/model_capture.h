// The controller view's side of the model: each player's input source, pad
// mode and tuning, and the capture state the event loop reads to turn the
// next key or pad event into a binding. At most one of the button, hot-key
// and camera captures runs at a time; a setter stores a binding and leaves
// its capture running, and the event loop ends or advances it afterwards.
#pragma once
#include "launcher/model/launcher_model.h"

// --- Sources and tuning. Player numbers are 0-based and held to 0..7. ---

// Steps the player's source none -> keyboard -> gamepad -> none. Returns the
// player number it acted on.
int launcher_model_cycle_player_src(LauncherModel *model, int player);
// Source 0 none, 1 keyboard, 2 gamepad; a gamepad also keeps its joystick id,
// display name ("Gamepad" when none) and GUID, any other source clears them.
void launcher_model_set_source(LauncherModel *model, int player, int source, int instance_id, const char *name,
                               const char *guid);
// Player 1 keeps pad-mode entry 0, every other player entry 1.
void launcher_model_set_pad_mode(LauncherModel *model, int player, int mode);
// Buttons of player 1 (player 0) or of the other players under their pad
// mode; 0..24.
int launcher_model_active_button_count(const LauncherModel *model, int player);
// Dead zone in percent, 0..100; the delta form returns the new value.
int launcher_model_deadzone_delta(LauncherModel *model, int player, int delta);
void launcher_model_set_deadzone(LauncherModel *model, int player, int value);
// Player 1 as a keyboard player without a gamepad, with or without the mouse.
void launcher_model_set_mouse_source(LauncherModel *model, int with_mouse);
void launcher_model_set_mouse_sensitivity(LauncherModel *model, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel *model);
void launcher_model_toggle_mouse_invert_y(LauncherModel *model);
// What mouse button 0..2 does; a negative action unbinds it.
void launcher_model_set_mouse_bind(LauncherModel *model, int mouse_button, int action);
void launcher_model_set_gyro_sensitivity(LauncherModel *model, float value);

// --- Captures of a button of the controller view's current player tab. ---

// Keyboard capture (mouse buttons accepted) of `button`; starts nothing
// unless the profile has that button. Returns the profile's button count.
int launcher_model_begin_capture(LauncherModel *model, int button);
// The same into the alternate binding when `slot` is 1.
int launcher_model_begin_capture_slot(LauncherModel *model, int button, int slot);
// The same from the gamepad; for a button the profile lacks, only turns a
// running capture into a gamepad capture.
int launcher_model_begin_pad_capture(LauncherModel *model, int button);
// Capture of assist action `index`, from the gamepad when `pad` is non-zero.
void launcher_model_begin_assist_capture(LauncherModel *model, int index, int pad);
// Store into the model's own binding tables while a keyboard (key) or
// gamepad (pad) capture runs.
void launcher_model_set_captured_key(LauncherModel *model, int code);
void launcher_model_set_captured_pad(LauncherModel *model, int code);
// Ends the button capture and the map-all sequence.
void launcher_model_cancel_capture(LauncherModel *model);
// Hot key 0..19 and camera key 0..11 captures.
void launcher_model_begin_hk_capture(LauncherModel *model, int index);
void launcher_model_cancel_hk_capture(LauncherModel *model);
void launcher_model_begin_camera_capture(LauncherModel *model, int index);
void launcher_model_cancel_camera_capture(LauncherModel *model);
// Ends every capture: button, map-all, hot key, camera.
void launcher_model_cancel_captures(LauncherModel *model);

// With the bindings kept in the settings block: the player's tables back to
// the ones taken when the model was built, and the descriptor's assist
// defaults back into the assist tables.
void launcher_model_reset_player_bindings(LauncherModel *model, int player);
void launcher_model_reset_assist_bindings(LauncherModel *model);

// The map-all-buttons sequence of the PS1 pad: captures all 24 buttons one
// after the other; advance after each stored binding.
void launcher_model_begin_map_all(LauncherModel *model);
void launcher_model_map_all_advance(LauncherModel *model);

// The light gun's two switches (only when the Zapper is offered), each also
// written to the binding file.
void launcher_model_toggle_zapper_mouse(LauncherModel *model);
void launcher_model_toggle_zapper_crosshair(LauncherModel *model);
