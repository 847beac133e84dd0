// The game's text and language layer as the host hooks and the PPU call it.
// Language packs are not part of this build yet: the stock text stays.
#pragma once
#include <cstdint>

void QelI18nBindStock();
void QelI18nInit();
const char *QelI18nCycle();
void QelI18nFrame();
void snes_text_xlate_on_vram_write_c(uint16_t vram_word_addr, uint8_t ignored);
