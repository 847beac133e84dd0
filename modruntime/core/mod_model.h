// The in-memory records of one installed version of a mod package, filled
// by the manifest reader and the package scan and read-only afterwards, and
// the value rules every part of the mod runtime applies to their ids and
// digests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Kestrune {

struct Target {
  std::string game_id;
  std::string rom_sha256;
};

struct Feature {
  std::string id;
  std::string name;
  std::string description;
  std::string group = "General";
  bool default_enabled = false;
  bool experimental = false;
  bool presentation_only = false;
  std::vector<std::string> plugins;
  std::vector<std::string> requires_;  // "package/feature" references
};

enum class OptionType : int32_t { boolean = 0, choice = 1, integer = 2 };

struct Choice {
  std::string value;
  std::string label;
};

struct Option {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group;
  OptionType type = OptionType::boolean;
  std::string default_value = "false";
  int64_t min = 0;
  int64_t max = 1;
  int64_t step = 1;
  std::vector<Choice> choices;
};

struct Resource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string format;
  std::string identity;
  std::string normalized_sha1;
  std::string normalized_sha256;
  std::string shared_key;
  std::string file_patterns;
  std::string file_description;
  int64_t size = 0;
  bool required = true;
  std::string sha256;
};

struct BootPoke {
  uint32_t address = 0;
  uint8_t value = 0;
};

struct VariantRow {
  std::string feature;
  std::string id;
  std::string display_name;  // the id when not declared
  std::string module;
  std::string save_namespace;  // the id when not declared
  std::string selector_group;
  int64_t selector_order = 0;
  bool has_selector_wram = false;
  uint32_t selector_wram_address = 0;
  uint8_t selector_wram_value = 0;
  std::string source_rom;
  std::string patch;
  std::vector<BootPoke> boot_pokes;
  uint32_t boot_entry = 0;
};

struct PatchRow {
  std::string feature;
  std::string id;
  std::string file;
  std::string target_sha256;
};

struct Package {
  bool builtin = false;
  int32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::string description;
  std::string license;
  std::filesystem::path root;
  std::vector<Target> targets;
  std::vector<Feature> features;
  std::vector<Option> options;
  std::vector<Resource> resources;
  std::vector<VariantRow> variants;
  std::vector<PatchRow> patches;
};

// 1 to 96 bytes of a-z, 0-9, "-", "." and "_", neither end a ".".
bool valid_id(const std::string &text);
// Exactly 64 (40) characters of 0-9 and a-f.
bool valid_sha256(const std::string &text);
bool valid_sha1(const std::string &text);
// Format "folder" or "directory".
bool resource_is_directory(const Resource &resource);

// The first row with the ids, byte for byte, in manifest order; null when none.
const Feature *find_feature(const std::vector<Feature> &features, const std::string &feature_id);
const Option *find_option(const std::vector<Option> &options, const std::string &feature_id,
                          const std::string &option_id);
const Resource *find_resource(const std::vector<Resource> &resources, const std::string &feature_id,
                              const std::string &resource_id);

}  // namespace Kestrune
