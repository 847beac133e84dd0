; A long straight run of 8-bit loads from work RAM: each takes 4 CPU cycles,
; 32 master clocks from slow ROM, and its final bus access is the read of
; $00:1000 (8 master clocks). Tests use it to put instruction ends on a known
; grid around the frame end. NMI is on with an empty handler, so vblank never
; finds NMI off.
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  RESET_NATIVE $01FF
  sep #$20
  .a8
  lda #$80
  sta $4200            ; NMI on
main:
  .repeat 4000
  lda $1000
  .endrepeat
  jmp main

nmi:
  rti

SNES_HEADER "KESTRUNE BEAM LOADS", 0
SNES_VECTORS reset, nmi, nmi, nmi, nmi
