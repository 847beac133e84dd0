#include "host/services/paths/mods_root.h"

#include <cstring>

#include "host/services/paths/exe_paths.h"

namespace {

constexpr const char *kRoot = "mods/preloaded";

// Every option of the host's command line that takes the following argument
// as its value; a value is never read as an option of its own.
constexpr const char *kValueOptions[] = {
    "--capture-out", "--capture-wav",  "--input-script", "--capture-size", "--capture-from",
    "--capture-to",  "--capture-every", "--exit-at-frame", "--rom",         "--config",
    "--script",      "--framedump",    "--resume-state", "--load-state",
};

bool takes_value(const char *a) {
  for (const char *o : kValueOptions)
    if (!std::strcmp(a, o)) return true;
  return false;
}

}  // namespace

const char *kestrune_args_config_path(int argc, char *const *argv) {
  if (!argv) return nullptr;
  const char *config = nullptr;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!a || !takes_value(a)) continue;
    const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!next) break;
    if (!std::strcmp(a, "--config")) config = next;
    i++;
  }
  return config;
}

int kestrune_mods_root(const char *config, char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  if (config) {
    if (std::strlen(kRoot) >= size) return 0;
    std::memcpy(buffer, kRoot, std::strlen(kRoot) + 1);
    return 1;
  }
  return kestrune_exe_dir_path(kRoot, buffer, size);
}
