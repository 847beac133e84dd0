; Waits for vertical blank the way programs without an NMI handler do, by
; polling: every other field the start of vblank is awaited on HVBJOY
; ($4212 bit 7), the fields in between on RDNMI ($4210 bit 7, the NMI flag
; that the beam latches at vblank even with NMI off); the end of vblank is
; always awaited on HVBJOY. NMI and IRQ stay off, so a frame driver can only
; learn where the program waits from the polls themselves.
;   $7E:0020 word  vblank starts seen (either way)
;   $7E:0022 word  vblank ends seen
;   $7E:0024 word  of the starts, those seen through RDNMI
.include "header.inc"
.include "selftest.inc"

STARTS = $20
ENDS   = $22
RDNMIS = $24

.segment "CODE"
reset:
  RESET_DP0 $01FF
  sta z:STARTS
  sta z:ENDS
  sta z:RDNMIS
  sep #$20
  .a8
  stz $4200            ; no NMI, no IRQ, no auto-joypad read
loop:
hvbjoy_start:
  lda $4212
  bpl hvbjoy_start
  rep #$20
  .a16
  inc z:STARTS
  sep #$20
  .a8
  jsr wait_end
  lda $4210            ; the flag this vblank latched is read away
rdnmi_start:
  lda $4210
  bpl rdnmi_start
  rep #$20
  .a16
  inc z:STARTS
  inc z:RDNMIS
  sep #$20
  .a8
  jsr wait_end
  bra loop

wait_end:
  lda $4212
  bmi wait_end
  rep #$20
  .a16
  inc z:ENDS
  sep #$20
  .a8
  rts

  RTI_HANDLERS

SNES_HEADER "KESTRUNE FRAME POLL", 0
SNES_VECTORS reset, nmi, irq, nmi, nmi
