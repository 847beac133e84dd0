; Pitch modulation: voice 0 (a slow loud sine) modulates voice 1 (a busy
; sample), which in turn modulates voice 2; the modulator's level and the
; carriers' pitches change between passes, up to the top pitch, where the
; modulated step must saturate.
.include "header.inc"
.include "selftest.inc"
.include "dsp_sound.inc"

DSP_SOUND_CPU

SPC_PLAYER script
  STANDARD_SAMPLES

script:
  SCRIPT_START 0
  VOICE 0, $10, $08, $0180, 1, $00, $00, $7F
  VOICE 1, $30, $20, $1000, 2, $00, $00, $7F
  VOICE 2, $20, $38, $0800, 1, $00, $00, $60
  W $2D, $06           ; voices 1 and 2 follow their lower neighbour
  W $4C, $07
  WAIT 100
  W VREG(0, 7), $20    ; a weaker modulator
  WAIT 80
  W VREG(1, 3), $30    ; carriers near the top
  W VREG(2, 3), $3F
  W VREG(2, 2), $FF
  W VREG(0, 7), $7F
  WAIT 80
  W VREG(0, 3), $08    ; a fast modulator
  W VREG(1, 3), $04
  W VREG(2, 3), $02
  WAIT 80
  W $2D, $03           ; bit 0 is no modulation: voice 0 plays as is
  WAIT 60
  STOP
ARAM_BLOCK_LEN = * - aram_block

SNES_HEADER "KESTRUNE DSP PMOD", 0
SNES_VECTORS reset, nmi, irq, irq, irq
