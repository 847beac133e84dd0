// Reading and ordering folders for the launcher's two browsers (the shader
// browser and the built-in file browser), and the two file-type checks of
// its pickers. No window system: everything here is plain file access.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct ListedEntry {
  std::string path;  // full path, '/' separators
  std::string name;  // the file name alone
  bool is_dir = false;
};

// The browsers' name order: both names lower-cased (A-Z only) and compared
// byte by byte, the shorter first when one is a prefix of the other.
bool listing_name_less(std::string_view a, std::string_view b);

// The native pickers' check of a chosen file: the extension is the text
// from the last '.' after the last '/' or '\\'. With an extension, "*" or
// "*.*" accepts, and "*.xyz" accepts when ".xyz" equals it ignoring case;
// without one only "*" or "*.*" accepts. Null and empty patterns are
// skipped. True when some pattern accepts.
bool picker_extension_accepted(const char *path, const char *const *patterns, int count);

// The built-in browser's check: the file name and each pattern lower-cased;
// "*", "*.*" and "" match anything; "*rest" matches a name ending in rest;
// otherwise the pattern must equal the name. An empty list matches all.
bool builtin_name_matches(const char *path, const std::vector<std::string> &patterns);

// The shader browser's listing of one folder (not recursive): names that
// are empty or start with '.' or '_' skipped; folders kept; files kept when
// their lower-cased extension is ".glsl" or ".glslp". Folders by name, then
// shader files by name and then, stably, presets first (a name longer than
// six characters ending exactly in ".glslp"). A read error ends the reading
// quietly.
std::vector<ListedEntry> list_shader_folder(const std::string &dir);
// The ordering step of list_shader_folder on its own.
void sort_shader_entries(std::vector<ListedEntry> *entries);

// The built-in browser's listing: hidden names (empty or starting with '.')
// left out, entries whose type cannot be read skipped, folders always
// listed, files only when !folders_only and builtin_name_matches holds.
// Folders first, each group in name order. False (and an empty list) when
// the folder cannot be opened.
bool list_picker_folder(const std::string &dir, const std::vector<std::string> &patterns, bool folders_only,
                        std::vector<ListedEntry> *out);
// The ordering step of list_picker_folder on its own.
void sort_picker_entries(std::vector<ListedEntry> *entries);

// Joins a folder and a name with exactly one '/'.
std::string listing_join(const std::string &dir, const std::string &name);
// The parent of a folder ('/' separators); the root is its own parent.
std::string listing_parent(const std::string &dir);

// The built-in browser's listing, read again only when the folder changed
// on disk: a different folder, filter or mode, another file system object
// at that path, or a new modification time. A folder modified less than two
// seconds before it was read is read again every time, since a change in
// the same clock tick leaves the time as it was.
class FolderListingCache {
 public:
  // The listing of `dir`; `opened` (may be null) is false when the folder
  // cannot be opened, the listing then empty.
  const std::vector<ListedEntry> &get(const std::string &dir, const std::vector<std::string> &patterns,
                                      bool folders_only, bool *opened);
  // How many times the folder was actually read (for tests).
  long reads() const { return reads_; }

 private:
  std::string dir_;
  std::vector<std::string> patterns_;
  bool folders_only_ = false;
  bool opened_ = false;
  bool valid_ = false;
  unsigned long long dev_ = 0, ino_ = 0;
  long long mtime_ns_ = 0, read_ns_ = 0;
  long reads_ = 0;
  std::vector<ListedEntry> entries_;
};
