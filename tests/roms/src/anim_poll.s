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
.include "anim_picture.inc"

.segment "CODE"
reset:
  RESET_DP0 $01FF
  sta z:COUNT
  sep #$20
  .a8
  ANIM_PICTURE_SETUP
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

  ANIM_PICTURE_SHOW

nmi:
irq:
  rti

  ANIM_PICTURE_TABLE

SNES_HEADER "KESTRUNE ANIM POLL", 0
SNES_VECTORS reset, nmi, irq, nmi, nmi
