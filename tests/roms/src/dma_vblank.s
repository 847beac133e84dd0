; VBlank DMA: every NMI counts itself in work RAM, copies a 2bpp tile to VRAM
; word $0000 (16 bytes, mode 1 to $2118/$2119) and four colours to CGRAM 0-3
; (8 bytes, mode 0 to $2122), then lights BG1, whose map at $0400 is all
; tile 0. The main program only sleeps in WAI and counts its wake-ups.
;   $7E:0020 word  NMIs taken
;   $7E:0022 word  main-loop wake-ups
.include "header.inc"
.include "selftest.inc"

NMI_COUNT = $0020
WAKES     = $0022

.segment "CODE"
reset:
  RESET_DP0 $01FF
  sta NMI_COUNT
  sta WAKES
  sep #$20
  .a8
  ; Power-on registers and VRAM are not zero on a console: set the registers
  ; and clear the BG1 map the picture shows (2 KiB, a dozen lines of DMA, so
  ; the first NMI keeps its frame).
  PPU_REGS_CLEAR
  lda #$80
  sta $2115
  ldx #$0400
  stx $2116
  lda #$09             ; fixed source, two registers
  sta $4300
  lda #$18
  sta $4301
  ldx #.loword(zero)
  stx $4302
  lda #^zero
  sta $4304
  ldx #$0800
  stx $4305
  lda #$01
  sta $420B
  FORCED_BLANK         ; until the first NMI
  stz $2105            ; mode 0
  lda #$04
  sta $2107            ; BG1 map at word $0400
  stz $210B            ; BG1 characters at word $0000
  lda #$01
  sta $212C            ; BG1 on the main screen
  lda #$80
  sta $4200            ; NMI on
main:
  wai
  rep #$20
  .a16
  inc WAKES
  sep #$20
  .a8
  bra main

zero:
  .word 0

nmi:
  HANDLER_ENTER NMI_COUNT
  sep #$20
  .a8
  lda #$80
  sta $2115            ; step after the high byte
  stz $2116
  stz $2117
  DMA0_TO_VRAM tile_data, 16
  stz $2121
  stz $4310            ; channel 1: mode 0, A to B
  lda #$22
  sta $4311
  ldx #.loword(palette)
  stx $4312
  lda #^palette
  sta $4314
  ldx #8
  stx $4315
  lda #$03
  sta $420B
  lda #$0F
  sta $2100            ; screen on, full brightness
  lda $4210
  HANDLER_RESTORE
irq:
  rti

.segment "RODATA"
tile_data:
  .byte $FF, $00, $81, $7E, $81, $42, $99, $24
  .byte $99, $24, $81, $42, $81, $7E, $FF, $00
palette:
  .word $0000, $001F, $03E0, $7C00

SNES_HEADER "KESTRUNE DMA VBLANK", 0
SNES_VECTORS reset, nmi, irq, irq, irq
