// Hostile ".snesmod" archives through the installer into a throwaway mods
// root, replacing on every second run. Whatever the bytes, nothing may land
// beside the mods root, nothing but "packages" may stay inside it (no staging
// or replaced folder), and every entry below it must be a plain file or
// folder whose real path lies inside it: no member may escape through a
// link or a parent element.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/fuzz_quiet.h"
#include "modruntime/archive/zip_archive.h"
#include "modruntime/core/mod_model.h"
#include "modruntime/core/mod_runtime.h"

namespace {

namespace fs = std::filesystem;

// A plain buffer rather than a path: the exit handler that removes the
// folder runs after static objects are gone.
char s_base[64];
uint64_t s_runs = 0;

void require(bool condition) {
  if (!condition) std::abort();
}

const char *scratch_base() {
  if (!s_base[0]) {
    std::snprintf(s_base, sizeof s_base, "%s", "/dev/shm/fuzz_zip_install.XXXXXX");
    if (!mkdtemp(s_base)) {
      std::snprintf(s_base, sizeof s_base, "%s", "/tmp/fuzz_zip_install.XXXXXX");
      require(mkdtemp(s_base) != nullptr);
    }
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(s_base, ec);
    });
  }
  return s_base;
}

bool inside(const fs::path &real, const fs::path &root) {
  auto r = root.begin();
  for (auto p = real.begin(); r != root.end(); ++p, ++r)
    if (p == real.end() || *p != *r) return false;
  return true;
}

void check_tree(const fs::path &base, const fs::path &root, const fs::path &archive) {
  for (const auto &entry : fs::directory_iterator(base))
    require(entry.path() == root || entry.path() == archive);
  // Refused before the staging step, the mods root is not even made.
  if (!fs::exists(root)) return;
  for (const auto &entry : fs::directory_iterator(root)) require(entry.path().filename() == "packages");
  const fs::path real_root = fs::canonical(root);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::file_status status = fs::symlink_status(it->path());
    require(fs::is_regular_file(status) || fs::is_directory(status));
    require(inside(fs::canonical(it->path()), real_root));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  fuzz_quiet_target_output(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const fs::path base = scratch_base();
  const fs::path root = base / "root";
  const fs::path archive = base / "in.snesmod";
  Kestrune::state().root = root;
  {
    FILE *f = std::fopen(archive.c_str(), "wb");
    require(f != nullptr);
    require(size == 0 || std::fwrite(data, 1, size, f) == size);
    require(std::fclose(f) == 0);
  }
  const bool replace = (s_runs++ & 1) != 0;
  std::string id = "-", version = "-", error;
  bool ok = false, threw = false;
  try {
    ok = Kestrune::install_archive(archive, id, version, error, replace);
  } catch (const fs::filesystem_error &) {
    // The existence check of the destination may fail (a version too long
    // for one folder name); staging must be gone all the same.
    threw = true;
  }
  if (ok) {
    require(Kestrune::valid_id(id) && !version.empty());
    require(fs::is_regular_file(fs::symlink_status(root / "packages" / id / version / "manifest.toml")));
  } else {
    require(id == "-" && version == "-" && (threw || !error.empty()));
  }
  check_tree(base, root, archive);
  // An installed version stays for the next run, which replaces.
  if (replace) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return 0;
}
