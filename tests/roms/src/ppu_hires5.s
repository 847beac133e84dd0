INTERLACE = 0
MIXED = 0
.define ROM_TITLE "KESTRUNE PPU HIRES5"
.include "ppu_hires5.inc"
