// View 7, the lobby room: the seat rules and the seat tables, the side area
// with the lobby chat, and the seat-swap request dialog. The two larger
// dialogs are in lobby_room_dialogs.cpp.
#include "launcher/window/ui/lobby_room.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/emoji_text.h"
#include "launcher/window/ui/imgui_compat.h"
#include "launcher/window/ui/lobby_room_parts.h"

using launcher_text::copy_text;

namespace {

// Incoming seat-swap requests are refused without asking until then.
double s_swap_decline_until = 0.0;
// Kept between frames for the chat panel and the two larger dialogs. lobby_room_state hands out
// this very object, so a reference to it sees each change made here.
LobbyRoomState s_state{};

// Dear ImGui matches a drag to a target by this name. Both seat tables use the same one, which is
// what lets a row be dragged from one table to the other.
constexpr char kPayload[] = "NETPLAY_MEMBER_SLOT";
// The kick button is placed by hand against this height: 4 above, 34 of button and 4 below make
// 42. Change them together.
constexpr float kRowHeight = 42.0f;

// Borrows the snapshot's arrays and owns nothing, so it must not outlive the snapshot. `members`
// and `occupied` run in parallel by row, and a row's slot number is first_slot + row.
struct SeatGroup {
  const NetplayMember *members;
  const uint8_t *occupied;
  int count;
  int first_slot;
  bool spectator;
  const char *prefix;
};

// Group 1 is the spectators and any other number is the players, whose slots start at 0. With
// first_spectator_slot at 8, spectator row 2 is slot 10 and is labelled S3.
SeatGroup group_of(const LobbySnapshot &s, int group) {
  if (group == 1) return {s.spectators, s.spectator_occupied, s.spectator_capacity, s.first_spectator_slot, true, "S"};
  return {s.players, s.player_occupied, s.seat_count, 0, false, "P"};
}

// A member's name as the emoji font shows it.
void show_name(const NetplayMember &m) {
  char shown[160];
  emoji_display(lobby_field(m.name).c_str(), shown, sizeof shown);
  ImGui::TextUnformatted(shown);
}

// Drops are handled while the tables are drawn, after the status line, so a text set here first
// shows in the next frame.
void status_text(LauncherModel *model, const char *text) { copy_text(model->np_status, text); }

// Text moved down so that it sits in the middle of a row starting at `top`.
void centre_in_row(float top) {
  const float pad = (kRowHeight - ImGui::GetTextLineHeight()) * 0.5f;
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + pad));
}

// ---- One seat table ---------------------------------------------------------

void draw_handle(LauncherModel *model, const LauncherTheme &theme, const LobbySnapshot &s, const SeatGroup &g,
                 int row, int slot) {
  // Used without a null test here and in the other drawing helpers: draw_lobby_room returns before
  // any of them when there is no callback table.
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  const NetplayMember &m = g.members[row];
  const bool occupied = g.occupied[row] != 0;
  // A host with the move callback can drag any occupied row; anybody else can drag only their own,
  // and only if a seat or swap request can be sent. This decides just whether a drag may start.
  // What the drop does is settled by lobby_plan_drop.
  const bool host_moves = s.local_is_host && np->move_member;
  const bool own_request = m.is_local && (np->request_seat || np->request_swap);
  const bool live = occupied && (host_moves || own_request);

  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Made for dead handles too, so the cells line up. The drag source below attaches to the last
  // item, so no other item may come between them; the three lines go straight to the draw list and
  // do not count as one.
  ImGui::InvisibleButton("##handle", ImVec2(28.0f, kRowHeight));
  const ImU32 colour = lobby_u32(theme, live ? kLobbyMuted : kLobbyBorder);
  const ImVec2 c(p.x + 14.0f, p.y + kRowHeight * 0.5f);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  for (float dy : {-4.0f, 0.0f, 4.0f}) dl->AddLine(ImVec2(c.x - 7.0f, c.y + dy), ImVec2(c.x + 7.0f, c.y + dy), colour, 1.5f);
  if (!live) return;
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
    // Dear ImGui copies the payload, so a local is enough. The slot number travels, not the
    // member: who is being moved is looked up in the snapshot of the frame in which the drop
    // lands.
    const int32_t payload = slot;
    ImGui::SetDragDropPayload(kPayload, &payload, sizeof payload);
    // What is drawn from here to EndDragDropSource appears in the tooltip that follows the mouse.
    char label[16];
    std::snprintf(label, sizeof label, "%s%d", g.prefix, row + 1);
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    show_name(m);
    ImGui::SameLine();
    ImGui::TextUnformatted(m.is_host ? "Host" : g.spectator ? "Watching" : "Connected");
    ImGui::EndDragDropSource();
  }
}

// Finds the first reason against a kick; none at all means the button is live. The empty seat is
// tested first, so the member's fields are read only for a seat that is taken. The callback is
// tested last, and the live branch can call it unchecked.
void draw_kick(LauncherModel *model, const LauncherTheme &theme, const LobbySnapshot &s, const SeatGroup &g, int row,
               int slot, float top) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  const NetplayMember &m = g.members[row];
  const bool occupied = g.occupied[row] != 0;
  const char *refusal = nullptr;
  if (!occupied)
    refusal = g.spectator ? "Open slot" : "Open seat";
  else if (!s.local_is_host)
    refusal = "Only the host can kick";
  else if (m.is_host)
    refusal = "Cannot kick the host";
  else if (!np->kick_member)
    refusal = "Kick unavailable";

  // Centres the 34 px button: with 56 px of room it starts 11 px in. The max keeps it from moving
  // left of the cell when the column is narrower than the button.
  const float column_w = ImGui::GetContentRegionAvail().x;
  const ImVec2 at(ImGui::GetCursorScreenPos().x + std::max(0.0f, (column_w - 34.0f) * 0.5f), top + 4.0f);
  ImGui::SetCursorScreenPos(at);
  // The boot lies above U+FFFF, beyond Dear ImGui's 16-bit characters, so it has to pass through
  // emoji_display before it can be measured or drawn.
  char boot[32];
  emoji_display("\xF0\x9F\xA5\xBE", boot, sizeof boot);
  if (!refusal) {
    if (ImGui::Button("##kick", ImVec2(34.0f, 34.0f))) np->kick_member(np->user, slot);
    lobby_tooltip("Kick player");
  } else {
    // Same size and id as the live button, so the layout holds and the tooltip with the reason
    // still has an item to belong to.
    ImGui::InvisibleButton("##kick", ImVec2(34.0f, 34.0f));
    ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + 34.0f, at.y + 34.0f), lobby_u32(theme, kLobbyBorder), 4.0f);
    lobby_tooltip(refusal);
  }
  const ImVec2 size = ImGui::CalcTextSize(boot);
  // A colour sprite keeps only the alpha of the colour it is drawn in, so a
  // refused boot is also drawn half transparent to read as disabled.
  const ImU32 ink =
      refusal ? ImGui::GetColorU32(ImGuiCol_TextDisabled, 0.5f) : ImGui::GetColorU32(ImGuiCol_Text);
  ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + (34.0f - size.x) * 0.5f, at.y + (34.0f - size.y) * 0.5f), ink,
                                      boot);
}

// Lays one row out in two layers: a selectable over the full width that takes drops, then the
// cells drawn on top of it. `top` is saved from the first cell, and the later cells are centred
// against it.
void draw_row(LauncherModel *model, const LauncherTheme &theme, const LobbySnapshot &s, const SeatGroup &g, int row) {
  const NetplayMember &m = g.members[row];
  const bool occupied = g.occupied[row] != 0;
  const int slot = g.first_slot + row;
  // Ids such as ##handle and ##kick are the same in each row; the slot number keeps them apart.
  ImGui::PushID(slot);
  ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowHeight);

  ImGui::TableSetColumnIndex(0);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float top = p.y;
  // Its click result is ignored; it is there as the drop target and for the hover colour. Overlap
  // must be allowed, or it would take the mouse from the handle and the kick button lying over it.
  ImGui::Selectable("##row", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                    ImVec2(0.0f, kRowHeight));
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload *payload = ImGui::AcceptDragDropPayload(kPayload)) {
      // Accepting checks only the payload's name. The size is checked before the bytes are copied
      // out, and memcpy asks nothing of the buffer's alignment.
      if (payload->DataSize == int(sizeof(int32_t))) {
        int32_t dragged = 0;
        std::memcpy(&dragged, payload->Data, sizeof dragged);
        // The rows still to come are drawn from the same snapshot, so a move shows in a later
        // frame at the earliest.
        lobby_apply_drop(model, s, dragged, slot);
      }
    }
    ImGui::EndDragDropTarget();
  }
  // Back to the cell's corner, or the handle would land below the selectable instead of over it.
  ImGui::SetCursorScreenPos(p);
  draw_handle(model, theme, s, g, row, slot);

  ImGui::TableSetColumnIndex(1);
  centre_in_row(top);
  char label[16];
  std::snprintf(label, sizeof label, "%s%d", g.prefix, row + 1);
  ImGui::TextUnformatted(label);

  ImGui::TableSetColumnIndex(2);
  centre_in_row(top);
  if (occupied) {
    np_draw_country_flag(theme, lobby_field(m.country).c_str());
    show_name(m);
    if (!m.is_local)
      np_player_menu(model, theme, lobby_field(m.account_id).c_str(), lobby_field(m.name).c_str(), nullptr);
  } else {
    ImGui::TextColored(lobby_col(theme, kLobbyMuted), "%s", g.spectator ? "Open slot" : "Open seat");
  }

  ImGui::TableSetColumnIndex(3);
  centre_in_row(top);
  // The host test comes before the spectator test, so a host in the spectator table reads "Host"
  // and not "Watching".
  if (!occupied) {
    ImGui::TextUnformatted("Waiting");
  } else if (m.is_host) {
    ImGui::TextUnformatted("Host");
  } else if (g.spectator) {
    ImGui::TextUnformatted("Watching");
    lobby_tooltip("Runs the match in sync. Its controllers do not reach the game.");
  } else {
    ImGui::TextUnformatted("Connected");
  }
  // Until a player's BIOS has been reported the two flags are left unread and no tooltip appears.
  // A player on the open BIOS without a dump of their own reads "BIOS: OpenBIOS (no SCPH dump)".
  if (occupied && !g.spectator && m.bios_reported) {
    char bios[64];
    std::snprintf(bios, sizeof bios, "BIOS: %s%s", m.runs_open_bios ? "OpenBIOS" : "SCPH-1001",
                  m.has_proprietary_bios ? "" : " (no SCPH dump)");
    lobby_tooltip(bios);
  }

  ImGui::TableSetColumnIndex(4);
  centre_in_row(top);
  // The dash covers an empty seat, the local player and a negative latency. A latency of 0 is a
  // real value and shows as "0 ms".
  if (occupied && !m.is_local && m.latency_ms >= 0)
    ImGui::Text("%d ms", int(m.latency_ms));
  else
    ImGui::TextColored(lobby_col(theme, kLobbyMuted), "%s", "\xE2\x80\x94");

  ImGui::TableSetColumnIndex(5);
  draw_kick(model, theme, s, g, row, slot, top);
  ImGui::PopID();
}

// Draws rows first_row up to but not including end_row, so one group can be split over several
// tables, each with its own `id`. The end is held to the group's size; an empty range leaves just
// the header.
void draw_lobby_seats(LauncherModel *model, const LauncherTheme &theme, const LobbySnapshot &s, const char *id,
                      const char *title, int group, int first_row, int end_row) {
  const SeatGroup g = group_of(s, group);
  end_row = std::min(end_row, g.count);
  if (title) ImGui::TextColored(lobby_col(theme, kLobbyText), "%s", title);
  const ImGuiTableFlags flags = ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_RowBg;
  // EndTable may be called only after BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable(id, 6, flags)) return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
  ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40.0f);
  ImGui::TableSetupColumn(g.spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100.0f);
  ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72.0f);
  ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56.0f);
  ImGui::TableHeadersRow();
  for (int row = std::max(first_row, 0); row < end_row; ++row) draw_row(model, theme, s, g, row);
  ImGui::EndTable();
}

// ---- Areas ------------------------------------------------------------------

void draw_seat_area(LauncherModel *model, const LauncherTheme &theme, const LobbySnapshot &s, double now) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  ImGui::TextColored(lobby_col(theme, kLobbyAccent), "%s", "PLAYERS");
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::TextColored(lobby_col(theme, kLobbyMuted), "  %d / %d seated", int(s.seated_count), int(s.seat_count));
  if (model->np_status[0]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, lobby_col(theme, kLobbyWarn));
    // The text can contain member names, so it is drawn unformatted: a percent sign in a name must
    // not be read as a format.
    ImGui::TextUnformatted(lobby_field(model->np_status).c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }
  const bool spectators = s.spectator_capacity > 0;
  if (s.link_layout) {
    ImGui::TextColored(lobby_col(theme, kLobbyText), "%s", "ZEZ-Ovev lobby");
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextColored(lobby_col(theme, kLobbyMuted), "%s", " \xE2\x80\x94 two linked consoles, 2 players each");
    draw_lobby_seats(model, theme, s, "lobby_players_a", "Console A \xE2\x80\x94 Players 1 & 2", 0, 0, 2);
    // Seats 0 and 1 belong to console A, 2 and 3 to console B. With three seats this table gets
    // row 2 alone, with two seats only its header, and seats past the fourth are not drawn in this
    // layout.
    draw_lobby_seats(model, theme, s, "lobby_players_b", "Console B \xE2\x80\x94 Players 3 & 4", 0, 2,
                     std::min(int(s.seat_count), 4));
    // The order keeps the reads inside the seats that exist: seat 2 is looked at from three seats
    // up and seat 3 from four up. With four seats and only P4 taken, the result is false.
    const bool b_empty = s.seat_count < 3 || (s.seat_count == 3 && !s.player_occupied[2]) ||
                         (!s.player_occupied[2] && !s.player_occupied[3]);
    if (b_empty)
      ImGui::TextColored(lobby_col(theme, kLobbyMuted), "%s",
                         "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
  } else {
    draw_lobby_seats(model, theme, s, "lobby_players", spectators ? "Players" : nullptr, 0, 0, s.seat_count);
  }
  if (spectators) {
    draw_lobby_seats(model, theme, s, "lobby_spectators", "Spectators", 1, 0, s.spectator_capacity);
    // Explains a host who is watching, once, in words that depend on whether that host is the
    // local player.
    for (int i = 0; i < s.spectator_capacity; ++i) {
      if (!s.spectator_occupied[i] || !s.spectators[i].is_host) continue;
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(s.local_is_host ? "You are hosting from the spectator table: you keep save states and "
                                               "the host controls; your controller is not in the game."
                                             : "The host is spectating and still runs the match.");
      ImGui::PopTextWrapPos();
      break;
    }
  }

  // 1 is a request still waiting and -1 a refusal, which stays on screen until OK clears it. 2 is
  // cleared at once without a message. Anything else, or no callback, shows nothing.
  const int swap = np->swap_result ? np->swap_result(np->user) : 0;
  if (swap == -1) {
    ImGui::TextUnformatted("That player kept their seat.");
    ImGui::SameLine();
    // The button comes first in the condition so that it is drawn even when there is no callback
    // to clear the result.
    if (ImGui::SmallButton("OK##swapres") && np->clear_swap_result) np->clear_swap_result(np->user);
  } else if (swap == 2) {
    if (np->clear_swap_result) np->clear_swap_result(np->user);
  } else if (swap == 1) {
    ImGui::TextUnformatted("Waiting for the other player to accept the seat swap\xE2\x80\xA6");
  }
  if (const int left = lobby_decline_seconds_left(now))
    ImGui::TextColored(lobby_col(theme, kLobbyMuted), "Declining seat requests for another %d s.", left);
  if (s.local_is_host && (np->move_member || np->kick_member))
    ImGui::TextColored(lobby_col(theme, kLobbyMuted), "%s",
                       spectators ? "Drag a row to move a player; drag between the tables to move somebody in or "
                                    "out of play."
                                  : "Drag a row to move a player to another seat.");
}

void draw_side_area(LauncherModel *model, const LauncherTheme &theme) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  // The three callbacks are handed to the panel as a set, so if one is missing the panel is
  // replaced by a plain notice.
  if (np->lobby_chat_send && np->lobby_chat_count && np->lobby_chat_line) {
    // The typed line, the sequence and the refocus flag live in s_state, so they last from frame
    // to frame and are cleared by lobby_room_reset.
    const ChatPanelIo io{np->user, np->lobby_chat_send, np->lobby_chat_count, np->lobby_chat_line};
    draw_chat_panel(model, theme, io, "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                    "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", s_state.chat_input,
                    &s_state.chat_sequence, &s_state.chat_refocus);
  } else {
    ImGui::TextColored(lobby_col(theme, kLobbyAccent), "%s", "CHAT");
    ImGui::TextColored(lobby_col(theme, kLobbyMuted), "%s", "This build does not have lobby chat.");
  }
}

// ---- The seat-swap request ----------------------------------------------------

constexpr char kSwapDialog[] = "Swap seats?";

// Has to run each frame, since it both polls for a request and draws the dialog. It polls only
// while the dialog is closed, so a second request cannot overwrite the name and slot on show.
// Those two are static because the request is taken in one frame and answered in a later one.
void draw_swap_dialog(LauncherModel *model, const LobbySnapshot &s, double now) {
  static char name[64];
  static int their_slot = -1;
  const bool open = ImGui::IsPopupOpen(kSwapDialog);
  if (!open && lobby_take_incoming_swap(model, now, name, sizeof name, &their_slot)) ImGui::OpenPopup(kSwapDialog);
  if (!ImGui::BeginPopupModal(kSwapDialog, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  char shown[160];
  emoji_display(name[0] ? name : "Another player", shown, sizeof shown);
  ImGui::TextUnformatted(shown);
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::TextUnformatted(" wants to swap seats with you.");
  if (their_slot >= 0) {
    // A first spectator slot of 0 means there is no spectator range to compare with. With the
    // range starting at 8, slot 10 reads S3 and slot 1 reads P2.
    if (s.first_spectator_slot > 0 && their_slot >= s.first_spectator_slot)
      ImGui::Text("They are watching from S%d; you would move there and they would take your seat.",
                  their_slot - s.first_spectator_slot + 1);
    else
      ImGui::Text("They are in P%d; you would move there.", their_slot + 1);
  }
  // The dialog closes even without an answer callback. Unlike "Keep my seat", this starts no
  // period of automatic refusals.
  if (ImGui::Button("Swap", ImVec2(120.0f, 0.0f))) {
    if (np->answer_swap) np->answer_swap(np->user, 1);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Keep my seat", ImVec2(140.0f, 0.0f))) {
    lobby_keep_seat(model, now);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// ---- State ------------------------------------------------------------------

LobbyRoomState &lobby_room_state() { return s_state; }

// Assigns in place, so references from lobby_room_state stay valid. Ending the refusal period as
// well keeps a "Keep my seat" from one room from turning down requests in the next.
void lobby_room_reset() {
  s_state = LobbyRoomState{};
  s_swap_decline_until = 0.0;
}

// ---- Drops ------------------------------------------------------------------

bool lobby_find_seat(const LobbySnapshot &s, int slot, LobbySeatRef *out) {
  // Players are searched before spectators. With 4 seats and 4 spectator places from slot 8, slot
  // 9 is spectator index 1, while slot 5 falls in the gap and gives false, leaving `out`
  // untouched.
  for (int group = 0; group < 2; ++group) {
    const SeatGroup g = group_of(s, group);
    const int index = slot - g.first_slot;
    if (index < 0 || index >= g.count) continue;
    // An empty seat is found too, so callers must check `occupied` before trusting the member. The
    // pointer leads into `s` and lasts no longer than it does.
    if (out) *out = {&g.members[index], g.occupied[index] != 0, g.spectator, index};
    return true;
  }
  return false;
}

// Decides only: it calls nothing and changes nothing, so it can be checked with a made-up
// snapshot. The cases are tried in order: a direct move by the host, the local player's own drop
// between tables, then their own drop within the players. A guest dragging somebody else ends with
// nothing.
LobbyDropPlan lobby_plan_drop(const LobbySnapshot &s, int dragged_slot, int target_slot, bool has_move,
                              bool host_may_spectate) {
  const LobbyDropPlan nothing{kLobbyDropNothing, false};
  LobbySeatRef dragged{}, target{};
  if (dragged_slot == target_slot) return nothing;
  if (!lobby_find_seat(s, dragged_slot, &dragged) || !lobby_find_seat(s, target_slot, &target)) return nothing;
  if (!dragged.occupied) return nothing;
  const bool host = s.local_is_host != 0;
  const bool crossing = dragged.spectator || target.spectator;
  const bool self = dragged.member->is_local != 0;
  const bool may_spectate = host && self && crossing && host_may_spectate;

  // The host moves others directly, but their own row only between tables and with permission to
  // spectate. A host dragging from P1 to P3 falls through to the last case and asks for the seat
  // or a swap like a guest.
  if (host && has_move && (!self || may_spectate)) return {kLobbyDropMove, false};
  if (crossing && self) {
    // Two drops would put the host among the spectators: the host's own drop on a spectator row,
    // and a watching guest's drop on the host's seat, since a swap trades places. may_spectate
    // needs the local player to be the host, so the guest's drop is turned down whatever the room
    // allows.
    const bool host_leaves_play = (target.spectator && host) ||
                                  (!host && dragged.spectator && target.occupied && target.member->is_host);
    if (host_leaves_play && !may_spectate) return {kLobbyDropHostMustPlay, false};
    // The flag matters only when swaps cannot be requested: a drop between tables then reports the
    // place as taken, while one within the players stays silent.
    return target.occupied ? LobbyDropPlan{kLobbyDropSwap, true} : LobbyDropPlan{kLobbyDropSeat, false};
  }
  if (self) return target.occupied ? LobbyDropPlan{kLobbyDropSwap, false} : LobbyDropPlan{kLobbyDropSeat, false};
  return nothing;
}

// Carries out the plan through the callbacks, where a result other than 0 is a failure. Only
// failures are written to the status line; a success shows through a later snapshot.
void lobby_apply_drop(LauncherModel *model, const LobbySnapshot &s, int dragged_slot, int target_slot) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np) return;
  LobbySeatRef dragged{}, target{};
  if (!lobby_find_seat(s, dragged_slot, &dragged) || !lobby_find_seat(s, target_slot, &target)) return;
  // Asked only when it can change the answer: the host's own crossing drop.
  const bool ask = s.local_is_host && dragged.member->is_local && (dragged.spectator || target.spectator);
  // Without the callback the answer is no, so the host cannot go to the spectator table.
  const bool may_spectate = ask && np->host_may_spectate && np->host_may_spectate(np->user);
  const LobbyDropPlan plan = lobby_plan_drop(s, dragged_slot, target_slot, np->move_member != nullptr, may_spectate);

  const char *target_prefix = target.spectator ? "S" : "P";
  const int target_place = target.index + 1;
  const std::string dragged_name = lobby_field(dragged.member->name);
  const std::string target_name = lobby_field(target.member->name);
  // As large as the status field itself, so snprintf cuts a long name to what the field can hold.
  char line[sizeof model->np_status];
  switch (plan.kind) {
    case kLobbyDropMove:
      // Not tested for null, because this plan is returned only when has_move was true.
      if (np->move_member(np->user, dragged_slot, target_slot) != 0) {
        std::snprintf(line, sizeof line, "Could not move %s to %s%d.", dragged_name.c_str(), target_prefix,
                      target_place);
        status_text(model, line);
      }
      break;
    case kLobbyDropHostMustPlay:
      status_text(model, "This room cannot run the match with the host in the spectator table.");
      break;
    case kLobbyDropSwap:
      if (!np->request_swap) {
        if (plan.missing_swap_is_taken) {
          std::snprintf(line, sizeof line, "%s%d is taken.", target_prefix, target_place);
          status_text(model, line);
        }
      } else if (np->request_swap(np->user, target_slot) != 0) {
        std::snprintf(line, sizeof line, "Could not ask %s to swap seats.", target_name.c_str());
        status_text(model, line);
      }
      break;
    case kLobbyDropSeat:
      // A missing callback and a refused request end in the same message.
      if (!np->request_seat || np->request_seat(np->user, target_slot) != 0) {
        std::snprintf(line, sizeof line, "Could not move to %s%d (seat refused by the host).", target_prefix,
                      target_place);
        status_text(model, line);
      }
      break;
    case kLobbyDropNothing:
      break;
  }
}

// ---- Swap requests ------------------------------------------------------------

bool lobby_take_incoming_swap(LauncherModel *model, double now, char *name, size_t size, int *their_slot) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  // The size must not be 0, because the last byte is written below at size - 1.
  if (!np || !np->incoming_swap || !name || size == 0 || !their_slot) return false;
  // Cleared before the call, so whatever the callback leaves unset falls back to "Another player"
  // and no line about their seat.
  name[0] = '\0';
  *their_slot = -1;
  if (!np->incoming_swap(np->user, name, size, their_slot)) return false;
  name[size - 1] = '\0';
  // During the refusal period the request is still taken, then answered with 0. The caller sees
  // false, so no dialog opens.
  if (now < s_swap_decline_until) {
    if (np->answer_swap) np->answer_swap(np->user, 0);
    return false;
  }
  return true;
}

// Refuses this request and those of the next 30 seconds: kept at 100.0, it lasts until 130.0.
// Requests refused automatically do not extend it.
void lobby_keep_seat(LauncherModel *model, double now) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np) return;
  if (np->answer_swap) np->answer_swap(np->user, 0);
  s_swap_decline_until = now + 30.0;
}

// Rounds so that a running period never reads 0: 29.98 s left gives 30 and 0.4 s gives 1. The 0 is
// kept for "not declining", which the seat area uses to hide the line.
int lobby_decline_seconds_left(double now) {
  if (now >= s_swap_decline_until) return 0;
  return int(s_swap_decline_until - now) + 1;
}

// ---- The room -----------------------------------------------------------------

void draw_lobby_room(LauncherModel *model, const LauncherTheme &theme, double now) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np) return;
  // Without the callback, the model's own LAN lobby flag decides.
  const bool in_lobby = np->in_lobby ? np->in_lobby(np->user) != 0 : model->np_in_lan_lobby;
  if (!in_lobby) {
    ImGui::TextColored(lobby_col(theme, kLobbyMuted), "%s", "Leaving lobby\xE2\x80\xA6");
    return;
  }
  // Taken once per frame and shared by the seats, the drops and the swap dialog, so they agree on
  // who sits where.
  LobbySnapshot s{};
  np_lobby_snapshot(model, np, &s);

  const float width = ImGui::GetContentRegionAvail().x;
  const float height = ImGui::GetContentRegionAvail().y;
  // At exactly 920 wide the seats get 920 - 380 - 20 = 520.
  const bool beside = width >= 920.0f;
  // The style gives child windows the theme's surface colour; a transparent one lets the room's
  // own background through. It is popped before the dialogs, which keep the normal style.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (beside) {
    ImGui::BeginChild("lobby_seats", ImVec2(width - 380.0f - 20.0f, height), false);
    draw_seat_area(model, theme, s, now);
    ImGui::EndChild();
    ImGui::SameLine(0.0f, 20.0f);
    ImGui::BeginChild("lobby_side", ImVec2(380.0f, height), false);
    draw_side_area(model, theme);
    ImGui::EndChild();
  } else {
    // Stacked, the seats take the height they need and the side area
    // follows 12 px below.
    compat_begin_child_auto("lobby_seats", width, false);
    draw_seat_area(model, theme, s, now);
    compat_end_child_auto();
    ImGui::Dummy(ImVec2(0.0f, 12.0f - ImGui::GetStyle().ItemSpacing.y));
    ImGui::BeginChild("lobby_side", ImVec2(width, 320.0f), false);
    draw_side_area(model, theme);
    ImGui::EndChild();
  }
  ImGui::PopStyleColor();

  // Drawn outside the two child windows, so the dialogs work the same in both layouts.
  draw_lobby_settings_dialog(model, theme, s_state);
  draw_swap_dialog(model, s, now);
  if (model->mod_provider) draw_lobby_mods_dialog(model, theme, s_state);
}
