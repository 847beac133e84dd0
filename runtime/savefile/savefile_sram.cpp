// The battery save: read once at start-up, written whole through a temporary
// file that is committed to the disk and renamed over the save, with the
// previous save kept as ".bak".
//
// The save file itself is never moved aside: the backup is made as a second
// name of the old file (or a copy of it) before the new file is renamed over
// the save, so at every moment "save.srm" holds a complete save, old or new.
// That second name waits as ".bak.new" and replaces ".bak" only once the new
// save is published: a save that cannot be published keeps its old backup.
// A reader that finds the save missing (left so by an older writer that moved
// it aside first), short or unreadable reads the backup when that is whole.
#include <cerrno>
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

// The old save's second name, made under `staged` so that the backup in
// place stays until the new save is published.
bool stage_backup(const char *path, const char *staged) {
  const SavefileOps *ops = savefile_ops();
  ops->remove(staged);  // left by a write that died before moving it
  return ops->link(path, staged) || copy_file(path, staged);
}

// ": <reason>" for an error number a failed step left, "" without one.
std::string reason(int err) { return err ? std::string(": ") + std::strerror(err) : std::string(); }

// Writes the image into the open temporary file, followed by what a larger
// file at `path` holds past it: a save from a cartridge with more battery
// RAM (or with extra data behind it) keeps its tail instead of being cut.
bool write_image_keeping_tail(FILE *f, const char *path, const uint8_t *data, size_t length) {
  const SavefileOps *ops = savefile_ops();
  if (length > 0 && ops->write(data, length, f) != length) return false;
  FILE *old = ops->open(path, "rb");
  if (!old) return true;
  bool ok = std::fseek(old, long(length), SEEK_SET) == 0;
  uint8_t buf[kCopyChunk];
  while (ok) {
    errno = 0;
    const size_t n = ops->read(buf, sizeof buf, old);
    if (n > 0 && ops->write(buf, n, f) != n) ok = false;
    if (n < sizeof buf) {
      // A folder in the save's place reads as an error: it has no tail.
      if (std::ferror(old) && errno != EISDIR) ok = false;
      break;
    }
  }
  ops->close(old);
  return ok;
}

}  // namespace

bool RtlWriteSramImage(const char *path, const uint8_t *data, size_t length) {
  if (!path || !*path || (!data && length > 0)) return false;
  const SavefileOps *ops = savefile_ops();
  const std::string bak = std::string(path) + ".bak";
  const std::string tmp = std::string(path) + ".tmp";
  const std::string staged = bak + ".new";

  errno = 0;
  FILE *f = ops->open(tmp.c_str(), "wb");
  bool ok = f != nullptr;
  if (f) {
    ok = write_image_keeping_tail(f, path, data, length);
    ok = ok && ops->sync(f);
    const int err = errno;
    ok = (ops->close(f) == 0) && ok;
    if (!ok && err) errno = err;
  }
  if (!ok) {
    std::fprintf(stderr, "Unable to write %s%s\n", tmp.c_str(), reason(errno).c_str());
    ops->remove(tmp.c_str());
    return false;
  }

  // The new backup waits beside the old one until the new save is in place:
  // a save that cannot be published leaves both the save and its backup.
  const bool had_save = ops->exists(path);
  const bool staged_ok = had_save && stage_backup(path, staged.c_str());
  errno = 0;
  if (!ops->rename(tmp.c_str(), path)) {
    std::fprintf(stderr, "Unable to publish %s%s\n", path, reason(errno).c_str());
    ops->remove(tmp.c_str());
    if (staged_ok) ops->remove(staged.c_str());
    return false;
  }
  if (had_save && !(staged_ok && ops->rename(staged.c_str(), bak.c_str()))) {
    std::fprintf(stderr, "Unable to rotate %s to %s\n", path, bak.c_str());
    ops->remove(staged.c_str());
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
// cannot be opened, kUnreadable when reading it fails. `*file_size` (when
// given) gets the file's whole length, -1 when unknown.
long read_image(const char *path, std::vector<uint8_t> &out, size_t want, long *file_size = nullptr) {
  const SavefileOps *ops = savefile_ops();
  if (file_size) *file_size = -1;
  FILE *f = ops->open(path, "rb");
  if (!f) return kMissing;
  out.assign(want, 0);
  const size_t n = ops->read(out.data(), want, f);
  const bool failed = n < want && std::ferror(f);
  if (file_size && !failed && std::fseek(f, 0, SEEK_END) == 0) *file_size = std::ftell(f);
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
  long size = -1;
  const long got = read_image(path.c_str(), primary, want, &size);
  if (got == long(want)) {
    // A larger file (another cartridge's save, or one with data behind the
    // battery RAM) is used in part and left whole: the writer keeps its tail.
    if (size > long(want))
      std::fprintf(stderr,
                   "[saves] %s holds %ld bytes but the cartridge's battery RAM is %zu bytes: using the first %zu, "
                   "the rest stays in the file\n",
                   path.c_str(), size, want, want);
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
  if (part.empty())
    std::fprintf(stderr, "Error reading %s\n", use_bak ? bak.c_str() : path.c_str());
  else
    std::fprintf(stderr, "Error reading %s (%zu of %zu bytes)\n", use_bak ? bak.c_str() : path.c_str(), part.size(),
                 want);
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
