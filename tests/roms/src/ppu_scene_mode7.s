; PPU scene for the picture tests: a mode-7 field built by the CPU through
; the VRAM ports, rotated by 45 degrees about its centre. Tiles 1-4 are solid
; colours with a white top and left edge; the map holds 4x4-tile blocks of
; tiles 1-4 in diagonal stripes.
.include "header.inc"
.include "selftest.inc"

.segment "ZEROPAGE"
tmp: .res 2

.segment "CODE"
reset:
  SCENE_BEGIN $07
  stz $211A

  ; ---- colours 0-5 ----
  LOAD_PALETTE palette, palette_end

  ; ---- map: low bytes, 128 x 128 ----
  stz $2115            ; step after the low byte
  stz $2116
  stz $2117
  rep #$20
  .a16
  ldx #0
map:
  txa
  and #$007F
  lsr a
  lsr a
  sta tmp
  txa
  .repeat 9
  lsr a                ; row / 4 = i >> 9
  .endrepeat
  clc
  adc tmp
  and #$0003
  inc a
  sep #$20
  .a8
  sta $2118
  rep #$20
  .a16
  inx
  cpx #16384
  bne map

  ; ---- characters 0-4: high bytes ----
  sep #$20
  .a8
  lda #$80
  sta $2115
  stz $2116
  stz $2117
  rep #$20
  .a16
  ldx #0
chars:
  txa
  .repeat 6
  lsr a                ; tile number (0-4)
  .endrepeat
  sta tmp
  txa
  and #$0007           ; column
  beq edge
  txa
  and #$0038           ; row
  beq edge
  lda tmp
  bra store
edge:
  lda #5
store:
  sep #$20
  .a8
  sta $2119
  rep #$20
  .a16
  inx
  cpx #5 * 64
  bne chars
  sep #$20
  .a8

  ; ---- matrix: 45 degrees, centre (512, 512) on screen (128, 112) ----
  lda #$B5
  sta $211B
  stz $211B
  lda #$B5
  sta $211C
  stz $211C
  lda #$4B
  sta $211D
  lda #$FF
  sta $211D
  lda #$B5
  sta $211E
  stz $211E
  stz $211F
  lda #$02
  sta $211F
  stz $2120
  lda #$02
  sta $2120
  lda #$80
  sta $210D
  lda #$01
  sta $210D
  lda #$90
  sta $210E
  lda #$01
  sta $210E

  SCENE_DONE $01

  RTI_HANDLERS

palette:
  .word $1084, $001C, $0380, $7000, $039C, $7FFF
palette_end:

SNES_HEADER "KESTRUNE PPU MODE7", 0
SNES_VECTORS reset, nmi, irq, irq, irq
