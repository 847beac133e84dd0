INTERLACE = 0
MIXED = 1
.define ROM_TITLE "KESTRUNE PPU HIRES5 M"
.include "ppu_hires5.inc"
