; SuperFX plotting in 256 colours: the GSU draws an 8bpp, 160-line screen
; (32 x 20 characters of 64 bytes, 40 KiB of game-pak RAM) of colour
; x XOR y (colour 0 is transparent and stays 0), then a rectangle at
; x 32-95, y 40-79 with the high nibble frozen at $A: colour $A0 | (x & 15),
; where x & 15 = 0 is transparent in that mode. The S-CPU shows it on BG1
; in mode 3 with tile = column x 20 + row and rows 20-31 blank (tile 640),
; and restarts the GSU on every IRQ afterwards.
.include "header.inc"
.include "selftest.inc"
.include "gsu.inc"
.include "superfx_show.inc"

.segment "CODE"
reset:
  SFX_RUN_ONCE $A000, $0F   ; 8bpp, 160 lines, the GSU owns game-pak RAM
  SFX_SHOW $A000, 20, $6000, 640, 512, $03
  SFX_IRQ_HANDLERS

; BGR 5-5-5 from the colour's bits: red 0-2, green 3-5, blue 6-7.
palette:
.repeat 256, i
  .word ((i & 7) << 2) | (((i >> 3) & 7) << 7) | ((i >> 6) << 13)
.endrepeat

; The GSU program, assembled for cache addresses from $0000.
gsu_code:
.org $0000
g_start:
  G_IBT 0, 0
  G_CMODE               ; POR 0
  G_IBT 2, 0            ; y
  G_IWT 11, 160
g_rows:
  G_IBT 1, 0            ; x
  G_IWT 12, 256
  G_IWT 13, g_cols
g_cols:
  G_FROM 1
  G_TO 0
  G_XOR 2               ; R0 = x ^ y
  G_COLOR
  G_PLOT
  G_LOOP
  G_NOP
  G_NEXT_ROW g_rows

  G_IWT 0, $A0
  G_COLOR
  G_IBT 0, 8
  G_CMODE               ; freeze the high nibble
  G_IBT 2, 40
  G_IWT 11, 80
g_f_rows:
  G_IWT 1, 32
  G_IBT 12, 64
  G_IWT 13, g_f_cols
g_f_cols:
  G_FROM 1
  G_COLOR               ; COLR = $A0 | (x & 15)
  G_PLOT
  G_LOOP
  G_NOP
  G_NEXT_ROW g_f_rows

  G_END_CACHE_PROGRAM g_start

SFX_HEADER "KESTRUNE SUPERFX 8BPP", "SFX8", $06

SNES_VECTORS reset, nmi, irq, irq, irq
