; Sleeps in WAI between NMIs while the sound unit plays a steady tone: the
; CPU uploads the apu_tone program (a 1,001.25 Hz sine on voice 0) through
; the boot ROM's protocol, turns NMI on and from then on does nothing but
; wait for the next one.
;   $7E:0020 word  NMIs taken
;   $7E:0022 word  wake-ups of the main loop (one per NMI)
;   $7E:0010 word  $600D once the upload is done
.include "header.inc"
.include "selftest.inc"
.include "spc_tone.inc"

ARAM_DEST  = $0200
TONE_PITCH = $1000
NMIS  = $20
WAKES = $22

.segment "CODE"
reset:
  SELFTEST_RESET
  sta z:NMIS
  sta z:WAKES
  sep #$20
  .a8
  CASE 1
  .a8
  APU_WAIT_READY
  CASE 2
  .a8
  APU_UPLOAD ARAM_DEST, aram_block, ARAM_BLOCK_LEN
  tya
  inc a
  sta $2140
  APU_WAIT_ECHO
  rep #$30
  .a16
  REPORT_PASS
  sep #$20
  .a8
  lda $4210            ; drop a latched NMI flag
  lda #$80
  sta $4200            ; NMI on
  cli
sleep:
  wai
  rep #$20
  .a16
  inc z:WAKES
  sep #$20
  .a8
  bra sleep

nmi:
  HANDLER_ENTER NMIS
  sep #$20
  .a8
  lda $4210            ; acknowledge
  HANDLER_RESTORE
  rti

irq:
  rti

; ---- the sound unit's program and data ----
aram_block:
spc_program:           ; at $0200
  TONE_STEADY_PROGRAM spc_program, aram_block

SNES_HEADER "KESTRUNE FRAME WAI", 0
SNES_VECTORS reset, nmi, irq, irq, irq
