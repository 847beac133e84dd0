// What the lobby room's two files share: theme colours by number, the
// tooltip helper, bounded reads of record texts, and the two dialogs drawn
// from lobby_room_dialogs.cpp.
#pragma once
#include <imgui.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/lobby_room.h"

constexpr int kLobbyBorder = 6, kLobbyAccent = 10, kLobbyText = 11, kLobbyMuted = 12, kLobbyOk = 13, kLobbyWarn = 14;

inline ImVec4 lobby_col(const LauncherTheme &t, int n) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3]);
}
inline ImU32 lobby_u32(const LauncherTheme &t, int n) { return ImGui::ColorConvertFloat4ToU32(lobby_col(t, n)); }

// The hovered item's tooltip; the text is shown as it is, never as a format.
inline void lobby_tooltip(const char *text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// A service text never read past its field, whether terminated or not.
template <size_t N>
std::string lobby_field(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

void draw_lobby_settings_dialog(LauncherModel *model, const LauncherTheme &theme, LobbyRoomState &state);
void draw_lobby_mods_dialog(LauncherModel *model, const LauncherTheme &theme, LobbyRoomState &state);
