; Pitch modulation from a modulator that joins late: voice 1 (a sine, echo
; on) follows voice 0, which is silent in the mix (volume 0), under direct
; GAIN 2 (a tiny envelope), at pitch 3, playing a one-block sine at shift
; 12. Voice 0 is keyed on some 4,800 samples after voice 1, so voice 1
; first follows a voice that was never keyed on; later voice 0's envelope
; is raised, it is keyed off (its output fades to 0 and stays there) and
; keyed on again faster, while the echo runs its longest buffer with a
; strong feedback.
.include "header.inc"
.include "selftest.inc"
.include "dsp_sound.inc"

DSP_SOUND_CPU

SPC_PLAYER script
  DIR_BEGIN
  DIR_ENTRY silent, silent
  DIR_ENTRY sine, sine
  DIR_ENTRY short, short
  DIR_END
  SILENT_SAMPLE silent
  SINE_SAMPLE sine, 11
; round(7 sin(2 pi i / 16)) in one looping block at shift 12.
short:
  BRR_HEADER 12, 0, 3
  BRR_PAIR  0,  3
  BRR_PAIR  5,  6
  BRR_PAIR  7,  6
  BRR_PAIR  5,  3
  BRR_PAIR  0, -3
  BRR_PAIR -5, -6
  BRR_PAIR -7, -6
  BRR_PAIR -5, -3

script:
  SCRIPT_START 0
  ECHO_CLEAR 15
  VOICE 0, $00, $00, $0003, 2, $00, $00, $02
  VOICE 1, $40, $30, $1000, 1, $00, $00, $7F
  W $0F, $7F
  W $0D, 100
  W $2C, 25
  W $3C, 25
  W $2D, $02           ; voice 1 follows voice 0
  W $4D, $02           ; echo on voice 1 only
  W $6C, $00           ; echo writes on
  W $4C, $02
  WAIT 100
  W $4C, $01           ; the modulator joins
  WAIT 60
  W VREG(0, 7), $40    ; a larger envelope
  WAIT 30
  W $5C, $01           ; released: it fades to 0 and stays there
  WAIT 2
  W $5C, $00
  WAIT 30
  W VREG(0, 3), $02    ; faster, and keyed on again
  W $4C, $01
  WAIT 40
  STOP
ARAM_BLOCK_LEN = * - aram_block

SNES_HEADER "KESTRUNE DSP PMOD2", 0
SNES_VECTORS reset, nmi, irq, irq, irq
