// Unpacking the tool-chain pack archive with a reader of our own: an outside
// tar would follow links, write devices and honour absolute names, so every
// entry is checked first and only plain files and folders are ever written,
// below a fresh staging folder that is renamed into place once it holds a
// pack.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/toolchain/toolchain_pack.h"
#include "platform/posix/platform_dir.h"
#include "platform/posix/platform_paths.h"

namespace {

// Tar is laid out in units of this size: each header fills one block and file data is padded up to
// a whole number of them.
constexpr size_t kBlock = 512;

// One header after checking. read_header fills it only once all its tests have passed, so a name
// in here is relative and has no "..".
struct TarEntry {
  std::string name;  // prefix + name, without a trailing "/"
  bool dir = false;
  uint64_t size = 0;
  unsigned mode = 0;
};

// An octal field: leading blanks, digits 0-7, then NUL or blanks to the end.
// The base-256 form (high bit set) only serves sizes no pack has.
bool parse_octal(const unsigned char *field, size_t length, uint64_t *value) {
  size_t i = 0;
  while (i < length && field[i] == ' ') ++i;
  uint64_t v = 0;
  size_t digits = 0;
  for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
    // Keeps the multiplication by 8 below 64 bits. The fields read here have at most 12 digits,
    // which is 36 bits, so this matters only for a longer field.
    if (v >> 60) return false;
    v = v * 8 + (field[i] - '0');
  }
  for (; i < length; ++i)
    if (field[i] != ' ' && field[i] != '\0') return false;
  *value = v;
  // A field of blanks or NULs alone is refused instead of being read as 0.
  return digits > 0;
}

// A NUL-terminated or full-width text field.
std::string field_text(const unsigned char *field, size_t length) {
  size_t n = 0;
  while (n < length && field[n]) ++n;
  // The length is passed on because a name that fills its field has no NUL to end it.
  return std::string(reinterpret_cast<const char *>(field), n);
}

bool checksum_ok(const unsigned char *h) {
  uint64_t stored;
  if (!parse_octal(h + 148, 8, &stored)) return false;
  uint64_t sum = 0;
  // The checksum field itself counts as eight blanks, since the sum was made before it was filled
  // in. The bytes are added unsigned; a signed sum would differ for names with bytes above 127.
  for (size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return sum == stored;
}

// Relative, at least one element, none empty, "." or "..", no control bytes.
bool name_ok(const std::string &name, std::string *why) {
  // The comma form sets the reason and yields false in one statement; the same pattern returns -1
  // in open_parent.
  if (name.empty()) return *why = "an empty name", false;
  if (name[0] == '/') return *why = "an absolute name", false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return *why = "a control byte in the name", false;
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    // Elements are compared whole, so "..data" passes while "a/../b" does not. "a//b" and a
    // trailing "/" both give an empty element and are refused, which also covers a regular file
    // named like a folder.
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty()) return *why = "an empty name element", false;
    if (part == "." || part == "..") return *why = "a \".\" or \"..\" element", false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// Only words for the message; read_header has already decided to refuse the type.
const char *refused_type(unsigned char type) {
  switch (type) {
    case '1': return "a hard link";
    case '2': return "a symbolic link";
    case '3': return "a character device";
    case '4': return "a block device";
    case '6': return "a fifo";
    case 'x': case 'g': return "an extension header";
    case 'L': case 'K': return "a long-name header";
    default: return "an entry of an unknown type";
  }
}

// Reads one header into `entry`; false at the end marker (`*end` set) or on
// a refused or broken header (`why` set).
bool read_header(const unsigned char *h, TarEntry *entry, std::string *why) {
  // Five bytes are compared, so the byte after "ustar" is free to be a NUL or a blank.
  if (std::memcmp(h + 257, "ustar", 5) != 0) return *why = "not a ustar header", false;
  if (!checksum_ok(h)) return *why = "a header checksum mismatch", false;
  const unsigned char type = h[156];
  // '0' and NUL both mark a regular file and '5' a folder. A type let through here needs its own
  // handling in write_entry, which knows just these two kinds.
  if (type != '0' && type != '\0' && type != '5') return *why = refused_type(type), false;
  uint64_t size = 0, mode = 0;
  if (!parse_octal(h + 124, 12, &size)) return *why = "a bad size field", false;
  if (!parse_octal(h + 100, 8, &mode)) return *why = "a bad mode field", false;
  std::string name = field_text(h, 100);
  const std::string prefix = field_text(h + 345, 155);
  // The prefix is joined before name_ok runs, so the test sees the full path: "a/.." with "b" is
  // refused although "b" alone would pass.
  if (!prefix.empty()) name = prefix + "/" + name;
  entry->dir = type == '5';
  if (entry->dir) {
    if (size != 0) return *why = "a folder with contents", false;
    // Folders are commonly stored as "bin/"; one slash is taken off so that name_ok does not see
    // an empty last element. "/" alone becomes empty and is refused there.
    if (!name.empty() && name.back() == '/') name.pop_back();
  }
  if (!name_ok(name, why)) return false;
  entry->name = name;
  entry->size = size;
  entry->mode = unsigned(mode & 07777);
  return true;
}

bool all_zero(const unsigned char *b) {
  for (size_t i = 0; i < kBlock; ++i)
    if (b[i]) return false;
  return true;
}

// Opens the folder of `name` below the open destination, making the
// folders on the way; no element may be a link.
int open_parent(int root, const std::string &name, std::string *leaf, std::string *why) {
  // A duplicate, because the loop closes each folder as it moves down and the caller's descriptor
  // must stay open. For "bin/x/clang" it makes and opens "bin", then "x", and returns the
  // descriptor of "x" with the leaf "clang"; the caller closes it.
  int dir = dup(root);
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    if (slash == std::string::npos) break;
    const std::string part = name.substr(start, slash - start);
    // An existing name is accepted here, since an earlier entry may have made the folder. Whether
    // it really is one is settled by the openat below, which fails on a file or a link.
    if (mkdirat(dir, part.c_str(), 0755) != 0 && errno != EEXIST) {
      close(dir);
      return *why = "cannot make folder " + name.substr(0, slash), -1;
    }
    const int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(dir);
    if (next < 0) return *why = "not a folder: " + name.substr(0, slash), -1;
    dir = next;
    start = slash + 1;
  }
  *leaf = name.substr(start);
  return dir;
}

bool write_entry(int root, const TarEntry &e, FILE *in, std::string *why) {
  std::string leaf;
  const int dir = open_parent(root, e.name, &leaf, why);
  if (dir < 0) return false;
  bool ok = true;
  if (e.dir) {
    struct stat st;
    // A folder may be listed after files inside it have already caused it to be made, so an
    // existing one is fine, but a file or a link of that name is not. The mode stored in the
    // archive is not used for folders.
    if (mkdirat(dir, leaf.c_str(), 0755) != 0 &&
        !(errno == EEXIST && fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))) {
      *why = "cannot make folder " + e.name;
      ok = false;
    }
    close(dir);
    return ok;
  }
  // Only the question "executable by anyone" survives from the archive: 04711 becomes 0755 and
  // 0600 becomes 0644, so set-user-id and group-write bits are dropped.
  const mode_t mode = (e.mode & 0111) ? 0755 : 0644;
  // O_EXCL makes a second entry of the same name fail instead of overwriting the first.
  const int fd = openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  close(dir);
  if (fd < 0) return *why = "cannot create " + e.name, false;
  std::vector<unsigned char> buf(1 << 16);
  uint64_t left = e.size;
  while (ok && left > 0) {
    const size_t want = left < buf.size() ? size_t(left) : buf.size();
    if (std::fread(buf.data(), 1, want, in) != want) {
      *why = "the archive ends inside " + e.name;
      ok = false;
      break;
    }
    size_t off = 0;
    while (off < want) {
      // write may take only part of the buffer, so the loop goes on from `off` until the whole
      // chunk is out.
      const ssize_t w = write(fd, buf.data() + off, want - off);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        *why = "cannot write " + e.name;
        ok = false;
        break;
      }
      off += size_t(w);
    }
    left -= want;
  }
  // The umask may have taken bits away when the file was created; this sets the exact mode.
  if (ok && fchmod(fd, mode) != 0) ok = (*why = "cannot set the mode of " + e.name, false);
  // close always runs, and its failure counts because some file systems report a write error only
  // then. An earlier reason is kept.
  if (close(fd) != 0 && ok) ok = (*why = "cannot write " + e.name, false);
  return ok;
}

// One pass over the archive: checks every header and the data's presence,
// and with `root` >= 0 writes the entries below it.
bool tar_pass(const std::string &tar_path, const PackArchiveLimits &limits, int root, std::string *error) {
  FILE *in = std::fopen(tar_path.c_str(), "rb");
  if (!in) return *error = "cannot open the archive", false;
  struct stat st;
  if (fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(in);
    return *error = "the archive is not a file", false;
  }
  // Needed because fseek moves past the end of a file without complaint; comparing sizes is how
  // the checking pass notices missing data.
  const uint64_t file_size = uint64_t(st.st_size);
  unsigned char h[kBlock];
  uint64_t offset = 0, entries = 0, bytes = 0;
  std::string why;
  bool ok = false;
  for (;;) {
    if (std::fread(h, 1, kBlock, in) != kBlock) {
      why = "the archive ends without its end marker";
      break;
    }
    offset += kBlock;
    // Tested before read_header, which would refuse a zero block for its missing "ustar". The end
    // marker is two such blocks, and whatever follows them is not read.
    if (all_zero(h)) {
      if (std::fread(h, 1, kBlock, in) != kBlock || !all_zero(h)) {
        why = "a lone zero block inside the archive";
        break;
      }
      ok = true;
      break;
    }
    TarEntry e;
    if (!read_header(h, &e, &why)) {
      // `entries` is not yet counted up for this header, so adding 1 numbers entries from 1.
      why = "entry " + std::to_string(entries + 1) + ": " + why;
      break;
    }
    if (++entries > limits.max_entries) {
      why = "more than " + std::to_string(limits.max_entries) + " entries";
      break;
    }
    // Written as a subtraction so that adding a huge size cannot wrap; `bytes` never exceeds the
    // limit, so the difference is not negative. With a limit of 100 and 60 used, a size of 50 is
    // refused because 50 is more than 40.
    if (e.size > limits.max_bytes - bytes) {
      why = "more than " + std::to_string(limits.max_bytes) + " bytes unpacked";
      break;
    }
    bytes += e.size;
    // Rounds up to whole blocks: 1000 bytes give 1511 / 512 = 2 blocks, or 1024, and 24 bytes of
    // padding to skip. A size of 0 gives 0.
    const uint64_t padded = (e.size + kBlock - 1) / kBlock * kBlock;
    if (e.size > file_size - offset) {
      why = "the archive ends inside " + e.name;
      break;
    }
    if (root >= 0) {
      // write_entry leaves the stream right after the data, so only the padding is skipped here.
      // The checking pass skips data and padding together, and both end at the next header.
      if (!write_entry(root, e, in, &why)) break;
      if (padded > e.size && std::fseek(in, long(padded - e.size), SEEK_CUR) != 0) {
        why = "cannot read the archive";
        break;
      }
    } else if (std::fseek(in, long(padded), SEEK_CUR) != 0) {
      why = "cannot read the archive";
      break;
    }
    offset += padded;
  }
  std::fclose(in);
  if (!ok) *error = why;
  return ok;
}

}  // namespace

bool pack_tar_check(const std::string &tar_path, const PackArchiveLimits &limits, std::string *error) {
  std::string scratch;
  return tar_pass(tar_path, limits, -1, error ? error : &scratch);
}

bool pack_tar_extract(const std::string &tar_path, const std::string &destination, const PackArchiveLimits &limits,
                      std::string *error) {
  std::string scratch;
  std::string *why = error ? error : &scratch;
  // The whole archive is checked before the folder is made, so a bad last entry leaves nothing on
  // disk. The second pass repeats every check while it writes.
  if (!tar_pass(tar_path, limits, -1, why)) return false;
  // mkdir fails on an existing name, which keeps the entries from mixing with older files.
  if (mkdir(destination.c_str(), 0755) != 0) return *why = "cannot make " + destination, false;
  const int root = open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0) return *why = "cannot open " + destination, false;
  // If this pass fails, for instance on a full disk, the files written so far stay, and clearing
  // them is up to the caller.
  const bool ok = tar_pass(tar_path, limits, root, why);
  close(root);
  return ok;
}
