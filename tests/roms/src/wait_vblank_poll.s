; Polls the machine's registers with interrupts masked and NMI off, every
; frame: the V timer flag (LDA $4211 / BPL, line 150), the start of vblank
; (LDA $4210 / BPL in even frames, BIT $4212 / BPL in odd ones), the end of
; the joypad auto-read (LDA $4212 / AND #$01 / BNE), then the frame's count
; into the backdrop colour and brightness, then the end of vblank (BIT $4212
; / BMI in even frames, LDA $4212 / AND #$80 / CMP #$80 / BEQ in odd ones).
;   $7E:0020 byte  frames counted
;   $7E:0022 byte  the last joypad 1 low byte
;   $7E:0010 word  $600D once the set-up is done
.include "header.inc"
.include "selftest.inc"

FRAMES = $20
PAD    = $22

.segment "CODE"
reset:
  SELFTEST_RESET
  stz z:FRAMES
  stz z:PAD
  REPORT_PASS
  sep #$20
  .a8
  lda #$0F
  sta $2100
  lda #150
  sta $4209
  stz $420A            ; VTIME 150
  lda #$21
  sta $4200            ; V timer and joypad auto-read; NMI off, I set
frame:
: lda $4211
  bpl :-
  lda $4210            ; drop the flag of the last vblank
  lda z:FRAMES
  and #$01
  bne odd_start
: lda $4210
  bpl :-
  bra in_vblank
odd_start:
: bit $4212
  bpl :-
in_vblank:
: lda $4212
  and #$01
  bne :-
  lda $4218
  sta z:PAD
  inc z:FRAMES
  stz $2121
  lda z:FRAMES
  sta $2122
  sta $2122
  and #$0F
  ora #$01
  sta $2100
  lda z:FRAMES
  and #$01
  bne odd_end
: bit $4212
  bmi :-
  bra frame
odd_end:
: lda $4212
  and #$80
  cmp #$80
  beq :-
  bra frame

  RTI_HANDLERS

SNES_HEADER "KESTRUNE VBLANK POLL", 0
SNES_VECTORS reset, nmi, irq, irq, irq
