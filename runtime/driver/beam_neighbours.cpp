// Weak defaults for the PPU's raster record until the PPU has one: nothing
// is recorded, so no field is ever ready for replay, and the saved state of
// the recorder is empty.
#include "runtime/driver/beam_neighbours.h"

#include "snes/ppu/ppu.h"

#define BEAM_WEAK __attribute__((weak))

BEAM_WEAK void ppu_rasterBeginPicture(Ppu *) {}
BEAM_WEAK bool ppu_rasterReplayReady() { return false; }
BEAM_WEAK void ppu_rasterRenderBegin(Ppu *) {}
BEAM_WEAK void ppu_rasterApplyLine(Ppu *, int) {}
BEAM_WEAK void ppu_rasterRenderEnd(Ppu *) {}
BEAM_WEAK size_t ppu_rasterStateSize() { return 0; }
BEAM_WEAK bool ppu_rasterStateValid(const uint8_t *, size_t size) { return size == 0; }
BEAM_WEAK bool ppu_rasterStateSave(SaveLoadStream *) { return true; }
BEAM_WEAK bool ppu_rasterStateLoad(SaveLoadStream *) { return true; }
BEAM_WEAK void ppu_renderRasterLine(Ppu *ppu, int line) {
  if (ppu && line >= 1 && line <= 240) PpuDrawVisibleLine(ppu, line, 1, 0);
}
