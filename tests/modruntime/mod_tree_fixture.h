// Small mods trees on disk: a temporary "mods/preloaded" root and package
// folders holding a minimal valid manifest (or any text) beside or below it.
#pragma once
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace modtest {

inline const std::string kSha(64, 'a');
inline constexpr const char *kGame = "game";

// A manifest the reader takes: one target of this game and one feature.
inline std::string manifest(const std::string &id, const std::string &version) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Pkg " + id +
         "\"\n\n[[target]]\ngame_id = \"" + std::string(kGame) + "\"\nrom_sha256 = \"" + kSha +
         "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n";
}

struct Tree {
  std::filesystem::path mods = std::filesystem::path(testsupport::make_temp_dir()) / "mods";
  std::filesystem::path root = mods / "preloaded";

  Tree() { std::filesystem::create_directories(root); }
  // `text` as "manifest.toml" in mods/<folder> (any depth below "mods").
  std::filesystem::path put(const std::string &folder, const std::string &text) const {
    const std::filesystem::path dir = mods / folder;
    std::filesystem::create_directories(dir);
    testsupport::write_text((dir / "manifest.toml").string(), text);
    return dir;
  }
  // An installed version: mods/preloaded/packages/<id_dir>/<version_dir>.
  std::filesystem::path install(const std::string &id_dir, const std::string &version_dir,
                                const std::string &text) const {
    return put("preloaded/packages/" + id_dir + "/" + version_dir, text);
  }
};

}  // namespace modtest
