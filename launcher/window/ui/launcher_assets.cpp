#include "launcher/window/ui/launcher_assets.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "launcher/window/ui/launcher_asset.h"

namespace {

// Font files are not kept in the repository; these system packages carry
// the same families (fonts-lato, fonts-noto-cjk, fonts-noto-core). The
// monochrome emoji font has no packaged stand-in and is simply left out.
struct FontFallback {
  const char *relative;
  const char *system_path;
};
constexpr FontFallback kFontFallbacks[] = {
    {"assets/fonts/LatoLatin-Regular.ttf", "/usr/share/fonts/truetype/lato/Lato-Regular.ttf"},
    {"assets/fonts/NotoSansJP-Subset.ttf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
    {"assets/fonts/NotoSansSymbols2-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"},
};

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

// The first place that has the file: the launcher's own asset folder, the
// program's folder (the design's `asset()` rule), the working folder, the
// source tree; fonts then fall back to the system's packaged copies. The
// slash and absolute-path rules are asset_join's, for every candidate.
const char *launcher_asset_path(const char *relative) {
  static std::string result;
  const char *env = getenv("LNG_ASSET_DIR");
  std::string candidates[4];
  int n = 0;
  if (env && *env) candidates[n++] = asset_join(env, relative);
  candidates[n++] = asset(relative);
  candidates[n++] = asset_join(".", relative);
#ifdef KESTRUNE_SOURCE_DIR
  candidates[n++] = asset_join(KESTRUNE_SOURCE_DIR, relative);
#endif
  for (int i = 0; i < n; i++)
    if (exists(candidates[i])) return (result = candidates[i]).c_str();
  const std::string rel = asset_slashes(relative);
  for (const FontFallback &f : kFontFallbacks)
    if (rel == f.relative && exists(f.system_path)) return (result = f.system_path).c_str();
  return (result = rel).c_str();
}
