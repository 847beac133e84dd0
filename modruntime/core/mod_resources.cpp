// Where the path chosen for a resource is kept, the check of that path with
// the status the launcher shows, and the flat calls plug-ins read paths
// through. A ROM file's digest is the expensive part, so it is memoised per
// path text together with the size and write time it was taken at.
#include "modruntime/core/mod_resources.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "modruntime/core/mod_paths.h"
#include "modruntime/mod_resources_c.h"

namespace Kestrune {

namespace {

namespace fs = std::filesystem;

// Anything longer is not a cartridge image, and is refused before it is read.
constexpr uint64_t kRomCheckLimit = 67108864ull;

// Two memos in one entry: the digest holds for one size and write time, and the status fields hold
// for that digest. A changed file replaces the whole entry, so an old status cannot outlast the
// digest it was based on.
struct HashMemo {
  uint64_t size = 0;
  fs::file_time_type write_time{};
  std::string digest;
  // The wrong-ROM status and what it was worked out against.
  std::string status_for;
  // Empty means not worked out yet; wrong_rom_status_uncached never returns empty text.
  std::string status;
  uint32_t generation = 0;
};

// Function-local statics: plug-in start-up code registers resolvers before
// main, whichever translation unit's initialisers run first.
std::map<std::string, HashMemo> &hash_memo() {
  static std::map<std::string, HashMemo> memo;
  return memo;
}

std::map<std::string, SnesModResourceResolverFn> &resource_resolvers() {
  static std::map<std::string, SnesModResourceResolverFn> resolvers;
  return resolvers;
}

// Counts digests started: it goes up before the file is read, so a failed read is included.
uint64_t s_digests_computed = 0;
SnesModRomIdentityCheckFn s_rom_identity_check = nullptr;

std::string resolver_key(const std::string &package_id, const std::string &feature_id,
                         const std::string &resource_id) {
  // The newlines keep the parts apart: "a" with "bc" and "ab" with "c" would otherwise run
  // together into the same key. This relies on ids holding no newline.
  return package_id + "\n" + feature_id + "\n" + resource_id;
}

// Takes the feature's id and not a Feature, because resource_path also calls it for resources of
// other packages, which name their feature only by id. A missing entry is inserted, even for a
// read.
FeatureSelection &feature_entry(Runtime &runtime, const Package &package, const std::string &feature_id) {
  PackageSelection &selection = runtime.selections[package.id];
  if (selection.version.empty()) selection.version = package.version;
  return selection.features[feature_id];
}

std::string lower(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
  // can hold for non-ASCII bytes.
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool fail(std::string *status, const char *text) {
  if (status) *status = text;
  return false;
}

bool is_kind(const std::string &path, PathKind wanted) {
  std::error_code ec;
  // An error counts as not being the wanted kind, so callers report an unreadable path as not
  // found.
  return ModPaths::kind(path, ec) == wanted && !ec;
}

// Steps 6 and 7 of the check: the identity of whatever passed the path tests.
bool check_identity(const Resource &resource, const std::string &path, std::string *status) {
  // Without an expected SHA-256 the path is accepted and no content is read. A SHA-1 only changes
  // the wording here; nothing is compared with it.
  if (resource.normalized_sha256.empty()) {
    if (status) *status = resource.normalized_sha1.empty() ? "Selected" : "Selected; identity verified at launch";
    return true;
  }
  // The file system gets the normalised form, but the memo below is keyed by the text as given, so
  // two spellings of one file are hashed separately.
  const fs::path io(ModPaths::for_io(path));
  std::error_code ec;
  const uint64_t size = fs::file_size(io, ec);
  if (ec || size > kRomCheckLimit) return fail(status, "ROM size is invalid");
  const fs::file_time_type write_time = fs::last_write_time(io, ec);
  if (ec) return fail(status, "Cannot read ROM");

  auto &memo = hash_memo();
  auto entry = memo.find(path);
  // The digest is reused only while both size and write time match. Saving the file again at the
  // same length still changes its write time and leads to a new digest.
  if (entry == memo.end() || entry->second.size != size || entry->second.write_time != write_time) {
    HashMemo fresh;
    fresh.size = size;
    fresh.write_time = write_time;
    ++s_digests_computed;
    // The entry is stored only after the digest succeeds. On failure the memo is left as it was,
    // so the next check tries the file again.
    if (!sha256_file(path, fresh.digest, nullptr)) return fail(status, "Cannot read ROM");
    entry = memo.insert_or_assign(path, std::move(fresh)).first;
  }
  HashMemo &known = entry->second;
  // Compared byte for byte with the lower-case hex that sha256_file produces, so the expected text
  // must be lower case too.
  if (known.digest == resource.normalized_sha256) {
    if (status) *status = "ROM verified";
    return true;
  }
  // A caller that wants only the verdict is spared the costly work of finding out which ROM this
  // is.
  if (!status) return false;
  // The identity check reads the whole file again, so its answer is kept
  // until the expectation or the catalogue changes.
  if (known.status_for != resource.normalized_sha256 || known.generation != g_rom_catalog_generation ||
      known.status.empty()) {
    known.status = wrong_rom_status_uncached(resource, path);
    known.status_for = resource.normalized_sha256;
    known.generation = g_rom_catalog_generation;
  }
  *status = known.status;
  return false;
}

// The shared part of both flat path calls, once the buffer may be written.
int copy_resource_path(const char *package_id, const char *feature_id, const char *resource_id, char *buffer,
                       uint32_t size) {
  // Both callers have already ruled out a null buffer and a zero size. Emptying it first makes
  // every failure below leave an empty string.
  buffer[0] = '\0';
  Runtime &runtime = state();
  if (!runtime.initialized) return 0;
  const Package *package = selected_package(runtime, package_id);
  if (!package) return 0;
  const Feature *feature = find_feature(package->features, feature_id);
  const Resource *resource = find_resource(package->resources, feature_id, resource_id);
  if (!feature || !resource) return 0;
  const std::string path = resource_path(runtime, *package, *feature, *resource);
  // Nothing chosen and a buffer that is too small both give 0, and a path is never cut. The file
  // itself is not checked here.
  if (path.empty() || path.size() + 1 > size) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return 1;
}

}  // namespace

std::string resource_path(Runtime &runtime, const Package &package, const Feature &feature, const Resource &resource) {
  if (resource.shared_key.empty()) {
    const FeatureSelection &entry = feature_entry(runtime, package, feature.id);
    const auto found = entry.resources.find(resource.id);
    return found != entry.resources.end() ? found->second : std::string();
  }
  const auto shared = runtime.shared_resources.find(resource.shared_key);
  // An existing shared entry ends the search even when its path is empty, so adoption happens only
  // while the key is absent.
  if (shared != runtime.shared_resources.end()) return shared->second;
  // A path chosen under another package's resource with the same key is
  // adopted, so the next save keeps it as the shared one.
  for (const auto &installed : runtime.packages) {
    const Package *other = selected_package(runtime, installed.first);
    if (!other) continue;
    for (const Resource &candidate : other->resources) {
      if (candidate.shared_key != resource.shared_key) continue;
      const FeatureSelection &entry = feature_entry(runtime, *other, candidate.feature);
      const auto found = entry.resources.find(candidate.id);
      if (found == entry.resources.end() || found->second.empty()) continue;
      const std::string path = found->second;
      runtime.shared_resources[resource.shared_key] = path;
      return path;
    }
  }
  return std::string();
}

// Tests run from cheap to costly: empty path, kind, declared size, then the content. The first
// failure sets the status, so a file of the wrong size is never hashed.
bool validate_resource_file(const Resource &resource, const std::string &path, std::string *status) {
  const bool folder = resource_is_directory(resource);
  if (path.empty()) {
    if (!resource.required) {
      if (status) *status = "Not selected";
      return true;
    }
    return fail(status, folder ? "Required: select a folder" : "Required: select a file");
  }
  if (folder) {
    if (!is_kind(path, PathKind::directory)) return fail(status, "Folder not found");
    return check_identity(resource, path, status);
  }
  if (resource.format == "file-or-directory") {
    // A folder goes straight to the identity check, past the extension and size tests, which apply
    // to files only.
    if (is_kind(path, PathKind::directory)) return check_identity(resource, path, status);
    // The extension is lowered first, so "GAME.MSU" passes. This comes before the existence test:
    // a missing "game.sfc" is told to be an .msu file, not that it was not found.
    if (resource.identity == "snes.msu1.pack" && lower(fs::path(path).extension().string()) != ".msu")
      return fail(status, "Select an .msu file");
  }
  if (!is_kind(path, PathKind::file)) return fail(status, "File not found");
  // Zero means no size was declared, so any length goes on to the identity check.
  if (resource.size != 0) {
    std::error_code ec;
    const uint64_t size = fs::file_size(fs::path(ModPaths::for_io(path)), ec);
    if (ec || size != static_cast<uint64_t>(resource.size)) return fail(status, "File size does not match");
  }
  return check_identity(resource, path, status);
}

std::string wrong_rom_status_uncached(const Resource &resource, const std::string &path) {
  if (s_rom_identity_check) {
    char message[256] = "";
    const int verdict = s_rom_identity_check(path.c_str(), g_rom_catalog, g_rom_catalog_count,
                                             resource.normalized_sha256.c_str(), nullptr, nullptr, nullptr, message,
                                             sizeof message);
    // The check's own text is used only with a non-zero verdict and a non-empty message. The
    // buffer starts empty, so a check that writes nothing leads to the general text below.
    if (verdict != 0 && message[0]) return message;
  }
  return "Wrong ROM: select the original supported version";
}

const SnesModResourceResolverFn *find_resource_resolver(const std::string &package_id, const std::string &feature_id,
                                                        const std::string &resource_id) {
  const auto &resolvers = resource_resolvers();
  const auto found = resolvers.find(resolver_key(package_id, feature_id, resource_id));
  // Null means nothing was registered under these ids. Otherwise the pointer is to the map's own
  // value, which stays in place when other resolvers are added.
  return found != resolvers.end() ? &found->second : nullptr;
}

uint64_t resource_digests_computed() { return s_digests_computed; }

}  // namespace Kestrune

int snes_mod_register_resource_resolver(const char *package_id, const char *feature_id, const char *resource_id,
                                        SnesModResourceResolverFn resolver) {
  using namespace Kestrune;
  if (!package_id || !feature_id || !resource_id) return 0;
  // Registering the same three ids again replaces the earlier resolver. A null resolver is stored
  // as well, so the pointer found may itself lead to a null function.
  resource_resolvers()[resolver_key(package_id, feature_id, resource_id)] = resolver;
  return 1;
}

int snes_mod_runtime_feature_resource_path_c(const char *package_id, const char *feature_id,
                                             const char *resource_id, char *buffer, uint32_t size) {
  // Rejected arguments leave the buffer untouched here, whereas snes_mod_runtime_resource_path_c
  // empties it before looking at the ids.
  if (!package_id || !feature_id || !resource_id || !buffer || size == 0) return 0;
  return Kestrune::copy_resource_path(package_id, feature_id, resource_id, buffer, size);
}

int snes_mod_runtime_resource_path_c(const char *package_id, const char *feature_id, const char *resource_id,
                                     char *buffer, uint32_t size) {
  return Kestrune::mod_entry("snes_mod_runtime_resource_path_c", 0, [&]() -> int {
    if (buffer && size != 0) buffer[0] = '\0';
    if (!package_id || !feature_id || !resource_id || !buffer || size == 0) return 0;
    return Kestrune::copy_resource_path(package_id, feature_id, resource_id, buffer, size);
  });
}

void snes_mod_runtime_set_rom_identity_check(SnesModRomIdentityCheckFn check) {
  // Affects only statuses worked out from now on; those already in the memo stay until the file,
  // the expected digest or the catalogue generation changes.
  Kestrune::s_rom_identity_check = check;
}
