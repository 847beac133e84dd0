// Which dump of the game a file is: its SHA-256, SHA-1 and CRC-32 (of the
// image without a copier header) against the known dumps, and a plain
// sentence for the user when it is not the expected one.
#pragma once
#include <cstddef>
#include <cstdint>

// One known dump. Any field may be null or empty; a row without any hash
// never matches.
struct SnesRomRevision {
  const char *label;       // "This is %s."
  const char *sha256_hex;  // 64 hex digits of the headerless image
  const char *sha1_hex;    // 40 hex digits
  const char *crc32_hex;   // 8 hex digits
  const char *note;        // appended when this dump is recognised as the wrong one
};

enum SnesRomVerdict : int32_t {
  kRomAccepted = 0,
  kRomWrong = 1,         // another known dump
  kRomNotRecognized = 2, // no known dump, not an archive
  kRomArchive = 3,       // an archive signature
  kRomUnreadable = 4,    // empty, missing or unreadable
};

struct SnesRomIdentity {
  int32_t verdict;
  const char *archive_kind;  // "ZIP", "7-Zip", "RAR" or "gzip" with kRomArchive
  int32_t revision;          // matched catalogue row, -1 when none
  char sha256_hex[65];       // lower case
  char sha1_hex[41];         // lower case
  char crc32_hex[9];         // "%08X"
};

// The caption of a verdict in messages and logs ("" for an accepted file).
const char *snes_rom_verdict_caption(int verdict);

// Every non-empty hash of the row equals the file's (case-insensitive) and
// at least one is non-empty.
int snes_rom_revision_matches(const SnesRomRevision *revision, const char *sha256_hex, const char *sha1_hex,
                              const char *crc32_hex);
// The first row whose non-empty SHA-256 equals the text, else -1.
int snes_rom_revision_find_sha256(const SnesRomRevision *revisions, int count, const char *sha256_hex);

// Classifies an image (raw file bytes, copier header included), with or
// without an expected SHA-256 as the file check below. `out` and `msg` may
// be null; `title` null or empty gives the short messages.
int snes_rom_identity_check_image(const uint8_t *bytes, size_t size, const SnesRomRevision *revisions,
                                  int count, const char *expected_sha256_hex, const char *title,
                                  const char *hint, SnesRomIdentity *out, char *msg, size_t msg_size);
// Reads the whole file, then classifies it as above. With no expected
// SHA-256 a readable file is accepted when it is a known dump or its
// internal header scores as a SNES cartridge's; an empty or unreadable file,
// an archive, or a file without such a header is still refused.
int snes_rom_identity_check_file(const char *path, const SnesRomRevision *revisions, int count,
                                 const char *expected_sha256_hex, const char *title, const char *hint,
                                 SnesRomIdentity *out, char *msg, size_t msg_size);

// The internal header of a headerless image in words; 1 when one was found.
int describe_header(const uint8_t *bytes, size_t size, int short_form, char *buf, size_t buf_size);
int snes_rom_describe_header(const uint8_t *bytes, size_t size, char *buf, size_t buf_size);
// "%s (SHA-256 %s)": which dump the game needs, into out[256].
void requirement(const SnesRomRevision *revisions, int count, const char *expected_sha256_hex, char *out256);
// Appends to the terminated text in buf while there is room.
int appendf(char *buf, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

// The largest ROM file read: 16 MiB of cartridge plus a 512-byte copier
// header. Anything longer is refused before it is read.
constexpr size_t kRomFileLimit = (size_t(16) << 20) + 512;
// The bytes of a ROM file (a regular file of at most kRomFileLimit bytes),
// followed by one zero byte, for free(); null when it cannot be read, with a
// phrase saying why in `why` (optional; empty when the file is not there).
uint8_t *snes_rom_read_file(const char *path, size_t *size, char *why, size_t why_size);

// Whether a file of this size carries a 512-byte copier header.
inline bool snes_rom_has_copier_header(size_t size) { return size % 1024 == 512; }
