// The ".snesmod" installer: the archive is read whole, its central directory
// checked before a byte is written, its members extracted into a fresh
// staging folder beside "packages", and the result published by one rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/services/hash/hash.h"
#include "modruntime/archive/inflate.h"
#include "modruntime/archive/zip_archive.h"
#include "modruntime/core/mod_manifest.h"
#include "modruntime/core/mod_model.h"
#include "modruntime/core/mod_paths.h"
#include "modruntime/core/mod_runtime.h"

namespace Kestrune {
namespace {

namespace fs = std::filesystem;

// The four sizes cover only the fixed parts of each record. Names, extras and comments follow them
// and are added from the record's own length fields.
constexpr uint64_t kEndRecordBytes = 22;
// The comment length is a 16-bit field, so 65535 + 22 = 65557 bytes is the furthest an end record
// can start from the end of the file.
constexpr uint64_t kEndSearchWindow = 65557;  // the record plus the longest comment
constexpr uint64_t kDirectoryRecordBytes = 46;
constexpr uint64_t kLocalHeaderBytes = 30;

// Callers check the bounds first; every sum of offsets is done in 64 bits so
// that no 32-bit field can wrap a bound check.
uint16_t get16(const std::vector<uint8_t> &b, uint64_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t get32(const std::vector<uint8_t> &b, uint64_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Feeds only the names of the staging and set-aside folders. The steady clock does not run
// backwards when the system time is changed.
uint64_t monotonic_ns() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// The end record nearest the end of the file within the search window.
bool find_end_record(const std::vector<uint8_t> &bytes, uint64_t &at) {
  const uint64_t size = bytes.size();
  const uint64_t lowest = size > kEndSearchWindow ? size - kEndSearchWindow : 0;
  // Needs at least 22 bytes of input, or the subtraction wraps; read_directory checks that first.
  // For 70000 bytes the scan runs from 69978 down to 4443, for 100 bytes from 78 to 0. The exit
  // test comes before the decrement, so `pos` never wraps below zero.
  for (uint64_t pos = size - kEndRecordBytes;; pos--) {
    if (get32(bytes, pos) == kZipEndSignature) {
      at = pos;
      return true;
    }
    if (pos == lowest) return false;
  }
}

// Checks the whole central directory; nothing is written here.
bool read_directory(const std::vector<uint8_t> &bytes, std::vector<ZipEntry> &entries, std::string &error) {
  const uint64_t size = bytes.size();
  if (size < kEndRecordBytes) {
    error = "not a ZIP archive";
    return false;
  }
  uint64_t end = 0;
  if (!find_end_record(bytes, end)) {
    error = "ZIP end record is missing";
    return false;
  }
  const uint64_t total = get16(bytes, end + 10);
  const uint64_t directory_size = get32(bytes, end + 12);
  const uint64_t directory_offset = get32(bytes, end + 16);
  // The directory size serves only this bound; the walk below goes by the record count and checks
  // each record against the file size itself.
  if (total > kZipMaxEntries || directory_offset + directory_size > size) {
    error = "ZIP central directory is invalid";
    return false;
  }
  if (total == 0) {
    error = "archive has no root manifest.toml";
    return false;
  }
  uint64_t at = directory_offset;
  uint64_t expanded = 0;
  for (uint64_t i = 0; i < total; i++) {
    // The bound has to be tested first, since get32 and the field reads below index the vector
    // unchecked.
    if (at + kDirectoryRecordBytes > size || get32(bytes, at) != kZipDirectorySignature) {
      error = "ZIP entry record is invalid";
      return false;
    }
    // Bit 0 of the flags marks an encrypted member.
    if (get16(bytes, at + 8) & 1u) {
      error = "encrypted ZIP entries are not supported";
      return false;
    }
    ZipEntry entry;
    entry.method = get16(bytes, at + 10);
    // 0 is stored and 8 is deflated. extract_entry relies on this check: it inflates whatever is
    // not 0.
    if (entry.method != 0 && entry.method != 8) {
      error = "ZIP compression method is not supported";
      return false;
    }
    const uint64_t name_length = get16(bytes, at + 28);
    const uint64_t extra_length = get16(bytes, at + 30);
    const uint64_t comment_length = get16(bytes, at + 32);
    // A record at 1000 with a 13-byte name and no extra or comment ends at 1000 + 46 + 13 = 1059,
    // where the next one must start.
    const uint64_t next = at + kDirectoryRecordBytes + name_length + extra_length + comment_length;
    if (next > size) {
      error = "ZIP entry name is truncated";
      return false;
    }
    entry.crc32 = get32(bytes, at + 16);
    entry.compressed_size = get32(bytes, at + 20);
    entry.uncompressed_size = get32(bytes, at + 24);
    entry.local_offset = get32(bytes, at + 42);
    entry.name.assign(reinterpret_cast<const char *>(bytes.data() + at + kDirectoryRecordBytes), name_length);
    // Done before the directory test and the name check, so both see slashes only: "a\b\" becomes
    // "a/b/" and counts as a directory.
    for (char &c : entry.name)
      if (c == '\\') c = '/';
    entry.directory = !entry.name.empty() && entry.name.back() == '/';
    // safe_archive_name takes names without the trailing slash. An empty name stays empty here and
    // is refused for being shorter than one byte.
    const std::string bare = entry.directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
    if (!safe_archive_name(bare)) {
      error = "unsafe ZIP path: " + entry.name;
      return false;
    }
    // Adds up declared sizes, which is enough to bound the real output: extract_entry accepts a
    // member only when its expanded length equals the declared one.
    expanded += entry.uncompressed_size;
    if (expanded > kZipMaxExpanded) {
      error = "expanded archive exceeds the size limit";
      return false;
    }
    entries.push_back(std::move(entry));
    at = next;
  }
  // Only a file at the root counts, by exact spelling; "sub/manifest.toml" does not.
  for (const ZipEntry &entry : entries)
    if (!entry.directory && entry.name == "manifest.toml") return true;
  error = "archive has no root manifest.toml";
  return false;
}

// Creates the member file afresh, never through a link, and writes it
// whole; the staging folder is new, so no earlier file of the user's can be
// reached from it.
bool write_member(const fs::path &target, const uint8_t *data, size_t size) {
  // O_NOFOLLOW makes the open fail when the last path element is a link. When two entries share a
  // name, O_TRUNC lets the later one replace the earlier one's content.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    // A write may take fewer bytes than asked, so the loop goes on from `done`. An interrupted
    // call is retried, and an empty member skips the loop and leaves an empty file.
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  // Closes after a failed write too, and counts an error reported only at close as a failure.
  const bool closed = ::close(fd) == 0;
  return done == size && closed;
}

// Bounds, expansion and checksum all come before the first write, so a file member that fails one
// of them leaves nothing of its own on disk.
bool extract_entry(const std::vector<uint8_t> &bytes, const ZipEntry &entry, const fs::path &staging,
                   std::string &error) {
  const uint64_t size = bytes.size();
  std::error_code ec;
  if (entry.directory) {
    const std::string bare = entry.name.substr(0, entry.name.size() - 1);
    const fs::path folder = staging / archive_name_to_path(bare);
    fs::create_directories(folder, ec);
    // Looks at the path itself without following a link, so a link or a file in the folder's place
    // becomes an error.
    if (!ec && !fs::is_directory(fs::symlink_status(folder, ec))) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
      error = "cannot create archive directory: " + ec.message();
      return false;
    }
    return true;
  }
  const uint64_t local = entry.local_offset;
  if (local + kLocalHeaderBytes > size || get32(bytes, local) != kZipLocalSignature) {
    error = "ZIP local entry is invalid";
    return false;
  }
  // Name and extra lengths come from the local header, since its extra field may differ in length
  // from the directory's. With the header at 0, a 13-byte name and no extra, the data starts at
  // 43.
  const uint64_t payload = local + kLocalHeaderBytes + get16(bytes, local + 26) + get16(bytes, local + 28);
  if (payload + entry.compressed_size > size) {
    error = "ZIP entry payload is invalid";
    return false;
  }
  const uint8_t *data = bytes.data() + payload;
  std::vector<uint8_t> expanded;
  if (entry.method == 0) {
    if (entry.compressed_size != entry.uncompressed_size) {
      error = "stored ZIP entry has inconsistent size";
      return false;
    }
  } else {
    // inflate_deflate also succeeds on a stream that ends early, so the length has to be compared
    // here.
    if (!inflate_deflate(data, entry.compressed_size, entry.uncompressed_size, expanded) ||
        expanded.size() != entry.uncompressed_size) {
      error = "cannot inflate ZIP entry: " + entry.name;
      return false;
    }
    data = expanded.data();
  }
  const size_t length = entry.uncompressed_size;
  // The checksum covers the expanded bytes and is compared with the central directory's value.
  if (crc32_compute(data, length) != entry.crc32) {
    error = "ZIP entry checksum failed: " + entry.name;
    return false;
  }
  const fs::path target = staging / archive_name_to_path(entry.name);
  // An archive may hold "a/b.txt" without an entry for "a/", so parents are created here.
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    error = "cannot create archive parent directory: " + ec.message();
    return false;
  }
  if (!write_member(target, data, length)) {
    error = "cannot extract archive entry: " + entry.name;
    return false;
  }
  return true;
}

// Removes the staging folder when the call leaves early, by return or by
// exception.
struct StagingGuard {
  fs::path path;
  bool armed = true;
  ~StagingGuard() {
    if (!armed) return;
    // Takes the error code form so that a failed removal is dropped rather than thrown out of a
    // destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

bool install_archive(const fs::path &archive, std::string &id, std::string &version, std::string &error,
                     bool replace) {
  auto fail = [&](const std::string &text) {
    error = text;
    return false;
  };
  if (archive.extension().string() != ".snesmod") return fail("SNES mod archives must use the .snesmod extension");
  std::vector<uint8_t> bytes;
  std::string message;
  if (!read_file(archive, bytes, &message)) return fail(message);
  std::vector<ZipEntry> entries;
  if (!read_directory(bytes, entries, message)) return fail(message);

  // Staging, set-aside and published folders all lie below this root, because rename cannot move a
  // folder across file systems.
  const fs::path root = state().root;
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return fail("cannot create staging directory: " + ec.message());
  const fs::path staging = root / (".staging-" + std::to_string(monotonic_ns()));
  // A folder of its own: one that is already there may hold anything.
  if (::mkdir(staging.c_str(), 0755) != 0) return fail("cannot create staging directory: " + errno_text(errno));
  // Armed only once mkdir has succeeded, so a folder that was already there is never removed.
  StagingGuard guard{staging};

  for (const ZipEntry &entry : entries)
    if (!extract_entry(bytes, entry, staging, message)) return fail(message);
  bytes = {};

  Package package;
  // The manifest, not the archive's file name, decides the id and version installed.
  if (!read_manifest(staging / "manifest.toml", package, &message)) return fail(message);
  if (!safe_folder_name(package.version))
    return fail("package version is not a safe folder name: " + package.version);
  const fs::path destination = root / "packages" / package.id / package.version;

  // The one check that may throw; the guard removes staging on the way out.
  const bool exists = fs::exists(fs::symlink_status(destination));
  // Stays empty on a first install, which tells put_back and the final clean-up that there is
  // nothing to handle.
  fs::path aside;
  if (exists) {
    if (!replace) return fail(package.id + " " + package.version + " is already installed");
    // Moved aside rather than deleted, so a failed publish can put it back.
    aside = root / (".replaced-" + std::to_string(monotonic_ns()));
    if (::rename(destination.c_str(), aside.c_str()) != 0)
      return fail("cannot replace the installed package: " + errno_text(errno));
  }
  auto put_back = [&] {
    if (!aside.empty()) ::rename(aside.c_str(), destination.c_str());
  };
  // Creates only the parent; the rename itself brings the version folder into place.
  fs::create_directories(destination.parent_path(), ec);
  if (ec) {
    put_back();
    return fail("cannot publish installed package: " + ec.message());
  }
  if (::rename(staging.c_str(), destination.c_str()) != 0) {
    // Saved first, because the rename inside put_back may overwrite errno.
    const int code = errno;
    put_back();
    return fail("cannot publish installed package: " + errno_text(code));
  }
  // The staging path has become the published folder, so the guard has nothing left to remove.
  guard.armed = false;
  // The new version is already in place, so an error here does not fail the install.
  if (!aside.empty()) fs::remove_all(aside, ec);
  // What the folder verdict and the digest of this key described is gone.
  forget_package_memos(state(), package.id, package.version);
  // Set only on success; a failed call leaves the caller's `id` and `version` as they were.
  id = package.id;
  version = package.version;
  return true;
}

}  // namespace Kestrune
