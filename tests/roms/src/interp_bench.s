; CPU-bound loop for the interpreter benchmark: a mix of the instructions
; guest code runs most (16-bit loads, stores and arithmetic on direct page and
; absolute,X operands, shifts, calls and branches, a few 8-bit sections).
; Never ends; the benchmark stops it after a fixed number of steps.
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  RESET_NATIVE $1FFF
  lda #$0000
  tcd
  lda #$1234
  sta $10
outer:
  ldx #$0000
  ldy #$0080
loop:
  lda $0300,x
  clc
  adc $10
  sta $0500,x
  eor #$5A5A
  asl a
  sta $12
  jsr sub
  lda f:$7E2000,x
  inc a
  sta f:$7E2000,x
  inx
  inx
  dey
  bne loop
  sep #$20
  .a8
  lda $14
  inc a
  sta $14
  cmp #$80
  bcc :+
  stz $14
: rep #$20
  .a16
  bra outer

sub:
  lda $12
  lsr a
  ora $10
  and #$7FFF
  sta $10
  cmp $12
  beq :+
  inc $16
: rts

RTI_HANDLERS

SNES_HEADER "KESTRUNE INTERP BENCH", 0
SNES_VECTORS reset, nmi, irq, irq, irq
