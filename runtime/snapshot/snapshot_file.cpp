// Snapshot files: the image of the memory form, bound to the cartridge ROM
// it was taken with. A file is the snapshot guard's envelope around the
// image, its identity naming the ROM; loading it with another ROM is refused
// before anything is read into the machine. Files from before the binding
// (the bare image) still load. The in-memory forms (rewind, run-ahead,
// netplay) never carry the binding: they cannot outlive the ROM they came
// from, and they must not pay for the envelope's CRC.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/services/guard/snapshot_guard.h"
#include "host/services/report/breadcrumbs.h"
#include "runtime/common/le.h"
#include "runtime/rtl/rtl.h"
#include "runtime/savefile/savefile.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/snapshot/snapshot_internal.h"
#include "snes/machine/snes.h"

// The SHA-256 of the cartridge ROM in lower-case hex, taken by SnesInit when
// it loaded the ROM (runtime/rtl).
const char *rtl_rom_sha256_hex();

namespace {

// Identity texts of the binding start with this; anything else in a guard
// head is a game's own identity (an older file of a game that guards its
// images), which the memory form deals with.
constexpr char kRomTag[] = "rom-sha256:";
constexpr size_t kRomTagChars = sizeof kRomTag - 1;
// The guard holds 31 characters: the tag and the first 80 bits of the digest.
constexpr size_t kRomDigestChars = 31 - kRomTagChars;

// Image buffer of the file form.
std::vector<uint8_t> s_file_image;
char s_refusal[512];
bool s_wrong_rom;

// "rom-sha256:<20 hex digits>" for the ROM in the machine; false without one.
bool rom_identity(char out[kSnapshotGuardIdentityBytes]) {
  const char *hex = g_rom ? rtl_rom_sha256_hex() : nullptr;
  if (!hex || std::strlen(hex) != 64) return false;
  std::snprintf(out, kSnapshotGuardIdentityBytes, "%s%.*s", kRomTag, int(kRomDigestChars), hex);
  return true;
}

// The identity text of a file that carries the binding, else false.
bool bound_identity(const uint8_t *image, size_t size, char out[kSnapshotGuardIdentityBytes]) {
  if (size < kSnapshotGuardOverhead || le_load64(image) != kSnapshotGuardMagic) return false;
  const char *stored = reinterpret_cast<const char *>(image + 16);
  if (std::memcmp(stored, kRomTag, kRomTagChars) != 0) return false;
  const size_t n = strnlen(stored, kSnapshotGuardIdentityBytes);
  if (n == kSnapshotGuardIdentityBytes) return false;
  std::memcpy(out, stored, n + 1);
  return true;
}

int refuse_file(const char *fmt, const char *path, const char *a = "", const char *b = "") {
  std::snprintf(s_refusal, sizeof s_refusal, fmt, path, a, b);
  snapshot_refuse(s_refusal);
  return 0;
}

// Loads a file image: the binding checked and taken off, or a bare image.
int load_file_image(const char *path, const uint8_t *image, size_t size) {
  char stored[kSnapshotGuardIdentityBytes];
  if (!bound_identity(image, size, stored)) return RtlLoadSnapshotFromMemory(image, size);
  char mine[kSnapshotGuardIdentityBytes];
  // Without a ROM in the machine there is nothing to compare with; the image
  // itself still has to be whole.
  if (rom_identity(mine) && std::strcmp(stored, mine) != 0) {
    s_wrong_rom = true;
    return refuse_file("%s was saved with a different ROM (the state's ROM has SHA-256 %s..., this one %s...)",
                       path, stored + kRomTagChars, mine + kRomTagChars);
  }
  const uint8_t *payload = nullptr;
  size_t len = 0;
  if (!snes_snapshot_guard_open(image, size, stored, &payload, &len))
    return refuse_file("%s is damaged: its length or CRC-32 is wrong", path);
  return RtlLoadSnapshotFromMemory(payload, len);
}

}  // namespace

bool RtlSnapshotLastLoadWrongRom() { return s_wrong_rom; }

int RtlSaveSnapshot(const char *path) {
  if (!path || !snapshot_allowed() || !g_snes) return 0;
  const size_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  char identity[kSnapshotGuardIdentityBytes];
  const bool bound = rom_identity(identity);
  const size_t head = bound ? kSnapshotGuardHead : 0;
  s_file_image.resize(size + (bound ? kSnapshotGuardOverhead : 0));
  size_t total = size && RtlSaveSnapshotToMemory(s_file_image.data() + head, size) == size ? size : 0;
  if (total && bound) total = snes_snapshot_guard_finish(s_file_image.data(), s_file_image.size(), size, identity);
  if (!total) {
    std::printf("Save write error: %s\n", path);
    return 0;
  }
  return savefile_write_replace(path, s_file_image.data(), total) ? 1 : 0;
}

int RtlLoadSnapshot(const char *path) {
  s_wrong_rom = false;
  if (!path || !snapshot_allowed()) return 0;
  size_t size = 0;
  uint8_t *image = savefile_read_whole(path, kSnapshotMaxFileSize + kSnapshotGuardOverhead, &size);
  if (!image) return refuse_file("%s is missing, empty, above 16 MiB or unreadable", path);
  const int ok = load_file_image(path, image, size);
  std::free(image);
  return ok;
}

int RtlSaveLoad(int operation, int slot) {
  RtlEnsureSaveDir();
  const std::string slot_path = savefile_slot_path(slot);
  const char *path = slot_path.c_str();
  const bool save = operation == 1;
  std::printf("*** %s %s (%s)\n", save ? "Saving" : "Loading", savefile_slot_label(slot).c_str(), path);
  host_report_breadcrumb("savestate %s: %s", save ? "save" : "load", path);
  return save ? RtlSaveSnapshot(path) : RtlLoadSnapshot(path);
}
