; NMI switched on late inside vblank, with the latch already set: the NMI
; must follow one instruction later. Each frame the main loop waits for
; vblank with NMI off, spins a frame-dependent number of times (so the
; enable lands at a different clock every frame), then turns NMI on. The
; handler records the spin count, the beam position it latched and the
; handler count, turns NMI off and acknowledges the latch.
;   $20  handler count           $22  spin count of the last enable
;   $24  H of the last entry     $26  V of the last entry
;   $40+ per-frame log: 4 bytes (spin count, H low byte, V low byte, 0)
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  RESET_DP0 $1FFF
  rep #$30
  .a16
  .i16
  stz $20
  stz $22
  stz $24
  stz $26
  stz $28              ; frame counter of the main loop
main:
  sep #$20
  .a8
  stz $4200            ; NMI off
wait_active:           ; leave the vblank the last enable happened in
  lda $4212
  bmi wait_active
wait_vblank:
  lda $4212
  bpl wait_vblank
  rep #$20
  .a16
  lda $28
  inc a
  sta $28
  and #$001F
  asl a
  asl a
  asl a
  asl a
  asl a
  tax                  ; spin count: 0..992, 32 apart
  stx $22
spin:
  dex
  bpl spin
  sep #$20
  .a8
  lda #$80
  sta $4200            ; NMI on with the latch set: taken after the next instruction
  nop
  nop
  rep #$20
  .a16
  bra main

nmi:
  rep #$30
  .a16
  .i16
  pha
  phx
  sep #$20
  .a8
  lda $2137            ; latch H/V
  lda $213C
  sta $24
  lda $213C
  and #$01
  sta $25
  lda $213D
  sta $26
  lda $213D
  and #$01
  sta $27
  stz $4200            ; NMI off again
  lda $4210            ; acknowledge
  rep #$20
  .a16
  lda $20
  and #$00FF
  asl a
  asl a
  tax
  lda $22
  sta $40,x
  sep #$20
  .a8
  lda $24
  sta $42,x
  lda $26
  sta $43,x
  rep #$20
  .a16
  inc $20
  plx
  pla
  rti

SNES_HEADER "KESTRUNE NMI LATE", 0
SNES_VECTORS reset, nmi, nmi, nmi, nmi
