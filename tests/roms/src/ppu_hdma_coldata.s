; A gradient made by HDMA writes to the fixed colour ($2132). Nothing is on
; either screen, CGRAM is all black, and colour math adds the fixed colour
; to the backdrop, so every visible row shows the fixed colour as it stands.
; Three channels write $2132 each line, in channel order:
;   ch0 mode 0, blocks of 8 lines without repeat: block i writes red i
;       ($20 | i) on its first line only, for 28 blocks.
;   ch1 mode 0, two repeat runs of 112 lines: line l writes green (l >> 2)
;       ($40 | ...), so green changes every 4 lines, wrapping after 31.
;   ch2 mode 2 (the register twice), blocks without repeat: first a block of
;       32 lines with $E5 (all three channels 5) then $94 (blue 20); then
;       blocks of 16 lines k = 0..11 with $80 | 2k then $80 | 2k + 1.
; HDMA line l (l = 0 the first transfer of the field) therefore leaves
;   red   = 5 for l < 8, else l >> 3
;   green = 5 for l = 0, else (l >> 2) & 31
;   blue  = 20 for l < 32, else 2 ((l - 32) >> 4) + 1
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  SELFTEST_RESET
  sep #$20
  .a8
  stz $4200
  PPU_POWER_ON_CLEAR   ; CGRAM all black, no layer anywhere
  lda #$01
  sta $2105            ; mode 1
  ; colour math: fixed colour added to the backdrop, everywhere
  stz $2130
  lda #$20
  sta $2131
  lda #$E0
  sta $2132
  ; HDMA channels 0-2 to $2132
  stz $4300            ; ch0 direct, mode 0
  lda #$32
  sta $4301
  ldx #.loword(red_table)
  stx $4302
  lda #^red_table
  sta $4304
  stz $4310            ; ch1 direct, mode 0
  lda #$32
  sta $4311
  ldx #.loword(green_table)
  stx $4312
  lda #^green_table
  sta $4314
  lda #$02             ; ch2 direct, mode 2
  sta $4320
  lda #$32
  sta $4321
  ldx #.loword(blue_table)
  stx $4322
  lda #^blue_table
  sta $4324
  WAIT_VBLANK_START
  lda #$07
  sta $420C
  lda #$0F
  sta $2100            ; display on
  lda #$80
  sta $4200            ; NMI on, so frames keep their pace
  rep #$20
  .a16
  REPORT_PASS
  IDLE_FOREVER

nmi:
irq:
  rti

.segment "RODATA"
red_table:
.repeat 28, i
  .byte 8, $20 | i
.endrepeat
  .byte 0
green_table:
  .byte $80 | 112
.repeat 112, l
  .byte $40 | ((l >> 2) & 31)
.endrepeat
  .byte $80 | 112
.repeat 112, l
  .byte $40 | (((l + 112) >> 2) & 31)
.endrepeat
  .byte 0
blue_table:
  .byte 32, $E5, $94
.repeat 12, k
  .byte 16, $80 | (2 * k), $80 | (2 * k + 1)
.endrepeat
  .byte 0

SNES_HEADER "KESTRUNE PPU HDMA COL", 0
SNES_VECTORS reset, nmi, irq, irq, irq
