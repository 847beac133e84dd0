// Which file becomes the ROM of a run: the command line, the default ROM
// beside the executable, "rom.cfg", or a file picker repeated until a file
// passes the identity check. The accepted path is remembered in "rom.cfg".
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/rom/rom_identity.h"

struct GameHostDescriptor;

// The context of the identity validator. A null expected SHA-256 accepts any
// readable file; title null or empty reads "This game".
struct SnesRomIdentityRequest {
  const char *expected_sha256_hex;
  const SnesRomRevision *revisions;
  int32_t count;
  const char *title;
  const char *hint;  // appended to every refusal
};

// A loaded image: `data` is the allocation, or 512 bytes into it for a
// headered dump. The caller frees `allocation`.
struct RomImage {
  uint8_t *allocation;
  const uint8_t *data;
  size_t size;
};

// The ROM catalogue and the decoded expected identity of the running game.
extern SnesRomRevision *g_rom_catalog;
extern int g_rom_catalog_count;
extern char g_rom_fallback_label[160];
extern uint8_t g_rom_sha256[32];
extern uint32_t g_rom_crc32;
extern int g_rom_identity_ok;

// A validator takes (path, from_argument, context) and accepts with 1.
using RomValidatorFn = int (*)(const char *path, int from_argument, void *context);

// The shared order: the first non-option argument (no fallback when it is
// refused), else "rom.cfg" and the file picker until one is accepted.
int resolve_rom_common(int argc, char **argv, char *dst, size_t size, RomValidatorFn validator, void *context);
int kestrune_launcher_resolve_rom_identity(int argc, char **argv, char *dst, size_t size,
                                           const SnesRomIdentityRequest *request);
int kestrune_launcher_resolve_rom(int argc, char **argv, char *dst, size_t size, uint32_t expected_crc32);
int kestrune_launcher_resolve_rom_sha256(int argc, char **argv, char *dst, size_t size, const uint8_t *expected);
int kestrune_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *dst, size_t size,
                                               const uint8_t (*digests)[32], int count);

// The secondary validators.
int kestrune_rom_verify_crc32(const char *path, uint32_t crc);
int kestrune_rom_verify_sha256(const char *path, const uint8_t *digest32);
int kestrune_rom_match_sha256(const char *path, const uint8_t (*digests)[32], int count);

int rom_image_load(const char *path, RomImage *out);
int kestrune_rom_is_readable(const char *path);
// "rom.cfg" beside the executable (else in the working folder).
int kestrune_rom_cache_read(char *buf, size_t size);
int kestrune_rom_cache_write(const char *path);
// The native open-file dialog; 1 when the user chose a file.
int kestrune_pick_rom_file(char *out, size_t size);
// 1 when either path is empty, the texts are equal, or both files read whole
// and are byte-identical.
int SameRomImage(const char *path_a, const char *path_b);

// How a refusal is shown to the user beyond the log (a warning box where
// the host has one); null shows nothing more.
using RomWarningBoxFn = void (*)(const char *caption, const char *text);
void kestrune_rom_set_warning_box(RomWarningBoxFn fn);

// Start-up steps, each run once, in this order. They read the descriptor
// through g_game.
void HostBuildRomCatalog();
int DecodeRomIdentity();
// The descriptor's default ROM beside the executable, else in the working
// folder; out[1024] is empty when neither opens.
void FindRomBesideExe(char *out1024);

// The start-up resolution after the launcher fell through: the command-line
// ROM (`cmdline_rom`, may be null) or the default ROM beside the executable,
// else "rom.cfg" or the picker, checked against the descriptor's identity.
// Returns 1 with the path in `out` and the "rom resolved" breadcrumb; 0 after
// printing the usage (through `usage`, may be null) and "You must legally own
// a copy of ..." on standard error: the entry then exits with status 1.
int HostResolveStartupRom(const char *program, const char *cmdline_rom, char *out, size_t size,
                          void (*usage)(const char *program));

// Whether the machine could be built from the file at all: the checks that
// need no expected digest (readable and not empty, no archive, a known dump
// or an internal header that scores as a SNES cartridge's). A path taken
// without the identity check (the command line's, the launcher's) that fails
// them must not run as garbage. With `report` the verdict is printed as the
// resolver prints a refusal.
int HostRomCouldLoad(const char *path, int report);
