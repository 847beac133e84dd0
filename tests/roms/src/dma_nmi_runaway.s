; An NMI handler that never returns and starts, over and over, a general
; DMA on all eight channels of 65,536 bytes each (some 12 frames of the
; machine's time per start). A frame must still end: the frame driver may
; not run such a handler for ever.
;   $7E:0010 word  $600D once a second NMI came: a frame ended meanwhile
;   $7E:0020 word  NMIs taken
;   $7E:0022 word  transfers started
.include "header.inc"
.include "selftest.inc"

NMI_COUNT = $0020
STARTS    = $0022

.segment "CODE"
reset:
  RESET_DP0 $01FF
  sta MAILBOX_RESULT
  sta NMI_COUNT
  sta STARTS
  sep #$20
  .a8
  DMA_EVERY_CHANNEL_FIXED fill, $FF   ; every channel: fixed ROM byte to $21FF
  lda #$80
  sta $4200            ; NMI on
main:
  bra main

nmi:
  rep #$20
  .a16
  inc NMI_COUNT
  lda NMI_COUNT
  cmp #2
  bcc again
  lda #RESULT_PASS
  sta f:MB_RESULT
again:
  inc STARTS
  sep #$20
  .a8
  lda #$FF
  sta $420B            ; the counts end at 0 again: the next start moves as much
  rep #$20
  .a16
  bra again
irq:
  rti

fill:
  .byte $5A

SNES_HEADER "KESTRUNE DMA RUNAWAY", 0
SNES_VECTORS reset, nmi, irq, irq, irq
