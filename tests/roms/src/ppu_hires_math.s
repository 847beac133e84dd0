; Colour math on the sub screen's pixels of a pseudo-hi-res picture (SETINI
; bit 3): each column shows its sub-screen pixel, then its main-screen pixel.
; BG mode 1, math with the sub screen (CGWSEL bit 1), CGADSUB $61: halved
; add on BG1 and the backdrop; clip to black inside the colour window.
;   Backdrop (CGRAM 0) grey (4, 4, 4); fixed colour (2, 6, 10).
;   BG1 (main, 4 bpp, map $0400, characters $2000): tile columns alternate
;       tile 1 (solid colour 1, red (20, 0, 0)) and tile 0 (empty), so
;       columns x with (x / 8) even are red, the others the backdrop.
;   BG2 (sub, map $0800): every entry tile 2, palette 1, whose left four
;       pixel columns have colour 1, blue (0, 0, 24): columns x with x & 7
;       below 4 are blue, the others the backdrop.
;   Sprite 0 (main, priority 3): an 8 x 8 block of palette 0 colour 1
;       (CGRAM 129, green (0, 16, 0)) at x 100, rows 50-57; the rest of OAM
;       off screen.
;   Colour window: window 1 (x 160 to 220) or window 2 (x 0), clipping to
;       black inside.
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  SCENE_BEGIN $01
  lda #$04
  sta $2107            ; BG1 map $0400
  lda #$08
  sta $2108            ; BG2 map $0800
  lda #$22
  sta $210B            ; BG1 and BG2 characters $2000
  lda #$02
  sta $2101            ; sprite characters $4000
  ; ---- characters 1 and 2, sprite tile 0 ----
  ldx #$2010
  stx $2116
  VRAM_COPY chars, chars_end - chars
  ldx #$4000
  stx $2116
  VRAM_COPY chars, 32  ; tile 1's solid colour 1
  ; ---- maps ----
  rep #$20
  .a16
  lda #$0400
  sta $2116
  ldx #512
bg1_map:
  lda #$0001
  sta $2118
  lda #$0000
  sta $2118
  dex
  bne bg1_map
  ldx #1024
  lda #$0402           ; tile 2, palette 1
bg2_map:
  sta $2118
  dex
  bne bg2_map
  sep #$20
  .a8
  LOAD_PALETTE palette, palette_end
  lda #$81
  sta $2121
  lda #<$0200
  sta $2122
  lda #>$0200
  sta $2122            ; sprite palette 0 colour 1 green
  ; ---- sprite 0 at (100, 50), palette 0, small ----
  stz $2102
  stz $2103
  lda #100
  sta $2104
  lda #50
  sta $2104
  stz $2104            ; tile 0
  lda #$30
  sta $2104            ; palette 0, in front of every layer
  stz $2102
  lda #$01
  sta $2103            ; high table: X bit 8 and size 0 for sprite 0
  stz $2104
  ; ---- colour math ----
  lda #$22
  sta $2132            ; red 2
  lda #$46
  sta $2132            ; green 6
  lda #$8A
  sta $2132            ; blue 10
  lda #160
  sta $2126
  lda #220
  sta $2127
  stz $2128
  stz $2129            ; window 2: column 0 alone
  lda #$A0
  sta $2125            ; colour window: windows 1 and 2 (OR)
  lda #$82
  sta $2130            ; clip inside the window, math with the sub screen
  lda #$61
  sta $2131            ; halved add on BG1 and the backdrop
  lda #$08
  sta $2133            ; pseudo-hi-res
  lda #$02
  sta $212D            ; BG2 on the sub screen
  SCENE_DONE $11

  RTI_HANDLERS

palette:
  .word $1084          ; backdrop (4, 4, 4)
  .word $0014          ; BG1 colour 1 red (20, 0, 0)
  .res 14 * 2, 0
  .word $0000
  .word $6000          ; BG2 palette 1 colour 1 blue (0, 0, 24)
palette_end:

; Tile 1: every pixel colour 1; tile 2: pixel columns 0-3 colour 1.
chars:
  .repeat 8
    .byte $FF, $00
  .endrepeat
  .repeat 8
    .byte $00, $00
  .endrepeat
  .repeat 8
    .byte $F0, $00
  .endrepeat
  .repeat 8
    .byte $00, $00
  .endrepeat
chars_end:

SNES_HEADER "KESTRUNE HIRES MATH", 0
SNES_VECTORS reset, nmi, irq, irq, irq
