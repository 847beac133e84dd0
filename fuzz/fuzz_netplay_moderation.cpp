// Hostile "moderation.ini" files through the moderation list's reader, then
// written and read back until the text settles: whatever was read obeys the
// list's limits, the written file starts with its header, and a file the
// launcher wrote from a list it read itself reads back as the same list
// and writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "launcher/netplay/netplay_moderation.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// A plain buffer: the exit handler that removes the folder runs after
// static objects are gone.
char s_dir[64];

const char *scratch_dir() {
  if (!s_dir[0]) {
    std::snprintf(s_dir, sizeof s_dir, "%s", "/dev/shm/fuzz_netplay_moderation.XXXXXX");
    if (!mkdtemp(s_dir)) {
      std::snprintf(s_dir, sizeof s_dir, "%s", "/tmp/fuzz_netplay_moderation.XXXXXX");
      if (!mkdtemp(s_dir)) std::abort();
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(s_dir, ec);
    });
  }
  return s_dir;
}

using Entry = std::tuple<std::string, std::string, int>;

std::vector<Entry> listed() {
  std::vector<Entry> out;
  const int n = zazuro_moderation_count();
  require(n >= 0 && n <= kModerationMaxEntries);
  for (int i = 0; i < n; ++i) {
    char id[kModerationIdSize], label[kModerationLabelSize];
    int level = 0;
    require(zazuro_moderation_get(i, id, sizeof id, label, sizeof label, &level) == 1);
    const size_t id_length = std::strlen(id);
    require(id_length > 0 && id_length < kModerationIdSize);
    require(level == kModerationIgnored || level == kModerationBlocked);
    out.emplace_back(id, label, level);
  }
  require(zazuro_moderation_get(n, nullptr, 0, nullptr, 0, nullptr) == 0);
  return out;
}

std::string slurp(const std::string &path) {
  std::string text;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

void spit(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string dir = scratch_dir();
  const std::string path = dir + "/moderation.ini";
  spit(path, data, size);
  require(zazuro_moderation_load(dir.c_str()) == 0);
  listed();

  // The blocked text agrees with the list, whole or cut.
  std::vector<char> full(kModerationMaxEntries * kModerationIdSize + 1);
  const int length = zazuro_moderation_blocked_list(full.data(), full.size());
  require(length >= 0 && size_t(length) == std::strlen(full.data()));
  char small[16];
  require(zazuro_moderation_blocked_list(small, sizeof small) == length);
  require(std::strncmp(small, full.data(), std::strlen(small)) == 0);

  // Read labels may end in a space once cut, which the next read trims:
  // from the second written file on, the text holds still.
  std::string previous;
  std::vector<Entry> previous_list;
  for (int round = 0; round < 3; ++round) {
    require(zazuro_moderation_save() == 0);
    const std::string written = slurp(path);
    require(written.rfind("# Players you have chosen not to hear from", 0) == 0);
    require(zazuro_moderation_load(dir.c_str()) == 0);
    const std::vector<Entry> list = listed();
    if (round == 2) {
      require(written == previous);
      require(list == previous_list);
    }
    previous = written;
    previous_list = list;
  }
  return 0;
}
