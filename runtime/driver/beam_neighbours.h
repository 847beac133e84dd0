// What the beam-exact frame driver uses of the PPU's raster record and its
// raster-line drawing, which are not built in this tree yet. Each has a weak
// default in beam_neighbours.cpp that the PPU's definition replaces at link
// time: without a recorder there is no picture history (drawing is refused)
// and the recorder's saved state is empty.
#pragma once
#include <cstddef>
#include <cstdint>

struct Ppu;
struct SaveLoadStream;

// Arms the recorder in picture mode.
void ppu_rasterBeginPicture(Ppu *ppu);
// A completed (or the current) field can be replayed.
bool ppu_rasterReplayReady();
void ppu_rasterRenderBegin(Ppu *ppu);
// Applies the recorded writes up to the given line.
void ppu_rasterApplyLine(Ppu *ppu, int line);
void ppu_rasterRenderEnd(Ppu *ppu);
// The recorder's saved state: its size, a check of a block, and the whole
// block over a stream.
size_t ppu_rasterStateSize();
bool ppu_rasterStateValid(const uint8_t *block, size_t size);
bool ppu_rasterStateSave(SaveLoadStream *stream);
bool ppu_rasterStateLoad(SaveLoadStream *stream);
// Draws one visible line (1..240) from the PPU's current registers.
void ppu_renderRasterLine(Ppu *ppu, int line);
