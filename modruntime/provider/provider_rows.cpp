// The provider's read operations: the package, version, feature, option,
// choice, diagnostic and resource rows the launcher lists, and the last
// error. Each row is built in a local record and copied out only when it is
// complete, so a refusal or an exception leaves the caller's row as it was.
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/zazuro_launcher.h"
#include "modruntime/core/mod_resources.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/core/mod_validate.h"
#include "modruntime/provider/provider_ops.h"

namespace Kestrune {

namespace {

// Cut to the field, always terminated.
template <size_t N>
void put(char (&field)[N], const std::string &text) {
  // At most N - 1 bytes are copied, leaving the last place for the terminator: with an 8-byte
  // field, a 10-byte text keeps its first 7 bytes and the zero goes to index 7, while a 3-byte
  // text ends at index 3. The cut counts bytes, not characters.
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Clearing the whole record, padding included, means a field the reader does not set reaches the
// launcher as 0 or as an empty text. Row has to be a plain C record for memset to be valid on it.
template <typename Row>
Row zeroed() {
  Row row;
  std::memset(&row, 0, sizeof row);
  return row;
}

// A package keeps the options of all its features in one list, told apart by the feature id they
// carry. The count uses the same match as the walk in provider_feature_option_get, so indexes 0 to
// count - 1 each find an option there.
int32_t options_of(const Package &package, const std::string &feature_id) {
  int32_t count = 0;
  for (const Option &option : package.options) count += option.feature == feature_id ? 1 : 0;
  return count;
}

// The first diagnostic of the latest validation about the package (and,
// when given, the feature).
bool needs_attention(const Runtime &runtime, const std::string &package_id, const std::string *feature_id) {
  for (const Diagnostic &d : runtime.validation.diagnostics) {
    // With a null feature_id the package id alone decides, so a diagnostic about one feature also
    // marks the package's own row.
    if (d.package_id == package_id && (!feature_id || d.feature_id == *feature_id)) return true;
  }
  return false;
}

// The selected package of the id and its feature; both null when either is
// missing.
std::pair<const Package *, const Feature *> selected_feature(Runtime &runtime, const char *package_id,
                                                             const char *feature_id) {
  const Package *package = selected_package(runtime, package_id);
  if (!package) return {nullptr, nullptr};
  const Feature *feature = find_feature(package->features, feature_id);
  if (!feature) return {nullptr, nullptr};
  return {package, feature};
}

// Keeps the package's order, so an index below the count from provider_feature_resource_count
// names the same resource in provider_feature_resource_get. The pointers lead into
// package.resources and hold only while that list is unchanged.
std::vector<const Resource *> resources_of(const Package &package, const std::string &feature_id) {
  std::vector<const Resource *> list;
  for (const Resource &resource : package.resources) {
    if (resource.feature == feature_id) list.push_back(&resource);
  }
  return list;
}

// The "Requires <label>." sentences appended to a feature's description.
std::string with_requirements(Runtime &runtime, const Feature &feature) {
  std::string text = feature.description;
  for (const std::string &requirement : feature.requires_) {
    // The leading space is left out only when nothing precedes it. "Adds maps." with the labels A
    // and B becomes "Adds maps. Requires A. Requires B."; an empty description gives "Requires A.
    // Requires B."
    text += text.empty() ? "Requires " : " Requires ";
    text += requirement_label(runtime, requirement);
    text += ".";
  }
  return text;
}

// A file the launcher did not choose: what a plug-in's resolver offers,
// else the MSU-1 pack folder beside "mods". Empty when nothing was found.
std::string found_automatically(const Runtime &runtime, const std::string &package_id,
                                const std::string &feature_id, const Resource &resource) {
  const SnesModResourceResolverFn *resolver = find_resource_resolver(package_id, feature_id, resource.id);
  // Both the entry and the function it holds are checked, since calling through an empty one would
  // crash.
  if (resolver && *resolver) {
    char buffer[1024];
    // Emptied beforehand, so a resolver that answers nonzero without writing anything counts as
    // having found nothing, not as offering stack garbage.
    buffer[0] = '\0';
    const int answer = (*resolver)(buffer, sizeof buffer);
    // A resolver may fill the buffer to the brim without a terminator.
    buffer[sizeof buffer - 1] = '\0';
    // A zero answer or an empty text is not final: control goes on to the pack folder below.
    if (answer != 0 && buffer[0] != '\0') return buffer;
  }
  // The folder search serves this one identity; for other resources the resolver was the only
  // automatic source.
  if (resource.identity != "snes.msu1.pack") return "";
  // The program's own root is relative ("mods/preloaded"); taken as it is,
  // the pack's parent would be empty and the status would name no folder.
  std::error_code absolute_error;
  std::filesystem::path root = std::filesystem::absolute(runtime.root, absolute_error);
  if (absolute_error) root = runtime.root;
  // A root written with a trailing separator has an empty last component, and its first
  // parent_path only drops that separator. Without this step "/game/mods/preloaded/" would climb
  // one level too few and look for "/game/mods/msu1".
  if (root.filename().empty()) root = root.parent_path();
  // Two steps up from the root: "/game/mods/preloaded" gives "/game/mods", then "/game", so the
  // pack is "/game/msu1".
  const std::filesystem::path pack = root.parent_path().parent_path() / "msu1";
  std::error_code error;
  // The error_code form does not throw, so an absent or unreadable folder simply means nothing was
  // found.
  if (!std::filesystem::is_directory(pack, error) || error) return "";
  return pack.string();
}

}  // namespace

// The list is built anew here and in provider_package_get, so an index matches this count only
// while the mod set and its selection stay unchanged between the calls.
int provider_package_count(void *) {
  return mod_entry("provider_package_count", 0, []() -> int { return int(visible_packages(state()).size()); });
}

int provider_package_get(void *, int index, ZazuroLauncherCModPackage *row) {
  return mod_entry("provider_package_get", 0, [&]() -> int {
    if (!row || index < 0) return 0;
    Runtime &runtime = state();
    const std::vector<const Package *> list = visible_packages(runtime);
    // The cast is sound because negative indexes were refused above; -1 would otherwise turn into
    // a huge size_t.
    if (size_t(index) >= list.size()) return 0;
    const Package &package = *list[size_t(index)];
    auto out = zeroed<ZazuroLauncherCModPackage>();
    put(out.id, package.id);
    put(out.version, package.version);
    put(out.name, package.name);
    put(out.author, package.author);
    put(out.description, package.description);
    put(out.license, package.license);
    out.removable = package.builtin ? 0 : 1;
    // One feature that is on makes the whole package enabled. Options are summed through the
    // features, so an option naming a feature the package lacks is not counted.
    for (const Feature &feature : package.features) {
      if (feature_state(runtime, package, feature)) out.enabled = 1;
      out.option_count += options_of(package, feature.id);
    }
    out.needs_attention = needs_attention(runtime, package.id, nullptr) ? 1 : 0;
    // A pending diagnostic outranks the on/off state in the text; out.enabled still tells the
    // launcher which it is.
    put(out.status, out.needs_attention ? "Needs attention" : out.enabled ? "Enabled" : "Installed");
    *row = out;
    return 1;
  });
}

// Packages carry no options of their own: every option belongs to a feature.
int provider_option_get(void *, const char *, int, ZazuroLauncherCModOption *) { return 0; }
int provider_choice_get(void *, const char *, const char *, int, ZazuroLauncherCModChoice *) { return 0; }

// Counts all installed versions of the id, not just the selected one. The lookup uses find because
// operator[] would add an empty entry for an unknown id.
int provider_version_count(void *, const char *package_id) {
  return mod_entry("provider_version_count", 0, [&]() -> int {
    if (!package_id) return 0;
    const Runtime &runtime = state();
    const auto installed = runtime.packages.find(package_id);
    return installed == runtime.packages.end() ? 0 : int(installed->second.size());
  });
}

int provider_version_get(void *, const char *package_id, int index, ZazuroLauncherCModVersion *row) {
  return mod_entry("provider_version_get", 0, [&]() -> int {
    if (!package_id || !row || index < 0) return 0;
    Runtime &runtime = state();
    const auto installed = runtime.packages.find(package_id);
    if (installed == runtime.packages.end() || size_t(index) >= installed->second.size()) return 0;
    // The map keeps versions in byte order of their texts.
    auto version = installed->second.begin();
    // The bound check above keeps this short of end(). Byte order is not numeric order: of "1.9"
    // and "1.10", index 0 is "1.10", because '1' sorts before '9'.
    std::advance(version, index);
    auto out = zeroed<ZazuroLauncherCModVersion>();
    put(out.version, version->first);
    // Only the selected version's features can be on.
    out.idle = 1;
    // The row starts as idle and unselected. If it is the selected version, the first feature
    // found on clears idle and ends the search; other versions keep idle at 1.
    const Package *selected = selected_package(runtime, package_id);
    if (selected && selected->version == version->first) {
      out.selected = 1;
      for (const Feature &feature : selected->features) {
        if (!feature_state(runtime, *selected, feature)) continue;
        out.idle = 0;
        break;
      }
    }
    *row = out;
    return 1;
  });
}

// The pointer leads into the runtime's own string, so it holds only until last_error is next
// changed; a caller that needs the text longer must copy it.
const char *provider_error(void *) { return state().last_error.c_str(); }

// One index runs across the features of all listed packages, so each row from provider_feature_get
// carries its package id as well.
int provider_feature_count(void *) {
  return mod_entry("provider_feature_count", 0, []() -> int { return int(selected_features(state()).size()); });
}

int provider_feature_get(void *, int index, ZazuroLauncherCModFeature *row) {
  return mod_entry("provider_feature_get", 0, [&]() -> int {
    if (!row || index < 0) return 0;
    Runtime &runtime = state();
    const std::vector<FeatureRef> list = selected_features(runtime);
    if (size_t(index) >= list.size()) return 0;
    const Package &package = *list[size_t(index)].package;
    const Feature &feature = *list[size_t(index)].feature;
    auto out = zeroed<ZazuroLauncherCModFeature>();
    put(out.id, feature.id);
    put(out.package_id, package.id);
    put(out.version, package.version);
    put(out.package_name, package.name);
    put(out.name, feature.name);
    put(out.author, package.author);
    put(out.description, with_requirements(runtime, feature));
    put(out.group, feature.group);
    const bool on = feature_state(runtime, package, feature);
    out.enabled = on ? 1 : 0;
    out.maturity = feature.experimental ? 1 : 0;
    out.option_count = options_of(package, feature.id);
    // Passing the feature's id narrows the check, so a diagnostic about a sibling feature does not
    // mark this row.
    out.needs_attention = needs_attention(runtime, package.id, &feature.id) ? 1 : 0;
    // The built-in package's status names where the coverage setting came from, and it does so
    // even when needs_attention is set; other packages let attention replace the on/off text. Its
    // row asks to be hidden while off unless coverage is exposed.
    if (package.builtin) {
      out.hidden_unless_enabled = coverage_exposed() ? 0 : 1;
      put(out.status, std::string(on ? "Capturing" : "Disabled") + " (" + coverage_setting_source() + ")");
    } else {
      put(out.status, out.needs_attention ? "Needs attention" : on ? "Enabled" : "Disabled");
    }
    *row = out;
    return 1;
  });
}

int provider_feature_option_get(void *, const char *package_id, const char *feature_id, int index,
                                ZazuroLauncherCModOption *row) {
  return mod_entry("provider_feature_option_get", 0, [&]() -> int {
    if (!package_id || !feature_id || !row || index < 0) return 0;
    Runtime &runtime = state();
    const auto [package, feature] = selected_feature(runtime, package_id, feature_id);
    if (!package) return 0;
    const Option *option = nullptr;
    int seen = 0;
    for (const Option &candidate : package->options) {
      if (candidate.feature != feature->id) continue;
      // seen advances only on this feature's options. With options belonging to a, b, a and index
      // 1 for a, the first is passed with seen at 0, b is skipped, and the third matches with seen
      // at 1.
      if (seen++ == index) {
        option = &candidate;
        break;
      }
    }
    if (!option) return 0;
    auto out = zeroed<ZazuroLauncherCModOption>();
    put(out.id, option->id);
    put(out.label, option->label);
    put(out.help, option->description);
    put(out.group, option->group);
    put(out.default_value, option->default_value);
    // The value in force now, next to the declared default above, so the launcher can show both.
    put(out.value, option_value(runtime, *package, *feature, *option));
    // Boolean is 0, choice is 1 and every other type is 2. The bounds and the step below are
    // copied whatever the type.
    out.kind = option->type == OptionType::boolean ? 0 : option->type == OptionType::choice ? 1 : 2;
    out.min = option->min;
    out.max = option->max;
    out.step = option->step;
    // The upper bound for the index of provider_feature_choice_get, which reads the same choices
    // list.
    out.choice_count = int32_t(option->choices.size());
    *row = out;
    return 1;
  });
}

int provider_feature_choice_get(void *, const char *package_id, const char *feature_id, const char *option_id,
                                int index, ZazuroLauncherCModChoice *row) {
  return mod_entry("provider_feature_choice_get", 0, [&]() -> int {
    if (!package_id || !feature_id || !option_id || !row || index < 0) return 0;
    Runtime &runtime = state();
    const Package *package = selected_package(runtime, package_id);
    if (!package) return 0;
    const Option *option = find_option(package->options, feature_id, option_id);
    if (!option || size_t(index) >= option->choices.size()) return 0;
    auto out = zeroed<ZazuroLauncherCModChoice>();
    put(out.value, option->choices[size_t(index)].value);
    put(out.label, option->choices[size_t(index)].label);
    *row = out;
    return 1;
  });
}

// Reads the stored result of the latest validation and starts none. Both ids must match exactly,
// unlike the package-wide check in needs_attention.
int provider_diagnostic_count(void *, const char *package_id, const char *feature_id) {
  if (!package_id || !feature_id) return 0;
  int count = 0;
  for (const Diagnostic &d : state().validation.diagnostics) {
    count += d.package_id == package_id && d.feature_id == feature_id ? 1 : 0;
  }
  return count;
}

int provider_diagnostic_get(void *, const char *package_id, const char *feature_id, int index,
                            ZazuroLauncherCModDiagnostic *row) {
  if (!package_id || !feature_id || !row || index < 0) return 0;
  int seen = 0;
  for (const Diagnostic &d : state().validation.diagnostics) {
    // The order of the tests matters: seen++ runs only when both ids match, so it counts matching
    // diagnostics alone. For index 1 the first match is passed over and the second one fills the
    // row.
    if (d.package_id != package_id || d.feature_id != feature_id || seen++ != index) continue;
    auto out = zeroed<ZazuroLauncherCModDiagnostic>();
    out.severity = 2;
    // The row's resource field carries the diagnostic's code.
    put(out.resource, d.code);
    put(out.message, d.message);
    put(out.other_package, d.related_package_id);
    put(out.other_feature, d.related_feature_id);
    *row = out;
    return 1;
  }
  // Reached when fewer than index + 1 diagnostics match; the row has not been written.
  return 0;
}

int provider_feature_resource_count(void *, const char *package_id, const char *feature_id) {
  return mod_entry("provider_feature_resource_count", 0, [&]() -> int {
    if (!package_id || !feature_id) return 0;
    const auto [package, feature] = selected_feature(state(), package_id, feature_id);
    return package ? int(resources_of(*package, feature->id).size()) : 0;
  });
}

int provider_feature_resource_get(void *, const char *package_id, const char *feature_id, int index,
                                  ZazuroLauncherCModResource *row) {
  return mod_entry("provider_feature_resource_get", 0, [&]() -> int {
    if (!package_id || !feature_id || !row || index < 0) return 0;
    Runtime &runtime = state();
    const auto [package, feature] = selected_feature(runtime, package_id, feature_id);
    if (!package) return 0;
    const std::vector<const Resource *> list = resources_of(*package, feature->id);
    if (size_t(index) >= list.size()) return 0;
    const Resource &resource = *list[size_t(index)];
    // A path chosen in the launcher wins, even if it proves invalid below; the automatic search
    // runs only when no path is set.
    std::string path = resource_path(runtime, *package, *feature, resource);
    bool automatic = false;
    if (path.empty()) {
      path = found_automatically(runtime, package->id, feature->id, resource);
      automatic = !path.empty();
    }
    std::string status;
    const bool valid = validate_resource_file(resource, path, &status);
    // Only a valid automatic find replaces the validator's text, so a found but unusable file
    // still shows why it failed.
    if (automatic && valid) {
      const std::filesystem::path found(path);
      // Names just the last two parts of the path: "/game/msu1" gives "Found automatically
      // (game/msu1)".
      status = "Found automatically (" + found.parent_path().filename().string() + "/" + found.filename().string() +
               ")";
    }
    auto out = zeroed<ZazuroLauncherCModResource>();
    put(out.id, resource.id);
    put(out.label, resource.label);
    put(out.description, resource.description);
    // An automatic find is shown here like a chosen path, but it is not stored in the selection,
    // so the next read searches again.
    put(out.path, path);
    put(out.status, status);
    put(out.patterns, resource.file_patterns);
    put(out.file_description, resource.file_description);
    put(out.format, resource.format);
    // The two flags are independent: an optional resource can be reported as not ok.
    out.required = resource.required ? 1 : 0;
    out.ok = valid ? 1 : 0;
    *row = out;
    return 1;
  });
}

}  // namespace Kestrune
