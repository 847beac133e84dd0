// Mod archives (".snesmod", a ZIP subset): the installer that checks an
// archive whole before it writes anything and publishes it with one rename,
// the member-name rule both directions share, and the deterministic stored
// writer whose output's SHA-256 is a package's digest.
//
// Such a digest proves that bytes arrived unchanged, not who made them: any
// peer may hand over any installed version under a matching digest.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Kestrune {

// One member as the central directory describes it; `name` has every
// backslash turned into a slash, `directory` is set when it ends in "/".
struct ZipEntry {
  std::string name;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_offset = 0;
  bool directory = false;
};

// One member being written (stored, so one size serves both).
struct OutEntry {
  std::string name;
  uint32_t crc32 = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
};

constexpr uint32_t kZipLocalSignature = 0x04034B50u;
constexpr uint32_t kZipDirectorySignature = 0x02014B50u;
constexpr uint32_t kZipEndSignature = 0x06054B50u;
constexpr uint32_t kZipMaxEntries = 4096;
constexpr uint64_t kZipMaxExpanded = 268435456ull;  // 256 MiB, exactly this passes
constexpr size_t kZipMaxNameBytes = 512;

// Whether a member name (slash-separated, without a directory's trailing
// slash) may become a path below a target folder: 1 to 512 bytes of UTF-8
// without control bytes, no leading slash or backslash, no drive prefix, and
// no element of its lexically normalised form that is empty, "." or "..".
bool safe_archive_name(const std::string &name);

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF)
// into UTF-16 code units, the order member names are written in; false when
// the bytes are not UTF-8.
bool utf8_to_utf16(const std::string &text, std::u16string &out);

// A safe name of exactly one element (no "/" or "\\"): what a version may
// be, since it names one folder below its package's.
bool safe_folder_name(const std::string &name);

// The one conversion between member names and relative paths, used by the
// reader and the writer alike, so a name written comes back unchanged. The
// name must have passed safe_archive_name (the path is lexically normal).
std::filesystem::path archive_name_to_path(const std::string &name);
// The relative path's elements joined by "/", each backslash turned into a
// slash; empty when the path is empty or not relative.
std::string archive_path_to_name(const std::filesystem::path &relative);

// Installs the ".snesmod" archive at `archive` into the mods root of the
// process-wide runtime: checked whole, extracted into a fresh ".staging-"
// folder beside "packages", its manifest read, then moved into
// "packages/<id>/<version>" by one rename. With `replace`, an installed
// version of the same id and version is moved aside, replaced, and then
// removed (put back when the rename fails). True with the manifest's id and
// version; false with one text in `error`, nothing published and no staging
// folder left. Only a failing existence check of the destination throws.
bool install_archive(const std::filesystem::path &archive, std::string &id, std::string &version,
                     std::string &error, bool replace);

// Appends `value` least significant byte first.
void put32(std::vector<uint8_t> &bytes, uint32_t value);

// Packs every regular file below `folder` (links only when they lead to a
// file inside the folder) into a stored ZIP appended to `bytes`: names in
// ascending order element by element by UTF-16 code units, no times, no
// extras, so the same files always give the same bytes. False with the text
// in `error` (when given); `bytes` is then partly filled.
bool zip_store_tree(const std::filesystem::path &folder, std::vector<uint8_t> &bytes, std::string *error);

}  // namespace Kestrune
