// Shared pieces of the tool-chain pack tests: a fresh folder per test with
// the environment variables the pack code reads saved and restored, fake
// packs made of small scripts, and a tiny ustar writer for archives.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher/toolchain/toolchain_pack.h"
#include "platform/posix/platform_spawn.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace toolchain_test {

inline const char *const kWatchedVariables[] = {
    "PATH",     "HOME",      "VANTREL_TOOLCHAIN_DIR", "VANTREL_TOOLCHAIN_CACHE", "VANTREL_DATA_HOME",
    "LOCALAPPDATA", "XDG_DATA_HOME", "CC", "CXX", "SDL2_DIR", "ZLIB_ROOT", "PYTHONNOUSERSITE", "CMAKE",
    "PYTHON",
};

// Each test starts with none of the pack variables set (HOME too, so the
// user's own cache is never looked at) and PATH as it was; all of them are
// put back afterwards.
class ToolchainTest : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    for (const char *name : kWatchedVariables) {
      const char *v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      if (std::string(name) != "PATH") unsetenv(name);
    }
    toolchain_set_project_root("");
  }
  void TearDown() override {
    for (const auto &[name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    toolchain_set_project_root("");
    g_toolchain_root[0] = '\0';
    ScratchDir::TearDown();
  }

  // A file with `text`, its folders made; `exec` gives it mode 0755.
  static void put_file(const std::string &path, const std::string &text, bool exec = false) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(testsupport::write_text(path, text)) << path;
    ASSERT_EQ(chmod(path.c_str(), exec ? 0755 : 0644), 0);
  }
  // A pack: bin/cmake, plus bin/clang and bin/clang++ when asked.
  static void make_pack(const std::string &root, bool with_clang = false, const std::string &tag = "pack") {
    put_file(root + "/bin/cmake", "#!/bin/sh\necho " + tag + "\n", true);
    if (with_clang) {
      put_file(root + "/bin/clang", "#!/bin/sh\n", true);
      put_file(root + "/bin/clang++", "#!/bin/sh\n", true);
    }
  }
  static std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
  }
  static std::string found_under(const std::string &folder) {
    char out[1024];
    return resolve_pack_under(folder.c_str(), out, sizeof out) ? std::string(out) : std::string();
  }
  // Every path below the folder (links not followed), relative to it.
  std::set<std::string> tree() const {
    std::set<std::string> paths;
    for (auto it = std::filesystem::recursive_directory_iterator(dir_); it != std::filesystem::recursive_directory_iterator();
         ++it)
      paths.insert(std::filesystem::relative(it->path(), dir_).string());
    return paths;
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// One tar member as the writer lays it out.
struct TarMember {
  std::string name;
  char type = '0';
  std::string data;
  unsigned mode = 0644;
  std::string link;
  std::string prefix;
  long long claimed_size = -1;  // size written in the header; -1: the data's
};

inline void put_octal(std::string &h, size_t at, size_t width, unsigned long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llo", int(width - 1), v);
  h.replace(at, width - 1, buf, width - 1);
}

// A ustar archive of the members; with `end` false it stops after the last
// member's data (no padding, no end marker), as a cut-off download would.
inline std::string tar_of(const std::vector<TarMember> &members, bool end = true) {
  std::string out;
  for (const TarMember &m : members) {
    std::string h(512, '\0');
    h.replace(0, std::min<size_t>(m.name.size(), 100), m.name.substr(0, 100));
    put_octal(h, 100, 8, m.mode);
    put_octal(h, 108, 8, 0);
    put_octal(h, 116, 8, 0);
    put_octal(h, 124, 12, m.claimed_size >= 0 ? (unsigned long long)m.claimed_size : m.data.size());
    put_octal(h, 136, 12, 0);
    h[156] = m.type;
    h.replace(157, std::min<size_t>(m.link.size(), 100), m.link.substr(0, 100));
    h.replace(257, 6, std::string("ustar\0", 6));
    h.replace(263, 2, "00");
    h.replace(345, std::min<size_t>(m.prefix.size(), 155), m.prefix.substr(0, 155));
    h.replace(148, 8, 8, ' ');
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    char chk[8];
    std::snprintf(chk, sizeof chk, "%06o", sum);
    h.replace(148, 7, std::string(chk, 6) + '\0');
    out += h;
    out += m.data;
    if (end || &m != &members.back()) out.append((512 - m.data.size() % 512) % 512, '\0');
  }
  if (end) out.append(1024, '\0');
  return out;
}

// The members of a complete small pack.
inline std::vector<TarMember> pack_members(const std::string &tag, const std::string &top = "") {
  return {
      {top + "bin/", '5', "", 0755},
      {top + "bin/cmake", '0', "#!/bin/sh\necho " + tag + "\n", 0755},
      {top + "bin/clang", '0', "#!/bin/sh\n", 0755},
      {top + "bin/clang++", '0', "#!/bin/sh\n", 0755},
      {top + "vantrel-toolchain.json", '0', "{\"version\":\"" + tag + "\"}", 0644},
  };
}

// The tar text gzip-compressed into `path` by gzip itself.
inline bool write_tgz(const std::string &path, const std::string &tar) {
  const std::string plain = path + ".plain";
  if (!testsupport::write_text(plain, tar)) return false;
  PlatformSpawnOptions options;
  options.stdout_path = path.c_str();
  PlatformSpawnResult result;
  const bool ok = platform_spawn({"gzip", "-c", "--", plain}, options, &result) && result.exit_code == 0;
  std::remove(plain.c_str());
  return ok;
}

}  // namespace toolchain_test
