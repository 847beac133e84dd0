// The online achievements service: an empty interface in this edition. The
// loop still calls it where a working service would run.
#pragma once
#include <cstddef>

void SnesRa_Init(const char *window_title, const char *version);
void SnesRa_Shutdown();
void SnesRa_SetEnabled(int flag);
int SnesRa_Enabled();
void SnesRa_LoadGameFromFile(const char *path);
void SnesRa_SetBlocked(const char *reason);
void SnesRa_Frame();
void SnesRa_Idle();
void SnesRa_Login();
void SnesRa_Logout();
int SnesRa_LoggedIn();
// "Disabled in this edition" into a non-null buffer of non-zero size.
void SnesRa_Status(char *buffer, size_t size);
// "Local LumeraiAchievements is independent" under the same condition.
void SnesRa_GameStatus(char *buffer, size_t size);
