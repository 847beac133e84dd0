; Keeps changing machine state every instruction and every frame, so that a
; snapshot taken anywhere is distinguishable from any other moment:
; - main loop: a 16-bit Galois LFSR feeds a ring in bank $7E and one in $7F,
;   the multiplier, the WRAM port, VRAM, a DMA channel's registers, APU port 0
;   and the battery RAM; a loop counter follows the instructions run;
; - NMI: counts frames, folds the count into the LFSR and runs a DMA of the
;   ring into VRAM.
; It never stops and reports nothing: the tests compare states. Like a real
; game's NMI, the NMI sets the VRAM address before its transfer: a plain
; snapshot carries the PPU's registers and memories but not its port latches.
.include "header.inc"
.include "selftest.inc"

.segment "ZEROPAGE"
seed:   .res 2
count:  .res 2
frames: .res 2
ptr:    .res 2

.segment "CODE"
reset:
  RESET_DP0 $1FFF
  lda #$ACE1
  sta seed
  stz count
  stz frames
  stz ptr
  sep #$20
  .a8
  lda #$01
  sta $2183            ; WRAM port at $7F:0000
  stz $2182
  stz $2181
  lda #$80
  sta $2115            ; VRAM: step after the high byte
  lda #$80
  sta $4200            ; NMI on
  cli
  rep #$20
  .a16

main:
  lda seed
  lsr
  bcc :+
  eor #$B400
:
  sta seed
  ldx ptr
  sta f:$7E2000,x
  eor #$FFFF
  sta f:$7F4000,x
  inx
  inx
  txa
  and #$0FFE
  sta ptr
  sep #$20
  .a8
  lda seed
  sta $4202
  lda seed+1
  sta $4203
  lda seed
  sta $2180
  sta $4302
  lda count
  sta $2140
  rep #$20
  .a16
  lda seed
  and #$3FFF
  sta $2116
  lda count
  sta $2118
  lda $4216
  sta f:$700000
  inc count
  bra main

nmi:
  rep #$30
  .a16
  .i16
  pha
  lda frames
  inc
  sta frames
  eor seed
  sta seed
  sep #$20
  .a8
  lda #$01
  sta $4300            ; mode 1
  lda #$18
  sta $4301            ; VRAM data
  rep #$20
  .a16
  lda #$1000
  sta $2116            ; VRAM address of the transfer
  lda #$2000
  sta $4302
  lda #$0040
  sta $4305
  sep #$20
  .a8
  lda #$7E
  sta $4304
  lda #$01
  sta $420B            ; run channel 0
  rep #$20
  .a16
  pla
  rti

irq:
  rti

SNES_HEADER "KESTRUNE SNAPSHOT", 1
SNES_VECTORS reset, nmi, irq, irq, irq
