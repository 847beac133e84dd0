#include "launcher/window/platform/launcher_open_url.h"

#include <strings.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/posix/platform_spawn.h"

bool launcher_url_openable(const char *url) {
  if (!url) return false;
  size_t scheme = 0;
  if (strncasecmp(url, "http://", 7) == 0)
    scheme = 7;
  else if (strncasecmp(url, "https://", 8) == 0)
    scheme = 8;
  else
    return false;
  if (!url[scheme]) return false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(url); *p; ++p)
    if (*p <= 0x20 || *p == 0x7F) return false;
  return true;
}

namespace {

// xdg-open with `target` as its single argument (no shell), detached: the
// launcher never waits on the browser or file manager and leaves no zombie.
bool spawn_opener(const std::string &target) {
  PlatformSpawnOptions options;
  options.wait = false;
  options.detach = true;
  return platform_spawn({"xdg-open", target}, options, nullptr);
}

}  // namespace

bool launcher_open_url(const char *url) {
  if (!launcher_url_openable(url)) return false;
  return spawn_opener(url);
}

bool launcher_open_folder(const char *path) {
  if (!path || !path[0]) return false;
  // An absolute path never reads as one of xdg-open's options.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return spawn_opener(ec ? platform_path_argument(path) : absolute.string());
}
