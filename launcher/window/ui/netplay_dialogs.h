// The netplay front end's modal dialogs: the player name, the network
// settings, hosting, the locked-lobby password, Direct IP joining, the
// automatch queue choice and match offer, the moderation list and message
// reports. Each opens while its request flag is set; its buttons' work is
// in the plain functions below, so it runs the same from a click and from a
// test. Main thread only; the drawing happens inside a Dear ImGui frame.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// The dialogs' own state that the model does not carry. The pages that
// raise a dialog set its flag here.
struct NetplayDialogState {
  char name_edit[64];        // the Player Name field
  bool name_asked;           // the netplay page asked for a name once
  bool settings_open;        // Network Settings
  char host_password[64];    // Host Lobby
  bool host_lan_only;
  bool direct_open;          // Join Direct
  char direct_password[64];
  bool automatch_open;       // the queue choice
  bool match_found;          // Match found was opened for the current offer
  char report_message[128];  // Report Message's failure line
};
extern NetplayDialogState g_np_dialogs;

// The port probes the dialogs run before hosting or joining, replaceable so
// a test can make them fail without holding dozens of real ports.
struct NetplayPortProbes {
  int (*port_available)(int port);
  int (*find_free_port)(int first, int count);
  int (*prepare_guest_bind)(char *buffer, size_t size);
};
extern NetplayPortProbes g_np_port_probes;  // the real probes of netplay_ports.h

// ---- Rules ------------------------------------------------------------------

// A typed port: 1..65535 in decimal digits only (no sign, no spaces).
bool np_port_text_ok(const char *text);
// "Create Lobby" may be pressed: a valid port and an address that is known.
bool np_host_inputs_ok(const char *port_text, const char *shown_address);
// The highest max-players choice for a title of `title_players` (0: unknown).
int np_max_players_limit(int title_players);
// Whether the title lets the player choose the count at all.
bool np_max_players_choosable(int title_players);
// A lobby name that still carries the default of `old_player_name` (or is
// empty) follows a new player name.
bool np_lobby_name_follows_player(const char *lobby_name, const char *old_player_name);
// A report reason index as the dialog uses it: anything outside 0..6 is 0.
int np_report_reason(int index);
const char *np_report_reason_key(int index);
const char *np_report_reason_label(int index);
constexpr int kNpReportReasonCount = 7;
// The footer's automatch label for `state` (1 queued) and the queue time.
void np_automatch_label(int state, int queue_seconds, char *out, size_t size);

// ---- Actions (each true when its dialog closes) ----------------------------

// The footer's "Host Lobby": the name dialog for a nameless guest, else the
// host dialog with the host addresses refreshed.
void np_open_host_lobby(LauncherModel *model);
bool np_name_save(LauncherModel *model);
void np_name_cancel(LauncherModel *model);
bool np_network_settings_save(LauncherModel *model);
bool np_host_create(LauncherModel *model);
// The Host Lobby dialog's message line (empty while it is closed).
const char *np_host_create_status();
bool np_join_locked(LauncherModel *model);
bool np_join_direct(LauncherModel *model);
bool np_send_report(LauncherModel *model);

// ---- Drawing ----------------------------------------------------------------

// Every netplay dialog whose flag is set, in the frame's dialog order.
void draw_netplay_dialogs(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_host_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_report_modal(LauncherModel *model, const LauncherTheme &theme);
