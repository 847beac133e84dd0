; Battery-RAM cartridge that counts its boots: each power-on adds one to the
; 16-bit word at the start of SRAM and then idles, so the save file after a
; run tells how many runs found the save of the run before.
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  RESET_NATIVE $01FF
  lda f:$700000
  inc a
  sta f:$700000
forever:
  bra forever
  RTI_HANDLERS

SNES_HEADER "KESTRUNE SRAM BOOTS", 3
SNES_VECTORS reset, nmi, irq, irq, irq
