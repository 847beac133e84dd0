; Self-checking STP: with NMI and a line IRQ enabled and I clear, the
; program first sees both handlers run, then stops right after an IRQ.
; From then on the NMI and the IRQ stay pending every frame, yet nothing may
; run: the handlers and the code after the STP each overwrite the pass with
; their own failure code ($BAD0 + $E1 NMI, $E2 IRQ, $E3 past the STP).
; Only a reset starts the program again. Counters in direct page 0.
.include "header.inc"
.include "selftest.inc"

NMI_COUNT = $20         ; words
IRQ_COUNT = $22
STOPPED   = $24         ; 1 once the STP is next
IRQ_LINE  = 50

.segment "CODE"
reset:
  SELFTEST_RESET
  stz NMI_COUNT
  stz IRQ_COUNT
  stz STOPPED
  sep #$20
  .a8
  lda #IRQ_LINE
  sta $4209
  stz $420A
  lda #$A0              ; NMI and the V-count IRQ
  sta $4200
  rep #$20
  .a16
  cli

  ; ---- both handlers run while the CPU runs
  CASE 1
wait_both:
  lda NMI_COUNT
  beq wait_both
  lda IRQ_COUNT
  beq wait_both

  ; ---- stop just after an IRQ, so none is due before the STP
  CASE 2
  lda IRQ_COUNT
wait_irq:
  cmp IRQ_COUNT
  beq wait_irq
  lda #1
  sta STOPPED
  REPORT_PASS
  stp
  lda #RESULT_FAIL + $E3
  sta f:MB_RESULT
  stp

nmi:
  HANDLER_ENTER NMI_COUNT
  sep #$20
  .a8
  lda $4210             ; acknowledge
  rep #$20
  .a16
  lda #RESULT_FAIL + $E1
  bra handler_exit

irq:
  HANDLER_ENTER IRQ_COUNT
  sep #$20
  .a8
  lda $4211             ; acknowledge
  rep #$20
  .a16
  lda #RESULT_FAIL + $E2

handler_exit:
  ldx STOPPED
  beq :+
  sta f:MB_RESULT
: HANDLER_RESTORE
  rti

  SNES_HEADER "CPU STP", 0
  SNES_VECTORS reset, nmi, irq, irq, irq
