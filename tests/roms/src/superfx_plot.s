; SuperFX plotting end to end: the S-CPU uploads a GSU program into the
; instruction cache through $3100, starts it by writing R15's high byte
; ($301F) and waits for the GSU's IRQ on STOP; the handler reads $3031.
; The GSU draws a 4bpp, 128-line screen into game-pak RAM: diagonal bands
; of (x + y) / 16 (colour 0 is transparent and stays 0), a dithered
; rectangle, and a rectangle of colour 0 plotted with transparency off.
; The S-CPU clears the screen area first, and afterwards copies the characters to VRAM and shows them on BG1 with a
; column-major tile map (tile = column x 16 + row) and rows 16-31 showing
; tile 512, which stays blank.
.include "header.inc"
.include "selftest.inc"
.include "gsu.inc"

FLAG  = $20
TMP   = $22
AGAIN = $24

.segment "CODE"
reset:
  RESET_DP0 $1FFF
  sep #$20
  .a8
  stz $4200             ; no NMI or timer IRQ
  PPU_POWER_ON_CLEAR    ; forced blank, known registers, VRAM cleared
  stz FLAG
  stz AGAIN

  ; Game-pak RAM holds anything at power-on: the screen starts cleared.
  rep #$20
  .a16
  lda #$0000
  tax
@clear:
  sta f:$700000,x
  inx
  inx
  cpx #$4000
  bne @clear
  sep #$20
  .a8

  stz $3034             ; PBR 0 (this drops the cache: before the upload)
  stz $3037             ; CFGR: IRQ on STOP, normal multiplier
  stz $3038             ; SCBR: screen at $70:0000
  lda #$01
  sta $3039             ; 21 MHz
  lda #$09              ; SCMR: 4bpp, 128 lines, the GSU owns game-pak RAM
  sta $303A

  ldx #$0000
@upload:
  lda gsu_code,x
  sta $3100,x
  inx
  cpx #GSU_LEN
  bne @upload

  stz $301E
  stz $301F             ; R15 = $0000: GO
  cli
@wait:
  lda FLAG
  beq @wait
  sei

  ; For comparison with other machines: the GSU's registers and the start
  ; of game-pak RAM in work RAM at $0100 and $0140.
  ldx #$0000
@regs:
  lda $3000,x
  sta $0100,x
  lda f:$700000,x
  sta $0140,x
  inx
  cpx #$0040
  bne @regs

  ; Characters: 16 KiB of game-pak RAM to VRAM $0000.
  lda #$80
  sta $2115
  ldx #$0000
  stx $2116
  lda #$01
  sta $4300
  lda #$18
  sta $4301
  ldx #$0000
  stx $4302
  lda #$70
  sta $4304
  ldx #$4000
  stx $4305
  lda #$01
  sta $420B

  ; Tile map at word $4000: rows 0-15 column-major, the rest blank.
  ldx #$4000
  stx $2116
  rep #$20
  .a16
  ldy #$0000
@row:
  ldx #$0000
@col:
  cpy #16
  bcs @blank
  txa
  asl
  asl
  asl
  asl
  sta TMP
  tya
  ora TMP
  bra @put
@blank:
  lda #512
@put:
  sta $2118
  inx
  cpx #32
  bne @col
  iny
  cpy #32
  bne @row

  sep #$20
  .a8
  stz $2121
  ldx #$0000
@pal:
  lda palette,x
  sta $2122
  inx
  cpx #32
  bne @pal

  lda #$01
  sta $2105             ; mode 1
  lda #$40
  sta $2107             ; BG1 map at word $4000, 32 x 32
  stz $210B             ; BG1 characters at word 0
  stz $210D
  stz $210D
  stz $210E
  stz $210E
  lda #$01
  sta $212C
  lda #$0F
  sta $2100

  ; From now on each IRQ starts the GSU over: it redraws the same picture
  ; into game-pak RAM for as long as the ROM runs, which keeps it busy.
  lda #$01
  sta AGAIN
  stz $301E
  stz $301F
  cli
  IDLE_FOREVER

irq:
  pha
  lda $3031             ; acknowledges the GSU's IRQ
  lda #$01
  sta FLAG
  lda AGAIN
  beq :+
  stz $301E
  stz $301F             ; GO again
:
  pla
nmi:
  rti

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
  G_INC 2
  G_FROM 2
  G_CMP 11
  G_BNE rows
  G_NOP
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
  G_INC 2
  G_FROM 2
  G_CMP 11
  G_BNE g_rows
  G_NOP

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

  G_RPIX                ; writes the pixel caches out
  G_STOP
  G_NOP
g_end:
.reloc
  .res 16, $01          ; the last cache line is uploaded whole
GSU_LEN = (g_end - g_start + 15) & $FFF0

.segment "EXTHEADER"
  .byte "KE", "SFXP"    ; maker, game code
  .res 7, $00
  .byte $05             ; expansion RAM: 32 KiB
  .byte $00, $00

.segment "HEADER"
  .byte "KESTRUNE SUPERFX PLOT"
  .byte $20             ; LoROM
  .byte $13             ; SuperFX, ROM + RAM
  .byte $06             ; 64 KiB
  .byte $05             ; RAM 32 KiB
  .byte $01, $33, $00
  .word $FFFF, $0000    ; checksum pair (romfix)

SNES_VECTORS reset, nmi, irq, irq, irq
