// The netplay mode choice, the sign-in page, the lobby list with the
// players online and the server chat, and the netplay items of the top bar.
// Service texts are drawn as plain text, never as a format, and only after
// their record is sealed.
#include "launcher/window/ui/netplay_pages.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_setup.h"
#include "launcher/model/model_text.h"
#include "launcher/netplay/netplay_moderation.h"
#include "launcher/netplay/netplay_settings.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/emoji_text.h"
#include "launcher/window/ui/launcher_imgui.h"
#include "launcher/window/ui/netplay_pages_common.h"
#include "launcher/window/ui/netplay_shared.h"
#include "launcher/zazuro_launcher_mods.h"

using launcher_text::copy_text;
using namespace np_pages;

NetplayPageState g_np_pages = {};

namespace {

// Set on the first draw_netplay, before the settings are read, so a failed read is not repeated
// each frame.
bool network_settings_loaded = false;
// ImGui time at which draw_netplay_mode first saw sign-in state 1; 0 means the timing has not
// started.
double quiet_signin_since = 0.0;
double s_signin_waiting_since = 0.0;
// np_push_blocks: the list last sent, and whether it went out on the
// present connection.
bool s_was_connected = false;
// Its size also fixes the scratch buffer in np_push_blocks, so the copy back always fits.
char s_last[10496];

constexpr const char *kConnecting = "Connecting to lobby server\xE2\x80\xA6";
constexpr const char *kChecking = "Checking your saved sign-in\xE2\x80\xA6";
constexpr const char *kSignInOffer =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
constexpr const char *kGuestOffer =
    "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";

// A wrap position of 0 wraps at the window's right edge. The text goes through TextUnformatted, so
// a % in a service's message is shown as it is.
void wrapped(const ImVec4 &colour, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void plain(const ImVec4 &colour, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// Switches to the lobby list as an online player. np_connect_on_open is cleared after the view
// change so that draw_netplay connects on its next frame; the status starts with "Connecting", the
// prefix draw_netplay looks for when it clears or replaces it.
void enter_online(LauncherModel *m) {
  m->np_mode = 2;
  launcher_model_set_view(m, kViewNetplay);
  m->np_connect_on_open = false;
  copy_text(m->np_status, kConnecting);
}

bool starts_with(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// ---- View 3 helpers -----------------------------------------------------------

void np_push_blocks(const ZazuroLauncherCNetplayCallbacks *np) {
  // Runs on every frame of the lobby list, so it sends only when needed: on the first connected
  // frame, and after that only when the list differs from s_last.
  if (!np->sync_blocked_list) return;
  static char list[sizeof s_last];
  list[0] = '\0';
  zazuro_moderation_blocked_list(list, sizeof list);
  list[sizeof list - 1] = '\0';
  if (np->is_connected && np->is_connected(np->user)) {
    if (s_was_connected && !std::strcmp(list, s_last)) return;
    np->sync_blocked_list(np->user, list);
    copy_text(s_last, list);
    s_was_connected = true;
  } else {
    s_was_connected = false;
  }
}

// Draws row i of the lobby table. Each path lays out an item 32 high, which the clipper in
// lobby_table relies on. A press on the row selects it, a double click also joins, and the Join
// button does both in one press.
void lobby_row(LauncherModel *m, const LauncherTheme &t, const ZazuroLauncherCNetplayCallbacks *np, int i,
               bool disc_ok) {
  NetplayLobbyInfo l{};
  if (!np->get_lobby(np->user, i, &l)) {
    // A row that went away between count and fetch keeps its place, so the
    // rows after it do not jump.
    ImGui::TableNextRow(ImGuiTableRowFlags_None, 32.0f);
    ImGui::TableNextColumn();
    ImGui::Dummy(ImVec2(0.0f, 32.0f));
    return;
  }
  // Must come before any text of the record is used: the name goes to snprintf as a C string.
  np_seal(l);
  ImGui::PushID(i);
  ImGui::TableNextRow(ImGuiTableRowFlags_None, 32.0f);
  ImGui::TableNextColumn();
  const ImVec2 row = ImGui::GetCursorPos();
  const float text_y = row.y + (32.0f - ImGui::GetTextLineHeight()) * 0.5f;
  // AllowItemOverlap lets the Join button, drawn later on top of a selectable that spans all
  // columns, still receive its own clicks.
  const ImGuiSelectableFlags flags =
      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap | ImGuiSelectableFlags_AllowDoubleClick;
  if (ImGui::Selectable("##lobby_row", m->np_selected_lobby == i, flags, ImVec2(0.0f, 32.0f))) {
    m->np_selected_lobby = i;
    m->np_status[0] = '\0';
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) np_join_selected(m);
  }
  ImGui::SetCursorPos(ImVec2(row.x, text_y));
  np_draw_country_flag(t, l.country);
  // The 32 extra bytes hold the suffix, at most 21 characters in np_lobby_suffix.
  char label[sizeof l.name + 32];
  std::snprintf(label, sizeof label, "%s%s", l.name[0] ? l.name : "Unnamed lobby", np_lobby_suffix(l));
  ImGui::TextUnformatted(label);

  ImGui::TableNextColumn();
  ImGui::SetCursorPosY(text_y);
  ImGui::Text("%d/%d", l.players, l.seats);
  ImGui::TableNextColumn();
  ImGui::SetCursorPosY(text_y);
  if (l.spectators_allowed && l.spectator_places > 0)
    ImGui::Text("%d/%d", l.spectators_present, l.spectator_places);
  else
    plain(col(t, kMuted), "No");
  ImGui::TableNextColumn();
  ImGui::SetCursorPosY(text_y);
  if (l.latency_ms < 0)
    plain(col(t, kMuted), "\xE2\x80\x94");
  else
    ImGui::Text("%d ms", l.latency_ms);

  ImGui::TableNextColumn();
  const float cell_x = ImGui::GetCursorPosX(), cell_w = ImGui::GetContentRegionAvail().x;
  // Centres the 64 by 24 button in the row: (32 - 24) / 2 = 4 down, and in an 80 wide space (80 -
  // 64) / 2 = 8 across. max keeps a narrower cell from pushing it left.
  ImGui::SetCursorPos(ImVec2(cell_x + std::max(0.0f, (cell_w - 64.0f) * 0.5f), row.y + 4.0f));
  ImGui::BeginDisabled(!disc_ok);
  if (ImGui::Button("Join", ImVec2(64.0f, 24.0f))) {
    m->np_selected_lobby = i;
    m->np_status[0] = '\0';
    np_join_selected(m);
  }
  ImGui::EndDisabled();
  ImGui::PopID();
}

void lobby_table(LauncherModel *m, const LauncherTheme &t, const ZazuroLauncherCNetplayCallbacks *np) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14.0f, 3.0f));
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
  if (ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
    ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64.0f);
    ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82.0f);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64.0f);
    ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80.0f);
    ImGui::TableHeadersRow();
    const int count = np->lobby_count ? np->lobby_count(np->user) : 0;
    // Covers both an empty list and a table without get_lobby, so lobby_row can call get_lobby
    // unchecked.
    if (count < 1 || !np->get_lobby) {
      ImGui::TableNextRow(ImGuiTableRowFlags_None, 32.0f);
      ImGui::TableNextColumn();
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32.0f - ImGui::GetTextLineHeight()) * 0.5f);
      ImGui::TextUnformatted("No lobbies yet - host one.");
      for (int c = 1; c < 5; ++c) ImGui::TableNextColumn();
    } else {
      const bool disc_ok = launcher_model_netplay_disc_ok(m);
      // Only the rows in sight are fetched and drawn: a busy server lists
      // more lobbies than a frame can afford to lay out.
      ImGuiListClipper clipper;
      // The clipper measures one row and derives the range in sight from that height, so a row of
      // another height would shift the rest.
      clipper.Begin(count);
      while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) lobby_row(m, t, np, i, disc_ok);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// Calls both online callbacks without testing them; draw_netplay does that before it opens this
// column.
void online_column(LauncherModel *m, const LauncherTheme &t, const ZazuroLauncherCNetplayCallbacks *np) {
  plain(col(t, kAccent), "PLAYERS ONLINE");
  ImGui::SameLine();
  const int count = np->online_player_count(np->user);
  ImGui::TextColored(col(t, kMuted), "%d", count);
  tooltip("Players on the lobby server for this game.");
  ImGui::Spacing();
  if (count <= 0) {
    plain(col(t, kMuted), "Nobody else is online for this game.");
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 3.0f));
  if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72.0f);
    for (int i = 0; i < count; ++i) {
      NetplayOnlinePlayer p{};
      if (!np->get_online_player(np->user, i, &p)) continue;
      np_seal(p);
      // Blocked players get no row, but the local player is shown whatever the block list says.
      // The test follows the sealing because it reads account_id from the record.
      if (!p.is_local && zazuro_moderation_is_blocked(p.account_id)) continue;
      ImGui::PushID(i);
      ImGui::TableNextRow(ImGuiTableRowFlags_None, 26.0f);
      ImGui::TableNextColumn();
      np_draw_country_flag(t, p.country);
      char shown[96];
      emoji_display(p.name[0] ? p.name : "Player", shown, sizeof shown);
      if (p.is_local) {
        plain(col(t, kAccent), shown);
        ImGui::SameLine();
        plain(col(t, kMuted), "(you)");
      } else {
        ImGui::TextUnformatted(shown);
        np_player_menu(m, t, p.account_id, p.name, nullptr);
        if (zazuro_moderation_is_ignored(p.account_id)) {
          ImGui::SameLine();
          plain(col(t, kMuted), "(ignored)");
        }
      }
      ImGui::TableNextColumn();
      if (!p.in_lobby) {
        plain(col(t, kMuted), "Browsing");
      } else {
        plain(col(t, p.hosting ? kOk : kText), p.hosting ? "Hosting" : "In lobby");
        if (p.where[0] && ImGui::IsItemHovered()) {
          ImGui::BeginTooltip();
          ImGui::TextUnformatted(p.where);
          ImGui::EndTooltip();
        }
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// The lobby's mods summary for the top bar.
void mods_summary(const LauncherModel *m, char *out, size_t size) {
  // No provider gives the plain heading. Otherwise the enabled features are counted and only the
  // first name is kept: three enabled with "A" first give "Mods: A +2 more".
  const ZazuroLauncherCModProvider *mods = m->mod_provider;
  if (!mods) {
    std::snprintf(out, size, "LOBBY");
    return;
  }
  const int count = mods->feature_count ? mods->feature_count(mods->user) : 0;
  int enabled = 0;
  char first[128] = {};
  static ZazuroLauncherCModFeature f;  // 4,412 bytes: kept off the stack
  for (int i = 0; i < count && mods->feature_get; ++i) {
    // The record is static, so the last feature's data is still in it unless cleared before each
    // fetch.
    std::memset(&f, 0, sizeof f);
    if (!mods->feature_get(mods->user, i, &f) || !f.enabled) continue;
    if (enabled++ == 0) launcher_text::copy_bounded(first, sizeof first, f.name, sizeof first - 1);
  }
  if (enabled == 0)
    std::snprintf(out, size, "Mods: vanilla match");
  else if (enabled == 1)
    std::snprintf(out, size, "Mods: %s", first);
  else
    std::snprintf(out, size, "Mods: %s +%d more", first, enabled - 1);
}

}  // namespace

// ---- Shared helpers --------------------------------------------------------------

namespace np_pages {

ImVec4 col(const LauncherTheme &t, int n) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3]);
}

// Speaks for the item drawn just before the call. The flag lets a disabled item still explain
// itself, as the automatch entry in the narrow footer does.
void tooltip(const char *text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// States as the pages use them: 1 checking or waiting, 2 signed in, 3 failed; 0 covers the rest
// and a missing callback.
int sign_in_state(const ZazuroLauncherCNetplayCallbacks *np) {
  return np && np->sign_in_state ? np->sign_in_state(np->user) : 0;
}

// True only with state 2 and a non-empty name. out is emptied first, so it is a valid string on
// every path; size must be at least 1, as size - 1 is the copy limit.
bool signed_in_account(const ZazuroLauncherCNetplayCallbacks *np, char *out, size_t size) {
  out[0] = '\0';
  if (sign_in_state(np) != 2 || !np->account_name) return false;
  const char *name = np->account_name(np->user);
  if (!name || !name[0]) return false;
  launcher_text::copy_bounded(out, size, name, size - 1);
  return true;
}

// The signed-in name wins over the stored one as the starting text. An old message is cleared, so
// it is not shown with the new opening.
void open_name_dialog(LauncherModel *m) {
  char account[64];
  const bool signed_in = signed_in_account(np_table(m), account, sizeof account);
  copy_text(g_np_dialogs.name_edit, signed_in ? account : m->np_player_name);
  m->np_name_message[0] = '\0';
  m->np_name_dialog_open = true;
}

// A row index has no meaning once the list is asked for again, so the selection is dropped with
// it.
void connect_and_list(LauncherModel *m) {
  np_connect_and_list(m);
  m->np_selected_lobby = -1;
}

}  // namespace np_pages

// Returns the page, dialog and room state to their starting values. Forgetting
// network_settings_loaded makes the next draw_netplay read the settings again, and a false
// s_was_connected makes the block list go out on the next connected frame.
void np_pages_reset() {
  g_np_pages = NetplayPageState{};
  g_np_dialogs = NetplayDialogState{};
  lobby_room_state() = LobbyRoomState{};
  network_settings_loaded = false;
  quiet_signin_since = 0.0;
  s_signin_waiting_since = 0.0;
  s_was_connected = false;
  s_last[0] = '\0';
}

const char *np_lobby_suffix(const NetplayLobbyInfo &lobby) {
  if (lobby.link_kind == 1) return lobby.locked ? "  [ZEZ-Ovev] [locked]" : "  [ZEZ-Ovev]";
  return lobby.locked ? "  [locked]" : "";
}

// ---- View 8 ---------------------------------------------------------------------

void draw_netplay_mode(LauncherModel *model, const LauncherTheme &t) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (np && np->poll) np->poll(np->user);
  const float avail = ImGui::GetContentRegionAvail().x;
  // Two cards and the 24 gap must fit side by side: 800 available gives 385 each, 794 in all.
  // Above 900 the width stays at 420.
  const float w = avail > 900.0f ? 420.0f : (avail - 30.0f) * 0.5f;
  plain(col(t, kAccent), "NETPLAY");
  ImGui::Spacing();
  wrapped(col(t, kMuted), "How do you want to play? You can change this any time by coming back here.");
  ImGui::Dummy(ImVec2(0.0f, 18.0f));

  const ImVec2 top = ImGui::GetCursorPos();
  const bool lan = np_mode_card(t, "lan", "LAN / Direct IP",
                                "Play with someone on your network, or connect straight to an address they give you. "
                                "No account, no lobby server.",
                                w, false);
  take_cursor_on_view_entry("lan");
  if (lan) {
    model->np_mode = 1;
    model->np_connect_on_open = false;
    model->np_status[0] = '\0';
    launcher_model_set_view(model, kViewNetplay);
  }
  ImGui::SetCursorPos(ImVec2(top.x + w + 24.0f, top.y));

  // Sign-in counts as offered only when the state, start and offer callbacks all exist and the
  // service says yes. A null table ends here too, so code that runs under offered may use np
  // without testing it.
  const bool offered = np && np->sign_in_state && np->begin_sign_in && np->sign_in_offered &&
                       np->sign_in_offered(np->user);
  const int state = offered ? sign_in_state(np) : 0;
  const double now = ImGui::GetTime();
  const char *text = kGuestOffer;
  bool checking = false;
  if (offered && state == 1) {
    // Holds the Online card disabled for the first 5 seconds of state 1: seen first at 100.0, it
    // is checking up to 105.0, and after that the card can be pressed even if the state never
    // changes.
    if (quiet_signin_since <= 0.0) quiet_signin_since = now;
    checking = now - quiet_signin_since <= 5.0;
    text = checking ? kChecking : kSignInOffer;
  } else {
    // Any other state ends the timing, so a later check gets its full 5 seconds.
    quiet_signin_since = 0.0;
    if (offered) text = kSignInOffer;
  }
  ImGui::BeginDisabled(checking);
  const bool online = np_mode_card(t, "online", "Online Netplay", text, w, true);
  ImGui::EndDisabled();
  if (online) {
    // Offered and not yet signed in goes through the sign-in page; a signed-in player, or a server
    // without sign-in, goes straight to the list.
    if (offered && state != 2)
      launcher_model_set_view(model, kViewSignIn);
    else
      enter_online(model);
    return;
  }

  ImGui::SetCursorPos(ImVec2(top.x, top.y + 190.0f));
  if (!offered) return;
  if (state == 2) {
    plain(col(t, kMuted), "Signed in as");
    ImGui::SameLine();
    char account[128] = {};
    const char *name = np->account_name ? np->account_name(np->user) : nullptr;
    emoji_display(name ? name : "", account, sizeof account);
    plain(col(t, kOk), account);
  } else if (state == 1) {
    plain(col(t, kMuted), checking ? kChecking
                                   : "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest.");
  } else if (state == 3) {
    const char *error = np->sign_in_error ? np->sign_in_error(np->user) : nullptr;
    const bool said = error && error[0];
    char line[320];
    std::snprintf(line, sizeof line, "Not signed in%s%s", said ? " \xE2\x80\x94 " : "", said ? error : "");
    wrapped(col(t, kWarn), line);
  }
}

// ---- View 9 ---------------------------------------------------------------------

void draw_sign_in(LauncherModel *model, const LauncherTheme &t) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (np && np->poll) np->poll(np->user);
  const int state = sign_in_state(np);
  // The way out of this page after the browser step: once the state turns 2 the player is moved on
  // without a press.
  if (state == 2) {
    enter_online(model);
    return;
  }
  plain(col(t, kAccent), "SIGN IN");
  ImGui::Spacing();
  wrapped(col(t, kText),
          "Signing in with Discord gives you a name that is yours across sessions and devices, on this server and "
          "any other that uses it.");
  ImGui::Spacing();
  wrapped(col(t, kMuted),
          "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick those "
          "to play without signing in.");
  ImGui::Dummy(ImVec2(0.0f, 16.0f));

  const double now = ImGui::GetTime();
  const bool can_begin = np && np->begin_sign_in;
  if (state == 1) {
    if (s_signin_waiting_since <= 0.0) s_signin_waiting_since = now;
    plain(col(t, kAccent), "Waiting for Discord\xE2\x80\xA6");
    wrapped(col(t, kMuted),
            "Finish signing in on the page that opened in your browser. This screen will move on by itself.");
    // The retry appears after 10 seconds, and a press restarts the count, so it hides again for
    // another 10.
    if (now - s_signin_waiting_since > 10.0) {
      ImGui::Spacing();
      ImGui::TextUnformatted("Still waiting. If the browser never opened, or you closed the page, start again:");
      if (ImGui::Button("Retry Discord Sign In", ImVec2(240.0f, 36.0f))) {
        s_signin_waiting_since = now;
        if (can_begin) np->begin_sign_in(np->user);
      }
    }
  } else {
    s_signin_waiting_since = 0.0;
    // The button stands first in the condition so that it is drawn even when sign-in cannot begin;
    // a press then does nothing.
    if (ImGui::Button("Sign in with Discord", ImVec2(240.0f, 40.0f)) && can_begin) np->begin_sign_in(np->user);
    if (state == 3) {
      const char *error = np->sign_in_error ? np->sign_in_error(np->user) : nullptr;
      if (error && error[0]) {
        ImGui::Spacing();
        char line[256];
        launcher_text::copy_bounded(line, sizeof line, error, sizeof line - 1);
        wrapped(col(t, kWarn), line);
      }
    }
  }
  ImGui::Dummy(ImVec2(0.0f, 20.0f));
  if (ImGui::Button("Back", ImVec2(120.0f, 34.0f))) launcher_model_set_view(model, kViewNetplayMode);
}

// ---- View 3 ---------------------------------------------------------------------

void draw_netplay(LauncherModel *model, const LauncherTheme &t) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np) return;
  LauncherModel &m = *model;

  if (!network_settings_loaded) {
    network_settings_loaded = true;
    // The saved server address is handed over before connect_and_list below, so the first
    // connection already uses it.
    if (np_read_network_settings(&m) && np->set_lobby_server_url && m.np_lobby_server[0])
      np->set_lobby_server_url(np->user, m.np_lobby_server);
    np_refresh_host_ip(&m);
  }

  char account[64];
  // Asks for a name once: name_asked stays set after a cancel, so the dialog does not come back
  // each frame. A signed-in account or a stored name makes it needless.
  if (!signed_in_account(np, account, sizeof account) && !m.np_player_name[0] && !m.np_name_dialog_open &&
      !g_np_dialogs.name_asked) {
    g_np_dialogs.name_asked = true;
    open_name_dialog(&m);
  }

  // np_connect_on_open false means a connection is still owed; enter_online, the LAN card and
  // np_room_left clear it for that reason.
  if (!m.np_connect_on_open) connect_and_list(&m);

  if (np->poll) np->poll(np->user);
  np_ingest_last_error(&m, np);
  if (np->launch_ready && np->launch_ready(np->user)) np_try_launch(&m);

  const bool connected = np->is_connected && np->is_connected(np->user);
  const bool connecting = np->is_connecting && np->is_connecting(np->user);
  if (connected) {
    // Only a text beginning "Connecting" is touched here and below, so any other message, such as
    // a failed queue join, stays on show.
    if (starts_with(m.np_status, "Connecting")) m.np_status[0] = '\0';
  } else if (!connecting && m.np_connect_on_open && starts_with(m.np_status, "Connecting")) {
    copy_text(m.np_status, "Could not reach lobby server.");
  }

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const bool lan = m.np_mode == 1;
  // With 880 available the list keeps 880 - 320 = 560. On a narrower page the column is dropped
  // and the list takes the full width, as a 0 size means the space left.
  const bool online = !lan && np->online_player_count && np->get_online_player && avail.x >= 880.0f;
  const bool chat = !lan && np->server_chat_send && np->server_chat_count && np->server_chat_line && connected;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float gap = std::max(10.0f, 2.0f * spacing);
  const float list_w = online ? avail.x - 300.0f - 20.0f : 0.0f;
  // With 600 high and spacing 4, gap is 10 and the list gets 600 - 230 - 10 - 2 = 358. The Dummy
  // before the chat is then 2, which with item spacing on either side makes the gap of 10; list,
  // gap and chat come to 598.
  const float list_h = chat && avail.y > 430.0f ? avail.y - 230.0f - gap - 2.0f : 0.0f;

  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, list_h), false);
  plain(col(t, kAccent), "LOBBIES");
  if (m.np_status[0]) plain(col(t, kWarn), m.np_status);
  ImGui::Spacing();
  np_push_blocks(np);
  // Reported on each frame: 1 from the LAN page, 2 from the online page.
  if (np->set_presence) np->set_presence(np->user, lan ? 1 : 2);
  lobby_table(&m, t, np);
  ImGui::EndChild();
  ImGui::PopStyleColor();

  if (online) {
    ImGui::SameLine(0.0f, 20.0f);
    ImGui::BeginChild("netplay_online", ImVec2(300.0f, list_h), false);
    online_column(&m, t, np);
    ImGui::EndChild();
  }

  if (chat) {
    ImGui::Dummy(ImVec2(0.0f, gap - 2.0f * spacing));
    ImGui::BeginChild("netplay_server_chat", ImVec2(0.0f, 230.0f), false);
    const ChatPanelIo io{np->user, np->server_chat_send, np->server_chat_count, np->server_chat_line};
    draw_chat_panel(&m, t, io, "server_chat", "SERVER CHAT",
                    "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you "
                    "are here.",
                    "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                    g_np_pages.server_chat_input, &g_np_pages.server_chat_sequence, &g_np_pages.server_chat_refocus);
    ImGui::EndChild();
  }
}

// ---- Top bar --------------------------------------------------------------------

bool draw_netplay_top_bar(LauncherModel *model, const LauncherTheme &t, float right, float top) {
  // False is returned only for the lobby room, where the mods summary takes this place; other
  // views get true, even when nothing was drawn.
  if (model->view == kViewLobby) {
    char summary[200];
    mods_summary(model, summary, sizeof summary);
    const ImVec2 size = ImGui::CalcTextSize(summary);
    ImGui::SetCursorPos(ImVec2(right - size.x, top + (34.0f - size.y) * 0.5f));
    plain(col(t, kAccent), summary);
    return false;
  }
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np || (model->view != kViewNetplay && model->view != kViewNetplayMode)) return true;
  char account[64];
  const bool signed_in = signed_in_account(np, account, sizeof account);
  const char *name = signed_in ? account : model->np_player_name[0] ? model->np_player_name : "Set player name";
  char shown[96];
  emoji_display(name, shown, sizeof shown);
  // Puts the 170 wide button 116 short of right: with right at 1200 it spans 914 to 1084.
  ImGui::SetCursorPos(ImVec2(right - 110.0f - 170.0f - 6.0f, top));
  if (np_text_button("##np_player_name", shown, 170.0f, 34.0f)) open_name_dialog(model);
  return true;
}
