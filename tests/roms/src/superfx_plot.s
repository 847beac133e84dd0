; SuperFX plotting end to end: the S-CPU uploads a GSU program into the
; instruction cache through $3100, starts it by writing R15's high byte
; ($301F) and waits for the GSU's IRQ on STOP; the handler reads $3031.
; The GSU draws a 4bpp, 128-line screen into game-pak RAM: diagonal bands
; of (x + y) / 16 (colour 0 is transparent and stays 0), a dithered
; rectangle, and a rectangle of colour 0 plotted with transparency off.
; The S-CPU clears the screen area first, and afterwards copies the
; characters to VRAM and shows them on BG1 (mode 1) with a column-major
; tile map (tile = column x 16 + row) and rows 16-31 showing tile 512,
; which stays blank. From then on every IRQ starts the GSU again.
.include "header.inc"
.include "selftest.inc"
.include "gsu.inc"
.include "superfx_show.inc"

.segment "CODE"
reset:
  SFX_RUN_ONCE $4000, $09   ; 4bpp, 128 lines, the GSU owns game-pak RAM
  SFX_SHOW $4000, 16, $4000, 512, 32, $01
  SFX_IRQ_HANDLERS

palette:
  .word $0000, $001F, $03E0, $7C00, $03FF, $7FE0, $7C1F, $7FFF
  .word $0010, $0200, $4000, $0210, $4200, $4010, $4210, $2D6B

; Plots COLR over columns left .. left + width - 1 of rows top .. bottom - 1
; (top and width below 128).
.macro G_FILL_ROWS left, top, bottom, width
  .local rows, cols
  G_IBT 2, top
  G_IWT 11, bottom
rows:
  G_IWT 1, left
  G_IBT 12, width
  G_IWT 13, cols
cols:
  G_PLOT
  G_LOOP
  G_NOP
  G_NEXT_ROW rows
.endmacro

; The GSU program, assembled for cache addresses from $0000.
gsu_code:
.org $0000
g_start:
  G_IBT 0, 0
  G_CMODE               ; POR 0: colour 0 transparent, no dither
  G_IBT 2, 0            ; y
  G_IWT 11, 128
g_rows:
  G_IBT 1, 0            ; x
  G_IWT 12, 256
  G_IWT 13, g_cols
g_cols:
  G_FROM 1
  G_TO 0
  G_ADD 2               ; R0 = x + y
  G_LSR
  G_LSR
  G_LSR
  G_LSR
  G_COLOR
  G_PLOT                ; x += 1
  G_LOOP
  G_NOP
  G_NEXT_ROW g_rows

  G_IBT 0, 2
  G_CMODE               ; dither
  G_IWT 0, $3C
  G_COLOR
  G_FILL_ROWS 64, 32, 64, 64

  G_IBT 0, 1
  G_CMODE               ; transparency off
  G_IBT 0, 0
  G_COLOR
  G_FILL_ROWS 160, 80, 96, 48

  G_END_CACHE_PROGRAM g_start

SFX_HEADER "KESTRUNE SUPERFX PLOT", "SFXP", $05

SNES_VECTORS reset, nmi, irq, irq, irq
