// The footers of the lobby list (view 3) and of the room (view 7), with the
// two footer actions that do more than raise a dialog's flag: hosting and
// automatch.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_setup.h"
#include "launcher/model/model_text.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/emoji_text.h"
#include "launcher/window/ui/launcher_cta.h"
#include "launcher/window/ui/launcher_imgui.h"
#include "launcher/window/ui/netplay_pages.h"
#include "launcher/window/ui/netplay_pages_common.h"
#include "launcher/window/ui/netplay_shared.h"

using launcher_text::copy_text;
using namespace np_pages;

namespace {

constexpr const char *kRefreshTip = "Reload server lobbies and rescan LAN/Direct IP";

// One frame's reading of the automatch callbacks. draw_netplay_footer takes it once and passes it
// on, so the label, the tip, the enabled state and what a click does agree within that frame.
struct Automatch {
  bool offered, available;
  int state;  // 1 queued; 2 or 3 a match was found
  int waiting, seconds;
  bool queued() const { return state == 1; }
  bool matched() const { return state == 2 || state == 3; }
  // Stays true while queued, because the same button is then the way out of the queue. With a
  // match found it turns false until the state changes.
  bool enabled() const { return available && !matched(); }
};

// A missing table or callback reads as zero: not offered, not queued, nobody waiting. available is
// asked only when its callback exists, so available implies offered.
Automatch automatch_of(const ZazuroLauncherCNetplayCallbacks *np) {
  Automatch a{};
  if (!np) return a;
  a.offered = np->automatch_available != nullptr;
  a.available = a.offered && np->automatch_available(np->user);
  a.state = np->automatch_state ? np->automatch_state(np->user) : 0;
  a.waiting = np->queue_waiting ? np->queue_waiting(np->user) : 0;
  a.seconds = np->queue_seconds ? np->queue_seconds(np->user) : 0;
  return a;
}

// The order of the tests picks the reason. A table without the callback has available false as
// well, so offered is tested first; otherwise the tip would blame the lobby server.
const char *automatch_tip(const Automatch &a) {
  if (!a.offered) return "This build has no automatch support yet";
  if (!a.available) return "This lobby server does not offer automatch";
  if (a.matched()) return "Answer the match offer to continue";
  if (a.queued())
    return a.waiting > 0 ? "Others are waiting in this queue - click to leave"
                         : "Nobody else is waiting yet - click to leave";
  return "Queue for a match against anyone else waiting";
}

// Fills the edit field from the URL in use, or with an empty text if there is none, before raising
// the flag. An edit left over from an earlier opening is overwritten.
void open_network_settings(LauncherModel *m) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(m);
  const char *url = np && np->lobby_server_url ? np->lobby_server_url(np->user) : nullptr;
  launcher_text::copy_bounded(m->np_lobby_server, sizeof m->np_lobby_server, url ? url : "",
                              sizeof m->np_lobby_server - 1);
  g_np_dialogs.settings_open = true;
}

// Tests the screen rectangle rather than the last item, so a tip can still show over a disabled
// button.
bool hovering(ImVec2 at, ImVec2 size) {
  return ImGui::IsMouseHoveringRect(at, ImVec2(at.x + size.x, at.y + size.y));
}

// Places each button by absolute offset: 0 to 190, 200 to 370 and 380 to 500 from x, with a 190
// wide button flush with the right edge. Automatch and Join Direct share that last place, chosen
// by np_mode.
void wide_footer(LauncherModel *m, float x, float y, float w, const Automatch &a, const char *label,
                 const LauncherTheme &t) {
  const ImVec2 tall(0.0f, 46.0f);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  const bool host = neon_cta("##np_host", "Host Lobby", ImVec2(190.0f, tall.y), true, false);
  take_cursor_on_view_entry("##np_host");
  if (host) np_host_lobby_action(m);
  ImGui::SetCursorScreenPos(ImVec2(x + 200.0f, y));
  if (ImGui::Button("Network Settings", ImVec2(170.0f, tall.y))) open_network_settings(m);
  ImGui::SetCursorScreenPos(ImVec2(x + 380.0f, y));
  if (ImGui::Button("Refresh", ImVec2(120.0f, tall.y))) connect_and_list(m);
  tooltip(kRefreshTip);

  const ImVec2 at(x + w - 190.0f, y), size(190.0f, tall.y);
  ImGui::SetCursorScreenPos(at);
  if (m->np_mode == 1) {
    if (ImGui::Button("Join Direct", size)) g_np_dialogs.direct_open = true;
    return;
  }
  if (neon_cta("##np_automatch", label, size, a.enabled(), false)) np_automatch_action(np_table(m), a.queued(), m);
  if (hovering(at, size)) ImGui::SetTooltip("%s", automatch_tip(a));
  if (a.queued()) {
    char waiting[32];
    std::snprintf(waiting, sizeof waiting, "%d waiting", a.waiting);
    const float text_w = ImGui::CalcTextSize(waiting).x;
    ImGui::SetCursorScreenPos(ImVec2(at.x + (size.x - text_w) * 0.5f, at.y + size.y + 2.0f));
    ImGui::TextColored(col(t, kMuted), "%s", waiting);
  }
}

// The same choices folded into one popup. BeginPopup returns false on frames when the menu is
// closed, and EndPopup may be called only after it returned true, hence the early return.
void narrow_footer(LauncherModel *m, float x, float y, const Automatch &a, const char *label) {
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  const bool actions = ImGui::Button("Actions##np_footer", ImVec2(160.0f, 46.0f));
  take_cursor_on_view_entry("Actions##np_footer");
  if (actions) ImGui::OpenPopup("##netplay_footer_menu");
  if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
  ImGui::BeginChild("##np_footer_scroll", ImVec2(220.0f, 168.0f), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
  if (ImGui::Selectable("Host Lobby")) np_host_lobby_action(m);
  if (ImGui::Selectable("Network Settings")) open_network_settings(m);
  if (ImGui::Selectable("Refresh")) connect_and_list(m);
  tooltip(kRefreshTip);
  if (m->np_mode == 1) {
    if (ImGui::Selectable("Join Direct")) g_np_dialogs.direct_open = true;
  } else {
    // Room for the longest label: 79 characters of text, 14 for the hidden id part and the
    // terminator make 94.
    char item[96];
    std::snprintf(item, sizeof item, "%s##np_automatch", label);
    if (ImGui::Selectable(item, false, a.enabled() ? 0 : ImGuiSelectableFlags_Disabled))
      np_automatch_action(np_table(m), a.queued(), m);
    tooltip(automatch_tip(a));
  }
  ImGui::EndChild();
  ImGui::EndPopup();
}

}  // namespace

// The dialogs' own opener: the disc check, the name asked for first, the
// address refreshed and the lobby name filled.
void np_host_lobby_action(LauncherModel *m) { np_open_host_lobby(m); }

// One entry for joining and leaving, from both footers. Leaving is decided first, so a queued
// player never reaches the chooser; with more than one queue the dialog takes over, otherwise the
// join happens here.
void np_automatch_action(const ZazuroLauncherCNetplayCallbacks *table, bool queued, LauncherModel *m) {
  if (!table || !m) return;
  if (queued) {
    if (table->leave_queue) table->leave_queue(table->user);
    return;
  }
  if (table->queue_count && table->queue_count(table->user) > 1) {
    g_np_dialogs.automatch_open = true;
    return;
  }
  if (!m->netplay_usable || !m->netplay || !table->join_queue) return;
  const NetplayQueueInfo any{};
  // Zero is success and clears an old message; any other result puts a reason on the status line,
  // the service's own if it has one.
  if (table->join_queue(table->user, &any) == 0) {
    m->np_status[0] = '\0';
    return;
  }
  const char *why = table->matchmaking_status ? table->matchmaking_status(table->user) : nullptr;
  const bool said = why && why[0];
  launcher_text::copy_bounded(m->np_status, sizeof m->np_status, said ? why : "Could not join the automatch queue.",
                              sizeof m->np_status - 1);
}

// Puts the page state back after a room; telling the service is the caller's part, as
// draw_lobby_footer does with leave_lobby first. Clearing np_connect_on_open last makes
// draw_netplay connect and list again on its next frame, with no row selected.
void np_room_left(LauncherModel *model) {
  model->np_in_lan_lobby = false;
  lobby_room_state().settings_open = false;
  lobby_room_state().mods_open = false;
  g_lobby_settings_synced = false;
  launcher_model_set_view(model, kViewNetplay);
  model->np_connect_on_open = false;
}

// A found match (state 2 or 3) is passed to the label as 0, so only a real wait shows as queued.
// From 708 up the wide row fits: the right button then starts at 518, 18 past the end of Refresh
// at 500.
void draw_netplay_footer(LauncherModel *model, const LauncherTheme &theme, float x, float y, float w) {
  const Automatch a = automatch_of(np_table(model));
  char label[80];
  np_automatch_label(a.queued() ? 1 : 0, a.seconds, label, sizeof label);
  if (w >= 708.0f)
    wide_footer(model, x, y, w, a, label, theme);
  else
    narrow_footer(model, x, y, a, label);
}

void draw_lobby_footer(LauncherModel *model, const LauncherTheme &theme, float x, float y, float w) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np) return;
  LobbySnapshot s;
  np_lobby_snapshot(model, np, &s);
  const bool host = s.local_is_host != 0;

  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.2f, 0.24f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
  const bool leave = ImGui::Button("Leave Lobby", ImVec2(150.0f, 46.0f));
  // The four colours are popped before the press is handled, since the branch below returns early
  // and would leave them on ImGui's stack.
  ImGui::PopStyleColor(4);
  if (leave) {
    model->np_lobby_seats = 0;
    if (np->leave_lobby) np->leave_lobby(np->user);
    np_room_left(model);
    return;
  }

  ImGui::SetCursorScreenPos(ImVec2(x + 160.0f, y));
  // The cursor starts here rather than on "Leave Lobby", which a stray
  // press would act on.
  const char *settings_label = host ? "Settings" : "Room Info";
  const bool settings = ImGui::Button(settings_label, ImVec2(130.0f, 46.0f));
  take_cursor_on_view_entry(settings_label);
  if (settings) {
    g_lobby_settings_synced = false;
    lobby_room_state().settings_open = true;
  }
  tooltip(host ? "Room address, match settings, and the mod plan" : "Room address and the settings the host chose");

  if (model->mod_provider) {
    ImGui::SetCursorScreenPos(ImVec2(x + 300.0f, y));
    if (ImGui::Button(host ? "Mods" : "View Mods", ImVec2(130.0f, 46.0f))) lobby_room_state().mods_open = true;
    tooltip(host ? "Pick the mods everyone in this lobby will run"
                 : "See the mods the host has enabled for this lobby");
  }

  const ImVec2 at(x + w - 210.0f, y), size(210.0f, 46.0f);
  if (!host) {
    const char *waiting = "Waiting for the host to start\xE2\x80\xA6";
    ImGui::SetCursorScreenPos(ImVec2(at.x, y + (46.0f - ImGui::GetTextLineHeight()) * 0.5f));
    ImGui::TextColored(col(theme, kMuted), "%s", waiting);
    return;
  }
  // A lone host cannot start, nor can a room where a guest lacks mods: 3 seated with 1 missing
  // gives false and the second tip, 1 seated gives the first.
  const bool ready = s.seated_count > 1 && s.guests_missing_mods == 0;
  ImGui::SetCursorScreenPos(at);
  if (neon_cta("##lobby_play", "PLAY", size, ready, true)) np_start_match(model);
  if (!ready && hovering(at, size))
    ImGui::SetTooltip("%s", s.seated_count <= 1 ? "Waiting for another player to join"
                                                : "Waiting for every player to install this lobby's mods");
}
