// Pad gestures: a chord of SNES buttons and gamepad stick buttons that opens
// a host feature (rewind, the in-game launcher) without a keyboard.
#pragma once
#include <cstdint>

struct PadGesture {
  uint32_t snes_mask;  // input-word bits (low 16 compared)
  uint32_t pad_mask;   // gamepad buttons: bit 7 L3, bit 8 R3
  uint8_t active;
  uint8_t held;
};

extern PadGesture g_rewind_gesture;
extern PadGesture g_launcher_gesture;

// Number of buttons in `text`, or -1 when a word is unknown (each printed).
int PadGestureParse(const char *text, uint32_t *snes_mask, uint32_t *pad_mask, const char *log_name,
                    const char *key_name);
// Sets the gesture from `text` (null or empty: `default_text`); "none"
// disables it; an unusable chord falls back to the default.
void PadGestureConfigure(PadGesture *g, const char *text, const char *default_text, const char *log_name,
                         const char *key_name);
// True on the test at which the chord becomes complete. `snes_bits` are
// player 1's SNES buttons from every source, `pad_buttons` seat 0's pressed
// gamepad buttons.
bool PadGesturePressed(PadGesture *g, uint32_t snes_bits, uint32_t pad_buttons);
