// The save root, the quick-slot root and the slot file names.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/posix/platform.h"
#include "runtime/rtl/rtl.h"
#include "runtime/savefile/savefile.h"
#include "runtime/savefile/savefile_internal.h"

namespace {

// Kept whole whatever their length: a root cut short would name another
// folder, and the saves would land there without a word.
std::string s_save_root = "saves";
// Empty means there is no separate quick root, and RtlSaveSlotPath then puts the quick slot under
// s_save_root.
std::string s_quick_save_root;

// Drop trailing separators while more than one character remains (a root of
// "/" stays "/").
void set_root(std::string &root, const char *path, const char *fallback) {
  root = (path && *path) ? path : fallback;
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
}

void ensure_root(const std::string &root) {
  // Makes the parent first for a root such as "saves/abc"; plain "saves" does not match the six
  // characters and is made by the next call alone.
  if (root.compare(0, 6, "saves/") == 0 || root.compare(0, 6, "saves\\") == 0) platform_make_dir("saves");
  platform_make_dir(root.c_str());
}

}  // namespace

void RtlSetSaveRoot(const char *path) { set_root(s_save_root, path, "saves"); }
void RtlSetQuickSaveRoot(const char *path) { set_root(s_quick_save_root, path, ""); }
// The pointer reaches into s_save_root, so it holds only until the next RtlSetSaveRoot.
const char *RtlSaveRoot() { return s_save_root.c_str(); }
const char *RtlQuickSaveRoot() { return s_quick_save_root.c_str(); }

void RtlEnsureSaveDir() {
  ensure_root(s_save_root);
  if (!s_quick_save_root.empty() && s_quick_save_root != s_save_root) ensure_root(s_quick_save_root);
}

// Returns snprintf's count: the full path length without its terminator, even when the buffer was
// too small, so a result of `size` or more means the path was cut.
int RtlSaveSlotPath(int slot, char *buffer, size_t size) {
  const GameInfo *game = g_rtl_game_info;
  const char *save_name = (game && game->save_name && game->save_name[0]) ? game->save_name : nullptr;
  const char *title = (game && game->title && game->title[0]) ? game->title : nullptr;
  // Gives snprintf one byte to terminate when the caller only wants the length.
  char empty[1] = {0};
  if (!buffer || size == 0) {
    buffer = empty;
    size = 1;
  }
  if (slot == kQuickSaveSlot) {
    // Both choices are the static strings themselves, not a temporary copy, so `root` stays valid
    // below.
    const char *root = (s_quick_save_root.empty() ? s_save_root : s_quick_save_root).c_str();
    if (save_name) return std::snprintf(buffer, size, "%s/%squick.sav", root, save_name);
    if (title) return std::snprintf(buffer, size, "%s/%s_quick.sav", root, title);
    return std::snprintf(buffer, size, "%s/quick.sav", root);
  }
  // For slot 3, a save_name "abc" gives "abc3.sav", a title "abc" gives "abc_save3.sav", and
  // neither gives "save3.sav".
  if (save_name) return std::snprintf(buffer, size, "%s/%s%d.sav", s_save_root.c_str(), save_name, slot);
  if (title) return std::snprintf(buffer, size, "%s/%s_save%d.sav", s_save_root.c_str(), title, slot);
  return std::snprintf(buffer, size, "%s/save%d.sav", s_save_root.c_str(), slot);
}

int RtlSramFilePath(char *buffer, size_t size) {
  char empty[1] = {0};
  if (!buffer || size == 0) {
    buffer = empty;
    size = 1;
  }
  return std::snprintf(buffer, size, "%s/save.srm", s_save_root.c_str());
}

std::string savefile_sram_path() { return s_save_root + "/save.srm"; }

std::string savefile_slot_path(int slot) {
  const int n = RtlSaveSlotPath(slot, nullptr, 0);
  if (n <= 0) return std::string();
  // "saves/save3.sav" measures 15, so 16 bytes are taken for the terminator and the resize drops
  // it again.
  std::string path(size_t(n) + 1, '\0');
  RtlSaveSlotPath(slot, path.data(), path.size());
  path.resize(size_t(n));
  return path;
}

std::string savefile_slot_label(int slot) {
  if (slot == kQuickSaveSlot) return "quick slot";
  char text[24];
  // Labels count from one while file names keep the raw number: slot 0 reads "slot 01" but lives
  // in "save0.sav".
  std::snprintf(text, sizeof text, "slot %02d", slot + 1);
  return text;
}
