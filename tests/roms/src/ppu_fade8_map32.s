MAP_ROWS = 32
MAP_SIZE_BITS = $00
.define ROM_TITLE "KESTRUNE PPU FADE8 32"
.include "ppu_fade8.inc"
