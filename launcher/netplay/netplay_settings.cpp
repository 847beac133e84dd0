#include "launcher/netplay/netplay_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "launcher/binds/binds_file.h"
#include "launcher/model/launcher_model.h"
#include "platform/posix/platform_file.h"

namespace {

const char kSettingsPath[] = "saves/netplay/network settings";

// Lines are read through a buffer of this size: a longer line arrives in
// pieces, each taken as a line of its own.
constexpr size_t kLineBuffer = 320;

// A model field without its control bytes: a URL or address can then
// neither end its line nor add a key of its own.
template <size_t N>
std::string clean_field(const char (&field)[N]) {
  return binds_clean_value(std::string(field, strnlen(field, N)).c_str());
}

template <size_t N>
void set_field(char (&field)[N], const char *value) {
  const size_t n = std::min(std::strlen(value), N - 1);
  std::memcpy(field, value, n);
  field[n] = '\0';
}

void read_line(LauncherModel *m, char *line) {
  line[std::strcspn(line, "\r\n")] = '\0';
  char *eq = std::strchr(line, '=');
  if (!eq) return;
  *eq = '\0';
  const char *key = line, *value = eq + 1;
  if (!*value) return;
  if (std::strcmp(key, "lobby_url") == 0) {
    set_field(m->np_lobby_server, value);
  } else if (std::strcmp(key, "preferred_ip") == 0) {
    set_field(m->np_host_address, value);
    set_field(m->np_preferred_host_address, value);
  } else if (std::strcmp(key, "preferred_port") == 0) {
    set_field(m->np_port, value);
  }
}

}  // namespace

void np_save_network_settings(const LauncherModel *model) {
  if (!model) return;
  ::mkdir("saves", 0777);
  ::mkdir("saves/netplay", 0777);
  const std::string address =
      clean_field(model->np_preferred_host_address[0] ? model->np_preferred_host_address : model->np_host_address);
  const std::string text = "lobby_url=" + clean_field(model->np_lobby_server) + "\npreferred_ip=" + address +
                           "\npreferred_port=" + clean_field(model->np_port) + "\n";
  binds_write_file_atomic(kSettingsPath, text);
}

void np_read_network_settings_from(LauncherModel *model, FILE *file) {
  if (!model || !file) return;
  char line[kLineBuffer];
  while (std::fgets(line, sizeof line, file)) read_line(model, line);
}

bool np_read_network_settings(LauncherModel *model) {
  if (!model) return false;
  FILE *f = platform_open_regular_file(kSettingsPath, SIZE_MAX, nullptr);
  if (!f) return false;
  np_read_network_settings_from(model, f);
  std::fclose(f);
  return true;
}
