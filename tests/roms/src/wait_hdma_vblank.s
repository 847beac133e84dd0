; HDMA channel 0 writes INIDISP every few lines (a brightness ladder) while
; the main loop waits for vblank with BIT $4212 / BPL, counts the frame into
; the backdrop colour, and waits for its end with BIT $4212 / BMI. NMI is on;
; its handler only counts.
;   $7E:0020 word  NMIs taken
;   $7E:0022 byte  frames the main loop counted
;   $7E:0010 word  $600D once the set-up is done
.include "header.inc"
.include "selftest.inc"

NMIS   = $20
FRAMES = $22

.segment "CODE"
reset:
  SELFTEST_RESET
  stz z:NMIS
  stz z:FRAMES
  REPORT_PASS
  sep #$20
  .a8
  stz $2121
  lda #$FF
  sta $2122
  lda #$03
  sta $2122
  lda #$0F
  sta $2100
  stz $4300            ; one register, A to B, table in ROM
  stz $4301            ; INIDISP
  ldx #.loword(ladder)
  stx $4302
  lda #^ladder
  sta $4304
  lda #$01
  sta $420C            ; HDMA on channel 0
  lda $4210
  lda #$80
  sta $4200            ; NMI on
  cli
frame:
: bit $4212
  bpl :-
  inc z:FRAMES
  stz $2121
  lda z:FRAMES
  sta $2122
  lda #$03
  sta $2122
: bit $4212
  bmi :-
  bra frame

nmi:
  HANDLER_ENTER NMIS
  sep #$20
  .a8
  lda $4210
  HANDLER_RESTORE
  rti

irq:
  rti

ladder:
  .byte 30, $0F, 30, $0B, 30, $07, 30, $03, 30, $09, 30, $0D, 30, $05, 1, $0F, 0

SNES_HEADER "KESTRUNE HDMA VBLANK", 0
SNES_VECTORS reset, nmi, irq, irq, irq
