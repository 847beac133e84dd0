#include "launcher/window/ui/imgui_compat.h"

#include <imgui_internal.h>

namespace {

ImVec4 s_link_color(0.604f, 0.361f, 1.0f, 1.0f);

// The child ids opened by compat_begin_child_auto, innermost last, with the
// parent window whose storage keeps each one's measured height.
struct AutoChild {
  ImGuiWindow *parent;
  ImGuiID key;
};
ImVector<AutoChild> s_auto_children;

bool s_nav_always = false;

// Mouse use switches the navigation highlight off while a frame starts;
// switching it back on after every start keeps the cursor shown.
void keep_nav_cursor(ImGuiContext *ctx, ImGuiContextHook *) {
  if (s_nav_always) ctx->NavDisableHighlight = false;
}

struct HoverTrack {
  ImGuiID id = 0;
  int last_frame = -1;
  double since = 0.0;
};
HoverTrack s_hover;

}  // namespace

bool compat_begin_child_auto(const char *id, float width, bool border) {
  ImGuiWindow *parent = ImGui::GetCurrentWindow();
  const ImGuiID key = ImGui::GetID(id) ^ 0x41757443u;  // not the child's own id
  float height = parent->StateStorage.GetFloat(key, 0.0f);
  // Until the first measurement, a single line's height: BeginChild reads 0
  // as "fill the rest", which would hand the first frame the whole parent.
  if (height <= 0.0f) height = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().WindowPadding.y * 2.0f;
  s_auto_children.push_back({parent, key});
  // Sized to its content, it never scrolls, so navigation may pass through
  // it as if its widgets sat in the parent.
  return ImGui::BeginChild(id, ImVec2(width, height), border,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                               ImGuiWindowFlags_NavFlattened);
}

void compat_end_child_auto() {
  ImGuiWindow *child = ImGui::GetCurrentWindow();
  if (!s_auto_children.empty()) {
    const AutoChild entry = s_auto_children.back();
    s_auto_children.pop_back();
    const float content = child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y;
    const float height = IM_FLOOR(content + child->WindowPadding.y * 2.0f + 0.5f);
    if (height > 0.0f) {
      entry.parent->StateStorage.SetFloat(entry.key, height);
      // The parent lays the child out by its size at EndChild, so the new
      // height counts in the layout already this frame; its background and
      // border, drawn when it began, catch up on the next.
      child->Size.y = child->SizeFull.y = height;
    }
  }
  ImGui::EndChild();
}

void compat_set_link_color(const ImVec4 &color) { s_link_color = color; }
ImVec4 compat_link_color() { return s_link_color; }

bool compat_link(const char *label) {
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const char *label_end = ImGui::FindRenderedTextEnd(label);
  ImVec2 size = ImGui::CalcTextSize(label, label_end);
  if (size.x < 1.0f) size.x = 1.0f;  // an item needs some extent
  if (size.y < 1.0f) size.y = ImGui::GetTextLineHeight();
  const ImVec2 pos = window->DC.CursorPos;
  const bool clicked = ImGui::InvisibleButton(label, size);
  const bool hovered = ImGui::IsItemHovered();
  const ImU32 color = ImGui::GetColorU32(s_link_color);
  ImDrawList *draw = window->DrawList;
  draw->AddText(pos, color, label, label_end);
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float y = IM_FLOOR(pos.y + size.y - 1.0f);
    draw->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), color, 1.0f);
  }
  return clicked;
}

void compat_nav_cursor_always_visible(bool on) {
  s_nav_always = on;
  ImGuiContext *ctx = ImGui::GetCurrentContext();
  if (!on || !ctx) return;
  for (const ImGuiContextHook &h : ctx->Hooks)
    if (h.Callback == keep_nav_cursor) return;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_NewFramePost;
  hook.Callback = keep_nav_cursor;
  ImGui::AddContextHook(ctx, &hook);
}

bool compat_hovered_for(float seconds) {
  if (!ImGui::IsItemHovered()) return false;
  ImGuiContext &g = *ImGui::GetCurrentContext();
  ImGuiID id = g.LastItemData.ID;
  // Items without an id (plain text) are told apart by where they sit.
  if (id == 0) id = ImHashData(&g.LastItemData.Rect, sizeof(ImRect), g.CurrentWindow->ID);
  const double now = ImGui::GetTime();
  // A break of a frame or more in the hover, or another item, starts over.
  if (id != s_hover.id || s_hover.last_frame < g.FrameCount - 1) {
    s_hover.id = id;
    s_hover.since = now;
  }
  s_hover.last_frame = g.FrameCount;
  return now - s_hover.since >= seconds;
}
