; The picture of anim_frames (backdrop colour count XOR $7FFF, 16 bands of
; 14 lines that HDMA channel 0 lights or darkens on INIDISP, the table start
; moving one band per count), but with NMI off: the main loop waits for each
; vblank by polling and only then writes the colour and the table start, so
; what it writes shows from the next field on, as an NMI handler's writes do.
; The end of vblank is awaited on HVBJOY ($4212 bit 7); the start on HVBJOY
; when the count is even and on RDNMI ($4210 bit 7) when it is odd.
;   $7E:0020 word  vblanks seen (the count shown)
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
  lda $4210            ; NMI stays off
  lda #$0F
  sta $2100            ; display on (HDMA sets it per band from the next frame)
loop:
  lda $4212            ; the end of the vblank last counted
  bmi loop
  lda z:COUNT
  lsr a
  bcs rdnmi
hvbjoy:
  lda $4212
  bpl hvbjoy
  bra seen
rdnmi:                 ; the end of vblank cleared the flag
  lda $4210
  bpl rdnmi
seen:
  rep #$20
  .a16
  inc z:COUNT
  sep #$20
  .a8
  jsr show
  bra loop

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

nmi:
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

SNES_HEADER "KESTRUNE ANIM POLL", 0
SNES_VECTORS reset, nmi, irq, nmi, nmi
