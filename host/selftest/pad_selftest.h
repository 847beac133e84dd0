// Pad self-tests: a virtual gamepad pressed on a fixed schedule of frames
// checks, without a person, that pad gestures open and close the state
// browser and rewind, that a state-menu pad binding opens its menu while an
// ordinary Select+R still reaches the game, that a button opens the overlay
// screen, and (probe mode) what every pad control and bound key produces.
// A failed test makes the process exit with status 4.
#pragma once
#include <cstddef>
#include <cstdint>

extern void *g_selftest_pad;  // the opened virtual joystick
extern int g_selftest_pad_frame;
extern int g_selftest_lumerai;
extern int g_pad_probe;
extern int g_pad_probe_seat;
extern int g_selftest_pad_phase;
extern uint32_t g_selftest_pad_opened;
extern int g_selftest_save_opens;
extern int g_selftest_rewind_opens;
extern int g_selftest_pad_guard_seen;
extern int g_selftest_pad_failed;

void OverlaySelftestPadAttach();
void OverlaySelftestPadMainTick(uint32_t frame);
void OverlaySelftestPadTick(int pump);
void SelftestPadReleaseAll();
// The overlay-screen test's share of the overlay screen's pass `pass`
// (from 0): marks the screen opened, presses its controls on the schedule,
// and at pass 140 fails the test and ends the run (clears *running).
void LumeraiSelftestPadPass(int pass, bool *running);
void SelftestPadBinding(int code);
// The names of the set bits of a 12-bit guest button word joined by "+",
// or "-" (at most 95 characters).
void PadProbeBits(uint32_t bits, char text[96]);

// The virtual pad's platform side (SDL).
// The pad asks to sit on `player` (0-based) when the gamepad layer seats it.
void *SelftestPadOpen(const char *name, int player);
void SelftestPadButton(void *pad, int button, bool down);
void SelftestPadAxis(void *pad, int axis, int value);
