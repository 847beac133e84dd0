// Package exchange: an installed version leaves as its stored archive and
// digest; received bytes are installed only under the digest announced.
#include "modruntime/mod_exchange_c.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/services/hash/hash.h"
#include "modruntime/archive/zip_archive.h"
#include "modruntime/core/mod_paths.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/core/mod_validate.h"

namespace Kestrune {

namespace {

namespace fs = std::filesystem;

// Run on the text outputs before any check, so a refusal leaves them as empty strings instead of
// whatever the caller's buffer held.
void clear(char *buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
}

// Keeps at most size - 1 bytes: with size 8, a ten-byte text gives seven bytes and the terminator.
// The zero check must come first, because size - 1u would wrap to the largest value.
void copy_out(char *buffer, uint32_t size, const std::string &text) {
  if (!buffer || !size) return;
  const size_t n = text.size() < size - 1u ? text.size() : size - 1u;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// One write may take fewer bytes than asked, so the loop goes on from `done`. An interrupted call
// is retried; a return of zero counts as failure, which keeps the loop from spinning. After false,
// part of the data may already be in the file.
bool write_all(int fd, const uint8_t *data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// Removes the received file however the install ends, an escaping
// exception included.
struct IncomingFile {
  fs::path path;
  ~IncomingFile() { ::unlink(path.c_str()); }
};

// `block` and `size` are filled only at the very end, so after a refusal they hold null and 0.
int export_package(const char *package_id, const char *version, void **block, uint32_t *size, char *digest,
                   uint32_t digest_size, char *error, uint32_t error_size) {
  if (block) *block = nullptr;
  if (size) *size = 0;
  clear(digest, digest_size);
  clear(error, error_size);
  auto refuse = [&](const std::string &text) {
    copy_out(error, error_size, text);
    return 0;
  };
  if (!package_id || !version || !block || !size) return refuse("bad arguments");
  Runtime &runtime = state();
  if (!runtime.initialized) return refuse("mod runtime is not initialized");
  const auto package = runtime.packages.find(package_id);
  if (package == runtime.packages.end()) return refuse(std::string("not installed: ") + package_id);
  // The version must match an installed one exactly; the selected version is not used as a
  // substitute.
  const auto installed = package->second.find(version);
  if (installed == package->second.end())
    return refuse(std::string(package_id) + " is not installed at version " + version);

  std::vector<uint8_t> bytes;
  std::string text;
  if (!zip_store_tree(installed->second.root, bytes, &text))
    return refuse(text.empty() ? "could not pack the package" : text);
  // Hashes the archive bytes themselves, so install_blob, hashing the same bytes on arrival, gets
  // the same text.
  const std::string hex = sha256_hex(bytes.data(), bytes.size());
  if (digest) {
    // 64 hex digits and the terminator need 65 bytes; copy_out alone would cut the digest without
    // a word.
    if (digest_size < 65) return refuse("digest buffer too small");
    copy_out(digest, digest_size, hex);
  }
  // malloc(0) may return null, which the next line would take for lack of memory, so at least one
  // byte is requested.
  void *out = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (!out) return refuse("out of memory packing the package");
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  *block = out;
  *size = static_cast<uint32_t>(bytes.size());
  return 1;
}

// The digest is checked in memory before anything touches the disk. Then the bytes go to a
// temporary file, are installed from it, and the catalog is scanned again before the new version
// is selected.
int install_blob(const void *data, uint32_t size, const char *expected_digest, char *id, uint32_t id_size,
                 char *version, uint32_t version_size, char *error, uint32_t error_size) {
  clear(id, id_size);
  clear(version, version_size);
  clear(error, error_size);
  auto refuse = [&](const std::string &text) {
    copy_out(error, error_size, text);
    return 0;
  };
  if (!data || size == 0) return refuse("nothing was received");
  if (!expected_digest || !*expected_digest)
    return refuse("refusing to install without a digest to check against");
  Runtime &runtime = state();
  if (!runtime.initialized) return refuse("mod runtime is not initialized");

  std::string expected = expected_digest;
  // sha256_hex gives lower-case digits, so "AB3F" must become "ab3f" before the comparison.
  for (char &c : expected)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (expected != sha256_hex(data, size))
    return refuse("the package that arrived is not the one the host sent (digest mismatch); nothing was installed");

  std::error_code ec;
  fs::create_directories(runtime.root, ec);  // a failure shows as the open's
  // The clock value only makes a repeated name unlikely; if one does occur, O_EXCL turns it into a
  // refusal.
  const long long stamp = static_cast<long long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
  const fs::path path = runtime.root / (".incoming-" + std::to_string(stamp) + ".snesmod");
  // Exclusive and not through a link: the name is only ours when we made it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return refuse("cannot write the incoming package");
  // Built only after the open succeeded, so a file that already had this name is not deleted on
  // refusal.
  IncomingFile incoming{path};
  const bool written = write_all(fd, static_cast<const uint8_t *>(data), size);
  // close stands first in the condition so that the descriptor is released even after a failed
  // write. It can also report a write error that came late.
  if (::close(fd) != 0 || !written) return refuse("cannot write the incoming package");

  std::string package_id, package_version, text;
  if (!install_archive(path, package_id, package_version, text, true))
    return refuse(text.empty() ? "the package could not be installed" : text);
  text.clear();
  // A refusal here comes after the install: the package stays installed, but the selection is not
  // changed.
  if (!scan(runtime, &text)) return refuse(text.empty() ? "installed, but the mod catalog could not be re-read" : text);
  // Creates the selection if the id had none; otherwise only its version changes. Validation
  // follows so that it sees the new version.
  runtime.selections[package_id].version = package_version;
  refresh_validation();
  copy_out(id, id_size, package_id);
  copy_out(version, version_size, package_version);
  return 1;
}

}  // namespace

}  // namespace Kestrune

int snes_mod_runtime_export_package_c(const char *package_id, const char *version, void **block, uint32_t *size,
                                      char *digest, uint32_t digest_size, char *error, uint32_t error_size) {
  return Kestrune::mod_entry("snes_mod_runtime_export_package_c", 0, [&] {
    return Kestrune::export_package(package_id, version, block, size, digest, digest_size, error, error_size);
  });
}

void snes_mod_runtime_free_blob_c(void *block) { std::free(block); }

int snes_mod_runtime_install_blob_c(const void *data, uint32_t size, const char *expected_digest, char *id,
                                    uint32_t id_size, char *version, uint32_t version_size, char *error,
                                    uint32_t error_size) {
  return Kestrune::mod_entry("snes_mod_runtime_install_blob_c", 0, [&] {
    return Kestrune::install_blob(data, size, expected_digest, id, id_size, version, version_size, error,
                                  error_size);
  });
}
