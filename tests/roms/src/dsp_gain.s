; GAIN envelopes on voice 0: direct values, linear and bent increase and
; linear and exponential decrease at rates across the table, switches
; between the modes mid-note (the bent line's knee reads the hidden
; envelope), and decreases that run into zero and increases into the top.
.include "header.inc"
.include "selftest.inc"
.include "dsp_sound.inc"

DSP_SOUND_CPU

SPC_PLAYER script
  DIR_BEGIN
  DIR_ENTRY silent, silent
  DIR_ENTRY sine, sine
  DIR_END
  SILENT_SAMPLE silent
  SINE_SAMPLE sine, 12

script:
  SCRIPT_START 0
  VOICE 0, $60, $50, $0C00, 1, $00, $00, $40
  VOICE 1, $30, $40, $0A00, 1, $00, $00, $00
  W $4C, $03
  WAIT 10
  W VREG(0, 7), $7F    ; direct steps
  WAIT 8
  W VREG(0, 7), $10
  WAIT 8
  W VREG(1, 7), $DC    ; voice 1: linear increase, fast, into the top
  W VREG(0, 7), $CA    ; linear increase, slow
  WAIT 40
  W VREG(0, 7), $E8    ; bent increase from below the knee
  WAIT 40
  W VREG(1, 7), $8E    ; voice 1: linear decrease into zero
  W VREG(0, 7), $A6    ; exponential decrease, slow
  WAIT 40
  W VREG(0, 7), $BD    ; exponential decrease, fast
  WAIT 40
  W VREG(1, 7), $F5    ; voice 1: bent increase, slow
  W VREG(0, 7), $50    ; direct
  WAIT 10
  W VREG(0, 7), $FF    ; bent increase, every frame, crossing the knee
  WAIT 20
  W VREG(0, 7), $9F    ; linear decrease, every frame, into zero
  WAIT 20
  W VREG(0, 7), $C3    ; linear increase at a 5 x 2^n rate
  WAIT 60
  W VREG(0, 7), $A2    ; exponential decrease at a 3 x 2^n rate
  WAIT 60
  W VREG(0, 7), $E0    ; rate 0: holds
  WAIT 20
  W $5C, $03           ; release
  WAIT 20
  STOP
ARAM_BLOCK_LEN = * - aram_block

SNES_HEADER "KESTRUNE DSP GAIN", 0
SNES_VECTORS reset, nmi, irq, irq, irq
