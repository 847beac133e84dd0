// The in-game settings menu: one flat list of rows that the host and the
// game fill at start-up and that the player edits while the game is frozen.
// The frozen-game loop feeds it input once per pass and presents its 512 x 448
// image over the frozen picture.
#pragma once
#include <cstdint>

enum SnesSettingKind : int32_t {
  kSettingTitle = 0,
  kSettingText = 1,
  kSettingToggle = 2,
  kSettingChoice = 3,
  kSettingNumber = 4,
  kSettingAction = 5,
};

// One row; the table keeps a copy, so every pointer must live as long as the process.
struct SnesSettingsMenuItem {
  int32_t kind;
  const char *label;
  int (*get)(void *ctx);
  void (*set)(void *ctx, int value);
  void (*value_text)(void *ctx, int value, char *buf, int size);
  const char *const *choices;
  int32_t choice_count;
  int32_t min;
  int32_t max;
  int32_t step;
  void (*action)(void *ctx);
  void *ctx;
  int32_t next_launch;
  int32_t confirm;
};

constexpr int kSettingsMaxRows = 96;
constexpr int kSettingsMenuW = 512, kSettingsMenuH = 448;

int snes_settings_menu_add(const SnesSettingsMenuItem *item);
void snes_settings_menu_clear();
int snes_settings_menu_count();
int snes_settings_menu_open();
void snes_settings_menu_close();
int snes_settings_menu_is_open();
int snes_settings_menu_take_dirty();
void snes_settings_menu_poll_nav(uint32_t buttons, uint32_t now_ms);
void snes_settings_menu_handle_key(uint32_t key, int repeat);
int snes_settings_menu_overlay_image(uint32_t **pixels, int *width, int *height);

// Start-up and tests: no rows, closed, nothing selected or scrolled.
void snes_settings_menu_reset();
