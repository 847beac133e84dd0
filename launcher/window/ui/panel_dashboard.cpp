// The dashboard's game card (cover, verdict, facts, browse, MSU-1 offer and
// save row) and controller cards, and the drawing pieces every panel uses.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_discs.h"
#include "launcher/model/model_launch.h"
#include "launcher/model/model_setup.h"
#include "launcher/model/model_text.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/launcher_backend.h"
#include "launcher/window/ui/imgui_compat.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/row_services.h"

namespace {

// Colour slots passed to launcher_theme_color; their values have to follow the order of the
// theme's colour table.
constexpr int kPlate = 2, kSurface = 3, kControl = 4, kControlHover = 5, kBorder = 6, kHighlight = 7, kCartBody = 8,
              kOnHighlight = 9, kAccent = 10, kText = 11, kMuted = 12, kOk = 13, kWarn = 14;

const char kEllipsis[] = "\xE2\x80\xA6";
// The import dialog is given the count 2 as a literal, so a pattern added here needs that count
// raised too.
const char *const kSramPatterns[] = {"*.srm", "*.sav"};

// Whether the password line is being edited, and the text typed so far. Both must outlive the
// frame, and there is one of each, so only one password can be edited at a time.
bool s_pw_editing = false;
char s_pw_buf[128];

// Some translated texts serve as snprintf formats, so a translation must keep the same conversions
// in the same order, such as the "%s" and "%d" of "Select %s %d".
const char *tr(const char *text) { return launcher_i18n_text(text); }

const LauncherTheme &running_theme() { return g_th ? *g_th : launcher_theme_default(); }

ImVec4 col(const LauncherTheme &t, int n, float alpha_scale = 1.0f) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale);
}
// GetColorU32 applies the style's global alpha, so shapes drawn with it fade together with the
// widgets around them.
ImU32 u32(const LauncherTheme &t, int n) { return ImGui::GetColorU32(col(t, n)); }

void gap(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

const char *media_noun(const LauncherModel *m) { return m->media_noun[0] ? m->media_noun : "ROM"; }

// Bytes of the form 10xxxxxx continue a UTF-8 character. In the ellipsis E2 80 A6, the bytes 80
// and A6 do, and E2 starts it.
bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether the save file opens for reading and has an end position.
bool save_file_exists(const char *path) {
  if (!path || !path[0]) return false;
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  // An empty file counts as a save, since its end position is 0.
  const bool ok = std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) >= 0;
  std::fclose(f);
  return ok;
}

bool has_password_entry(const LauncherModel *m) { return m->password_text_path[0] || m->password_file_path[0]; }

void draw_cover(const LauncherTheme &t, float cover_h, float avail_w) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 cur = ImGui::GetCursorScreenPos();
  if (g_boxart.id && g_boxart.width > 0 && g_boxart.height > 0) {
    const ImVec2 size = game_cover_fit(cover_h, avail_w, float(g_boxart.width), float(g_boxart.height));
    // Rounded down to whole pixels, so the centred picture does not start between two of them.
    const ImVec2 p(cur.x + std::floor((avail_w - size.x) * 0.5f), cur.y);
    const ImVec2 q(p.x + size.x, p.y + size.y);
    dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_boxart.id)), p, q, ImVec2(0, 0),
                        ImVec2(1, 1), ImGui::GetColorU32(ImVec4(1, 1, 1, 1)), 4.0f);
    dl->AddRect(p, q, u32(t, kBorder), 4.0f, 0, 1.0f);
    // Draw-list shapes do not move the layout cursor; the Dummy reserves their space. The drawn
    // cartridge ends the same way.
    ImGui::Dummy(size);
    return;
  }
  // A drawn cartridge stands in for a missing cover picture.
  const float w = std::min(0.72f * cover_h, avail_w), h = cover_h;
  const ImVec2 p(cur.x + std::floor((avail_w - w) * 0.5f), cur.y);
  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), u32(t, kSurface), 6.0f);
  dl->AddRect(p, ImVec2(p.x + w, p.y + h), u32(t, kBorder), 6.0f);
  // All parts of the cartridge are fractions of its body width, so the drawing scales as one. For
  // a cover 300 high the plate is 216 wide and the body about 112 by 117.
  const float b = 0.52f * w, bh = 1.04f * b;
  const ImVec2 body(p.x + (w - b) * 0.5f, p.y + (h - bh) * 0.5f);
  dl->AddRectFilled(body, ImVec2(body.x + b, body.y + bh), u32(t, kCartBody), 0.1f * b);
  // Three contacts that start slightly above the body's top edge and reach down into it.
  for (float at : {0.2f, 0.44f, 0.68f})
    dl->AddRectFilled(ImVec2(body.x + at * b, body.y - 0.052f * b), ImVec2(body.x + (at + 0.1f) * b, body.y + 0.1248f * b),
                      u32(t, kHighlight), 0.03f * b);
  dl->AddRectFilled(ImVec2(body.x + 0.16f * b, body.y + 0.312f * b),
                    ImVec2(body.x + b - 0.16f * b, body.y + bh - 0.1664f * b), u32(t, kPlate), 0.04f * b);
  ImGui::Dummy(ImVec2(w, h));
}

void draw_verdict_line(const LauncherModel *m, const LauncherTheme &t, float avail_w) {
  const bool loaded = m->rom_present;
  // Verified implies loaded, so the line has three outcomes: no media, verified, and loaded but
  // not recognized. Only the second gets the tick and the good colour.
  const bool verified = loaded && launcher_model_rom_verified(m);
  char text[96];
  std::snprintf(text, sizeof text, tr(!loaded ? "No %s loaded" : verified ? "%s verified" : "%s not recognized"),
                media_noun(m));
  const float lh = ImGui::GetTextLineHeight();
  // The mark is a square one text line wide, followed by the same 6 px gap that SameLine uses
  // below. A line wider than the card is left at the left edge and not centred.
  const float unit = ImGui::CalcTextSize(text).x + lh + 6.0f;
  if (avail_w > unit) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::floor((avail_w - unit) * 0.5f));
  state_mark(verified, t);
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::TextColored(col(t, verified ? kOk : kWarn), "%s", text);
}

void browse_for_media(LauncherModel *m, int discs, int disc_no, bool sbi) {
  const LauncherSystemProfile *p = m->profile;
  char title[96];
  // The disc is named only when there are several and the selected one has a number; the button
  // caption in panel_game_draw uses the same test, so the two agree.
  if (discs >= 2 && disc_no >= 1)
    std::snprintf(title, sizeof title, tr("Select %s %d"), media_noun(m), disc_no);
  else
    std::snprintf(title, sizeof title, tr("Select %s%s"), media_noun(m), sbi ? " / SBI" : "");
  // Patterns and count are used only together. A profile that lacks either gives a null list with
  // count 0 and an empty label.
  const bool patterns = p && p->file_patterns && p->file_pattern_count > 0;
  const char *const *pat = patterns ? p->file_patterns : nullptr;
  const int count = patterns ? int(p->file_pattern_count) : 0;
  const char *label = patterns && p->filter_label ? p->filter_label : "";
  request_rom_picker(m, title, pat, count, label, false);
}

}  // namespace

// --- Layout rules ---

LauncherCardGrid launcher_card_grid(float width, float gap, int players) {
  const int n = std::clamp(players, 1, kLauncherMaxPlayers);
  // Fits as many cards of at least 300 px as the width allows. Adding one gap to the width lets
  // every card count with a gap of its own: width 960 and gap 12 give 972 / 312, so three columns
  // of (960 - 24) / 3 = 312 px. Fewer players than that mean fewer, wider cards.
  const int columns = std::clamp(int(std::floor((width + gap) / (300.0f + gap))), 1, n);
  float card = (width - float(columns - 1) * gap) / float(columns);
  if (card < 1.0f) card = width;
  // The row count is rounded up, so five cards in three columns take two rows.
  return {columns, (n + columns - 1) / columns, card};
}

// Estimates the pixels the card needs below the cover, one fixed amount for each optional block. A
// cartridge game with a save path and a pending MSU-1 offer reserves 198 + 96 + 198 = 492. A
// change to a block's height in panel_game_draw has to be carried over here.
float game_card_reserved_height(const LauncherModel *m) {
  const bool discs = m->profile && m->profile->disc_verdicts;
  float r = discs ? 318.0f : 198.0f;
  if (launcher_model_disc_count(m) >= 2) r += 62.0f;
  if (m->sram_path[0]) r += 96.0f;
  if (m->password_text_path[0]) r += 96.0f;
  if (m->msu1_pending) r += 198.0f;
  return r;
}

float game_cover_height(float available_h, float reserved) {
  // With 700 px available and 294 reserved, the 406 left are cut to 368. With 500 available only
  // 206 remain, and the cover still takes 248, so the content grows past the space instead of the
  // picture shrinking further.
  return std::clamp(available_h - reserved, 248.0f, 368.0f);
}

ImVec2 game_cover_fit(float cover_h, float avail_w, float w, float h) {
  if (w <= 0.0f || h <= 0.0f) return ImVec2(0.0f, 0.0f);
  // Full height is tried first, and the width decides only if that is too wide. A 600 by 400
  // picture at height 300 would be 450 wide; with 400 available it becomes 400 by about 267. A
  // picture without a size gives a zero size and avoids the division.
  const float width = cover_h * w / h;
  if (width > avail_w) return ImVec2(avail_w, avail_w * h / w);
  return ImVec2(width, cover_h);
}

const char *path_file_name(const char *path) { return launcher_text::file_name_part(path); }

// Finds the longest cut by bisection over byte lengths, which relies on `fits` not accepting a
// longer cut after refusing a shorter one. The result is either `text` itself or `out`, so it
// stays valid only as long as both buffers do.
const char *elide_longest_fitting(const char *text, char *out, size_t out_size,
                                  const std::function<bool(const char *)> &fits) {
  if (!text) return "";
  // A buffer too small for the ellipsis and its terminator, four bytes together, gets the text
  // back uncut even though it does not fit.
  if (fits(text) || out_size < sizeof kEllipsis) return text;
  const size_t len = std::strlen(text);
  auto fits_cut = [&](size_t n) {
    std::snprintf(out, out_size, "%.*s%s", int(n), text, kEllipsis);
    return fits(out);
  };
  // Moves a cut back to the start of the character it falls in. The full length is left alone,
  // since the whole text splits nothing.
  auto char_start = [&](size_t n) {
    while (n > 0 && n < len && utf8_continuation(text[n])) --n;
    return n;
  };
  // lo always fits (the ellipsis alone is taken to), hi does not or is the
  // most the buffer holds; prefixes end only where a character starts.
  size_t lo = 0, hi = std::min(len, out_size - sizeof kEllipsis);
  if (fits_cut(char_start(hi))) {
    lo = char_start(hi);
  } else {
    while (hi - lo > 1) {
      // The midpoint may snap back onto lo inside a long character, which would loop for ever, so
      // the next character start is tried instead. With lo 4, hi 7 and a three-byte character at
      // 4, that start is 7, which is hi, so no cut lies between them and the search ends.
      size_t mid = char_start(lo + (hi - lo) / 2);
      if (mid <= lo) {
        mid = lo + 1;
        while (mid < hi && utf8_continuation(text[mid])) ++mid;
        if (mid >= hi) break;
      }
      if (fits_cut(mid))
        lo = mid;
      else
        hi = mid;
    }
  }
  // The last probe may have been one that did not fit, so the chosen cut is written again.
  std::snprintf(out, out_size, "%.*s%s", int(lo), text, kEllipsis);
  return out;
}

const char *elide_right_to_fit(const char *text, float width, char *out, size_t out_size) {
  // Measures with the current font and size, so it has to run inside a frame, with the font that
  // will draw the text already set.
  return elide_longest_fitting(text, out, out_size, [width](const char *s) { return ImGui::CalcTextSize(s).x <= width; });
}

// --- Shared drawing ---

void eyebrow(const char *text) {
  const LauncherTheme &t = running_theme();
  const char *s = tr(text);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float lh = ImGui::GetTextLineHeight();
  const ImU32 accent = u32(t, kAccent);
  dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * lh), ImVec2(p.x + 3.0f, p.y + 0.9f * lh), accent, 1.5f);
  float x = p.x + 10.0f;
  // Characters are drawn one by one to put 2.2 px of extra space between them. Each step takes a
  // whole UTF-8 character, as a lone continuation byte would not draw as the letter.
  for (const char *c = s; *c;) {
    const char *next = c + 1;
    while (*next && utf8_continuation(*next)) ++next;
    dl->AddText(ImVec2(x, p.y), accent, c, next);
    x += ImGui::CalcTextSize(c, next).x + 2.2f;
    c = next;
  }
  ImGui::Dummy(ImVec2(x - p.x, lh));
}

void image_fit_centered(const LauncherTexture &tex, float max_w, float max_h, float avail_w) {
  const bool usable = tex.id && tex.width > 0 && tex.height > 0;
  float w = max_w, h = max_h;
  if (usable) {
    // The smaller ratio keeps the proportions inside the box: a 240 by 100 picture in 120 by 78 is
    // scaled by 0.5 to 120 by 50. Small pictures are enlarged in the same way.
    const float scale = std::min(max_w / float(tex.width), max_h / float(tex.height));
    w = float(tex.width) * scale;
    h = float(tex.height) * scale;
  }
  if (avail_w > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail_w - w) * 0.5f);
  if (usable)
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)), ImVec2(w, h), ImVec2(0, 0),
                 ImVec2(1, 1));
  else
    ImGui::Dummy(ImVec2(w, h));
}

// Draws a tick or a cross in a square one text line high. Every point is a fraction of that
// height, so the mark follows the font size, and draw_verdict_line counts on this width when it
// centres.
void state_mark(bool ok, const LauncherTheme &t) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  const float mid = p.y + h * 0.5f;
  if (ok) {
    const ImVec2 pts[3] = {ImVec2(p.x + 0.16f * h, mid), ImVec2(p.x + 0.4f * h, mid + 0.26f * h),
                           ImVec2(p.x + 0.84f * h, mid - 0.26f * h)};
    dl->AddPolyline(pts, 3, u32(t, kOk), 0, 2.0f);
  } else {
    const ImU32 c = u32(t, kWarn);
    dl->AddLine(ImVec2(p.x + 0.22f * h, mid - 0.24f * h), ImVec2(p.x + 0.78f * h, mid + 0.24f * h), c, 2.0f);
    dl->AddLine(ImVec2(p.x + 0.78f * h, mid - 0.24f * h), ImVec2(p.x + 0.22f * h, mid + 0.24f * h), c, 2.0f);
  }
  ImGui::Dummy(ImVec2(h, h));
}

// Must be called inside a table of at least two columns. The label is translated and the value
// shown as it is. The mark needs a third column, so in a two-column table such as "meta" the mark
// arguments have no effect.
void kv_row(const char *label, const char *value, const LauncherTheme &t, bool with_mark, bool mark_ok) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextColored(col(t, kMuted), "%s", tr(label));
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted(value ? value : "");
  if (ImGui::TableGetColumnCount() > 2 && ImGui::TableSetColumnIndex(2) && with_mark) state_mark(mark_ok, t);
}

// Draws up to two lines, password and battery save, each only when the model has a path for it.
// While a password is edited, its text lives in s_pw_buf and reaches the model only through Save.
void draw_save_row(LauncherModel *m, const LauncherTheme &t) {
  const float small = t.space_s;
  if (has_password_entry(m)) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(t, kMuted), "%s", m->password_label[0] ? m->password_label : tr("Password"));
    ImGui::SameLine(0.0f, t.space_l);
    if (s_pw_editing) {
      // Keeps room for two 84 px buttons and the gap before each, but never makes the field
      // narrower than 80 px.
      ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * small));
      ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
      ImGui::SameLine(0.0f, small);
      if (ImGui::Button(tr("Save"), ImVec2(84, 30))) {
        launcher_model_password_commit(m, s_pw_buf);
        s_pw_editing = false;
      }
      ImGui::SameLine(0.0f, small);
      // Leaves the model alone. The typed text needs no clearing, because Edit copies the stored
      // password over it.
      if (ImGui::Button(tr("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
    } else {
      if (m->password_text[0])
        ImGui::TextUnformatted(m->password_text);
      else
        ImGui::TextColored(col(t, kMuted), "%s", tr("(Not set)"));
      // Aligns the 84 px button to the right edge of the content, whatever the length of the
      // password.
      ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 84.0f);
      if (ImGui::Button(tr("Edit"), ImVec2(84, 30))) {
        launcher_text::copy_text(s_pw_buf, m->password_text);
        s_pw_editing = true;
      }
    }
    if (!m->sram_path[0]) return;
    gap(4.0f);
  }
  if (!m->sram_path[0]) return;

  // Asked anew every frame, so a save that appears or is removed shows without any notice from the
  // code that did it.
  const bool exists = save_file_exists(m->sram_path);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(col(t, kMuted), "%s", tr("Save"));
  ImGui::SameLine(76.0f);
  if (exists) {
    // What remains for the name after the two buttons, the gap between them and some distance
    // before them.
    const float room = ImGui::GetContentRegionAvail().x - (small + 168.0f) - t.space_m;
    char cut[256];
    ImGui::TextUnformatted(elide_right_to_fit(path_file_name(m->sram_path), room, cut, sizeof cut));
  } else {
    ImGui::TextColored(col(t, kMuted), "%s", tr("no save yet"));
  }
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - (168.0f + small));
  if (ImGui::Button(tr("Import"), ImVec2(84, 30))) {
    char path[512] = "";
    // Both a successful return and a non-empty path are needed before anything is imported.
    if (launcher_pick_file(tr("Import SRAM save"), kSramPatterns, 2, tr("Battery save (.srm .sav)"), path,
                           sizeof path) &&
        path[0])
      launcher_model_import_sram(m, path);
  }
  ImGui::SameLine(0.0f, small);
  // Begin and End test the same stored value, so they stay paired even when Clear removes the file
  // between them.
  if (!exists) ImGui::BeginDisabled();
  if (ImGui::Button(tr("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
  if (!exists) ImGui::EndDisabled();
}

// Fills the open source combo of one player. Sources are 0 for none, 1 for keyboard and 2 for a
// gamepad, which is identified by its guid. The source is read once at the top, so a click changes
// the model at once but the selected entry only in the next frame.
void draw_source_selectables(LauncherModel *m, int player) {
  const int source = m->settings.player_source[player];
  const bool snes = m->profile && m->profile->id && std::strcmp(m->profile->id, "snes") == 0;
  const bool psx = m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
  if (ImGui::Selectable(tr("None"), source == 0)) {
    launcher_model_set_source(m, player, 0, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  // Only the first player can have the mouse. There the keyboard source splits into two entries,
  // told apart by mouse_enabled, while other players get the single keyboard entry.
  if (player == 0 && m->mouse_offered) {
    if (ImGui::Selectable(tr("Keyboard + Mouse"), source == 1 && m->settings.mouse_enabled))
      launcher_model_set_mouse_source(m, 1);
    if (ImGui::Selectable(tr("Keyboard"), source == 1 && !m->settings.mouse_enabled))
      launcher_model_set_mouse_source(m, 0);
  } else if (ImGui::Selectable(tr("Keyboard"), source == 1)) {
    launcher_model_set_source(m, player, 1, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }

  struct Entry {
    char key[40];
    char label[64];
    int32_t instance_id;
    bool connected;
  };
  Entry entries[32];
  int n = 0;
  // Entries are unique by guid, so pads that report the same guid appear as one.
  auto listed = [&](const char *key) {
    for (int i = 0; i < n; ++i)
      if (std::strcmp(entries[i].key, key) == 0) return true;
    return false;
  };
  int pad_count = 0;
  const LauncherGamepad *pads = launcher_ui_pads(&pad_count);
  char own_key[41];
  launcher_text::copy_bounded(own_key, sizeof own_key, m->settings.pad_guid[player], sizeof m->settings.pad_guid[player]);
  // The player's own pad goes in first, with its remembered name and id, so an unplugged pad stays
  // visible as the current choice. If a present pad has the same guid, the entry takes over its
  // live id and counts as connected.
  if (source == 2 && own_key[0]) {
    Entry &e = entries[n++];
    launcher_text::copy_text(e.key, own_key);
    launcher_text::copy_text(e.label, m->pad_name[player]);
    e.instance_id = m->pad_id[player];
    e.connected = false;
    for (int i = 0; i < pad_count; ++i)
      if (std::strcmp(pads[i].guid, own_key) == 0) {
        e.instance_id = int32_t(pads[i].id);
        e.connected = true;
      }
  }
  for (int i = 0; i < pad_count && n < 32; ++i) {
    // A pad without a guid could not be recognized again later, so it is not offered.
    if (!pads[i].guid[0] || listed(pads[i].guid)) continue;
    Entry &e = entries[n++];
    launcher_text::copy_text(e.key, pads[i].guid);
    launcher_text::copy_text(e.label, pads[i].name);
    e.instance_id = int32_t(pads[i].id);
    e.connected = true;
  }

  const int visible = launcher_model_visible_player_count(m);
  for (int i = 0; i < n; ++i) {
    Entry &e = entries[i];
    // An empty or merely generic name is replaced before the entry is drawn, and the replacement
    // is also what a click stores as the pad's name.
    if (!e.label[0] || std::strcmp(e.label, "Gamepad") == 0) launcher_text::copy_text(e.label, "Controller");
    char text[96];
    if (e.connected)
      std::snprintf(text, sizeof text, "%s", e.label);
    else
      std::snprintf(text, sizeof text, tr("%s (disconnected)"), e.label);
    // A pad already held by another visible player is shown but cannot be chosen. A claim by a
    // player whose card is not shown does not block it.
    bool taken = false;
    for (int p = 0; p < visible && p < kLauncherMaxPlayers; ++p)
      if (p != player && m->settings.player_source[p] == 2 &&
          std::strncmp(m->settings.pad_guid[p], e.key, sizeof m->settings.pad_guid[p]) == 0)
        taken = true;
    // Two pads may carry the same label, so the index keeps their ids apart.
    ImGui::PushID(i);
    const bool selected = source == 2 && std::strcmp(own_key, e.key) == 0;
    if (ImGui::Selectable(text, selected, taken ? ImGuiSelectableFlags_Disabled : 0)) {
      // The source is stored first, because the SNES profile and the binding refresh after it work
      // on the model. The profile call counts players from 1, hence the + 1.
      launcher_model_set_source(m, player, 2, e.instance_id, e.label, e.key);
      if (snes) launcher_binds_apply_snes_pad_profile(m, player + 1);
      if (snes || psx) launcher_binds_refresh(m);
    }
    ImGui::PopID();
  }
  if (n == 0) ImGui::Selectable(tr("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
}

// --- The game card ---

void panel_game_draw(LauncherModel *m, const LauncherTheme &t) {
  // Held in a local so that the child is closed by the call that matches the one that opened it.
  const bool fill = g_game_fill_h;
  if (fill)
    ImGui::BeginChild("game", ImVec2(0.0f, 0.0f), true, ImGuiWindowFlags_NavFlattened);
  else
    compat_begin_child_auto("game", 0.0f, true);
  // Taken before anything is drawn: the height is the whole space the cover shares with the rows
  // below, and the width serves every row.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float w = avail.x;
  const bool disc_profile = m->profile && m->profile->disc_verdicts;

  draw_cover(t, game_cover_height(avail.y, game_card_reserved_height(m)), w);
  gap(10.0f);

  // Disc consoles show their disc verdicts; their block is not built yet, so
  // they get the cartridge line meanwhile.
  (void)disc_profile;
  draw_verdict_line(m, t, w);
  gap(10.0f);

  if (ImGui::BeginTable("meta", 2)) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    kv_row("File", m->rom_name, t, false, false);
    ImGui::EndTable();
  }
  gap(12.0f);

  const int discs = launcher_model_disc_count(m);
  const int disc_no = launcher_model_disc_number(m, launcher_model_disc_selected(m));
  const bool sbi = m->sbi_convert != nullptr;
  char caption[48];
  if (discs >= 2 && disc_no >= 1)
    std::snprintf(caption, sizeof caption, "%s %s %d", tr("Browse For"), media_noun(m), disc_no);
  else
    std::snprintf(caption, sizeof caption, "%s %s", tr("Browse For"), media_noun(m));
  // strncat's limit counts the characters to add without the terminator, hence the - 1. A long
  // media noun makes the suffix come out cut and does not overrun the caption.
  if (sbi) std::strncat(caption, " / SBI", sizeof caption - std::strlen(caption) - 1);
  if (ImGui::Button(caption, ImVec2(w, 34.0f))) browse_for_media(m, discs, disc_no, sbi);

  if (m->msu1_pending) {
    gap(10.0f);
    // The child paints its background and border with the colours in force when it begins, so both
    // are pushed before it. The muted text colour covers only the prompt and is popped before the
    // buttons.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(t, kSurface));
    ImGui::PushStyleColor(ImGuiCol_Border, col(t, kWarn));
    compat_begin_child_auto("msu1_patch_block", w, true);
    ImGui::TextColored(col(t, kWarn), "%s", tr("MSU-1 patch available"));
    ImGui::PushStyleColor(ImGuiCol_Text, col(t, kMuted));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(m->msu1_prompt[0] ? m->msu1_prompt
                                             : tr("An MSU-1 patch exists for this game. Patch a copy beside your "
                                                  "ROM (the original is never modified)?"));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    gap(8.0f);
    const float inner = ImGui::GetContentRegionAvail().x;
    if (ImGui::Button(tr("Patch ROM"), ImVec2(inner, 32.0f))) launcher_model_apply_msu1_patch(m);
    gap(t.space_xs);
    if (ImGui::Button(tr("Skip (Play Unpatched)"), ImVec2(inner, 32.0f))) launcher_model_skip_msu1_patch(m);
    compat_end_child_auto();
    ImGui::PopStyleColor(2);
  }

  // The same conditions draw_save_row tests, so the separator appears only when at least one line
  // follows it.
  if (m->sram_path[0] || has_password_entry(m)) {
    gap(8.0f);
    ImGui::PushStyleColor(ImGuiCol_Separator, col(t, kBorder));
    ImGui::Separator();
    ImGui::PopStyleColor();
    gap(6.0f);
    draw_save_row(m, t);
  }
  if (fill)
    ImGui::EndChild();
  else
    compat_end_child_auto();
}

// --- The controller cards ---

namespace {

// Draws one button per pad mode in a single row of equal widths. Modes come from the profile, at
// most eight of them, or else from the built-in Analog and D-Pad pair. With 300 px and two modes
// each button is (300 - 4) / 2 = 148 wide.
void draw_pad_modes(LauncherModel *m, const LauncherTheme &t, int player, float inner) {
  const LauncherSystemProfile *p = m->profile;
  static const LauncherPadMode kDefaultModes[] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
  const bool listed = p && p->pad_modes && p->pad_mode_count > 0;
  const LauncherPadMode *modes = listed ? p->pad_modes : kDefaultModes;
  const int count = listed ? std::min<int>(p->pad_mode_count, 8) : 2;
  const float bw = (inner - 4.0f * float(count - 1)) / float(count);
  const bool keyboard = m->settings.player_source[player] == 1;
  for (int k = 0; k < count; ++k) {
    if (k) ImGui::SameLine(0.0f, 4.0f);
    const bool current = m->settings.pad_mode[player] == modes[k].id;
    // Both branches push exactly four colours, which the single pop at the end of the loop relies
    // on. The current mode keeps its highlight when hovered or pressed.
    if (current) {
      ImGui::PushStyleColor(ImGuiCol_Button, col(t, kHighlight));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(t, kHighlight));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(t, kHighlight));
      ImGui::PushStyleColor(ImGuiCol_Text, col(t, kOnHighlight));
    } else {
      ImGui::PushStyleColor(ImGuiCol_Button, col(t, kControl));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(t, kControlHover));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(t, kHighlight));
      ImGui::PushStyleColor(ImGuiCol_Text, col(t, kText));
    }
    // Keyboard players cannot pick the built-in Analog mode. Modes listed by a profile are not
    // locked, whatever their id.
    const bool locked = keyboard && !listed && modes[k].id == 1;
    if (locked) ImGui::BeginDisabled();
    ImGui::PushID(k);
    if (ImGui::Button(tr(modes[k].label), ImVec2(bw, 28.0f))) launcher_model_set_pad_mode(m, player, modes[k].id);
    ImGui::PopID();
    if (locked) ImGui::EndDisabled();
    ImGui::PopStyleColor(4);
  }
  gap(6.0f);
}

const LauncherTexture &pad_picture(const LauncherModel *m, int player) {
  const LauncherSystemProfile *p = m->profile;
  const bool variants = p && ((p->pad_analog_image && p->pad_analog_image[0]) ||
                              (p->pad_digital_image && p->pad_digital_image[0]));
  if (!variants) return g_pad;
  const bool keyboard = m->settings.player_source[player] == 1;
  // A keyboard player whose profile lists no modes gets the digital picture whatever mode is
  // stored, in line with the Analog lock in draw_pad_modes. Otherwise mode 2 decides.
  if ((keyboard && p->pad_mode_count <= 0) || m->settings.pad_mode[player] == 2) return g_pad_digital;
  return g_pad_analog;
}

// Draws one card from top to bottom: title, pad picture, mode buttons, source combo, then
// Configure with the state beside it. Its widget ids are the same on every card, so the caller has
// to push the player index first.
void draw_player_card(LauncherModel *m, const LauncherTheme &t, int i) {
  char title[32];
  std::snprintf(title, sizeof title, tr("PLAYER %d"), i + 1);
  eyebrow(title);
  const float inner = ImGui::GetContentRegionAvail().x;
  image_fit_centered(pad_picture(m, i), 120.0f, 78.0f, inner);
  gap(6.0f);
  if (m->pad_modes_offered && m->pad_modes_offered_2) draw_pad_modes(m, t, i, inner);

  ImGui::SetNextItemWidth(inner);
  if (ImGui::BeginCombo("##src", launcher_model_player_src_label(m, i))) {
    draw_source_selectables(m, i);
    ImGui::EndCombo();
  }
  gap(4.0f);

  const float half = (inner - t.space_s) * 0.5f;
  // The row's origin is saved before the button moves the cursor; the state text beside it is then
  // placed from this point by hand.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  if (ImGui::Button(tr("Configure"), ImVec2(half, 32.0f))) launcher_model_open_config(m, i);
  // Tells only whether a source is assigned. A remembered gamepad that is unplugged still reads
  // "connected" here, while the combo lists it as disconnected.
  const bool connected = m->settings.player_source[i] != 0;
  const char *state = tr(connected ? "connected" : "not assigned");
  const float lh = ImGui::GetTextLineHeight();
  const float unit = 10.0f + t.space_s + ImGui::CalcTextSize(state).x;
  // Centres dot and text in the space right of the button; a text too long for it starts at the
  // gap and does not run under the button. With 300 px inside, an 8 px gap and a 70 px text, the
  // unit is 88 wide and moves 29 px in.
  const float sx = row.x + half + t.space_s + std::max(0.0f, (inner - half - t.space_s - unit) * 0.5f);
  const float sy = row.y + (32.0f - lh) * 0.5f;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImU32 c = u32(t, connected ? kOk : kMuted);
  if (connected)
    dl->AddCircleFilled(ImVec2(sx + 5.0f, sy + lh * 0.5f), 5.0f, c);
  else
    dl->AddCircle(ImVec2(sx + 5.0f, sy + lh * 0.5f), 5.0f, c, 0, 1.5f);
  dl->AddText(ImVec2(sx + 10.0f + t.space_s, sy), c, state);
}

}  // namespace

void panel_controller_draw(LauncherModel *m, const LauncherTheme &t) {
  if (m->hide_player_cards) return;
  const int n = std::clamp(launcher_model_visible_player_count(m), 1, kLauncherMaxPlayers);
  const float g = t.space_m;
  const LauncherCardGrid grid = launcher_card_grid(ImGui::GetContentRegionAvail().x, g, n);
  // The outer child is only an invisible cell of the grid's width, so its background is
  // transparent. The bordered card is a second child inside it.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  for (int i = 0; i < n; ++i) {
    // Cards stay on the line until a row is full. With three columns, card 3 starts the second row
    // after a gap, and card 0 gets neither a gap nor SameLine.
    if (i % grid.columns != 0)
      ImGui::SameLine(0.0f, g);
    else if (i > 0)
      gap(g);
    char id[16];
    std::snprintf(id, sizeof id, "pc%d", i);
    compat_begin_child_auto(id, grid.card_width, false);
    ImGui::PopStyleColor();  // the card itself keeps the surface colour
    std::snprintf(id, sizeof id, "player%d", i);
    compat_begin_child_auto(id, 0.0f, true);
    ImGui::PushID(i);
    draw_player_card(m, t, i);
    ImGui::PopID();
    compat_end_child_auto();
    // Pushed again so that the colour stack is as deep at the end of the outer child as it was at
    // its beginning; the next card and the final pop count on it too.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    compat_end_child_auto();
  }
  ImGui::PopStyleColor();
}
