// Hostile selection files: the mod runtime's reader, the wide view's own
// start-up scan over the same bytes, and a write, read and write again that
// must give the same bytes twice, with the written wide-view switch read
// back by the scan as it was stored.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/world/world_switch.h"
#include "modruntime/core/mod_runtime.h"

namespace {

// A plain buffer rather than a string: the exit handler that removes the
// folder runs after static objects are gone.
char s_root[64];

const char *scratch_root() {
  if (!s_root[0]) {
    // Memory-backed where there is one: every save syncs its file.
    std::snprintf(s_root, sizeof s_root, "%s", "/dev/shm/fuzz_mod_state.XXXXXX");
    if (!mkdtemp(s_root)) {
      std::snprintf(s_root, sizeof s_root, "%s", "/tmp/fuzz_mod_state.XXXXXX");
      if (!mkdtemp(s_root)) std::abort();
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(s_root, ec);
    });
  }
  return s_root;
}

// A package whose selected version declares resource "music" under its
// second feature, so blocks without a feature id have one to land on.
void install(Kestrune::Runtime &r) {
  Kestrune::Package p;
  p.id = "pk";
  p.version = "1.0";
  p.features = {{"plain"}, {"audio"}};
  p.resources.push_back({});
  p.resources.back().feature = "audio";
  p.resources.back().id = "music";
  r.packages["pk"]["1.0"] = p;
}

std::string slurp(const std::string &path) {
  std::string out;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) std::abort();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

void spit(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
}

bool scan(const std::string &bytes, bool on) {
  if (bytes.empty()) return on;
  FILE *f = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
  if (!f) std::abort();
  const bool out = QelWorldScanSelection(f, on);
  std::fclose(f);
  return out;
}

// A quote inside an id could end the scan's quoted match early; ids the
// runtime works with are plain, so only such files are held to the switch.
bool plain_ids(const Kestrune::Runtime &r) {
  for (const auto &[id, p] : r.selections) {
    if (id.find('"') != std::string::npos) return false;
    for (const auto &f : p.features)
      if (f.first.find('"') != std::string::npos) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string root = scratch_root();
  const std::string path = root + "/state.toml";
  spit(path, data, size);
  (void)scan(std::string(reinterpret_cast<const char *>(data), size), true);

  Kestrune::Runtime first;
  first.root = root;
  install(first);
  if (!Kestrune::load_state(first, nullptr)) return 0;  // only past the read bound
  if (!Kestrune::save_state(first, nullptr)) std::abort();
  const std::string written = slurp(path);

  Kestrune::Runtime second;
  second.root = root;
  install(second);
  if (!Kestrune::load_state(second, nullptr) || !Kestrune::save_state(second, nullptr)) std::abort();
  if (slurp(path) != written) std::abort();

  if (plain_ids(second)) {
    for (const bool by_default : {true, false}) {
      bool expected = by_default;
      const auto p = second.selections.find("qel.graphics");
      if (p != second.selections.end()) {
        const auto f = p->second.features.find("wide_view");
        if (f != p->second.features.end()) expected = f->second.enabled;
      }
      if (scan(written, by_default) != expected) std::abort();
    }
  }
  return 0;
}
