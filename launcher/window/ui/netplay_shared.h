// What every netplay page shares: the entry guard over the service table,
// the per-frame lobby snapshot, error intake, host addresses, match start
// and launch, joining and listing lobbies, the chat panel, the player menu,
// country flags, mode cards and read-only copyable fields. Every function
// that takes the model returns at once, touching nothing, unless netplay is
// enabled and the table is there; every slot is tested before it is called.
// Main thread only, inside a Dear ImGui frame where they draw.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/zazuro_launcher_netplay.h"

struct LauncherModel;
struct LauncherTheme;

// The room as one frame sees it; nothing of it outlives the frame.
struct LobbySnapshot {
  NetplayMember players[8];
  uint8_t player_occupied[8];
  NetplayMember spectators[4];
  uint8_t spectator_occupied[4];
  int32_t seat_count;          // 2..8
  int32_t spectator_capacity;  // 0..4
  int32_t first_spectator_slot;
  int32_t seated_count;
  int32_t guests_missing_mods;
  char guests_missing_mods_names[160];  // joined by ", "
  uint8_t local_is_host;
  uint8_t link_layout;
};

// The four things a chat panel works on, with the argument lists of the
// lobby chat slots; the server chat fills it from its own slots.
struct ChatPanelIo {
  void *user;
  int (*send)(void *user, const char *text);
  int (*count)(void *user);
  int (*line)(void *user, int index, NetplayChatLine *out);
};

// The room's match settings were read from the service since the room was
// entered.
extern bool g_lobby_settings_synced;

// The table when the model may call it (netplay enabled and a table given),
// else null.
const ZazuroLauncherCNetplayCallbacks *np_table(const LauncherModel *model);

// A record is read only after it is terminated: the service may fill a text
// field to its last byte.
void np_seal(NetplayMember &r);
void np_seal(NetplayChatLine &r);
void np_seal(NetplayHostAddress &r);
void np_seal(NetplayLobbyInfo &r);
void np_seal(NetplayLobbyMod &r);
void np_seal(NetplayOnlinePlayer &r);
void np_seal(NetplayQueueInfo &r);
void np_seal(NetplayMatchOffer &r);

// --- Rules ---

// Player seats: a capacity of 2 or more from the service, else the
// remembered count when 1 or more, else the profile's players (0: none);
// always 2..8.
int np_seat_count(int service_capacity, int remembered, int profile_players);
// Spectator places: up to 4 while the table is enabled and its first slot
// is 1 or more, else 0.
int np_spectator_places(bool enabled, int capacity, int first_slot);
// The input delay chosen at match start from the highest peer latency
// (0: none known), and the prediction window that goes with a delay.
int np_auto_input_delay(bool rollback, int latency_ms);
int np_auto_prediction(int delay);
// Skips the leading spaces of `input` and removes its trailing spaces in
// place; the message to send, or null when nothing is left (the input is
// then unchanged).
const char *np_chat_trim(char *input);
// The two letters of a country code, upper-cased; false unless both are
// letters.
bool np_country_letters(const char *code, char *first, char *second);

// --- Service routines ---

void np_lobby_snapshot(LauncherModel *model, const ZazuroLauncherCNetplayCallbacks *table, LobbySnapshot *snapshot);
// The newest lobby error code as a message, then the service's error is
// cleared; no code leaves everything as it is.
void np_ingest_last_error(LauncherModel *model, const ZazuroLauncherCNetplayCallbacks *table);
void np_refresh_host_ip(LauncherModel *model);
void np_try_launch(LauncherModel *model);
void np_join_selected(LauncherModel *model);
void np_connect_and_list(LauncherModel *model);
// The host's PLAY in the lobby: match settings from the peers' latency,
// the mods-ready mark, then the start and, when ready, the launch.
void np_start_match(LauncherModel *model);

// --- Drawing ---

// A chat log with its input line over `io`, all ids under `id`. `input` is
// 256 bytes; `last_sequence` and `refocus` belong to the caller's chat.
void draw_chat_panel(LauncherModel *model, const LauncherTheme &theme, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *failure_text,
                     char *input, int *last_sequence, bool *refocus);
// A two-letter code as a flag (or "[XY]" without a way to draw one), then
// the cursor on the same line; anything but two letters draws nothing.
void np_draw_country_flag(const LauncherTheme &theme, const char *code);
// The right-click menu of the item drawn just before, online only.
void np_player_menu(LauncherModel *model, const LauncherTheme &theme, const char *account_id, const char *name,
                    const char *message_id);
// A clickable card 150 px high; true when clicked.
bool np_mode_card(const LauncherTheme &theme, const char *id, const char *title, const char *text, float width,
                  bool highlighted);
// A button showing `text` exactly as given: text from the service or the
// user may hold "##", which a widget label would take for the start of its
// id and not show. `id` is the button's id; true when pressed.
bool np_text_button(const char *id, const char *text, float width, float height);
// A read-only field whose text can be selected and copied.
void np_copyable_readonly_input(const char *id, char *buffer, size_t size, const LauncherTheme &theme);

// View 7's frame: the service is polled, its errors taken in and a ready
// launch taken; then the room itself (lobby_room.h).
void draw_lobby(LauncherModel *model, const LauncherTheme &theme);
