// The deterministic stored-ZIP writer: a package folder becomes one archive
// whose bytes depend on the member names and file contents alone, so its
// SHA-256 can stand for the package.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/services/hash/hash.h"
#include "modruntime/archive/zip_archive.h"
#include "modruntime/core/mod_paths.h"

namespace Kestrune {

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kVersion = 20;

void put16(std::vector<uint8_t> &bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// The fields a local header and a central header share, from "version
// needed" to the extra field's length: stored, no flags, no times.
void put_member_fields(std::vector<uint8_t> &bytes, const OutEntry &entry) {
  put16(bytes, kVersion);  // needed
  put16(bytes, 0);         // flags
  put16(bytes, 0);         // stored
  put16(bytes, 0);         // time
  put16(bytes, 0);         // date
  put32(bytes, entry.crc32);
  put32(bytes, entry.size);
  put32(bytes, entry.size);
  put16(bytes, static_cast<uint16_t>(entry.name.size()));
  put16(bytes, 0);  // extra field
}

void put_name(std::vector<uint8_t> &bytes, const std::string &name) { bytes.insert(bytes.end(), name.begin(), name.end()); }

bool fail(std::string *error, const std::string &text) {
  if (error) *error = text;
  return false;
}

// One collected file with its sort key: the path's elements as UTF-16 code
// units, or as plain bytes (widened) when some element is not UTF-8.
struct Collected {
  fs::path path;
  fs::path relative;
  std::vector<std::u16string> units;
  std::vector<std::string> bytes;
  bool utf8 = true;
};

// Names compare element by element so a folder's files come before a
// sibling file that extends the folder's name ("a/x" before "a.txt").
template <typename Element>
bool elements_less(const std::vector<Element> &a, const std::vector<Element> &b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

void sort_collected(std::vector<Collected> &files) {
  // Mixing the two orders pair by pair would not be a consistent order, so
  // one element that is not UTF-8 sends the whole set to byte order. Such a
  // name never passes the name rule, so that set is refused anyway; byte
  // order only fixes which name the refusal reports.
  const bool all_utf8 = std::all_of(files.begin(), files.end(), [](const Collected &c) { return c.utf8; });
  std::sort(files.begin(), files.end(), [all_utf8](const Collected &a, const Collected &b) {
    return all_utf8 ? elements_less(a.units, b.units) : elements_less(a.bytes, b.bytes);
  });
}

// Keyed on the path relative to the package folder, so the folder's own
// name never changes the order.
Collected collected(const fs::path &folder, const fs::path &path) {
  Collected c;
  c.path = path;
  c.relative = path.lexically_relative(folder);
  for (const fs::path &element : c.relative) {
    const std::u8string text = element.u8string();
    c.bytes.emplace_back(text.begin(), text.end());
    std::u16string units;
    if (!utf8_to_utf16(c.bytes.back(), units)) c.utf8 = false;
    c.units.push_back(std::move(units));
  }
  return c;
}

// Whether `inside` (canonical) lies below `folder` (canonical).
bool below(const fs::path &inside, const fs::path &folder) {
  auto a = inside.begin();
  for (auto b = folder.begin(); b != folder.end(); ++b, ++a) {
    // A trailing separator of the folder shows up as an empty last element.
    if (b->empty() && std::next(b) == folder.end()) break;
    if (a == inside.end() || *a != *b) return false;
  }
  return a != inside.end();
}

// Every regular file below `folder`. A link counts only when it resolves to
// a regular file inside the package folder: a package must not export, or
// hash, a file of the user's, so links that lead outside, dangle, or lead to
// a folder are skipped (folders behind links are never entered either).
bool walk(const fs::path &folder, std::vector<Collected> &files, std::string *error) {
  const std::string prefix = "cannot walk the package: ";
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  if (ec) return fail(error, prefix + ec.message());
  fs::path canonical_folder;
  bool have_canonical = false;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(error, prefix + ec.message());
    const fs::file_status own = it->symlink_status(ec);
    if (ec) return fail(error, prefix + ec.message());
    if (fs::is_regular_file(own)) {
      files.push_back(collected(folder, it->path()));
    } else if (fs::is_symlink(own)) {
      if (!have_canonical) {
        canonical_folder = fs::canonical(folder, ec);
        if (ec) return fail(error, prefix + ec.message());
        have_canonical = true;
      }
      std::error_code link_ec;
      const fs::path target = fs::canonical(it->path(), link_ec);
      if (link_ec) continue;
      if (!fs::is_regular_file(fs::status(target, link_ec)) || link_ec) continue;
      if (below(target, canonical_folder)) files.push_back(collected(folder, it->path()));
    }
  }
  if (ec) return fail(error, prefix + ec.message());
  return true;
}

}  // namespace

void put32(std::vector<uint8_t> &bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

bool zip_store_tree(const fs::path &folder, std::vector<uint8_t> &bytes, std::string *error) {
  std::vector<Collected> files;
  if (!walk(folder, files, error)) return false;
  sort_collected(files);
  if (files.empty()) return fail(error, "package directory is empty");
  if (files.size() > kZipMaxEntries) return fail(error, "package has too many files");

  std::vector<OutEntry> entries;
  entries.reserve(files.size());
  std::vector<uint8_t> data;
  for (const Collected &file : files) {
    const std::string name = archive_path_to_name(file.relative);
    if (name.empty()) return fail(error, "cannot relativize " + file.path.string());
    if (!safe_archive_name(name)) return fail(error, "unsafe path in package: " + name);
    if (!read_file(file.path, data, error)) return false;
    if (static_cast<uint64_t>(bytes.size()) + static_cast<uint64_t>(data.size()) > kZipMaxExpanded)
      return fail(error, "package exceeds the archive size limit");

    OutEntry entry;
    entry.name = name;
    entry.crc32 = crc32_compute(data.data(), data.size());
    entry.size = static_cast<uint32_t>(data.size());
    entry.offset = static_cast<uint32_t>(bytes.size());
    put32(bytes, kZipLocalSignature);
    put_member_fields(bytes, entry);
    put_name(bytes, name);
    bytes.insert(bytes.end(), data.begin(), data.end());
    entries.push_back(std::move(entry));
  }

  const uint32_t directory_offset = static_cast<uint32_t>(bytes.size());
  for (const OutEntry &entry : entries) {
    put32(bytes, kZipDirectorySignature);
    put16(bytes, kVersion);  // made by
    put_member_fields(bytes, entry);
    put16(bytes, 0);  // comment
    put16(bytes, 0);  // disk
    put16(bytes, 0);  // internal attributes
    put32(bytes, 0);  // external attributes
    put32(bytes, entry.offset);
    put_name(bytes, entry.name);
  }
  const uint32_t directory_size = static_cast<uint32_t>(bytes.size()) - directory_offset;
  const uint16_t count = static_cast<uint16_t>(entries.size());
  put32(bytes, kZipEndSignature);
  put16(bytes, 0);
  put16(bytes, 0);
  put16(bytes, count);
  put16(bytes, count);
  put32(bytes, directory_size);
  put32(bytes, directory_offset);
  put16(bytes, 0);  // comment
  return true;
}

}  // namespace Kestrune
