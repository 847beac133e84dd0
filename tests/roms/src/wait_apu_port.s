; A handshake with the sound unit: its program plays the apu_tone sine and
; counts its timer 0 (about 119 ticks a second) on port 0; the CPU, with
; interrupts masked and NMI off, waits with CMP $2140 / BNE for each next
; count and then sets the brightness from it.
;   $7E:0020 byte  the count the CPU waits for next
;   $7E:0010 word  $600D once the upload is done
.include "header.inc"
.include "selftest.inc"
.include "spc_tone.inc"

ARAM_DEST  = $0200
TONE_PITCH = $1000
EXPECT = $20

.segment "CODE"
reset:
  TONE_BOOT_AND_UPLOAD ARAM_DEST, aram_block, ARAM_BLOCK_LEN
  rep #$30
  .a16
  REPORT_PASS
  sep #$20
  .a8
  stz $2121
  lda #$FF
  sta $2122
  sta $2122
  lda #$01
  sta z:EXPECT
wait:
  lda z:EXPECT
: cmp $2140
  bne :-
  inc z:EXPECT
  and #$0F
  sta $2100
  bra wait

  RTI_HANDLERS

; ---- the sound unit's program and data ----
aram_block:
spc_program:           ; at $0200
  TONE_COUNTING_PROGRAM spc_program, aram_block

SNES_HEADER "KESTRUNE APU PORT", 0
SNES_VECTORS reset, nmi, irq, irq, irq
