; Battery-RAM cartridge: 8 KiB of SRAM declared in the header. The program
; writes a pattern into SRAM, reads it back through the map's SRAM window
; and reports through the mailbox. LoROM sees SRAM at $70:0000, HiROM at
; $20:6000.
.include "header.inc"
.include "selftest.inc"

.ifdef MAP_hirom
SRAM_BASE = $206000
.else
SRAM_BASE = $700000
.endif

.segment "CODE"
reset:
  RESET_NATIVE $01FF
  lda #1
  sta f:MB_CASE
  lda #$5AA5
  sta f:SRAM_BASE
  lda #$C33C
  sta f:SRAM_BASE + $1FFE
  lda f:SRAM_BASE
  cmp #$5AA5
  bne fail
  lda #2
  sta f:MB_CASE
  lda f:SRAM_BASE + $1FFE
  cmp #$C33C
  bne fail
  REPORT_PASS
  bra forever
fail:
  REPORT_FAIL
  IDLE_FOREVER
  RTI_HANDLERS

SNES_HEADER "KESTRUNE CART SRAM", 3
SNES_VECTORS reset, nmi, irq, irq, irq
