// BG2's banded raster parallax. The game scrolls BG2 in horizontal bands at
// different speeds through an HDMA table whose bands and ratios live in the
// cartridge; the console only ever shows those bands at the current camera.
// Read back from the ROM and checked against work RAM and the captured lines,
// the same table tells BG2's horizontal scroll for any row at any view x.
#pragma once
#include <cstddef>
#include <cstdint>

struct QelParallaxBand {
  uint16_t first_row;
  uint16_t end_row;  // exclusive
  // 0, or the numerator in the low byte and the denominator (>= 1) above.
  uint16_t ratio;
  int16_t base;  // in 1/16 pixel
};

// A prepared band table, copied by value.
struct QelParallaxBands {
  uint16_t scene;
  uint16_t camera_x;
  uint16_t layer_width;
  uint16_t total_height;
  uint8_t band_count;  // 1..32
  uint8_t scale;       // 1 or 16: view-offset multiplier of ratio-0 bands
  // 0: bases taken at the camera; 1: rebased against work-RAM word $06E4.
  uint8_t variant;
  uint8_t valid;
  QelParallaxBand bands[32];
};

// The game actor that drives the parallax, as the actor walk found it.
struct QelParallaxController {
  uint16_t h_ratio;
  uint16_t v_ratio;
  uint8_t held;
  uint8_t found;
  // The walk ran to the list's last actor (work-RAM word $0058) without
  // meeting a bad link or a second controller.
  uint8_t walk_complete;
};

// What one frame prepared of the banded parallax.
struct QelWorldBands {
  QelParallaxController controller;
  QelParallaxBands bands;       // the band plane
  QelParallaxBands background;  // the row-sampled background
  QelParallaxBands wall;
};

// All three prepare functions refuse for null pointers, a ROM size other
// than 2 MiB, a clear `verified`, a work RAM under 64 KiB, or an `out` that
// overlaps the ROM, the work RAM or the captured scroll.
bool QelRasterParallaxPrepareBands(const uint8_t *rom, size_t rom_size, uint8_t verified, const uint8_t *wram,
                                   size_t wram_size, QelParallaxBands *out);
// `captured` holds BG2's horizontal scroll word of lines 0..224;
// `line_count` must be 225.
bool QelRasterParallaxPrepare(const uint8_t *rom, size_t rom_size, uint8_t verified, const uint8_t *wram,
                              size_t wram_size, const uint16_t *captured, size_t line_count, QelParallaxBands *out);
bool QelRasterParallaxPrepareWall(const uint8_t *rom, size_t rom_size, uint8_t verified, const uint8_t *wram,
                                  size_t wram_size, const uint16_t *captured, size_t line_count,
                                  QelParallaxBands *out);

// BG2's 10-bit horizontal scroll for `row` seen from `view_x`.
bool QelRasterParallaxSample(const QelParallaxBands *bands, int32_t row, int32_t view_x, uint16_t *scroll);
// The extra shift in pixels of the band holding `row`; 0 when none.
int32_t QelRasterParallaxBandShift(const QelParallaxBands *bands, int32_t row, int32_t view_x);
// The rows [first, end) of the band holding `row`.
bool QelRasterParallaxBandRows(const QelParallaxBands *bands, int32_t row, int32_t *first, int32_t *end);

// Walks the actor list from work-RAM word $0056 for the parallax
// controller. Always fills `out`; true when a controller was found.
bool QelRasterParallaxFindController(const uint8_t *wram, size_t wram_size, QelParallaxController *out);

// One frame's preparation: the walk, the band plane, and the background and
// the wall only when the walk was complete and the frame has one epoch.
// Clears whatever it does not prepare.
void QelWorldBandsPrepare(QelWorldBands *state, const uint8_t *rom, size_t rom_size, uint8_t verified,
                          const uint8_t *wram, size_t wram_size, const uint16_t *captured, size_t line_count,
                          bool one_epoch);
