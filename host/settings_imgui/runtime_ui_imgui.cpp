// Written against Dear ImGui 1.86: bordered children are BeginChild(id,
// size, true); overlapping rows use the _AllowItemOverlap flag with
// SetItemAllowOverlap(); Escape is IsKeyPressed(GetKeyIndex(ImGuiKey_Escape)).
#include "host/settings_imgui/runtime_ui_imgui.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Shifts bind tighter than &, so each channel is moved to the low byte and then masked. 0x9A5CFF
// gives 154, 92 and 255, or about 0.60, 0.36 and 1.0 after the division.
ImVec4 colour(uint32_t rgb, float alpha = 1.0f) {
  return ImVec4(float(rgb >> 16 & 0xFF) / 255.0f, float(rgb >> 8 & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f, alpha);
}

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// The value column text of an item row.
void value_text(ZazuroRuntimeUi *ui, const ZazuroRuntimeUiItem *item, char *out, size_t size) {
  int32_t v = 0;
  switch (item->kind) {
    case 4:
      // Text and action rows return before the integer read below, so they do not depend on
      // get_value succeeding.
      zazuro_runtime_ui_current_text(ui, item, out, size);
      if (!*out) std::snprintf(out, size, "(not set)");
      return;
    case 3: std::snprintf(out, size, "OPEN"); return;
    default: break;
  }
  if (!zazuro_runtime_ui_current_value(ui, item, &v)) {
    std::snprintf(out, size, "Unavailable");
    return;
  }
  if (item->kind == 0) {
    std::snprintf(out, size, "%s", v ? "On" : "Off");
  } else if (item->kind == 2) {
    zazuro_runtime_ui_value_text(ui, item, out, size);
    // The shared formatter answers "?" when no choice matches the value, and the row spells that
    // out.
    if (!std::strcmp(out, "?")) std::snprintf(out, size, "Unavailable");
  } else if (item->id && !std::strcmp(item->id, "input.gyro_sensitivity")) {
    // The value is held in hundredths, so 150 is shown as 1.50x.
    std::snprintf(out, size, "%.2fx", double(v) / 100.0);
  } else {
    std::snprintf(out, size, "%d", v);
  }
}

}  // namespace

RuntimeUiTheme runtime_ui_theme(const char *key) {
  // bg, surface, control, control_hover, border, primary, text, text_muted,
  // in the order of the console index.
  static const RuntimeUiTheme kThemes[9] = {
      {0x0A0D16, 0x141A28, 0x1B2335, 0x253047, 0x2B3550, 0x9A5CFF, 0xECEEF6, 0x8790A8, 0, 0, 0},  // default
      {0x0A0C14, 0x121826, 0x161D2E, 0x212D45, 0x283248, 0x2E7DFF, 0xE8ECF5, 0x7E8AA3, 0, 0, 0},  // ps
      {0x0C0B17, 0x18162A, 0x1E1C33, 0x292645, 0x343053, 0x766DF1, 0xEBEAF4, 0x8682A5, 0, 0, 0},  // gba
      {0x090B0E, 0x13161A, 0x181C21, 0x222A31, 0x343C44, 0x14C9E2, 0xECF0F4, 0x8E98A3, 0, 0, 0},  // nds
      {0x131416, 0x191A1D, 0x202125, 0x2D2F34, 0x34363C, 0xE03A2F, 0xEDEEF1, 0x8A8E98, 0, 0, 0},  // n64
      {0x0D0E10, 0x191B1E, 0x202327, 0x2C3036, 0x33373D, 0xE53227, 0xECECEE, 0x8A8E96, 0, 0, 0},  // nes
      {0x0E0A10, 0x1A121D, 0x211725, 0x2E2034, 0x3C2943, 0xDB3D9D, 0xEFEAF1, 0x988A9E, 0, 0, 0},  // gbc
      {0x0B0E08, 0x151A0F, 0x192012, 0x242D19, 0x2E3820, 0x8BAC0F, 0xE9EDE0, 0x8B9279, 0, 0, 0},  // gb
      {0x090C13, 0x111826, 0x151D2D, 0x1F2C43, 0x26344C, 0x17A2E6, 0xE9EDF5, 0x7F8BA4, 0, 0, 0},  // ge
  };
  // Copied out of the const table so the sizes can be filled in. The index is 0 for a null or
  // unknown key and at most 8, which matches the nine rows.
  RuntimeUiTheme t = kThemes[zazuro_runtime_ui_console_index(key)];
  // The launcher's layout size, its second small size and its wide gap.
  t.row_height = 44;
  t.help_line = 13;
  t.padding = 16;
  return t;
}

// Hovering or clicking moves the highlight, but only a click with enter_on_click goes on to
// enter_section, which also puts the item selection back on the first row.
void draw_sections(ZazuroRuntimeUi *ui, const RuntimeUiTheme &theme, bool enter_on_click) {
  for (int s = 0; s < ui->section_count; s++) {
    ImGui::PushID(s);
    if (ImGui::Selectable(ui->sections[s], s == ui->section, 0, ImVec2(0, theme.row_height))) {
      ui->section = s;
      if (enter_on_click) zazuro_runtime_ui_enter_section(ui, s);
    }
    if (ImGui::IsItemHovered()) ui->section = s;
    ImGui::PopID();
  }
}

// Each row is one selectable with a hidden label covering the full width. Label, help and value
// are painted over it through the draw list, and real widgets are placed on top by screen position
// where the kind needs them. Clicks and hovering write the same ui->item and in_section that key
// input uses, so there is one selection for every device.
void draw_items(ZazuroRuntimeUi *ui, const RuntimeUiTheme &theme, bool touch) {
  const int count = zazuro_runtime_ui_section_item_count(ui, ui->section);
  const float row_h = theme.row_height;
  for (int k = 0; k < count; k++) {
    const ZazuroRuntimeUiItem *item = zazuro_runtime_ui_section_item(ui, ui->section, k);
    // Read once per row, because a click below may change what is enabled, and BeginDisabled and
    // EndDisabled must still pair up.
    const bool enabled = zazuro_runtime_ui_item_enabled(ui, item);
    const bool selected = ui->in_section && ui->item == k;
    const bool has_help = item->help && *item->help;
    ImGui::PushID(k);
    if (!enabled) ImGui::BeginDisabled();
    char value[128];
    value_text(ui, item, value, sizeof value);

    // Saved before the selectable moves the cursor; everything in the row is placed relative to
    // this corner.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = row_h + (has_help ? theme.help_line : 0);
    // Kinds 1 and 4 put buttons or a text field inside the row. Without the overlap handling the
    // selectable underneath would keep the mouse from them.
    const bool overlap = item->kind == 1 || item->kind == 4;
    if (ImGui::Selectable("##setting", selected, overlap ? ImGuiSelectableFlags_AllowItemOverlap : 0,
                          ImVec2(0, height))) {
      // The selection has to be set before adjust_current, which works on ui->section and ui->item
      // and takes no row argument.
      ui->in_section = 1;
      ui->item = k;
      // A click on a kind 1 row only selects it, since its two buttons do the stepping. For the
      // other kinds a click acts like Accept: flip, next choice, run, or start editing.
      if (item->kind != 1) zazuro_runtime_ui_adjust_current(ui, 1, 1, 0);
    }
    if (overlap) ImGui::SetItemAllowOverlap();
    if (ImGui::IsItemHovered()) {
      ui->in_section = 1;
      ui->item = k;
    }

    ImDrawList *draw = ImGui::GetWindowDrawList();
    const float pad = theme.padding;
    const float text_h = ImGui::GetTextLineHeight();
    // The label is centred in the row_h band alone, not in the taller row with help. With a 44
    // pixel row and 13 pixel text it starts 15.5 down, and the help line follows at 30.5.
    const float label_y = start.y + (row_h - text_h) * 0.5f;
    // GetColorU32 multiplies in the style alpha, so this hand-drawn text fades under BeginDisabled
    // like ordinary widgets do.
    draw->AddText(ImVec2(start.x + pad, label_y),
                  ImGui::GetColorU32(enabled ? colour(theme.text) : colour(theme.text_muted)), item->label);
    if (has_help)
      draw->AddText(ImVec2(start.x + pad, label_y + text_h + 2), ImGui::GetColorU32(colour(theme.text_muted)),
                    item->help);

    const float button_w = touch ? std::max(0.9f * row_h, 76.0f) : 38.0f;
    const float gap = touch ? 12.0f : 6.0f;
    const float field_h = touch ? std::max(0.72f * row_h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
    // Width kept free to the right of the value: 2 * 38 + 2 * 6 = 88 with the mouse sizes. The
    // second gap separates the value from the "-" button.
    const float buttons = item->kind == 1 && enabled ? 2 * button_w + 2 * gap : 0;
    const bool editing = selected && item->kind == 4 && ui->text_editing;
    if (editing) {
      const float field_w = touch ? clampf(0.42f * width, 240, 520) : 200;
      ImGui::SetCursorScreenPos(ImVec2(start.x + width - pad - field_w, start.y + (row_h - field_h) * 0.5f));
      ImGui::SetNextItemWidth(field_w);
      // Gives the field the keyboard as soon as it appears. The check keeps it from taking focus
      // away from another widget that is in use.
      if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
      const bool entered = ImGui::InputText("##edit", ui->text, sizeof ui->text,
                                            ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
      if (entered) {
        // Editing ends whether or not the host accepts the text; the row then goes back to showing
        // what get_text reports.
        zazuro_runtime_ui_commit_text(ui, item, ui->text);
        ui->text_editing = 0;
      } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) ||
                 (ImGui::IsAnyItemActive() && !ImGui::IsItemActive() && !ImGui::IsItemDeactivated())) {
        // Escape, or another widget becoming active, drops the typed text without a commit. The
        // next edit reloads ui->text from the host.
        ui->text_editing = 0;
      }
    } else {
      const ImVec2 size = ImGui::CalcTextSize(value);
      const uint32_t rgb = selected && enabled ? theme.primary : theme.text;
      draw->AddText(ImVec2(start.x + width - pad - buttons - size.x, label_y), ImGui::GetColorU32(colour(rgb)), value);
    }
    if (item->kind == 1 && enabled) {
      const float y = start.y + (row_h - field_h) * 0.5f;
      // Starts one gap right of the value: with the mouse sizes the pair spans 2 * 38 + 6 = 82 of
      // the 88 pixels reserved above.
      ImGui::SetCursorScreenPos(ImVec2(start.x + width - pad - 2 * button_w - gap, y));
      if (ImGui::Button("-", ImVec2(button_w, field_h))) {
        ui->in_section = 1;
        ui->item = k;
        zazuro_runtime_ui_adjust_current(ui, -1, 1, 0);
      }
      ImGui::SameLine(0, gap);
      if (ImGui::Button("+", ImVec2(button_w, field_h))) {
        ui->in_section = 1;
        ui->item = k;
        zazuro_runtime_ui_adjust_current(ui, 1, 1, 0);
      }
    }
    // The widgets on top may have moved the layout cursor, so the next row is placed from the
    // saved corner and not from where the last widget ended.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + height + ImGui::GetStyle().ItemSpacing.y));
    ImGui::Dummy(ImVec2(0, 0));
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
  }
}

// Works out sizes for mouse or touch, pushes the theme, then draws header, body and footer in one
// centred window. Nothing about the layout is kept between calls: it is derived again from the
// display size, so a resize or rotation takes effect on the next frame.
void zazuro_runtime_ui_render_imgui(ZazuroRuntimeUi *ui) {
  if (!ui || !ui->open || !ImGui::GetCurrentContext()) return;
  ImGuiIO &io = ImGui::GetIO();
  const ImVec2 display = io.DisplaySize;
  if (display.x <= 0 || display.y <= 0) return;
  RuntimeUiTheme theme = runtime_ui_theme(ui->desc.console_key);
  const bool touch = ui->desc.flags & 1;

  // Dims the game behind the window with black at alpha 0x96, which is 150 of 255 or about 59
  // percent.
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, 0x96000000u);

  const float shortest = std::min(display.x, display.y);
  // Scale relative to the 44 pixel row. On touch the row aims at 8.5 percent of the short side
  // within 92 to 124: a short side of 1440 gives 122.4 and a scale of about 2.78, while 1080 is
  // raised to 92.
  const float s = touch ? clampf(0.085f * shortest, 92, 124) / 44.0f : 1.0f;
  const float spacing = 8 * s, padding = 24 * s, window_rounding = 14 * s, rounding = 6 * s;
  theme.row_height = 44 * s;
  const float margin = touch ? std::max(0.025f * shortest, 20.0f) : 24;
  const ImVec2 largest = touch ? display : ImVec2(780, 680);
  const float two_pane = touch ? 900 : 640;
  const ImGuiStyle &style = ImGui::GetStyle();
  // Taken from the host's style before the pushes below; style is a live reference and would show
  // the pushed values afterwards.
  const float scrollbar = touch ? std::max(1.5f * 24 * s, 30.0f) : style.ScrollbarSize;
  const float grab = touch ? std::max(1.5f * 24 * s, 30.0f) : style.GrabMinSize;

  // A 1280 x 720 display with the mouse layout leaves 1232 x 672 inside the margins, and the cap
  // makes that 780 x 672.
  const ImVec2 size(std::min(display.x - 2 * margin, largest.x), std::min(display.y - 2 * margin, largest.y));
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  // Seven style variables and eleven colours are pushed from here on. The counts popped at the end
  // must change with them, or the style leaks into the host's other windows.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, window_rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(padding, padding));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, spacing));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, scrollbar);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(theme.bg, 0.98f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(theme.surface, 0.96f));
  ImGui::PushStyleColor(ImGuiCol_Border, colour(theme.border));
  ImGui::PushStyleColor(ImGuiCol_Text, colour(theme.text));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, colour(theme.text_muted));
  ImGui::PushStyleColor(ImGuiCol_Header, colour(theme.control_hover));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, colour(theme.control_hover));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, colour(theme.primary));
  ImGui::PushStyleColor(ImGuiCol_Button, colour(theme.control));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(theme.control_hover));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(theme.primary));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("##zazuro-runtime-ui", nullptr, flags)) {
    if (touch) {
      // 3.6 percent of the short side, so 1080 asks for text about 39 pixels high.
      const float want = clampf(0.036f * shortest, 34, 48);
      const float base = ImGui::GetFontSize();  // font size x window scale x global scale
      ImGui::SetWindowFontScale(clampf(want / (base > 0 ? base : 1), 1, 4));
    }
    const char *title = ui->desc.title ? ui->desc.title : "Settings";
    ImGui::TextColored(colour(theme.primary), "%s", title);
    if (ui->desc.subtitle && *ui->desc.subtitle) {
      const float w = ImGui::CalcTextSize(ui->desc.subtitle).x;
      // Right-aligns by starting the text its own width before the content edge.
      ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - w);
      ImGui::TextDisabled("%s", ui->desc.subtitle);
    }
    ImGui::Separator();

    const float footer_button_h = std::max(0.82f * theme.row_height, ImGui::GetFrameHeight());
    const float footer = touch ? 2 * spacing + footer_button_h : ImGui::GetTextLineHeightWithSpacing() + padding + 2;
    // The footer's height is taken off first, so a long item list scrolls inside its child and
    // cannot push the Resume button out of the window.
    const float body_h = ImGui::GetContentRegionAvail().y - footer;
    const float window_w = ImGui::GetWindowWidth();
    if (window_w >= two_pane) {
      const float sections_w = touch ? clampf(0.2f * window_w, 280, 520) : 190;
      ImGui::BeginChild("##sections", ImVec2(sections_w, body_h), true);
      for (int sct = 0; sct < ui->section_count; sct++) {
        ImGui::PushID(sct);
        if (ImGui::Selectable(ui->sections[sct], sct == ui->section, 0, ImVec2(0, theme.row_height)) ||
            ImGui::IsItemHovered()) {
          // Reset only on a real change. Hovering runs this on every frame, and an unconditional
          // reset would pin the selection to the first row.
          if (ui->section != sct) ui->item = 0;
          ui->section = sct;
        }
        ImGui::PopID();
      }
      ImGui::EndChild();
      ImGui::SameLine();
      ImGui::BeginChild("##items", ImVec2(0, body_h), true);
      ImGui::TextColored(colour(theme.primary), "%s", ui->sections[ui->section]);
      ImGui::Separator();
      draw_items(ui, theme, touch);
      ImGui::EndChild();
    } else {
      ImGui::BeginChild("##content", ImVec2(0, body_h), true);
      // Too narrow for both panes, so in_section decides which one is shown.
      if (!ui->in_section) {
        draw_sections(ui, theme, true);
      } else {
        // Leaving only clears the selection. The rows are still drawn once more here, and the
        // section list appears on the next frame.
        if (ImGui::SmallButton("< Back")) zazuro_runtime_ui_leave_section(ui);
        ImGui::SameLine();
        ImGui::TextColored(colour(theme.primary), "%s", ui->sections[ui->section]);
        ImGui::Separator();
        draw_items(ui, theme, touch);
      }
      ImGui::EndChild();
    }

    ImGui::Separator();
    if (touch) {
      ImGui::TextDisabled("Tap a section or setting");
    } else {
      ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                          ui->desc.select_label ? ui->desc.select_label : "Select",
                          ui->desc.back_label ? ui->desc.back_label : "Back");
    }
    if (ui->status_frames) {
      ImGui::SameLine();
      ImGui::TextColored(colour(theme.primary), "%s", ui->status);
      // Counted in drawn frames, so the message lasts longer at lower frame rates and does not run
      // down while the window is closed.
      ui->status_frames--;
    }
    const float resume_w = std::max(2 * padding + ImGui::CalcTextSize("Resume").x, touch ? 320.0f : 0.0f);
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - resume_w);
    // Closing only changes the model, so the rest of this frame still finishes and balances
    // normally.
    if (ImGui::Button("Resume", ImVec2(resume_w, touch ? footer_button_h : 0))) zazuro_runtime_ui_close(ui);
  }
  // Dear ImGui requires End even when Begin returned false, hence its place outside the if.
  ImGui::End();
  ImGui::PopStyleColor(11);
  ImGui::PopStyleVar(7);
}
