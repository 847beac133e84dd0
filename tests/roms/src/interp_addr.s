; Self-checking addressing modes: stack-relative and stack-relative indirect,
; direct-page indirect forms (plain, X-indexed, Y-indexed, long and long
; Y-indexed) including sums that carry into the next bank, absolute indexed
; and long indexed across a bank, a word straddling two banks, unaligned and
; wrapping direct page, and PEA/PEI/PER.
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  SELFTEST_RESET

  ; ---- stack relative
  CASE 1
  pea $1111
  pea $2222
  lda 1,s
  cmp #$2222
  REQUIRE_EQ
  lda 3,s
  cmp #$1111
  REQUIRE_EQ
  lda #$3333
  sta 3,s
  pla
  cmp #$2222
  REQUIRE_EQ
  pla
  cmp #$3333
  REQUIRE_EQ

  ; ---- (sr,S),Y through the data bank
  CASE 2
  lda #$BEEF
  sta f:$7E4006
  pea $7E7E
  plb
  plb                   ; DB = $7E
  pea $4000
  ldy #$0006
  lda (1,s),y
  cmp #$BEEF
  REQUIRE_EQ
  pla

  ; ---- (dp),Y carrying into the next bank
  CASE 3
  lda #$FFF0
  sta $20
  lda #$C0DE
  sta f:$7F0010
  ldy #$0020
  lda ($20),y
  cmp #$C0DE
  REQUIRE_EQ

  ; ---- (dp) and (dp,X)
  CASE 4
  lda #$4006
  sta $22
  lda ($22)
  cmp #$BEEF
  REQUIRE_EQ
  ldx #$0004
  lda #$4006
  sta $26
  lda #$0000
  lda ($22,x)
  cmp #$BEEF
  REQUIRE_EQ

  ; ---- [dp] and [dp],Y carrying into the next bank
  CASE 5
  lda #$FFF0
  sta $30
  lda #$007E
  sta $32
  lda #$1357
  sta f:$7EFFF0
  lda #$0000
  lda [$30]
  cmp #$1357
  REQUIRE_EQ
  ldy #$0020
  lda [$30],y
  cmp #$C0DE
  REQUIRE_EQ

  ; ---- abs,X and abs,Y from DB = $7E into bank $7F
  CASE 6
  ldx #$0020
  lda $FFF0,x
  cmp #$C0DE
  REQUIRE_EQ
  ldy #$0020
  lda $FFF0,y
  cmp #$C0DE
  REQUIRE_EQ
  lda #$7777
  sta $FFF0,x
  lda f:$7F0010
  cmp #$7777
  REQUIRE_EQ

  ; ---- a word across banks, long,X across banks
  CASE 7
  lda #$A55A
  sta f:$7EFFFF
  lda f:$7F0000
  and #$00FF
  cmp #$00A5
  REQUIRE_EQ
  ldx #$0001
  lda f:$7EFFFE,x
  cmp #$A55A
  REQUIRE_EQ

  ; ---- unaligned direct page, 16-bit index on dp,X
  CASE 8
  lda #$0123
  tcd
  lda #$4321
  sta $05               ; $00:0128
  lda #$0000
  tcd
  lda f:$000128
  cmp #$4321
  REQUIRE_EQ
  lda #$6789
  sta f:$000140
  ldx #$0100
  lda $40,x
  cmp #$6789
  REQUIRE_EQ

  ; ---- direct page wraps at 64 KiB
  CASE 9
  lda #$2468
  sta f:$000030
  lda #$FFF0
  tcd
  lda $40               ; $FFF0 + $40 -> $00:0030
  cmp #$2468
  REQUIRE_EQ
  lda #$0000
  tcd

  ; ---- PEA, PEI, PER
  CASE 10
  pea $1234
  pla
  cmp #$1234
  REQUIRE_EQ
  lda #$ABCD
  sta $50
  pei ($50)
  pla
  cmp #$ABCD
  REQUIRE_EQ
  per per_mark
per_mark:
  pla
  cmp #.loword(per_mark)
  REQUIRE_EQ
  tsx
  cpx #$1FFF
  REQUIRE_EQ

  jml pass

SELFTEST_EXITS

RTI_HANDLERS

SNES_HEADER "INTERP ADDRESSING", 0
SNES_VECTORS reset, nmi, irq, irq, irq
