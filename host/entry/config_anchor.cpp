/*
 * Supplies the default configuration text and writes it on a first run, trying the working
 * directory first and the program's own folder second.
 */
#include "host/entry/config_anchor.h"

#include <cstdio>
#include <cstring>

#include "host/config/config_writer.h"
#include "host/services/state/host_state.h"
#include "platform/posix/platform_file.h"
#include "platform/posix/platform_paths.h"
#include "runtime/rtl/game_host_descriptor.h"


namespace {
// Through a temporary file and a rename: a failed write never leaves a
// half-written configuration behind.
bool write_text(const char *path, const std::string &text) {
  return ConfigWriteFileAtomic(path, text.data(), text.size());
}

bool opens(const char *path) { return platform_can_open_for_reading(path); }
}  // namespace

std::string DefaultConfigText(const GameHostDescriptor *game) {
  // The descriptor's text wins outright; the key defaults matter only for the built-in text, and a
  // null game gets it without them.
  if (game && game->default_config_text) return game->default_config_text;
  return ConfigDefaultTextFor(game && game->state_menu_default_keys);
}

void EnsureConfigIniNextToExe(const char *argv0) {
  if (opens("config.ini")) return;
  const std::string text = DefaultConfigText(g_game);
  if (write_text("config.ini", text)) {
    std::puts("[config.ini] Generated config.ini in the anchored directory");
    return;
  }
  // Reached only when the working directory could not be written. A program path without a
  // separator names no folder, so nothing more is tried.
  if (!argv0) return;
  const char *slash = std::strrchr(argv0, '/');
  const char *back = std::strrchr(argv0, '\\');
  const char *sep = back > slash ? back : slash;
  if (!sep) return;
  const size_t dir_len = size_t(sep - argv0);
  // Keeps the full path, with the 11 characters of "/config.ini", to at most 1,022 characters.
  if (dir_len >= 1012) return;
  const std::string dir(argv0, dir_len);
  const std::string path = dir + "/config.ini";
  if (!write_text(path.c_str(), text)) {
    std::printf("Warning: could not write default config.ini to %s\n", path.c_str());
    return;
  }
  std::printf("[config.ini] Generated %s\n", path.c_str());
  // Moving there lets the relative name "config.ini" find the new file.
  if (!platform_change_dir(dir.c_str())) std::printf("Warning: could not chdir to %s\n", dir.c_str());
}
