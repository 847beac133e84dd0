; Self-checking WAI on the machine. With I set, the V-count IRQ ends a WAI
; without entering its handler, and the program goes on after the WAI; with
; I clear the handler runs first and the program then goes on after the WAI;
; an NMI ends a WAI whatever I is. Counters in direct page 0.
.include "header.inc"
.include "selftest.inc"

NMI_COUNT = $20         ; words
IRQ_COUNT = $22
WAKES     = $24
IRQ_LINE  = 100

.segment "CODE"
reset:
  SELFTEST_RESET
  stz NMI_COUNT
  stz IRQ_COUNT
  stz WAKES
  sep #$20
  .a8
  lda #IRQ_LINE
  sta $4209
  stz $420A
  lda #$20              ; the V-count IRQ only
  sta $4200
  rep #$20
  .a16

  ; ---- I set: three IRQs end three WAIs, the handler never runs
  CASE 1
  ldx #3
masked:
  wai
  inc WAKES
  sep #$20
  .a8
  lda $4211             ; acknowledge, or the line stays asserted
  rep #$20
  .a16
  dex
  bne masked
  lda IRQ_COUNT
  REQUIRE_EQ
  lda WAKES
  cmp #3
  REQUIRE_EQ

  ; ---- I clear: the handler runs, then the program goes on after the WAI
  CASE 2
  cli
  wai
  sei
  inc WAKES
  lda IRQ_COUNT
  cmp #1
  REQUIRE_EQ
  lda WAKES
  cmp #4
  REQUIRE_EQ

  ; ---- the NMI ends a WAI with I set
  CASE 3
  sep #$20
  .a8
  lda #$80              ; NMI only
  sta $4200
  rep #$20
  .a16
  wai
  inc WAKES
  lda NMI_COUNT
  cmp #1
  REQUIRE_EQ
  lda IRQ_COUNT
  cmp #1
  REQUIRE_EQ
  sep #$20
  .a8
  stz $4200
  rep #$20
  .a16
  jml pass

nmi:
  HANDLER_ENTER NMI_COUNT
  sep #$20
  .a8
  lda $4210
  bra handler_exit

irq:
  HANDLER_ENTER IRQ_COUNT
  sep #$20
  .a8
  lda $4211

handler_exit:
  HANDLER_RESTORE
  rti

  SELFTEST_EXITS

  SNES_HEADER "CPU WAI", 0
  SNES_VECTORS reset, nmi, irq, irq, irq
