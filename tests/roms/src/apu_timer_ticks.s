; Timer 2 ticks seen through the CPU port. A small program uploaded through
; the boot ROM sets timer 2 to a target of 1 (one step every 16 SPC cycles)
; and counts on port 0 each time its poll of the counter finds a step. The
; CPU then reads port 0 128 times in an unrolled train (62 master clocks per
; read and store to $7E:1000 + i). Which reads see each new count depends on
; where the timers' prescaler stands against the SPC700 program and the CPU,
; from power-on on.
.include "header.inc"
.include "selftest.inc"

SPC_DEST = $0200

.segment "CODE"
reset:
  SELFTEST_RESET
  sep #$20
  .a8
  APU_WAIT_READY
  APU_UPLOAD SPC_DEST, spc_program, SPC_PROGRAM_LEN
  lda #SPC_PROGRAM_LEN + 1
  sta $2140
  APU_WAIT_ECHO
  .repeat 128, i
  lda $2140
  sta $1000 + i
  .endrepeat
  rep #$30
  .a16
  REPORT_PASS
busy:
  bra busy
  SELFTEST_EXITS
  RTI_HANDLERS

spc_program:
  .byte $8F, $01, $FC   ; MOV $FC,#1      timer 2 target 1
  .byte $8F, $04, $F1   ; MOV $F1,#$04    timer 2 on
  .byte $8D, $00        ; MOV Y,#0
  .byte $E4, $FF        ; poll: MOV A,$FF  (a read clears the counter)
  .byte $F0, $FC        ; BEQ poll
  .byte $FC             ; INC Y
  .byte $CB, $F4        ; MOV $F4,Y
  .byte $2F, $F7        ; BRA poll
SPC_PROGRAM_LEN = * - spc_program

SNES_HEADER "KESTRUNE TIMER TICKS", 0
SNES_VECTORS reset, nmi, irq, irq, irq
