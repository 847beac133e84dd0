; Pseudo-hi-res (SETINI bit 3) with HDMA colour tricks: BG mode 1, BG1 on
; the main screen, BG2 on the sub screen, so every column shows the sub
; screen's pixel and then the main screen's; colour math on BG1 changes
; every line through HDMA.
;   BG1 (4 bpp, map $0400, characters $2000): every entry tile 1, whose
;       pixel column x has colour x + 1 (palette 0: CGRAM 1-8).
;   BG2 (4 bpp, map $0800, same characters): every entry tile 2, whose pixel
;       row y has colour y + 1, palette 1 (CGRAM 17-24).
;   HDMA (mode 0, one register each, blocks without repeat):
;     ch0 -> $2130 CGWSEL: blocks of 16 lines alternate $02 (math with the
;         sub screen) and $00 (math with the fixed colour), $02 first.
;     ch1 -> $2131 CGADSUB: 112 lines $41 (add, halved, BG1), then 112
;         lines $81 (subtract, BG1).
;     ch2 -> $2132 COLDATA: blocks of 4 lines, block 0 sets all three
;         channels to 0, block k sets red k & 31 ($20), every 8th block red
;         and blue together ($A0).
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
  ; ---- characters 1 and 2 ----
  ldx #$2010
  stx $2116
  VRAM_COPY chars, chars_end - chars
  ; ---- maps ----
  rep #$20
  .a16
  lda #$0400
  sta $2116
  ldx #1024
  lda #$0001
bg1_map:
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
  ; ---- HDMA ----
  stz $4300
  lda #$30
  sta $4301
  ldx #.loword(cgwsel_table)
  stx $4302
  lda #^cgwsel_table
  sta $4304
  stz $4310
  lda #$31
  sta $4311
  ldx #.loword(cgadsub_table)
  stx $4312
  lda #^cgadsub_table
  sta $4314
  stz $4320
  lda #$32
  sta $4321
  ldx #.loword(coldata_table)
  stx $4322
  lda #^coldata_table
  sta $4324
  WAIT_VBLANK_START
  lda #$07
  sta $420C
  ; ---- screens ----
  lda #$08
  sta $2133            ; pseudo-hi-res
  lda #$02
  sta $212D            ; BG2 on the sub screen
  lda #$80
  sta $4200            ; NMI on
  SCENE_DONE $01

  RTI_HANDLERS

palette:
  .word $0000
  .word $001F, $0017, $000F, $03E0, $02E0, $01E0, $7C00, $5C00
  .res 7 * 2, 0
  .word $0000
  .word $7FFF, $6318, $4A52, $318C, $03FF, $7FE0, $7C1F, $2108
palette_end:

; Tile 1: column x has colour x + 1; tile 2: row y has colour y + 1.
chars:
  .repeat 8
    .byte $AA, $66
  .endrepeat
  .repeat 8
    .byte $1E, $01
  .endrepeat
  .byte $FF, $00, $00, $FF, $FF, $FF, $00, $00, $FF, $00, $00, $FF, $FF, $FF, $00, $00
  .byte $00, $00, $00, $00, $00, $00, $FF, $00, $FF, $00, $FF, $00, $FF, $00, $00, $FF
chars_end:

.segment "RODATA"
cgwsel_table:
.repeat 14, k
  .byte 16, ((k + 1) & 1) * $02
.endrepeat
  .byte 0
cgadsub_table:
  .byte 112, $41
  .byte 112, $81
  .byte 0
coldata_table:
  .byte 4, $E0         ; block 0 sets all three channels
.repeat 55, k1
  k .set k1 + 1
  .if (k & 7) = 0
  .byte 4, $A0 | (k & 31)
  .else
  .byte 4, $20 | (k & 31)
  .endif
.endrepeat
  .byte 0

SNES_HEADER "KESTRUNE PPU PSEUDO", 0
SNES_VECTORS reset, nmi, irq, irq, irq
