// The console layouts of the "input.ini" store, SDL's gamepad strings and
// the per-console front ends.
#include <cstring>
#include <strings.h>

#include "launcher/binds/pad_map_store.h"

namespace {

// SDL 2.26's SDL_GameControllerGetStringForButton / ...ForAxis, in enum
// order, so the store can name inputs without linking SDL.
const char *const kButtonTexts[] = {"a",         "b",          "x",        "y",          "back",       "guide",
                                    "start",     "leftstick",  "rightstick", "leftshoulder", "rightshoulder",
                                    "dpup",      "dpdown",     "dpleft",   "dpright",    "misc1",      "paddle1",
                                    "paddle2",   "paddle3",    "paddle4",  "touchpad"};
// The position is SDL's axis number. rui_pad_binds_set appends "+" or "-" to these texts, which is
// how "lefty-" comes to mean the stick pushed up.
const char *const kAxisTexts[] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};

// The position is the key number that callers pass and that indexes the token arrays. The four
// directions must stay together at the front, because heal_cardinals works on one unbroken range
// of keys.
const char *const kPsxKeys[] = {"up",     "down",    "left",    "right",    "triangle", "circle",
                                "cross",  "square",  "l1",      "l2",       "r1",       "r2",
                                "l3",     "r3",      "start",   "select",   "ls_up",    "ls_down",
                                "ls_left", "ls_right", "rs_up", "rs_down",  "rs_left",  "rs_right"};
// Matched to kPsxKeys by position: triangle is "y", circle "b", cross "a" and square "x". Sticks
// need a sign for their direction, while the triggers are named without one.
const char *const kPsxDefaults[] = {"dpup",    "dpdown",       "dpleft",        "dpright",      "y",
                                    "b",       "a",            "x",             "leftshoulder", "lefttrigger",
                                    "rightshoulder", "righttrigger", "leftstick", "rightstick",  "start",
                                    "back",    "lefty-",       "lefty+",        "leftx-",       "leftx+",
                                    "righty-", "righty+",      "rightx-",       "rightx+"};
// Line beginnings that show a file already holds stick rows; one hit is enough. load rewrites a
// PS1 file without a hit, and since that write adds the rows, the next load finds them and leaves
// the file alone.
const char *const kPsxProbes[] = {"ls_", "rs_", nullptr};
// render puts this at the top when the file has nothing of its own to keep there. The store does
// not read the "[controller]" section: classify_header counts it as foreign, so later writes copy
// it through from disk, with any values edited by hand. Its deadzone is separate from the per-pad
// ones, which are clamped to 0..100.
const char kPsxSeed[] =
    "; Pallisk input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// Select and start stand at 4 and 5 here, unlike in the launcher's own list;
// rui_snes_pad_binds_index_from_ui translates between the two.
const char *const kSnesKeys[] = {"up", "down", "left", "right", "select", "start", "a", "b", "x", "y", "l", "r"};
// The face buttons go by place on the pad rather than by letter, so SNES a takes SDL's "b" and
// SNES x takes "y".
const char *const kSnesDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", "back",         "start",
                                     "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
const char kSnesSeed[] =
    "; kestrune input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

// The D-pad sits at 4..7 behind the buttons, so the first-direction index in kN64PadSpec has to
// move with it.
const char *const kN64Keys[] = {"a",       "b",         "z",          "start",       "dpad_up",  "dpad_down",
                                "dpad_left", "dpad_right", "l",        "r",           "c_up",     "c_down",
                                "c_left",  "c_right",   "stick_up",   "stick_down",  "stick_left", "stick_right"};
const char *const kN64Defaults[] = {"a",       "b",        "lefttrigger+", "start",   "dpup",    "dpdown",
                                    "dpleft",  "dpright",  "leftshoulder", "rightshoulder", "righty-", "righty+",
                                    "rightx-", "rightx+",  "lefty-",       "lefty+",  "leftx-",  "leftx+"};
// The escaped bytes are a dash in UTF-8. They survive later rewrites because drop_control removes
// only bytes below 0x20 and 0x7F.
const char kN64Seed[] =
    "; tessovar input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// These catch a name added without a default. They do not catch swapped entries, nor a key count
// in the specs below that no longer fits its array.
static_assert(sizeof(kPsxKeys) == sizeof(kPsxDefaults));
static_assert(sizeof(kSnesKeys) == sizeof(kSnesDefaults));
static_assert(sizeof(kN64Keys) == sizeof(kN64Defaults));

// The launcher lists the SNES buttons as D-pad, A, B, X, Y, L, R, Start,
// Select; the file keeps select and start ahead of the face buttons.
const int kUiToStore[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

struct LegacyToken {
  const char *config;
  const char *store;
};
// Several config names may lead to one token, such as "L1" and "Lb". The lookup ignores case, so
// one spelling of each is enough.
const LegacyToken kLegacyToken[] = {
    {"DpadUp", "dpup"},       {"DpadDown", "dpdown"},        {"DpadLeft", "dpleft"},     {"DpadRight", "dpright"},
    {"A", "a"},               {"B", "b"},                    {"X", "x"},                 {"Y", "y"},
    {"Back", "back"},         {"Start", "start"},            {"Guide", "guide"},         {"L1", "leftshoulder"},
    {"Lb", "leftshoulder"},   {"R1", "rightshoulder"},       {"Rb", "rightshoulder"},    {"L2", "lefttrigger"},
    {"R2", "righttrigger"},   {"L3", "leftstick"},           {"R3", "rightstick"},
};

}  // namespace

// find_store tells stores apart by the address of the spec, so each layout must be one lasting
// object and not a copy. The 24 has to equal the number of names in kPsxKeys and is also the most
// the store can hold.
const RuiPadSpec kPsxPadSpec = {kPsxKeys, kPsxDefaults, 24, 4, 10, 9, kPsxSeed, kPsxProbes, 0};
const RuiPadSpec kSnesPadSpec = {kSnesKeys, kSnesDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0};
// The closing 4 is the index of dpad_up. The other two layouts have their directions at 0.
const RuiPadSpec kN64PadSpec = {kN64Keys, kN64Defaults, 18, 4, 15, 0, kN64Seed, nullptr, 4};

// A number outside the table gives null, which rui_pad_binds_set stores as an empty, unbound
// token.
const char *rui_pad_button_text(int button) {
  constexpr int n = sizeof(kButtonTexts) / sizeof(kButtonTexts[0]);
  return button >= 0 && button < n ? kButtonTexts[button] : nullptr;
}

const char *rui_pad_axis_text(int axis) {
  constexpr int n = sizeof(kAxisTexts) / sizeof(kAxisTexts[0]);
  return axis >= 0 && axis < n ? kAxisTexts[axis] : nullptr;
}

// For example, the launcher's 4, A, gives 6, and its 10 and 11, Start and Select, give 5 and 4.
// The -1 for other numbers is refused by the store as a key.
int rui_snes_pad_binds_index_from_ui(int i) { return i >= 0 && i < 12 ? kUiToStore[i] : -1; }

const char *rui_snes_pad_binds_legacy_token(const char *token) {
  // The longest name in the table has 9 characters, so refusing 24 or more loses no match.
  if (!token || std::strlen(token) >= 24) return nullptr;
  for (const LegacyToken &t : kLegacyToken)
    if (strcasecmp(token, t.config) == 0) return t.store;
  return nullptr;
}

// Only the folder of cfg_path is used: "cfg/input.cfg" gives "cfg/input.ini".
void rui_n64_pad_binds_path(const char *cfg_path, char *out, size_t size) {
  rui_pad_binds_sibling_path(cfg_path, "input.ini", out, size);
}

// The front ends: the generic operation with the console's layout.
#define RUI_PAD_FRONT_END(prefix, spec, label_name)                                                              \
  void prefix##_init(const char *path) { rui_pad_binds_init(&spec, path); }                                     \
  void label_name(const char *path, const char *guid, int key, char *out, size_t size) {                        \
    rui_pad_binds_label(&spec, path, guid, key, out, size);                                                     \
  }                                                                                                             \
  void prefix##_set(const char *path, const char *guid, int key, int kind, int index, int direction) {          \
    rui_pad_binds_set(&spec, path, guid, key, kind, index, direction);                                          \
  }                                                                                                             \
  void prefix##_reset(const char *path, const char *guid) { rui_pad_binds_reset(&spec, path, guid); }           \
  void prefix##_remember(const char *path, const char *guid, const char *name, int deadzone) {                  \
    rui_pad_binds_remember(&spec, path, guid, name, deadzone);                                                  \
  }                                                                                                             \
  void prefix##_save_profile(const char *path, const char *guid, const char *name, bool custom, int deadzone) { \
    rui_pad_binds_save_profile(&spec, path, guid, name, custom, deadzone);                                      \
  }                                                                                                             \
  void prefix##_rename(const char *path, const char *guid, const char *name) {                                  \
    rui_pad_binds_rename(&spec, path, guid, name);                                                              \
  }                                                                                                             \
  void prefix##_delete(const char *path, const char *guid) { rui_pad_binds_delete(&spec, path, guid); }         \
  int prefix##_known_count(const char *path) { return rui_pad_binds_known_count(&spec, path); }                 \
  int prefix##_known_at(const char *path, int i, char *guid_out, size_t guid_size, char *label_out,             \
                        size_t label_size) {                                                                    \
    return rui_pad_binds_known_at(&spec, path, i, guid_out, guid_size, label_out, label_size);                  \
  }                                                                                                             \
  void prefix##_name(const char *path, const char *guid, char *out, size_t size) {                              \
    rui_pad_binds_name(&spec, path, guid, out, size);                                                           \
  }                                                                                                             \
  bool prefix##_name_is_custom(const char *path, const char *guid) {                                            \
    return rui_pad_binds_name_is_custom(&spec, path, guid);                                                     \
  }                                                                                                             \
  int prefix##_deadzone(const char *path, const char *guid) { return rui_pad_binds_deadzone(&spec, path, guid); }

// Each line defines a full set of functions that pass the address of one spec to the generic
// store. The label function's name is a separate argument because the N64 set calls it "source". A
// new generic operation needs a wrapper in the macro to reach all three consoles.
RUI_PAD_FRONT_END(rui_psx_pad_binds, kPsxPadSpec, rui_psx_pad_binds_label)
RUI_PAD_FRONT_END(rui_snes_pad_binds, kSnesPadSpec, rui_snes_pad_binds_label)
RUI_PAD_FRONT_END(rui_n64_pad_binds, kN64PadSpec, rui_n64_pad_binds_source)

#undef RUI_PAD_FRONT_END
