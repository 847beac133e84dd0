; ADSR envelopes: notes keyed on and off on voice 0 with attack, decay,
; sustain level and sustain rate from slow to instant, including the fast
; attack (rate 15), sustain rate 0 (hold) and release from every phase;
; voice 1 starts a new note each pass so that its envelope restarts from
; wherever the counter is.
.include "header.inc"
.include "selftest.inc"
.include "dsp_sound.inc"

DSP_SOUND_CPU

SPC_PLAYER script
  STANDARD_SAMPLES

; NOTE adsr1, adsr2, hold: voice 0 and voice 1 keyed on, held, then off.
.macro NOTE adsr1, adsr2, hold
  W VREG(0, 5), adsr1
  W VREG(0, 6), adsr2
  W VREG(1, 5), adsr1 ^ $11
  W VREG(1, 6), adsr2 ^ $23
  W $4C, $03
  WAIT hold
  W $5C, $03
  WAIT 12
  W $5C, $00
.endmacro

script:
  SCRIPT_START 0
  VOICE 0, $50, $40, $0800, 1, $80, $00, $00
  VOICE 1, $20, $30, $0F00, 2, $80, $00, $00
  NOTE $8F, $E0, 20    ; instant attack, sustain at the top
  NOTE $80, $00, 60    ; slowest attack, release during it
  NOTE $8A, $5C, 40
  NOTE $FF, $3F, 40    ; fast decay to the lowest sustain, fast sustain
  NOTE $C5, $A7, 60
  NOTE $B3, $D1, 60
  NOTE $9E, $80, 30    ; sustain rate 0: holds at the sustain level
  NOTE $F4, $6E, 50
  NOTE $EC, $2B, 50
  W VREG(0, 5), $8F    ; ADSR to GAIN and back mid-note
  W VREG(0, 6), $F0
  W $4C, $01
  WAIT 20
  W VREG(0, 7), $9C
  W VREG(0, 5), $0F
  WAIT 20
  W VREG(0, 5), $AF
  WAIT 30
  W $5C, $01
  WAIT 20
  STOP
ARAM_BLOCK_LEN = * - aram_block

SNES_HEADER "KESTRUNE DSP ADSR", 0
SNES_VECTORS reset, nmi, irq, irq, irq
