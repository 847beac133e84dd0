; Smallest bootable image: sets native mode, writes the pass word into the
; mailbox and idles. Assembled as LoROM and HiROM to prove the pipeline.
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  RESET_NATIVE $01FF
  REPORT_PASS
  IDLE_FOREVER
  RTI_HANDLERS

SNES_HEADER "KESTRUNE BOOT TEST", 0
SNES_VECTORS reset, nmi, irq, irq, irq
