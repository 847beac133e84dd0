// The save root, the quick-slot root and the slot file names.
#include <cstdio>
#include <cstring>

#include "platform/posix/platform.h"
#include "runtime/rtl/rtl.h"
#include "runtime/savefile/savefile.h"

namespace {

char s_save_root[kSaveRootMax + 1] = "saves";
char s_quick_save_root[kSaveRootMax + 1] = "";

// Cut to the root's length and drop trailing separators while more than one
// character remains (a root of "/" stays "/").
void set_root(char *root, const char *path, const char *fallback) {
  if (!path || !*path) {
    std::snprintf(root, kSaveRootMax + 1, "%s", fallback);
    return;
  }
  std::snprintf(root, kSaveRootMax + 1, "%s", path);
  size_t n = std::strlen(root);
  while (n > 1 && (root[n - 1] == '/' || root[n - 1] == '\\')) root[--n] = 0;
}

void ensure_root(const char *root) {
  if (std::strncmp(root, "saves/", 6) == 0 || std::strncmp(root, "saves\\", 6) == 0) platform_make_dir("saves");
  platform_make_dir(root);
}

}  // namespace

void RtlSetSaveRoot(const char *path) { set_root(s_save_root, path, "saves"); }
void RtlSetQuickSaveRoot(const char *path) { set_root(s_quick_save_root, path, ""); }
const char *RtlSaveRoot() { return s_save_root; }
const char *RtlQuickSaveRoot() { return s_quick_save_root; }

void RtlEnsureSaveDir() {
  ensure_root(s_save_root);
  if (s_quick_save_root[0] && std::strcmp(s_quick_save_root, s_save_root) != 0) ensure_root(s_quick_save_root);
}

int RtlSaveSlotPath(int slot, char *buffer, size_t size) {
  const GameInfo *game = g_rtl_game_info;
  const char *save_name = (game && game->save_name && game->save_name[0]) ? game->save_name : nullptr;
  const char *title = (game && game->title && game->title[0]) ? game->title : nullptr;
  char empty[1] = {0};
  if (!buffer || size == 0) {
    buffer = empty;
    size = 1;
  }
  if (slot == kQuickSaveSlot) {
    const char *root = s_quick_save_root[0] ? s_quick_save_root : s_save_root;
    if (save_name) return std::snprintf(buffer, size, "%s/%squick.sav", root, save_name);
    if (title) return std::snprintf(buffer, size, "%s/%s_quick.sav", root, title);
    return std::snprintf(buffer, size, "%s/quick.sav", root);
  }
  if (save_name) return std::snprintf(buffer, size, "%s/%s%d.sav", s_save_root, save_name, slot);
  if (title) return std::snprintf(buffer, size, "%s/%s_save%d.sav", s_save_root, title, slot);
  return std::snprintf(buffer, size, "%s/save%d.sav", s_save_root, slot);
}

int RtlSramFilePath(char *buffer, size_t size) {
  char empty[1] = {0};
  if (!buffer || size == 0) {
    buffer = empty;
    size = 1;
  }
  return std::snprintf(buffer, size, "%s/save.srm", s_save_root);
}
