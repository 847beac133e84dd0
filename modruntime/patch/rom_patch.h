// The mod runtime's applier of IPS and BPS patch files: a variant that boots
// from a patched ROM builds its image here, in memory and under a size
// limit. Pure functions over the caller's buffers; nothing is printed.
#pragma once
#include <cstddef>
#include <cstdint>

// Outcomes of snes_rom_patch_apply; snes_rom_patch_status_text names them.
enum SnesRomPatchStatus : int32_t {
  SNES_ROM_PATCH_OK = 0,
  SNES_ROM_PATCH_INVALID = 1,
  SNES_ROM_PATCH_WRONG_SOURCE = 2,
  SNES_ROM_PATCH_BAD_RESULT = 3,
  SNES_ROM_PATCH_TOO_LARGE = 4,
  SNES_ROM_PATCH_OUT_OF_MEMORY = 5,
};

// Patch kinds of snes_rom_patch_detect.
enum SnesRomPatchKind : int32_t {
  SNES_ROM_PATCH_KIND_NONE = 0,
  SNES_ROM_PATCH_KIND_IPS = 1,
  SNES_ROM_PATCH_KIND_BPS = 2,
};

// 1 for at least 8 bytes beginning "PATCH", 2 for at least 16 beginning
// "BPS1", else 0 (null data included). Only the magic is looked at.
int32_t snes_rom_patch_detect(const uint8_t *patch, size_t size);

// The fixed text of a status code; "unknown patch error" for any other.
const char *snes_rom_patch_status_text(uint32_t code);

// Applies `patch` to `source`. Both outs are cleared first; on 0 `*result`
// holds a buffer of at least `*result_size` bytes that the caller releases
// with free(). Bytes past the source that the patch did not write are zero.
// A result that would grow past `limit` bytes gives 4; any other failure
// releases what was built and leaves the outs cleared.
int32_t snes_rom_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                             size_t limit, uint8_t **result, size_t *result_size);
