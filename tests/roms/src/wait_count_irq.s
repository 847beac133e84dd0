; The CPU counts in registers while it waits for the H/V timer IRQ (one a
; frame, at dot 128 of line 100; NMI off), in four loops of different
; widths and closers, one after another from IRQ to IRQ:
;   count_a   8-bit A, 16-bit index: INC A, INX, BRA back
;   count_b   16-bit A, 8-bit index: DEY, DEC A, NOP, JMP back
;   count_c   16-bit A and index:    INX, INY, BRL back
;   count_d   8-bit A and index:     DEX, DEC A, INY, BRA back
; The IRQ handler logs the interrupted A, X and Y, sends the next loop's pc
; and widths back through the stacked return address and P, and sets the
; brightness and backdrop from what it logged.
;   $7E:0020 word  IRQs taken
;   $7E:0022 word  the loop after the last IRQ: 0 to 3
;   $7E:0100 words A, X, Y at each IRQ, six bytes an IRQ, 32 kept
;   $7E:0010 word  $600D once the set-up is done
.include "header.inc"
.include "selftest.inc"

IRQS = $20
PHASE = $22
TEMP = $24
LOG = $0100

.segment "CODE"
reset:
  SELFTEST_RESET
  stz z:IRQS
  stz z:PHASE
  sep #$20
  .a8
  lda #$0F
  sta $2100
  HV_IRQ_ONCE_A_FRAME 128, 100
  rep #$30
  .a16
  .i16
  REPORT_PASS
  lda #$1234
  ldx #$FFF0
  ldy #$0003
  sep #$20
  .a8
  cli
count_a:
  inc a
  inx
  bra count_a

  .a16
  .i8
count_b:
  dey
  dec a
  nop
  jmp count_b

  .a16
  .i16
count_c:
  inx
  iny
  brl count_c

  .a8
  .i8
count_d:
  dex
  dec a
  iny
  bra count_d

  .a8
  .i16

; The next loop by the count: its pc and the M and X bits of its P.
next_pc:
  .word .loword(count_a), .loword(count_b), .loword(count_c), .loword(count_d)
next_p:
  .word $0020, $0010, $0000, $0030

irq:
  rep #$30
  .a16
  .i16
  pha
  phx
  phy                  ; Y at 1,s; X at 3,s; A at 5,s; P at 7,s; pc at 8,s
  lda z:IRQS
  and #$001F
  sta z:TEMP
  asl a
  adc z:TEMP
  asl a
  tax                  ; six bytes an entry
  lda 5,s
  sta a:LOG,x
  lda 3,s
  sta a:LOG + 2,x
  lda 1,s
  sta a:LOG + 4,x
  sep #$20
  .a8
  lda $4211            ; acknowledge
  stz $2121
  lda 5,s
  sta $2122
  lda 3,s
  and #$7F
  sta $2122            ; the backdrop from A and X
  rep #$20
  .a16
  inc z:IRQS
  lda z:IRQS
  and #$000F
  sep #$20
  .a8
  sta $2100
  rep #$20
  .a16
  ; The next loop in turn.
  lda z:PHASE
  inc a
  and #$0003
  sta z:PHASE
  asl a
  tax
  lda f:next_pc,x
  sta 8,s
  sep #$20
  .a8
  lda 7,s
  and #$CF
  ora f:next_p,x
  sta 7,s
  rep #$30
  .a16
  .i16
  ply
  plx
  pla
  rti

nmi:
  rti

SNES_HEADER "KESTRUNE COUNT IRQ", 0
SNES_VECTORS reset, nmi, irq, irq, irq
