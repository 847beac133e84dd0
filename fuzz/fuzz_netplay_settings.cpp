// Hostile "network settings" files through the reader, then the writer and
// the reader again: every field stays terminated within its size and free
// of line breaks, and what the writer makes of the fields reads back as the
// same fields less their control bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/netplay/netplay_settings.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

char s_dir[64];

template <size_t N>
std::string field(const char (&f)[N]) {
  const size_t n = strnlen(f, N);
  require(n < N);
  require(std::strpbrk(std::string(f, n).c_str(), "\r\n") == nullptr);
  return std::string(f, n);
}

std::string without_controls(const std::string &s) {
  std::string out;
  for (unsigned char c : s)
    if (c >= 0x20 && c != 0x7F) out.push_back(char(c));
  return out;
}

}  // namespace

// The writer's path is relative: each run writes inside a folder of its own
// and then returns, so that libFuzzer's own relative paths still hold.
static int s_home = -1;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::snprintf(s_dir, sizeof s_dir, "%s", "/dev/shm/fuzz_netplay_settings.XXXXXX");
  if (!mkdtemp(s_dir)) {
    std::snprintf(s_dir, sizeof s_dir, "%s", "/tmp/fuzz_netplay_settings.XXXXXX");
    if (!mkdtemp(s_dir)) std::abort();
  }
  s_home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s_home < 0) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(s_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto read = std::make_unique<LauncherModel>();
  std::memset(read.get(), 0, sizeof *read);
  if (FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb")) {
    np_read_network_settings_from(read.get(), f);
    std::fclose(f);
  } else if (size) {
    std::abort();
  }
  const std::string url = field(read->np_lobby_server), shown = field(read->np_host_address),
                    preferred = field(read->np_preferred_host_address), port = field(read->np_port);
  require(shown == preferred);

  if (chdir(s_dir) != 0) std::abort();
  np_save_network_settings(read.get());
  auto again = std::make_unique<LauncherModel>();
  std::memset(again.get(), 0, sizeof *again);
  const bool was_read = np_read_network_settings(again.get());
  if (fchdir(s_home) != 0) std::abort();
  require(was_read);
  require(field(again->np_lobby_server) == without_controls(url));
  require(field(again->np_preferred_host_address) == without_controls(preferred));
  require(field(again->np_host_address) == without_controls(shown));
  require(field(again->np_port) == without_controls(port));
  return 0;
}
