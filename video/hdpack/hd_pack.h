// HD packs: folders holding "hdpack.txt" and PNG sheets that replace the
// game's 8x8 tiles, matched by the content of the tile (a hash of its VRAM
// words and of the colours it uses), with a template dump of the tiles seen
// without a replacement.
#pragma once
#include <cstddef>
#include <cstdint>

struct Ppu;
struct PpuHdQuery;
struct PpuHdAnswer;

// One decoded sheet at four times the native grid (0xAARRGGBB, packed rows).
struct HdPackImage {
  uint32_t *pixels;
  uint32_t *emissive;  // same size, or null
  int32_t width, height;
  int32_t scale;  // 1, 2 or 4
};

// One tile entry (also the table's slot; image -1 marks an empty slot).
struct HdPackTile {
  uint64_t tile_hash;
  uint64_t palette_hash;  // 0 = any palette
  int32_t image;
  int32_t x, y;  // top-left of the 32 x 32 cell in the 4x sheet
  uint32_t *preview;  // 8 x 8 native pixels, 0 = transparent
};

// Loads folder/hdpack.txt: the number of tiles it added, or -1 when the file
// cannot be opened (no message).
int HdPack_AddDir(const char *folder);
int HdPack_TileCount();
// Sets (or, with null or empty, clears) the template-dump folder; the first
// folder registers the exit-time flush.
void HdPack_SetDumpDir(const char *folder);
// Installs the tile look-up on the PPU when there are tiles or a dump folder;
// removes it otherwise.
void HdPack_Install(Ppu *ppu);
// Writes the template dump when a folder is set and something new was seen.
void HdPack_Flush();
// Runs a flush the look-up asked for; the host calls it between frames so
// that no file is written while a line is drawn.
void HdPack_FlushIfRequested();

// The look-up hook (context unused).
bool HdPack_Lookup(void *context, const Ppu *ppu, const PpuHdQuery *query, PpuHdAnswer *answer);
// The decoded sheet file at four times the native grid; null (after the
// "cannot read" message) on any failure.
uint32_t *HdPack_DecodeAt4x(const char *folder, const char *file, int scale, int *width, int *height);
// The 256 x 256 RGBA sheet as a stored-deflate PNG (262,488 bytes).
bool HdPack_WritePng(const char *path, const uint32_t *pixels);
// Everything back to empty (tests).
void HdPack_ResetForTesting();
// The decoded bytes one pack's sheets may take (0: the built-in 512 MiB),
// until the next reset (tests).
void HdPack_SetPackLimitForTesting(uint64_t bytes);
// Read-only views for tests and the dump.
const HdPackImage *HdPack_Image(int index);
int HdPack_ImageCount();
const HdPackTile *HdPack_Find(uint64_t tile_hash, uint64_t palette_hash);
