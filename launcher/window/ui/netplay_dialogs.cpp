// The netplay dialogs. Every text that comes from the service (names,
// lobby and queue labels, errors) is drawn as plain text, never as a
// format, and is copied into a field of known size before it is shown.
#include "launcher/window/ui/netplay_dialogs.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_setup.h"
#include "launcher/model/model_text.h"
#include "launcher/netplay/netplay_moderation.h"
#include "launcher/netplay/netplay_ports.h"
#include "launcher/netplay/netplay_settings.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/emoji_text.h"
#include "launcher/window/ui/netplay_shared.h"

using launcher_text::copy_text;
using launcher_text::copy_text_or;

// Holds the dialog state kept outside the LauncherModel: open flags, the edit and password
// buffers, and the report error line. The other open flags (name, host, password prompt,
// moderation, report) live in the model, so a change to how dialogs open or close has to look at
// both places.
NetplayDialogState g_np_dialogs = {};
// np_host_create, np_join_locked and np_join_direct reach the UDP checks through this table, not
// by direct calls, so replacing a pointer here changes what they use.
NetplayPortProbes g_np_port_probes = {launcher_udp_port_available, launcher_udp_find_free_port,
                                      launcher_udp_prepare_guest_bind};

namespace {

// Slot numbers handed to launcher_theme_color through col(); they must stay in step with the
// theme's own colour order.
constexpr int kAccent = 10, kText = 11, kMuted = 12, kOk = 13, kWarn = 14;

// The error line under the host dialog's buttons. np_host_create fills it on failure and empties
// it on success; the modal empties it on Cancel and in each frame in which it is not showing.
char host_create_status[160];

struct Reason {
  const char *key, *label;
};
// The model stores a reason as an index into this table, the service receives the key, and the
// label goes through tr() for display. Entry 0 is also the fallback for an index out of range, so
// reordering changes both the default and the meaning of an index already held.
constexpr Reason kReasons[kNpReportReasonCount] = {
    {"harassment", "Harassment"},   {"hate_speech", "Hate speech"}, {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"},          {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

constexpr const char *kNameRefused = "That name can't be used. Please pick another one.";
constexpr const char *kNoGuestPort = "No free UDP port near 7778. Try again.";

const char *tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 col(const LauncherTheme &t, int n) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3]);
}

// TextUnformatted prints percent signs as they are, which matters because names and errors from
// the service pass through here. A null text draws as an empty line.
void text_in(const LauncherTheme &t, int colour, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, col(t, colour));
  ImGui::TextUnformatted(text ? text : "");
  ImGui::PopStyleColor();
}

void wrapped_in(const LauncherTheme &t, int colour, const char *text, float wrap_width) {
  ImGui::PushStyleColor(ImGuiCol_Text, col(t, colour));
  // ImGui takes the wrap position as an x within the window, not as a width, so the cursor's x is
  // added to make wrap_width count from where the text starts.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
  ImGui::TextUnformatted(text ? text : "");
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// Opens `title` in the frame its flag is first found set, centred and
// sized to its content; false when it is not showing.
bool begin_dialog(const char *title, bool requested, float width = 0.0f) {
  // The title is also the popup's ID. For most dialogs `requested` stays true as long as they are
  // up, so the IsPopupOpen test keeps OpenPopup from being called again in each of those frames. A
  // caller must call EndPopup exactly when this function returned true.
  if (requested && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  // Appearing applies the position just when the window comes up, so a dialog the player has
  // dragged stays where it was put. The 0.5 pivot places the window's middle, not its corner, on
  // the viewport's centre.
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // Equal minimum and maximum widths pin the width, while the height stays free to follow the
  // content under AlwaysAutoResize.
  if (width > 0.0f) ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
  return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// A service text copied into a field of known size: it may change or go
// away at the service's next call.
template <size_t N>
void take(char (&dst)[N], const char *src) {
  copy_text(dst, src);
}

// Gives null for a missing table or slot. The caller reads the slot out of np before this null
// check can run, so it must already know np is set, or choose the slot with a test of its own as
// the settings dialog's Cancel does.
const char *service_text(const ZazuroLauncherCNetplayCallbacks *np, const char *(*slot)(void *)) {
  if (!np || !slot) return nullptr;
  return slot(np->user);
}

// The states as draw_sign_in uses them: 1 is waiting for the browser, 2 is signed in, 3 has an
// error to show, and the rest just offer the sign-in. A service without this call counts as 0.
int sign_in_state(const ZazuroLauncherCNetplayCallbacks *np) {
  return np && np->sign_in_state ? np->sign_in_state(np->user) : 0;
}

// True implies that np is not null; account_name and the signed-in branch of np_name_save
// dereference np on the strength of that.
bool signed_in(const ZazuroLauncherCNetplayCallbacks *np) { return sign_in_state(np) == 2; }

// The signed-in account's name, empty when there is none.
void account_name(const ZazuroLauncherCNetplayCallbacks *np, char (&out)[64]) {
  out[0] = '\0';
  if (signed_in(np)) take(out, service_text(np, np->account_name));
}

// Without a service or without its name check, no name is refused.
bool refused(const ZazuroLauncherCNetplayCallbacks *np, const char *name) {
  return np && np->name_rejected && np->name_rejected(np->user, name) != 0;
}

int title_players(const LauncherModel *m) { return m->players; }

// Seat count for a joined room whose record does not give one: 0 or 1 becomes 2, 4 stays 4, 12
// becomes 8.
int guest_seats(const LauncherModel *m) {
  return m->players <= 0 ? 2 : std::clamp(int(m->players), 2, 8);
}

// Range-checked: a digit run is read no further than the value can still
// be a port, so a long one never wraps into range.
long port_value(const char *text) {
  if (!text || !*text) return -1;
  long value = 0;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    // value is at most 65535 before this step, so the result is at most 655359 and fits even a
    // 32-bit long. "70000" passes 7000, reaches 70000 and is refused by the next line.
    value = value * 10 + (*p - '0');
    if (value > 65535) return -1;
  }
  return value;
}

}  // namespace

// ---- Rules ------------------------------------------------------------------

bool np_port_text_ok(const char *text) { return port_value(text) >= 1; }

// The address field can hold the words "Unavailable" or "Detecting..." in place of an address, and
// neither may be hosted on. The comparison is exact and untranslated, so whatever writes those
// words must keep the same spelling.
bool np_host_inputs_ok(const char *port_text, const char *shown_address) {
  if (!np_port_text_ok(port_text) || !shown_address || !shown_address[0]) return false;
  return std::strcmp(shown_address, "Unavailable") != 0 && std::strcmp(shown_address, "Detecting...") != 0;
}

// The host side's counterpart of guest_seats: a title with an unknown count (0 or less) or one
// player gets 2, and one with more than 8 is held to 8.
int np_max_players_limit(int players) { return players <= 0 ? 2 : std::clamp(players, 2, 8); }

// Up to 2 players np_max_players_limit gives 2, which is also the minimum, so there is nothing to
// choose.
bool np_max_players_choosable(int players) { return players >= 3; }

// Tells a lobby name that was filled in automatically from one the player typed. With the old name
// "Player1", an empty name or "Player1's Lobby" may be replaced, while "Friday games" is kept. The
// format must match the one in np_open_host_lobby and np_name_save, or default names stop
// following a rename.
bool np_lobby_name_follows_player(const char *lobby_name, const char *old_player_name) {
  if (!lobby_name || !lobby_name[0]) return true;
  char old_default[96];
  std::snprintf(old_default, sizeof old_default, "%s's Lobby", old_player_name ? old_player_name : "");
  return std::strcmp(lobby_name, old_default) == 0;
}

// An index out of range falls back to entry 0, so the key and label lookups below stay inside
// kReasons whatever the model holds.
int np_report_reason(int index) { return index >= 0 && index < kNpReportReasonCount ? index : 0; }
const char *np_report_reason_key(int index) { return kReasons[np_report_reason(index)].key; }
const char *np_report_reason_label(int index) { return kReasons[np_report_reason(index)].label; }

void np_automatch_label(int state, int queue_seconds, char *out, size_t size) {
  if (!out || size == 0) return;
  char raw[80];
  // A negative time counts as 0. Minutes do not roll over into hours: 75 seconds shows as 1:15 and
  // 3600 as 60:00.
  const int seconds = std::max(queue_seconds, 0);
  if (state == 1)
    std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s %d:%02d", tr("Queued"), seconds / 60, seconds % 60);
  else
    std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s", tr("Automatch"));
  // The raw label holds UTF-8 emoji bytes, so it passes through emoji_display before it is shown.
  // The limit is the smaller of the caller's buffer and the 80 bytes of raw.
  emoji_display(raw, out, std::min(size, sizeof raw));
}

// ---- Actions ----------------------------------------------------------------

void np_open_host_lobby(LauncherModel *model) {
  if (!model) return;
  LauncherModel &m = *model;
  // The checks run from the disc to the name before anything is connected or opened. A failed disc
  // check leaves its text in np_status and the host dialog closed.
  if (!launcher_model_netplay_disc_ok(&m)) {
    copy_text(m.np_status, "Mount the supported .cue dump before hosting.");
    return;
  }
  const ZazuroLauncherCNetplayCallbacks *np = np_table(&m);
  char account[64];
  account_name(np, account);
  // A lobby needs a name to host under, from the account or the local player name. With neither,
  // the name dialog opens in place of the host dialog; np_name_save does not open the host dialog
  // itself afterwards.
  if (!account[0] && !m.np_player_name[0]) {
    copy_text(g_np_dialogs.name_edit, m.np_player_name);
    m.np_name_message[0] = '\0';
    m.np_name_dialog_open = true;
    return;
  }
  // The LAN choice is copied when the dialog opens, and np_host_create reads the copy, so a later
  // change of np_mode does not alter a lobby already being set up. Mode 1 is LAN and skips the
  // connection to the lobby server.
  g_np_dialogs.host_lan_only = m.np_mode == 1;
  if (!g_np_dialogs.host_lan_only) np_connect_and_list(&m);
  np_refresh_host_ip(&m);
  // A lobby name that is already there is kept. The default prefers the account name over the
  // local player name.
  if (!m.np_lobby_name[0])
    std::snprintf(m.np_lobby_name, sizeof m.np_lobby_name, "%s's Lobby", account[0] ? account : m.np_player_name);
  // Cleared at each opening, so a password from an earlier lobby is not carried into the next one
  // unnoticed.
  g_np_dialogs.host_password[0] = '\0';
  m.np_host_dialog_open = true;
}

bool np_name_save(LauncherModel *model) {
  LauncherModel &m = *model;
  const ZazuroLauncherCNetplayCallbacks *np = np_table(&m);
  const char *name = g_np_dialogs.name_edit;
  // An empty or refused name returns false and leaves the dialog open for another try. After that
  // the path splits: a guest's name is stored in the model, while a signed-in player's goes to the
  // account.
  if (!name[0]) return false;
  if (refused(np, name)) {
    copy_text(m.np_name_message, kNameRefused);
    return false;
  }
  if (!signed_in(np)) {
    char old_name[64];
    // The old name has to be saved before it is overwritten, because the lobby name test below
    // rebuilds the old default from it. Renaming "Player1" to "Player2" then turns "Player1's
    // Lobby" into "Player2's Lobby".
    copy_text(old_name, m.np_player_name);
    copy_text(m.np_player_name, name);
    if (np_lobby_name_follows_player(m.np_lobby_name, old_name))
      std::snprintf(m.np_lobby_name, sizeof m.np_lobby_name, "%s's Lobby", m.np_player_name);
    if (np && np->set_player_name) np->set_player_name(np->user, m.np_player_name);
  } else {
    // np needs no null test in this branch, since signed_in is false without it. The account
    // change goes first: if the service turns it down, set_player_name is not called and the
    // dialog stays open. np_player_name, the guest name, is left as it was.
    if (np->set_account_name && np->set_account_name(np->user, name) != 0) {
      copy_text(m.np_name_message, kNameRefused);
      return false;
    }
    if (np->set_player_name) np->set_player_name(np->user, name);
  }
  m.np_name_dialog_open = false;
  m.np_name_message[0] = '\0';
  return true;
}

void np_name_cancel(LauncherModel *model) {
  LauncherModel &m = *model;
  char account[64];
  account_name(np_table(&m), account);
  // Puts the edit field back to the name in use, the account's when signed in and otherwise the
  // local one, so abandoned typing does not show up at the next opening.
  copy_text(g_np_dialogs.name_edit, account[0] ? account : m.np_player_name);
  m.np_name_dialog_open = false;
  m.np_name_message[0] = '\0';
  // With no player name stored, cancelling also leaves the current view for the dashboard.
  // name_asked is reset with it, so the question counts as not yet asked.
  if (!m.np_player_name[0]) {
    g_np_dialogs.name_asked = false;
    launcher_model_set_view(&m, kViewDashboard);
  }
}

bool np_network_settings_save(LauncherModel *model) {
  LauncherModel &m = *model;
  // An empty server address is refused here as well as by the disabled Save button, because Enter
  // in the field reaches this function without the button.
  if (!m.np_lobby_server[0]) return false;
  const ZazuroLauncherCNetplayCallbacks *np = np_table(&m);
  // The new address must reach the service before np_connect_and_list below, or the connection
  // would be made with the old one.
  if (np && np->set_lobby_server_url) np->set_lobby_server_url(np->user, m.np_lobby_server);
  np_save_network_settings(&m);
  // Sends a non-empty player name first, as a reconnection must.
  np_connect_and_list(&m);
  g_np_dialogs.settings_open = false;
  return true;
}

const char *np_host_create_status() { return host_create_status; }

bool np_host_create(LauncherModel *model) {
  LauncherModel &m = *model;
  // Repeats the Create button's test, so the rules also hold for a caller other than the dialog.
  // From here to the host_lobby call a failure returns false, which keeps the dialog open with the
  // player's input intact.
  if (!np_host_inputs_ok(m.np_port, m.np_host_address)) return false;
  const ZazuroLauncherCNetplayCallbacks *np = np_table(&m);
  // An empty lobby name skips the check because "Netplay Lobby" takes its place further down. A
  // refusal is written to np_lobby_name_message, which the dialog shows under the name field, not
  // to the status line below the buttons.
  if (m.np_lobby_name[0] && refused(np, m.np_lobby_name)) {
    copy_text(m.np_lobby_name_message, "That lobby name can't be used. Please rename the lobby.");
    return false;
  }
  if (!launcher_model_netplay_disc_ok(&m)) {
    copy_text(host_create_status, "Disc TOC not valid for netplay.");
    return false;
  }
  if (!np || !np->host_lobby) return false;
  const bool lan = g_np_dialogs.host_lan_only;
  if (!lan) np_connect_and_list(&m);

  char endpoint[96];
  std::snprintf(endpoint, sizeof endpoint, "%s:%s", m.np_host_address[0] ? m.np_host_address : "127.0.0.1",
                m.np_port[0] ? m.np_port : "7777");
  const int port = launcher_endpoint_port(endpoint);
  char busy[160], no_free[160];
  // Both port messages are built ahead because each can be needed twice: when the probe fails, and
  // when host_lobby itself answers -4. They quote the port as the player typed it.
  std::snprintf(busy, sizeof busy, "Port %s is already in use. Choose a different port for this LAN lobby.",
                m.np_port);
  std::snprintf(no_free, sizeof no_free, "No free UDP port near %s. Try again.", m.np_port);
  // An online lobby may move to another port: if 7777 is taken and the probe returns 7778, the
  // endpoint is rewritten to end in :7778. A LAN lobby must get exactly the port asked for, so a
  // port in use is an error there. A negative probe result means no free port was found.
  if (!lan) {
    const int free_port = g_np_port_probes.find_free_port(port, 32);
    if (free_port < 0 || (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
      copy_text(host_create_status, no_free);
      return false;
    }
  } else if (!g_np_port_probes.port_available(port)) {
    copy_text(host_create_status, busy);
    return false;
  }

  const char *name = m.np_lobby_name[0] ? m.np_lobby_name : "Netplay Lobby";
  // The dialog already holds the count to the title's limit; this clamp to 2..8 covers a value
  // that did not come through the dialog.
  m.np_max_players = std::clamp(int(m.np_max_players), 2, 8);
  // Rollback, prediction and input delay are handed over before host_lobby, so the service already
  // has them when the lobby is created. Each call is optional.
  if (np->set_rollback_enabled) np->set_rollback_enabled(np->user, m.np_rollback ? 1 : 0);
  if (np->set_input_prediction) np->set_input_prediction(np->user, m.np_prediction);
  if (np->set_input_delay) np->set_input_delay(np->user, m.np_input_delay);
  // endpoint is passed as a writable buffer, and the service may put a different port in it; the
  // code after the error checks reads the result back.
  const int r = np->host_lobby(np->user, name, endpoint, g_np_dialogs.host_password, &m.settings, lan ? 1 : 0,
                               m.np_max_players);
  // A port that was free for the probe can still be taken by the time the service wants it, so -4
  // reports the same port messages as the probe does.
  if (r == -4) {
    copy_text(host_create_status, lan ? busy : no_free);
    return false;
  }
  if (r != 0) {
    copy_text(host_create_status, "Could not create lobby.");
    return false;
  }
  // The service may have moved the lobby to another port.
  endpoint[sizeof endpoint - 1] = '\0';
  // The last colon separates the port, so colons within the address do no harm: "host:7778" puts
  // "7778" in np_port. This precedes np_save_network_settings, so the model already holds the port
  // really in use when the settings are saved.
  if (const char *colon = std::strrchr(endpoint, ':')) copy_text(m.np_port, colon + 1);
  copy_text(m.np_room_address, endpoint);
  copy_text(m.np_preferred_host_address, m.np_host_address);
  np_save_network_settings(&m);
  m.np_lobby_seats = m.np_max_players;
  host_create_status[0] = '\0';
  // Without a lobby server the room can only be a LAN one.
  if (lan || !np->is_connected || !np->is_connected(np->user)) m.np_in_lan_lobby = true;
  m.np_host_dialog_open = false;
  return true;
}

bool np_join_locked(LauncherModel *model) {
  LauncherModel &m = *model;
  const ZazuroLauncherCNetplayCallbacks *np = np_table(&m);
  // Joins the lobby at np_selected_lobby with the password from the prompt. The record is fetched
  // again from the service at this moment, so a lobby that has gone since the list was drawn ends
  // here.
  if (!np || !np->get_lobby) return false;
  NetplayLobbyInfo lobby{};
  if (!np->get_lobby(np->user, m.np_selected_lobby, &lobby) || !np->join_lobby) return false;
  // Sealing comes before the record is used: its endpoint is read as a C string below, and the
  // whole record is handed back to join_lobby.
  np_seal(lobby);
  char bind[32];
  // join_lobby needs a local address to bind, so without a free guest port the join is not
  // attempted. A result other than 0 means failure.
  if (g_np_port_probes.prepare_guest_bind(bind, sizeof bind) != 0) {
    copy_text(m.np_status, kNoGuestPort);
    return false;
  }
  const int r = np->join_lobby(np->user, &lobby, m.np_password, bind);
  if (r != 0) {
    // -3 and -2 have texts of their own, and other failures share the general one.
    // np_password_prompt stays set, so the dialog remains open, shows this status and allows
    // another attempt.
    copy_text(m.np_status, r == -3   ? "No LAN/Direct IP lobby at that address."
                           : r == -2 ? "Incorrect password."
                                     : "Could not join lobby.");
    return false;
  }
  // A LAN lobby is recognised by the "lan:" prefix of its endpoint. The 4 skipped characters are
  // that prefix, so "lan:host:7777" gives the room address "host:7777". Other lobbies get an empty
  // room address.
  m.np_in_lan_lobby = std::strncmp(lobby.endpoint, "lan:", 4) == 0;
  copy_text(m.np_room_address, m.np_in_lan_lobby ? lobby.endpoint + 4 : "");
  // A record with fewer than 2 seats is taken as giving no usable count, and the title's own
  // player count decides.
  m.np_lobby_seats = lobby.seats >= 2 ? lobby.seats : guest_seats(&m);
  m.np_password_prompt = false;
  m.np_status[0] = '\0';
  return true;
}

bool np_join_direct(LauncherModel *model) {
  LauncherModel &m = *model;
  if (!m.np_direct_address[0] || !np_port_text_ok(m.np_direct_port)) return false;
  const ZazuroLauncherCNetplayCallbacks *np = np_table(&m);
  if (!np || !np->join_lobby) return false;
  const char *kCouldNotJoin = "Could not join (lobby full, already started, or game/version mismatch).";
  // There is no list entry behind a direct join, so the record starts zeroed and the endpoint is
  // the one field filled in. The "lan:" prefix marks it the same way as a LAN row from the list.
  NetplayLobbyInfo lobby{};
  char endpoint[96];
  const int n = std::snprintf(endpoint, sizeof endpoint, "lan:%s:%s",
                              m.np_direct_address[0] ? m.np_direct_address : "127.0.0.1",
                              m.np_direct_port[0] ? m.np_direct_port : "7777");
  // A cut endpoint would name another host: an address too long for the
  // record is not tried at all.
  if (n < 0 || size_t(n) >= sizeof lobby.endpoint) {
    copy_text(m.np_status, kCouldNotJoin);
    return false;
  }
  copy_text(lobby.endpoint, endpoint);
  char bind[32];
  if (g_np_port_probes.prepare_guest_bind(bind, sizeof bind) != 0) {
    copy_text(m.np_status, kNoGuestPort);
    return false;
  }
  // Uses the direct dialog's own password buffer, not np_password, which belongs to the prompt for
  // listed lobbies.
  const int r = np->join_lobby(np->user, &lobby, g_np_dialogs.direct_password, bind);
  if (r != 0) {
    copy_text(m.np_status,
              r == -3   ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, "
                          "and the firewall allows the game port."
              : r == -2 ? "Incorrect password."
                        : kCouldNotJoin);
    return false;
  }
  // A direct join counts as a LAN room whatever network the address is on. The zeroed record
  // carries no seat count, so the title's player count supplies it.
  m.np_in_lan_lobby = true;
  copy_text(m.np_room_address, lobby.endpoint + 4);
  m.np_lobby_seats = guest_seats(&m);
  m.np_status[0] = '\0';
  g_np_dialogs.direct_open = false;
  return true;
}

bool np_send_report(LauncherModel *model) {
  LauncherModel &m = *model;
  const ZazuroLauncherCNetplayCallbacks *np = np_table(&m);
  if (!np || !np->report_messages || !m.np_report_message_id[0]) return false;
  // The id goes out as a C string, so its last byte is forced to a terminator first.
  m.np_report_message_id[sizeof m.np_report_message_id - 1] = '\0';
  const char *ids[1] = {m.np_report_message_id};
  // The call takes a list of ids, hence the array of one. The reason is sent as its key, not its
  // label, so it does not depend on the display language. On failure the dialog stays open with
  // the note still in it.
  if (np->report_messages(np->user, ids, 1, np_report_reason_key(m.np_report_reason), m.np_report_note) != 0) {
    copy_text(g_np_dialogs.report_message, "Could not send the report. Are you still connected?");
    return false;
  }
  m.np_report_open = false;
  g_np_dialogs.report_message[0] = '\0';
  // The confirmation goes to np_status because the report dialog, with its own message line,
  // closes on success.
  copy_text(m.np_status, "Report sent to the moderation queue.");
  return true;
}

// ---- Dialogs ----------------------------------------------------------------

namespace {

void draw_sign_in(LauncherModel &m, const LauncherTheme &t, const ZazuroLauncherCNetplayCallbacks *np) {
  // Draws nothing unless the service offers a sign-in; the name dialog then starts directly with
  // its name field.
  if (!np || !np->sign_in_offered || !np->sign_in_offered(np->user)) return;
  const int state = sign_in_state(np);
  if (state == 2) {
    char name[64], handle[64];
    // Each text is copied before the next service call, which may change or free the one before
    // it. A missing handle leaves its line out, and a missing name shows "Signed in".
    take(name, service_text(np, np->account_name));
    take(handle, service_text(np, np->account_handle));
    text_in(t, kMuted, tr("Signed in as"));
    ImGui::SameLine(0.0f, 6.0f);
    text_in(t, kOk, name[0] ? name : tr("Signed in"));
    if (handle[0]) {
      char at[80];
      std::snprintf(at, sizeof at, "@%s", handle);
      text_in(t, kMuted, at);
    }
    if (ImGui::Button(tr("Sign out"), ImVec2(120.0f, 0.0f))) {
      if (np->sign_out) np->sign_out(np->user);
      m.np_name_message[0] = '\0';
    }
  } else if (state == 1) {
    text_in(t, kAccent, tr("Waiting for Discord\xE2\x80\xA6"));
    wrapped_in(t, kText, tr("Finish signing in on the page that opened in your browser, then come back here."), 360.0f);
  } else {
    wrapped_in(t, kText,
               tr("Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you can play as a "
                  "guest."),
               360.0f);
    // Button comes first in the condition, so it is drawn even when begin_sign_in is missing; a
    // click then does nothing.
    if (ImGui::Button(tr("Sign in with Discord"), ImVec2(200.0f, 0.0f)) && np->begin_sign_in) {
      // A start that fails at once reports through np_name_message, which draw_name_dialog shows
      // under the name field. A sign-in that fails later arrives as state 3 and is drawn below
      // from the service's error text.
      if (np->begin_sign_in(np->user) != 0)
        copy_text_or(m.np_name_message, service_text(np, np->sign_in_error), "Could not start the sign-in.");
      else
        m.np_name_message[0] = '\0';
    }
    if (state == 3) {
      char error[128];
      take(error, service_text(np, np->sign_in_error));
      text_in(t, kWarn, error);
    }
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
}

void draw_name_dialog(LauncherModel &m, const LauncherTheme &t) {
  if (!begin_dialog("Player Name", m.np_name_dialog_open)) return;
  // ImGui keeps its own record of open popups, so clearing the flag elsewhere does not close the
  // window. When the flag is found cleared, the popup is closed here; EndPopup is still due
  // because begin_dialog returned true. The other dialogs repeat this pattern.
  if (!m.np_name_dialog_open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const ZazuroLauncherCNetplayCallbacks *np = np_table(&m);
  draw_sign_in(m, t, np);
  text_in(t, kMuted, signed_in(np) ? tr("Display name (other players see this)") : tr("Player name"));
  ImGui::SetNextItemWidth(320.0f);
  const bool entered = ImGui::InputText("##player_name", g_np_dialogs.name_edit, sizeof g_np_dialogs.name_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
  // A refusal stays visible until the text is next edited, since it applied to the old text.
  if (ImGui::IsItemEdited())
    m.np_name_message[0] = '\0';
  else if (m.np_name_message[0])
    wrapped_in(t, kWarn, m.np_name_message, 320.0f);
  bool close = false;
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    np_name_cancel(&m);
    close = true;
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!g_np_dialogs.name_edit[0]);
  const bool save = ImGui::Button(tr("Save"), ImVec2(120.0f, 0.0f));
  ImGui::EndDisabled();
  // Enter reaches this line even while the Save button is disabled, so the empty check is
  // repeated. The close test keeps a Cancel in the same frame from being followed by a save.
  if (!close && (save || entered) && g_np_dialogs.name_edit[0]) close = np_name_save(&m);
  if (close) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void draw_settings_dialog(LauncherModel &m, const LauncherTheme &t) {
  if (!begin_dialog("Network Settings", g_np_dialogs.settings_open, 520.0f)) return;
  if (!g_np_dialogs.settings_open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  text_in(t, kMuted, tr("Lobby server URL"));
  ImGui::SetNextItemWidth(440.0f);
  // The field edits np_lobby_server in the model directly, with no separate buffer as the name
  // dialog has. That is why Cancel must fetch the address back from the service to undo the
  // typing.
  const bool entered = ImGui::InputText("##lobby_server_url", m.np_lobby_server, sizeof m.np_lobby_server,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
  bool close = false;
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    const ZazuroLauncherCNetplayCallbacks *np = np_table(&m);
    take(m.np_lobby_server, service_text(np, np ? np->lobby_server_url : nullptr));
    g_np_dialogs.settings_open = false;
    close = true;
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!m.np_lobby_server[0]);
  const bool save = ImGui::Button(tr("Save"), ImVec2(120.0f, 0.0f));
  ImGui::EndDisabled();
  if (!close && (save || entered)) close = np_network_settings_save(&m);
  if (close) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void draw_host_address_cell(LauncherModel &m, const LauncherTheme &t) {
  ImGui::SetNextItemWidth(-FLT_MIN);
  // With fewer than two addresses there is nothing to choose, so the address is shown as a
  // read-only field that can be copied.
  if (m.np_host_address_count < 2) {
    np_copyable_readonly_input("##host_ip", m.np_host_address, sizeof m.np_host_address, t);
    return;
  }
  // The list shows at most 8 addresses, whatever count the model reports.
  const int count = std::min(int(m.np_host_address_count), 8);
  auto entry = [&](int i, char (&out)[160]) {
    const NetplayHostAddress &a = m.np_host_addresses[i];
    // The %.63s limit bounds both what is read from the row and what is printed. The longest entry
    // is 63 + 2 + 63 + 1 = 129 characters, which fits the 160 bytes with its terminator.
    if (a.label[0])
      std::snprintf(out, sizeof out, "%.63s (%.63s)", a.address, a.label);
    else
      std::snprintf(out, sizeof out, "%.63s", a.address);
  };
  // Entry 0 is shown as current when no address in the list equals np_host_address. If the same
  // address is listed twice, the later row is marked.
  int current = 0;
  for (int i = 0; i < count; ++i)
    if (!std::strcmp(m.np_host_addresses[i].address, m.np_host_address)) current = i;
  char shown[160];
  entry(current, shown);
  if (!ImGui::BeginCombo("##host_ip", shown)) return;
  for (int i = 0; i < count; ++i) {
    char label[160];
    entry(i, label);
    // The row number goes into the ID, so two rows with the same label still act as separate
    // items.
    ImGui::PushID(i);
    if (ImGui::Selectable(label, i == current)) {
      copy_text(m.np_host_address, m.np_host_addresses[i].address);
      // A pick is also stored as the preferred address and saved at once, without waiting for the
      // lobby to be created.
      copy_text(m.np_preferred_host_address, m.np_host_addresses[i].address);
      np_save_network_settings(&m);
    }
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void draw_host_players(LauncherModel &m, const LauncherTheme &t, const ZazuroLauncherCNetplayCallbacks *np) {
  const bool link = np && np->link_lobby_offered && np->link_lobby_offered(np->user);
  if (link) {
    // A kind other than 1 is treated as 0, which keeps the index within the two labels.
    const int kind = np->lobby_kind && np->lobby_kind(np->user) == 1 ? 1 : 0;
    const char *kinds[2] = {tr("Standard \xE2\x80\x94 1 console, 2 players"),
                            tr("ZEZ-Ovev \xE2\x80\x94 2 consoles, 4 players")};
    text_in(t, kMuted, tr("Lobby Type"));
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::BeginCombo("##host_lobby_kind", kinds[kind])) {
      for (int k = 0; k < 2; ++k)
        if (ImGui::Selectable(kinds[k], k == kind) && np->set_lobby_kind) np->set_lobby_kind(np->user, k);
      ImGui::EndCombo();
    }
    // The kind is read again because a selection in the combo above may just have changed it. The
    // player count below then matches the new kind in the same frame: 4 for kind 1, 2 for kind 0.
    const int chosen = np->lobby_kind && np->lobby_kind(np->user) == 1 ? 1 : 0;
    if (chosen == 1) {
      ImGui::SameLine();
      text_in(t, kMuted, tr("P1/P2 on console A, P3/P4 on console B"));
    }
    m.np_max_players = chosen == 1 ? 4 : 2;
    ImGui::Spacing();
  }
  const int limit = np_max_players_limit(title_players(&m));
  // Applied in each frame the dialog is drawn: a stored count of 8 becomes 4 for a four-player
  // title. With lobby kinds on offer, the kind has already set the count.
  if (!link) m.np_max_players = std::clamp(int(m.np_max_players), 2, limit);
  // The count cannot be chosen when the lobby kind dictates it or when the title seats just two.
  // The combo is still drawn, disabled, so the number stays visible, and a note beside it gives
  // the reason.
  const bool fixed = link || !np_max_players_choosable(title_players(&m));
  text_in(t, kMuted, tr("Max Players"));
  ImGui::SetNextItemWidth(140.0f);
  ImGui::BeginDisabled(fixed);
  char value[16];
  std::snprintf(value, sizeof value, "%d", int(m.np_max_players));
  if (ImGui::BeginCombo("##host_max_players", value)) {
    for (int n = 2; n <= limit; ++n) {
      char entry[16];
      std::snprintf(entry, sizeof entry, "%d", n);
      if (ImGui::Selectable(entry, n == m.np_max_players)) m.np_max_players = n;
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  if (fixed) {
    ImGui::SameLine();
    const bool link_kind = link && m.np_max_players == 4;
    text_in(t, kMuted,
            link_kind ? tr("(set by lobby type)") : link ? tr("(one console seats 2)") : tr("(this game is 2-player)"));
  }
}

}  // namespace

void draw_netplay_host_modal(LauncherModel *model, const LauncherTheme &t) {
  LauncherModel &m = *model;
  if (!begin_dialog("Host Lobby", m.np_host_dialog_open, 520.0f)) {
    // Runs in each frame in which the dialog is not showing, so an error from an earlier attempt
    // does not greet the player at the next opening.
    host_create_status[0] = '\0';
    return;
  }
  if (!m.np_host_dialog_open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const ZazuroLauncherCNetplayCallbacks *np = np_table(&m);
  text_in(t, kMuted, tr("Lobby name"));
  ImGui::SetNextItemWidth(430.0f);
  ImGui::InputText("##host_lobby_name", m.np_lobby_name, sizeof m.np_lobby_name);
  // Editing the name clears the refusal, which np_host_create wrote about the previous text.
  if (ImGui::IsItemEdited())
    m.np_lobby_name_message[0] = '\0';
  else if (m.np_lobby_name_message[0])
    wrapped_in(t, kWarn, m.np_lobby_name_message, 430.0f);
  ImGui::Spacing();

  draw_host_players(m, t, np);

  // Shown when the service can both report and change the setting, and not for a LAN-only lobby.
  // The value is read from the service in each frame and written straight back on a click, so the
  // dialog keeps no copy.
  if (np && np->spectators_allowed && np->set_spectators_allowed && !g_np_dialogs.host_lan_only) {
    ImGui::Spacing();
    bool allowed = np->spectators_allowed(np->user) != 0;
    if (ImGui::Checkbox(tr("Allow Spectators"), &allowed)) np->set_spectators_allowed(np->user, allowed ? 1 : 0);
    ImGui::SameLine();
    char note[64];
    std::snprintf(note, sizeof note, "up to %d, on top of the players", 4);
    text_in(t, kMuted, note);
  }

  ImGui::Spacing();
  if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300.0f);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120.0f);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    text_in(t, kMuted, tr("Advertised IP Address"));
    ImGui::TableSetColumnIndex(1);
    text_in(t, kMuted, tr("Port"));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    draw_host_address_cell(m, t);
    ImGui::TableSetColumnIndex(1);
    // A width of -FLT_MIN stretches the field to the right edge of its table cell.
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##host_port", m.np_port, sizeof m.np_port, ImGuiInputTextFlags_CharsDecimal);
    // Saves once, when the player leaves the field after a change, not at each keystroke while the
    // port is still half typed.
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(&m);
    ImGui::EndTable();
  }

  ImGui::Spacing();
  text_in(t, kMuted, tr("Password (optional)"));
  ImGui::SetNextItemWidth(430.0f);
  ImGui::InputText("##host_password", g_np_dialogs.host_password, sizeof g_np_dialogs.host_password,
                   ImGuiInputTextFlags_Password);

  bool close = false;
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    host_create_status[0] = '\0';
    m.np_host_dialog_open = false;
    close = true;
  }
  ImGui::SameLine();
  const bool disc_ok = launcher_model_netplay_disc_ok(&m);
  ImGui::BeginDisabled(!np_host_inputs_ok(m.np_port, m.np_host_address) || !disc_ok);
  const bool create = ImGui::Button(tr("Create Lobby"), ImVec2(150.0f, 0.0f));
  ImGui::EndDisabled();
  // The Create button is disabled exactly when this tooltip is wanted, and ImGui reports no hover
  // on a disabled item without this flag.
  if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", tr("Mount the supported .cue dump for netplay."));
  // On failure np_host_create returns false, the dialog stays open, and the next line draws the
  // reason in this same frame. On success it has already cleared the open flag, so the popup is
  // not requested again next frame.
  if (!close && create) close = np_host_create(&m);
  if (host_create_status[0]) text_in(t, kWarn, host_create_status);
  if (close) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

namespace {

void draw_join_dialog(LauncherModel &m, const LauncherTheme &t) {
  if (!begin_dialog("Join Lobby", m.np_password_prompt)) return;
  if (!m.np_password_prompt) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::SetNextItemWidth(320.0f);
  ImGui::InputText(tr("Password"), m.np_password, sizeof m.np_password, ImGuiInputTextFlags_Password);
  // np_status is the model's general status line; np_join_locked writes its errors there, so a
  // wrong password shows up inside the prompt.
  if (m.np_status[0]) text_in(t, kWarn, m.np_status);
  bool close = false;
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    m.np_password_prompt = false;
    close = true;
  }
  ImGui::SameLine();
  // The password is passed on as typed, even when empty, and the service decides. The popup closes
  // when the join succeeds.
  if (ImGui::Button(tr("Join"), ImVec2(120.0f, 0.0f)) && !close) close = np_join_locked(&m);
  if (close) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void draw_direct_dialog(LauncherModel &m, const LauncherTheme &t) {
  if (!begin_dialog("Join Direct", g_np_dialogs.direct_open)) return;
  if (!g_np_dialogs.direct_open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  // The wrap width is 28 times the font size, so the paragraph keeps its shape when the interface
  // is scaled: 448 pixels at a 16 pixel font.
  wrapped_in(t, kText,
             tr("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 "
                "hosts announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the "
                "waiting room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded "
                "to the host PC. Online (Velk) lobbies: join from the server list instead."),
             ImGui::GetFontSize() * 28.0f);
  ImGui::Spacing();
  ImGui::SetNextItemWidth(280.0f);
  ImGui::InputText(tr("Host IP"), m.np_direct_address, sizeof m.np_direct_address);
  ImGui::SetNextItemWidth(160.0f);
  ImGui::InputText(tr("Port"), m.np_direct_port, sizeof m.np_direct_port, ImGuiInputTextFlags_CharsDecimal);
  ImGui::SetNextItemWidth(280.0f);
  ImGui::InputText(tr("Password (optional)"), g_np_dialogs.direct_password, sizeof g_np_dialogs.direct_password,
                   ImGuiInputTextFlags_Password);
  ImGui::Spacing();
  if (m.np_status[0]) text_in(t, kWarn, m.np_status);
  bool close = false;
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    g_np_dialogs.direct_open = false;
    close = true;
  }
  ImGui::SameLine();
  // The same conditions that np_join_direct checks first, so the button is enabled just when a
  // click can get past them.
  ImGui::BeginDisabled(!m.np_direct_address[0] || !np_port_text_ok(m.np_direct_port));
  const bool join = ImGui::Button(tr("Join Direct"), ImVec2(140.0f, 0.0f));
  ImGui::EndDisabled();
  if (join && !close) close = np_join_direct(&m);
  if (close) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void draw_automatch_dialog(LauncherModel &m, const LauncherTheme &t, const ZazuroLauncherCNetplayCallbacks *np) {
  if (!np) return;
  if (!begin_dialog("Automatch", g_np_dialogs.automatch_open)) return;
  if (!g_np_dialogs.automatch_open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  wrapped_in(t, kText,
             tr("Pick a queue. The server owns these settings for the whole match -- both players agreed to them by "
                "queueing here, so neither side can change them once a pair is found."),
             ImGui::GetFontSize() * 28.0f);
  ImGui::Spacing();
  bool close = false;
  const int queues = np->queue_count ? np->queue_count(np->user) : 0;
  // The loop stops after a pick, since the dialog is closing by then. A queue that cannot be read
  // is skipped without ending the list.
  for (int i = 0; i < queues && np->get_queue && !close; ++i) {
    NetplayQueueInfo q{};
    if (!np->get_queue(np->user, i, &q)) continue;
    np_seal(q);
    // The queue buttons share the ID "##queue", so the row number is what tells them apart.
    ImGui::PushID(i);
    if (np_text_button("##queue", q.label[0] ? q.label : q.id, 280.0f, 34.0f)) {
      // The dialog closes whether or not joining worked, so a failure goes to np_status: the
      // service's own text if it has one, otherwise the general sentence.
      if (!np->join_queue || np->join_queue(np->user, &q) != 0)
        copy_text_or(m.np_status, service_text(np, np->matchmaking_status), "Could not join the automatch queue.");
      else
        m.np_status[0] = '\0';
      g_np_dialogs.automatch_open = false;
      close = true;
    }
    ImGui::PopID();
    if (q.description[0]) text_in(t, kMuted, q.description);
    if (q.release[0]) {
      char release[80];
      std::snprintf(release, sizeof release, "Release %s", q.release);
      text_in(t, kMuted, release);
    }
    ImGui::Spacing();
  }
  if (queues < 1) text_in(t, kWarn, tr("This server has no automatch queues."));
  // Once a queue has been picked, the test of close comes first and the Cancel button is not drawn
  // in that last frame.
  if (!close && ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    g_np_dialogs.automatch_open = false;
    close = true;
  }
  if (close) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void draw_match_dialog(const LauncherTheme &t, const ZazuroLauncherCNetplayCallbacks *np) {
  const int state = np && np->automatch_state ? np->automatch_state(np->user) : 0;
  const bool found = state == 2 || state == 3;
  // match_found remembers that the popup was already opened for this match. A move from state 0 to
  // 2 opens it once, and from 2 to 3 leaves it as it is. Leaving both states resets the flag, so
  // the next match opens the popup again.
  if (!found) g_np_dialogs.match_found = false;
  const bool open_now = found && !g_np_dialogs.match_found;
  if (open_now) g_np_dialogs.match_found = true;
  if (!begin_dialog("Match found", open_now)) return;
  // The match ended, by an answer or a timeout for example, while the popup was up. Past this
  // point found is true, which also means np is not null, so the calls below test just their own
  // slots.
  if (!found) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  NetplayMatchOffer offer{};
  const bool have = np->get_match_offer && np->get_match_offer(np->user, &offer);
  if (have) {
    np_seal(offer);
    np_draw_country_flag(t, offer.country);
    ImGui::TextUnformatted(offer.opponent[0] ? offer.opponent : tr("Opponent"));
    if (offer.handle[0]) {
      char at[80];
      std::snprintf(at, sizeof at, "@%s", offer.handle);
      ImGui::SameLine();
      text_in(t, kMuted, at);
    }
    ImGui::Spacing();
    char line[96];
    if (offer.queue[0]) {
      std::snprintf(line, sizeof line, "Queue: %s", offer.queue);
      text_in(t, kMuted, line);
    }
    // A negative latency stands for unknown; 0 is shown as a real value.
    if (offer.latency_ms >= 0)
      std::snprintf(line, sizeof line, "Estimated latency: ~%d ms", int(offer.latency_ms));
    else
      copy_text(line, tr("Estimated latency: unknown"));
    text_in(t, kMuted, line);
    ImGui::Spacing();
  } else {
    ImGui::TextUnformatted(tr("An opponent is ready."));
    ImGui::Spacing();
  }
  if (state == 3) {
    char waiting[112];
    std::snprintf(waiting, sizeof waiting, "Waiting for %s to accept...",
                  have && offer.opponent[0] ? offer.opponent : "the other player");
    text_in(t, kAccent, waiting);
    ImGui::Spacing();
    text_in(t, kMuted, tr("If they decline you go back to the front of the queue, not the back."));
  } else {
    if (have) {
      char left[48];
      std::snprintf(left, sizeof left, "Auto-declines in %ds", int(offer.seconds_left));
      // The countdown changes to the warning colour from 5 seconds down; 6 is still drawn in the
      // normal text colour.
      text_in(t, offer.seconds_left < 6 ? kWarn : kText, left);
    }
    ImGui::Spacing();
    // Neither answer closes the popup here. The service's state drives it: 3 switches to the
    // waiting text, and leaving states 2 and 3 closes the window in a later frame.
    if (ImGui::Button(tr("Accept"), ImVec2(140.0f, 34.0f)) && np->answer_match) np->answer_match(np->user, 1);
    ImGui::SameLine();
    if (ImGui::Button(tr("Decline"), ImVec2(140.0f, 34.0f)) && np->answer_match) np->answer_match(np->user, 0);
    text_in(t, kMuted, tr("Declining or letting this lapse puts you on a short queue cooldown."));
  }
  ImGui::EndPopup();
}

void draw_moderation_dialog(LauncherModel &m, const LauncherTheme &t) {
  if (!begin_dialog("Ignored & Blocked", m.np_moderation_open, 520.0f)) return;
  if (!m.np_moderation_open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const int count = zazuro_moderation_count();
  if (count < 1) {
    ImGui::TextUnformatted(tr("Nobody is ignored or blocked."));
    text_in(t, kMuted, tr("Right-click a player's name to add one."));
  } else {
    text_in(t, kMuted, tr("Names are only labels -- the list follows the account, so renaming does not escape it."));
    ImGui::Spacing();
    if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90.0f);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90.0f);
      for (int i = 0; i < count; ++i) {
        // The id and label are copied into local buffers, so they are still there for the removal
        // below, which changes the list itself.
        char id[kModerationIdSize] = {}, label[kModerationLabelSize] = {};
        int level = 0;
        if (!zazuro_moderation_get(i, id, sizeof id, label, sizeof label, &level)) continue;
        char shown[96];
        emoji_display(label[0] ? label : "(unknown)", shown, sizeof shown);
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted(shown);
        ImGui::TableSetColumnIndex(1);
        if (level == kModerationBlocked)
          text_in(t, kWarn, tr("Blocked"));
        else
          text_in(t, kMuted, tr("Ignored"));
        ImGui::TableSetColumnIndex(2);
        const bool remove = ImGui::Button(tr("Remove"), ImVec2(84.0f, 0.0f));
        // Popped before the branch that leaves the loop, so ImGui's ID stack stays balanced when a
        // row is removed. EndTable still runs after the break.
        ImGui::PopID();
        if (remove) {
          // The list just changed under the loop: the rest is drawn next frame.
          zazuro_moderation_set(id, label, 0);
          break;
        }
      }
      ImGui::EndTable();
    }
  }
  ImGui::Spacing();
  if (ImGui::Button(tr("Close"), ImVec2(120.0f, 0.0f))) {
    m.np_moderation_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

void draw_netplay_report_modal(LauncherModel *model, const LauncherTheme &t) {
  LauncherModel &m = *model;
  if (!begin_dialog("Report Message", m.np_report_open, 520.0f)) return;
  if (!m.np_report_open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  char sender[96];
  // Forces a terminator on the sender's name before emoji_display reads it as a C string.
  m.np_report_name[sizeof m.np_report_name - 1] = '\0';
  emoji_display(m.np_report_name, sender, sizeof sender);
  text_in(t, kMuted, tr("Reporting a message from"));
  ImGui::SameLine(0.0f, 5.0f);
  ImGui::TextUnformatted(sender);
  ImGui::Spacing();
  // Writes the corrected index back to the model, so the combo marks the same entry that
  // np_send_report will send.
  m.np_report_reason = np_report_reason(m.np_report_reason);
  text_in(t, kMuted, tr("Reason"));
  ImGui::SetNextItemWidth(260.0f);
  if (ImGui::BeginCombo("##report_reason", tr(np_report_reason_label(m.np_report_reason)))) {
    for (int i = 0; i < kNpReportReasonCount; ++i)
      if (ImGui::Selectable(tr(kReasons[i].label), i == m.np_report_reason)) m.np_report_reason = i;
    ImGui::EndCombo();
  }
  ImGui::Spacing();
  text_in(t, kMuted, tr("Anything to add (optional)"));
  ImGui::SetNextItemWidth(460.0f);
  ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), m.np_report_note,
                           sizeof m.np_report_note);
  ImGui::Spacing();
  wrapped_in(t, kMuted,
             tr("The server already has the message and records its own copy, along with a little of the "
                "conversation around it. Nothing is sent from here except the reason and your note."),
             460.0f);
  if (g_np_dialogs.report_message[0]) text_in(t, kWarn, g_np_dialogs.report_message);
  ImGui::Spacing();
  bool close = false;
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
    m.np_report_open = false;
    // The error is cleared on Cancel as well as after a sent report, so it does not show again
    // when another message is reported.
    g_np_dialogs.report_message[0] = '\0';
    close = true;
  }
  ImGui::SameLine();
  const ZazuroLauncherCNetplayCallbacks *np = np_table(&m);
  // Mirrors the first test in np_send_report: without a service that takes reports, or without a
  // message id, there is nothing to send.
  ImGui::BeginDisabled(!np || !np->report_messages || !m.np_report_message_id[0]);
  const bool send = ImGui::Button(tr("Send Report"), ImVec2(150.0f, 0.0f));
  ImGui::EndDisabled();
  if (send && !close) close = np_send_report(&m);
  if (close) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void draw_netplay_dialogs(LauncherModel *model, const LauncherTheme &theme) {
  if (!model) return;
  LauncherModel &m = *model;
  // np can be null here, so each dialog tests it or the slots it needs. All the dialogs are called
  // in every frame, open or not, because each one opens, closes and resets itself from its own
  // flag or, for a match, from the service's state.
  const ZazuroLauncherCNetplayCallbacks *np = np_table(&m);
  draw_name_dialog(m, theme);
  draw_settings_dialog(m, theme);
  draw_netplay_host_modal(&m, theme);
  draw_join_dialog(m, theme);
  draw_direct_dialog(m, theme);
  draw_automatch_dialog(m, theme, np);
  draw_match_dialog(theme, np);
  draw_moderation_dialog(m, theme);
  draw_netplay_report_modal(&m, theme);
}
