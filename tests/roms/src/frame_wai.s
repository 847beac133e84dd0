; Sleeps in WAI between NMIs while the sound unit plays a steady tone: the
; CPU uploads the apu_tone program (a 1,001.25 Hz sine on voice 0) through
; the boot ROM's protocol, turns NMI on and from then on does nothing but
; wait for the next one.
;   $7E:0020 word  NMIs taken
;   $7E:0022 word  wake-ups of the main loop (one per NMI)
;   $7E:0010 word  $600D once the upload is done
.include "header.inc"
.include "selftest.inc"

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

; ---- the sound unit's program and data (as apu_tone) ----
.macro DSP_WRITE reg, value
  .byte $8F, (reg), $F2
  .byte $8F, (value), $F3
.endmacro
.macro BRR_PAIR first, second
  .byte (((first) & $0F) << 4) | ((second) & $0F)
.endmacro
.macro BRR_HEADER shift, filter, flags
  .byte ((shift) << 4) | ((filter) << 2) | (flags)
.endmacro

aram_block:
spc_program:           ; at $0200
  DSP_WRITE $6C, $20   ; FLG: out of soft reset, unmuted, echo writes off
  DSP_WRITE $5D, $03   ; DIR: directory at $0300
  DSP_WRITE $0C, $7F   ; main volume L
  DSP_WRITE $1C, $7F   ; main volume R
  DSP_WRITE $2C, $00   ; echo volume L
  DSP_WRITE $3C, $00   ; echo volume R
  DSP_WRITE $2D, $00   ; no pitch modulation
  DSP_WRITE $3D, $00   ; no noise
  DSP_WRITE $4D, $00   ; no echo
  DSP_WRITE $5C, $00   ; no key-off
  DSP_WRITE $00, $7F   ; voice 0 volume L
  DSP_WRITE $01, $7F   ; voice 0 volume R
  DSP_WRITE $02, <TONE_PITCH
  DSP_WRITE $03, >TONE_PITCH
  DSP_WRITE $04, $00   ; source 0
  DSP_WRITE $05, $00   ; ADSR off: GAIN decides
  DSP_WRITE $07, $7F   ; direct GAIN $7F
  DSP_WRITE $4C, $01   ; key voice 0 on
spin:
  .byte $2F, $FE       ; BRA spin
  .res $0100 - (* - spc_program), $00
directory:             ; at $0300: start, loop
  .word $0400, $0400
  .res $0100 - (* - directory), $00
sample:                ; at $0400: one sine period, filter 0, shift 11
  BRR_HEADER 11, 0, 0
  BRR_PAIR  0,  1
  BRR_PAIR  3,  4
  BRR_PAIR  5,  6
  BRR_PAIR  6,  7
  BRR_PAIR  7,  7
  BRR_PAIR  6,  6
  BRR_PAIR  5,  4
  BRR_PAIR  3,  1
  BRR_HEADER 11, 0, 3
  BRR_PAIR  0, -1
  BRR_PAIR -3, -4
  BRR_PAIR -5, -6
  BRR_PAIR -6, -7
  BRR_PAIR -7, -7
  BRR_PAIR -6, -6
  BRR_PAIR -5, -4
  BRR_PAIR -3, -1
ARAM_BLOCK_LEN = * - aram_block

SNES_HEADER "KESTRUNE FRAME WAI", 0
SNES_VECTORS reset, nmi, irq, irq, irq
