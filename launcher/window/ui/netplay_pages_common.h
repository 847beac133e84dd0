// What the netplay pages and their footers share inside this folder.
#pragma once
#include <imgui.h>

#include <cstddef>

#include "launcher/zazuro_launcher_netplay.h"

struct LauncherModel;
struct LauncherTheme;

namespace np_pages {

constexpr int kAccent = 10, kText = 11, kMuted = 12, kOk = 13, kWarn = 14;

ImVec4 col(const LauncherTheme &t, int n);
// The tooltip of the item just drawn, also while it is disabled.
void tooltip(const char *text);
// `sign_in_state`, 0 without the table or the slot.
int sign_in_state(const ZazuroLauncherCNetplayCallbacks *np);
// The account name into `out` when signed in (state 2) with a non-empty
// name; else `out` is emptied and false.
bool signed_in_account(const ZazuroLauncherCNetplayCallbacks *np, char *out, size_t size);
// The "Player Name" dialog asked for, its buffer holding the account name
// when signed in, else the player name.
void open_name_dialog(LauncherModel *m);
// Connects and lists as the page does on entry, and forgets the selection.
void connect_and_list(LauncherModel *m);

}  // namespace np_pages
