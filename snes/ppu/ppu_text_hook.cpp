// The text layer's VRAM-write hook. Its generic translation engine is never
// started in this system, so a VRAM write has no effect on it; the hook lives
// here so that the machine does not depend on the game library.
#include "snes/ppu/ppu.h"

void snes_text_xlate_on_vram_write_c(uint16_t, uint8_t) {}
