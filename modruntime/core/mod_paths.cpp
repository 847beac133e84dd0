#include "modruntime/core/mod_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "host/services/hash/hash.h"

namespace Kestrune {

namespace {

namespace fs = std::filesystem;

std::error_code clear_code() { return std::error_code(0, std::system_category()); }

std::error_code system_code(int err) { return std::error_code(err, std::system_category()); }

bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

bool is_drive_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool has_drive(const std::string &text) { return text.size() >= 2 && is_drive_letter(text[0]) && text[1] == ':'; }

bool has_drive_root(const std::string &text) { return has_drive(text) && text.size() >= 3 && text[2] == '\\'; }

// Lexical normalisation of the part of an absolute Windows path after its
// root, with the platform path library's rules: separators collapse, "."
// goes, an element and a following ".." go together, ".." right under the
// root goes, and a trailing separator survives.
std::string normalise_rest(const std::string &rest) {
  std::vector<std::string> kept;
  bool trailing = false;
  size_t i = 0;
  while (i < rest.size()) {
    if (rest[i] == '\\') {
      ++i;
      continue;
    }
    size_t end = rest.find('\\', i);
    if (end == std::string::npos) end = rest.size();
    const std::string element = rest.substr(i, end - i);
    const bool followed = end < rest.size();
    i = end;
    if (element == ".") {
      trailing = true;
    } else if (element == "..") {
      if (!kept.empty()) kept.pop_back();
      trailing = true;
    } else {
      kept.push_back(element);
      trailing = followed;
    }
  }
  std::string out;
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k) out += '\\';
    out += kept[k];
  }
  if (trailing && !kept.empty()) out += '\\';
  return out;
}

// The root of an absolute Windows path ("C:\" or "\\server\share\") and the
// rest after it.
void split_windows_root(const std::string &abs, std::string &root, std::string &rest) {
  if (has_drive(abs)) {
    root = abs.substr(0, 2) + "\\";
    rest = abs.substr(has_drive_root(abs) ? 3 : 2);
    return;
  }
  if (starts_with(abs, "\\\\")) {
    const size_t server_end = abs.find('\\', 2);
    const size_t share_end = server_end == std::string::npos ? std::string::npos : abs.find('\\', server_end + 1);
    if (share_end == std::string::npos) {
      root = abs + "\\";
      rest.clear();
    } else {
      root = abs.substr(0, share_end + 1);
      rest = abs.substr(share_end + 1);
    }
    return;
  }
  root.assign(1, '\\');
  rest = abs.substr(abs.empty() || abs[0] != '\\' ? 0 : 1);
}

// The root a root-relative path ("\x") resolves under: the current
// directory's drive, or its server and share.
std::string drive_of(const std::string &cwd) {
  std::string root, rest;
  split_windows_root(cwd, root, rest);
  return root.substr(0, root.size() - 1);
}

// What lstat's errno means for an entry: gone (not an error) or a real fault.
PathKind missing_or_fault(int err, std::error_code &ec) {
  if (err != ENOENT && err != ENOTDIR) ec = system_code(err);
  return PathKind::none;
}

PathKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return PathKind::directory;
  if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode)) return PathKind::device;
  return PathKind::file;
}

}  // namespace

std::string ModPaths::for_io(const std::filesystem::path &path) {
  if (path.empty()) return std::string();
  // absolute() throws when the current directory cannot be read; the flat
  // entry points turn that into their refusal.
  return fs::absolute(path).lexically_normal().string();
}

std::string ModPaths::windows_extended_form(const std::string &path, const std::string &cwd) {
  if (path.empty()) return std::string();
  std::string text = path;
  for (char &c : text)
    if (c == '/') c = '\\';
  if (starts_with(text, "\\\\?\\") || starts_with(text, "\\\\.\\")) return text;
  if (starts_with(text, "\\\\")) {
    const size_t server_end = text.find('\\', 2);
    size_t share_end = std::string::npos;
    if (server_end != std::string::npos && server_end + 1 < text.size()) share_end = text.find('\\', server_end + 1);
    if (share_end == std::string::npos) return "\\\\?\\UNC\\" + text.substr(2);
    return "\\\\?\\UNC\\" + text.substr(2, share_end - 2) + "\\" + normalise_rest(text.substr(share_end));
  }
  std::string base = cwd;
  for (char &c : base)
    if (c == '/') c = '\\';
  std::string absolute;
  if (has_drive_root(text)) {
    absolute = text;
  } else if (has_drive(text)) {
    // Without the per-drive current directories of a Windows process, a
    // name on another drive resolves under that drive's root.
    const bool same_drive = has_drive(base) && std::toupper(static_cast<unsigned char>(base[0])) ==
                                                   std::toupper(static_cast<unsigned char>(text[0]));
    const std::string name = text.substr(2);
    if (same_drive)
      absolute = name.empty() ? base : base + "\\" + name;
    else
      absolute = text.substr(0, 2) + "\\" + name;
  } else if (text[0] == '\\') {
    absolute = drive_of(base) + text;
  } else {
    absolute = base + "\\" + text;
  }
  std::string root, rest;
  split_windows_root(absolute, root, rest);
  return "\\\\?\\" + root + normalise_rest(rest);
}

PathKind ModPaths::kind(const std::filesystem::path &path, std::error_code &ec, bool *reparse_point) {
  ec = clear_code();
  if (reparse_point) *reparse_point = false;
  const std::string io = for_io(path);
  struct stat st;
  if (::lstat(io.c_str(), &st) != 0) return missing_or_fault(errno, ec);
  if (!S_ISLNK(st.st_mode)) return kind_of_mode(st.st_mode);
  if (reparse_point) *reparse_point = true;
  struct stat target;
  if (::stat(io.c_str(), &target) == 0) return kind_of_mode(target.st_mode);
  const int err = errno;
  // A link to nothing (or to itself) still exists as an entry of its own,
  // as a file that removing unlinks.
  if (err == ENOENT || err == ENOTDIR || err == ELOOP) return PathKind::file;
  ec = system_code(err);
  return PathKind::none;
}

std::vector<std::filesystem::path> ModPaths::entries(const std::filesystem::path &directory, std::error_code &ec) {
  ec = clear_code();
  std::vector<fs::path> listing;
  const std::string io = for_io(directory);
  DIR *dir = ::opendir(io.c_str());
  if (!dir) {
    ec = system_code(errno);
    return listing;
  }
  for (;;) {
    errno = 0;
    const dirent *entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) ec = system_code(errno);
      break;
    }
    const char *name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    listing.push_back(directory / name);
  }
  ::closedir(dir);
  return listing;
}

bool ModPaths::create_directories(const std::filesystem::path &path, std::error_code &ec) {
  ec = clear_code();
  const fs::path plain(for_io(path));
  fs::path current = plain.root_path();
  for (const fs::path &element : plain.relative_path()) {
    if (element.empty()) continue;  // a trailing separator
    current /= element;
    const PathKind found = kind(current, ec);
    if (ec) return false;
    if (found == PathKind::directory) continue;
    if (found != PathKind::none) {
      ec = std::make_error_code(std::errc::not_a_directory);
      return false;
    }
    if (::mkdir(for_io(current).c_str(), 0777) == 0) continue;
    const int err = errno;
    // Another process may have made the level in between.
    std::error_code again;
    const PathKind now = kind(current, again);
    if (err == EEXIST && now == PathKind::directory) continue;
    ec = again ? again : system_code(err);
    return false;
  }
  return true;
}

bool ModPaths::remove(const std::filesystem::path &path, std::error_code &ec) {
  bool link = false;
  const PathKind found = kind(path, ec, &link);
  if (ec || found == PathKind::none) return false;
  const std::string io = for_io(path);
  // A link to a folder goes as the link itself, never its target's contents.
  const int rc = found == PathKind::directory && !link ? ::rmdir(io.c_str()) : ::unlink(io.c_str());
  if (rc != 0) {
    ec = system_code(errno);
    return false;
  }
  return true;
}

bool read_file(const std::filesystem::path &path, std::vector<uint8_t> &out, std::string *message) {
  auto fail = [&](const std::string &text) {
    if (message) *message = text;
    return false;
  };
  const std::string io = ModPaths::for_io(path);
  // Non-blocking so that a FIFO without a writer cannot hang the open; it
  // then fails the length query below.
  const int fd = ::open(io.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail("cannot open " + path.string());
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail("cannot open " + path.string());
  }
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || static_cast<uint64_t>(end) > kModReadLimit) {
    ::close(fd);
    return fail("archive is too large");
  }
  const size_t length = static_cast<size_t>(end);
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return fail("cannot read " + path.string());
  }
  out.resize(length);
  size_t done = 0;
  while (done < length) {
    const ssize_t got = ::read(fd, out.data() + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  if (done != length) return fail("cannot read " + path.string());
  return true;
}

bool sha256_file(const std::filesystem::path &path, std::string &digest, std::string *message) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, message)) return false;
  // A copier's 512-byte header sits in front of a ROM image whose own size
  // is a multiple of 32 KiB.
  const size_t skip = bytes.size() >= 512 && bytes.size() % 32768 == 512 ? 512 : 0;
  static const uint8_t kNothing = 0;
  const uint8_t *data = bytes.size() > skip ? bytes.data() + skip : &kNothing;
  digest = sha256_hex(data, bytes.size() - skip);
  return true;
}

std::string sha256_hex(const void *data, uint64_t size) {
  static const uint8_t kNothing = 0;
  uint8_t sum[32];
  sha256_compute(data ? data : &kNothing, size, sum);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (uint8_t b : sum) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace Kestrune
