; The plainest wait for vblank without NMI: BIT RDNMI / BPL in a tight loop,
; then a write of BG1's scroll and INC A, over and over. Right at the start
; of vblank the console's flag shows for a moment before a read takes it, so
; when the loop's read falls into that moment it sees the same vblank again
; on its next turn; as the loop's position against the beam shifts from
; field to field, that happens in about one field in fifteen. The count is
; what the program computed, so it shows where the loop's reads fell.
;   $7E:0020 byte  A: the sightings so far (low byte)
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  RESET_DP0 $01FF
  sta z:$20
  sep #$20
  .a8
  stz $4200            ; no NMI, no IRQ, no auto-joypad read
  lda #0
loop:
  bit $4210
  bpl loop
  sta $210D
  stz $210D
  inc a
  sta z:$20
  bra loop

  RTI_HANDLERS

SNES_HEADER "KESTRUNE RDNMI TIGHT", 0
SNES_VECTORS reset, nmi, irq, nmi, nmi
