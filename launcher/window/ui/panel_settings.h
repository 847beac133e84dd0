// The settings panels: the display and audio cards, the hot-key card, the
// achievements sign-in card, the other consoles' input switches and the
// controller view's card. The registry lists them; the Settings and
// Controller views place them.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

void panel_video_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_audio_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_hotkeys_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_achievements_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_input_draw(LauncherModel *model, const LauncherTheme &theme);
void panel_controller_config_draw(LauncherModel *model, const LauncherTheme &theme);

int avail_achievements(const LauncherModel *model);
int avail_input(const LauncherModel *model);

// True when the model offers no display row beyond the plain set (scale,
// fullscreen, linear filtering): the card may then fill the height the
// two-column Settings view gives it.
bool panel_video_compact(const LauncherModel *model);
// True when the model offers no audio row beyond sample rate and volume.
bool panel_audio_compact(const LauncherModel *model);

// Hot-key table columns for an available width: one per 280 pixels, 1..3.
int hotkey_columns(float available_width);
// The hot keys the card shows, bit n for hot key n: the gamepad-chord mask
// when chords are on, else the profile's (0x7FF without one) with the
// solar keys when the solar sensor is offered.
uint32_t hotkeys_shown_mask(const LauncherModel *model);

// One labelled text field of the sign-in form, the field at the right edge.
void ra_text_field(const char *label, const char *id, char *buffer, size_t size, bool secret,
                   const LauncherTheme &theme);
