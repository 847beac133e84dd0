; The CPU waits on pad 1 through the joypad registers, with interrupts
; masked, NMI off and the auto-joypad read on: for B down (LDA $4219 /
; AND #$80 / BEQ), B up (the same with BNE), A down (BIT $4218 / BPL) and A
; up (BIT $4218 / BMI), in turn. Each wait that ends counts a step and puts
; the count into the backdrop colour and the brightness.
;   $7E:0020 word  steps taken
;   $7E:0010 word  $600D once the set-up is done
.include "header.inc"
.include "selftest.inc"

STEPS = $20

.segment "CODE"
reset:
  SELFTEST_RESET
  stz z:STEPS
  sep #$20
  .a8
  lda #$0F
  sta $2100
  lda #$01
  sta $4200            ; auto-joypad read on, NMI and IRQs off
  rep #$30
  .a16
  REPORT_PASS
  sep #$20
  .a8
next:
: lda $4219
  and #$80
  beq :-               ; B down
  jsr step
: lda $4219
  and #$80
  bne :-               ; B up
  jsr step
: bit $4218
  bpl :-               ; A down
  jsr step
: bit $4218
  bmi :-               ; A up
  jsr step
  bra next

step:
  rep #$20
  .a16
  inc z:STEPS
  sep #$20
  .a8
  stz $2121
  lda z:STEPS
  asl a
  asl a
  sta $2122
  sta $2122
  and #$0F
  ora #$01
  sta $2100
  rts

  RTI_HANDLERS

SNES_HEADER "KESTRUNE PAD POLL", 0
SNES_VECTORS reset, nmi, irq, irq, irq
