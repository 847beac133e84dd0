; Self-checking block moves: MVN copying ROM to work RAM, MVP shifting an
; overlapping block up by one byte, and MVN with 8-bit index registers, whose
; X and Y wrap within their low byte. Checks A, X, Y and DB afterwards.
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  SELFTEST_RESET

  ; ---- MVN: 16 bytes of ROM to $7E:2000
  CASE 1
  lda #15
  ldx #.loword(src_data)
  ldy #$2000
  mvn #^src_data, #$7E
  cmp #$FFFF
  REQUIRE_EQ
  cpx #.loword(src_data) + 16
  REQUIRE_EQ
  cpy #$2010
  REQUIRE_EQ
  phb
  sep #$20
  .a8
  pla
  cmp #$7E
  REQUIRE_EQ
  ldx #$0000
cmp_loop:
  lda f:$7E2000,x
  cmp f:src_data,x
  REQUIRE_EQ
  inx
  cpx #16
  bne cmp_loop
  rep #$20
  .a16

  ; ---- MVP: shift $7E:3000-$300F up by one byte (overlapping)
  CASE 2
  sep #$20
  .a8
  ldx #$0000
: txa
  sta f:$7E3000,x
  inx
  cpx #16
  bne :-
  lda #$EE
  sta f:$7E3010
  rep #$20
  .a16
  lda #15
  ldx #$300F
  ldy #$3010
  mvp #$7E, #$7E
  cmp #$FFFF
  REQUIRE_EQ
  cpx #$2FFF
  REQUIRE_EQ
  cpy #$3000
  REQUIRE_EQ
  sep #$20
  .a8
  lda f:$7E3000
  cmp #$00              ; the first byte stays
  REQUIRE_EQ
  ldx #$0000
shift_loop:
  txa
  cmp f:$7E3001,x
  REQUIRE_EQ
  inx
  cpx #16
  bne shift_loop
  rep #$20
  .a16

  ; ---- MVN with 8-bit index registers: X wraps from $FF to $00
  CASE 3
  sep #$20
  .a8
  lda #$A1
  sta f:$7E00FE
  lda #$A2
  sta f:$7E00FF
  lda #$A3
  sta f:$7E0000
  lda #$A4
  sta f:$7E0001
  rep #$20
  .a16
  sep #$10
  .i8
  lda #3
  ldx #$FE
  ldy #$40
  mvn #$7E, #$7E
  cmp #$FFFF
  REQUIRE_EQ
  cpx #$02
  REQUIRE_EQ
  cpy #$44
  REQUIRE_EQ
  rep #$10
  .i16
  lda f:$7E0040
  cmp #$A2A1
  REQUIRE_EQ
  lda f:$7E0042
  cmp #$A4A3
  REQUIRE_EQ

  jml pass

src_data:
  .byte $10, $32, $54, $76, $98, $BA, $DC, $FE, $01, $23, $45, $67, $89, $AB, $CD, $EF

SELFTEST_EXITS

RTI_HANDLERS

SNES_HEADER "INTERP BLOCK MOVE", 0
SNES_VECTORS reset, nmi, irq, irq, irq
