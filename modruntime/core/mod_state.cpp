// The persisted selection "state.toml": a forgiving line reader (anything it
// does not understand is skipped, never an error) and the writer whose text
// the world renderer's own start-up scan also reads.
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "modruntime/core/mod_manifest.h"
#include "modruntime/core/mod_model.h"
#include "modruntime/core/mod_paths.h"
#include "modruntime/core/mod_runtime.h"

namespace Kestrune {

namespace {

enum class Section { none, package, feature, feature_values, resource, shared_resource };

// The line, string and boolean rules are the manifest reader's own.

class StateReader {
 public:
  explicit StateReader(Runtime &runtime) : runtime_(runtime) {}

  // Views into the file's bytes: a huge line costs no copies.
  void line(std::string_view raw) {
    const std::string_view text = trim(strip_comment(raw));
    if (text.empty()) return;
    if (header(text)) return;
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos || section_ == Section::none) return;
    key(std::string(trim(text.substr(0, eq))), trim(text.substr(eq + 1)));
  }

 private:
  bool header(std::string_view text) {
    if (text == "[[package]]") {
      enter(Section::package);
    } else if (text == "[[feature]]") {
      enter(Section::feature);
    } else if (text == "[feature.values]") {
      section_ = Section::feature_values;
    } else if (text == "[[resource]]") {
      enter(Section::resource);
    } else if (text == "[[shared_resource]]") {
      section_ = Section::shared_resource;
      res_.clear();
    } else {
      return false;
    }
    return true;
  }

  void enter(Section section) {
    section_ = section;
    pkg_.clear();
    feat_.clear();
    res_.clear();
  }

  PackageSelection &package() { return runtime_.selections[pkg_]; }
  FeatureSelection &feature() { return runtime_.selections[pkg_].features[feat_]; }

  void key(const std::string &name, std::string_view value) {
    std::string text;
    bool flag = false;
    switch (section_) {
      case Section::package:
        if (name == "id" && parse_string(value, text)) {
          pkg_ = text;
          package();
        } else if (name == "version" && parse_string(value, text)) {
          if (!pkg_.empty()) package().version = text;
        }
        break;
      case Section::feature:
        if (name == "package_id" && parse_string(value, text)) {
          pkg_ = text;
          package();
        } else if (name == "id" && parse_string(value, text)) {
          feat_ = text;
          if (!pkg_.empty()) feature();
        } else if (name == "enabled" && parse_bool(value, flag)) {
          if (!pkg_.empty() && !feat_.empty()) {
            FeatureSelection &f = feature();
            f.enabled = flag;
            f.enabled_set = true;
          }
        }
        break;
      case Section::feature_values:
        if (parse_string(value, text) && !pkg_.empty() && !feat_.empty()) feature().values[name] = text;
        break;
      case Section::resource:
        if (name == "package_id" && parse_string(value, text)) {
          pkg_ = text;
          package();
        } else if (name == "feature_id" && parse_string(value, text)) {
          feat_ = text;
          if (!pkg_.empty()) feature();
        } else if (name == "id" && parse_string(value, text)) {
          res_ = text;
          if (!pkg_.empty() && feat_.empty()) claim_resource();
          if (!pkg_.empty() && !feat_.empty()) feature().resources.try_emplace(res_);
        } else if (name == "path" && parse_string(value, text)) {
          if (!pkg_.empty() && !feat_.empty() && !res_.empty()) feature().resources[res_] = text;
        }
        break;
      case Section::shared_resource:
        if (name == "id" && parse_string(value, text)) {
          res_ = text;
        } else if (name == "path" && parse_string(value, text)) {
          if (!res_.empty()) runtime_.shared_resources[res_] = text;
        }
        break;
      case Section::none:
        break;
    }
  }

  // A block that names no feature belongs to the first feature of the
  // package's selected version that declares the resource.
  void claim_resource() {
    const Package *selected = selected_package(runtime_, pkg_);
    if (!selected) return;
    for (const Feature &f : selected->features) {
      if (find_resource(selected->resources, f.id, res_)) {
        feat_ = f.id;
        feature();
        return;
      }
    }
  }

  Runtime &runtime_;
  Section section_ = Section::none;
  std::string pkg_, feat_, res_;
};

void put(std::string &out, const char *piece, const std::string &text) {
  out += piece;
  out += quote_toml(text);
}

std::string layout(const std::map<std::string, PackageSelection> &selections,
                   const std::map<std::string, std::string> &shared) {
  std::string out = "format_version = 1\n";
  for (const auto &[id, path] : shared) {
    put(out, "\n[[shared_resource]]\nid = ", id);
    put(out, "\npath = ", path);
    out += "\n";
  }
  // No installed package or feature has an id that fails the id rule, and
  // one written out could be read as another's line by the world
  // renderer's scan, so such selections are not kept.
  for (const auto &[id, package] : selections) {
    if (!valid_id(id)) continue;
    put(out, "\n[[package]]\nid = ", id);
    put(out, "\nversion = ", package.version);
    out += "\n";
  }
  for (const auto &[package_id, package] : selections) {
    if (!valid_id(package_id)) continue;
    for (const auto &[feature_id, feature] : package.features) {
      if (!valid_id(feature_id)) continue;
      put(out, "\n[[feature]]\npackage_id = ", package_id);
      put(out, "\nid = ", feature_id);
      out += feature.enabled ? "\nenabled = true\n" : "\nenabled = false\n";
      // A key is written bare, so only a proper id may go out: anything
      // else could pass for a table line to the world renderer's scan.
      bool values_header = false;
      for (const auto &[key, value] : feature.values) {
        if (!valid_id(key)) continue;
        if (!values_header) {
          out += "\n[feature.values]\n";
          values_header = true;
        }
        out += key;
        put(out, " = ", value);
        out += "\n";
      }
      for (const auto &[resource_id, path] : feature.resources) {
        if (path.empty()) continue;
        put(out, "\n[[resource]]\npackage_id = ", package_id);
        put(out, "\nfeature_id = ", feature_id);
        put(out, "\nid = ", resource_id);
        put(out, "\npath = ", path);
        out += "\n";
      }
    }
  }
  return out;
}

// Files chosen during a temporary set persist; everything else comes from
// the user's own set.
std::map<std::string, PackageSelection> selections_to_write(const Runtime &runtime) {
  if (!runtime.temporary_active) return runtime.selections;
  std::map<std::string, PackageSelection> out = runtime.saved_selections;
  for (const auto &[package_id, package] : runtime.selections) {
    for (const auto &[feature_id, feature] : package.features) {
      out[package_id].features[feature_id].resources = feature.resources;
    }
  }
  return out;
}

bool fail(std::string *error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

bool write_all(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

}  // namespace

std::string quote_toml(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c); break;
    }
  }
  out += "\"";
  return out;
}

bool load_state(Runtime &runtime, std::string *error) {
  runtime.selections.clear();
  runtime.shared_resources.clear();
  const std::filesystem::path path = runtime.root / "state.toml";
  std::error_code ec;
  const PathKind kind = ModPaths::kind(path, ec);
  if (kind == PathKind::none && !ec) return true;
  if (kind != PathKind::file) return fail(error, "cannot read mod state");
  std::vector<uint8_t> bytes;
  std::string message;
  if (!read_file(path, bytes, &message)) {
    if (message == "archive is too large") return fail(error, message);
    // A read that stopped in the middle keeps what came in; any other
    // refusal means the file would not open.
    if (message.rfind("cannot read ", 0) != 0) return fail(error, "cannot read mod state");
  }
  StateReader reader(runtime);
  const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    reader.line(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

bool save_state(Runtime &runtime, std::string *error) {
  const std::string text = layout(selections_to_write(runtime), runtime.shared_resources);
  std::error_code ec;
  ModPaths::create_directories(runtime.root, ec);

  const std::string temp = ModPaths::for_io(runtime.root / "state.toml.tmp");
  const std::string final_path = ModPaths::for_io(runtime.root / "state.toml");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(error, "cannot write mod state");
  // Synced before the rename, so a crash leaves the old file or the whole
  // new one, never a short one under the real name.
  bool ok = write_all(fd, text);
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) return fail(error, "cannot finish writing mod state");

  // The old file is never removed to make room: when the rename is refused
  // it stays as it was.
  if (::rename(temp.c_str(), final_path.c_str()) != 0) {
    const int code = errno;
    return fail(error, "cannot publish mod state: " + std::generic_category().message(code));
  }
  return true;
}

}  // namespace Kestrune
