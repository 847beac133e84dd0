/*
 * Fills the achievements interface with calls that do nothing: the queries answer 0, and the two
 * status functions write a fixed text.
 */
#include "host/loop/snes_ra.h"

#include <cstdio>

namespace {
void put(char *buffer, size_t size, const char *text) {
  // Longer text is cut to fit and still ends in a zero; a size of 4 leaves "Dis".
  if (buffer && size) std::snprintf(buffer, size, "%s", text);
}
}  // namespace

void SnesRa_Init(const char *, const char *) {}
void SnesRa_Shutdown() {}
void SnesRa_SetEnabled(int) {}
int SnesRa_Enabled() { return 0; }
void SnesRa_LoadGameFromFile(const char *) {}
void SnesRa_SetBlocked(const char *) {}
void SnesRa_Frame() {}
void SnesRa_Idle() {}
void SnesRa_Login() {}
void SnesRa_Logout() {}
int SnesRa_LoggedIn() { return 0; }
void SnesRa_Status(char *buffer, size_t size) { put(buffer, size, "Disabled in this edition"); }
void SnesRa_GameStatus(char *buffer, size_t size) { put(buffer, size, "Local LumeraiAchievements is independent"); }
