// One launcher frame: the background, the header with its top bar, the body
// of the current view, the footer with PLAY and the dialogs the model asks
// for. Everything that outlives the frame is in the model or in the few
// layout flags the panels read.
#include "launcher/window/ui/launcher_imgui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_jobs.h"
#include "launcher/model/model_launch.h"
#include "launcher/model/model_text.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/launcher_backend.h"
#include "launcher/window/launcher_events.h"
#include "launcher/window/ui/imgui_compat.h"
#include "launcher/window/ui/job_close_dialog.h"
#include "launcher/window/ui/file_browser.h"
#include "launcher/window/ui/launcher_cta.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/mods_view.h"
#include "launcher/window/ui/netplay_dialogs.h"
#include "launcher/window/ui/netplay_pages.h"
#include "launcher/window/ui/netplay_shared.h"
#include "launcher/model/model_patch.h"
#include "launcher/window/ui/panel_settings.h"
#include "launcher/window/ui/setup_wizard.h"
#include "launcher/window/ui/panels_consoles.h"
#include "launcher/window/platform/launcher_sdl_names.h"
#include "launcher/window/ui/pad_labels.h"
#include "launcher/model/model_capture.h"

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

constexpr int kBg = 0, kBgAlt = 1, kBorder = 6, kHighlight = 7, kAccent = 10, kText = 11, kMuted = 12, kWarn = 14,
              kShadow = 16;

ImVec4 col(const LauncherTheme &t, int n, float alpha_scale = 1.0f) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale);
}
ImU32 u32(const LauncherTheme &t, int n, float alpha_scale = 1.0f) {
  return ImGui::ColorConvertFloat4ToU32(col(t, n, alpha_scale));
}

bool texture_usable(const LauncherTexture &t) { return t.id != 0 && t.width > 0; }
ImTextureID tex_id(const LauncherTexture &t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)); }

// ---- Background -------------------------------------------------------------

void draw_background(const LauncherTheme &t) {
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  const float x = vp->Pos.x, y = vp->Pos.y, w = vp->Size.x, h = vp->Size.y;
  ImDrawList *bg = ImGui::GetBackgroundDrawList();
  const float split = y + h * 0.42f;
  const ImU32 c0 = u32(t, kBg), c1 = u32(t, kBgAlt);
  bg->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, split), c0, c0, c1, c1);
  bg->AddRectFilledMultiColor(ImVec2(x, split), ImVec2(x + w, y + h), c1, c1, c0, c0);
  const ImU32 band_top = u32(t, kHighlight, 0.1f), band_bottom = u32(t, kHighlight, 0.0f);
  bg->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, y + std::min(90.0f, h)), band_top, band_top, band_bottom,
                              band_bottom);
  if (!t.scanlines) return;
  // On the foreground list, so the lines cross the dialogs too.
  ImDrawList *fg = ImGui::GetForegroundDrawList();
  const ImU32 line = u32(t, kShadow);
  for (float ly = y; ly < y + h; ly += 3.0f) fg->AddLine(ImVec2(x, ly), ImVec2(x + w, ly), line, 1.0f);
}

// ---- Header and top bar -----------------------------------------------------

// The picture scaled to fit box_w x box_h; 0 x 0 when it has no size.
ImVec2 fit(const LauncherTexture &tex, float box_w, float box_h) {
  if (tex.width == 0 || tex.height == 0) return ImVec2(0, 0);
  const float s = std::min(box_w / float(tex.width), box_h / float(tex.height));
  return ImVec2(float(tex.width) * s, float(tex.height) * s);
}

void draw_brand(const LauncherModel *model, float y0) {
  if (!texture_usable(g_brand)) return;
  float box_w = 44.0f, box_h = 33.0f;
  const LauncherSystemProfile *p = model->profile;
  if (p && p->brand_image && p->brand_image[0] && g_brand.height > 0) {
    box_h = 32.0f;
    box_w = std::min(130.0f, float(g_brand.width) * 32.0f / float(g_brand.height));
  }
  const ImVec2 size = fit(g_brand, box_w, box_h);
  const float lh = ImGui::GetTextLineHeight();
  const float group_h = 1.55f * lh + ImGui::GetStyle().ItemSpacing.y + lh;
  ImGui::SetCursorPosY(y0 + (group_h - size.y) * 0.5f);
  if (size.x > 0.0f && size.y > 0.0f)
    ImGui::Image(tex_id(g_brand), size);
  else
    ImGui::Dummy(ImVec2(44.0f, 33.0f));
  ImGui::SameLine(0.0f, 12.0f);
  ImGui::SetCursorPosY(y0);
}

void draw_title_group(const LauncherModel *model, const LauncherTheme &t) {
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(model->title[0] ? model->title : "(null)");
  ImGui::SetWindowFontScale(1.0f);
  if (texture_usable(g_wordmark)) {
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    const ImVec2 size = fit(g_wordmark, 240.0f, 20.0f);
    if (g_wordmark.height > 0 && size.x > 0.0f)
      ImGui::Image(tex_id(g_wordmark), size);
    else
      ImGui::Dummy(ImVec2(240.0f, 20.0f));
  } else if (model->console_name[0]) {
    ImGui::TextColored(col(t, kMuted), "%s", model->console_name);
  }
  ImGui::EndGroup();
}

constexpr float kBarButtonW = 110.0f, kBarButtonH = 34.0f, kBarReckonGap = 6.0f;

// Where "< Back" leads from a view.
int back_target(int view) { return view == kViewNetplay || view == kViewSignIn ? kViewNetplayMode : kViewDashboard; }

// The top bar's cursor places on the view drawn last: its "< Back" (0 when
// it has none), and on the dashboard the button of the view it was left
// for (0 when none), where the cursor goes on coming back.
ImGuiID s_bar_back_id = 0, s_bar_return_id = 0;
int s_bar_view = -1, s_bar_left_view = -1;

void draw_top_bar(LauncherModel *model, float y0) {
  const ImVec2 remembered = ImGui::GetCursorPos();
  const float top = y0 + 6.0f;
  const float right = ImGui::GetWindowContentRegionMax().x;
  const ImVec2 size(kBarButtonW, kBarButtonH);
  const int view = model->view;
  if (view != s_bar_view) {
    s_bar_left_view = s_bar_view;
    s_bar_view = view;
  }
  s_bar_back_id = s_bar_return_id = 0;
  if (view == kViewDashboard) {
    struct Entry {
      const char *label;
      int view;
      bool shown;
    };
    const Entry entries[] = {
        {"Settings", kViewSettings, true},
        {"Mods", kViewMods, model->mod_provider != nullptr},
        {"Assist Tools", kViewAssistTools, model->assist_tools},
        {"Credits", kViewCredits, model->credits_text[0] != '\0'},
    };
    int n = 0;
    for (const Entry &e : entries) n += e.shown ? 1 : 0;
    ImGui::SetCursorPos(ImVec2(right - (float(n) * kBarButtonW + float(n - 1) * kBarReckonGap), top));
    bool first = true;
    for (const Entry &e : entries) {
      if (!e.shown) continue;
      // The row's start above reckons with this gap, so it ends at R.
      if (!first) ImGui::SameLine(0.0f, kBarReckonGap);
      first = false;
      if (ImGui::Button(tr(e.label), size)) launcher_model_set_view(model, e.view);
      if (e.view == s_bar_left_view) s_bar_return_id = ImGui::GetItemID();
    }
  } else if (draw_netplay_top_bar(model, g_th ? *g_th : launcher_theme_default(), right, top)) {
    ImGui::SetCursorPos(ImVec2(right - kBarButtonW, top));
    if (ImGui::Button(tr("< Back"), size)) launcher_model_set_view(model, back_target(view));
    s_bar_back_id = ImGui::GetItemID();
  }
  ImGui::SetCursorPos(remembered);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
}

void draw_header_rule(const LauncherTheme &t) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImU32 left = u32(t, kAccent, 0.9f), right = u32(t, kAccent, 0.15f);
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2.0f), left, right, right, left);
  const struct {
    float d, alpha;
  } glows[] = {{6.0f, 1.0f / 60.0f}, {4.0f, 1.0f / 30.0f}, {2.0f, 0.05f}};
  for (const auto &g : glows)
    dl->AddRectFilled(ImVec2(p.x - g.d, p.y - g.d), ImVec2(p.x + w * 0.5f + g.d, p.y + 2.0f + g.d),
                      u32(t, kAccent, g.alpha), g.d);
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
}

// ---- Bodies -----------------------------------------------------------------

bool listed(const char *const *list, const char *id) {
  if (!list) return false;
  for (; *list; ++list)
    if (std::strcmp(*list, id) == 0) return true;
  return false;
}

// The panel of `id` when the view's list names it, the registry knows it and
// it is available; else null.
const LauncherPanel *usable_panel(const LauncherModel *model, const char *const *list, const char *id) {
  if (!listed(list, id)) return nullptr;
  const LauncherPanel *p = launcher_panel_find(id);
  return launcher_panel_available(p, model) ? p : nullptr;
}

void draw_panel(const LauncherPanel *p, LauncherModel *model, const LauncherTheme &t) {
  if (p && p->draw) p->draw(model, t);
}

// Children of the views' own layout show the body's background through.
// Inside the body they are layout only: keyboard and pad navigation passes
// through them (and the cards in them) as if every widget of the page sat
// in the body itself, so one press enters the page and the arrows then
// reach any of its widgets.
bool begin_clear_child(const char *id, ImVec2 size, ImGuiWindowFlags flags = ImGuiWindowFlags_NavFlattened) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  const bool open = ImGui::BeginChild(id, size, false, flags);
  ImGui::PopStyleColor();
  return open;
}
void begin_clear_auto_child(const char *id, float width) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  compat_begin_child_auto(id, width, false);
  ImGui::PopStyleColor();
}

void gap_spacer(float gap) { ImGui::Dummy(ImVec2(0.0f, gap)); }

void draw_dashboard(LauncherModel *model, const LauncherTheme &t, int width) {
  const char *const *list = model->profile ? model->profile->dashboard_panels : nullptr;
  const LauncherPanel *game = usable_panel(model, list, "game");
  const LauncherPanel *controller = usable_panel(model, list, "controller");
  const LauncherPanel *identity = usable_panel(model, list, "identity");
  const LauncherPanel *save = usable_panel(model, list, "save");
  const LauncherPanel *tpak = usable_panel(model, list, "tpak");
  const float gap = t.space_m;
  if (width < 820) {
    g_game_fill_h = false;
    for (const LauncherPanel *p : {game, controller, identity, save, tpak}) draw_panel(p, model, t);
    return;
  }
  const bool fills = !save && !tpak;
  if (game) {
    if (fills) {
      g_game_fill_h = true;
      begin_clear_child("dash_l", ImVec2(400.0f, 0.0f));
      draw_panel(game, model, t);
      ImGui::EndChild();
    } else {
      g_game_fill_h = false;
      begin_clear_auto_child("dash_l", 400.0f);
      draw_panel(game, model, t);
      compat_end_child_auto();
    }
    ImGui::SameLine();
  }
  if (fills) {
    begin_clear_child("dash_r", ImVec2(0.0f, 0.0f));
    draw_panel(controller, model, t);
    if (identity) {
      gap_spacer(gap);
      draw_panel(identity, model, t);
    }
    ImGui::EndChild();
    return;
  }
  if (save && launcher_model_visible_player_count(model) >= 3) {
    begin_clear_child("dash_r", ImVec2(0.0f, std::max(ImGui::GetContentRegionAvail().y, 80.0f)),
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened);
    begin_clear_child("dash_ctrl", ImVec2(0.0f, std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - gap)));
    draw_panel(controller, model, t);
    ImGui::EndChild();
    if (identity) {
      gap_spacer(gap);
      draw_panel(identity, model, t);
    }
    gap_spacer(gap);
    g_save_fill_h = true;
    draw_panel(save, model, t);
    g_save_fill_h = false;
    ImGui::EndChild();
  } else {
    begin_clear_auto_child("dash_r", 0.0f);
    draw_panel(controller, model, t);
    if (identity) {
      gap_spacer(gap);
      draw_panel(identity, model, t);
    }
    if (save) {
      gap_spacer(gap);
      draw_panel(save, model, t);
    }
    compat_end_child_auto();
  }
  if (tpak) {
    gap_spacer(gap);
    draw_panel(tpak, model, t);
  }
}

bool is_psx(const LauncherModel *m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

// A settings column: 240 high when its panel is compact in two columns,
// else as high as its content.
void draw_settings_column(const char *id, const LauncherPanel *panel, LauncherModel *model, const LauncherTheme &t,
                          float column, bool compact) {
  if (compact) {
    begin_clear_child(id, ImVec2(column, 240.0f));
    draw_panel(panel, model, t);
    ImGui::EndChild();
  } else {
    begin_clear_auto_child(id, column);
    draw_panel(panel, model, t);
    compat_end_child_auto();
  }
}

void draw_settings(LauncherModel *model, const LauncherTheme &t) {
  const float gap = t.space_m;
  const float avail = ImGui::GetContentRegionAvail().x;
  const bool two = 3.0f * gap + ImGui::CalcTextSize("Affine background smoothing").x + 150.0f <= (avail - gap) * 0.5f;
  g_settings_two_col = two;
  const float column = two ? (avail - gap) * 0.5f : avail;
  const char *const *list = model->profile ? model->profile->settings_panels : nullptr;
  const LauncherPanel *video = usable_panel(model, list, "video");
  const LauncherPanel *audio = usable_panel(model, list, "audio");
  const LauncherPanel *hotkeys = usable_panel(model, list, "hotkeys");
  const float left_x = ImGui::GetCursorScreenPos().x;
  float left_bottom = ImGui::GetCursorScreenPos().y;

  if (video) {
    draw_settings_column("set_l", video, model, t, column, two && panel_video_compact(model));
    left_bottom = ImGui::GetItemRectMax().y;
  }
  bool right_column = false;
  float right_x = left_x, right_bottom = left_bottom;
  if (audio) {
    if (video) {
      if (two)
        ImGui::SameLine();
      else
        ImGui::SetCursorScreenPos(ImVec2(left_x, left_bottom + gap));
    }
    draw_settings_column("set_r", audio, model, t, column, two && panel_audio_compact(model));
    right_column = true;
    right_x = ImGui::GetItemRectMin().x;
    right_bottom = ImGui::GetItemRectMax().y;
  }

  bool placed_right = false, hotkeys_placed = false;
  for (const char *const *id = list; id && *id; ++id) {
    const bool hk = std::strcmp(*id, "hotkeys") == 0;
    if (std::strcmp(*id, "video") == 0 || std::strcmp(*id, "audio") == 0 || (hk && !is_psx(model))) continue;
    const LauncherPanel *p = usable_panel(model, list, *id);
    if (!p || !(p->group == 1 || hk)) continue;
    if (hk) hotkeys_placed = true;
    if (!right_column) {
      draw_panel(p, model, t);
      continue;
    }
    ImGui::SetCursorScreenPos(ImVec2(right_x, right_bottom + gap));
    char child_id[96];
    std::snprintf(child_id, sizeof child_id, "set_r_%s", *id);
    begin_clear_auto_child(child_id, column);
    draw_panel(p, model, t);
    compat_end_child_auto();
    right_bottom = ImGui::GetItemRectMax().y;
    placed_right = true;
  }
  if (placed_right) ImGui::SetCursorScreenPos(ImVec2(left_x, std::max(left_bottom, right_bottom) + gap));
  if (hotkeys && !hotkeys_placed) draw_panel(hotkeys, model, t);
}

void draw_controller_view(LauncherModel *model, const LauncherTheme &t) {
  draw_panel(usable_panel(model, model->profile ? model->profile->controller_panels : nullptr, "controller_config"),
             model, t);
}

// One row per assist action: its key and its pad binding, each a button
// that starts that binding's capture.
void draw_assist_bindings(LauncherModel *model, const LauncherTheme &t) {
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  const bool assist = model->assist_tools;
  ImGui::TextColored(col(t, kAccent), "%s", tr(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
  ImGui::TextColored(col(t, kMuted), "%s",
                     tr(assist ? "Global controls; they only operate while Assist Tools is enabled."
                               : "Press a controller button or chord."));
  const int count = std::min(model->assist_action_count, 8);
  if (ImGui::BeginTable("assist_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthFixed, 150.0f);
    ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
    ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
    ImGui::TableHeadersRow();
    for (int row = 0; row < count; row++) {
      ImGui::PushID(row);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      const char *name = model->assist_action_names ? model->assist_action_names[row] : nullptr;
      ImGui::TextUnformatted(name ? name : "");
      const bool capturing = model->capture_active && model->capture_assist && model->capture_index == row;
      ImGui::TableNextColumn();
      const int key = model->settings.assist_keys[row];
      const char *key_name = launcher_scancode_name(key);
      char label[96];
      std::snprintf(label, sizeof label, "%s##key",
                    capturing && !model->capture_pad ? tr("[ press a key... ]")
                    : key > 0 && key_name[0]         ? key_name
                                                     : tr("(unbound)"));
      if (ImGui::Button(label, ImVec2(170.0f, 0.0f))) launcher_model_begin_assist_capture(model, row, 0);
      ImGui::TableNextColumn();
      char pad[48];
      settings_pad_label(model->settings.assist_pads[row], pad, sizeof pad);
      std::snprintf(label, sizeof label, "%s##pad", capturing && model->capture_pad ? tr("[ press a button... ]") : pad);
      if (ImGui::Button(label, ImVec2(170.0f, 0.0f))) launcher_model_begin_assist_capture(model, row, 1);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(tr(assist ? "Reset Assist Controls" : "Reset Host Shortcuts")))
    launcher_model_reset_assist_bindings(model);
  if (model->capture_active || model->hotkey_capture_active || model->camera_capture_active)
    ImGui::TextColored(col(t, kWarn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
}

void draw_assist_tools(LauncherModel *model, const LauncherTheme &t) {
  compat_begin_child_auto("assist_tools_page", 0.0f, true);
  eyebrow(tr("ASSIST TOOLS / CHEATS"));
  bool on = model->settings.assist_enabled != 0;
  if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &on)) model->settings.assist_enabled = on ? 1 : 0;
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, col(t, kMuted));
  ImGui::TextWrapped("%s", model->assist_text[0] ? model->assist_text
                                                 : tr("This optional host mode enables game-specific convenience "
                                                      "features. The game window should disclose when it is active."));
  ImGui::PopStyleColor();
  if (model->fast_forward_min < model->fast_forward_max) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::TextColored(col(t, kAccent), "%s", tr("FAST-FORWARD SPEED"));
    ImGui::TextColored(col(t, kMuted), "%s", tr("Target emulation speed while Fast-forward is held or latched."));
    ImGui::SetNextItemWidth(360.0f);
    int speed = model->settings.fast_forward_speed;
    if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, model->fast_forward_min, model->fast_forward_max,
                         "%dx"))
      model->settings.fast_forward_speed = speed;
  }
  if (model->raw_bindings && model->assist_action_count > 0 && model->assist_action_names)
    draw_assist_bindings(model, t);
  compat_end_child_auto();
}

void draw_credits(const LauncherModel *model, const LauncherTheme &t) {
  compat_begin_child_auto("credits_page", 0.0f, true);
  eyebrow(tr("CREDITS"));
  ImGui::PushStyleColor(ImGuiCol_Text, col(t, kText));
  ImGui::TextWrapped("%s", model->credits_text[0] ? model->credits_text
                                                  : tr("Credits have not been supplied for this title."));
  ImGui::PopStyleColor();
  compat_end_child_auto();
}

void draw_body(LauncherModel *model, const LauncherTheme &t, int width) {
  switch (model->view) {
    case kViewDashboard:
      draw_dashboard(model, t, width);
      break;
    case kViewSettings:
      draw_settings(model, t);
      break;
    case kViewController:
      draw_controller_view(model, t);
      break;
    case kViewMods:
      draw_mods_page(model, t);
      break;
    case kViewAssistTools:
      draw_assist_tools(model, t);
      break;
    case kViewCredits:
      draw_credits(model, t);
      break;
    case kViewLobby:
      draw_lobby(model, t);
      break;
    case kViewNetplay:
      draw_netplay(model, t);
      break;
    case kViewNetplayMode:
      draw_netplay_mode(model, t);
      break;
    case kViewSignIn:
      draw_sign_in(model, t);
      break;
    default:
      break;
  }
}

// ---- Footer and PLAY --------------------------------------------------------

// The pad's right face button, Start or Backspace, while nothing else takes
// them.
bool focus_shortcut_pressed() {
  const ImGuiIO &io = ImGui::GetIO();
  if (io.WantTextInput || ImGui::IsAnyItemActive()) return false;
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return false;
  if (g_launcher_pad_buttons.pressed & ((1u << kLauncherPadB) | (1u << kLauncherPadStart))) return true;
  const int backspace = io.KeyMap[ImGuiKey_Backspace];
  return backspace >= 0 && ImGui::IsKeyPressed(backspace, false);
}

// Keyboard focus onto the item `id` of the current window (or the item
// drawn last), with the cursor shown.
void focus_item(ImGuiID id) {
  ImGuiContext &g = *ImGui::GetCurrentContext();
  ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
}
void focus_last_item() { focus_item(ImGui::GetItemID()); }

// The body is one window for every view, and Dear ImGui puts the cursor
// back on the item it last had when a window is entered again: after a
// change of view that item is gone, and the cursor would be lost on a page
// that no longer has it. The view the cursor belongs to is kept in the
// body's own storage.
// The lobby room is shown exactly while the player is in a lobby: joined
// or hosted from any view it opens before the body is drawn, and left (by
// its button or because the service ended it) the lobby list comes back,
// with none of the room's dialogs open and the server asked again.
void follow_lobby(LauncherModel *model) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np) return;
  const bool in = np->in_lobby ? np->in_lobby(np->user) != 0 : model->np_in_lan_lobby;
  if (in) {
    if (model->view == kViewLobby) return;
    g_lobby_settings_synced = false;
    launcher_model_set_view(model, kViewLobby);
  } else if (model->view == kViewLobby) {
    np_room_left(model);
  }
}

// True on the frame the view changed.
bool forget_cursor_of_another_view(ImGuiWindow *body, int view) {
  const ImGuiID key = body->GetIDNoKeepAlive("##cursor_view");
  if (body->StateStorage.GetInt(key, -1) == view) return false;
  body->StateStorage.SetInt(key, view);
  for (ImGuiID &id : body->NavLastIds) id = 0;
  return true;
}

// Set for the one frame a view is entered while the cursor is shown, until
// the view's own cursor item takes it.
bool s_cursor_wanted = false;

// Escape inside a page hands the cursor back to the page as a whole, as
// leaving any child does. Dear ImGui would hand it to the flattened layout
// child the widget sits in, which has no place of its own in the
// navigation, and the cursor would be lost. Call right after the body.
void leave_page_on_escape(const ImGuiWindow *body) {
  ImGuiContext &g = *ImGui::GetCurrentContext();
  const int escape = g.IO.KeyMap[ImGuiKey_Escape];
  if (escape < 0 || !ImGui::IsKeyPressed(escape, false) || !g.NavWindow || g.NavWindow == body) return;
  if (g.NavWindow->RootWindowForNav != body) return;
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return;
  ImGui::FocusWindow(ImGui::GetCurrentWindow());
  focus_last_item();
}

// Escape with the cursor on the page as a whole or on the top bar leaves a
// view that has "< Back" as that button does. (Dear ImGui has already taken
// the cursor out of the page to the window by then: inside the page, only
// up to the page.) Call right after the body, before leave_page_on_escape.
void leave_view_on_escape(LauncherModel *model) {
  ImGuiContext &g = *ImGui::GetCurrentContext();
  const int escape = g.IO.KeyMap[ImGuiKey_Escape];
  if (!s_bar_back_id || escape < 0 || !ImGui::IsKeyPressed(escape, false)) return;
  if (g.NavWindow != ImGui::GetCurrentWindow() || g.IO.WantTextInput || ImGui::IsAnyItemActive()) return;
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return;
  launcher_model_set_view(model, back_target(model->view));
}

// A view entered with the cursor shown whose page did not take the cursor
// (take_cursor_on_view_entry): the cursor goes to the top bar, on "< Back",
// or on the dashboard to the button of the view just left. Else it would
// stay on an item the new view no longer has, and show nowhere. A view
// entered from the top bar itself has its bar drawn only from the next
// frame on: the cursor waits for it.
bool s_bar_cursor_pending = false;
void cursor_to_top_bar_on_view_entry(const LauncherModel *model) {
  if (s_cursor_wanted) s_bar_cursor_pending = true;
  s_cursor_wanted = false;
  if (!s_bar_cursor_pending || s_bar_view != model->view) return;
  s_bar_cursor_pending = false;
  const ImGuiID id = model->view == kViewDashboard ? s_bar_return_id : s_bar_back_id;
  if (id && !GImGui->NavDisableHighlight) focus_item(id);
}

const char *media_noun(const LauncherModel *model) { return model->media_noun[0] ? model->media_noun : "ROM"; }

void play_tooltip(const LauncherModel *model) {
  char text[160];
  const char *noun = media_noun(model);
  const bool disc_profile = model->profile && model->profile->disc_verdicts;
  const int verdict = model->disc_identity.identified;
  if (model->bios_required && !model->bios_verified) {
    launcher_text::copy_text(text, tr("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
  } else if (model->rom_present && std::strcmp(model->rom_size_label, "--") != 0 && disc_profile &&
             (verdict == 0 || verdict == 3)) {
    std::snprintf(text, sizeof text, tr("Select a verified %s first"), noun);
  } else if (model->rom_present && std::strcmp(model->rom_size_label, "--") != 0 && model->job_running) {
    launcher_text::copy_text(text, tr("Wait for the current setup job to finish"));
  } else {
    std::snprintf(text, sizeof text, tr("Select a valid %s first"), noun);
  }
  ImGui::SetTooltip("%s", text);
}

void press_play(LauncherModel *model) {
  if (launcher_model_bios_blocks_play(model)) {
    launcher_model_bios_play_prompt(model);
    return;
  }
  if (!launcher_model_prepare_rom_patch(model)) {
    if (model->rom_patch_offered && model->settings.rom_patch_enabled) launcher_model_set_view(model, kViewMods);
    return;
  }
  const ZazuroLauncherCModProvider *mods = model->mod_provider;
  if (mods && mods->commit && !mods->commit(mods->user, launcher_model_effective_rom_path(model))) {
    // Whatever the provider hands back, at most 255 bytes of it are kept.
    const char *err = mods->error ? mods->error(mods->user) : nullptr;
    launcher_text::copy_bounded(model->mod_status, sizeof model->mod_status,
                                err && err[0] ? err : tr("The mod operation failed."), sizeof model->mod_status - 1);
    return;
  }
  model->result = kResultLaunch;
}

void draw_play_area(LauncherModel *model, float x, float y_row, float w, bool focus_next) {
  const float p = x + w - 210.0f;
  const int view = model->view;
  if (np_table(model) && (view == kViewDashboard || view == kViewSettings || view == kViewController)) {
    ImGui::SetCursorScreenPos(ImVec2(p - 170.0f - 12.0f, y_row));
    if (ImGui::Button(tr("NETPLAY"), ImVec2(170.0f, 46.0f))) launcher_model_set_view(model, kViewNetplayMode);
    if (focus_next) focus_last_item();
    focus_next = false;
  }
  if (view == kViewNetplayMode) return;
  const bool enabled = launcher_model_can_launch(model) || launcher_model_bios_blocks_play(model);
  const ImVec2 pos(p, y_row), size(210.0f, 46.0f);
  ImGui::SetCursorScreenPos(pos);
  const bool pressed = neon_cta("##play", tr("PLAY"), size, enabled, true);
  ImGui::SetItemDefaultFocus();
  if (focus_next) focus_last_item();
  if (pressed) {
    press_play(model);
    return;
  }
  if (enabled) return;
  const bool over = ImGui::IsMouseHoveringRect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  if (over) play_tooltip(model);
  if (over && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && model->setup_offered) model->setup_request = true;
}

void draw_footer(LauncherModel *model, const LauncherTheme &t) {
  const bool focus_next = focus_shortcut_pressed();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImU32 left = u32(t, kBorder, 0.2f), right = u32(t, kAccent, 0.7f);
  dl->AddRectFilledMultiColor(at, ImVec2(at.x + w, at.y + 1.5f), left, right, right, left);
  const float y_row = at.y + 1.5f + 22.25f;
  switch (model->view) {
    case kViewSettings:
      if (launcher_model_can_restore_defaults(model)) {
        ImGui::SetCursorScreenPos(ImVec2(at.x, y_row + 6.0f));
        if (ImGui::Button(tr("Restore Defaults"), ImVec2(150.0f, 34.0f)))
          launcher_model_request_restore_defaults(model);
      }
      break;
    case kViewDashboard: {
      ImGui::SetCursorScreenPos(ImVec2(at.x, y_row + (46.0f - ImGui::GetFrameHeight()) * 0.5f));
      bool skip = model->settings.skip_launcher != 0;
      if (ImGui::Checkbox(tr("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(model);
      break;
    }
    default:
      break;
  }
  if (model->view == kViewNetplay) return draw_netplay_footer(model, t, at.x, y_row, w);
  if (model->view == kViewLobby) return draw_lobby_footer(model, t, at.x, y_row, w);
  draw_play_area(model, at.x, y_row, w, focus_next);
}

// ---- Set-up entry and dialogs -------------------------------------------------

// Closes the popup `name` of the current id scope when it is open, with
// any popup above it.
void close_popup_named(const char *name) {
  ImGuiContext &g = *ImGui::GetCurrentContext();
  const ImGuiID id = ImGui::GetID(name);
  for (int level = 0; level < g.OpenPopupStack.Size; ++level)
    if (g.OpenPopupStack[level].PopupId == id) {
      ImGui::ClosePopupToLevel(level, true);
      return;
    }
}

void draw_setup_entry(LauncherModel *model, const LauncherTheme &t) {
  if (!model->setup_offered) return;
  if (setup_wizard_requested(model) || model->job_running) launcher_model_poll_prepare_disc(model);
  if (model->job_running) {
    if (!job_close_dialog_asked()) draw_setup_progress_modal(model, t);
    return;
  }
  // The job that needed it is over.
  close_popup_named("Setup progress");
  // Also without a request: it closes in the frame the request is found
  // cleared.
  draw_setup_wizard_modal(model, t);
}

// A confirmation centred on the viewport when it opens, sized to its
// content: the text, then Cancel and the confirming button, each answered
// by its model operation.
struct Confirm {
  const char *title, *text, *confirm;
  float confirm_width;
  void (*cancel)(LauncherModel *);
  void (*accept)(LauncherModel *);
};

void draw_confirm(LauncherModel *model, const Confirm &c, bool requested) {
  if (requested && !ImGui::IsPopupOpen(c.title)) ImGui::OpenPopup(c.title);
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(c.title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!requested) {
    ImGui::CloseCurrentPopup();
  } else {
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
    ImGui::TextWrapped("%s", c.text);
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    void (*answer)(LauncherModel *) = nullptr;
    if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f))) answer = c.cancel;
    ImGui::SameLine();
    if (ImGui::Button(c.confirm, ImVec2(c.confirm_width, 0.0f))) answer = c.accept;
    if (answer) {
      ImGui::CloseCurrentPopup();
      answer(model);
    }
  }
  ImGui::EndPopup();
}

void draw_dialogs(LauncherModel *model, const LauncherTheme &t) {
  const Confirm skip{tr("Skip the launcher on boot?"),
                     tr("The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or "
                        "set \"SkipLauncher = 0\" in config.ini to bring it back."),
                     tr("Skip on Boot"),
                     140.0f,
                     launcher_model_skip_cancel,
                     launcher_model_skip_confirm};
  draw_confirm(model, skip, model->skip_confirm_open);
  draw_netplay_dialogs(model, t);
  const Confirm restore{tr("Restore default settings?"),
                        tr("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, "
                           "and save states are not changed."),
                        tr("Restore Defaults"),
                        150.0f,
                        launcher_model_cancel_restore_defaults,
                        launcher_model_restore_defaults};
  draw_confirm(model, restore, model->restore_defaults_confirm);
}

}  // namespace

void take_cursor_on_view_entry(const char *item_id) {
  if (!s_cursor_wanted || !item_id) return;
  s_cursor_wanted = false;
  focus_item(ImGui::GetID(item_id));
}

void draw_ui(LauncherModel *model, const LauncherTheme &theme, int width, int height) {
  (void)height;
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                 ImGuiWindowFlags_NoSavedSettings;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin("##launcher", nullptr, flags);
  ImGui::PopStyleColor();
  draw_background(g_th ? *g_th : theme);
  follow_lobby(model);

  const float y0 = ImGui::GetCursorPosY();
  draw_brand(model, y0);
  draw_title_group(model, theme);
  draw_top_bar(model, y0);
  draw_header_rule(theme);

  // The body is the one navigation level below the window: it scrolls,
  // which a flattened child may not.
  begin_clear_child("body", ImVec2(0.0f, std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f)), 0);
  // Every widget of a page sits in a flattened child, which Dear ImGui does
  // not count for the body itself: without this mark a page that does not
  // scroll could not be entered by keyboard or pad at all.
  ImGui::GetCurrentWindow()->DC.NavLayersActiveMaskNext |= 1 << ImGuiNavLayer_Main;
  ImGuiWindow *body = ImGui::GetCurrentWindow();
  const bool entered = forget_cursor_of_another_view(body, model->view);
  s_cursor_wanted = entered && !GImGui->NavDisableHighlight;
  draw_body(model, theme, width);
  ImGui::EndChild();
  leave_view_on_escape(model);
  leave_page_on_escape(body);

  draw_footer(model, theme);
  // After the footer, whose items some views' cursors start on.
  cursor_to_top_bar_on_view_entry(model);
  draw_setup_entry(model, theme);
  draw_setup_dialogs(model, theme);
  draw_dialogs(model, theme);
  draw_builtin_rom_picker_popup(model, theme);
  draw_tpak_modal(model, theme);
  ImGui::End();
}
