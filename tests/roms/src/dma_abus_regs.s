; Self-checking: the A-bus side of a general DMA never reaches the DMA and
; CPU registers nor the B bus. Writes there are dropped and reads give 0
; (what the console's undriven bus gave on the reference machine).
;   case 1  B to A from the PPU product ($01) into $00:420B, fixed, 65,536
;           bytes: no DMA starts from inside the DMA (each would start the
;           next one, nested); the count ends at 0
;   case 2  B to A from WMDATA ($01 bytes) into $00:420B, 4 bytes: exactly
;           4 bytes leave the port, so the next port byte is the $5A marker
;   case 3  A to B from $00:4312 (channel 1's A address, $C3 $3C) into
;           WMDATA: two zero bytes arrive
;   case 4  A to B from $00:2134 (the PPU product, $55): a zero arrives
;   case 5  B to A into $00:4202-$4203: the multiplier keeps 3 x 5, the
;           A address still steps by two
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  SELFTEST_RESET
  sep #$20
  .a8
  lda #$01
  ldx #3
: sta $1000,x          ; port source $7E:1000 = 01 01 01 01 5A
  dex
  bpl :-
  lda #$5A
  sta $1004
  lda #$FF             ; receivers, so that a zero is an arrival
  sta $1100
  sta $1101
  sta $1102

  CASE 1
  .a8
  lda #$01
  sta $211B
  stz $211B            ; M7A = 1
  sta $211C            ; M7B = 1: $2134 reads $01
  lda #$88             ; B to A, fixed, mode 0
  sta $4300
  lda #$34
  sta $4301
  ldx #$420B
  stx $4302
  stz $4304
  ldx #0
  stx $4305            ; 65,536 bytes
  lda #$01
  sta $420B
  ldx $4305
  REQUIRE_EQ

  CASE 2
  .a8
  ldx #$1000
  stx $2181
  stz $2183
  lda #$80
  sta $4301            ; WMDATA
  ldx #4
  stx $4305
  lda #$01
  sta $420B
  lda $2180
  cmp #$5A
  REQUIRE_EQ
  ldx $4305
  REQUIRE_EQ

  CASE 3
  .a8
  ldx #$3CC3
  stx $4312
  ldx #$1100
  stx $2181
  stz $4300            ; A to B, incrementing, mode 0
  ldx #$4312
  stx $4302
  ldx #2
  stx $4305
  lda #$01
  sta $420B
  ldx $1100
  REQUIRE_EQ

  CASE 4
  .a8
  lda #$11             ; M7A = $0011, M7B = $05: product $55
  sta $211B
  stz $211B
  lda #$05
  sta $211C
  ldx #$2134
  stx $4302
  ldx #1
  stx $4305
  lda #$01
  sta $420B
  lda $1102
  REQUIRE_EQ

  CASE 5
  .a8
  lda #$03
  sta $4202
  lda #$05
  sta $4203            ; product 15
  lda #$80             ; B to A from WMDATA
  sta $4300
  ldx #$4202
  stx $4302
  ldx #2
  stx $4305
  lda #$01
  sta $420B
  ldx $4216
  cpx #15
  REQUIRE_EQ
  ldx $4302
  cpx #$4204
  REQUIRE_EQ
  jmp pass

nmi:
irq:
  rti
  SELFTEST_EXITS

SNES_HEADER "KESTRUNE DMA ABUS REG", 0
SNES_VECTORS reset, nmi, irq, irq, irq
