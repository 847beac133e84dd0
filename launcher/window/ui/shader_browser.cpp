// The shader row: a combo whose popup walks the shader folders in place,
// plus Browse, Folder and Clear. The listing is kept between frames and is
// read again only when the folder shown changes or the popup reopens.
#include <imgui.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/platform/launcher_base_path.h"
#include "launcher/window/platform/launcher_open_url.h"
#include "launcher/window/platform/launcher_pickers.h"
#include "launcher/window/ui/launcher_rows.h"
#include "launcher/window/ui/settings_row_layout.h"

using settings_rows::theme_color;
using settings_rows::tr;

// Empty stands for the list of roots; anything else is the folder on show. The popup changes this
// value only, and relist_if_moved brings the entries into step by comparing it with
// g_shader_browse_listed.
std::string g_shader_browse_dir;
std::vector<ShaderBrowseEntry> g_shader_browse;
// Starts as a text no folder on show equals, so the first comparison fails and even the empty
// name, the roots, gets read.
std::string g_shader_browse_listed = "\x01";
// Browse passes the count 2 separately; a pattern added here needs that number changed too.
const char *const kShaderPatterns[2] = {"*.glsl", "*.glslp"};

namespace {

// Each width serves twice, for its button and in the sum that leaves the combo its room.
constexpr float kBrowseW = 78.0f;
constexpr float kFolderW = 72.0f;
constexpr float kClearW = 64.0f;

std::string forward_slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// The error_code form makes a missing or unreadable path a plain false instead of an exception.
bool is_directory(const std::string &path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The folder a shader path lives in, or "" when it names none.
std::string shader_folder(const char *path) {
  const std::string p = forward_slashes(path ? path : "");
  // "shaders/crt/a.glsl" gives "shaders/crt", "/a.glsl" gives "/", and a bare "a.glsl" gives "".
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : p.substr(0, slash);
}

void relist_if_moved() {
  if (g_shader_browse_dir == g_shader_browse_listed) return;
  // Recorded whatever the read returns, so an empty folder is not read again every frame.
  g_shader_browse_listed = g_shader_browse_dir;
  g_shader_browse = g_shader_browse_dir.empty() ? shader_roots() : list_shader_folder(g_shader_browse_dir);
}

// Up from a root goes back to the list of roots, never above a root.
std::string folder_above(const std::string &dir) {
  // Roots are matched by their text, so from "assets/shaders" the way up is the list of roots
  // rather than "assets".
  for (const ShaderBrowseEntry &root : shader_roots())
    if (root.path == dir) return "";
  return listing_parent(dir);
}

void draw_browser_popup(LauncherModel *model) {
  const bool first_frame = ImGui::IsWindowAppearing();
  const char *current = model->settings.shader_path;
  // Each opening starts beside the current shader, or at the roots when its folder is gone.
  // Resetting the listed name forces a fresh read even of the same folder, so presets added
  // meanwhile appear.
  if (first_frame) {
    const std::string folder = shader_folder(current);
    if (!folder.empty() && is_directory(folder))
      g_shader_browse_dir = folder;
    else
      g_shader_browse_dir.clear();
    g_shader_browse_listed.assign(1, '\x01');
  }
  relist_if_moved();

  // A click only notes the move here; the rest of this frame still draws the old folder, and the
  // next frame's relist_if_moved reads the new one.
  std::string next_dir = g_shader_browse_dir;
  if (!g_shader_browse_dir.empty()) {
    ImGui::TextDisabled("%s", g_shader_browse_dir.c_str());
    // Without the flag a click on a Selectable closes the popup; folders keep it open, while
    // picking a file or None closes it.
    if (ImGui::Selectable(".. /", false, ImGuiSelectableFlags_DontClosePopups))
      next_dir = folder_above(g_shader_browse_dir);
  } else {
    if (ImGui::Selectable(tr("None"), current[0] == 0)) launcher_model_clear_shader_path(model);
    if (g_shader_browse.empty()) ImGui::TextDisabled("%s", tr("Put RetroArch GLSL shaders in shaders/"));
  }
  for (size_t i = 0; i < g_shader_browse.size(); i++) {
    const ShaderBrowseEntry &e = g_shader_browse[i];
    // The index keeps rows apart for ImGui even when two entries have the same name.
    ImGui::PushID(int(i));
    if (e.is_dir) {
      if (ImGui::Selectable((e.name + " /").c_str(), false, ImGuiSelectableFlags_DontClosePopups)) next_dir = e.path;
    } else {
      const bool selected = e.path == current;
      if (ImGui::Selectable(e.name.c_str(), selected)) launcher_model_set_shader_path(model, e.path.c_str());
      // First frame only, or the focus would be pulled back here while the user moves through the
      // list.
      if (selected && first_frame) ImGui::SetItemDefaultFocus();
    }
    ImGui::PopID();
  }
  if (next_dir != g_shader_browse_dir) {
    g_shader_browse_dir = next_dir;
    // Otherwise a short folder would open at the scroll offset left by a long one.
    ImGui::SetScrollY(0.0f);
  }
}

}  // namespace

std::vector<ShaderBrowseEntry> shader_roots_in(const char *base_folder) {
  std::vector<std::string> candidates = {"shaders", "assets/shaders"};
  if (base_folder && base_folder[0]) {
    candidates.push_back(listing_join(base_folder, "shaders"));
    candidates.push_back(listing_join(base_folder, "assets/shaders"));
  }
  std::vector<ShaderBrowseEntry> roots;
  std::vector<std::string> seen;
  for (const std::string &c : candidates) {
    if (!is_directory(c)) continue;
    char resolved[PATH_MAX];
    // Resolving links and relative parts exposes duplicates: with the base folder as working
    // directory, "shaders" and the base folder's own "shaders" are one place, listed once under
    // the earlier spelling. If realpath fails, the candidate's own text is compared.
    const std::string place = forward_slashes(realpath(c.c_str(), resolved) ? resolved : c);
    if (std::find(seen.begin(), seen.end(), place) != seen.end()) continue;
    seen.push_back(place);
    ShaderBrowseEntry e;
    e.path = forward_slashes(c);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    e.name = e.path.rfind("sdmc:/retroarch", 0) == 0 ? "RetroArch (shaders_glsl)" : e.path;
    e.is_dir = true;
    roots.push_back(std::move(e));
  }
  return roots;
}

std::vector<ShaderBrowseEntry> shader_roots() { return shader_roots_in(launcher_base_path()); }

// "shaders/crt/scan.glslp" shows as "scan (crt)", a bare "scan.glslp" as "scan".
std::string shader_preview(const char *path) {
  if (!path || !path[0]) return tr("None");
  const std::filesystem::path p(forward_slashes(path));
  std::string text = p.stem().string();
  const std::string parent = p.parent_path().filename().string();
  if (!parent.empty() && parent != "/") text += " (" + parent + ")";
  return text;
}

void draw_shader_row(LauncherModel *model, const LauncherTheme &theme) {
  if (!model || !model->shader_offered) return;
  const float gap = theme.space_s;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(theme_color(theme, 12), "%s", tr("Shader"));
  ImGui::SameLine(0.0f, theme.space_m);
  const float avail = ImGui::GetContentRegionAvail().x;
  // With 600 available and a gap of 8 the combo gets 600 - 214 - 24 = 362; with 300 the remainder
  // is 62, so the floor of 120 applies.
  ImGui::SetNextItemWidth(std::max(120.0f, avail - kBrowseW - kFolderW - kClearW - 3.0f * gap));
  const char *current = model->settings.shader_path;
  const std::string preview = shader_preview(current);
  if (ImGui::BeginCombo("##shader_preset", preview.c_str(), ImGuiComboFlags_HeightLargest)) {
    draw_browser_popup(model);
    ImGui::EndCombo();
  }
  // Has to follow the combo directly, since IsItemHovered asks about the last item drawn.
  if (current[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", current);

  ImGui::SameLine(0.0f, gap);
  if (ImGui::Button(tr("Browse"), ImVec2(kBrowseW, settings_rows::kButtonHeight))) {
    char chosen[512] = "";
    if (launcher_pick_file(tr("Select GLSL shader"), kShaderPatterns, 2, tr("GLSL shader (.glsl .glslp)"), chosen,
                           sizeof chosen))
      launcher_model_set_shader_path(model, chosen);
  }
  ImGui::SameLine(0.0f, gap);
  if (ImGui::Button(tr("Folder"), ImVec2(kFolderW, settings_rows::kButtonHeight))) {
    std::error_code ec;
    std::filesystem::create_directories("assets/shaders", ec);  // an existing or unwritable folder is fine
    // This call overwrites the error of the creation above, so only a failure to form the absolute
    // path selects the relative one.
    const std::filesystem::path folder = std::filesystem::absolute("assets/shaders", ec);
    // The temporary string lives until the call returns, which keeps its c_str() valid for that
    // long.
    launcher_open_folder(ec ? "assets/shaders" : folder.string().c_str());
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Open assets/shaders to add presets."));
  ImGui::SameLine(0.0f, gap);
  ImGui::BeginDisabled(current[0] == 0);
  if (ImGui::Button(tr("Clear"), ImVec2(kClearW, settings_rows::kButtonHeight)))
    launcher_model_clear_shader_path(model);
  // Needed even when the condition was false: every BeginDisabled must be paired.
  ImGui::EndDisabled();
}
