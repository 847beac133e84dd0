MAP_ROWS = 64
MAP_SIZE_BITS = $02
.define ROM_TITLE "KESTRUNE PPU FADE8 64"
.include "ppu_fade8.inc"
