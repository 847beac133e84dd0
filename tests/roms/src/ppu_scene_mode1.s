; PPU scene for the picture tests: mode 1 with three layers and sprites,
; built through the register ports by the CPU (no DMA). Reports pass when
; the scene is complete; the harness then draws the frame.
;   BG1 (4 bpp, map $0400, chars $2000): checkerboard of '1' glyph tiles
;       and empty tiles, high priority from tile row 14, scrolled 3 pixels.
;   BG2 (4 bpp, map $0800): band of 'A' tiles in tile rows 10-17, palette 1.
;   BG3 (2 bpp, map $0C00, chars $3000): band of 'B' tiles in rows 20-23.
;   Sprites (chars $4000): four 16x16 sprites of priorities 0-3.
.include "header.inc"
.include "selftest.inc"

; A glyph row as a 4-bpp tile row: colour 2 where set, colour 1 elsewhere.
.macro GLYPH4 r0, r1, r2, r3, r4, r5, r6, r7
  .byte <~r0, r0, <~r1, r1, <~r2, r2, <~r3, r3, <~r4, r4, <~r5, r5, <~r6, r6, <~r7, r7
  .res 16, 0
.endmacro

.macro GLYPH2 r0, r1, r2, r3, r4, r5, r6, r7
  .byte <~r0, r0, <~r1, r1, <~r2, r2, <~r3, r3, <~r4, r4, <~r5, r5, <~r6, r6, <~r7, r7
.endmacro

.segment "ZEROPAGE"
tmp: .res 2

.segment "CODE"
reset:
  SCENE_BEGIN $01
  lda #$04
  sta $2107
  lda #$08
  sta $2108
  lda #$0C
  sta $2109
  lda #$22
  sta $210B
  lda #$03
  sta $210C
  lda #$02
  sta $2101

  ; ---- colours ----
  LOAD_PALETTE palette, palette_end
  lda #$81             ; sprite palette 0, colour 1
  sta $2121
  lda #<$7FFF
  sta $2122
  lda #>$7FFF
  sta $2122
  stz $2122            ; colour 2 black
  stz $2122

  ; ---- characters: BG1/BG2 at $2000 (tile 1 onwards), sprites at $4000 ----
  lda #$80
  sta $2115
  ldy #$2010
  jsr copy_chars4
  ldy #$4000
  jsr copy_chars4
  ldy #$4100           ; second row of sprite tiles (16x16 sprites)
  jsr copy_chars4
  ldy #$3008           ; BG3 2-bpp tile 1
  sty $2116
  VRAM_COPY chars2bpp, 16

  ; ---- BG1 map: checkerboard, high priority from row 14 ----
  rep #$20
  .a16
  lda #$0400
  sta $2116
  ldx #0
bg1_map:
  txa
  and #$001F
  sta tmp
  txa
  lsr a
  lsr a
  lsr a
  lsr a
  lsr a
  clc
  adc tmp
  and #$0001           ; tile 1 ('1') or the empty tile 0
  cpx #14 * 32
  bcc :+
  ora #$2000
:
  sta $2118
  inx
  cpx #1024
  bne bg1_map

  ; ---- BG2 map: rows 10-17 of tile 3 ('A'), palette 1 ----
  lda #$0800 + 10 * 32
  sta $2116
  ldx #8 * 32
  lda #$0403
bg2_map:
  sta $2118
  dex
  bne bg2_map

  ; ---- BG3 map: rows 20-23 of tile 1 ----
  lda #$0C00 + 20 * 32
  sta $2116
  ldx #4 * 32
  lda #$0001
bg3_map:
  sta $2118
  dex
  bne bg3_map

  ; ---- sprites: all hidden, then four 16x16 ones ----
  sep #$20
  .a8
  stz $2102
  stz $2103
  ldx #128
hide:
  stz $2104            ; X
  lda #$F0
  sta $2104            ; Y 240
  stz $2104
  stz $2104
  dex
  bne hide
  ldx #32
high:
  stz $2104
  dex
  bne high
  stz $2102
  stz $2103
  ldx #0
sprites:
  lda oam_data,x
  sta $2104
  inx
  cpx #oam_data_end - oam_data
  bne sprites
  lda #$01             ; high table word 0: sprites 0-3 large
  sta $2103
  stz $2102
  lda #$AA
  sta $2104

  ; ---- scroll, screens, display on ----
  lda #3
  sta $210D
  stz $210D
  lda #250
  sta $2110
  stz $2110
  SCENE_DONE $17

; Copies the 4 glyph tiles (64 words) to VRAM word address Y.
copy_chars4:
  .a8
  sty $2116
  VRAM_COPY chars4bpp, chars4bpp_end - chars4bpp
  rts

  RTI_HANDLERS

palette:               ; BG palette 0 (colours 0-2), then BG palette 1 (16-18)
  .word $0C63, $0018 | $0180, $0000
  .res 13 * 2, 0
  .word $0000, $7C00 | $0010, $1000
palette_end:

chars4bpp:             ; '1', '2', 'A', 'B'
  GLYPH4 $18, $38, $18, $18, $18, $18, $7E, $00
  GLYPH4 $3C, $66, $06, $0C, $30, $60, $7E, $00
  GLYPH4 $18, $3C, $66, $7E, $66, $66, $66, $00
  GLYPH4 $7C, $66, $66, $7C, $66, $66, $7C, $00
chars4bpp_end:

chars2bpp:             ; 'B'
  GLYPH2 $7C, $66, $66, $7C, $66, $66, $7C, $00

oam_data:              ; X, Y, tile, attributes (priority in bits 4-5)
  .byte 40, 60, 0, $00
  .byte 100, 60, 2, $10
  .byte 40, 130, 0, $20
  .byte 100, 130, 2, $30
oam_data_end:

SNES_HEADER "KESTRUNE PPU MODE1", 0
SNES_VECTORS reset, nmi, irq, irq, irq
