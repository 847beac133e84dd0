; The CPU spins in place with the H/V timer IRQ on (one IRQ a frame, at dot
; 128 of line 100) and NMI off: first in BRA to itself, and from the fourth
; IRQ on, four IRQs at a time, in BRL to itself. The IRQ handler moves the
; interrupted pc between the two spins, counts itself and sets the
; brightness from the count.
;   $7E:0020 word  IRQs taken
;   $7E:0010 word  $600D once the set-up is done
.include "header.inc"
.include "selftest.inc"

IRQS = $20

.segment "CODE"
reset:
  SELFTEST_RESET
  stz z:IRQS
  sep #$20
  .a8
  stz $2121
  lda #$FF
  sta $2122
  lda #$7F
  sta $2122            ; backdrop white
  lda #$0F
  sta $2100
  HV_IRQ_ONCE_A_FRAME 128, 100
  rep #$30
  .a16
  REPORT_PASS
  cli
bra_spin:
  bra bra_spin
brl_spin:
  brl brl_spin

irq:
  rep #$30
  .a16
  pha                  ; A at 1,s; P at 3,s; the return pc at 4,s
  sep #$20
  .a8
  lda $4211            ; acknowledge
  rep #$20
  .a16
  inc z:IRQS
  lda z:IRQS
  and #$0004
  beq :+
  lda #.loword(brl_spin)
  bra :++
: lda #.loword(bra_spin)
: sta 4,s
  sep #$20
  .a8
  lda z:IRQS
  and #$0F
  sta $2100
  rep #$20
  .a16
  pla
  rti

nmi:
  rti

SNES_HEADER "KESTRUNE SPIN IRQ", 0
SNES_VECTORS reset, nmi, irq, irq, irq
