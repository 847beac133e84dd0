// A peer host's effective mod set against ours: the comparison that names
// the first thing missing or different, the adoption that makes our
// selection match and saves it, and the temporary bracket that puts the
// user's own selection back afterwards.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "modruntime/core/mod_manifest.h"
#include "modruntime/core/mod_plan.h"
#include "modruntime/core/mod_validate.h"
#include "modruntime/mod_peer_c.h"
#include "modruntime/mod_plan_c.h"

namespace Kestrune {

namespace {

// A local set this long or longer is refused rather than compared cut.
constexpr size_t kLocalSetArea = 4096;
// The adoption passes on a comparison message through an area of this size,
// so what reaches its caller is never longer than 95 characters.
constexpr uint32_t kCheckMessageArea = 96;

struct OptionToken {
  std::string text;  // the whole token, for the adoption's message
  std::string id, value;
};

struct HostLine {
  std::string package_id, version, feature_id;
  std::vector<OptionToken> options;
};

void put_message(char *message, uint32_t size, const std::string &text) {
  if (!message || size == 0) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One line of the host's text; false for lines that name nothing.
bool parse_line(std::string_view line, HostLine &out) {
  if (line.empty() || line == "(none)") return false;
  const size_t at = line.find('@');
  if (at == std::string_view::npos) return false;
  const size_t slash = line.find('/', at + 1);
  if (slash == std::string_view::npos) return false;
  out = HostLine{};
  out.package_id = std::string(line.substr(0, at));
  out.version = std::string(line.substr(at + 1, slash - at - 1));
  const std::string_view rest = line.substr(slash + 1);
  const size_t space = rest.find(' ');
  out.feature_id = std::string(rest.substr(0, space));
  if (space == std::string_view::npos) return true;
  const std::string_view options = rest.substr(space);
  size_t i = 0;
  while (i < options.size()) {
    while (i < options.size() && blank(options[i])) i++;
    const size_t start = i;
    while (i < options.size() && !blank(options[i])) i++;
    if (start == i) break;
    const std::string_view token = options.substr(start, i - start);
    const size_t equals = token.find('=');
    if (equals == std::string_view::npos) continue;
    out.options.push_back(
        {std::string(token), std::string(token.substr(0, equals)), std::string(token.substr(equals + 1))});
  }
  return true;
}

std::vector<HostLine> parse_set(const char *text) {
  std::vector<HostLine> lines;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    HostLine line;
    if (parse_line(rest.substr(0, end), line)) lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

const Package *installed_exactly(Runtime &runtime, const std::string &id, const std::string &version) {
  const auto versions = runtime.packages.find(id);
  if (versions == runtime.packages.end()) return nullptr;
  const auto package = versions->second.find(version);
  return package == versions->second.end() ? nullptr : &package->second;
}

int check_set(Runtime &runtime, const char *host_set, std::string &message) {
  if (!host_set) {
    message = "no set supplied";
    return 3;
  }
  std::vector<char> local(kLocalSetArea, '\0');
  const int length = snes_mod_runtime_effective_set_c(local.data(), int(local.size()));
  if (length < 0 || size_t(length) >= kLocalSetArea) {
    message = "local mod set too large to compare";
    return 4;
  }
  if (std::strlen(host_set) == size_t(length) && std::memcmp(host_set, local.data(), size_t(length)) == 0) {
    message.clear();
    return 0;
  }
  for (const HostLine &line : parse_set(host_set)) {
    const auto versions = runtime.packages.find(line.package_id);
    if (versions == runtime.packages.end() || versions->second.empty()) {
      message = "missing mod: " + line.package_id;
      return 1;
    }
    const Package *package = installed_exactly(runtime, line.package_id, line.version);
    if (!package) {
      message = line.package_id + " needs version " + line.version;
      return 2;
    }
    if (!find_feature(package->features, line.feature_id)) {
      message = line.package_id + " has no feature " + line.feature_id;
      return 3;
    }
    for (const OptionToken &token : line.options) {
      const Option *option = find_option(package->options, line.feature_id, token.id);
      if (!option) {
        message = line.package_id + " has no option " + token.id;
        return 3;
      }
      if (!validate_option_value(*option, token.value, nullptr)) {
        message = token.id + "=" + token.value + " not available here";
        return 3;
      }
    }
  }
  // Everything the host names is here, so the difference is in what is
  // switched on or set.
  message = "your selection differs; match the host's";
  return 3;
}

// Every feature that counts goes off first, so what stays on afterwards is
// exactly what the host runs (plus what is exempt, which the host's text
// leaves out by the same rule).
void switch_off_local(Runtime &runtime) {
  // A std::map keeps its iterators across the insertions the switching
  // makes, and entries added behind the cursor are visited too.
  for (auto selection = runtime.selections.begin(); selection != runtime.selections.end(); ++selection) {
    const std::string id = selection->first;
    const Package *package = selected_package(runtime, id);
    if (!package || package->builtin || package->features.empty()) continue;
    for (const Feature &feature : package->features) {
      if (feature_exempt(runtime, *package, feature)) continue;
      provider_feature_enable(nullptr, id.c_str(), feature.id.c_str(), 0);
    }
  }
}

int adopt_set(Runtime &runtime, const char *host_set, std::string &message) {
  if (!host_set) {
    message = "no set supplied";
    return 3;
  }
  char checked[kCheckMessageArea] = {};
  const int code = snes_mod_runtime_check_set_c(host_set, checked, sizeof checked);
  if (code != 3) {
    message = code == 0 ? std::string() : std::string(checked);
    return code;
  }
  // An unstarted runtime has no mods root of its own, and its save would
  // land in the working directory.
  if (!runtime.initialized) {
    message = "could not save the adopted settings";
    return 3;
  }
  switch_off_local(runtime);
  for (const HostLine &line : parse_set(host_set)) {
    if (installed_exactly(runtime, line.package_id, line.version))
      runtime.selections[line.package_id].version = line.version;
    if (!provider_feature_enable(nullptr, line.package_id.c_str(), line.feature_id.c_str(), 1)) {
      message = "could not enable " + line.package_id + "/" + line.feature_id;
      return 3;
    }
    for (const OptionToken &token : line.options) {
      if (!provider_feature_set_option(nullptr, line.package_id.c_str(), line.feature_id.c_str(), token.id.c_str(),
                                       token.value.c_str())) {
        message = "could not set " + token.text;
        return 3;
      }
    }
  }
  std::string error;
  if (!save_state(runtime, &error)) {
    runtime.last_error = error;
    message = runtime.last_error.empty() ? "could not save the adopted settings" : runtime.last_error;
    return 3;
  }
  message.clear();
  return 0;
}

}  // namespace

}  // namespace Kestrune

int snes_mod_runtime_check_set_c(const char *host_set, char *message, uint32_t size) {
  using namespace Kestrune;
  return mod_entry("snes_mod_runtime_check_set_c", 0, [&]() -> int {
    std::string text;
    const int code = check_set(state(), host_set, text);
    put_message(message, size, text);
    return code;
  });
}

int snes_mod_runtime_adopt_set_c(const char *host_set, char *message, uint32_t size) {
  using namespace Kestrune;
  return mod_entry("snes_mod_runtime_adopt_set_c", 0, [&]() -> int {
    std::string text;
    const int code = adopt_set(state(), host_set, text);
    put_message(message, size, text);
    return code;
  });
}

int snes_mod_runtime_begin_temporary_c() {
  using namespace Kestrune;
  return mod_entry("snes_mod_runtime_begin_temporary_c", 0, [&]() -> int {
    Runtime &runtime = state();
    if (!runtime.initialized) return 0;
    if (runtime.temporary_active) return 1;
    runtime.saved_selections = runtime.selections;
    runtime.temporary_active = true;
    return 1;
  });
}

void snes_mod_runtime_end_temporary_c() {
  using namespace Kestrune;
  mod_entry("snes_mod_runtime_end_temporary_c", 0, [&]() -> int {
    Runtime &runtime = state();
    if (!runtime.temporary_active) return 0;
    // Built aside, so a failure while copying leaves the temporary
    // selection in force untouched.
    std::map<std::string, PackageSelection> restored = runtime.saved_selections;
    for (const auto &[package_id, package] : runtime.selections)
      for (const auto &[feature_id, feature] : package.features)
        restored[package_id].features[feature_id].resources = feature.resources;
    runtime.selections.swap(restored);
    runtime.saved_selections.clear();
    runtime.temporary_active = false;
    // The plan frozen by the last commit may belong to the temporary set;
    // plug-ins wait for a new commit.
    runtime.committed = Validation{};
    runtime.cosmetic_allowlist.clear();
    refresh_validation();
    return 0;
  });
}
