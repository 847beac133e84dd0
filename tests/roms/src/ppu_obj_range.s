; The sprite limits of a line (32 sprites, 34 tiles) with sprites placed
; off the picture to the left. Sprites are 8 x 8 (OBSEL 0), tile 0 solid colour 1 of palette 0
; (CGRAM 129, white); the backdrop is black and only sprites are shown.
;   Rows 40-47: sprites 0-29 at X = -256 (9-bit X 256), then sprites 30-37
;       at x = 10 + 20 k (k = 0..7). The console's range check counts a
;       sprite at X = -256 as one on the line, so sprites 30 and 31 fill
;       the 32 and the other six are not drawn.
;   Rows 100-107: the same with sprites 38-67 at X = -200 (9-bit X 312),
;       which do not count: all eight of sprites 68-75 are drawn.
;   Rows 160-167: sprites 76-83 at x = 10 + 20 k, then sprites 84-98, 16 x 16
;       at X = -256. Those count all their tiles toward the 34 of the line:
;       fetched from the last listed sprite back, they take 30, and only
;       the tiles of sprites 83-80 (k = 7..4) are fetched and drawn.
;   Every other sprite stays below the picture (Y 224).
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  SCENE_BEGIN $01
  stz $2101            ; 8 x 8 and 16 x 16 sprites, characters at $0000
  stz $2116
  stz $2117
  VRAM_COPY tile, tile_end - tile
  lda #$81
  sta $2121
  lda #$FF
  sta $2122
  lda #$7F
  sta $2122            ; sprite palette 0 colour 1 white
  ; ---- OAM: the table, then every sprite after it at Y 224 ----
  stz $2102
  stz $2103
  ldx #0
low:
  lda oam_low,x
  sta $2104
  inx
  cpx #oam_low_end - oam_low
  bne low
rest:
  lda #224
  sta $2104
  sta $2104
  stz $2104
  stz $2104
  inx
  inx
  inx
  inx
  cpx #512
  bne rest
  ldx #0
high:
  lda oam_high,x
  sta $2104
  inx
  cpx #32
  bne high
  SCENE_DONE $10

  RTI_HANDLERS

tile:                  ; colour 1 everywhere
  .repeat 8
    .byte $FF, $00
  .endrepeat
  .repeat 8
    .byte $00, $00
  .endrepeat
tile_end:

oam_low:
  .repeat 30
    .byte $00, 40, 0, $30          ; X 256 with the high bit: -256
  .endrepeat
  .repeat 8, k
    .byte 10 + 20 * k, 40, 0, $30
  .endrepeat
  .repeat 30
    .byte $38, 100, 0, $30          ; X 312 with the high bit: -200
  .endrepeat
  .repeat 8, k
    .byte 10 + 20 * k, 100, 0, $30
  .endrepeat
  .repeat 8, k
    .byte 10 + 20 * k, 160, 0, $30
  .endrepeat
  .repeat 15
    .byte $00, 160, 0, $30          ; 16 x 16 at -256
  .endrepeat
oam_low_end:

; X bit 8 (bit 2k of each byte) for sprites 0-29, 38-67 and 84-98, which
; are also large (bit 2k + 1).
oam_high:
  .byte $55, $55, $55, $55, $55, $55, $55, $05   ; 0-29; 30, 31 clear
  .byte $00                                      ; 32-35
  .byte $50                                      ; 36, 37 clear; 38, 39 set
  .byte $55, $55, $55, $55, $55, $55, $55        ; 40-67
  .byte $00, $00, $00, $00                       ; 68-83
  .byte $FF, $FF, $FF, $3F                       ; 84-98
  .res 32 - 25, 0

SNES_HEADER "KESTRUNE OBJ RANGE", 0
SNES_VECTORS reset, nmi, irq, irq, irq
