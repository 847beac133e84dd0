/*
 * Turns pixels already in memory into BMP or PPM files that show up under their final name
 * complete or not at all. The writers build a header and send it and the rows through one
 * PictureFile, which opens a temporary file, fills it and renames it in Publish. The first failure
 * sticks in that object and turns later steps into no-ops, so callers chain them and read the
 * reason once. BMP saves never replace a file and report a taken name, which lets
 * ScreenshotSaveBmp try the next number.
 */
#include "video/gl/opengl_screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/common/le.h"

namespace {

// A write may take fewer bytes than asked, so the loop advances by what was taken until nothing is
// left. An interrupted call is repeated; a zero return becomes EIO, because write sets no errno
// then and the callers build their message from it.
bool WriteAll(int fd, const uint8_t *p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

std::string Quoted(const char *path) { return std::string("'") + path + "'"; }
std::string Because(int err) { return std::string(": ") + strerror(err); }

// One picture file written whole under a temporary name beside it, then put
// in place: a full disk or a kill mid-write leaves at most the temporary
// file, never a cut picture under the real name. The folder is resolved
// without following a link in its last step, and neither name follows one.
class PictureFile {
 public:
  explicit PictureFile(const char *path) : path_(path) {
    const char *slash = strrchr(path, '/');
    name_ = slash ? slash + 1 : path;
    if (slash) {
      const std::string folder = slash == path ? std::string("/") : std::string(path, size_t(slash - path));
      // The descriptor stays open for the object's life, so the open, rename and unlink steps act
      // in this one folder even if its path changes meanwhile.
      dir_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (dir_ < 0) {
        failure_ = "couldn't open the folder '" + folder + "'" + Because(errno);
        return;
      }
    }
    tmp_ = name_ + ".tmp";
    fd_ = openat(dir_, tmp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) failure_ = "couldn't open " + Quoted((path_ + ".tmp").c_str()) + " for writing" + Because(errno);
  }
  ~PictureFile() {
    if (fd_ >= 0) close(fd_);
    // An empty tmp_ means the folder never opened, so there is nothing to remove; a published file
    // has already lost its temporary name.
    if (!tmp_.empty() && !published_) unlinkat(dir_, tmp_.c_str(), 0);
    if (dir_ != AT_FDCWD && dir_ >= 0) close(dir_);
  }
  PictureFile(const PictureFile &) = delete;
  PictureFile &operator=(const PictureFile &) = delete;

  bool ok() const { return failure_.empty(); }
  bool exists() const { return exists_; }
  const std::string &failure() const { return failure_; }

  bool Write(const uint8_t *p, size_t n) {
    if (!ok()) return false;
    if (!WriteAll(fd_, p, n)) failure_ = "couldn't write " + Quoted(path_.c_str()) + Because(errno);
    return ok();
  }

  // Commits the data and gives the file its name; `replace` allows an
  // existing file (never a link) to be replaced.
  bool Publish(bool replace) {
    if (!ok()) return false;
    // The data must reach the disk before the rename; otherwise a crash could leave the real name
    // on an incomplete file.
    if (fsync(fd_) != 0) {
      failure_ = "couldn't write " + Quoted(path_.c_str()) + Because(errno);
      return false;
    }
    const int closed = close(fd_);
    // Cleared even when close failed, so the destructor doesn't close the same number again.
    fd_ = -1;
    if (closed != 0) {
      failure_ = "couldn't write " + Quoted(path_.c_str()) + Because(errno);
      return false;
    }
    struct stat st;
    // Refuses links, which renameat would replace, and gives a clearer message for a taken name.
    // When not replacing, a name taken after this check still makes the rename below fail.
    if (fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && (!replace || S_ISLNK(st.st_mode))) {
      exists_ = true;
      failure_ = Quoted(path_.c_str()) + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " already exists");
      return false;
    }
    int moved = replace ? renameat(dir_, tmp_.c_str(), dir_, name_.c_str())
                        : renameat2(dir_, tmp_.c_str(), dir_, name_.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && !replace && errno == EINVAL) {
      // A file system without the no-replace rename: a second name, which
      // fails as well when the name is taken.
      moved = linkat(dir_, tmp_.c_str(), dir_, name_.c_str(), 0);
      if (moved == 0) unlinkat(dir_, tmp_.c_str(), 0);
    }
    if (moved != 0) {
      exists_ = errno == EEXIST;
      failure_ = exists_ ? Quoted(path_.c_str()) + " already exists"
                         : "couldn't rename " + Quoted((path_ + ".tmp").c_str()) + " to " + Quoted(path_.c_str()) +
                               Because(errno);
      return false;
    }
    published_ = true;
    // Syncing the folder makes the new name itself durable. AT_FDCWD is no real descriptor, so the
    // working folder is opened for it; a failure here is ignored because the picture is already in
    // place.
    const int folder = dir_ == AT_FDCWD ? open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : dir_;
    if (folder >= 0) {
      fsync(folder);
      if (folder != dir_) close(folder);
    }
    return true;
  }

 private:
  std::string path_, name_, tmp_, failure_;
  int dir_ = AT_FDCWD;
  int fd_ = -1;
  bool exists_ = false;
  bool published_ = false;
};

void SetFailure(std::string *out, const std::string &text) {
  if (out) *out = text;
}

}  // namespace

void ScreenshotBmpName(const struct tm *t, char *out, size_t size, int number) {
  const struct tm zero = {};
  const struct tm *u = t ? t : &zero;
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 print as 2026 and 01.
  const int n = snprintf(out, size, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d", u->tm_year + 1900,
                         u->tm_mon + 1, u->tm_mday, u->tm_hour, u->tm_min, u->tm_sec);
  if (n < 0 || size_t(n) >= size) return;
  if (number > 1)
    snprintf(out + n, size - size_t(n), "_%d.bmp", number);
  else
    snprintf(out + n, size - size_t(n), ".bmp");
}

// 14 bytes of file header, 40 of info header, then 4 bytes per pixel, so rows need no padding: 2 x
// 2 gives 54 + 16 = 70.
size_t ScreenshotBmpSize(int w, int h) { return 54 + size_t(w) * size_t(h) * 4; }

void ScreenshotBmpHeader(int w, int h, uint8_t out[54]) {
  memset(out, 0, 54);
  out[0] = 'B';
  out[1] = 'M';
  le_store32(out + 2, uint32_t(ScreenshotBmpSize(w, h)));
  le_store32(out + 10, 54);
  le_store32(out + 14, 40);
  le_store32(out + 18, uint32_t(w));
  // A positive height tells readers that the bottom row comes first, which matches GL's order.
  le_store32(out + 22, uint32_t(h));
  le_store16(out + 26, 1);
  le_store16(out + 28, 32);
  le_store32(out + 34, uint32_t(size_t(w) * size_t(h) * 4));
}

namespace {

// `*taken` (optional) tells a name already in use from other failures.
bool WriteBmp(const char *path, const uint8_t *bgra, int w, int h, std::string *failure, bool *taken) {
  if (taken) *taken = false;
  const char *slash = strrchr(path, '/');
  if (slash && slash != path) {
    const std::string folder(path, size_t(slash - path));
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
      SetFailure(failure, "couldn't create the folder " + Quoted(folder.c_str()) + Because(errno));
      return false;
    }
  }
  PictureFile file(path);
  uint8_t header[54];
  ScreenshotBmpHeader(w, h, header);
  const bool ok = file.Write(header, sizeof header) && file.Write(bgra, size_t(w) * size_t(h) * 4) &&
                  file.Publish(false);
  if (!ok) SetFailure(failure, file.failure());
  if (taken) *taken = file.exists();
  return ok;
}

}  // namespace

bool ScreenshotWriteBmp(const char *path, const uint8_t *bgra, int w, int h, std::string *failure) {
  return WriteBmp(path, bgra, w, h, failure, nullptr);
}

bool ScreenshotSaveBmp(const struct tm *local, const uint8_t *bgra, int w, int h, char *name, size_t size,
                       std::string *failure) {
  std::string why;
  for (int number = 1; number <= kScreenshotNamesPerSecond; number++) {
    ScreenshotBmpName(local, name, size, number);
    bool taken = false;
    if (WriteBmp(name, bgra, w, h, &why, &taken)) return true;
    if (!taken) break;
  }
  SetFailure(failure, why);
  return false;
}

bool ScreenshotWritePpmFromGl(const char *path, uint8_t *rgba, int w, int h, std::string *failure) {
  const size_t count = size_t(w) * size_t(h);
  // Going forward is sound since pixel i moves from 4i down to 3i, never over pixels still unread.
  // Source and target can overlap (pixel 1 moves from bytes 4..6 to 3..5), hence memmove.
  for (size_t i = 0; i < count; i++) memmove(rgba + 3 * i, rgba + 4 * i, 3);
  PictureFile file(path);
  char header[64];
  const int n = snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h);
  bool ok = file.Write(reinterpret_cast<const uint8_t *>(header), size_t(n));
  // GL's last row is the top of the picture, so rows go out from the end.
  for (int y = h - 1; ok && y >= 0; y--) ok = file.Write(rgba + size_t(y) * size_t(w) * 3, size_t(w) * 3);
  ok = ok && file.Publish(true);
  if (!ok) SetFailure(failure, file.failure());
  return ok;
}
