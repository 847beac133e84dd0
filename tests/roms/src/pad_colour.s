; Pad colour: the whole picture is the backdrop colour, chosen every frame
; from the pads so that a person (or a screenshot) sees each press.
;   - pad 1 buttons held: colour = pad 1's word ($4218) shifted right once
;     (every button its own colour; B sets the top blue bit);
;   - else pad 2 buttons held: that word shifted right once, inverted;
;   - else colour number (presses & 7) of the table below, where presses
;     counts the frames on which pad 1's A went down.
; Work RAM, for scripts and dumps:
;   $0100 word  pad 1 word of this frame
;   $0102 word  presses of A so far
;   $0104 word  frames since reset
;   $0106 word  pad 2 word of this frame
;   $0108 word  the colour written this frame
.include "header.inc"
.include "selftest.inc"

PAD1    = $0100
PRESSES = $0102
FRAMES  = $0104
PAD2    = $0106
COLOUR  = $0108
LASTPAD = $010A

.segment "CODE"
reset:
  RESET_DP0 $1FFF
  ldx #$0000
clear_page:
  stz $0100,x
  inx
  inx
  cpx #$0020
  bne clear_page
  sep #$20
  .a8
  lda #$80
  sta $2100            ; forced blank while setting up
  stz $212C            ; no layer on the main screen: backdrop only
  stz $212D
  stz $2130
  stz $2131            ; no colour math
  stz $2121
  stz $2122
  stz $2122
  lda #$0F
  sta $2100            ; full brightness
  lda #$81             ; NMI on, auto-joypad read on
  sta $4200
  cli
frame_loop:
  wai
wait_auto_done:
  lda $4212
  and #$01
  bne wait_auto_done
  rep #$20
  .a16
  inc FRAMES
  lda $421A
  sta PAD2
  lda $4218
  sta PAD1
  ; A (bit 7) down now and not in the last frame counts one press.
  and #$0080
  beq no_press
  bit LASTPAD
  bne no_press
  inc PRESSES
no_press:
  lda PAD1
  sta LASTPAD
  beq pad1_idle
  lsr a
  bra have_colour
pad1_idle:
  lda PAD2
  beq both_idle
  lsr a
  eor #$7FFF
  bra have_colour
both_idle:
  lda PRESSES
  and #$0007
  asl a
  tax
  lda f:palette,x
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

; Eight colours far apart, BGR555.
palette:
  .word $001F          ; red
  .word $03E0          ; green
  .word $7C00          ; blue
  .word $03FF          ; yellow
  .word $7FE0          ; cyan
  .word $7C1F          ; magenta
  .word $7FFF          ; white
  .word $0010          ; dark red

SNES_HEADER "KESTRUNE PAD COLOUR", 0
SNES_VECTORS reset, nmi, irq, irq, irq
