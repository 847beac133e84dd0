#include "launcher/window/platform/launcher_open_url.h"

#include <strings.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// Runs xdg-open with `target` as its single argument (no shell).
bool spawn_opener(const char *target) {
  char *const argv[] = {const_cast<char *>("xdg-open"), const_cast<char *>(target), nullptr};
  // Started from an intermediate child that exits at once, the opener is
  // adopted by init and reaped there: the launcher never waits on the
  // browser and leaves no zombie behind. Only async-signal-safe calls
  // happen between fork and exec.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const pid_t opener = fork();
    if (opener == 0) {
      execvp(argv[0], argv);
      _exit(127);
    }
    _exit(opener < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool launcher_open_url(const char *url) {
  if (!launcher_url_openable(url)) return false;
  return spawn_opener(url);
}

bool launcher_open_folder(const char *path) {
  if (!path || !path[0]) return false;
  return spawn_opener(path);
}
