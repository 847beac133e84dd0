// The wide redraw of a captured field frame: every row of the wide picture
// drawn through the world record's private picture unit from the line that
// the console drew nearest to it, with the map continued from the game's
// own metatile maps and every actor's sprites restored as extra objects.
#pragma once
#include <cstdint>

#include "game/world/world_state.h"
#include "game/world/world_tables.h"

struct PpuRegisterBlock;

// True when the world record's picture holds this frame's wide picture;
// false with a refusal word in the record's reason, or with the reason
// untouched for a frame that was never armed (and for the mode-7 plane,
// which this path does not draw).
bool RenderWorld();

// ---- shared by the redraw's files ----

// A 10-bit scroll register read near a 16-bit camera value: the value
// congruent to it modulo 1,024 that lies within 512 of the camera.
constexpr int32_t QelWorldUnwrap(uint16_t reg, int32_t camera) {
  int32_t v = (camera & ~0x3FF) | (reg & 0x3FF);
  if (v - camera >= 513) v -= 1024;
  if (camera - v >= 513) v += 1024;
  return v;
}

// The chunk's mosaic phase: how far before the chunk start the drawing
// starts so that mosaic blocks line up with the native picture's.
constexpr int32_t QelWorldMosaicPhase(uint8_t mosaic, int32_t chunk_start, int32_t margin_x) {
  const int32_t size = mosaic >> 4;
  if (size == 0) return 0;
  const int32_t m = (chunk_start - margin_x) % (size + 1);
  return m < 0 ? m + size + 1 : m;
}

// Moves a window's edges by `shift` columns; a window that was empty or
// leaves the 256 columns becomes empty (left 255, right 0).
void QelWorldShiftWindow(uint8_t *left, uint8_t *right, int32_t shift);

// What the redraw worked out for the frame before drawing it.
struct QelRenderFrame {
  int32_t width, height, mx, my;
  int32_t reference;           // epoch index of line 1
  const uint8_t *scene_wram;   // the scene record (64 KiB read)
  uint16_t scene, layer_word;
  bool bit7;                   // world layer 0 is BG2
  int32_t camera_x, camera_y;  // layer 0, as its registers show it
  int32_t camera1_x, camera1_y;
  int32_t bottom_limit;
  uint16_t width0, height0, width1, height1;
  int32_t layers;              // world layers drawn: 1 or 2

  bool effect[kQelEffectCount];
  bool bounded, window_area;   // the picture area is a room rectangle
  QelWorldRect room;
  bool classroom;
  bool adrift_ocean, flat_head;
  bool no_wrap;
  uint8_t unpatched_bgs;       // bit n: BG n+1 is never patched
  // Rows outside the native picture repeat captured lines with this
  // period on these BGs (0: none); the village heat repeats V as well.
  int32_t period;
  uint8_t period_bgs;
  bool period_vertical;
  uint32_t wave_table;         // the game's wave table, 0 when none
  bool backdrop_colour;        // rows take the finite room's backdrop
  bool shifted_window;         // window 1 follows the chunk on every row
  uint16_t blank[2];           // the transparent character per world layer
};

// Recognises the frame's raster effect and prepares its parallax; the
// refusal word, or null.
const char *QelRenderRecognise(QelRenderFrame *f);
// The reason word of a drawn frame.
const char *QelRenderReason(const QelRenderFrame *f);
// Draws every row into the picture; the refusal word, or null.
const char *QelRenderRows(QelRenderFrame *f);

// The scroll of world layer k on the row of native row n, for a chunk
// drawn from column x0.
void QelRenderRowScroll(const QelRenderFrame *f, int k, int32_t n, int32_t x0, const PpuRegisterBlock &line,
                        int32_t *h, int32_t *v);

// Overwrites one tilemap word of render_ppu and notes it; false once the
// chunk's list is full (nothing is written then).
bool QelRenderPatch(uint16_t index, uint16_t entry);
// Puts every noted word back from `vram` and empties the list.
void QelRenderRestorePatches(const uint16_t *vram);
