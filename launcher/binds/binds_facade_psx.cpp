// The PS1 and N64 gamepad profiles of the binding facade: which connected
// or remembered pad each player on a gamepad uses, the names shown for
// them, and the per-controller store's profile upkeep.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/binds_facade.h"
#include "launcher/binds/binds_load.h"
#include "launcher/binds/console_binds.h"
#include "launcher/binds/pad_map_store.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_capture.h"
#include "launcher/model/model_launch.h"
#include "launcher/model/model_text.h"

namespace {

// False for a null model or profile, so a function that returns on a false result here can read
// the model freely afterwards.
bool profile_is(const LauncherModel *m, const char *id) {
  return m && m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}
// "Gamepad" is what a pad without a name of its own is called.
bool has_name(const char *name) { return name && name[0] && std::strcmp(name, "Gamepad") != 0; }
// Source 2 means a gamepad; drop_pad_users sets 1 for the keyboard. The index p is 0-based and is
// not range-checked, so callers clamp or check it first.
bool on_pad(const LauncherModel *m, int p) { return m->settings.player_source[p] == 2; }
const char *guid_of(const LauncherModel *m, int p) { return m->settings.pad_guid[p]; }
// Keeps a deadzone within 0..100 on its way to the store: 130 is saved as 100 and -5 as 0. The
// model's own setting is left as it is.
int clamp_percent(int v) { return std::clamp(v, 0, 100); }

// The PS1 store is keyed by the PS1 key file's folder even where no model
// is at hand (the known-pad lists).
std::string psx_store() {
  // Without a configured key file path, the store is looked up beside a plain "keybinds.ini".
  const char *keys = (g_launcher_keybinds_path && g_launcher_keybinds_path[0]) ? g_launcher_keybinds_path : "keybinds.ini";
  char out[1024];
  rui_pad_binds_sibling_path(keys, "input.ini", out, sizeof out);
  return out;
}

// A player 1..8 with a pad GUID on the given profile.
bool player_with_guid(const LauncherModel *m, const char *profile, int player) {
  // Takes the 1-based player number; the range test has to come before guid_of, which indexes with
  // player - 1. It doesn't ask whether the player is on a gamepad: the save functions add that
  // test themselves, while rename and delete work without it.
  return profile_is(m, profile) && player >= 1 && player <= kLauncherMaxPlayers && guid_of(m, player - 1)[0];
}

void use_name(LauncherModel *m, int p, const char *name) { launcher_text::copy_text(m->pad_name[p], name); }

// A stored name when it is one, else the fallback when the display name is
// none: what a pad shows while it is not connected.
void name_from_store(LauncherModel *m, int p, const std::string &store) {
  char stored[64];
  // The order is stored name, then the display name already there, then the fallback. "Gamepad"
  // counts as no name at either step, so it gets replaced.
  rui_psx_pad_binds_name(store.c_str(), guid_of(m, p), stored, sizeof stored);
  if (has_name(stored)) {
    use_name(m, p, stored);
  } else if (!has_name(m->pad_name[p])) {
    char fallback[64];
    launcher_binds_fallback_pad_name(guid_of(m, p), fallback);
    use_name(m, p, fallback);
  }
}

// Exact match on the GUID text, skipping pads without one. A null list is fine only with pad_count
// 0, which is why the callers zero the count when pads is null.
const LauncherBindsPad *listed_pad(const LauncherBindsPad *pads, int pad_count, const char *guid) {
  for (int i = 0; i < pad_count; ++i)
    if (pads[i].guid && std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
  return nullptr;
}

// Gives player index p a pad: a listed one nobody else holds, else the
// first listed; without a list, the first remembered one nobody holds.
void choose_pad(LauncherModel *m, int p, const LauncherBindsPad *pads, int pad_count, const std::string &store) {
  if (pad_count > 0) {
    // The first pad is the answer when every listed one is taken. With pads A and B and player 0
    // on A, player 1 gets B; with A alone, both players share A.
    const LauncherBindsPad *pick = &pads[0];
    for (int i = 0; i < pad_count; ++i) {
      if (pads[i].guid && pads[i].guid[0] && !psx_guid_claimed_by_other(m, p, pads[i].guid)) {
        pick = &pads[i];
        break;
      }
    }
    launcher_model_set_source(m, p, 2, int(pick->id), pick->name, pick->guid);
    return;
  }
  // Nothing is connected, so the store's remembered pads are tried in order. If all of them are
  // held by others the player is left without a GUID, and the caller has to test for that.
  const int known = rui_psx_pad_binds_known_count(store.c_str());
  for (int i = 0; i < known; ++i) {
    char guid[64], label[64];
    if (!rui_psx_pad_binds_known_at(store.c_str(), i, guid, sizeof guid, label, sizeof label)) break;
    if (!guid[0] || psx_guid_claimed_by_other(m, p, guid)) continue;
    if (!has_name(label)) launcher_binds_fallback_pad_name(guid, label);
    // Id 0 goes with a pad that is remembered but not connected, the same value the sync gives a
    // pad missing from the list.
    launcher_model_set_source(m, p, 2, 0, label, guid);
    return;
  }
}

// Every player on a gamepad with that GUID goes back to the keyboard.
void drop_pad_users(LauncherModel *m, const std::string &guid) {
  // Walks every player slot, not only the visible ones, so no hidden player keeps using a deleted
  // profile.
  for (int i = 0; i < kLauncherMaxPlayers; ++i)
    if (on_pad(m, i) && guid == guid_of(m, i)) launcher_model_set_source(m, i, 1, 0, nullptr, nullptr);
}

}  // namespace

void launcher_binds_fallback_pad_name(const char *guid, char out[64]) {
  // A null GUID counts as length 0. "abc" gives "Controller abc"; "0123456789abcdef" has 16
  // characters, so the text from offset 8 is kept: "Controller …89abcdef". The escaped bytes are
  // the UTF-8 ellipsis.
  const size_t n = guid ? std::strlen(guid) : 0;
  if (n == 0)
    std::snprintf(out, 64, "Controller");
  else if (n < 8)
    std::snprintf(out, 64, "Controller %s", guid);
  else
    std::snprintf(out, 64, "Controller \xE2\x80\xA6%s", guid + n - 8);
}

bool psx_guid_claimed_by_other(const LauncherModel *model, int player_index, const char *guid) {
  // An empty GUID is never claimed; otherwise players still waiting for a pad would block one
  // another.
  if (!model || !guid || !guid[0]) return false;
  for (int i = 0; i < kLauncherMaxPlayers; ++i)
    if (i != player_index && on_pad(model, i) && std::strcmp(guid_of(model, i), guid) == 0) return true;
  return false;
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel *model) {
  if (!profile_is(model, "psx")) return;
  const std::string store = launcher_binds_pad_store(model);
  for (int p = 0; p < kLauncherMaxPlayers; ++p) {
    // Only missing names are filled in; a display name that is already set stays, even when the
    // store holds a different one.
    if (!on_pad(model, p) || !guid_of(model, p)[0] || has_name(model->pad_name[p])) continue;
    name_from_store(model, p, store);
  }
}

void launcher_binds_sync_psx_pad_sources(LauncherModel *model, const LauncherBindsPad *pads, int pad_count) {
  if (!profile_is(model, "psx")) return;
  if (!pads) pad_count = 0;
  const std::string store = launcher_binds_pad_store(model);
  // The visible count is capped because the loop indexes arrays of kLauncherMaxPlayers entries.
  const int visible = std::min(launcher_model_visible_player_count(model), kLauncherMaxPlayers);
  for (int p = 0; p < visible; ++p) {
    if (!on_pad(model, p)) continue;
    if (!guid_of(model, p)[0]) choose_pad(model, p, pads, pad_count, store);
    // Read after choose_pad, which may just have given the player a GUID. It can still be empty
    // when there was nothing to choose, and then the player is skipped until a later call.
    const char *guid = guid_of(model, p);
    if (!guid[0]) continue;
    const LauncherBindsPad *pad = listed_pad(pads, pad_count, guid);
    // An unplugged pad keeps its GUID, so the player gets the same controller back when it is
    // listed again; until then the name comes from the store and the id is 0.
    if (!pad) {
      name_from_store(model, p, store);
      model->pad_id[p] = 0;
      continue;
    }
    model->pad_id[p] = int32_t(pad->id);
    // A custom name wins over the one the device reports, so plugging the pad in does not undo a
    // rename.
    if (rui_psx_pad_binds_name_is_custom(store.c_str(), guid)) {
      char stored[64];
      rui_psx_pad_binds_name(store.c_str(), guid, stored, sizeof stored);
      if (stored[0]) use_name(model, p, stored);
    } else if (has_name(pad->name) && std::strcmp(pad->name, model->pad_name[p]) != 0) {
      // Reached only when the device's name differs from the one shown. As this runs every frame,
      // that test keeps the store from being told the same name again and again.
      use_name(model, p, pad->name);
      rui_psx_pad_binds_remember(store.c_str(), guid, pad->name, -1);
    }
  }
}

void launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherBindsPad *pads, int pad_count) {
  if (!profile_is(model, "psx")) return;
  if (!pads) pad_count = 0;
  const std::string store = launcher_binds_pad_store(model);
  // Covers all player slots, unlike the per-frame sync, which stops at the visible ones.
  for (int p = 0; p < kLauncherMaxPlayers; ++p) {
    if (!on_pad(model, p)) continue;
    if (!guid_of(model, p)[0] && pad_count > 0) {
      // Pads are handed out in player order, counting those held by players before p as used.
      // Players 0 and 1, both without a GUID, get A and B from a list of two; from a list of one,
      // both get A.
      const LauncherBindsPad *pick = &pads[0];
      for (int i = 0; i < pad_count; ++i) {
        bool used = false;
        for (int q = 0; q < p && !used; ++q)
          used = on_pad(model, q) && pads[i].guid && std::strcmp(guid_of(model, q), pads[i].guid) == 0;
        if (!used) {
          pick = &pads[i];
          break;
        }
      }
      launcher_model_set_source(model, p, 2, int(pick->id), pick->name, pick->guid);
    }
    const char *guid = guid_of(model, p);
    if (!guid[0]) continue;
    // Decides where the saved name comes from. A custom name is taken from the store and kept;
    // otherwise the display name or the fallback is used, and a connected pad's own name replaces
    // either.
    const bool custom = rui_psx_pad_binds_name_is_custom(store.c_str(), guid);
    char name[64];
    if (custom) {
      rui_psx_pad_binds_name(store.c_str(), guid, name, sizeof name);
      if (!name[0]) launcher_binds_fallback_pad_name(guid, name);
    } else {
      if (has_name(model->pad_name[p]))
        launcher_text::copy_text(name, model->pad_name[p]);
      else
        launcher_binds_fallback_pad_name(guid, name);
      const LauncherBindsPad *pad = listed_pad(pads, pad_count, guid);
      if (pad && pad->name && pad->name[0]) {
        launcher_text::copy_text(name, pad->name);
        use_name(model, p, pad->name);
        model->pad_id[p] = int32_t(pad->id);
      }
    }
    // Passes the custom flag on as it was read, so saving before a launch does not turn a device
    // name into a custom one or the reverse.
    rui_psx_pad_binds_save_profile(store.c_str(), guid, name, custom, clamp_percent(model->settings.deadzone_pct[p]));
  }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel *model, int player_index) {
  const int p = std::clamp(player_index, 0, kLauncherMaxPlayers - 1);
  // p is already clamped, so the range test in player_with_guid always passes here; it still
  // covers a null model, another profile and an empty GUID.
  if (!player_with_guid(model, "psx", p + 1) || !on_pad(model, p)) return;
  const std::string store = launcher_binds_pad_store(model);
  char stored[64];
  rui_psx_pad_binds_name(store.c_str(), guid_of(model, p), stored, sizeof stored);
  if (has_name(stored)) use_name(model, p, stored);
  // The deadzone is taken from the store even when the profile has no usable name.
  model->settings.deadzone_pct[p] = rui_psx_pad_binds_deadzone(store.c_str(), guid_of(model, p));
  reload_player_display(model, p + 1);
}

namespace {

// The name a saved pad profile keeps: the player's display name, else the
// fallback name of its GUID.
void saved_profile_name(const LauncherModel *model, int p, char (&name)[64]) {
  if (has_name(model->pad_name[p]))
    launcher_text::copy_text(name, model->pad_name[p]);
  else
    launcher_binds_fallback_pad_name(guid_of(model, p), name);
}

}  // namespace

void launcher_binds_save_psx_gamepad(LauncherModel *model, int player) {
  // player_with_guid comes first because it proves the model and the range that on_pad relies on.
  if (!player_with_guid(model, "psx", player) || !on_pad(model, player - 1)) return;
  const int p = player - 1;
  const std::string store = launcher_binds_pad_store(model);
  char name[64];
  saved_profile_name(model, p, name);
  rui_psx_pad_binds_save_profile(store.c_str(), guid_of(model, p), name,
                                 rui_psx_pad_binds_name_is_custom(store.c_str(), guid_of(model, p)),
                                 clamp_percent(model->settings.deadzone_pct[p]));
  // The saved name may be the fallback, so it is copied back to make the display agree with the
  // profile.
  use_name(model, p, name);
  reload_player_display(model, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel *model, int player, const char *name) {
  if (!name || !name[0] || !player_with_guid(model, "psx", player)) return;
  rui_psx_pad_binds_rename(launcher_binds_pad_store(model).c_str(), guid_of(model, player - 1), name);
  use_name(model, player - 1, name);
}

void launcher_binds_delete_psx_gamepad(LauncherModel *model, int player) {
  if (!player_with_guid(model, "psx", player)) return;
  // A copy of its own, because drop_pad_users resets players one by one, this one possibly among
  // them, while still comparing the rest with this GUID.
  const std::string guid = guid_of(model, player - 1);
  rui_psx_pad_binds_delete(launcher_binds_pad_store(model).c_str(), guid.c_str());
  drop_pad_users(model, guid);
  launcher_binds_refresh(model);
}

void launcher_binds_save_psx_keyboard(LauncherModel *model, int player) {
  if (!profile_is(model, "psx") || player < 1 || player > kLauncherMaxPlayers) return;
  // Saves the console's whole key file; the player number only picks whose labels are rebuilt.
  rui_psx_binds_save(launcher_binds_console_file(model));
  reload_player_display(model, player);
}

// This and the next two take no model, so they find the store through psx_store.
int launcher_binds_psx_known_count() { return rui_psx_pad_binds_known_count(psx_store().c_str()); }

int launcher_binds_psx_known_at(int i, char *guid_out, size_t guid_size, char *label_out, size_t label_size) {
  return rui_psx_pad_binds_known_at(psx_store().c_str(), i, guid_out, guid_size, label_out, label_size);
}

bool launcher_binds_psx_name_is_custom(const char *guid) {
  if (!guid || !guid[0]) return false;
  return rui_psx_pad_binds_name_is_custom(psx_store().c_str(), guid);
}

// ---- N64 ----

void launcher_binds_save_n64_gamepad(LauncherModel *model, int player) {
  // Same steps as the PS1 save, but through the N64 store functions and with the labels of all
  // players rebuilt at the end.
  if (!player_with_guid(model, "n64", player) || !on_pad(model, player - 1)) return;
  const int p = player - 1;
  const std::string store = launcher_binds_pad_store(model);
  char name[64];
  saved_profile_name(model, p, name);
  rui_n64_pad_binds_save_profile(store.c_str(), guid_of(model, p), name,
                                 rui_n64_pad_binds_name_is_custom(store.c_str(), guid_of(model, p)),
                                 clamp_percent(model->settings.deadzone_pct[p]));
  use_name(model, p, name);
  launcher_binds_refresh(model);
}

void launcher_binds_rename_n64_gamepad(LauncherModel *model, int player, const char *name) {
  if (!name || !name[0] || !player_with_guid(model, "n64", player)) return;
  rui_n64_pad_binds_rename(launcher_binds_pad_store(model).c_str(), guid_of(model, player - 1), name);
  use_name(model, player - 1, name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel *model, int player) {
  if (!player_with_guid(model, "n64", player)) return;
  // Copied for the same reason as in the PS1 delete: the players' GUIDs are reset while it is
  // still being compared.
  const std::string guid = guid_of(model, player - 1);
  rui_n64_pad_binds_delete(launcher_binds_pad_store(model).c_str(), guid.c_str());
  drop_pad_users(model, guid);
  launcher_binds_refresh(model);
}
