INTERLACE = 1
MIXED = 0
.define ROM_TITLE "KESTRUNE PPU HIRES5 I"
.include "ppu_hires5.inc"
