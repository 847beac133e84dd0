// What the netplay pages draw alike: the chat panel, the player
// menu, country flags, the mode cards, read-only copyable fields, and the
// per-frame service work of view 7.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/netplay/netplay_moderation.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/emoji_text.h"
#include "launcher/window/ui/lobby_room.h"
#include "launcher/window/ui/netplay_shared.h"

using launcher_text::copy_text;

namespace {

// Colour slots passed to launcher_theme_color. They must match the order of the theme's colour
// table, so a renumbering there has to be made here as well.
constexpr int kLabelPlate = 2, kSurface = 3, kControl = 4, kBorder = 6, kHighlight = 7, kAccent = 10, kText = 11,
              kMuted = 12, kOk = 13, kInfo = 15;

ImVec4 col(const LauncherTheme &t, int n) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3]);
}
// Converts without the style's global alpha, so shapes filled with it keep their full colour even
// where ImGui dims its own widgets.
ImU32 u32(const LauncherTheme &t, int n) { return ImGui::ColorConvertFloat4ToU32(col(t, n)); }

// Hovering must also count on disabled items: "Ignore Player" is greyed out for a blocked player,
// and its tooltip is what tells the user why.
void tooltip(const char *text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

}  // namespace

// ---- Chat panel ---------------------------------------------------------------

void draw_chat_panel(LauncherModel *model, const LauncherTheme &theme, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *failure_text,
                     char *input, int *last_sequence, bool *refocus) {
  // The guard stands before PushID, so an early return leaves the id stack balanced.
  if (!np_table(model) || !input || !last_sequence || !refocus) return;
  ImGui::PushID(id);
  ImGui::TextColored(col(theme, kAccent), "%s", title);

  const int lines = io.count ? io.count(io.user) : 0;
  // Leaves one widget row plus 10 px for the input line below. With 400 px free and a 20 px row
  // the log gets 370; with 90 px free it gets the minimum of 80, not 60.
  const float log_h = std::max(ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10.0f), 80.0f);
  ImGui::BeginChild("##chat_log", ImVec2(0.0f, log_h), true);
  ImGui::PushTextWrapPos(0.0f);
  if (lines <= 0) ImGui::TextColored(col(theme, kMuted), "%s", empty_text);
  int newest = 0;
  for (int i = 0; i < lines && io.line; ++i) {
    NetplayChatLine line{};
    if (!io.line(io.user, i, &line)) continue;
    np_seal(line);
    // Taken before the ignore check, so a hidden line still counts as the newest one. A line the
    // service fails to give is skipped and leaves the number alone.
    newest = line.sequence;
    char text[640];
    emoji_display(line.text, text, sizeof text);
    if (line.system) {
      ImGui::TextColored(col(theme, kMuted), "%s", text);
      continue;
    }
    // Only other people's lines are tested, so the user's own text stays visible whatever the
    // ignore list holds.
    if (!line.from_local && zazuro_moderation_is_ignored(line.sender_account_id)) continue;
    char name[128];
    emoji_display(line.sender[0] ? line.sender : "?", name, sizeof name);
    // The menu opens under the same popup name for every line, so the line index has to make its
    // id unique. The menu call must directly follow the name, because it attaches to the item
    // drawn last.
    ImGui::PushID(i);
    ImGui::TextColored(col(theme, line.from_local ? kOk : kHighlight), "%s", name);
    if (!line.from_local) np_player_menu(model, theme, line.sender_account_id, line.sender, line.message_id);
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopID();
  }
  // Scrolls to the end only when the last sequence number has changed, which leaves the user free
  // to scroll back between messages. The test is for inequality, so a log that starts again at
  // lower numbers scrolls too.
  if (newest != *last_sequence) {
    ImGui::SetScrollHereY(1.0f);
    *last_sequence = newest;
  }
  ImGui::PopTextWrapPos();
  ImGui::EndChild();

  // The 80 px left free are the Send button's 72 plus the 8 px gap before it.
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80.0f);
  // SetKeyboardFocusHere acts on the next widget, so it has to come before the input. Enter ends
  // the editing, and the flag it sets brings the cursor back one frame later.
  if (*refocus) {
    ImGui::SetKeyboardFocusHere();
    *refocus = false;
  }
  const ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit;
  const bool entered = ImGui::InputTextWithHint("##chat_edit", hint, input, 256, flags, emoji_input_callback);
  if (entered) *refocus = true;
  ImGui::SameLine(0.0f, 8.0f);
  const bool pressed = ImGui::Button("Send", ImVec2(72.0f, 0.0f));
  if (entered || pressed) {
    // Input of spaces only yields null and sends nothing. Only a send that returns 0 empties the
    // field; after a failure, or without a send slot, the text stays there for another try and the
    // failure text goes to the status line.
    if (const char *message = np_chat_trim(input)) {
      char restored[1024];
      emoji_restore(message, restored);
      if (!io.send || io.send(io.user, restored) != 0)
        copy_text(model->np_status, failure_text);
      else
        input[0] = '\0';
    }
  }
  ImGui::PopID();
}

// ---- Player menu ----------------------------------------------------------------

void np_player_menu(LauncherModel *model, const LauncherTheme &theme, const char *account_id, const char *name,
                    const char *message_id) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np || model->np_mode != 2) return;
  // Opens on a right click on the previous item. EndPopup may be called only when this returned
  // true, hence the early return.
  if (!ImGui::BeginPopupContextItem("##player_menu")) return;
  const char *label = name && name[0] ? name : "Player";
  char shown[128];
  emoji_display(label, shown, sizeof shown);
  ImGui::TextColored(col(theme, kMuted), "%s", shown);
  ImGui::Separator();
  if (account_id && account_id[0]) {
    // The levels as this menu writes them: 0 clears, 1 ignores, 2 blocks. Any level but 0 ticks
    // "Ignore Player", so a blocked player shows both ticks, and the ignore entry is disabled so
    // that it cannot lower a block to an ignore.
    const int level = zazuro_moderation_level(account_id);
    const bool blocked = zazuro_moderation_is_blocked(account_id) != 0;
    if (ImGui::MenuItem("Ignore Player", nullptr, level != 0, !blocked))
      zazuro_moderation_set(account_id, name, level == 1 ? 0 : 1);
    tooltip(blocked ? "Already blocked, which includes this" : "Hide their chat. They can still be in your lobby.");
    if (ImGui::MenuItem("Block Player", nullptr, blocked)) zazuro_moderation_set(account_id, name, blocked ? 0 : 2);
    tooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
    // A report needs the id of one relayed message, so a caller that passes none gets the menu
    // without this entry.
    if (message_id && message_id[0] && np->report_messages) {
      ImGui::Separator();
      if (ImGui::MenuItem("Report Message...")) {
        // Nothing is sent here. The choice is copied into the model with reason and note reset, so
        // nothing of an earlier report carries over, and the flag asks for the report dialog.
        copy_text(model->np_report_message_id, message_id);
        copy_text(model->np_report_name, label);
        model->np_report_reason = 0;
        model->np_report_note[0] = '\0';
        model->np_report_open = true;
      }
      tooltip(
          "Send this line to the server's moderation queue. The server records what IT relayed, not text from "
          "here.");
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Moderation list...")) model->np_moderation_open = true;
  } else {
    ImGui::TextColored(col(theme, kMuted), "Signed-out players cannot be ignored:");
    ImGui::TextColored(col(theme, kMuted), "there is no account to remember.");
  }
  ImGui::EndPopup();
}

// ---- Country flag -------------------------------------------------------------

void np_draw_country_flag(const LauncherTheme &theme, const char *code) {
  char a = 0, b = 0;
  if (!np_country_letters(code, &a, &b)) return;
  const char *backend = zazuro_emoji_backend_name();
  // With the "directwrite" back end a flag is tried only if zazuro_emoji_flags_has knows the pair.
  // Any other available back end is simply tried, and its result is checked below.
  const bool other_backend = zazuro_emoji_backend_available() && backend && std::strcmp(backend, "directwrite") != 0;
  // Each letter becomes one four-byte indicator whose last byte counts up from A6: for "DE" these
  // bytes are A9 and AA.
  if (zazuro_emoji_flags_has(a, b) || other_backend) {
    // Regional indicators U+1F1E6.. as UTF-8: F0 9F 87 A6..BF.
    const char flag[9] = {'\xF0', '\x9F', '\x87', char(0xA6 + (a - 'A')),
                          '\xF0', '\x9F', '\x87', char(0xA6 + (b - 'A')), '\0'};
    char shown[32];
    emoji_display(flag, shown, sizeof shown);
    // A back end that cannot form the pair (FreeType does not shape, so it
    // never can) hands the indicators back as they were; the text font has
    // no glyph for them and would draw "??", so they read as letters then.
    if (std::strcmp(shown, flag) != 0) {
      ImGui::TextUnformatted(shown);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
      ImGui::SameLine(0.0f, 6.0f);
      return;
    }
  }
  ImGui::TextColored(col(theme, kMuted), "[%c%c]", a, b);
  ImGui::SameLine(0.0f, 6.0f);
}

// ImGui draws the part of `id` before any "##" as the button's label, so an id with visible text
// there would show beneath `text`.
bool np_text_button(const char *id, const char *text, float width, float height) {
  const bool pressed = ImGui::Button(id, ImVec2(width, height));
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  const ImGuiStyle &style = ImGui::GetStyle();
  const char *shown = text ? text : "";
  // The false keeps everything after a "##" in the measurement, so the centring fits the text that
  // is really drawn.
  const ImVec2 extent = ImGui::CalcTextSize(shown, nullptr, false);
  const ImVec4 clip(lo.x + style.FramePadding.x, lo.y, hi.x - style.FramePadding.x, hi.y);
  // Centres the text, but never starts left of the padding. On a button from 0 to 100 with padding
  // 4, a text 140 wide would start at -20; it starts at 4 instead and is clipped at 96.
  const float x = std::max(clip.x, lo.x + (hi.x - lo.x - extent.x) * 0.5f);
  const float y = lo.y + (hi.y - lo.y - extent.y) * 0.5f;
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(x, y),
                                      ImGui::GetColorU32(ImGuiCol_Text), shown, nullptr, 0.0f, &clip);
  // The draw list is not logged as widgets' text is; the end is given so
  // that the log keeps any "##" too.
  if (ImGui::GetCurrentContext()->LogEnabled) {
    const ImVec2 at(x, y);
    ImGui::LogRenderedText(&at, shown, shown + std::strlen(shown));
  }
  return pressed;
}

// ---- Mode card and read-only field --------------------------------------------

bool np_mode_card(const LauncherTheme &theme, const char *id, const char *title, const char *text, float width,
                  bool highlighted) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 q(p.x + width, p.y + 150.0f);
  // The button comes before the drawing because the card's colours depend on its hover state.
  // Focus counts like hovering, so keyboard and gamepad navigation light the card too.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(width, 150.0f));
  const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, q, u32(theme, hot ? kSurface : kLabelPlate), 10.0f);
  if (hot)
    dl->AddRect(p, q, u32(theme, highlighted ? kHighlight : kInfo), 10.0f, 0, 2.0f);
  else
    dl->AddRect(p, q, u32(theme, kBorder), 10.0f, 0, 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(p.x + 24.0f, p.y + 18.0f));
  ImGui::TextColored(col(theme, highlighted ? kAccent : kText), "%s", title);
  ImGui::SetCursorScreenPos(ImVec2(p.x + 24.0f, p.y + 50.0f));
  // Wrap positions are relative to the window, hence GetCursorPosX and not the screen position.
  // The cursor is already 24 px in, so a card 300 wide wraps its text at 276.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 48.0f);
  ImGui::TextColored(col(theme, kMuted), "%s", text);
  ImGui::PopTextWrapPos();
  // Placed from the card's lower edge, so the next item does not move with the length of the text.
  ImGui::SetCursorScreenPos(ImVec2(p.x, q.y + 14.0f));
  return clicked;
}

void np_copyable_readonly_input(const char *id, char *buffer, size_t size, const LauncherTheme &theme) {
  const ImVec4 c = col(theme, kControl);
  const ImVec4 frame(c.x * 0.65f, c.y * 0.65f, c.z * 0.65f, c.w);
  ImGui::PushStyleColor(ImGuiCol_Text, col(theme, kMuted));
  // One colour for all three states keeps the field from lighting up like an editable one.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
  ImGui::InputText(id, buffer, size, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
}

// ---- View 7 -----------------------------------------------------------------

void draw_lobby(LauncherModel *model, const LauncherTheme &theme) {
  const ZazuroLauncherCNetplayCallbacks *np = np_table(model);
  if (!np) return;
  // Polling goes first, so that the error and the launch state read next are this frame's, and the
  // room is drawn after both have been handled.
  if (np->poll) np->poll(np->user);
  np_ingest_last_error(model, np);
  if (np->launch_ready && np->launch_ready(np->user)) np_try_launch(model);
  draw_lobby_room(model, theme, ImGui::GetTime());
}
