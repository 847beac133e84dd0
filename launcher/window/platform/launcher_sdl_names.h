// SDL's names for keys and gamepad inputs, for the binding labels.
#pragma once

// SDL's name of a keyboard scancode; "" for 0 or less and for an unnamed one.
const char *launcher_scancode_name(int scancode);
// SDL's gamepad button and axis texts ("a", "leftshoulder", "lefttrigger"),
// or null when SDL has none.
const char *launcher_pad_button_text(int button);
const char *launcher_pad_axis_text(int axis);
