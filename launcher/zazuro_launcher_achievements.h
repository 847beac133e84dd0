// The achievements service table a host may hand to the launcher through
// its descriptor. Every function is optional; a missing one makes its
// control a no-op. Nothing in this program supplies the table.
#pragma once
#include <cstddef>

struct ZazuroLauncherCAchievements {
  int (*enabled)(void);  // non-zero when achievements are switched on
  void (*set_enabled)(int on);
  void (*login)(const char *user, const char *password);
  void (*logout)(void);
  int (*logged_in)(void);
  void (*status)(char *buf, size_t size);       // one status line
  void (*game_status)(char *buf, size_t size);  // one line about the current game
};
