// Finding, trusting and activating a tool-chain pack, resolving the tools a
// rebuild needs, and the small readers the update check uses.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/services/paths/exe_paths.h"
#include "launcher/toolchain/toolchain_pack.h"
#include "platform/posix/platform_dir.h"
#include "platform/posix/platform_paths.h"
#include "platform/posix/platform_spawn.h"

// A build without the release settings (a fuzzing or tool build compiling
// this unit on its own) has no release host at all rather than a made-up one.
#ifndef KESTRUNE_TOOLCHAIN_API_BASE
#define KESTRUNE_TOOLCHAIN_API_BASE ""
#endif
#ifndef KESTRUNE_TOOLCHAIN_DOWNLOAD_BASE
#define KESTRUNE_TOOLCHAIN_DOWNLOAD_BASE ""
#endif
#ifndef KESTRUNE_TOOLCHAIN_PROJECT
#define KESTRUNE_TOOLCHAIN_PROJECT ""
#endif
#ifndef KESTRUNE_TOOLCHAIN_TAG
#define KESTRUNE_TOOLCHAIN_TAG ""
#endif
#ifndef KESTRUNE_TOOLCHAIN_SHA256
#define KESTRUNE_TOOLCHAIN_SHA256 ""
#endif

const char *const kToolchainArchiveName = "cmake-clang-v1-linux-x64.tar.gz";
const char *const kToolchainManifestName = "vantrel-toolchain.json";

char g_toolchain_root[512];
char g_cmake[512];
char g_python[512];

const ToolchainRelease &toolchain_release() {
  static const ToolchainRelease release = {KESTRUNE_TOOLCHAIN_API_BASE, KESTRUNE_TOOLCHAIN_DOWNLOAD_BASE,
                                           KESTRUNE_TOOLCHAIN_PROJECT, KESTRUNE_TOOLCHAIN_TAG,
                                           KESTRUNE_TOOLCHAIN_SHA256};
  return release;
}

namespace {

// Longest cache base kept; a longer one would not leave room for the pack's
// own paths below it.
constexpr size_t kMaxBaseLength = 1399;

char g_project_root[512];

bool copy_out(const std::string &text, char *out, size_t size) {
  if (!out || size == 0 || text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

void set_error(char *error, size_t size, const char *text) {
  if (error && size > 0) std::snprintf(error, size, "%s", text);
}

bool is_dir(const std::string &path) { return platform_is_dir(path.c_str()); }
bool is_file(const std::string &path) { return platform_is_regular_file(path.c_str()); }

bool holds_cmake(const std::string &folder) { return is_dir(folder) && is_file(folder + "/bin/cmake"); }

// An environment value as text ("" when unset). The names are the
// platform's and the pack's own, never the program's switches, and each is
// looked up by its literal name at the call.
std::string env_text(const char *value) { return value ? std::string(value) : std::string(); }

std::string join(const std::string &base, const char *tail) {
  if (!base.empty() && (base.back() == '/' || base.back() == '\\')) return base + tail;
  return base + "/" + tail;
}

// The first subfolder in name order, names starting with "." left out,
// that holds a pack.
struct SubfolderSearch {
  std::string folder;
  std::string found;
};

void look_at_subfolder(const char *name, void *ctx) {
  auto *s = static_cast<SubfolderSearch *>(ctx);
  if (!s->found.empty() || name[0] == '.') return;
  const std::string candidate = s->folder + "/" + name;
  if (holds_cmake(candidate)) s->found = candidate;
}

// A pack inside a cache base is one of the two folders this code renames
// finished packs into; anything else found there was put by someone else.
bool cache_pack(const std::string &base, std::string *root) {
  for (const char *name : {"latest", "offline"}) {
    const std::string candidate = join(base, name);
    if (holds_cmake(candidate)) {
      *root = candidate;
      return true;
    }
  }
  return false;
}

std::vector<std::string> split_path(const std::string &path) {
  std::vector<std::string> entries;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(':', start);
    entries.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return entries;
    start = end + 1;
  }
}

// New entries go in front of PATH in the given order; one already there as
// a whole entry is not added again. An unset or empty PATH gets no empty
// entry, which would make the working folder searched.
void prepend_to_path(const std::vector<std::string> &folders) {
  const std::string old = env_text(std::getenv("PATH"));
  const std::vector<std::string> present = old.empty() ? std::vector<std::string>() : split_path(old);
  std::string front;
  for (const std::string &folder : folders) {
    bool there = false;
    for (const std::string &entry : present) there = there || entry == folder;
    if (there) continue;
    if (!front.empty()) front += ':';
    front += folder;
  }
  if (front.empty()) return;
  setenv("PATH", old.empty() ? front.c_str() : (front + ":" + old).c_str(), 1);
}

// The full path of `program` in a PATH entry; empty entries (the working
// folder) are not searched.
bool find_on_path(const char *program, std::string *out) {
  const std::string path = env_text(std::getenv("PATH"));
  if (path.empty()) return false;
  for (const std::string &entry : split_path(path)) {
    if (entry.empty()) continue;
    const std::string candidate = entry + "/" + program;
    if (is_file(candidate) && access(candidate.c_str(), X_OK) == 0) {
      *out = candidate;
      return true;
    }
  }
  return false;
}

bool copy_path(const std::string &path, char *out, size_t size) {
  if (!copy_out(path, out, size)) {
    if (out && size) out[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> collect_cache_bases() {
  struct Source {
    const char *value;  // the variable's, read now
    const char *tail;   // null: the variable names the base itself
  };
  const Source sources[] = {
      {std::getenv("VANTREL_TOOLCHAIN_CACHE"), nullptr},
      {std::getenv("VANTREL_DATA_HOME"), "toolchains/cmake-clang-v1"},
      {std::getenv("LOCALAPPDATA"), "vantrel/toolchains/cmake-clang-v1"},
      {std::getenv("XDG_DATA_HOME"), "vantrel/toolchains/cmake-clang-v1"},
      {std::getenv("HOME"), ".local/share/vantrel/toolchains/cmake-clang-v1"},
  };
  std::vector<std::string> bases;
  for (const Source &s : sources) {
    const std::string value = env_text(s.value);
    if (value.empty()) continue;
    const std::string base = s.tail ? join(value, s.tail) : value;
    if (base.size() <= kMaxBaseLength) bases.push_back(base);
  }
  return bases;
}

bool preferred_cache_root(std::string *out) {
  const std::vector<std::string> bases = collect_cache_bases();
  if (bases.empty() || !platform_make_dirs(bases.front().c_str())) return false;
  if (out) *out = bases.front();
  return true;
}

bool resolve_pack_under(const char *folder, char *out, size_t size) {
  if (!folder || !folder[0] || !is_dir(folder)) return false;
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  for (const char *sub : {"", "latest", "offline"}) {
    const std::string candidate = sub[0] ? base + "/" + sub : base;
    if (holds_cmake(candidate)) return copy_out(candidate, out, size);
  }
  SubfolderSearch search{base, std::string()};
  platform_list_dir(base.c_str(), look_at_subfolder, &search);
  return !search.found.empty() && copy_out(search.found, out, size);
}

void toolchain_set_project_root(const char *root) {
  std::snprintf(g_project_root, sizeof g_project_root, "%s", root ? root : "");
}

namespace {
// The job thread and the update check may both activate; the environment
// is changed under this lock only.
std::mutex s_activate_lock;
// The VANTREL_TOOLCHAIN_DIR this code exported last, and the value it
// replaced: while the variable still holds the export, the user's own
// choice is the value from before it, so a pack installed since (a new
// "latest") is still found.
std::string s_exported_dir;
std::string s_user_dir;
}  // namespace

bool activate_toolchain() {
  std::lock_guard<std::mutex> hold(s_activate_lock);
  g_toolchain_root[0] = '\0';
  char found[sizeof g_toolchain_root];
  bool have = false;
  // The user's own places: the folder they named, and "toolchain" beside the
  // program or in the project; a pack there is theirs to run.
  std::vector<std::string> own;
  const char *env_dir = std::getenv("VANTREL_TOOLCHAIN_DIR");
  std::string user_dir = env_dir ? env_dir : "";
  if (!s_exported_dir.empty() && user_dir == s_exported_dir) user_dir = s_user_dir;
  if (!user_dir.empty()) own.push_back(user_dir);
  char beside[1024];
  if (kestrune_exe_dir_path("toolchain", beside, sizeof beside)) own.push_back(beside);
  if (g_project_root[0]) own.push_back(join(g_project_root, "toolchain"));
  for (const std::string &folder : own) {
    if (resolve_pack_under(folder.c_str(), found, sizeof found)) {
      have = true;
      break;
    }
  }
  if (!have) {
    for (const std::string &base : collect_cache_bases()) {
      std::string root;
      if (cache_pack(base, &root) && copy_out(root, found, sizeof found)) {
        have = true;
        break;
      }
    }
  }
  if (!have) return false;
  std::memcpy(g_toolchain_root, found, sizeof g_toolchain_root);
  const std::string root = g_toolchain_root;

  std::vector<std::string> folders = {root + "/bin"};
  for (const char *sub : {"/python/bin", "/python"})
    if (is_dir(root + sub)) folders.push_back(root + sub);
  prepend_to_path(folders);

  s_user_dir = user_dir;
  setenv("VANTREL_TOOLCHAIN_DIR", root.c_str(), 1);
  s_exported_dir = root;
  if (is_file(root + "/bin/clang")) setenv("CC", (root + "/bin/clang").c_str(), 1);
  if (is_file(root + "/bin/clang++")) setenv("CXX", (root + "/bin/clang++").c_str(), 1);
  if (is_dir(root + "/deps/lib/cmake/SDL2")) setenv("SDL2_DIR", (root + "/deps/lib/cmake/SDL2").c_str(), 1);
  if (is_file(root + "/deps/include/zlib.h")) setenv("ZLIB_ROOT", (root + "/deps").c_str(), 1);
  setenv("PYTHONNOUSERSITE", "1", 1);
  return true;
}

bool resolve_tools(char *error, size_t size) {
  set_error(error, size, "");
  g_cmake[0] = '\0';
  g_python[0] = '\0';
  const bool pack = activate_toolchain();
  const std::string root = g_toolchain_root;
  if (pack) {
    copy_path(root + "/bin/cmake", g_cmake, sizeof g_cmake);
    for (const char *sub : {"/python/bin/python3", "/python/bin/python", "/python/python3", "/python/python"}) {
      if (is_file(root + sub)) {
        copy_path(root + sub, g_python, sizeof g_python);
        break;
      }
    }
  }
  std::string found;
  if (!g_cmake[0]) {
    const std::string named = env_text(std::getenv("CMAKE"));
    if (!named.empty() && is_file(named))
      copy_path(named, g_cmake, sizeof g_cmake);
    else if (find_on_path("cmake", &found))
      copy_path(found, g_cmake, sizeof g_cmake);
    if (!g_cmake[0]) {
      set_error(error, size, "cmake was not found (no toolchain pack, none on PATH).");
      return false;
    }
  }
  if (!g_python[0]) {
    const std::string named = env_text(std::getenv("PYTHON"));
    if (!named.empty() && is_file(named))
      copy_path(named, g_python, sizeof g_python);
    else if (find_on_path("python3", &found))
      copy_path(found, g_python, sizeof g_python);
    if (!g_python[0]) {
      set_error(error, size, "python3 was not found (no toolchain pack, none on PATH).");
      return false;
    }
  }
  if (pack && is_file(root + "/bin/clang")) return true;
  for (const char *compiler : {"cc", "clang", "gcc"})
    if (find_on_path(compiler, &found)) return true;
  set_error(error, size, "No C compiler found (toolchain pack incomplete?).");
  return false;
}

int host_toolchain_is_ready(void) {
  char error[256];
  return resolve_tools(error, sizeof error) ? 1 : 0;
}

bool run_cmdline_wait(const std::vector<std::string> &argv, int *exit_code) {
  if (argv.empty()) return false;
  PlatformSpawnOptions options;
  options.wait = true;
  PlatformSpawnResult result;
  if (!platform_spawn(argv, options, &result)) return false;
  if (exit_code) *exit_code = result.exit_code;
  return true;
}

bool json_get_string(const char *text, const char *name, char *out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  if (!text || !name) return false;
  const std::string pattern = std::string("\"") + name + "\":\"";
  const char *p = std::strstr(text, pattern.c_str());
  if (!p) return false;
  p += pattern.size();
  size_t n = 0;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  while (*p && *p != '"' && n + 1 < size) {
    char c = *p++;
    if (c == '\\') {
      if (!*p) break;
      const char e = *p++;
      switch (e) {
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'u': {
          unsigned code = 0;
          int digits = 0;
          // Stops at the first non-digit, so a short escape at the end of
          // the text never reads past its terminator.
          while (digits < 4 && hex(*p) >= 0) {
            code = code * 16 + unsigned(hex(*p++));
            ++digits;
          }
          c = (digits == 4 && code >= 32 && code <= 126) ? char(code) : '?';
          break;
        }
        default: c = e; break;
      }
    }
    out[n++] = c;
  }
  out[n] = '\0';
  return n > 0;
}

namespace {

// Compares two runs of decimal digits by value without converting them, so
// no length of number overflows: leading zeros skipped, then the longer
// run is larger, then the first differing digit decides.
int compare_number(const char *&a, const char *&b) {
  while (*a == '0' && std::isdigit(static_cast<unsigned char>(a[1]))) ++a;
  while (*b == '0' && std::isdigit(static_cast<unsigned char>(b[1]))) ++b;
  const char *a0 = a, *b0 = b;
  while (std::isdigit(static_cast<unsigned char>(*a))) ++a;
  while (std::isdigit(static_cast<unsigned char>(*b))) ++b;
  const size_t la = size_t(a - a0), lb = size_t(b - b0);
  if (la != lb) return la < lb ? -1 : 1;
  const int c = std::strncmp(a0, b0, la);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

bool toolchain_version_less(const char *local, const char *remote) {
  if (!local || !remote) return false;
  if (*local == 'v' || *local == 'V') ++local;
  if (*remote == 'v' || *remote == 'V') ++remote;
  for (;;) {
    if (!*local) return *remote != '\0';
    if (!*remote) return false;
    if (!std::isdigit(static_cast<unsigned char>(*local)) || !std::isdigit(static_cast<unsigned char>(*remote)))
      return false;
    const int c = compare_number(local, remote);
    if (c != 0) return c < 0;
    if (*local == '.') ++local;
    if (*remote == '.') ++remote;
  }
}

namespace {

// Removes `name` in the open folder `dir`: a folder with all it holds, else
// the entry itself (a link is removed, never followed).
bool remove_at(int dir, const char *name, int depth) {
  struct stat st;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(dir, name, 0) == 0 || errno == ENOENT;
  if (depth > 512) return false;
  const int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR *d = fdopendir(fd);
  if (!d) {
    close(fd);
    return false;
  }
  bool ok = true;
  std::vector<std::string> names;
  while (dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  for (const std::string &child : names) ok = remove_at(fd, child.c_str(), depth + 1) && ok;
  closedir(d);
  return ok && (unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

}  // namespace

bool toolchain_remove_tree(const std::string &root, const std::string &path) {
  char full_root[4096], full_path[4096];
  if (!platform_full_path(root.c_str(), full_root, sizeof full_root) ||
      !platform_full_path(path.c_str(), full_path, sizeof full_path))
    return false;
  std::string r = full_root;
  if (r.size() > 1 && r.back() == '/') r.pop_back();
  std::string p = full_path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::string prefix = r == "/" ? r : r + "/";
  if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) return false;
  // Walk down from the root one folder at a time, none of them a link, so
  // a link planted between the root and the target cannot lead elsewhere.
  int dir = open(r.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const std::string rest = p.substr(prefix.size());
  size_t start = 0;
  for (;;) {
    const size_t slash = rest.find('/', start);
    if (slash == std::string::npos) break;
    const std::string part = rest.substr(start, slash - start);
    const int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    close(dir);
    if (next < 0) return err == ENOENT;
    dir = next;
    start = slash + 1;
  }
  const bool ok = remove_at(dir, rest.c_str() + start, 0);
  close(dir);
  return ok;
}
