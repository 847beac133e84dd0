// Starting and ending the model's binding captures. The event loop reads the
// capture state and turns the next key or pad event into a binding.
#pragma once
#include "launcher/model/launcher_model.h"

// Starts a capture of button `index` of `player` (held to 0..7), from the
// gamepad when `pad` is non-zero, else from the keyboard. Ends a running
// hot-key or camera capture. Returns the player's button count.
int launcher_model_begin_capture(LauncherModel *model, int player, int index, int pad);
// Starts the capture of hot key `index` (0..19) and ends a running button or
// camera capture.
void launcher_model_begin_hk_capture(LauncherModel *model, int index);
// Ends every capture: button, gamepad wait, assist, map-all, hot key, camera.
void launcher_model_cancel_captures(LauncherModel *model);
// Starts the capture of assist action `index` (below the descriptor's
// action count) from the gamepad when `pad` is non-zero, else from the
// keyboard.
void launcher_model_begin_assist_capture(LauncherModel *model, int index, int pad);
// With the bindings kept in the settings block, puts the descriptor's
// default assist keys and pad buttons back.
void launcher_model_reset_assist_bindings(LauncherModel *model);

// A player's input source (0 none, 1 keyboard, 2 gamepad, with the pad's
// joystick id, display name and GUID); player 1 as a keyboard player that
// also uses the mouse; a player's pad mode.
void launcher_model_set_source(LauncherModel *model, int player, int source, int instance_id, const char *name,
                               const char *key);
void launcher_model_set_mouse_source(LauncherModel *model, int with_mouse);
void launcher_model_set_pad_mode(LauncherModel *model, int player, int mode);
