// Where the wide picture sits over the game's map, and the one way the world
// renderer draws a line of its private picture-unit copies.
#pragma once
#include <cstdint>

struct Ppu;

// The wide picture's placement. Map coordinates of its top-left pixel, its
// size, where the console's own 256 x 224 view lies inside it, and how many
// columns (rows) on each side show no map at all.
struct QelWorldView {
  int32_t origin_x, origin_y;
  uint16_t width, height;
  int16_t native_x, native_y;
  uint16_t left_void, right_void, top_void, bottom_void;
};

// Places an output_w x output_h picture over a map_w x map_h map for a
// camera at (camera_x, camera_y). False, with `view` cleared, for a size or
// camera the wide view cannot show.
bool QelWorldViewCompute(int32_t camera_x, int32_t camera_y, int32_t map_w, int32_t map_h, uint16_t output_w,
                         uint16_t output_h, QelWorldView *view);

// Whether `position` lies in the `size` long window that starts `origin` +
// `margin` away, all in wrapping 16-bit arithmetic. A position that falls
// just before that window (within half the 16-bit range) is tried once more
// with `extent` in place of -`origin`, one extent further on.
bool QelWorldViewAxisOnscreen(uint16_t position, uint16_t origin, uint16_t extent, uint16_t margin, uint16_t size);

// Draws `line` (0..240) of a private picture-unit record, never the
// machine's own.
void QelWorldPixelsDrawLine(Ppu *ppu, int line);

// The line renderer the calling thread uses, chosen at its first ask.
enum class QelWorldPixelsMode : uint8_t { Undecided = 0, Reference = 1, Span = 2 };
QelWorldPixelsMode QelWorldPixelsThreadMode();

// The choice itself, from the span switch's and the reference switch's
// texts (null: unset).
QelWorldPixelsMode QelWorldPixelsChoose(const char *span_text, const char *reference_text);

// The render-flags word a line is drawn with: the per-layer span bit only in
// span mode on a mode-1 line, every other bit as given.
uint32_t QelWorldPixelsLineFlags(uint32_t flags, uint8_t bgmode, QelWorldPixelsMode mode);
