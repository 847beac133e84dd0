// The raster recorder is not part of this build: the beam model and the
// machine reset call these, and nothing is recorded.
#include "snes/ppu/ppu.h"

void ppu_rasterReset() {}
void ppu_rasterFieldBoundary() {}
void ppu_rasterRecord(uint16_t, int, uint8_t) {}
