; Script probe: shows in work RAM what a host-side script did to the run.
; Every frame, once the auto-joypad read is done:
;   $0100 (word)  pad 1 buttons of this frame ($4218/$4219)
;   $0102 (word)  frames since reset (cleared at reset)
;   $0104 (word)  every pad 1 button seen since reset (sticky OR)
;   $0106 (byte)  the byte at $0108 plus one
;   $0112 (byte)  the byte at $0110, which is then cleared
;   $0114 (word)  pad 2 buttons of this frame ($421A/$421B)
; The page $0100-$01FF is cleared at reset; the rest of work RAM is left.
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  RESET_DP0 $1FFF
  ldx #$0000
clear_page:
  stz $0100,x
  inx
  inx
  cpx #$0100
  bne clear_page
  sep #$20
  .a8
  lda #$81             ; NMI on, auto-joypad read on
  sta $4200
  cli
frame_loop:
  wai
wait_auto_done:
  lda $4212
  and #$01
  bne wait_auto_done
  rep #$20
  .a16
  lda $4218
  sta $0100
  ora $0104
  sta $0104
  lda $421A
  sta $0114
  inc $0102
  sep #$20
  .a8
  lda $0108
  inc a
  sta $0106
  lda $0110
  sta $0112
  stz $0110
  bra frame_loop

nmi:
  sep #$20
  .a8
  pha
  lda $4210
  pla
  rti

irq:
  rti

SNES_HEADER "KESTRUNE SCRIPT PROBE", 0
SNES_VECTORS reset, nmi, irq, irq, irq
