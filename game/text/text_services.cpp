#include "game/text/text_services.h"

void QelI18nBindStock() {}
void QelI18nInit() {}
const char *QelI18nCycle() { return "English"; }
void QelI18nFrame() {}
// The generic translation engine is never started, so a VRAM write has no effect.
void snes_text_xlate_on_vram_write_c(uint16_t, uint8_t) {}
