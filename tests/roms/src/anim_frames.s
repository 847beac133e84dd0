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
.include "anim_picture.inc"

.segment "CODE"
reset:
  RESET_DP0 $01FF
  sta z:COUNT
  sep #$20
  .a8
  ANIM_PICTURE_SETUP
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

  ANIM_PICTURE_SHOW

irq:
  rti

  ANIM_PICTURE_TABLE

SNES_HEADER "KESTRUNE ANIM FRAMES", 0
SNES_VECTORS reset, nmi, irq, nmi, nmi
