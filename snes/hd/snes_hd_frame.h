// HD frame: a picture described line by line as native pixels or affine
// lines over a mode-7 plane, with the VRAM pictures and tilemaps needed to
// resample it at any resolution. A frame is built line by line, sealed once
// (which fits a perspective model to each run of mode-7 lines), and is
// read-only afterwards, so any thread may read a sealed frame.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kSnesHdMaxWidth = 1024;
constexpr uint32_t kSnesHdMaxLines = 512;
constexpr uint32_t kSnesHdMaxPictures = 512;
constexpr uint32_t kSnesHdMaxTilemaps = 16;
constexpr uint32_t kSnesHdVramWords = 0x8000;
constexpr uint32_t kSnesHdTilemapBytes = 512u * 1024u;

// Line kinds.
constexpr uint8_t kSnesHdLineNative = 1;
constexpr uint8_t kSnesHdLineFixedAffine = 2;
constexpr uint8_t kSnesHdLineAffine = 3;
constexpr uint8_t kSnesHdLineMode7 = 4;

// Layer mask bits of a line's columns.
constexpr uint8_t kSnesHdMaskBg1Main = 1u << 0;
constexpr uint8_t kSnesHdMaskBg1Sub = 1u << 1;
constexpr uint8_t kSnesHdMaskObjMain = 1u << 2;
constexpr uint8_t kSnesHdMaskObjSub = 1u << 3;
constexpr uint8_t kSnesHdMaskColorWindow = 1u << 4;
constexpr uint8_t kSnesHdMaskBg2Main = 1u << 5;
constexpr uint8_t kSnesHdMaskBg2Sub = 1u << 6;

struct SnesHdLine {
  uint32_t native[kSnesHdMaxWidth];        // 0x00RRGGBB; the first `width` are used
  uint32_t overlay[kSnesHdMaxWidth];       // 0xAARRGGBB over the line; alpha 0 = none
  uint16_t sprite_pixels[kSnesHdMaxWidth]; // obj_line layer pixels
  uint16_t sprite_colors[kSnesHdMaxWidth]; // 15-bit colour of each sprite pixel
  uint16_t palette[256];                   // CGRAM
  uint8_t layer_mask[kSnesHdMaxWidth];
  uint8_t native_flags[kSnesHdMaxWidth];   // non-zero: always the native pixel
  int32_t fixed[6];      // start X, start Y, X/Y step per pixel, X/Y step per line, all x 256
  int16_t x_offset;      // screen column of the first stored pixel
  int16_t area_start, area_end;  // screen columns [start, end) of the resampled layer
  uint16_t picture;
  uint16_t fixed_color;  // COLDATA
  uint8_t kind;          // 0 = not set
  uint8_t m7sel;
  uint8_t brightness;
  uint8_t cgwsel, cgadsub;
  uint8_t reserved0;
  double affine[8];      // kind 3: base X, Y, dX, dY, then their slopes across the line
  double matrix[8];      // kind 4: M7A, M7B, M7C, M7D, M7X, M7Y, M7HOFS, M7VOFS
  double fit[8];         // intercepts t[4] then slopes u[4] of A..D
  uint16_t line_number;
  uint16_t camera_tag;   // lines group only with equal tags
  uint8_t fit_flags;     // bit k: element k uses the fit
  uint8_t mode_flags;    // bit 0 direct colour, bit 1 EXTBG
  uint16_t reserved1;
  int32_t tilemap_origin[2];
  uint16_t tilemap;        // tilemap index + 1; 0 = the picture's mode-7 map
  uint16_t world_tilemap;  // carried, never read here
  uint8_t reserved2[4];
};
static_assert(offsetof(SnesHdLine, affine) % 8 == 0, "doubles stay aligned");
static_assert(sizeof(SnesHdLine) == 15104, "line record size");

struct SnesHdPicture {
  uint64_t hash;
  uint16_t vram[kSnesHdVramWords];
};

struct SnesHdTilemap {
  uint64_t hash;
  uint32_t width, height;
  uint8_t tiles[kSnesHdTilemapBytes];
};

struct SnesHdFrame {
  uint32_t width;
  uint32_t line_count;
  uint32_t picture_count;
  uint32_t sampling;
  uint8_t sealed;
  uint8_t overflowed;
  SnesHdLine *lines;
  SnesHdPicture *pictures[kSnesHdMaxPictures];
  uint32_t tilemap_count;
  SnesHdTilemap *tilemaps[kSnesHdMaxTilemaps];
  // The capture's shortcut around re-hashing an unchanged VRAM.
  const uint16_t *last_vram_source;
  uint32_t last_vram_gen;
  int32_t last_picture;
};

struct SnesHdView {
  uint32_t width;
  uint32_t line_count;
  uint32_t picture_count;
  uint32_t zero0;
  const SnesHdLine *lines;
  const SnesHdPicture *const *pictures;
  uint64_t total_bytes;
  uint32_t tilemap_count;
  uint32_t zero1;
  const SnesHdTilemap *const *tilemaps;
  uint32_t sampling;
  uint32_t zero2;
};

// X and Y of the first pixel's centre and the X and Y step per pixel, in 1/256 texel.
struct SnesHdTransform {
  double v[4];
};

// Result of a perspective fit over a group of lines.
struct SnesHdFit {
  uint8_t flags;
  double t[4];
  double u[4];
};

SnesHdFrame *SnesHdFrameCreate(uint32_t width, uint32_t lines);
bool SnesHdFrameSetSampling(SnesHdFrame *frame, uint32_t sampling);
void SnesHdFrameDestroy(SnesHdFrame *frame);
// Index of an equal picture already held or of a new copy; -1 on failure
// (the 513th distinct picture marks the frame overflowed).
int SnesHdFrameAddPicture(SnesHdFrame *frame, const uint16_t *vram);
int SnesHdFrameAddTilemap(SnesHdFrame *frame, const uint8_t *bytes, uint32_t width, uint32_t height);
bool SnesHdFrameSetLine(SnesHdFrame *frame, uint32_t index, const SnesHdLine *line);
bool SnesHdFrameSeal(SnesHdFrame *frame);
bool SnesHdFrameTransform(const SnesHdFrame *frame, uint32_t line, double x, SnesHdTransform *out);
bool SnesHdFrameView(const SnesHdFrame *frame, SnesHdView *out);

// Whether line b continues line a's camera.
bool hd_same_camera(const SnesHdLine *a, const SnesHdLine *b);
// Fits lines [first, end); endpoint mode takes the range's two ends, else
// least squares. False (and no flags) when the fit fails or is not tried.
bool hd_fit(const SnesHdFrame *frame, uint32_t first, uint32_t end, bool endpoint_mode, SnesHdFit *out);

// The 64-bit FNV-1a hashes of the stores.
uint64_t snes_hd_picture_hash(const uint16_t *vram);
uint64_t snes_hd_tilemap_hash(const uint8_t *bytes, uint32_t width, uint32_t height);

// Copies of sealed frames into a frame being built. CopyLine crops the source
// line at `first_column`; CopyRows takes every line of a source of the same
// width from `first_index` on. Pictures and tilemaps are added (shared).
bool SnesHdFrameCopyLine(SnesHdFrame *frame, uint32_t index, const SnesHdFrame *source, uint32_t source_line,
                         uint32_t first_column);
bool SnesHdFrameCopyRows(SnesHdFrame *frame, uint32_t first_index, const SnesHdFrame *source);
// `width` pixels per line from successive rows of `pixels` (pitch in bytes).
bool SnesHdFrameSetOverlay(SnesHdFrame *frame, const uint32_t *pixels, uint32_t pitch);
bool SnesHdFrameSetNative(SnesHdFrame *frame, const uint32_t *pixels, uint32_t pitch, const uint8_t *flags,
                          uint32_t flags_pitch);
