#include "launcher/window/ui/launcher_assets.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/services/paths/exe_paths.h"

namespace {

constexpr size_t kPathSize = 1024;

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

bool exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// Joins folder and relative into out; false when it does not fit.
bool join(char *out, const char *folder, const char *relative) {
  if (!folder || !*folder) return false;
  const size_t n = strlen(folder);
  const char *sep = (folder[n - 1] == '/' || !*relative) ? "" : "/";
  const int w = snprintf(out, kPathSize, "%s%s%s", folder, sep, relative);
  return w > 0 && static_cast<size_t>(w) < kPathSize;
}

}  // namespace

const char *launcher_asset_path(const char *relative) {
  static char result[kPathSize];
  char rel[kPathSize];
  snprintf(rel, sizeof rel, "%s", relative ? relative : "");
  for (char *p = rel; *p; ++p)
    if (*p == '\\') *p = '/';

  const bool absolute =
      rel[0] == '/' || (((rel[0] | 0x20) >= 'a' && (rel[0] | 0x20) <= 'z') && rel[1] == ':' && rel[2] == '/');
  if (absolute) {
    snprintf(result, sizeof result, "%s", rel);
    return result;
  }

  const char *env = getenv("LNG_ASSET_DIR");
  if (env && join(result, env, rel) && exists(result)) return result;
  if (kestrune_exe_dir_path(rel, result, sizeof result) && exists(result)) return result;
  if (join(result, ".", rel) && exists(result)) return result;
#ifdef KESTRUNE_SOURCE_DIR
  if (join(result, KESTRUNE_SOURCE_DIR, rel) && exists(result)) return result;
#endif
  for (const FontFallback &f : kFontFallbacks)
    if (strcmp(rel, f.relative) == 0 && exists(f.system_path)) {
      snprintf(result, sizeof result, "%s", f.system_path);
      return result;
    }
  snprintf(result, sizeof result, "%s", rel);
  return result;
}
