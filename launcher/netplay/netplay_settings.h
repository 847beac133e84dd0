// "saves/netplay/network settings" (no extension, a space in the name), in
// the working folder: the lobby server URL and the preferred host address
// and port, remembered between runs as "key=value" lines.
#pragma once
#include <cstdio>

struct LauncherModel;

// Creates "saves" and "saves/netplay" (failures ignored) and replaces the
// file with the model's lobby server URL, preferred host address (the
// shown one when none is preferred) and port text. Nothing for a null model
// or a file that cannot be written; nothing is reported.
void np_save_network_settings(const LauncherModel *model);

// Reads the file over the model: "lobby_url" sets the lobby server URL,
// "preferred_ip" the shown and the preferred host address, "preferred_port"
// the port text. Keys match exactly; empty values and other keys are
// ignored. True when the file was there to read. Handing the URL to the
// netplay service and refreshing the host addresses are the caller's.
bool np_read_network_settings(LauncherModel *model);
// The same over an open stream.
void np_read_network_settings_from(LauncherModel *model, FILE *file);
