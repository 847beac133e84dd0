// The netplay service as the launcher sees it: one flat table of functions
// the host supplies through the descriptor, and the fixed records that pass
// through it. The launcher only reads the table; the service owns whatever
// its text results point at, valid until its next call. Every slot may be
// null. The layout is shared with services built separately (64-bit build),
// so the static_asserts below pin every slot and record field.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/zazuro_launcher.h"

// One person in the room: a player seat (slot 0..7) or a spectator place
// (numbered from the service's first spectator slot).
struct NetplayMember {
  // `move_member` and `kick_member` take this number, while `get_member` takes a list index. The
  // two can differ, so pass on the slot from the record and not the loop counter.
  int32_t slot;
  char name[64];  // non-empty: the place is occupied
  char account_id[40];
  int32_t has_all_mods;
  int32_t is_host;
  // Zero counts as a known latency of 0 ms, so a record that was merely cleared does not say
  // "unknown"; a negative number has to be written for that.
  int32_t latency_ms;  // negative: unknown
  int32_t is_local;
  int32_t bios_reported;
  int32_t has_proprietary_bios;
  int32_t runs_open_bios;
  int32_t spectating;
  int32_t can_bring_memcard;
  int32_t has_memcard;
  int32_t offers_memcard;
  // Four bytes leave room for three characters and a terminator, and they keep the record a
  // multiple of 4 bytes long.
  char country[4];
};

// Used by both `lobby_chat_line` and `server_chat_line`, so the two chats can share the code that
// shows a line, and a layout change affects both.
struct NetplayChatLine {
  char sender[64];  // "?" is shown when empty
  char message_id[40];
  char sender_account_id[40];
  char text[256];
  int32_t from_local;
  int32_t system;
  int32_t sequence;
};

// Read through `get_host_address`. No slot counts these records, so the end of the list can show
// only in what that call gives back.
struct NetplayHostAddress {
  char address[64];
  char label[64];
};

// Travels both ways: `get_lobby` fills it and `join_lobby` takes it back. Keep the whole record,
// including fields that are not displayed, because the service receives all of it when joining.
struct NetplayLobbyInfo {
  // With the 4 characters of "lan:" and the terminator taken off, 35 characters remain for the
  // address and port.
  char endpoint[40];  // "lan:" then address and port for LAN and Direct IP lobbies
  char name[160];
  int32_t players;
  int32_t seats;
  int32_t locked;  // a password is needed
  int32_t latency_ms;  // negative: unknown
  int32_t link_kind;   // 1: the two-console link lobby
  char country[4];
  int32_t spectators_allowed;
  int32_t spectator_places;
  int32_t spectators_present;
};

// One mod the host runs in the lobby. The two blocks named `service_*`
// mean something only to the service.
struct NetplayLobbyMod {
  // Must keep its 96 bytes even though the launcher has no use for the content, because `tag` and
  // everything after it are placed behind it.
  uint8_t service_head[96];
  char tag[32];  // shown after the name
  char name[64];
  int32_t installed;
  char status[96];  // holding "image": the mod targets another dump of the game
  int32_t built_in;
  // Holds the 4 bytes between `built_in` and `host_runs`. Removing it as unused would pull
  // `host_runs` from 300 back to 296 and break the shared layout.
  int32_t service_word;
  // One text holding several entries, so a reader has to split it at each newline. All lines
  // together, with separators and terminator, share the 192 bytes.
  char host_runs[192];  // lines separated by "\n"
};

struct NetplayOnlinePlayer {
  char name[64];
  char account_id[40];
  char country[4];
  char where[64];  // the lobby's name
  int32_t in_lobby;
  int32_t hosting;
  int32_t is_local;
};

// Filled by `get_queue` and handed back whole to `join_queue`, so `id` has to be kept even where
// only the label is shown.
struct NetplayQueueInfo {
  char id[48];
  char label[64];  // the id is shown when empty
  char description[128];
  char release[52];
};

struct NetplayMatchOffer {
  char opponent[64];
  char handle[64];
  char country[4];
  char queue[64];
  int32_t latency_ms;  // negative: unknown
  // A number in a copied record, which does not count down by itself; a current value needs
  // another `get_match_offer`.
  int32_t seconds_left;
};

// 112 pointer-sized slots: the user pointer, then 111 functions, each
// getting the user pointer first. Flags are ints read as false when 0;
// buffer sizes are in bytes and include the terminator. Slots named
// `unused_*` are never read; they hold the order.
struct ZazuroLauncherCNetplayCallbacks {
  // Opaque to the launcher, which passes it back as the first argument of every call and has no
  // reason to look inside.
  void *user;                                                                    // 0
  const char *(*lobby_server_url)(void *user);                                   // 1
  void (*set_lobby_server_url)(void *user, const char *url);                     // 2
  void (*connect)(void *user);                                                   // 3
  int (*is_connected)(void *user);                                               // 4
  // No slot lets the launcher register a callback, so the service cannot announce anything through
  // this table. Changes become visible only when the launcher calls a query such as
  // `is_connected`, `incoming_swap` or `sign_in_state` again.
  void (*poll)(void *user);                                                      // 5
  void (*set_player_name)(void *user, const char *name);                         // 6
  const char *(*local_player_name)(void *user);                                  // 7
  void (*refresh_lobbies)(void *user);                                           // 8
  int (*lobby_count)(void *user);                                                // 9
  // Takes a position in the current list, whereas `join_lobby` takes the filled record. A list
  // that is reordered between showing and joining therefore does not change which lobby the caller
  // names.
  int (*get_lobby)(void *user, int index, NetplayLobbyInfo *out);                // 10
  // Writes into the caller's buffer, so unlike the `const char *` results this text is not lost at
  // the next service call. The same goes for `public_ip`.
  int (*local_ip)(void *user, char *out, size_t size);                           // 11
  int (*public_ip)(void *user, char *out, size_t size);                          // 12
  // 0 created, -4 the port is in use; the endpoint (96 bytes) may be rewritten.
  int (*host_lobby)(void *user, const char *name, char *endpoint, const char *password,
                    const ZazuroLauncherCSettings *settings, int lan_only, int seats);  // 13
  // 0 joined, -2 wrong password, -3 no LAN or Direct IP lobby there.
  int (*join_lobby)(void *user, const NetplayLobbyInfo *lobby, const char *password, const char *bind);  // 14
  void (*leave_lobby)(void *user);                                               // 15
  int (*in_lobby)(void *user);                                                   // 16
  int (*is_host)(void *user);                                                    // 17
  int (*member_count)(void *user);                                               // 18
  // The index pairs with `member_count`. A record may describe an empty place, so check `name`
  // before treating it as a person.
  int (*get_member)(void *user, int index, NetplayMember *out);                  // 19
  int (*move_member)(void *user, int slot, int target_slot);                     // 20
  // A plain pointer keeps the place. Deleting it would move every later function one slot forward,
  // and a separately built service would then be called through the wrong entries.
  void *unused_21;                                                               // 21
  void *unused_22;                                                               // 22
  void (*set_mods_ready)(void *user, int ready);                                 // 23
  // Receives the settings by const pointer, as `host_lobby` does, so the service can read them but
  // not hand changes back this way.
  int (*start_match)(void *user, const ZazuroLauncherCSettings *settings);       // 24
  int (*launch_ready)(void *user);                                               // 25
  void (*launch_started)(void *user);                                            // 26
  // `NetplayLaunchInfo` comes from the included launcher header. Editing it there changes what
  // this slot exchanges, which is why its size is pinned below too.
  int (*get_launch)(void *user, NetplayLaunchInfo *out);                         // 27
  int (*get_host_address)(void *user, int index, NetplayHostAddress *out);       // 28
  void (*kick_member)(void *user, int slot);                                     // 29
  // The text is valid only until the next service call, and `clear_error` is such a call, so copy
  // or show the message before clearing it.
  const char *(*last_error)(void *user);                                         // 30
  void (*clear_error)(void *user);                                               // 31
  int (*input_delay)(void *user);                                                // 32
  void (*set_input_delay)(void *user, int frames);                               // 33
  // Typed as a function yet still only a placeholder. Its type does not matter for the layout as
  // long as it stays one pointer wide.
  int (*unused_query_34)(void *user);                                            // 34
  void *unused_35;                                                               // 35
  int (*seat_capacity)(void *user);                                              // 36
  int (*unused_query_37)(void *user);                                            // 37
  void *unused_38;                                                               // 38
  int (*rollback_enabled)(void *user);                                           // 39
  void (*set_rollback_enabled)(void *user, int on);                              // 40
  int (*input_prediction)(void *user);                                           // 41
  void (*set_input_prediction)(void *user, int frames);                          // 42
  int (*multitap_analog)(void *user);                                            // 43
  void (*set_multitap_analog)(void *user, int on);                               // 44
  int (*is_connecting)(void *user);                                              // 45
  void *unused_46;                                                               // 46
  void *unused_47;                                                               // 47
  void *unused_48;                                                               // 48
  void *unused_49;                                                               // 49
  void (*cancel_mod_download)(void *user);                                       // 50
  int (*mod_download_progress)(void *user);                                      // 51
  int (*mod_transfer_error)(void *user, char *out, size_t size);                 // 52
  int (*link_lobby_offered)(void *user);                                         // 53
  int (*lobby_kind)(void *user);                                                 // 54
  void (*set_lobby_kind)(void *user, int kind);                                  // 55
  void (*lobby_mods_changed)(void *user);                                        // 56
  int (*lobby_mod_count)(void *user);                                            // 57
  int (*get_lobby_mod)(void *user, int index, NetplayLobbyMod *out);             // 58
  int (*missing_mod_count)(void *user);                                          // 59
  int (*download_all_mods)(void *user);                                          // 60
  int (*can_download_mods)(void *user);                                          // 61
  // Takes an index rather than a record, as `mod_download_state` does. The index belongs to the
  // list as it stands now, so one remembered from before a change may name another mod.
  int (*download_mod)(void *user, int index);                                    // 62
  int (*mod_download_state)(void *user, int index);                              // 63
  int (*request_seat)(void *user, int target_slot);                              // 64
  int (*request_swap)(void *user, int target_slot);                              // 65
  // Reports through two outputs, the name buffer and `their_slot`. The reply in `answer_swap`
  // names no request, so it can only refer to whichever one is pending in the service.
  int (*incoming_swap)(void *user, char *name, size_t size, int *their_slot);    // 66
  void (*answer_swap)(void *user, int accept);                                   // 67
  // The outcome of `request_swap` is asked for here later, and `clear_swap_result` is a separate
  // call.
  int (*swap_result)(void *user);                                                // 68
  void (*clear_swap_result)(void *user);                                         // 69
  int (*spectators_allowed)(void *user);                                         // 70
  void (*set_spectators_allowed)(void *user, int allowed);                       // 71
  int (*spectators_enabled)(void *user);                                         // 72
  int (*spectator_capacity)(void *user);                                         // 73
  void *unused_74;                                                               // 74
  void *unused_75;                                                               // 75
  // Takes an int besides the user pointer, unlike the plain queries around it. Dropping the
  // argument would still pass the slot checks, which see only position and width, but would no
  // longer match the service's function.
  int (*first_spectator_slot)(void *user, int zero);                             // 76
  void (*offer_memory_card)(void *user, int has_card, int offer);                // 77
  int (*guest_memory_cards_allowed)(void *user);                                 // 78
  void (*set_guest_memory_cards)(void *user, int allowed);                       // 79
  int (*lobby_chat_send)(void *user, const char *text);                          // 80
  int (*lobby_chat_count)(void *user);                                           // 81
  int (*lobby_chat_line)(void *user, int index, NetplayChatLine *out);           // 82
  int (*host_may_spectate)(void *user);                                          // 83
  int (*online_player_count)(void *user);                                        // 84
  int (*get_online_player)(void *user, int index, NetplayOnlinePlayer *out);     // 85
  int (*server_chat_send)(void *user, const char *text);                         // 86
  int (*server_chat_count)(void *user);                                          // 87
  int (*server_chat_line)(void *user, int index, NetplayChatLine *out);          // 88
  int (*name_rejected)(void *user, const char *name);                            // 89
  int (*sign_in_offered)(void *user);                                            // 90
  int (*begin_sign_in)(void *user);                                              // 91
  int (*sign_in_state)(void *user);                                              // 92
  // Consecutive text queries end each other's results. Calling this and then `account_handle`
  // leaves only the handle valid, so copy the name first if both are needed.
  const char *(*account_name)(void *user);                                       // 93
  const char *(*account_handle)(void *user);                                     // 94
  const char *(*sign_in_error)(void *user);                                      // 95
  void (*sign_out)(void *user);                                                  // 96
  int (*set_account_name)(void *user, const char *name);                         // 97
  // `message_ids` is an array of `count` separate texts, so `count` has to match it exactly;
  // nothing in the signature marks the end of the array.
  int (*report_messages)(void *user, const char *const *message_ids, int count, const char *reason,
                         const char *note);                                      // 98
  // Takes all ids as one text, not as an array with a count like `report_messages`, so the two
  // arguments are not interchangeable.
  void (*sync_blocked_list)(void *user, const char *blocked_ids);                // 99
  void (*set_presence)(void *user, int presence);                                // 100
  int (*automatch_available)(void *user);                                        // 101
  int (*queue_count)(void *user);                                                // 102
  int (*get_queue)(void *user, int index, NetplayQueueInfo *out);                // 103
  int (*join_queue)(void *user, const NetplayQueueInfo *queue);                  // 104
  void (*leave_queue)(void *user);                                               // 105
  int (*automatch_state)(void *user);                                            // 106
  int (*queue_seconds)(void *user);                                              // 107
  int (*queue_waiting)(void *user);                                              // 108
  int (*get_match_offer)(void *user, NetplayMatchOffer *out);                    // 109
  // Carries no offer id, so the answer applies to whatever offer the service currently holds, not
  // necessarily the one last copied by `get_match_offer`.
  void (*answer_match)(void *user, int accept);                                  // 110
  const char *(*matchmaking_status)(void *user);                                 // 111
};

// Checks width as well as position. In a 64-bit build an `int` put in place of a pointer would be
// padded to 8 bytes and leave the next offset correct, so only the size test notices it. Parameter
// lists are not checked and have to be kept in step by hand.
#define ZAZURO_NP_SLOT(field, n)                                                                   \
  static_assert(offsetof(ZazuroLauncherCNetplayCallbacks, field) == (n) * sizeof(void *) &&       \
                    sizeof(ZazuroLauncherCNetplayCallbacks::field) == sizeof(void *),              \
                "slot " #n " is " #field)
// 112 * 8 = 896 bytes in a 64-bit build. This is the check that fails when a slot is appended,
// since the earlier offsets do not move.
static_assert(sizeof(ZazuroLauncherCNetplayCallbacks) == 112 * sizeof(void *), "the netplay table has 112 slots");
// Most of the slots share a few signatures, such as `int (*)(void *)`, so the compiler would
// accept a swapped pair without complaint. Matching each name to its number is what catches that.
ZAZURO_NP_SLOT(user, 0);
ZAZURO_NP_SLOT(lobby_server_url, 1);
ZAZURO_NP_SLOT(set_lobby_server_url, 2);
ZAZURO_NP_SLOT(connect, 3);
ZAZURO_NP_SLOT(is_connected, 4);
ZAZURO_NP_SLOT(poll, 5);
ZAZURO_NP_SLOT(set_player_name, 6);
ZAZURO_NP_SLOT(local_player_name, 7);
ZAZURO_NP_SLOT(refresh_lobbies, 8);
ZAZURO_NP_SLOT(lobby_count, 9);
ZAZURO_NP_SLOT(get_lobby, 10);
ZAZURO_NP_SLOT(local_ip, 11);
ZAZURO_NP_SLOT(public_ip, 12);
ZAZURO_NP_SLOT(host_lobby, 13);
ZAZURO_NP_SLOT(join_lobby, 14);
ZAZURO_NP_SLOT(leave_lobby, 15);
ZAZURO_NP_SLOT(in_lobby, 16);
ZAZURO_NP_SLOT(is_host, 17);
ZAZURO_NP_SLOT(member_count, 18);
ZAZURO_NP_SLOT(get_member, 19);
ZAZURO_NP_SLOT(move_member, 20);
// Placeholders are pinned like the rest, so removing one fails here at the gap itself as well as
// at the slots that follow.
ZAZURO_NP_SLOT(unused_21, 21);
ZAZURO_NP_SLOT(unused_22, 22);
ZAZURO_NP_SLOT(set_mods_ready, 23);
ZAZURO_NP_SLOT(start_match, 24);
ZAZURO_NP_SLOT(launch_ready, 25);
ZAZURO_NP_SLOT(launch_started, 26);
ZAZURO_NP_SLOT(get_launch, 27);
ZAZURO_NP_SLOT(get_host_address, 28);
ZAZURO_NP_SLOT(kick_member, 29);
ZAZURO_NP_SLOT(last_error, 30);
ZAZURO_NP_SLOT(clear_error, 31);
ZAZURO_NP_SLOT(input_delay, 32);
ZAZURO_NP_SLOT(set_input_delay, 33);
ZAZURO_NP_SLOT(unused_query_34, 34);
ZAZURO_NP_SLOT(unused_35, 35);
ZAZURO_NP_SLOT(seat_capacity, 36);
ZAZURO_NP_SLOT(unused_query_37, 37);
ZAZURO_NP_SLOT(unused_38, 38);
ZAZURO_NP_SLOT(rollback_enabled, 39);
ZAZURO_NP_SLOT(set_rollback_enabled, 40);
ZAZURO_NP_SLOT(input_prediction, 41);
ZAZURO_NP_SLOT(set_input_prediction, 42);
ZAZURO_NP_SLOT(multitap_analog, 43);
ZAZURO_NP_SLOT(set_multitap_analog, 44);
ZAZURO_NP_SLOT(is_connecting, 45);
// Four placeholders in a row, 46 to 49, keep `cancel_mod_download` at slot 50, or byte 400 with
// 8-byte pointers.
ZAZURO_NP_SLOT(unused_46, 46);
ZAZURO_NP_SLOT(unused_47, 47);
ZAZURO_NP_SLOT(unused_48, 48);
ZAZURO_NP_SLOT(unused_49, 49);
ZAZURO_NP_SLOT(cancel_mod_download, 50);
ZAZURO_NP_SLOT(mod_download_progress, 51);
ZAZURO_NP_SLOT(mod_transfer_error, 52);
ZAZURO_NP_SLOT(link_lobby_offered, 53);
ZAZURO_NP_SLOT(lobby_kind, 54);
ZAZURO_NP_SLOT(set_lobby_kind, 55);
ZAZURO_NP_SLOT(lobby_mods_changed, 56);
ZAZURO_NP_SLOT(lobby_mod_count, 57);
ZAZURO_NP_SLOT(get_lobby_mod, 58);
ZAZURO_NP_SLOT(missing_mod_count, 59);
ZAZURO_NP_SLOT(download_all_mods, 60);
ZAZURO_NP_SLOT(can_download_mods, 61);
ZAZURO_NP_SLOT(download_mod, 62);
ZAZURO_NP_SLOT(mod_download_state, 63);
ZAZURO_NP_SLOT(request_seat, 64);
ZAZURO_NP_SLOT(request_swap, 65);
ZAZURO_NP_SLOT(incoming_swap, 66);
ZAZURO_NP_SLOT(answer_swap, 67);
ZAZURO_NP_SLOT(swap_result, 68);
ZAZURO_NP_SLOT(clear_swap_result, 69);
ZAZURO_NP_SLOT(spectators_allowed, 70);
ZAZURO_NP_SLOT(set_spectators_allowed, 71);
ZAZURO_NP_SLOT(spectators_enabled, 72);
ZAZURO_NP_SLOT(spectator_capacity, 73);
ZAZURO_NP_SLOT(unused_74, 74);
ZAZURO_NP_SLOT(unused_75, 75);
ZAZURO_NP_SLOT(first_spectator_slot, 76);
ZAZURO_NP_SLOT(offer_memory_card, 77);
ZAZURO_NP_SLOT(guest_memory_cards_allowed, 78);
ZAZURO_NP_SLOT(set_guest_memory_cards, 79);
ZAZURO_NP_SLOT(lobby_chat_send, 80);
ZAZURO_NP_SLOT(lobby_chat_count, 81);
ZAZURO_NP_SLOT(lobby_chat_line, 82);
ZAZURO_NP_SLOT(host_may_spectate, 83);
ZAZURO_NP_SLOT(online_player_count, 84);
ZAZURO_NP_SLOT(get_online_player, 85);
ZAZURO_NP_SLOT(server_chat_send, 86);
ZAZURO_NP_SLOT(server_chat_count, 87);
ZAZURO_NP_SLOT(server_chat_line, 88);
ZAZURO_NP_SLOT(name_rejected, 89);
ZAZURO_NP_SLOT(sign_in_offered, 90);
ZAZURO_NP_SLOT(begin_sign_in, 91);
ZAZURO_NP_SLOT(sign_in_state, 92);
ZAZURO_NP_SLOT(account_name, 93);
ZAZURO_NP_SLOT(account_handle, 94);
ZAZURO_NP_SLOT(sign_in_error, 95);
ZAZURO_NP_SLOT(sign_out, 96);
ZAZURO_NP_SLOT(set_account_name, 97);
ZAZURO_NP_SLOT(report_messages, 98);
ZAZURO_NP_SLOT(sync_blocked_list, 99);
ZAZURO_NP_SLOT(set_presence, 100);
ZAZURO_NP_SLOT(automatch_available, 101);
ZAZURO_NP_SLOT(queue_count, 102);
ZAZURO_NP_SLOT(get_queue, 103);
ZAZURO_NP_SLOT(join_queue, 104);
ZAZURO_NP_SLOT(leave_queue, 105);
ZAZURO_NP_SLOT(automatch_state, 106);
ZAZURO_NP_SLOT(queue_seconds, 107);
ZAZURO_NP_SLOT(queue_waiting, 108);
ZAZURO_NP_SLOT(get_match_offer, 109);
ZAZURO_NP_SLOT(answer_match, 110);
// The last slot starts at 111 * 8 = 888 and ends at 896, which agrees with the total checked
// first.
ZAZURO_NP_SLOT(matchmaking_status, 111);
#undef ZAZURO_NP_SLOT

// Pins where a field starts and how long it is, so widening one text and shortening its neighbour
// by the same amount also fails, although the record's total would stay the same.
#define ZAZURO_NP_FIELD(record, field, offset, size) \
  static_assert(offsetof(record, field) == (offset) && sizeof(record::field) == (size), #record "." #field)
// 40 + 160 bytes of text, eight 4-byte integers and the 4-byte country make 236. No member needs
// more than 4-byte alignment, so there is no padding.
static_assert(sizeof(NetplayLobbyInfo) == 236, "lobby record");
ZAZURO_NP_FIELD(NetplayLobbyInfo, endpoint, 0, 40);
ZAZURO_NP_FIELD(NetplayLobbyInfo, name, 40, 160);
ZAZURO_NP_FIELD(NetplayLobbyInfo, players, 200, 4);
ZAZURO_NP_FIELD(NetplayLobbyInfo, seats, 204, 4);
ZAZURO_NP_FIELD(NetplayLobbyInfo, locked, 208, 4);
ZAZURO_NP_FIELD(NetplayLobbyInfo, latency_ms, 212, 4);
ZAZURO_NP_FIELD(NetplayLobbyInfo, link_kind, 216, 4);
ZAZURO_NP_FIELD(NetplayLobbyInfo, country, 220, 4);
ZAZURO_NP_FIELD(NetplayLobbyInfo, spectators_allowed, 224, 4);
ZAZURO_NP_FIELD(NetplayLobbyInfo, spectator_places, 228, 4);
ZAZURO_NP_FIELD(NetplayLobbyInfo, spectators_present, 232, 4);

// The opening slot number takes 4 bytes, the name 64 and the account id 40, so the flags begin at
// 108. Eleven integers and the country then give 108 + 44 + 4 = 156.
static_assert(sizeof(NetplayMember) == 156, "member record");
ZAZURO_NP_FIELD(NetplayMember, slot, 0, 4);
ZAZURO_NP_FIELD(NetplayMember, name, 4, 64);
ZAZURO_NP_FIELD(NetplayMember, account_id, 68, 40);
ZAZURO_NP_FIELD(NetplayMember, has_all_mods, 108, 4);
ZAZURO_NP_FIELD(NetplayMember, is_host, 112, 4);
ZAZURO_NP_FIELD(NetplayMember, latency_ms, 116, 4);
ZAZURO_NP_FIELD(NetplayMember, is_local, 120, 4);
ZAZURO_NP_FIELD(NetplayMember, bios_reported, 124, 4);
ZAZURO_NP_FIELD(NetplayMember, has_proprietary_bios, 128, 4);
ZAZURO_NP_FIELD(NetplayMember, runs_open_bios, 132, 4);
ZAZURO_NP_FIELD(NetplayMember, spectating, 136, 4);
ZAZURO_NP_FIELD(NetplayMember, can_bring_memcard, 140, 4);
ZAZURO_NP_FIELD(NetplayMember, has_memcard, 144, 4);
ZAZURO_NP_FIELD(NetplayMember, offers_memcard, 148, 4);
ZAZURO_NP_FIELD(NetplayMember, country, 152, 4);

static_assert(sizeof(NetplayChatLine) == 412, "chat line record");
ZAZURO_NP_FIELD(NetplayChatLine, sender, 0, 64);
ZAZURO_NP_FIELD(NetplayChatLine, message_id, 64, 40);
ZAZURO_NP_FIELD(NetplayChatLine, sender_account_id, 104, 40);
// 64 + 40 + 40 = 144. Both ids sit ahead of the text, so changing the length of either moves the
// message itself.
ZAZURO_NP_FIELD(NetplayChatLine, text, 144, 256);
ZAZURO_NP_FIELD(NetplayChatLine, from_local, 400, 4);
ZAZURO_NP_FIELD(NetplayChatLine, system, 404, 4);
ZAZURO_NP_FIELD(NetplayChatLine, sequence, 408, 4);

static_assert(sizeof(NetplayHostAddress) == 128, "host address record");
ZAZURO_NP_FIELD(NetplayHostAddress, address, 0, 64);
ZAZURO_NP_FIELD(NetplayHostAddress, label, 64, 64);

// Only the size and the first two fields are pinned, so reordering later members of this record
// without changing its size would not be caught here.
static_assert(sizeof(NetplayLaunchInfo) == 236, "launch record");
ZAZURO_NP_FIELD(NetplayLaunchInfo, valid, 0, 4);
ZAZURO_NP_FIELD(NetplayLaunchInfo, local_seat, 4, 4);

// The two service blocks have no check of their own but are fixed by their neighbours: `tag` at 96
// leaves 96 bytes in front, and `built_in` at 292 with `host_runs` at 300 leaves 4 bytes between
// them.
static_assert(sizeof(NetplayLobbyMod) == 492, "lobby mod record");
ZAZURO_NP_FIELD(NetplayLobbyMod, tag, 96, 32);
ZAZURO_NP_FIELD(NetplayLobbyMod, name, 128, 64);
ZAZURO_NP_FIELD(NetplayLobbyMod, installed, 192, 4);
ZAZURO_NP_FIELD(NetplayLobbyMod, status, 196, 96);
ZAZURO_NP_FIELD(NetplayLobbyMod, built_in, 292, 4);
ZAZURO_NP_FIELD(NetplayLobbyMod, host_runs, 300, 192);

// 64 + 40 + 4 + 64 = 172 bytes of text, then three 4-byte flags, giving 184.
static_assert(sizeof(NetplayOnlinePlayer) == 184, "online player record");
ZAZURO_NP_FIELD(NetplayOnlinePlayer, name, 0, 64);
ZAZURO_NP_FIELD(NetplayOnlinePlayer, account_id, 64, 40);
ZAZURO_NP_FIELD(NetplayOnlinePlayer, country, 104, 4);
ZAZURO_NP_FIELD(NetplayOnlinePlayer, where, 108, 64);
ZAZURO_NP_FIELD(NetplayOnlinePlayer, in_lobby, 172, 4);
ZAZURO_NP_FIELD(NetplayOnlinePlayer, hosting, 176, 4);
ZAZURO_NP_FIELD(NetplayOnlinePlayer, is_local, 180, 4);

static_assert(sizeof(NetplayQueueInfo) == 292, "queue record");
ZAZURO_NP_FIELD(NetplayQueueInfo, id, 0, 48);
ZAZURO_NP_FIELD(NetplayQueueInfo, label, 48, 64);
ZAZURO_NP_FIELD(NetplayQueueInfo, description, 112, 128);
// 48 + 64 + 128 = 240, and the 52 bytes here complete the 292. The record is all text, so it has
// no alignment needs of its own.
ZAZURO_NP_FIELD(NetplayQueueInfo, release, 240, 52);

static_assert(sizeof(NetplayMatchOffer) == 204, "match offer record");
ZAZURO_NP_FIELD(NetplayMatchOffer, opponent, 0, 64);
ZAZURO_NP_FIELD(NetplayMatchOffer, handle, 64, 64);
ZAZURO_NP_FIELD(NetplayMatchOffer, country, 128, 4);
// The 4-byte country moves the queue name to 132 rather than 128. The name ends at 196, a multiple
// of 4, so `latency_ms` follows without a gap.
ZAZURO_NP_FIELD(NetplayMatchOffer, queue, 132, 64);
ZAZURO_NP_FIELD(NetplayMatchOffer, latency_ms, 196, 4);
ZAZURO_NP_FIELD(NetplayMatchOffer, seconds_left, 200, 4);
#undef ZAZURO_NP_FIELD
