/*
 * Identifies a ROM file and turns the result into a verdict and a message for the user. The file
 * check reads the bytes and hands them to the image check, which skips a copier header, hashes the
 * rest and compares the hashes with the caller's table and the expected SHA-256. A file that is
 * not accepted is an archive if no row matches and it carries an archive signature, otherwise a
 * known but wrong dump or an unknown one. The header code scores possible header positions and
 * serves both acceptance without an expected hash and the wording of messages.
 */
#include "host/rom/rom_identity.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "host/services/hash/hash.h"
#include "platform/posix/platform_file.h"

namespace {

// Indexed directly by the header's region byte, so the order is fixed; describe_header lets 0 to
// 17 through, which must stay in step with these 18 entries.
const char *const kRegions[] = {"Japan",  "North America", "Europe",      "Sweden",       "Finland",
                                "Denmark", "France",       "Netherlands", "Spain",        "Germany",
                                "Italy",  "China",         "Indonesia",   "South Korea",  "International",
                                "Canada", "Brazil",        "Australia"};

bool empty(const char *s) { return !s || !*s; }

bool same_hex(const char *a, const char *b) { return a && b && strcasecmp(a, b) == 0; }

// Writes 2 * n digits and a terminator, so out needs 2 * n + 1 bytes: 65 for a 32-byte digest, 41
// for a 20-byte one. The byte 0xA7 becomes "a7".
void to_hex(const uint8_t *bytes, size_t n, char *out) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; i++) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  out[2 * n] = 0;
}

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// Header candidates in the order they are scored; a later one wins only with
// a strictly higher score.
struct Candidate {
  size_t at;
  // One past the end of the 64-byte header, for example 0x7FC0 + 0x40 = 0x8000, so a candidate
  // that passes this size test can be read up to offset 0x3F.
  size_t min_size;
  bool hirom;
};
const Candidate kCandidates[] = {
    {0x7FC0, 0x8000, false}, {0xFFC0, 0x10000, true}, {0x40FFC0, 0x410000, true}, {0x407FC0, 0x408000, false}};

bool printable(uint8_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xDF); }

// The parts add up to at most 9: 4 for the checksum pair, 2 for the map byte, 2 for the title, 1
// for the reset vector. Without the checksum pair the rest reaches only 5, so the threshold of 6
// in plausible_header makes that pair necessary, together with a fitting map byte or title.
int score(const uint8_t *h, bool hirom) {
  int s = 0;
  // The two words must be bitwise complements: 0x1234 with 0xEDCB gives 0xFFFF. An area filled
  // with one byte value gives 0 and earns nothing.
  if ((le16(h + 0x1E) ^ le16(h + 0x1C)) == 0xFFFF) s += 4;
  const uint8_t map = h[0x15], nib = map & 15;
  // The low digit has to suit the candidate's layout: a map byte of 0x31 earns the points at a
  // HiROM position and none at a LoROM one.
  if (map >= 0x20 && map <= 0x3F && (hirom ? (nib == 1 || nib == 5) : (nib == 0 || nib == 2 || nib == 3))) s += 2;
  int ok = 0;
  for (int i = 0; i < 21; i++) ok += printable(h[i]);
  if (ok >= 19) s += 2;
  // High byte of the reset vector; its top bit is set when the program starts at 0x8000 or above.
  if (h[0x3D] & 0x80) s += 1;
  return s;
}

// Where the internal header of a headerless image lies: the best-scoring
// candidate, or null when none scores 6 (then it looks like no SNES ROM).
const uint8_t *plausible_header(const uint8_t *bytes, size_t size) {
  if (!bytes) return nullptr;
  int best = -1;
  size_t at = 0;
  for (const Candidate &c : kCandidates) {
    if (size < c.min_size) continue;
    const int s = score(bytes + c.at, c.hirom);
    if (s > best) {
      best = s;
      at = c.at;
    }
  }
  return best >= 6 ? bytes + at : nullptr;
}

// The console's own checksum: the largest power-of-two part, then the rest
// mirrored up to the same length again.
uint16_t image_checksum(const uint8_t *bytes, size_t size) {
  // A 3 MiB image gives p = 2 MiB and a rest of 1 MiB, which the second loop adds twice to fill
  // another 2 MiB. Size must not be zero, since p starts at 1 and bytes[0] is read; the caller has
  // already found a header, which takes at least 0x8000 bytes.
  size_t p = 1;
  while (p * 2 <= size) p *= 2;
  uint32_t sum = 0;
  for (size_t i = 0; i < p; i++) sum += bytes[i];
  const size_t rest = size - p;
  if (rest)
    for (size_t i = 0; i < p; i++) sum += bytes[p + i % rest];
  return uint16_t(sum);
}

const char *archive_kind(const uint8_t *bytes, size_t size) {
  // Each length test comes before the bytes it covers, so a tiny file is not read past its end.
  if (size >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
      ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6) || (bytes[2] == 7 && bytes[3] == 8)))
    return "ZIP";
  if (size >= 6 && !std::memcmp(bytes, "\x37\x7A\xBC\xAF\x27\x1C", 6)) return "7-Zip";
  if (size >= 6 && !std::memcmp(bytes, "Rar!\x1A\x07", 6)) return "RAR";
  if (size >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) return "gzip";
  return nullptr;
}

}  // namespace

int appendf(char *buf, size_t size, const char *format, ...) {
  if (!buf || size == 0) return 0;
  const size_t len = std::strlen(buf);
  if (len + 1 >= size) return int(len);
  va_list ap;
  va_start(ap, format);
  const int r = std::vsnprintf(buf + len, size - len, format, ap);
  va_end(ap);
  return r;
}

const char *snes_rom_verdict_caption(int verdict) {
  switch (verdict) {
    case kRomWrong: return "Wrong ROM";
    case kRomNotRecognized: return "ROM not recognized";
    case kRomArchive: return "Archive, not a ROM";
    case kRomUnreadable: return "ROM unreadable";
    default: return "";
  }
}

// A row is as strict as the hashes it lists: one with only a CRC-32 matches on that alone, while
// one with a correct SHA-256 and a differing CRC-32 is rejected. A listed hash also fails when the
// caller passes null for it.
int snes_rom_revision_matches(const SnesRomRevision *r, const char *sha256_hex, const char *sha1_hex,
                              const char *crc32_hex) {
  if (!r) return 0;
  const char *want[3] = {r->sha256_hex, r->sha1_hex, r->crc32_hex};
  const char *have[3] = {sha256_hex, sha1_hex, crc32_hex};
  int compared = 0;
  for (int i = 0; i < 3; i++) {
    if (empty(want[i])) continue;
    if (!same_hex(want[i], have[i])) return 0;
    compared++;
  }
  return compared > 0;
}

int snes_rom_revision_find_sha256(const SnesRomRevision *revisions, int count, const char *sha256_hex) {
  if (!revisions || count <= 0 || !sha256_hex) return -1;
  // An empty hash has to be skipped before comparing, because two empty strings would count as
  // equal.
  for (int i = 0; i < count; i++)
    if (!empty(revisions[i].sha256_hex) && same_hex(revisions[i].sha256_hex, sha256_hex)) return i;
  return -1;
}

void requirement(const SnesRomRevision *revisions, int count, const char *expected_sha256_hex, char *out256) {
  const char *label = "the original ROM";
  const int row = snes_rom_revision_find_sha256(revisions, count, expected_sha256_hex);
  if (row >= 0 && !empty(revisions[row].label)) label = revisions[row].label;
  std::snprintf(out256, 256, "%s (SHA-256 %s)", label, expected_sha256_hex ? expected_sha256_hex : "");
}

int describe_header(const uint8_t *bytes, size_t size, int short_form, char *buf, size_t buf_size) {
  if (buf && buf_size) buf[0] = 0;
  if (!bytes || !buf || buf_size == 0) return 0;
  const uint8_t *h = plausible_header(bytes, size);
  if (!h) return 0;
  char title[22];
  // A double quote is blanked as well, because the title is printed between quotes. The padding at
  // the end is trimmed below.
  for (int i = 0; i < 21; i++) title[i] = (h[i] < 0x20 || h[i] > 0x7E || h[i] == '"') ? ' ' : char(h[i]);
  int n = 21;
  while (n > 0 && title[n - 1] == ' ') n--;
  title[n] = 0;
  const unsigned version = h[0x1B];
  const char *region = h[0x19] <= 17 ? kRegions[h[0x19]] : nullptr;
  const uint16_t checksum = le16(h + 0x1E);
  // The whole image is summed only when the stored pair is consistent. Both arguments must
  // describe the image without its copier header, or the header offsets and the sum are off.
  const bool holds = (checksum ^ le16(h + 0x1C)) == 0xFFFF && image_checksum(bytes, size) == checksum;
  if (short_form) {
    std::snprintf(buf, buf_size, "header \"%s\" v1.%u", title, version);
    if (region) appendf(buf, buf_size, ", %s", region);
    if (!holds) appendf(buf, buf_size, ", checksum mismatch");
  } else {
    std::snprintf(buf, buf_size, "Its header reads \"%s\" v1.%u", title, version);
    if (region) appendf(buf, buf_size, " (%s)", region);
    appendf(buf, buf_size, "%s",
            holds ? "." : ", but its checksum no longer matches, so it has been patched or is a bad dump.");
  }
  return 1;
}

int snes_rom_describe_header(const uint8_t *bytes, size_t size, char *buf, size_t buf_size) {
  return describe_header(bytes, size, 0, buf, buf_size);
}

int snes_rom_identity_check_image(const uint8_t *bytes, size_t size, const SnesRomRevision *revisions,
                                  int count, const char *expected, const char *title, const char *hint,
                                  SnesRomIdentity *out, char *msg, size_t msg_size) {
  SnesRomIdentity local;
  if (!out) out = &local;
  std::memset(out, 0, sizeof *out);
  // The zeroed verdict equals kRomAccepted, so each return below has to set its own.
  out->revision = -1;
  if (msg && msg_size) msg[0] = 0;
  const bool titled = !empty(title);
  if (!bytes || size == 0) {
    out->verdict = kRomUnreadable;
    if (msg && msg_size)
      std::snprintf(msg, msg_size, "%s", titled ? "This file is empty." : "Cannot read this file (it is empty).");
    return out->verdict;
  }
  const uint8_t *image = bytes;
  size_t image_size = size;
  // A 524800-byte file leaves 512 after division by 1024, so the hashes cover the remaining 524288
  // bytes.
  if (snes_rom_has_copier_header(size)) {
    image += 512;
    image_size -= 512;
  }
  uint8_t digest[32];
  sha256_compute(image, image_size, digest);
  to_hex(digest, 32, out->sha256_hex);
  snes_sha1_compute(image, image_size, digest);
  to_hex(digest, 20, out->sha1_hex);
  std::snprintf(out->crc32_hex, sizeof out->crc32_hex, "%08X", crc32_compute(image, image_size));

  if (revisions && count > 0) {
    // The first matching row is kept. With an expected hash the search goes on, as a later row may
    // match too and carry exactly that hash; a first match on CRC-32 alone is then replaced by it.
    for (int i = 0; i < count; i++) {
      if (!snes_rom_revision_matches(&revisions[i], out->sha256_hex, out->sha1_hex, out->crc32_hex)) continue;
      if (out->revision < 0) {
        out->revision = i;
        if (empty(expected)) break;
      } else if (!empty(expected) && same_hex(revisions[i].sha256_hex, expected)) {
        out->revision = i;
        break;
      }
    }
  }
  // Decided by the hash alone, so an expected dump that is absent from the table is accepted with
  // revision -1.
  if (!empty(expected) && same_hex(expected, out->sha256_hex)) {
    out->verdict = kRomAccepted;
    return out->verdict;
  }
  // Without an expected dump any SNES image is taken: a known one, or one
  // whose internal header scores as a cartridge's. What is left is refused
  // for what it evidently is, since the machine would run it as garbage.
  if (empty(expected) && (out->revision >= 0 || plausible_header(image, image_size))) {
    out->verdict = kRomAccepted;
    return out->verdict;
  }

  if (out->revision < 0) {
    // Looks at the raw bytes, since an archive of 1536 bytes also passes for a file with a copier
    // header, and skipping 512 bytes would lose the signature at its start.
    if (const char *kind = archive_kind(bytes, size)) {
      out->archive_kind = kind;
      out->verdict = kRomArchive;
      if (msg && msg_size) {
        if (titled)
          std::snprintf(msg, msg_size,
                        "This is a %s archive, not a ROM. Extract it first, then select the .sfc or .smc file "
                        "that was inside.",
                        kind);
        else
          std::snprintf(msg, msg_size, "This is a %s archive: extract the ROM from it first.", kind);
      }
      return out->verdict;
    }
  }
  if (empty(expected)) {
    out->verdict = kRomNotRecognized;
    if (!msg || msg_size == 0) return out->verdict;
    if (titled) {
      std::snprintf(msg, msg_size,
                    "This file does not look like a SNES ROM: no internal cartridge header was found in it (its "
                    "SHA-256 is %s). %s needs a dump of its SNES cartridge.",
                    out->sha256_hex, title);
      if (!empty(hint)) appendf(msg, msg_size, " %s", hint);
    } else {
      std::snprintf(msg, msg_size, "Not a SNES ROM: no internal cartridge header was found.");
    }
    return out->verdict;
  }
  out->verdict = out->revision >= 0 ? kRomWrong : kRomNotRecognized;
  if (!msg || msg_size == 0) return out->verdict;

  char need[256];
  requirement(revisions, count, expected, need);
  if (out->revision >= 0) {
    const SnesRomRevision &row = revisions[out->revision];
    const char *name = empty(row.label) ? "a different ROM" : row.label;
    if (!titled) {
      std::snprintf(msg, msg_size, "Wrong ROM: this is %s. Select %s.", name, need);
      return out->verdict;
    }
    std::snprintf(msg, msg_size, "This is %s. %s needs %s.", name, title, need);
    if (!empty(row.note)) appendf(msg, msg_size, " %s", row.note);
  } else {
    char desc[256];
    const bool found = describe_header(image, image_size, titled ? 0 : 1, desc, sizeof desc);
    if (titled) {
      if (found) appendf(msg, msg_size, "%s ", desc);
      appendf(msg, msg_size,
              "This file does not match any known dump (its SHA-256 is %s). It may be another revision or "
              "region, a hack, a translation or a bad dump. %s needs %s.",
              out->sha256_hex, title, need);
    } else {
      appendf(msg, msg_size, "Not a known dump");
      if (found) appendf(msg, msg_size, " (%s)", desc);
      appendf(msg, msg_size, ". Select %s.", need);
    }
  }
  if (titled && !empty(hint)) appendf(msg, msg_size, " %s", hint);
  return out->verdict;
}

uint8_t *snes_rom_read_file(const char *path, size_t *size, char *why, size_t why_size) {
  if (why && why_size) why[0] = 0;
  *size = 0;
  const PlatformFileRead r = platform_read_file(path, kRomFileLimit);
  if (!r.data) {
    // A missing file leaves why empty, which the file check turns into a sentence of its own
    // without a cause.
    if (why && why_size && !(r.status == kPlatformReadMissing && r.error == ENOENT))
      std::snprintf(why, why_size, "%s", platform_read_failure(r, kRomFileLimit).c_str());
    return nullptr;
  }
  *size = r.size;
  return r.data;
}

int snes_rom_identity_check_file(const char *path, const SnesRomRevision *revisions, int count,
                                 const char *expected, const char *title, const char *hint, SnesRomIdentity *out,
                                 char *msg, size_t msg_size) {
  SnesRomIdentity local;
  if (!out) out = &local;
  size_t size = 0;
  char why[160] = "";
  // A FIFO, a device or a folder is refused without waiting on it, and a file
  // past the cap without reading it.
  uint8_t *data = empty(path) ? nullptr : snes_rom_read_file(path, &size, why, sizeof why);
  if (!data) {
    std::memset(out, 0, sizeof *out);
    out->revision = -1;
    out->verdict = kRomUnreadable;
    if (msg && msg_size) {
      if (why[0])
        std::snprintf(msg, msg_size, "%s: %s.", empty(title) ? "Cannot read this file" : "This file could not be read",
                      why);
      else
        std::snprintf(msg, msg_size, "%s",
                      empty(title) ? "Cannot read this file."
                                   : "This file could not be read. It may have been moved or deleted.");
    }
    return out->verdict;
  }
  // An empty file comes back with data but size 0; it is passed as null and gets the empty-file
  // message.
  const int verdict = snes_rom_identity_check_image(size ? data : nullptr, size, revisions, count, expected, title,
                                                    hint, out, msg, msg_size);
  // The result keeps no pointer into the data: the hashes are copied as text and archive_kind is a
  // literal.
  std::free(data);
  return verdict;
}
