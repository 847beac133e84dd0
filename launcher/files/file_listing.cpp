/*
 * Lists one folder for either browser: read_folder walks the entries, a callback picks which to
 * keep, and a sort puts folders ahead of files. The browsers share the walk and differ in the
 * callback and the order. FolderListingCache sits above list_picker_folder and skips the walk
 * while the folder's stat data and the request stay the same. An empty folder name is read as the
 * current directory.
 */
#include "launcher/files/file_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "launcher/model/model_text.h"
#include "launcher/profile/launcher_profile.h"

namespace {

unsigned char fold(unsigned char c) { return static_cast<unsigned char>(launcher_text::ascii_lower(char(c))); }

std::string lowered(std::string_view s) { return launcher_text::ascii_lowered(s); }

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Exact case, unlike the extension test in list_shader_folder: "A.GLSLP" is listed but sorts with
// the other shaders.
bool is_preset(std::string_view name) { return name.size() > 6 && ends_with(name, ".glslp"); }

// The entry's kind without opening it: the directory's own record when it
// knows, else a stat that follows links. -1 when it cannot be told.
int entry_kind(const std::string &path, const dirent *e) {
#ifdef DT_DIR
  // Links and unknown types match neither test and go on to stat, so a link to a folder counts as
  // a folder and a broken link gives -1. The 2 stands for anything else, such as a socket or a
  // device.
  if (e->d_type == DT_DIR) return 1;
  if (e->d_type == DT_REG) return 0;
#endif
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return 1;
  return S_ISREG(st.st_mode) ? 0 : 2;
}

// Reads the folder's entries through `keep`; false when it cannot be opened.
template <class Keep>
bool read_folder(const std::string &dir, Keep keep) {
  DIR *d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  while (const dirent *e = readdir(d)) {
    const char *name = e->d_name;
    if (!name[0] || name[0] == '.') continue;
    const std::string path = listing_join(dir, name);
    const int kind = entry_kind(path, e);
    if (kind < 0) continue;
    // name points into the directory stream and is good only until the next readdir, so keep must
    // copy what it stores.
    keep(name, path, kind);
  }
  closedir(d);
  return true;
}

std::string slashed(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

}  // namespace

bool listing_name_less(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    const unsigned char x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

bool picker_extension_accepted(const char *path, const char *const *patterns, int count) {
  if (!path) return false;
  // Searching only the name part keeps a dot in a folder name from passing for an extension.
  const char *ext = std::strrchr(launcher_text::file_name_part(path), '.');
  for (int i = 0; patterns && i < count; i++) {
    const char *pat = patterns[i];
    if (!pat || !pat[0]) continue;
    if (std::strcmp(pat, "*") == 0 || std::strcmp(pat, "*.*") == 0) return true;
    // ext is only the last part, so "*.gz" accepts "a.tar.gz" and "*.tar.gz" does not.
    if (ext && pat[0] == '*' && pat[1] == '.' && pat[2] && lps_streq_ci(pat + 1, ext)) return true;
  }
  return false;
}

namespace {

// The built-in browser's patterns, lower-cased once per listing.
struct NamePatterns {
  std::vector<std::string> lowered;
  bool any = false;  // an empty list, "", "*" or "*.*"
};

NamePatterns prepare_patterns(const std::vector<std::string> &patterns) {
  NamePatterns p;
  p.any = patterns.empty();
  for (const std::string &raw : patterns) {
    std::string pat = lowered(raw);
    if (pat.empty() || pat == "*" || pat == "*.*") p.any = true;
    p.lowered.push_back(std::move(pat));
  }
  return p;
}

// The caller must have checked that name holds at least pat.size() - from characters. pat is
// lower-cased already, so only name is folded.
bool equal_folded(const char *name, const std::string &pat, size_t from) {
  for (size_t i = 0; i < pat.size() - from; i++)
    if (fold(static_cast<unsigned char>(name[i])) != static_cast<unsigned char>(pat[from + i])) return false;
  return true;
}

bool name_matches(std::string_view name, const NamePatterns &p) {
  if (p.any) return true;
  for (const std::string &pat : p.lowered) {
    if (pat[0] == '*') {
      // Only a leading '*' is a wildcard. "*.sfc" has a tail of 4, so "Game.SFC" is compared from
      // its fifth character.
      const size_t tail = pat.size() - 1;
      if (name.size() >= tail && equal_folded(name.data() + name.size() - tail, pat, 1)) return true;
    } else if (name.size() == pat.size() && equal_folded(name.data(), pat, 0)) {
      return true;
    }
  }
  return false;
}

const char *base_name(const char *path) { return launcher_text::file_name_part(path); }

}  // namespace

bool builtin_name_matches(const char *path, const std::vector<std::string> &patterns) {
  // Tested before the null check, so an empty list accepts even a null path.
  if (patterns.empty()) return true;
  if (!path) return false;
  return name_matches(base_name(path), prepare_patterns(patterns));
}

void sort_shader_entries(std::vector<ListedEntry> *entries) {
  auto by_name = [](const ListedEntry &a, const ListedEntry &b) { return listing_name_less(a.name, b.name); };
  auto split = std::stable_partition(entries->begin(), entries->end(), [](const ListedEntry &e) { return e.is_dir; });
  std::stable_sort(entries->begin(), split, by_name);
  std::stable_sort(split, entries->end(), by_name);
  // Stable, so name order survives inside both groups: a.glsl, b.glslp, c.glslp becomes b.glslp,
  // c.glslp, a.glsl.
  std::stable_partition(split, entries->end(), [](const ListedEntry &e) { return is_preset(e.name); });
}

std::vector<ListedEntry> list_shader_folder(const std::string &dir) {
  std::vector<ListedEntry> out;
  read_folder(dir, [&](const char *name, const std::string &path, int kind) {
    if (name[0] == '_') return;
    if (kind == 1) {
      out.push_back({slashed(path), name, true});
      return;
    }
    if (kind != 0) return;
    const std::string lower = lowered(name);
    const size_t dot = lower.rfind('.');
    if (dot == std::string::npos) return;
    const std::string ext = lower.substr(dot);
    if (ext == ".glsl" || ext == ".glslp") out.push_back({slashed(path), name, false});
  });
  sort_shader_entries(&out);
  return out;
}

void sort_picker_entries(std::vector<ListedEntry> *entries) {
  // Sorting keys once (folders first, then the folded name) and moving each
  // entry once keeps a folder of thousands of files inside a frame.
  struct Key {
    std::string folded;
    size_t index;
    bool is_dir;
  };
  std::vector<Key> keys;
  keys.reserve(entries->size());
  for (size_t i = 0; i < entries->size(); i++) keys.push_back({lowered((*entries)[i].name), i, (*entries)[i].is_dir});
  // Folded names compare byte by byte as unsigned characters, shorter first
  // on a shared prefix: std::string's own order.
  std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.folded < b.folded;
  });
  std::vector<ListedEntry> sorted;
  sorted.reserve(entries->size());
  // index still refers to the unsorted list, where each entry is moved from exactly once.
  for (const Key &k : keys) sorted.push_back(std::move((*entries)[k.index]));
  entries->swap(sorted);
}

bool list_picker_folder(const std::string &dir, const std::vector<std::string> &patterns, bool folders_only,
                        std::vector<ListedEntry> *out) {
  out->clear();
  const NamePatterns wanted = prepare_patterns(patterns);
  const bool opened = read_folder(dir, [&](const char *name, const std::string &path, int kind) {
    // Kind 2 is treated as a file here, while list_shader_folder drops it.
    if (kind == 1)
      out->push_back({path, name, true});
    else if (!folders_only && name_matches(name, wanted))
      out->push_back({path, name, false});
  });
  sort_picker_entries(out);
  return opened;
}

std::string listing_join(const std::string &dir, const std::string &name) {
  // Adding a slash here would turn a name relative to the current directory into a path from the
  // root.
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string listing_parent(const std::string &dir) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  // "/a/b/" gives "/a", "abc" gives ".", and "" stays empty.
  const size_t slash = d.rfind('/');
  if (slash == std::string::npos) return d.empty() ? d : ".";
  if (slash == 0) return "/";
  return d.substr(0, slash);
}

const std::vector<ListedEntry> &FolderListingCache::get(const std::string &dir,
                                                        const std::vector<std::string> &patterns, bool folders_only,
                                                        bool *opened) {
  struct stat st;
  // Taken before the read, so a change made during it leaves a newer time on disk than the one
  // kept, and the next call reads again.
  const bool known = stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  const long long mtime = known ? (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec : 0;
  // In nanoseconds. A listing read at 11.5 s of a folder changed at 10.0 s has a gap of 1.5 s and
  // is not reused; read at 12.5 s, it is.
  constexpr long long kSettled = 2000000000LL;
  const bool fresh = valid_ && known && dir == dir_ && patterns == patterns_ && folders_only == folders_only_ &&
                     st.st_dev == dev_ && st.st_ino == ino_ && mtime == mtime_ns_ && read_ns_ - mtime_ns_ > kSettled;
  if (!fresh) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    opened_ = list_picker_folder(dir, patterns, folders_only, &entries_);
    reads_++;
    dir_ = dir;
    patterns_ = patterns;
    folders_only_ = folders_only;
    // A path that could not be confirmed as a folder is not reused: the next call tries it again.
    valid_ = known;
    dev_ = known ? st.st_dev : 0;
    ino_ = known ? st.st_ino : 0;
    mtime_ns_ = mtime;
    read_ns_ = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
  }
  if (opened) *opened = opened_;
  // The list belongs to the cache, and the next call that reads again replaces its contents, so
  // callers must not hold on to entries across calls.
  return entries_;
}
