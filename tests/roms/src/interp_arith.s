; Self-checking arithmetic: binary and decimal ADC/SBC in both widths,
; compares, shifts and rotates, INC/DEC, logic, BIT/TSB/TRB, XBA and a
; 16x16 shift-and-add multiply. Reports through the mailbox of header.inc.
.include "header.inc"
.include "selftest.inc"

MUL_A = 291
MUL_B = 69

.segment "CODE"
reset:
  SELFTEST_RESET

  ; ---- binary ADC, 16-bit
  CASE 1
  rep #$31
  .a16
  lda #$1234
  adc #$4321
  REQUIRE_CC
  REQUIRE_VC
  cmp #$5555
  REQUIRE_EQ

  CASE 2
  sec
  lda #$FFFF
  adc #$0000
  REQUIRE_CS
  REQUIRE_EQ            ; result 0 (Z from ADC)
  clc
  lda #$7FFF
  adc #$0001
  REQUIRE_VS
  REQUIRE_MI

  ; ---- binary ADC, 8-bit keeps B
  CASE 3
  lda #$AB7F
  sep #$20
  .a8
  clc
  adc #$01
  REQUIRE_VS
  REQUIRE_MI
  cmp #$80
  REQUIRE_EQ
  xba
  cmp #$AB
  REQUIRE_EQ

  ; ---- binary SBC
  CASE 4
  rep #$20
  .a16
  sec
  lda #$5000
  sbc #$1234
  REQUIRE_CS
  cmp #$3DCC
  REQUIRE_EQ
  sec
  lda #$0000
  sbc #$0001
  REQUIRE_CC
  REQUIRE_MI
  cmp #$FFFF
  REQUIRE_EQ
  sec
  lda #$8000
  sbc #$0001
  REQUIRE_VS

  ; ---- decimal ADC/SBC
  CASE 5
  sed
  sep #$20
  .a8
  clc
  lda #$19
  adc #$28
  cmp #$47
  REQUIRE_EQ
  clc
  lda #$99
  adc #$01
  REQUIRE_CS
  REQUIRE_EQ
  sec
  lda #$10
  sbc #$01
  REQUIRE_CS
  cmp #$09
  REQUIRE_EQ
  sec
  lda #$00
  sbc #$01
  REQUIRE_CC
  cmp #$99
  REQUIRE_EQ

  CASE 6
  rep #$20
  .a16
  clc
  lda #$1999
  adc #$0001
  cmp #$2000
  REQUIRE_EQ
  sec
  lda #$1000
  sbc #$0001
  cmp #$0999
  REQUIRE_EQ
  clc
  lda #$5678
  adc #$4321
  REQUIRE_CC
  cmp #$9999
  REQUIRE_EQ
  cld

  ; ---- compares
  CASE 7
  rep #$30
  .a16
  .i16
  lda #$8000
  cmp #$7FFF
  REQUIRE_CS
  ldx #$0010
  cpx #$0011
  REQUIRE_CC
  REQUIRE_MI
  ldy #$1234
  cpy #$1234
  REQUIRE_EQ
  REQUIRE_CS
  sep #$10
  .i8
  ldx #$FF
  cpx #$01
  REQUIRE_CS
  rep #$10
  .i16

  ; ---- shifts and rotates on memory and A
  CASE 8
  lda #$8001
  sta $20
  asl $20
  REQUIRE_CS
  lda $20
  cmp #$0002
  REQUIRE_EQ
  sec
  ror $20               ; $8001, C = 0
  REQUIRE_CC
  lda $20
  cmp #$8001
  REQUIRE_EQ
  lsr $20               ; $4000, C = 1
  REQUIRE_CS
  rol $20               ; $8001
  lda $20
  cmp #$8001
  REQUIRE_EQ
  sep #$20
  .a8
  lda #$81
  asl a
  REQUIRE_CS
  cmp #$02
  REQUIRE_EQ
  clc
  ror a                 ; $01, C = 0
  REQUIRE_CC
  lsr a                 ; 0, C = 1
  REQUIRE_CS
  REQUIRE_EQ
  rep #$20
  .a16

  ; ---- INC/DEC wrap at the width
  CASE 9
  sep #$20
  .a8
  lda #$FF
  sta $22
  lda #$77
  sta $23
  inc $22
  REQUIRE_EQ
  lda $23
  cmp #$77              ; the byte above is untouched
  REQUIRE_EQ
  dec $22
  REQUIRE_MI
  rep #$20
  .a16
  lda #$FFFF
  sta $22
  inc $22
  REQUIRE_EQ
  lda #$0000
  dec a
  cmp #$FFFF
  REQUIRE_EQ

  ; ---- logic, BIT, TSB, TRB
  CASE 10
  lda #$F0F0
  and #$0FF0
  ora #$000F
  eor #$FFFF
  cmp #$FF00
  REQUIRE_EQ
  lda #$C000
  sta $24
  lda #$0001
  bit $24
  REQUIRE_MI
  REQUIRE_VS
  REQUIRE_EQ
  lda #$00FF
  tsb $24
  lda $24
  cmp #$C0FF
  REQUIRE_EQ
  lda #$C00F
  trb $24
  lda $24
  cmp #$00F0
  REQUIRE_EQ

  ; ---- 16x16 multiply by shifts and adds
  CASE 11
  lda #MUL_A
  sta $30               ; multiplicand
  lda #MUL_B
  sta $32               ; multiplier
  stz $34               ; product
  ldx #16
mul_loop:
  lsr $32
  bcc mul_skip
  clc
  lda $34
  adc $30
  sta $34
mul_skip:
  asl $30
  dex
  bne mul_loop
  lda $34
  cmp #((MUL_A * MUL_B) & $FFFF)
  REQUIRE_EQ

  ; ---- XBA and the widths of transfers
  CASE 12
  lda #$12F0
  xba
  cmp #$F012
  REQUIRE_EQ
  sep #$20
  .a8
  lda #$00
  xba                   ; A was $F000: now $00F0
  cmp #$F0
  REQUIRE_EQ
  rep #$20
  .a16

  jml pass

SELFTEST_EXITS

RTI_HANDLERS

SNES_HEADER "KESTRUNE INTERP ARITH", 0
SNES_VECTORS reset, nmi, irq, irq, irq
