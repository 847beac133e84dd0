/*
 * Settles which ROM file a run uses. One shared resolver tries an argument, or else the cached
 * path and then the file picker, and hands each candidate to the validator its entry point chose;
 * an accepted path is written back to the cache. Validators are told whether the path came from an
 * argument and are more lenient then. The digest helpers here hash the image without its copier
 * header. The catalogue and the decoded identity are globals filled from g_game, and
 * HostResolveStartupRom packs them into its request, so both must be prepared before it runs.
 */
#include "host/rom/rom_choice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "host/services/hash/hash.h"
#include "host/services/paths/exe_paths.h"
#include "host/services/report/breadcrumbs.h"
#include "host/services/state/host_state.h"
#include "platform/posix/platform_file.h"
#include "platform/posix/platform_filedialog.h"
#include "runtime/rtl/game_host_descriptor.h"

// Heap array owned here and replaced by HostBuildRomCatalog. Its rows hold plain pointers to
// strings that live elsewhere.
SnesRomRevision *g_rom_catalog;
int g_rom_catalog_count;
char g_rom_fallback_label[160];
// This digest and the CRC below mean something only while g_rom_identity_ok is 1.
uint8_t g_rom_sha256[32];
uint32_t g_rom_crc32;
int g_rom_identity_ok;

namespace {

constexpr const char *kDefaultHint =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not change "
    "which dump it is.";

RomWarningBoxFn s_warning_box;

bool empty(const char *s) { return !s || !*s; }

void warning_box(const char *caption, const char *text) {
  if (s_warning_box) s_warning_box(caption, text);
}

// Cuts text that is too long and turns null into an empty string, so dst ends up terminated for
// any size above 0.
void copy_cut(char *dst, size_t size, const char *src) {
  std::snprintf(dst, size, "%s", src ? src : "");
}

// Needs 2 * n + 1 bytes in out: each pair's terminator is overwritten by the next pair, and the
// last one stays. A 32-byte digest takes 65.
void hex_lower(const uint8_t *bytes, size_t n, char *out) {
  for (size_t i = 0; i < n; i++) std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
}

// Accepts exactly the given number of digits, in either case. On a bad digit out may already be
// partly written, so callers should decode into a scratch buffer.
bool parse_hex(const char *text, size_t digits, uint8_t *out) {
  if (!text || std::strlen(text) != digits) return false;
  for (size_t i = 0; i < digits; i++) {
    const char c = text[i];
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    // The even digit assigns the high half and clears the low one, so out needs no initialising:
    // "a5" gives 0xA0, then 0xA5.
    if (i % 2 == 0) out[i / 2] = uint8_t(v << 4);
    else out[i / 2] |= uint8_t(v);
  }
  return true;
}

// Falls back to the bare name, which resolves against the working folder, so it succeeds either
// way.
bool rom_cfg_path(char *out, size_t size) {
  if (kestrune_exe_dir_path("rom.cfg", out, size)) return true;
  copy_cut(out, size, "rom.cfg");
  return true;
}

// On success the caller frees the data.
bool read_whole(const char *path, uint8_t **data, size_t *size) {
  *data = snes_rom_read_file(path, size, nullptr, 0);
  return *data != nullptr;
}

// "rom.cfg" holds one path.
constexpr size_t kRomCacheLimit = 64 * 1024;

// Checks a candidate against the request in context; a null context means an empty request.
// Refusals are logged for both kinds of source, but only a cached or picked file is turned down.
int validate_identity(const char *path, int from_argument, void *context) {
  static const SnesRomIdentityRequest kNone = {};
  const SnesRomIdentityRequest *req = context ? static_cast<const SnesRomIdentityRequest *>(context) : &kNone;
  const char *title = empty(req->title) ? "This game" : req->title;
  SnesRomIdentity id;
  char msg[1536];
  const int verdict = snes_rom_identity_check_file(path, req->revisions, req->count, req->expected_sha256_hex,
                                                   title, req->hint, &id, msg, sizeof msg);
  if (verdict == kRomAccepted) return 1;
  const char *caption = snes_rom_verdict_caption(verdict);
  std::fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", caption, path, msg);
  // The resolver has no fallback after an argument, so a mismatch here is a warning and the user's
  // explicit choice stands.
  if (from_argument) {
    std::fprintf(stderr, "[Launcher] Warning: continuing anyway with an unverified ROM\n");
    return 1;
  }
  // A path that cannot even be opened, such as a cached one whose file has moved, goes on to the
  // picker without a box. One that opens but cannot be read still gets the box.
  if (verdict == kRomUnreadable && !kestrune_rom_is_readable(path)) return 0;
  char text[1700];
  std::snprintf(text, sizeof text, "%s\n\nPlease select the correct ROM file.", msg);
  warning_box(caption, text);
  return 0;
}

int validate_crc(const char *path, int from_argument, void *context) {
  const uint32_t crc = context ? *static_cast<const uint32_t *>(context) : 0;
  // The check logs a mismatch and shows the box itself; this function only decides whether the
  // path's source lets it pass.
  if (kestrune_rom_verify_crc32(path, crc)) return 1;
  if (!from_argument) return 0;
  std::fprintf(stderr, "[Launcher] Warning: CRC mismatch for '%s' - continuing anyway\n", path);
  return 1;
}

struct DigestList {
  const uint8_t (*digests)[32];
  int count;
};

// The context must be a DigestList. Only an unopenable cached or picked file is refused; an
// unknown digest just warns, and an empty list skips hashing altogether.
int validate_sha_multi(const char *path, int from_argument, void *context) {
  const DigestList *list = static_cast<const DigestList *>(context);
  if (!kestrune_rom_is_readable(path)) {
    if (from_argument) return 1;
    std::fprintf(stderr, "[Launcher] '%s' is not readable - pick again.\n", path);
    return 0;
  }
  if (list->count > 0 && kestrune_rom_match_sha256(path, list->digests, list->count) < 0)
    std::fprintf(stderr,
                 "[Launcher] Warning: '%s' is not a recognized ROM for this build - loading anyway; the game may "
                 "misbehave.\n",
                 path);
  return 1;
}

int accept(char *dst) {
  // The result is ignored on purpose of control flow: failing to remember the path does not stop
  // an accepted ROM from being used.
  kestrune_rom_cache_write(dst);
  std::printf("[Launcher] ROM: %s\n", dst);
  std::fflush(stdout);
  return 1;
}

}  // namespace

void kestrune_rom_set_warning_box(RomWarningBoxFn fn) { s_warning_box = fn; }

// Whenever this returns 0 with a usable buffer, dst is empty, so a refused path cannot be mistaken
// for a result.
int resolve_rom_common(int argc, char **argv, char *dst, size_t size, RomValidatorFn validator, void *context) {
  if (!dst || size == 0) return 0;
  dst[0] = 0;
  for (int i = 1; argv && i < argc; i++) {
    const char *arg = argv[i];
    if (empty(arg) || arg[0] == '-') continue;
    // The path is made absolute because it gets cached, and a later run may start in another
    // folder. If that fails, it is kept as typed.
    if (empty(arg) || !kestrune_abspath(arg, dst, size)) copy_cut(dst, size, arg);
    if (!validator(dst, 1, context)) {
      dst[0] = 0;
      return 0;
    }
    return accept(dst);
  }
  kestrune_rom_cache_read(dst, size);
  // A cached path is validated first. Refusal empties dst, which makes the next test open the
  // picker, and the loop repeats until a file passes or the picker returns 0.
  while (!empty(dst) || kestrune_pick_rom_file(dst, size)) {
    if (validator(dst, 0, context)) return accept(dst);
    dst[0] = 0;
  }
  std::fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
  dst[0] = 0;
  return 0;
}

int kestrune_launcher_resolve_rom_identity(int argc, char **argv, char *dst, size_t size,
                                           const SnesRomIdentityRequest *request) {
  SnesRomIdentityRequest none = {};
  // The cast only fits the validator's untyped context; validate_identity reads the request as
  // const.
  return resolve_rom_common(argc, argv, dst, size, validate_identity,
                            const_cast<SnesRomIdentityRequest *>(request ? request : &none));
}

int kestrune_launcher_resolve_rom(int argc, char **argv, char *dst, size_t size, uint32_t expected_crc32) {
  // The context points at this call's own parameter, which outlives the resolver. A CRC of 0
  // accepts any path without opening it.
  return resolve_rom_common(argc, argv, dst, size, validate_crc, &expected_crc32);
}

int kestrune_launcher_resolve_rom_sha256(int argc, char **argv, char *dst, size_t size, const uint8_t *expected) {
  char hex[65] = {};
  // The identity check takes its digest as text, so the bytes are turned into 64 digits plus a
  // terminator. The buffer must live until the resolver returns.
  if (expected) hex_lower(expected, 32, hex);
  SnesRomIdentityRequest req = {expected ? hex : nullptr, nullptr, 0, "This game", nullptr};
  return resolve_rom_common(argc, argv, dst, size, validate_identity, &req);
}

int kestrune_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *dst, size_t size,
                                               const uint8_t (*digests)[32], int count) {
  // A null table gets count 0, which turns the digest check off.
  DigestList list = {digests, digests ? count : 0};
  return resolve_rom_common(argc, argv, dst, size, validate_sha_multi, &list);
}

int kestrune_rom_verify_crc32(const char *path, uint32_t crc) {
  // 0 stands for no expected value, and the file is not opened at all.
  if (crc == 0) return 1;
  RomImage img;
  if (!rom_image_load(path, &img)) return 0;
  const uint32_t got = crc32_compute(img.data, img.size);
  // Free the allocation and not data, which may point 512 bytes into it.
  std::free(img.allocation);
  if (got == crc) return 1;
  char text[256];
  std::snprintf(text, sizeof text,
                "ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X\n\nPlease select the correct ROM file.", crc,
                got);
  std::fprintf(stderr, "[Launcher] %s\n", text);
  warning_box("Wrong ROM", text);
  return 0;
}

int kestrune_rom_verify_sha256(const char *path, const uint8_t *digest32) {
  // No digest means nothing to compare, so the path passes unread.
  if (!digest32) return 1;
  RomImage img;
  if (!rom_image_load(path, &img)) return 0;
  uint8_t got[32];
  sha256_compute(img.data, img.size, got);
  std::free(img.allocation);
  if (!std::memcmp(got, digest32, 32)) return 1;
  char want_hex[65], got_hex[65], text[320];
  hex_lower(digest32, 32, want_hex);
  hex_lower(got, 32, got_hex);
  std::snprintf(text, sizeof text,
                "ROM SHA-256 mismatch.\n\nExpected:\n%s\n\nGot:\n%s\n\nPlease select the correct ROM file.", want_hex,
                got_hex);
  std::fprintf(stderr, "[Launcher] %s\n", text);
  warning_box("Wrong ROM", text);
  return 0;
}

// Returns the index of the first equal digest. -1 covers both no match and a file that could not
// be loaded, so callers cannot tell these apart from the result alone.
int kestrune_rom_match_sha256(const char *path, const uint8_t (*digests)[32], int count) {
  RomImage img;
  if (!rom_image_load(path, &img)) return -1;
  uint8_t got[32];
  sha256_compute(img.data, img.size, got);
  std::free(img.allocation);
  for (int i = 0; digests && i < count; i++)
    if (!std::memcmp(got, digests[i], 32)) return i;
  char hex[65];
  hex_lower(got, 32, hex);
  // Logging the digest lets the user compare it with a known dump.
  std::fprintf(stderr, "[Launcher] ROM SHA-256 %s matches no known hash.\n", hex);
  return -1;
}

// Clears the output before reading, so after a failure its allocation is null. On success the
// caller owns the allocation.
int rom_image_load(const char *path, RomImage *out) {
  if (!out) return 0;
  *out = {};
  size_t size = 0;
  char why[160] = "";
  uint8_t *data = empty(path) ? nullptr : snes_rom_read_file(path, &size, why, sizeof why);
  if (!data) {
    if (why[0])
      std::fprintf(stderr, "[Launcher] Cannot read '%s': %s\n", path, why);
    else
      std::fprintf(stderr, "[Launcher] Cannot open '%s'\n", path ? path : "");
    return 0;
  }
  // An empty file is refused, so a loaded image starts from a file of at least one byte.
  if (size == 0) {
    std::free(data);
    return 0;
  }
  out->allocation = data;
  out->data = data;
  out->size = size;
  // Only the view moves past the header; the allocation keeps its start for free. A headered file
  // of 1049088 bytes leaves an image of 1048576.
  if (snes_rom_has_copier_header(size)) {
    out->data += 512;
    out->size -= 512;
  }
  return 1;
}

int kestrune_rom_is_readable(const char *path) {
  if (empty(path)) return 0;
  // Opened as fopen would, without waiting for a FIFO's writer: whether the
  // file can be read as a ROM is the identity check's to say.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

// Reads only the first line, cut to the buffer, and returns 1 only if something remains after the
// line ending is stripped.
int kestrune_rom_cache_read(char *buf, size_t size) {
  if (!buf || size == 0) return 0;
  buf[0] = 0;
  char path[1024];
  rom_cfg_path(path, sizeof path);
  PlatformFileRead failure;
  FILE *f = platform_open_regular_file(path, kRomCacheLimit, &failure);
  if (!f) {
    // No cache file is the normal state of a first run, so that case is not logged.
    if (failure.status != kPlatformReadMissing)
      std::fprintf(stderr, "[Launcher] Ignoring '%s': %s\n", path,
                   platform_read_failure(failure, kRomCacheLimit).c_str());
    return 0;
  }
  // fgets takes an int, hence the cap on size. If nothing is read, the buffer is emptied
  // explicitly.
  if (!std::fgets(buf, int(size < 0x7FFFFFFF ? size : 0x7FFFFFFF), f)) buf[0] = 0;
  std::fclose(f);
  size_t n = std::strlen(buf);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
  return n > 0;
}

int kestrune_rom_cache_write(const char *rom_path) {
  if (empty(rom_path)) return 0;
  char path[1024];
  rom_cfg_path(path, sizeof path);
  FILE *f = std::fopen(path, "wb");
  if (!f) return 0;
  const bool wrote = std::fprintf(f, "%s\n", rom_path) > 0;
  // Output is buffered, so a full disk may show up only when closing; both results must count. The
  // close is done first so that it happens even after a failed write.
  const bool closed = std::fclose(f) == 0;
  return wrote && closed;
}

int kestrune_pick_rom_file(char *out, size_t size) {
  // "*" is this desktop's every-file pattern; the filter keeps the familiar name.
  static const PlatformFileFilter kFilters[] = {{"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"},
                                                {"All Files (*.*)", "*"}};
  return platform_open_file_dialog("Select SNES ROM", kFilters, 2, out, size) ? 1 : 0;
}

// Compares the raw files, copier header included, so a headered and a headerless copy of the same
// dump count as different. A file that cannot be read also gives 0.
int SameRomImage(const char *path_a, const char *path_b) {
  if (empty(path_a) || empty(path_b) || !std::strcmp(path_a, path_b)) return 1;
  uint8_t *a, *b;
  size_t na, nb;
  if (!read_whole(path_a, &a, &na)) return 0;
  if (!read_whole(path_b, &b, &nb)) {
    std::free(a);
    return 0;
  }
  // Sizes are compared first, so memcmp never runs past the shorter file.
  const int same = na == nb && (na == 0 || !std::memcmp(a, b, na));
  std::free(a);
  std::free(b);
  return same;
}

// Rebuilds the catalogue from the descriptor's extra rows plus, where needed, its own ROM. The old
// array is released and the globals reset first, so an early return leaves an empty catalogue and
// not a dangling one.
void HostBuildRomCatalog() {
  std::free(g_rom_catalog);
  g_rom_catalog = nullptr;
  g_rom_catalog_count = 0;
  const GameHostDescriptor *d = g_game;
  if (!d) return;
  const int extra = d->rom_catalog_extra && d->rom_catalog_extra_count > 0 ? d->rom_catalog_extra_count : 0;
  // One row more than the extras, kept for the descriptor's own ROM.
  auto *rows = static_cast<SnesRomRevision *>(std::calloc(size_t(extra) + 1, sizeof(SnesRomRevision)));
  if (!rows) return;
  for (int i = 0; i < extra; i++) rows[i] = d->rom_catalog_extra[i];
  int count = extra;
  // The own row is added only if its digest has full length and is not listed yet. With 3 extra
  // rows and a new digest it becomes row 3 and the count 4.
  if (d->rom_sha256_hex && std::strlen(d->rom_sha256_hex) == 64 &&
      snes_rom_revision_find_sha256(rows, count, d->rom_sha256_hex) < 0) {
    if (!empty(d->region_label))
      std::snprintf(g_rom_fallback_label, sizeof g_rom_fallback_label, "%s (%s)", d->display_name, d->region_label);
    else
      std::snprintf(g_rom_fallback_label, sizeof g_rom_fallback_label, "%s", d->display_name);
    // The row keeps a pointer, so the label has to sit in a global buffer and not in a local one.
    rows[count].label = g_rom_fallback_label;
    rows[count].sha256_hex = d->rom_sha256_hex;
    rows[count].crc32_hex = d->rom_crc32_hex;
    count++;
  }
  g_rom_catalog = rows;
  g_rom_catalog_count = count;
}

// Decodes both values into locals first, so the global digest and CRC change only when both texts
// are well formed.
int DecodeRomIdentity() {
  g_rom_identity_ok = 0;
  const GameHostDescriptor *d = g_game;
  uint8_t sha[32], crc[4];
  if (!d || !parse_hex(d->rom_sha256_hex, 64, sha) || !parse_hex(d->rom_crc32_hex, 8, crc)) return 0;
  std::memcpy(g_rom_sha256, sha, 32);
  // The text is read most significant byte first: "1234ABCD" gives 0x1234ABCD on any host.
  g_rom_crc32 = uint32_t(crc[0]) << 24 | uint32_t(crc[1]) << 16 | uint32_t(crc[2]) << 8 | crc[3];
  g_rom_identity_ok = 1;
  return 1;
}

// The buffer must hold 1024 bytes. It is emptied first, so an empty string is the answer for no
// descriptor, no default name or no file that opens.
void FindRomBesideExe(char *out1024) {
  out1024[0] = 0;
  const GameHostDescriptor *d = g_game;
  if (!d || empty(d->default_rom_name)) return;
  char beside[1024];
  if (kestrune_exe_dir_path(d->default_rom_name, beside, sizeof beside) && kestrune_rom_is_readable(beside)) {
    copy_cut(out1024, 1024, beside);
  } else if (kestrune_rom_is_readable(d->default_rom_name)) {
    copy_cut(out1024, 1024, d->default_rom_name);
  }
}

// Wraps the chosen candidate in a made-up argument list to reuse the shared resolver. A default
// ROM found beside the executable therefore counts as an argument: it goes before the cached path,
// and an identity mismatch only warns.
int HostResolveStartupRom(const char *program, const char *cmdline_rom, char *out, size_t size,
                          void (*usage)(const char *program)) {
  const GameHostDescriptor *d = g_game;
  char candidate[1024];
  if (!empty(cmdline_rom)) copy_cut(candidate, sizeof candidate, cmdline_rom);
  else FindRomBesideExe(candidate);
  const char *prog = empty(program) ? "kestrune" : program;
  char *argv[3] = {const_cast<char *>(prog), candidate, nullptr};
  // With argc 1 the resolver finds no argument and goes on to the cache and the picker.
  const int argc = empty(candidate) ? 1 : 2;
  SnesRomIdentityRequest req = {};
  // Without a decoded identity no digest is demanded; the catalogue is passed on regardless.
  req.expected_sha256_hex = g_rom_identity_ok && d ? d->rom_sha256_hex : nullptr;
  req.revisions = g_rom_catalog;
  req.count = g_rom_catalog_count;
  req.title = d ? d->display_name : nullptr;
  req.hint = d && !empty(d->rom_label) ? d->rom_label : kDefaultHint;
  if (!kestrune_launcher_resolve_rom_identity(argc, argv, out, size, &req)) {
    if (usage) usage(prog);
    std::fprintf(stderr, "\nYou must legally own a copy of %s.\n", d && d->display_name ? d->display_name : "");
    std::fflush(stderr);
    return 0;
  }
  host_report_breadcrumb("rom resolved: %s", out);
  return 1;
}

// Only judges the file: it opens no dialog and leaves the cached path alone. The null digest means
// the running game's own hash is not demanded, though the catalogue still takes part.
int HostRomCouldLoad(const char *path, int report) {
  const GameHostDescriptor *d = g_game;
  SnesRomIdentity id;
  char msg[1536];
  const int verdict = snes_rom_identity_check_file(path, g_rom_catalog, g_rom_catalog_count, nullptr,
                                                   d ? d->display_name : nullptr, nullptr, &id, msg, sizeof msg);
  if (verdict == kRomAccepted) return 1;
  if (report) {
    std::fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", snes_rom_verdict_caption(verdict),
                 path ? path : "", msg);
    std::fflush(stderr);
  }
  return 0;
}
