/*
 * Builds forward-slash paths for pictures and fonts, putting relative ones after a base folder.
 */
#include "launcher/window/ui/launcher_asset.h"

#include "launcher/window/platform/launcher_base_path.h"

namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Expects the backslashes turned already. "C:/a.png" is absolute; "C:a.png" lacks the slash after
// the colon, so asset_join puts it after the base.
bool absolute(const std::string &p) {
  if (!p.empty() && p[0] == '/') return true;
  return p.size() >= 3 && is_drive_letter(p[0]) && p[1] == ':' && p[2] == '/';
}

}  // namespace

std::string asset_slashes(const char *text) {
  std::string s = text ? text : "";
  for (char &c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string asset_join(const char *base, const char *relative) {
  const std::string rel = asset_slashes(relative);
  if (absolute(rel)) return rel;
  std::string out = asset_slashes(base);
  if (!rel.empty() && (out.empty() || out.back() != '/')) out += '/';
  return out + rel;
}

std::string asset(const char *relative) { return asset_join(launcher_base_path(), relative); }
