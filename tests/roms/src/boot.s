; Smallest bootable image: sets native mode, writes the pass word into the
; mailbox and idles. Assembled as LoROM and HiROM to prove the pipeline.
.include "header.inc"

.segment "CODE"
reset:
  sei
  clc
  xce                  ; native mode
  rep #$30
  .a16
  .i16
  ldx #$01FF
  txs
  lda #RESULT_PASS
  sta f:$7E0000 + MAILBOX_RESULT
forever:
  wai
  bra forever
nmi:
irq:
  rti

SNES_HEADER "KESTRUNE BOOT TEST", 0
SNES_VECTORS reset, nmi, irq, irq, irq
