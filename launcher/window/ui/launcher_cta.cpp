/*
 * Draws a glowing action button, the modal shown while a set-up job runs, and links that open a
 * URL. All of it is redrawn from its arguments and the theme in each frame, with no state kept
 * here. The modal just reads the model, so the job's texts and progress have to be updated
 * elsewhere between frames; its status line is cut to two lines and coloured by its wording on the
 * way to the screen.
 */
#include "launcher/window/ui/launcher_cta.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/platform/launcher_open_url.h"
#include "launcher/window/ui/imgui_compat.h"
#include "launcher/window/ui/launcher_panels.h"

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

ImVec4 col(const LauncherTheme &t, int n, float alpha_scale = 1.0f) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale);
}

// Through the style, so a disabled block dims the button too.
ImU32 u32(const ImVec4 &c) { return ImGui::GetColorU32(c); }

constexpr int kHighlight = 7, kCtaBody = 8, kCtaLabel = 9, kMuted = 12, kWarn = 14, kInfo = 15;

}  // namespace

// The invisible button takes the input and the layout space; what is seen is painted over its
// rectangle through the draw list, later shapes covering earlier ones. The position is read first
// because the button moves the cursor on.
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool play_icon) {
  const LauncherTheme &t = g_th ? *g_th : launcher_theme_default();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 q(p.x + size.x, p.y + size.y);
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton(id, size);
  const bool hovered = enabled && ImGui::IsItemHovered();
  const bool focused = ImGui::IsItemFocused();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const float r = t.radius_s;

  const float d = hovered ? 0.16f : 0.10f;
  // Six stacked rectangles make the glow. Unhovered, the alpha factor rises from about 0.017 at
  // the outermost (0.10 / 6) to 0.10 at the innermost, and the overlap strengthens it further
  // towards the button.
  for (int k = 1; k <= 6; ++k) {
    const float m = float(14 - 2 * k);  // 12 outermost ... 2 innermost
    dl->AddRectFilled(ImVec2(p.x - m, p.y - m), ImVec2(q.x + m, q.y + m), u32(col(t, kHighlight, k * d / 6.0f)),
                      r + m);
  }
  dl->AddRectFilled(p, q, u32(col(t, kCtaBody)), r);
  dl->PushClipRect(p, q, true);
  // The colours go top left, top right, bottom right, bottom left, so the fill fades from the
  // highlight at the top to the body colour at the bottom.
  dl->AddRectFilledMultiColor(p, q, u32(col(t, kHighlight)), u32(col(t, kHighlight)), u32(col(t, kCtaBody)),
                              u32(col(t, kCtaBody)));
  dl->PopClipRect();
  dl->AddRect(p, q, u32(col(t, kHighlight, hovered ? 0.9f : 0.5f)), r, 0, 1.0f);
  if (focused)
    dl->AddRect(ImVec2(p.x - 2, p.y - 2), ImVec2(q.x + 2, q.y + 2), u32(col(t, kInfo)), r + 2, 0, t.glow_width);

  const char *end = label + std::strlen(label);
  const ImVec2 ts = ImGui::CalcTextSize(label, end);
  const float cy = p.y + size.y * 0.5f;
  const float ty = cy - ImGui::GetTextLineHeight() * 0.5f;
  const ImU32 fg = u32(col(t, kCtaLabel));
  if (play_icon) {
    // Icon (11), gap (10) and text are centred as one block: a 200 wide button with 79 wide text
    // has a block of 100, so the icon starts at 50 and the text at 71.
    const float x = p.x + (size.x - (11.0f + 10.0f + ts.x)) * 0.5f;
    dl->AddTriangleFilled(ImVec2(x, cy - 6.05f), ImVec2(x, cy + 6.05f), ImVec2(x + 11.0f, cy), fg);
    dl->AddText(ImVec2(x + 21.0f, ty), fg, label, end);
  } else {
    dl->AddText(ImVec2(p.x + (size.x - ts.x) * 0.5f, ty), fg, label, end);
  }
  if (!enabled) ImGui::EndDisabled();
  return pressed && enabled;
}

bool status_is_warning(const char *text) {
  if (!text) return false;
  // Case counts, and "WARNING" has to open the text, while the other two phrases may stand
  // anywhere in it.
  return std::strncmp(text, "WARNING", 7) == 0 || std::strstr(text, "Do not close") || std::strstr(text, "DO NOT");
}

const char *cut_to_two_lines(const char *text, float wrap_width, char *out, size_t out_size) {
  // The extra pixel leaves room for rounding without admitting a third line: at a line height of
  // 16 the limit is 33, two lines take 32 and three take 48.
  const float limit = ImGui::GetTextLineHeight() * 2.0f + 1.0f;
  return elide_longest_fitting(text, out, out_size, [limit, wrap_width](const char *s) {
    return ImGui::CalcTextSize(s, nullptr, false, wrap_width).y <= limit;
  });
}

void draw_setup_progress_modal(LauncherModel *model, const LauncherTheme &theme) {
  const char *kId = "Setup progress";
  if (!ImGui::IsPopupOpen(kId)) ImGui::OpenPopup(kId);
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480.0f, 0.0f), ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse;
  // The null in place of an open flag leaves the modal without a close button.
  if (!ImGui::BeginPopupModal(kId, nullptr, flags)) return;

  const char *heading = model->job_title[0]             ? model->job_title
                        : model->prepare_button_label[0] ? model->prepare_button_label
                                                         : tr("Setup");
  ImGui::TextColored(col(theme, kHighlight), "%s", heading);

  ImGui::PushStyleColor(ImGuiCol_Text, col(theme, kMuted));
  ImGui::PushTextWrapPos(0.0f);
  // The translation is the format string and has to keep its single %s.
  ImGui::Text(tr("Please wait \xE2\x80\x94 %s is working. Do not close this window."),
              model->title[0] ? model->title : tr("this game"));
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.0f, 14.0f));

  const char *status = model->job_status[0] ? model->job_status : tr("Working\xE2\x80\xA6");
  const float wrap_w = ImGui::GetContentRegionAvail().x;
  char cut[260];
  const char *shown = cut_to_two_lines(status, wrap_w, cut, sizeof cut);
  const float top = ImGui::GetCursorPosY();
  // Tests the full status, since the cut may have removed the phrase that marks a warning.
  ImGui::PushStyleColor(ImGuiCol_Text, status_is_warning(status) ? col(theme, kWarn) : col(theme, kHighlight));
  // 0 wraps at the content region's right edge, the width measured as wrap_w. Another width here
  // could bring back a third line.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(shown);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  // Always two lines' room, so the dialog keeps its height as texts change.
  ImGui::SetCursorPosY(top + ImGui::GetTextLineHeight() * 2.0f + 1.0f);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));

  // A negative job_fraction hands the bar over to job_phase; 0 counts as a real value.
  const float fraction = model->job_fraction >= 0.0f ? model->job_fraction : model->job_phase;
  // The empty overlay suppresses the percentage that ImGui prints when given null.
  ImGui::ProgressBar(fraction, ImVec2(-1.0f, 14.0f), "");

  if (model->job_error[0]) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, col(theme, kWarn));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(model->job_error);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  ImGui::EndPopup();
}

void setup_url_link(const char *label, const char *url) {
  if (!launcher_url_openable(url)) {
    ImGui::TextUnformatted(label ? label : "");
    return;
  }
  // Without a label, the URL serves as the link's own text.
  if (compat_link(label ? label : url)) launcher_open_url(url);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
}
