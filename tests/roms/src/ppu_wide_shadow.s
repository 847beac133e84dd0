; Widescreen scene for the shadow-map test: mode 1, BG1 on a 32 x 32 map at
; $0400 with characters at $2000, built by the CPU in two steps.
;   1. Registers, palette and characters; then $7E:0014 = 1 (ready) and a
;      wait until the harness writes a non-zero word to $7E:0016 (go).
;   2. The map, written through the VRAM port: tile column c shows tile
;      1 + (c & 7) (solid colour 1 + (c & 7), column 0 of each tile left
;      transparent) in palette (c >> 3) & 3; rows 0-27. Display on, pass.
; The harness arms the shadow map between the steps, so that the map
; writes of step 2 are what it learns.
.include "header.inc"
.include "selftest.inc"

READY = $7E0014
GO    = $7E0016

; One 4-bpp tile of colour c with its pixel column 0 transparent.
.macro SOLID4 c
  .repeat 8
    .byte (((c) & 1) * $7F), ((((c) >> 1) & 1) * $7F)
  .endrepeat
  .repeat 8
    .byte ((((c) >> 2) & 1) * $7F), ((((c) >> 3) & 1) * $7F)
  .endrepeat
.endmacro

.segment "ZEROPAGE"
tmp: .res 2

.segment "CODE"
reset:
  SCENE_BEGIN $01
  stz .loword(GO)      ; work RAM powers on holding anything: no early go
  stz .loword(GO) + 1
  lda #$04
  sta $2107
  lda #$02
  sta $210B
  lda #$80
  sta $2115

  ; ---- colours: 4 palettes of 8 ----
  LOAD_PALETTE palette, palette_end

  ; ---- characters: tiles 1-8 at $2010 ----
  ldx #$2010
  stx $2116
  VRAM_COPY tiles, tiles_end - tiles

  rep #$20
  .a16
  lda #1
  sta f:READY
wait_go:
  lda f:GO
  beq wait_go

  ; ---- map rows 0-27 ----
  lda #$0400
  sta $2116
  ldx #0
map:
  txa
  and #$001F
  sta tmp
  and #$0018           ; (c >> 3) & 3 into the palette bits 10-11
  asl a
  asl a
  asl a
  asl a
  asl a
  asl a
  asl a
  pha
  lda tmp
  and #$0007
  inc a
  ora 1,s
  sta $2118
  pla
  inx
  cpx #28 * 32
  bne map

  sep #$20
  .a8
  SCENE_DONE $01

  RTI_HANDLERS

palette:               ; colour 0 of each palette unused; colours 1-8
  .word $0421, $001F, $03E0, $7C00, $03FF, $7C1F, $7FE0, $4210, $7FFF
  .res 7 * 2, 0
  .word $0000, $0010, $0200, $4000, $0210, $4010, $4200, $2108, $3DEF
  .res 7 * 2, 0
  .word $0000, $001F | $0100, $03E0 | $0004, $7C00 | $0008, $0118, $6018, $6300, $294A, $5AD6
  .res 7 * 2, 0
  .word $0000, $0C1F, $03EC, $7D80, $0FFF, $7D9F, $7FEC, $318C, $6318
palette_end:

tiles:
  SOLID4 1
  SOLID4 2
  SOLID4 3
  SOLID4 4
  SOLID4 5
  SOLID4 6
  SOLID4 7
  SOLID4 8
tiles_end:

SNES_HEADER "KESTRUNE PPU WIDE", 0
SNES_VECTORS reset, nmi, irq, irq, irq
