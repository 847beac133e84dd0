; A picture that changes every frame, to line frames up with the console's.
; The NMI handler counts frames and shows the count twice: as the backdrop
; colour (CGRAM colour 0 = count XOR $7FFF) and as the phase of a pattern of
; lit and dark bands that HDMA channel 0 writes to INIDISP ($2100): 16 bands
; of 14 lines, full brightness or none, whose table start moves one band per
; frame (16 phases, all different, then it repeats). Only the two extreme
; brightness levels are used so that the colours do not depend on how a
; renderer scales brightness. No layers are on: the whole picture is
; backdrop.
;   $7E:0020 word  NMIs taken (the count shown)
.include "header.inc"
.include "selftest.inc"

COUNT = $20

.segment "CODE"
reset:
  RESET_DP0 $01FF
  sta z:COUNT
  sep #$20
  .a8
  FORCED_BLANK
  stz $2105            ; mode 0
  stz $212C            ; no layers
  stz $212D
  stz $2130            ; no colour math
  stz $2131
  jsr show             ; count 0
  stz $4300            ; channel 0: mode 0 (one byte), direct, to $2100
  stz $4301
  lda #^staircase
  sta $4304
  lda #$01
  sta $420C            ; HDMA channel 0 on, from the next frame
  lda $4210
  lda #$80
  sta $4200            ; NMI on
  lda #$0F
  sta $2100            ; display on (HDMA sets it per band from the next frame)
  cli
sleep:
  wai
  bra sleep

nmi:
  rep #$30
  .a16
  .i16
  pha
  phx
  phd
  lda #$0000
  tcd
  inc z:COUNT
  sep #$20
  .a8
  lda $4210
  jsr show
  rep #$30
  .a16
  pld
  plx
  pla
  rti

; Colour 0 and the table start for the count (8-bit A, 16-bit X).
show:
  php
  rep #$20
  .a16
  lda z:COUNT
  eor #$7FFF
  sep #$20
  .a8
  stz $2121
  sta $2122
  xba
  sta $2122
  rep #$20
  .a16
  lda z:COUNT
  and #$000F
  asl a
  clc
  adc #.loword(staircase)
  sta $4302
  plp
  rts

irq:
  rti

; Two rounds of 16 bands, 14 lines each, lit where PATTERN has a one: from
; any of the first 16 entries the table covers the 224 lines.
PATTERN = $0F35
staircase:
  .repeat 2
    .repeat 16, i
      .byte 14, ((PATTERN >> i) & 1) * $0F
    .endrepeat
  .endrepeat
  .byte 0

SNES_HEADER "KESTRUNE ANIM FRAMES", 0
SNES_VECTORS reset, nmi, irq, nmi, nmi
