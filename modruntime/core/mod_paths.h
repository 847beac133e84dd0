// Every file-system access of the mod runtime: the path kinds, folder
// listings, folder chains and removals, the whole-file reader with its size
// bound and the ROM file digest. Failures come back as error codes (or, for
// the reader and the digest, a message), never as exceptions, except where
// the current directory itself cannot be resolved.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace Kestrune {

enum class PathKind : int32_t { none = 0, file = 1, directory = 2, device = 3 };

// The largest file read_file takes (256 MiB; exactly this is accepted).
constexpr uint64_t kModReadLimit = 268435456ull;

class ModPaths {
 public:
  // The absolute, lexically normalised form handed to the operating system.
  static std::string for_io(const std::filesystem::path &path);
  // The Windows extended-length form of `path` against the current
  // directory `cwd` (a drive-absolute path such as "D:\\game"); pure text
  // work, kept for the stored paths of peers on that system.
  static std::string windows_extended_form(const std::string &path, const std::string &cwd);
  // A symbolic link is the reparse point; its own target decides the kind.
  static PathKind kind(const std::filesystem::path &path, std::error_code &ec, bool *reparse_point = nullptr);
  static std::vector<std::filesystem::path> entries(const std::filesystem::path &directory, std::error_code &ec);
  static bool create_directories(const std::filesystem::path &path, std::error_code &ec);
  static bool remove(const std::filesystem::path &path, std::error_code &ec);
};

// The whole file into `out`; false with "cannot open <path>", "archive is
// too large" or "cannot read <path>" in `message` (when given).
bool read_file(const std::filesystem::path &path, std::vector<uint8_t> &out, std::string *message);
// The SHA-256 of the file as 64 lower-case hex digits, a 512-byte copier
// header (length modulo 32,768 exactly 512) left out.
bool sha256_file(const std::filesystem::path &path, std::string &digest, std::string *message);
// The SHA-256 of a buffer as 64 lower-case hex digits, high nibble first.
std::string sha256_hex(const void *data, uint64_t size);

}  // namespace Kestrune
