; Multitap colour: with a four-pad multitap in controller port 2, the whole
; picture is the backdrop colour chosen from the tap's pads 2 and 3 (players
; 3 and 4 of the console), so a person (or a screenshot) sees which of them
; holds a button.
;   - player 3 holds buttons: colour = its word shifted right once;
;   - else player 4 holds buttons: that word shifted right once, inverted;
;   - else grey ($4210).
; The pads are read by hand through port 2 after a strobe: with WRIO bit 7
; high the tap's data lines carry its pads 0 and 1 (players 2 and 3, line 2
; is player 3), with bit 7 low its pads 2 and 3 (players 4 and 5, line 1 is
; player 4). Sixteen reads each, first bit (B) ending in bit 15, the order
; of the auto-read registers.
; Work RAM, for scripts and dumps:
;   $0100 word  player 3's word
;   $0102 word  player 4's word
;   $0104 word  the colour written this frame
.include "header.inc"
.include "selftest.inc"

SEAT3   = $0100
SEAT4   = $0102
COLOUR  = $0104

.segment "CODE"
reset:
  RESET_DP0 $1FFF
  ldx #$0000
clear_page:
  stz $0100,x
  inx
  inx
  cpx #$0010
  bne clear_page
  sep #$20
  .a8
  lda #$80
  sta $2100            ; forced blank while setting up
  stz $212C            ; backdrop only
  stz $212D
  stz $2130
  stz $2131
  stz $2121
  stz $2122
  stz $2122
  lda #$0F
  sta $2100
  lda #$80             ; NMI on, no auto-joypad read: the loop reads by hand
  sta $4200
  cli
frame_loop:
  wai
  sep #$20
  .a8
  lda #$FF
  sta $4201            ; players 2-3 on port 2's lines
  lda #$01
  sta $4016            ; strobe: every pad latches its buttons
  stz $4016
  ldx #16
read_seat3:
  lda $4017
  lsr a
  lsr a                ; line 2 into carry
  rol SEAT3
  rol SEAT3 + 1
  dex
  bne read_seat3
  stz $4201            ; players 4-5 on port 2's lines
  ldx #16
read_seat4:
  lda $4017
  lsr a                ; line 1 into carry
  rol SEAT4
  rol SEAT4 + 1
  dex
  bne read_seat4
  lda #$FF
  sta $4201
choose:
  rep #$20
  .a16
  lda SEAT3
  beq seat3_idle
  lsr a
  bra have_colour
seat3_idle:
  lda SEAT4
  beq both_idle
  lsr a
  eor #$7FFF
  bra have_colour
both_idle:
  lda #$4210
have_colour:
  sta COLOUR
  sep #$20
  .a8
  stz $2121            ; still in vblank: CGRAM is open
  lda COLOUR
  sta $2122
  lda COLOUR + 1
  sta $2122
  bra frame_loop

nmi:
  sep #$20
  .a8
  pha
  lda $4210
  pla
  rti

irq:
  rti

SNES_HEADER "KESTRUNE MULTITAP", 0
SNES_VECTORS reset, nmi, irq, irq, irq
