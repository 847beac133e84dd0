// The lobby room (view 7): the seat tables with their drag-and-drop seat
// changes and kicks, the lobby chat, and the room's three dialogs (the
// match settings, the seat-swap request and the lobby's mods). What it
// knows of the room comes from the snapshot each frame; every change goes
// back through the service table. Main thread, inside a Dear ImGui frame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/window/ui/netplay_shared.h"

struct LauncherModel;
struct LauncherTheme;

// What the room keeps between frames that the model has no field for: the
// dialog requests (raised by the lobby footer's "Settings" and "Mods"),
// the public address fetched once per run, and the lobby chat's input.
struct LobbyRoomState {
  bool settings_open;
  bool mods_open;
  bool public_fetched;
  char public_address[64];
  char chat_input[256];
  int32_t chat_sequence;
  bool chat_refocus;
};
LobbyRoomState &lobby_room_state();
// Back to the start of a run: nothing open, nothing fetched, no refusal
// window.
void lobby_room_reset();

// --- Rules without drawing ---

// One place of the room as a drop sees it.
struct LobbySeatRef {
  const NetplayMember *member;  // null for no place
  bool occupied;
  bool spectator;
  int index;  // 0-based within its table
};
// The place numbered `slot` among the first `seat_count` player seats or
// the spectator places; false when no table has it.
bool lobby_find_seat(const LobbySnapshot &snapshot, int slot, LobbySeatRef *out);

enum LobbyDropKind {
  kLobbyDropNothing = 0,
  kLobbyDropMove,         // move_member(dragged, target)
  kLobbyDropSwap,         // request_swap(target)
  kLobbyDropSeat,         // request_seat(target)
  kLobbyDropHostMustPlay  // refused here: the host cannot leave play
};
struct LobbyDropPlan {
  LobbyDropKind kind;
  // A swap the service cannot ask for is reported as "taken" (a crossing
  // drop); otherwise it is dropped silently.
  bool missing_swap_is_taken;
};
// What dropping the place `dragged_slot` onto `target_slot` does. `has_move`
// is whether move_member exists; `host_may_spectate` counts only for the
// host's own crossing drops (the caller asks the service only then).
LobbyDropPlan lobby_plan_drop(const LobbySnapshot &snapshot, int dragged_slot, int target_slot, bool has_move,
                              bool host_may_spectate);
// The plan carried out through the table, refusals in the status line.
void lobby_apply_drop(LauncherModel *model, const LobbySnapshot &snapshot, int dragged_slot, int target_slot);

// The incoming seat-swap request at `now` (seconds of the interface clock):
// inside the refusal window it is answered no at once and false returned;
// otherwise true when a request waits for the dialog (its name and slot in
// the outputs).
bool lobby_take_incoming_swap(LauncherModel *model, double now, char *name, size_t size, int *their_slot);
// "Keep my seat": answered no, and requests refused for 30 s from `now`.
void lobby_keep_seat(LauncherModel *model, double now);
// Whole seconds left of the refusal window plus one; 0 once it is over.
int lobby_decline_seconds_left(double now);

// --- Drawing ---

// The room at `now`, from step 4 of the frame on (in-lobby test, seats,
// side area, dialogs). draw_lobby does the per-frame service work first.
void draw_lobby_room(LauncherModel *model, const LauncherTheme &theme, double now);
