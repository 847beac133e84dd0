// The file-operation table and the replace-by-rename write that the battery
// save and the snapshot slots share.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/platform.h"
#include "runtime/savefile/savefile.h"
#include "runtime/savefile/savefile_internal.h"

namespace {

FILE *op_open(const char *path, const char *mode) { return std::fopen(path, mode); }
// An item size of 1 makes the result a byte count, which callers compare with the requested
// length.
size_t op_write(const void *data, size_t size, FILE *f) { return std::fwrite(data, 1, size, f); }
size_t op_read(void *data, size_t size, FILE *f) { return std::fread(data, 1, size, f); }
int op_close(FILE *f) { return std::fclose(f); }

// Filled by position, so the order must match the fields of SavefileOps.
const SavefileOps kDefaultOps = {
    op_open, op_write, op_read, platform_fsync_file, op_close, platform_replace_file,
    platform_link_file, platform_remove_file, platform_file_exists, platform_fsync_path,
};

const SavefileOps *s_ops = &kDefaultOps;

}  // namespace

const SavefileOps *savefile_default_ops() { return &kDefaultOps; }
// Keeps the pointer, not a copy: the table must outlive its use.
void savefile_set_ops(const SavefileOps *ops) { s_ops = ops ? ops : &kDefaultOps; }
const SavefileOps *savefile_ops() { return s_ops; }

// The folder part of a path ("." when it has none), for committing a rename.
std::string savefile_parent_dir(const char *path) {
  const char *slash = std::strrchr(path, '/');
  if (!slash) return ".";
  // "/a.srm" gives "/", where the general case would give an empty string; "saves/a.srm" gives
  // "saves".
  if (slash == path) return "/";
  return std::string(path, size_t(slash - path));
}

bool savefile_write_replace(const char *path, const uint8_t *data, size_t length) {
  if (!path || !*path || (!data && length)) return false;
  const SavefileOps *ops = s_ops;
  const std::string tmp = std::string(path) + ".tmp";
  FILE *f = ops->open(tmp.c_str(), "wb");
  if (!f) {
    std::printf("Failed fopen for save: %s\n", path);
    return false;
  }
  // Length 0 skips the write and still publishes an empty file.
  bool ok = length == 0 || ops->write(data, length, f) == length;
  // The data must reach the disk before the rename, or a power cut could leave the final name on
  // incomplete contents.
  ok = ok && ops->sync(f);
  // Closes even after a failure so the stream is not leaked, and counts a close error as a failed
  // write.
  ok = (ops->close(f) == 0) && ok;
  ok = ok && ops->rename(tmp.c_str(), path);
  if (!ok) {
    std::printf("Save write error: %s\n", path);
    ops->remove(tmp.c_str());
    return false;
  }
  // The rename is published; committing the folder makes it survive a power cut.
  ops->sync_dir(savefile_parent_dir(path).c_str());
  return true;
}

uint8_t *savefile_read_whole(const char *path, size_t max_size, size_t *out_size) {
  if (out_size) *out_size = 0;
  if (!path) return nullptr;
  const SavefileOps *ops = s_ops;
  FILE *f = ops->open(path, "rb");
  if (!f) return nullptr;
  uint8_t *buf = nullptr;
  size_t size = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long end = std::ftell(f);
    // An empty file gives 0 and a failed ftell -1, so both are refused; a file of exactly max_size
    // passes.
    if (end > 0 && uint64_t(end) <= max_size && std::fseek(f, 0, SEEK_SET) == 0) {
      size = size_t(end);
      buf = static_cast<uint8_t *>(std::malloc(size));
      // A short read discards the buffer, so callers never get partial contents.
      if (buf && ops->read(buf, size, f) != size) {
        std::free(buf);
        buf = nullptr;
      }
    }
  }
  ops->close(f);
  if (buf && out_size) *out_size = size;
  return buf;
}
