// The netplay front end before a room: the mode choice (view 8), the
// sign-in page (view 9), the lobby list with the players online and the
// server chat (view 3), the footers of views 3 and 7 and the netplay items
// of the top bar. Every page and footer draws without a table (then only
// the texts and the actions that need no slot); every slot is tested before
// it is called. Main thread only, inside a Dear ImGui frame.
#pragma once
#include <cstddef>

#include "launcher/window/ui/lobby_room.h"
#include "launcher/window/ui/netplay_dialogs.h"
#include "launcher/zazuro_launcher_netplay.h"

struct LauncherModel;
struct LauncherTheme;

// What these pages keep between frames beside the model. The requests they
// raise for the dialogs live in the dialogs' own state (g_np_dialogs) and
// the lobby room's (lobby_room_state()).
struct NetplayPageState {
  char server_chat_input[256];
  int server_chat_sequence;
  bool server_chat_refocus;
};
extern NetplayPageState g_np_pages;

void draw_netplay_mode(LauncherModel *model, const LauncherTheme &theme);  // view 8
void draw_sign_in(LauncherModel *model, const LauncherTheme &theme);       // view 9
void draw_netplay(LauncherModel *model, const LauncherTheme &theme);       // view 3

// The top bar's netplay item at the bar's right edge `right` and top `top`:
// view 7 its mods summary, views 3 and 8 with netplay the player-name
// button left of "< Back". True when "< Back" is still the caller's to draw.
bool draw_netplay_top_bar(LauncherModel *model, const LauncherTheme &theme, float right, float top);

// The footers, at the row's left `x`, top `y` and width `w` (screen
// coordinates). The lobby footer draws nothing without netplay.
void draw_netplay_footer(LauncherModel *model, const LauncherTheme &theme, float x, float y, float w);
void draw_lobby_footer(LauncherModel *model, const LauncherTheme &theme, float x, float y, float w);

// Back from the lobby room to the lobby list, however the room was left
// ("Leave Lobby", or the service ending the lobby): none of the room's
// dialogs open, the settings read again next time, the server asked again.
void np_room_left(LauncherModel *model);

// The footer's "Host Lobby" and automatch actions.
void np_host_lobby_action(LauncherModel *model);
void np_automatch_action(const ZazuroLauncherCNetplayCallbacks *table, bool queued, LauncherModel *model);

// The text after a listed lobby's name ("" for an open ordinary lobby).
const char *np_lobby_suffix(const NetplayLobbyInfo &lobby);

// The file-level marks of the pages, back to a fresh process (tests).
void np_pages_reset();
