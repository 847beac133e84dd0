// Labels of gamepad binding codes as the binding views show them.
#pragma once
#include <cstddef>

// SDL's text of a gamepad button with the launcher's names for a few
// ("select", "l3", "r3", "l1", "r1"); "button" when SDL has none.
const char *settings_pad_button_label(int button);
// The label of a pad binding code into out (cut to size - 1): 1..99 button
// code - 1, 100..999 axis (code - 100) / 2 with "+" for odd codes and "-"
// for even, 1000 and up the chord of the buttons whose bits (code - 1000)
// sets, lowest first, joined by " + "; anything else "(unbound)". Returns
// the length of the whole label.
int settings_pad_label(int code, char *out, size_t size);
