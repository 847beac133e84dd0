// The panels only other consoles' profiles list (online name, memory cards,
// Transfer Pak slots, BIOS choice, solar sensor) and the "Transfer Pak"
// dialog, with the small rules they lay out and word by. The SNES profile
// lists none of them. Main thread, inside a Dear ImGui frame.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

// The 152-byte record a host's cartridge inspector fills for a Transfer
// Pak: texts NUL-terminated, kind 1..4 for an identified cartridge family
// (any other value: unknown).
struct TpakCartInfo {
  char title[64];
  char trainer_name[32];
  char trainer_id[16];
  int32_t kind;
  uint8_t reserved[36];
};
static_assert(sizeof(TpakCartInfo) == 152, "Transfer Pak record");

// The pak whose dialog the next frame opens, -1 for none; the dashboard's
// tiles set it.
extern int32_t g_tpak_open_req;
// The pak the open dialog shows.
extern int32_t g_tpak_modal_slot;

// --- Rules ---

// Memory-card slots for the profile's card count: 1 for 1, else 2.
int memcard_slot_count(int profile_cards);
// Used blocks of a card's mask: bits 0..14 only.
int memcard_used_blocks(uint32_t mask);
struct MemcardColumns {
  int columns;
  float card_width;
};
// `slots` cards of 300 in `width`, `gap` apart; one narrower card when a
// single column is below 300.
MemcardColumns memcard_columns(float width, float gap, int slots);
// Each of `slots` (held to 1..4) Transfer Pak tiles in `width`.
float tpak_tile_width(float width, float gap, int slots);
// The cartridge picture, 0 generic, 1..4 by an identified kind.
int tpak_cart_picture(bool has_cart, bool info_valid, int32_t kind);
// The trainer line under a cartridge's title; returns `out`.
const char *tpak_trainer_line(bool info_valid, const char *name, const char *id, char *out, size_t size);
// The "Full sun" level the slider shows: the stored one, 900 when none is.
int solar_full_sun_shown(int32_t stored);

// A copy of pak `slot`'s record as the model keeps it (valid or not), its
// texts terminated; all zero for a slot outside 0..3.
TpakCartInfo tpak_cart_info(const LauncherModel *model, int slot);

// --- Drawing ---

void draw_memcard_slot(LauncherModel *model, const LauncherTheme &theme, int slot, bool fill);
void draw_tpak_tile(LauncherModel *model, const LauncherTheme &theme, int slot);
void draw_solar_controls(LauncherModel *model, const LauncherTheme &theme);

// The "Transfer Pak" dialog: opened by g_tpak_open_req, drawn by draw_ui as
// the last dialog of each frame.
void draw_tpak_modal(LauncherModel *model, const LauncherTheme &theme);
