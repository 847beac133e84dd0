; Waits for every field by polling RDNMI ($4210 bit 7) with NMI off: the
; console latches the flag at the start of vblank whether or not NMI is
; enabled, a read clears it and the end of vblank clears it too, so a loop
; that polls it once vblank is over sees each field exactly once. After each
; sighting the program writes BG1's scroll, steps A, counts the field and
; shows the count as the backdrop colour (count XOR $7FFF), then checks the
; sighting: the V counter must stand on line 225 and the field bit of $213F
; must have flipped since the last one (a missed field repeats it; so does a
; second sighting of one vblank). It then waits on HVBJOY for the end of
; vblank, and the poll that follows starts after a delay and takes one of
; four loop shapes, both chosen from the count, so that over 64 fields the
; read lands at many master-clock positions around the start of vblank.
;   $7E:0010 word  $600D while every sighting checked out, else $BAD0 + 1
;                  (not at line 225) or + 2 (field bit not flipped)
;   $7E:0020 word  fields seen
;   $7E:0022 word  sightings that failed a check
;   $7E:0024 byte  field bit at the last sighting ($FF before the first)
;   $7E:0026 byte  A, the scroll value (fields seen, low byte)
.include "header.inc"
.include "selftest.inc"
.include "verdict.inc"

COUNT  = $20
BAD    = $22
PARITY = $24
SCROLL = $26

.segment "CODE"
reset:
  RESET_DP0 $01FF
  sta z:COUNT
  sta z:BAD
  sta f:MB_CASE
  lda #RESULT_PASS
  sta f:MB_RESULT
  lda #$00FF
  sta z:PARITY
  sep #$20
  .a8
  stz $4200            ; no NMI, no IRQ, no auto-joypad read
  BACKDROP_ONLY
  jsr show
  lda #$0F
  sta $2100
  lda $4210            ; nothing latched yet, but start from a clear flag
  lda #$00
loop:
  sta z:SCROLL
vblank_end:
  lda $4212
  bmi vblank_end
  rep #$20
  .a16
  lda z:COUNT          ; delay: 1 + (count / 4 mod 16) turns of 36 clocks
  lsr a
  lsr a
  and #$000F
  tax
  inx
delay:
  dex
  bne delay
  lda z:COUNT          ; poll shape: count mod 4
  and #$0003
  asl a
  tax
  sep #$20
  .a8
  lda z:SCROLL
  jmp (polls,x)

polls:
  .word poll0, poll1, poll2, poll3

poll0:
  bit $4210
  bpl poll0
  bra seen
poll1:
  nop
  bit $4210
  bpl poll1
  bra seen
poll2:
  bit $4210
  nop
  bpl poll2
  bra seen
poll3:
  xba
  xba
  bit $4210
  bpl poll3

seen:
  sta $210D            ; BG1 horizontal scroll = A
  stz $210D
  inc a
  sta z:SCROLL
  rep #$20
  .a16
  inc z:COUNT
  sep #$20
  .a8
  jsr check
  jsr show
  lda z:SCROLL
  jmp loop

; The sighting's line and field (8-bit A).
check:
  lda $2137            ; latch the counters
  lda $213F            ; field in bit 7; the next $213D read is the low byte
  and #$80
  cmp z:PARITY
  sta z:PARITY
  bne :+
  ldx #2
  jsr fail_case
:
  lda $213D
  xba
  lda $213D
  and #$01
  xba
  rep #$20
  .a16
  cmp #225
  sep #$20
  .a8
  beq :+
  ldx #1
  jsr fail_case
:
  rts

; Counts a failed sighting and reports the first kind seen (X = kind).
fail_case:
  rep #$20
  .a16
  inc z:BAD
  lda f:MB_RESULT
  cmp #RESULT_PASS
  bne :+
  txa
  clc
  adc #RESULT_FAIL
  sta f:MB_RESULT
:
  sep #$20
  .a8
  rts

; Colour 0 = count XOR $7FFF (8-bit A).
show:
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
  rts

  RTI_HANDLERS

SNES_HEADER "KESTRUNE RDNMI FIELDS", 0
SNES_VECTORS reset, nmi, irq, nmi, nmi
