#include "launcher/window/platform/launcher_open_url.h"

#include <strings.h>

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

bool launcher_open_url(const char *url) {
  if (!launcher_url_openable(url)) return false;
  // Detached: the launcher never waits on the browser and leaves no zombie.
  PlatformSpawnOptions options;
  options.wait = false;
  options.detach = true;
  return platform_spawn({"xdg-open", url}, options, nullptr);
}
