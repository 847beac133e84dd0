// The identifier and digest rules and the manifest-order look-ups over a
// package's rows.
#include "modruntime/core/mod_model.h"

#include <cstddef>

namespace Kestrune {

namespace {

// Uppercase digits fail, so two accepted digests of the same bytes match as plain strings;
// sha256_hex writes this same lowercase form.
bool lower_hex_of_length(const std::string &text, size_t length) {
  if (text.size() != length) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

bool valid_id(const std::string &text) {
  // The empty test must stay ahead of front() and back(), which are undefined on an empty string.
  if (text.empty() || text.size() > 96) return false;
  if (text.front() == '.' || text.back() == '.') return false;
  for (const char c : text) {
    // No "/" passes, so a "package/feature" reference built from two valid ids holds exactly one
    // slash.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool valid_sha256(const std::string &text) { return lower_hex_of_length(text, 64); }

bool valid_sha1(const std::string &text) { return lower_hex_of_length(text, 40); }

bool resource_is_directory(const Resource &resource) {
  return resource.format == "folder" || resource.format == "directory";
}

// The result points into the caller's vector, so growing or destroying that vector leaves it
// dangling.
const Feature *find_feature(const std::vector<Feature> &features, const std::string &feature_id) {
  for (const Feature &feature : features)
    if (feature.id == feature_id) return &feature;
  return nullptr;
}

// Both ids must match, since two features may each have an option with the same id.
const Option *find_option(const std::vector<Option> &options, const std::string &feature_id,
                          const std::string &option_id) {
  for (const Option &option : options)
    if (option.feature == feature_id && option.id == option_id) return &option;
  return nullptr;
}

// With duplicate rows the earlier one hides the later.
const Resource *find_resource(const std::vector<Resource> &resources, const std::string &feature_id,
                              const std::string &resource_id) {
  for (const Resource &resource : resources)
    if (resource.feature == feature_id && resource.id == resource_id) return &resource;
  return nullptr;
}

}  // namespace Kestrune
