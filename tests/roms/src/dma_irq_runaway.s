; A line IRQ whose handler never returns and starts, over and over, a
; general DMA on all eight channels of 65,536 bytes each (some 12 frames of
; the machine's time per start), without ever acknowledging the IRQ. Each
; frame must still end, under both frame drivers: the one that draws a frame
; line by line runs that line's IRQ again while it draws, and that run needs
; its own bound as much as the frame's CPU part. On the console the handler
; holds the CPU for good (I is set inside it), so one IRQ is all it takes.
;   $7E:0010 word  $600D once the IRQ came
;   $7E:0020 word  IRQs taken
;   $7E:0022 word  transfers started
.include "header.inc"
.include "selftest.inc"

IRQ_COUNT = $0020
STARTS    = $0022

.segment "CODE"
reset:
  RESET_DP0 $01FF
  sta MAILBOX_RESULT
  sta IRQ_COUNT
  sta STARTS
  sep #$20
  .a8
  DMA_EVERY_CHANNEL_FIXED fill, $FF   ; every channel: fixed ROM byte to $21FF
  lda #100
  sta $4209            ; V-IRQ at line 100 of every field
  stz $420A
  lda #$20
  sta $4200
  cli
main:
  bra main

irq:
  rep #$20
  .a16
  inc IRQ_COUNT
  lda #RESULT_PASS
  sta f:MB_RESULT
again:
  inc STARTS
  sep #$20
  .a8
  lda #$FF
  sta $420B            ; $4211 is never read: the IRQ stays asserted
  rep #$20
  .a16
  bra again
nmi:
  rti

fill:
  .byte $A5

SNES_HEADER "KESTRUNE IRQ RUNAWAY", 0
SNES_VECTORS reset, nmi, irq, irq, irq
