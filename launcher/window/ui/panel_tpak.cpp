// The Transfer Pak slots of the dashboard (one tile per pak) and the
// "Transfer Pak" dialog a tile opens, where the pak's Game Boy cartridge is
// inserted, changed or removed and its battery save chosen.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_setup.h"
#include "launcher/model/model_text.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/launcher_backend.h"
#include "launcher/window/platform/launcher_pickers.h"
#include "launcher/window/ui/imgui_compat.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/launcher_rows.h"
#include "launcher/window/ui/panels_consoles.h"

// A clicked tile stores its slot here, and the dialog code takes it and sets it back to -1, which
// means no request. The slot below outlives the request, so the dialog knows its pak in later
// frames.
int32_t g_tpak_open_req = -1;
int32_t g_tpak_modal_slot = -1;

namespace {

constexpr int kAccent = 10, kText = 11, kMuted = 12;
// Opening and beginning the popup must use the same string, so it is not translated.
constexpr const char *kPopupId = "Transfer Pak";

const char *const kGbPatterns[] = {"*.gb", "*.gbc"};
const char *const kSavPatterns[] = {"*.sav", "*.srm"};

const char *tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 col(const LauncherTheme &t, int n) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3]);
}

void gap(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

int pak_count(const LauncherModel *m) { return std::clamp(m->tpak_count, 0, 4); }

// What a pak holds, read once per drawing.
struct Pak {
  bool cart, valid;
  TpakCartInfo info;
  const char *rom;
};

// The slot is not checked here, so callers must pass a valid one. The ROM path is a pointer to the
// model's text, not a copy.
Pak pak_of(const LauncherModel *m, int i) {
  Pak p{};
  p.rom = m->settings.tpak_rom[i];
  p.cart = p.rom[0] != 0;
  p.valid = m->tpak_info_valid[i];
  p.info = tpak_cart_info(m, i);
  return p;
}

// The identified title, else the ROM's file name.
const char *cart_title(const Pak &p) {
  return p.valid && p.info.title[0] ? p.info.title : launcher_text::file_name_part(p.rom);
}

const LauncherTexture &cart_picture(const Pak &p) {
  return g_cart[tpak_cart_picture(p.cart, p.valid, p.info.kind)];
}

// Centred in `width` when narrower than it.
void text_centered(const char *text, float width, const ImVec4 &c) {
  const float w = ImGui::CalcTextSize(text).x;
  // Rounded down to keep the offset whole: a text 81 wide in a width of 200 moves by 59, not 59.5.
  // A wider text starts at the cursor.
  if (w < width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::floor((width - w) * 0.5f));
  ImGui::TextColored(c, "%s", text);
}

void pick_cartridge(LauncherModel *m, int i) {
  // The path starts empty, and the model is changed only if the picker succeeds and gives a path.
  // Otherwise the present cartridge stays.
  char path[512] = "";
  if (launcher_pick_file(tr("Select Game Boy cartridge"), kGbPatterns, 2, tr("Game Boy cartridge (.gb .gbc)"), path,
                         sizeof path) &&
      path[0])
    launcher_model_set_tpak_rom(m, i, path);
}

void pick_save(LauncherModel *m, int i) {
  char path[512] = "";
  if (launcher_pick_file(tr("Select battery save"), kSavPatterns, 2, tr("Battery save (.sav)"), path, sizeof path) &&
      path[0])
    launcher_model_set_tpak_save(m, i, path);
}

void draw_modal_contents(LauncherModel *m, const LauncherTheme &t, int i) {
  const float a = ImGui::GetContentRegionAvail().x;
  const Pak p = pak_of(m, i);
  char heading[64];
  // The translated text serves as the format, so a translation must keep the %d. Slots count from
  // 0 but are shown from 1.
  std::snprintf(heading, sizeof heading, tr("TRANSFER PAK  \xC2\xB7  PORT %d"), i + 1);
  ImGui::TextColored(col(t, kAccent), "%s", heading);
  ImGui::Separator();
  gap(6.0f);
  image_fit_centered(cart_picture(p), 132.0f, 138.0f, a);
  gap(6.0f);
  if (p.cart) {
    text_centered(cart_title(p), a, col(t, kText));
    char line[160];
    text_centered(tpak_trainer_line(p.valid, p.info.trainer_name, p.info.trainer_id, line, sizeof line), a,
                  col(t, kMuted));
  } else {
    text_centered(tr("No cartridge inserted"), a, col(t, kMuted));
  }
  gap(10.0f);
  if (ImGui::Button(p.cart ? tr("Change cartridge...") : tr("Insert cartridge..."), ImVec2(a, 32.0f)))
    pick_cartridge(m, i);
  if (p.cart) {
    // The pak was read before the buttons, so the save rows below are still drawn in the frame
    // that removes the cartridge and go away in the next.
    if (ImGui::Button(tr("Remove cartridge"), ImVec2(a, 28.0f))) launcher_model_clear_tpak(m, i);
    gap(8.0f);
    ImGui::TextColored(col(t, kMuted), "%s", tr("Battery save"));
    const char *save = launcher_text::file_name_part(m->settings.tpak_save[i]);
    char cut[128];
    ImGui::TextUnformatted(elide_left(save[0] ? save : tr("Default (runtime chooses)"), a, cut, sizeof cut));
    // Both buttons and the gap fill the row exactly: a width of 400 with a gap of 8 gives 196
    // each.
    const float bw = (a - t.space_s) * 0.5f;
    if (ImGui::Button(tr("Browse save..."), ImVec2(bw, 26.0f))) pick_save(m, i);
    ImGui::SameLine(0.0f, t.space_s);
    if (ImGui::Button(tr("Use default"), ImVec2(bw, 26.0f))) launcher_model_set_tpak_save(m, i, "");
  }
  gap(10.0f);
  ImGui::Separator();
  gap(4.0f);
  // This works only between the popup's begin and end calls, which is where draw_tpak_modal calls
  // this function.
  if (ImGui::Button(tr("Done"), ImVec2(a, 30.0f))) ImGui::CloseCurrentPopup();
}

}  // namespace

// --- Rules ---

float tpak_tile_width(float width, float gap, int slots) {
  // The clamp rules out a division by zero. Three slots in 400 with a gap of 8 give (400 - 16) / 3
  // = 128 each.
  const int n = std::clamp(slots, 1, 4);
  return (width - float(n - 1) * gap) / float(n);
}

int tpak_cart_picture(bool has_cart, bool info_valid, int32_t kind) {
  // Kinds 1 to 4 are their own picture index; no cartridge, unread info or a kind such as 7 gives
  // 0. The picture array therefore needs five entries.
  return has_cart && info_valid && kind >= 1 && kind <= 4 ? int(kind) : 0;
}

// The text is written to the caller's buffer, cut to its size, and that buffer is returned;
// without a usable buffer the result is an empty literal. An id is shown only along with a name.
const char *tpak_trainer_line(bool info_valid, const char *name, const char *id, char *out, size_t size) {
  if (!out || size == 0) return "";
  if (!info_valid || !name || !name[0])
    std::snprintf(out, size, "%s", tr("No save data"));
  else if (id && id[0])
    std::snprintf(out, size, tr("Trainer %s  \xC2\xB7  ID %s"), name, id);
  else
    std::snprintf(out, size, tr("Trainer %s"), name);
  return out;
}

TpakCartInfo tpak_cart_info(const LauncherModel *m, int slot) {
  TpakCartInfo info{};
  if (!m || slot < 0 || slot > 3) return info;
  // The bytes are copied as they are, so the model's slot must have the layout of TpakCartInfo.
  // The last byte of each text is then cleared, as the source may lack a terminator.
  std::memcpy(&info, m->tpak_info[slot], sizeof info);
  info.title[sizeof info.title - 1] = 0;
  info.trainer_name[sizeof info.trainer_name - 1] = 0;
  info.trainer_id[sizeof info.trainer_id - 1] = 0;
  return info;
}

// --- The dashboard's tiles ---

void panel_tpak_draw(LauncherModel *m, const LauncherTheme &t) {
  const int n = std::clamp(m->tpak_count, 1, 4);
  const float g = t.space_s;
  const float w = tpak_tile_width(ImGui::GetContentRegionAvail().x, g, n);
  // Only the outer child, which sets the tile's width, is transparent. The colour is popped before
  // the inner card begins.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  for (int i = 0; i < n; ++i) {
    if (i) ImGui::SameLine(0.0f, g);
    char id[8];
    std::snprintf(id, sizeof id, "tpc%d", i);
    compat_begin_child_auto(id, w, false);
    ImGui::PopStyleColor();  // the tile itself keeps the surface colour
    std::snprintf(id, sizeof id, "tpp%d", i);
    compat_begin_child_auto(id, 0.0f, true);
    draw_tpak_tile(m, t, i);
    compat_end_child_auto();
    // Pushed again before the outer child ends, so the style stack is as deep as when that child
    // began. The next tile, or the pop after the loop, relies on this.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    compat_end_child_auto();
  }
  ImGui::PopStyleColor();
}

// Every tile uses the same widget ids, so each must be drawn inside a child window of its own, as
// the loop above does.
void draw_tpak_tile(LauncherModel *m, const LauncherTheme &t, int i) {
  char title[32];
  std::snprintf(title, sizeof title, tr("TRANSFER PAK %d"), i + 1);
  eyebrow(title);
  const float w = ImGui::GetContentRegionAvail().x;
  const Pak p = pak_of(m, i);
  const ImVec2 at = ImGui::GetCursorPos();
  image_fit_centered(cart_picture(p), 60.0f, 66.0f, w);
  // Going back to the saved position lays the invisible button over the picture, which makes the
  // picture clickable. The text then follows below the button.
  ImGui::SetCursorPos(at);
  if (ImGui::InvisibleButton("cart_hit", ImVec2(w, 66.0f))) g_tpak_open_req = i;
  text_centered(p.cart ? cart_title(p) : tr("Empty"), w, col(t, p.cart ? kText : kMuted));
  gap(4.0f);
  // One id for both captions, so the cursor stays when a cartridge goes in.
  if (ImGui::Button(p.cart ? "Configure###tpak_tile" : "Insert...###tpak_tile", ImVec2(w, 28.0f)))
    g_tpak_open_req = i;
}

// --- The dialog ---

void draw_tpak_modal(LauncherModel *m, const LauncherTheme &t) {
  const int count = pak_count(m);
  if (count < 1) return;
  // The popup is opened here and not in the tile because ImGui ties its id to the current window,
  // and opening and beginning must happen in the same one.
  if (g_tpak_open_req >= 0) {
    g_tpak_modal_slot = g_tpak_open_req;
    g_tpak_open_req = -1;
    ImGui::OpenPopup(kPopupId);
  }
  ImGui::SetNextWindowSize(ImVec2(440.0f, 0.0f), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // Its height follows the content (a cartridge adds rows); the width stays
  // the 440 it opened with, as every row takes the available width.
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize;
  // EndPopup may only be called when this returned true, hence the early return.
  if (!ImGui::BeginPopupModal(kPopupId, nullptr, flags)) return;
  const int i = g_tpak_modal_slot;
  // The number of paks can drop while the dialog is open. A slot that is no longer there closes
  // the dialog before its data is read.
  if (i < 0 || i >= count)
    ImGui::CloseCurrentPopup();
  else
    draw_modal_contents(m, t, i);
  ImGui::EndPopup();
}
