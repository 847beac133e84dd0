; CPU-bound frames: the main program never waits; it runs a checksum loop
; over work RAM and counts its passes, while every NMI counts itself and
; DMAs a 256-byte block of the checksum area to VRAM.
;   $7E:0020 word  NMIs taken
;   $7E:0024 word  checksum passes (wraps)
;   $7E:0026 word  running checksum
.include "header.inc"
.include "selftest.inc"

NMI_COUNT = $0020
PASSES    = $0024
SUM       = $0026

.segment "CODE"
reset:
  RESET_DP0 $01FF
  sta NMI_COUNT
  sta PASSES
  sta SUM
  sep #$20
  .a8
  lda #$80
  sta $4200            ; NMI on
  rep #$20
  .a16
pass:
  ldx #$0000
sum:
  lda $0300,x
  clc
  adc SUM
  rol a
  sta SUM
  sta $0300,x
  inx
  inx
  cpx #$0100
  bne sum
  inc PASSES
  bra pass

nmi:
  HANDLER_ENTER NMI_COUNT
  sep #$20
  .a8
  lda #$80
  sta $2115
  stz $2116
  lda #$10
  sta $2117
  DMA0_TO_VRAM $7E0300, $0100
  lda #$01
  sta $420B
  lda $4210
  HANDLER_RESTORE
irq:
  rti

SNES_HEADER "KESTRUNE DMA SPIN", 0
SNES_VECTORS reset, nmi, irq, irq, irq
