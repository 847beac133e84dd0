// The other consoles' dashboard and settings panels: the online name, the
// saves (the battery-save row, or the PS1 memory-card slots), the BIOS
// choice and the solar sensor. The Transfer Pak panel and its dialog are in
// panel_tpak.cpp.
#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_jobs.h"
#include "launcher/model/model_setup.h"
#include "launcher/model/model_text.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/launcher_backend.h"
#include "launcher/window/platform/launcher_pickers.h"
#include "launcher/window/ui/file_browser.h"
#include "launcher/window/ui/imgui_compat.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/launcher_rows.h"
#include "launcher/window/ui/panels_consoles.h"

namespace {

// Indices into the theme's colour table, passed to launcher_theme_color through col and u32. They
// are bare positions, so a change in the table's order has to be followed here.
constexpr int kControl = 4, kBorder = 6, kHighlight = 7, kText = 11, kMuted = 12;

// Both memory-card pickers pass this list with a literal count of 3, so adding or removing a
// pattern means changing memcard_browse and memcard_new too.
const char *const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};

// The solar sensor's text editors, kept from frame to frame until saved or
// cancelled.
bool s_zip_editing = false;
// The size includes the terminator, so at most 15 bytes can be typed.
char s_zip_buf[16];
// A flag of its own, so the postal code and the country can be open for editing at the same time.
bool s_cc_editing = false;
char s_cc_buf[8];

const char *tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 col(const LauncherTheme &t, int n) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3]);
}
// Through the style, so the global alpha of a disabled card applies.
ImU32 u32(const LauncherTheme &t, int n) { return ImGui::GetColorU32(col(t, n)); }

// Dummy counts as an item, so the style's item spacing is added around `h` when the gap stands on
// a line of its own.
void gap(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// A missing profile or a profile without an id matches nothing.
bool profile_is(const LauncherModel *m, const char *id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// Tests the last item submitted, so the call must come straight after its widget. A disabled
// widget counts as hovered only with ImGuiHoveredFlags_AllowWhenDisabled.
void tooltip(const char *text, ImGuiHoveredFlags flags = 0) {
  if (ImGui::IsItemHovered(flags)) ImGui::SetTooltip("%s", tr(text));
}

// `text` cut to fit `size` bytes without splitting a UTF-8 sequence.
void copy_whole_chars(char *out, size_t size, const char *text) {
  // text[n] is the first byte left out. If it is a continuation byte, the cut lies inside a
  // character, and n walks back to that character's first byte, which is dropped too. With size 4
  // and the bytes 'a' 'b' C3 A9, n goes from 3 to 2 and "ab" remains. `size` must be at least 1,
  // or size - 1 wraps around.
  size_t n = std::min(std::strlen(text), size - 1);
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text, n);
  out[n] = 0;
}

// --- Memory cards ---

void memcard_browse(LauncherModel *m, int slot) {
  // Starts empty so that the path[0] test also catches a picker that reports success without
  // writing a path.
  char path[512] = "";
  if (launcher_pick_file(tr("Select memory card image"), kCardPatterns, 3, tr("PS1 memory card (.mcd .mcr .mc)"),
                         path, sizeof path) &&
      path[0])
    launcher_model_set_memcard_path(m, slot, path);
}

// Works like memcard_browse but through the save picker, since the file need not exist yet. A
// cancelled picker leaves the slot as it was.
void memcard_new(LauncherModel *m, int slot) {
  char path[512] = "";
  if (launcher_pick_save_file(tr("Create new memory card"), kCardPatterns, 3, tr("PS1 memory card (.mcd)"), path,
                              sizeof path) &&
      path[0])
    launcher_model_new_memcard(m, slot, path);
}

// Each slot gets two nested children: a transparent outer one that fixes the column's width, and
// inside it the bordered card that draw_memcard_slot fills.
void draw_memory_cards(LauncherModel *m, const LauncherTheme &t, int slots, bool fill_asked) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // With 180 or less left in height the tall layout is refused and the cards take their natural
  // height.
  const bool fill = fill_asked && avail.y > 180.0f;
  const float g = t.space_s;
  const MemcardColumns grid = memcard_columns(avail.x, g, slots);
  // Division rounded up: 2 slots in 1 column give (2 + 0) / 1 = 2 rows, in 2 columns (2 + 1) / 2 =
  // 1 row.
  const int rows = (slots + grid.columns - 1) / grid.columns;
  // Used by the tall layout only. With 400 available, 2 rows and a gap of 8, each row is
  // floor((400 - 8) / 2) = 196 high.
  const float row_h = std::floor((avail.y - float(rows - 1) * g) / float(rows));
  // NavFlattened lets the keyboard and pad cursor cross the children's borders as if the cards
  // were part of the parent window.
  const ImGuiWindowFlags fill_flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened;
  for (int i = 0; i < slots; ++i) {
    // A slot whose index is a multiple of the column count starts a new row. The others continue
    // the line, and the first row has no gap above it.
    if (i % grid.columns != 0)
      ImGui::SameLine(0.0f, g);
    else if (i > 0)
      gap(g);
    char id[16];
    std::snprintf(id, sizeof id, "mcc%d", i);
    // The background colour is read when a child begins, so pushing it around the outer child
    // alone is enough.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (fill)
      ImGui::BeginChild(id, ImVec2(grid.card_width, row_h), false, fill_flags);
    else
      compat_begin_child_auto(id, grid.card_width, false);
    ImGui::PopStyleColor();  // the card itself keeps the surface colour
    std::snprintf(id, sizeof id, "mcp%d", i);
    if (fill)
      ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), true, fill_flags);
    else
      compat_begin_child_auto(id, 0.0f, true);
    draw_memcard_slot(m, t, i, fill);
    // The ends must be of the same kind as the begins chosen by `fill`, the inner card first and
    // then the outer column.
    if (fill) {
      ImGui::EndChild();
      ImGui::EndChild();
    } else {
      compat_end_child_auto();
      compat_end_child_auto();
    }
  }
}

// --- Solar sensor ---

void row_label(const char *text, const LauncherTheme &t) {
  // Lowers the text to the baseline of framed widgets, so it lines up with the button, field or
  // slider on the same line.
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(col(t, kMuted), "%s", tr(text));
}

// One stored text of the solar sensor: shown with "Edit" at the right edge,
// or being edited in `buf` with "Save" and "Cancel".
struct SolarText {
  // The button texts are also ImGui ids. Two rows in the same window need different ones, which is
  // why the country row adds "##cc" to its texts.
  const char *label, *field_id, *save, *cancel, *edit;
  // Points at one of the file's static flags, so the row's state outlives this struct, which is
  // built anew each frame.
  bool *editing;
  char *buf;
  size_t buf_size;
  float min_field;
  // The saved text, shown as it is. When it is empty, the translated `none` appears in the muted
  // colour instead.
  const char *stored;
  const char *none;
  void (*store)(LauncherModel *, const char *);
};

// The row has two states, chosen by *r.editing: a text field with its answers, or the stored text
// with an Edit button. The typed text stays in r.buf and reaches the model only through r.store.
void solar_text_row(LauncherModel *m, const LauncherTheme &t, const SolarText &r) {
  const float g = t.space_s;
  row_label(r.label, t);
  ImGui::SameLine(0.0f, t.space_l);
  if (*r.editing) {
    // The 156 is the two 78-wide buttons and 2 * g the gaps before them. With 400 left and g = 8
    // the field is 400 - 156 - 16 = 228 wide. It never goes below min_field.
    ImGui::SetNextItemWidth(std::max(r.min_field, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * g));
    // EnterReturnsTrue makes the field report Enter instead of every edit, so typing alone does
    // not save.
    bool save = ImGui::InputText(r.field_id, r.buf, r.buf_size, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0.0f, g);
    // The `|=` does not short-circuit, so the button is drawn in the frame Enter is pressed as
    // well.
    save |= ImGui::Button(tr(r.save), ImVec2(78, 28));
    ImGui::SameLine(0.0f, g);
    const bool cancel = ImGui::Button(tr(r.cancel), ImVec2(78, 28));
    // Save wins if both answers arrive in one frame. Cancel only clears the flag, and the text
    // left in the buffer is overwritten by the next Edit.
    if (save) {
      r.store(m, r.buf);
      *r.editing = false;
    } else if (cancel) {
      *r.editing = false;
    }
    return;
  }
  if (r.stored[0])
    ImGui::TextColored(col(t, kText), "%s", r.stored);
  else
    ImGui::TextColored(col(t, kMuted), "%s", tr(r.none));
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78.0f);
  if (ImGui::Button(tr(r.edit), ImVec2(78, 28))) {
    // Refills the buffer on each Edit, so text from a cancelled edit does not come back.
    launcher_text::copy_bounded(r.buf, r.buf_size, r.stored);
    *r.editing = true;
  }
}

// A label at the left and a 200-wide slider ending at the right edge; the
// new value when it moved, else -1.
int slider_row(const char *label, const char *id, int value, int lo, int hi, const char *format,
               const LauncherTheme &t) {
  // Returning -1 for "not moved" works because both ranges used here, 0..8 and 300..1200, have no
  // negative values.
  row_label(label, t);
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 200.0f);
  ImGui::SetNextItemWidth(200.0f);
  // The slider changes only the local copy. The caller must hand the result to the model, or the
  // next frame draws the old value again.
  return ImGui::SliderInt(id, &value, lo, hi, format) ? value : -1;
}

}  // namespace

// --- Rules ---

int memcard_slot_count(int profile_cards) { return profile_cards == 1 ? 1 : 2; }

// Bits above the fifteenth are ignored: 0x8003 counts as 2 blocks, not 3.
int memcard_used_blocks(uint32_t mask) { return std::popcount(mask & 0x7FFFu); }

// n cards need n * 300 + (n - 1) * gap, so one gap is added to the width before dividing by card
// plus gap. With a gap of 8, a width of 620 gives 628 / 308, so 2 columns, while 607 gives 615 /
// 308, so 1.
MemcardColumns memcard_columns(float width, float gap, int slots) {
  // At least 1, because std::clamp needs an upper bound that is not below its lower bound.
  const int n = std::max(slots, 1);
  int columns = std::clamp(int(std::floor((width + gap) / (300.0f + gap))), 1, n);
  const float card = columns == 1 && width < 300.0f ? width : 300.0f;
  columns = std::clamp(int(std::floor((width + gap) / (card + gap))), 1, n);
  return {columns, card};
}

int solar_full_sun_shown(int32_t stored) { return stored > 0 ? stored : 900; }

// --- Availability ---

int avail_identity(const LauncherModel *m) { return m && m->identity_offered ? 1 : 0; }

// The first save_slots entry selects the kind: 2 is memory cards, which are always offered, and 1
// is the battery save, offered only once a save path is known.
int avail_save(const LauncherModel *m) {
  if (!m || !m->profile) return 0;
  switch (m->profile->save_slots[0]) {
    case 2:
      return 1;
    case 1:
      return m->sram_path[0] ? 1 : 0;
    default:
      return 0;
  }
}

int avail_tpak(const LauncherModel *m) { return m && std::clamp(m->tpak_count, 0, 4) >= 1 ? 1 : 0; }

// The descriptor's system options are its BIOS choice.
int avail_system(const LauncherModel *m) { return m && m->bios_required ? 1 : 0; }

int avail_solar(const LauncherModel *m) { return m && m->solar_offered ? 1 : 0; }

// --- Identity ---

void panel_identity_draw(LauncherModel *m, const LauncherTheme &t) {
  compat_begin_child_auto("identity", 0.0f, true);
  eyebrow("ONLINE");
  ImGui::TextUnformatted(tr("Player name"));
  ImGui::SetNextItemWidth(-FLT_MIN);
  // The field edits the settings buffer in place, with no model operation in between, so each
  // keystroke is already in the settings.
  ImGui::InputTextWithHint("##identity_name", tr("console default"), m->settings.identity_name,
                           sizeof m->settings.identity_name);
  tooltip("The name other players see online (the console nickname). Leave empty for the default.");
  if (m->identity_note[0]) {
    gap(4.0f);
    // TextWrapped takes no colour argument, so the muted colour goes through the style. The "%s"
    // keeps a percent sign in the note from being read as a format.
    ImGui::PushStyleColor(ImGuiCol_Text, col(t, kMuted));
    ImGui::TextWrapped("%s", m->identity_note);
    ImGui::PopStyleColor();
  }
  compat_end_child_auto();
}

// --- Saves ---

void panel_save_draw(LauncherModel *m, const LauncherTheme &t) {
  // The dashboard asks for the tall layout anew every frame.
  const bool fill = g_save_fill_h;
  // Cleared before the early return, so the request is also used up when the battery-save row is
  // drawn instead of cards.
  g_save_fill_h = false;
  const LauncherSystemProfile *p = m->profile;
  if (!p || p->save_slots[0] != 2) {
    compat_begin_child_auto("save", 0.0f, true);
    eyebrow("SAVES");
    draw_save_row(m, t);
    compat_end_child_auto();
    return;
  }
  draw_memory_cards(m, t, memcard_slot_count(p->save_slots[1]), fill);
}

// The picture stands at the left with the checkbox, name and block count beside it. The block
// squares and buttons follow below. Positions are set from `top`, so the two columns do not depend
// on each other's height.
void draw_memcard_slot(LauncherModel *m, const LauncherTheme &t, int i, bool fill) {
  const float inner = ImGui::GetContentRegionAvail().x;
  // The factor 1.1081082 is the inverse of the picture's width ratio 0.902439, so the first limit
  // is the height at which the picture fills half the card. For inner = 276 and 300 of height, the
  // limits are 152.9 and 190, so b is 152.9 and the fallback picture 138 wide. The 110 keeps room
  // for the squares and buttons below.
  const float b = fill ? std::max(92.0f, std::min(200.0f, std::min(inner * 0.5f * 1.1081082f,
                                                                    ImGui::GetContentRegionAvail().y - 110.0f)))
                       : 108.0f;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const LauncherTexture &tex = g_memcard;
  if (tex.id && tex.width > 0 && tex.height > 0)
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)),
                 ImVec2(b * float(tex.width) / float(tex.height), b));
  else
    ImGui::Dummy(ImVec2(b * 0.902439f, b));

  ImGui::SameLine(0.0f, 14.0f);
  // Kept because each new line starts at the left edge again. The name and the count are moved
  // back to this x by hand.
  const float x = ImGui::GetCursorScreenPos().x;
  // Read before the checkbox and used for the rest of the frame, so a click changes the name's
  // colour and the dimming from the next frame on.
  const bool enabled = m->settings.memcard_enabled[i] != 0;
  bool on = enabled;
  if (ImGui::Checkbox(tr("Enabled"), &on)) launcher_model_toggle_memcard(m, i);

  const float name_y = top.y + ImGui::GetFrameHeight() + 10.0f;
  ImGui::SetCursorScreenPos(ImVec2(x, name_y));
  // Without a file the slot is named by its number counted from 1, so slot 0 shows "Memory Card 1"
  // in English.
  const char *file = launcher_text::file_name_part(m->settings.memcard_path[i]);
  char fallback[40];
  std::snprintf(fallback, sizeof fallback, "%s %d", tr("Memory Card"), i + 1);
  char name[40];
  copy_whole_chars(name, sizeof name, file[0] ? file : fallback);
  ImGui::TextColored(col(t, enabled ? kHighlight : kMuted), "%s", name);
  ImGui::SetCursorScreenPos(ImVec2(x, name_y + ImGui::GetTextLineHeight() + 6.0f));
  const uint32_t mask = launcher_model_memcard_blocks_used(m, i);
  ImGui::TextColored(col(t, kMuted), "%d / 15", memcard_used_blocks(mask));

  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + b + 14.0f));
  // Multiplied into the current alpha, so a fade already in force is kept. It lasts until after
  // the buttons, which look dimmed on a disabled card but still take clicks.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
  // Fifteen squares have 14 gaps of 4 between them, together 56. For inner = 276 a square is (276
  // - 56) / 15, about 14.7, and the size is held to 1..18.
  const float q = std::max(1.0f, std::min(18.0f, (inner - 56.0f) / 15.0f));
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  for (int k = 0; k < 15; ++k) {
    const ImVec2 a(p.x + float(k) * (q + 4.0f), p.y), z(a.x + q, a.y + q);
    // Bit k of the mask stands for square k, counted from the left, and a set bit is a used block.
    dl->AddRectFilled(a, z, u32(t, (mask >> k) & 1u ? kHighlight : kControl), 3.0f);
    dl->AddRect(a, z, u32(t, kBorder), 3.0f, 0, 1.0f);
  }
  // Draw-list shapes take no room in the layout. This item of the same size moves the cursor past
  // them.
  ImGui::Dummy(ImVec2(q * 15.0f + 56.0f, q));
  // In the tall layout the buttons sit at the bottom of the card: the gap
  // takes what is left but the buttons and the spacing after it.
  const float rest = ImGui::GetContentRegionAvail().y - 32.0f - ImGui::GetStyle().ItemSpacing.y;
  gap(fill ? std::max(16.0f, rest) : 16.0f);
  const float bw = (inner - t.space_s) * 0.5f;
  if (ImGui::Button(tr("Browse"), ImVec2(bw, 32.0f))) memcard_browse(m, i);
  ImGui::SameLine(0.0f, t.space_s);
  if (ImGui::Button(tr("New"), ImVec2(bw, 32.0f))) memcard_new(m, i);
  ImGui::PopStyleVar();
}

// --- System ---

void panel_system_draw(LauncherModel *m, const LauncherTheme &t) {
  compat_begin_child_auto("system", 0.0f, true);
  // Pushed inside the child and popped before its end, as the style stack must balance within it.
  // The row arithmetic below reads this spacing back from the style.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14.0f, 8.0f));
  eyebrow("SYSTEM");
  const bool gba = profile_is(m, "gba"), psx = profile_is(m, "psx");
  const bool chosen = m->settings.bios_path[0] != 0;

  // The texts sit on the middle of the 34-high Browse button's line.
  const float row_y = ImGui::GetCursorPosY();
  ImGui::SetCursorPosY(row_y + std::floor((34.0f - ImGui::GetTextLineHeight()) * 0.5f));
  ImGui::TextColored(col(t, kMuted), "%s", tr("BIOS"));
  ImGui::SameLine(0.0f, 16.0f);
  // The fixed texts are translated, a chosen path is not.
  const char *shown = chosen ? m->settings.bios_path : tr(gba ? "Retail GBA BIOS required" : "OpenBIOS");
  char cut[192];
  // Leaves room for the 96-wide Browse button and one space before it, but asks for at least 50.
  // The path loses its beginning, so the file name stays visible.
  elide_left(shown, std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - t.space_s), cut, sizeof cut);
  ImGui::TextColored(col(t, chosen ? kText : kMuted), "%s", cut);
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 96.0f);
  // The texts were lowered to the middle of the row, so the button has to be put back at the row's
  // top.
  ImGui::SetCursorPosY(row_y);
  if (ImGui::Button(tr("Browse"), ImVec2(96.0f, 34.0f)))
    request_bios_picker(m, tr(gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file"), false);
  ImGui::SetCursorPosY(row_y + 34.0f + ImGui::GetStyle().ItemSpacing.y);

  // Only the psx profile has something to show without a chosen file: its OpenBIOS button, drawn
  // disabled.
  if (chosen || psx) {
    // The label's width plus the 16 after it, so the buttons start under the path.
    const float indent = ImGui::CalcTextSize(tr("BIOS")).x + 16.0f;
    ImGui::Indent(indent);
    if (psx) {
      // An empty path already means OpenBIOS, so there is nothing to switch from until a file is
      // chosen.
      ImGui::BeginDisabled(!chosen);
      if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0.0f, 34.0f))) launcher_model_request_bios_path(m, "");
      ImGui::EndDisabled();
      tooltip(chosen ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.",
              ImGuiHoveredFlags_AllowWhenDisabled);
      if (m->pgo) {
        gap(14.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, col(t, kMuted));
        ImGui::TextWrapped("%s", tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
                                    "Safe for rollback netplay \xE2\x80\x94 each peer may optimize independently."));
        ImGui::PopStyleColor();
        gap(8.0f);
        // A rom_name of "--" counts as no disc, even with a path set.
        const bool media = m->rom_present && m->rom_path[0] && std::strcmp(m->rom_name, "--") != 0;
        const bool usable = media && !m->job_running;
        ImGui::BeginDisabled(!usable);
        if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0.0f, 34.0f))) launcher_model_request_pgo_optimize(m);
        ImGui::EndDisabled();
        if (!usable)
          tooltip(m->job_running ? "A build job is already running." : "Select a disc image first.",
                  ImGuiHoveredFlags_AllowWhenDisabled);
        else
          tooltip("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing generated "
                  "C (no setup wizard).");
      }
    } else {
      if (ImGui::Button(tr("Clear"), ImVec2(0.0f, 34.0f))) launcher_model_request_bios_path(m, "");
      tooltip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                  : "Stop using this BIOS and go back to the one included with this build.");
    }
    ImGui::Unindent(indent);
  }
  ImGui::PopStyleVar();
  compat_end_child_auto();
}

// --- Solar sensor ---

void panel_solar_draw(LauncherModel *m, const LauncherTheme &t) {
  compat_begin_child_auto("solar", 0.0f, true);
  eyebrow("SOLAR SENSOR");
  draw_solar_controls(m, t);
  compat_end_child_auto();
}

void draw_solar_controls(LauncherModel *m, const LauncherTheme &t) {
  const float g = t.space_s;
  const ZazuroLauncherCSettings &s = m->settings;
  // Every value other than 1 counts as live. It is read before the buttons, so the rows below
  // change in the frame after a click.
  const bool live = s.solar_source != 1;
  row_label("Light source", t);
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 2.0f * 96.0f - g);
  // Fixed ids: the tick moving from one to the other keeps the cursor.
  if (ImGui::Button(live ? "Live \xE2\x9C\x93###solar_live" : "Live###solar_live", ImVec2(96, 28)))
    launcher_model_set_solar_source(m, 0);
  tooltip("Read the current sunlight where you are.");
  ImGui::SameLine(0.0f, g);
  if (ImGui::Button(live ? "Fixed###solar_fixed" : "Fixed \xE2\x9C\x93###solar_fixed", ImVec2(96, 28)))
    launcher_model_set_solar_source(m, 1);
  tooltip("Hold a chosen level. Makes no network request.");

  if (!live) {
    gap(4.0f);
    const int step = slider_row("Level", "##solarlevel", s.solar_manual_step, 0, 8, "%d / 8", t);
    // Level 0 is a real choice, so the test is >= 0 and only -1 means untouched.
    if (step >= 0) launcher_model_set_solar_manual_step(m, step);
    return;
  }
  gap(4.0f);
  solar_text_row(m, t,
                 {"Postal code", "##solarzip", "Save", "Cancel", "Edit", &s_zip_editing, s_zip_buf, sizeof s_zip_buf,
                  80.0f, s.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)", launcher_model_set_solar_zip});
  gap(4.0f);
  solar_text_row(m, t,
                 {"Country", "##solarcc", "Save##cc", "Cancel##cc", "Edit##cc", &s_cc_editing, s_cc_buf,
                  sizeof s_cc_buf, 60.0f, s.solar_country, "us", launcher_model_set_solar_country});
  gap(4.0f);
  // An unset level is shown as 900 but not stored. The model gets a value only when the slider
  // moves.
  const int full = slider_row("Full sun", "##solarfullsun", solar_full_sun_shown(s.solar_full_sun), 300, 1200,
                              "%d W/m\xC2\xB2", t);
  tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
  if (full >= 0) launcher_model_set_solar_full_sun(m, full);
}
