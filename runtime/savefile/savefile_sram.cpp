// The battery save: read once at start-up, written whole through a temporary
// file that is committed to the disk and renamed over the save, with the
// previous save kept as ".bak".
//
// The save file itself is never moved aside: the backup is made as a second
// name of the old file (or a copy of it) before the new file is renamed over
// the save, so at every moment "save.srm" holds a complete save, old or new.
// A reader that finds the save missing (left so by an older writer that moved
// it aside first), short or unreadable reads the backup when that is whole.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/rtl/rtl.h"
#include "runtime/savefile/savefile.h"
#include "runtime/savefile/savefile_internal.h"

namespace {

constexpr size_t kCopyChunk = 4096;

// Copies `from` into `to` through "<to>.tmp"; the target appears only whole.
bool copy_file(const char *from, const char *to) {
  const SavefileOps *ops = savefile_ops();
  const std::string tmp = std::string(to) + ".tmp";
  FILE *in = ops->open(from, "rb");
  if (!in) return false;
  FILE *out = ops->open(tmp.c_str(), "wb");
  if (!out) {
    ops->close(in);
    return false;
  }
  uint8_t buf[kCopyChunk];
  bool ok = true;
  for (;;) {
    const size_t n = ops->read(buf, sizeof buf, in);
    if (n > 0 && ops->write(buf, n, out) != n) {
      ok = false;
      break;
    }
    if (n < sizeof buf) {
      ok = !std::ferror(in);
      break;
    }
  }
  ops->close(in);
  ok = ok && ops->sync(out);
  ok = (ops->close(out) == 0) && ok;
  ok = ok && ops->rename(tmp.c_str(), to);
  if (!ok) ops->remove(tmp.c_str());
  return ok;
}

// The old save gets its ".bak" name without ever leaving its own.
bool keep_backup(const char *path, const char *bak) {
  const SavefileOps *ops = savefile_ops();
  ops->remove(bak);
  return ops->link(path, bak) || copy_file(path, bak);
}

}  // namespace

bool RtlWriteSramImage(const char *path, const uint8_t *data, size_t length) {
  if (!path || !*path || (!data && length > 0)) return false;
  const SavefileOps *ops = savefile_ops();
  const std::string bak = std::string(path) + ".bak";
  const std::string tmp = std::string(path) + ".tmp";

  FILE *f = ops->open(tmp.c_str(), "wb");
  bool ok = f != nullptr;
  if (f) {
    ok = length == 0 || ops->write(data, length, f) == length;
    ok = ok && ops->sync(f);
    ok = (ops->close(f) == 0) && ok;
  }
  if (!ok) {
    std::fprintf(stderr, "Unable to write %s\n", tmp.c_str());
    ops->remove(tmp.c_str());
    return false;
  }

  if (ops->exists(path) && !keep_backup(path, bak.c_str()))
    std::fprintf(stderr, "Unable to rotate %s to %s\n", path, bak.c_str());

  if (!ops->rename(tmp.c_str(), path)) {
    std::fprintf(stderr, "Unable to publish %s\n", path);
    ops->remove(tmp.c_str());
    return false;
  }
  ops->sync_dir(savefile_parent_dir(path).c_str());
  return true;
}

bool RtlWriteSram() {
  if (!g_sram || g_sram_size == 0) return true;
  RtlEnsureSaveDir();
  return RtlWriteSramImage(savefile_sram_path().c_str(), g_sram, g_sram_size);
}

bool RtlTryWriteSram() { return RtlWriteSram(); }

namespace {

constexpr long kMissing = -1, kUnreadable = -2;

// Reads up to `want` bytes of `path`: the count read, kMissing when it
// cannot be opened, kUnreadable when reading it fails.
long read_image(const char *path, std::vector<uint8_t> &out, size_t want) {
  const SavefileOps *ops = savefile_ops();
  FILE *f = ops->open(path, "rb");
  if (!f) return kMissing;
  out.assign(want, 0);
  const size_t n = ops->read(out.data(), want, f);
  const bool failed = n < want && std::ferror(f);
  ops->close(f);
  out.resize(n);
  return failed ? kUnreadable : long(n);
}

void say_backup_used(const std::string &path, long got, size_t want, const std::string &bak) {
  if (got == kMissing)
    std::fprintf(stderr, "[saves] %s is missing; reading its backup %s\n", path.c_str(), bak.c_str());
  else if (got == kUnreadable)
    std::fprintf(stderr, "[saves] %s is unreadable; reading its backup %s\n", path.c_str(), bak.c_str());
  else
    std::fprintf(stderr, "[saves] %s is short (%ld of %zu bytes); reading its backup %s\n", path.c_str(), got, want,
                 bak.c_str());
}

}  // namespace

void RtlReadSram() {
  if (!g_sram || g_sram_size == 0) return;
  const GameInfo *game = g_rtl_game_info;
  RtlMigrateLegacySram(game && game->title ? game->title : "");
  const size_t want = g_sram_size;
  const std::string path = savefile_sram_path();
  const std::string bak = path + ".bak";
  std::vector<uint8_t> primary, backup;
  const long got = read_image(path.c_str(), primary, want);
  if (got == long(want)) {
    std::memcpy(g_sram, primary.data(), want);
    return;
  }
  // A short or unreadable save is what a crash or a full disk leaves; the
  // backup is the last complete save, so a whole backup wins over a part.
  const long got_bak = read_image(bak.c_str(), backup, want);
  if (got_bak == long(want)) {
    say_backup_used(path, got, want, bak);
    std::memcpy(g_sram, backup.data(), want);
    return;
  }
  if (got == kMissing && got_bak == kMissing) return;  // no battery save yet
  // No whole copy anywhere: keep the longer part.
  const bool use_bak = got_bak > got || (got == kMissing && got_bak != kMissing);
  const std::vector<uint8_t> &part = use_bak ? backup : primary;
  if (use_bak) say_backup_used(path, got, want, bak);
  if (!part.empty()) std::memcpy(g_sram, part.data(), part.size());
  std::fprintf(stderr, "Error reading %s\n", use_bak ? bak.c_str() : path.c_str());
}

void RtlMigrateLegacySram(const char *title) {
  if (!title || !*title || std::strcmp(RtlSaveRoot(), "saves") != 0) return;
  const SavefileOps *ops = savefile_ops();
  const char *target = "saves/save.srm";
  if (ops->exists(target) || ops->exists("saves/save.srm.bak")) return;
  char legacy[64];
  std::snprintf(legacy, sizeof legacy, "saves/%s.srm", title);
  if (std::strcmp(legacy, target) == 0 || !ops->exists(legacy)) return;
  RtlEnsureSaveDir();
  if (copy_file(legacy, target)) std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, target);
}
