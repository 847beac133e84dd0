; WAI in a loop with NMI on: the main loop is WAI / BRA back and nothing
; else; the NMI handler counts itself and puts the count into the backdrop
; colour and brightness.
;   $7E:0020 word  NMIs taken
;   $7E:0010 word  $600D once the set-up is done
.include "header.inc"
.include "selftest.inc"

NMIS = $20

.segment "CODE"
reset:
  SELFTEST_RESET
  stz z:NMIS
  REPORT_PASS
  sep #$20
  .a8
  lda $4210
  lda #$80
  sta $4200            ; NMI on
  cli
sleep:
  wai
  bra sleep

nmi:
  HANDLER_ENTER NMIS
  sep #$20
  .a8
  lda $4210
  stz $2121
  lda z:NMIS
  sta $2122
  sta $2122
  and #$0F
  ora #$01
  sta $2100
  HANDLER_RESTORE
  rti

irq:
  rti

SNES_HEADER "KESTRUNE WAI LOOP", 0
SNES_VECTORS reset, nmi, irq, irq, irq
