// A hostile peer's mod set and cosmetic allowlist (split at the input's
// first NUL byte) through the comparison and the adoption, inside a
// temporary selection, over a small catalogue in a throwaway mods root
// started once per process. Each run must leave the effective set as it
// found it, keep every status code and message in bounds, and write
// nothing but "state.toml" and only inside the mods root.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_quiet.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/mod_peer_c.h"
#include "modruntime/mod_plan_c.h"
#include "modruntime/mod_runtime_c.h"

namespace {

namespace fs = std::filesystem;

// A plain buffer rather than a string: the exit handler that removes the
// folder runs after static objects are gone.
char s_base[64];
const std::string kSha(64, 'a');

struct Layout {
  std::string base, mods, root;
  std::set<std::string> tree;  // every path below the root's "packages"
  bool cwd_state = false;      // a "state.toml" in the working folder at start
};

std::string head(const std::string &id, const std::string &version) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"P\"\n\n[[target]]\n" +
         "game_id = \"game\"\nrom_sha256 = \"" + kSha + "\"\n";
}

std::string feature(const std::string &id, bool on, const std::string &extra = "") {
  return "\n[[feature]]\nid = \"" + id + "\"\nname = \"F\"\ndefault_enabled = " + (on ? "true" : "false") + "\n" +
         extra;
}

void put(const fs::path &dir, const std::string &text) {
  fs::create_directories(dir);
  FILE *f = std::fopen((dir / "manifest.toml").c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) std::abort();
}

std::set<std::string> listing(const fs::path &dir, bool recursive) {
  std::set<std::string> out;
  if (recursive) {
    for (const auto &entry : fs::recursive_directory_iterator(dir)) out.insert(entry.path().string());
  } else {
    for (const auto &entry : fs::directory_iterator(dir)) out.insert(entry.path().filename().string());
  }
  return out;
}

// alpha: options on "speed", "turbo" needing beta's "main", and "paint", a
// cosmetic claim the manifests-only folder makes admissible; beta at two
// versions.
const Layout &layout() {
  static Layout l;
  if (!l.base.empty()) return l;
  // Memory-backed where there is one: every adoption syncs its save.
  std::snprintf(s_base, sizeof s_base, "%s", "/dev/shm/fuzz_mod_compare.XXXXXX");
  if (!mkdtemp(s_base)) {
    std::snprintf(s_base, sizeof s_base, "%s", "/tmp/fuzz_mod_compare.XXXXXX");
    if (!mkdtemp(s_base)) std::abort();
  }
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(s_base, ec);
  });
  l.base = s_base;
  l.mods = l.base + "/mods";
  l.root = l.mods + "/preloaded";
  const fs::path packages = fs::path(l.root) / "packages";
  put(packages / "alpha" / "1.0.0",
      head("alpha", "1.0.0") + feature("speed", false) + feature("turbo", true, "requires = \"beta/main\"\n") +
          feature("paint", true, "presentation_only = true\n") +
          "\n[[option]]\nfeature = \"speed\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\n"
          "default = 2\nmin = 0\nmax = 9\nstep = 1\n"
          "\n[[option]]\nfeature = \"speed\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\n"
          "default = \"fast\"\n[[option.choice]]\nvalue = \"fast\"\nlabel = \"Fast\"\n"
          "[[option.choice]]\nvalue = \"slow\"\nlabel = \"Slow\"\n"
          "\n[[option]]\nfeature = \"paint\"\nid = \"glow\"\nlabel = \"Glow\"\n");
  put(packages / "beta" / "1.0.0", head("beta", "1.0.0") + feature("main", false));
  put(packages / "beta" / "2.0.0", head("beta", "2.0.0") + feature("main", true) + feature("side", false));
  l.tree = listing(packages, true);
  l.cwd_state = fs::exists("state.toml");
  if (!Kestrune::mod_runtime_initialize(l.root, "game", kSha, nullptr)) std::abort();
  return l;
}

std::string effective_set() {
  std::vector<char> text(8192, '\0');
  const int length = snes_mod_runtime_effective_set_c(text.data(), int(text.size()));
  if (length <= 0 || size_t(length) >= text.size()) std::abort();
  return std::string(text.data());
}

// A message within its buffer, terminated, and for the codes the adoption
// passes on from the comparison no longer than that message's area allows.
void check_message(const char *message, size_t size, int code, bool from_adoption) {
  if (code < 0 || code > 4) std::abort();
  const void *end = std::memchr(message, '\0', size);
  if (!end) std::abort();
  const size_t length = size_t(static_cast<const char *>(end) - message);
  if ((code == 0) != (length == 0)) std::abort();
  if (from_adoption && code != 0 && code != 3 && length > 95) std::abort();
}

void check_tree(const Layout &l) {
  if (listing(l.base, false) != std::set<std::string>{"mods"}) std::abort();
  if (listing(l.mods, false) != std::set<std::string>{"preloaded"}) std::abort();
  for (const std::string &name : listing(l.root, false))
    if (name != "packages" && name != "state.toml") std::abort();
  if (listing(fs::path(l.root) / "packages", true) != l.tree) std::abort();
  if (!l.cwd_state && fs::exists("state.toml")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  fuzz_quiet_target_output(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Layout &l = layout();
  const std::string input(reinterpret_cast<const char *>(data), size);
  const size_t split = input.find('\0');
  const std::string host_set = input.substr(0, split);
  const std::string allowlist = split == std::string::npos ? std::string() : input.substr(split + 1);

  const std::string before = effective_set();
  snes_mod_runtime_set_cosmetic_allow_c(allowlist.c_str());
  if (snes_mod_runtime_begin_temporary_c() != 1) std::abort();

  char message[160];
  std::memset(message, 0x55, sizeof message);
  int code = snes_mod_runtime_check_set_c(host_set.c_str(), message, sizeof message);
  check_message(message, sizeof message, code, false);
  std::memset(message, 0x55, sizeof message);
  code = snes_mod_runtime_adopt_set_c(host_set.c_str(), message, sizeof message);
  check_message(message, sizeof message, code, true);

  snes_mod_runtime_end_temporary_c();
  if (Kestrune::state().temporary_active || !Kestrune::state().saved_selections.empty()) std::abort();
  char allow[8] = "x";
  if (snes_mod_runtime_get_cosmetic_allow_c(allow, sizeof allow) != 0 || allow[0] != '\0') std::abort();
  if (effective_set() != before) std::abort();
  check_tree(l);
  return 0;
}
