; Gaussian interpolation: one voice plays the busy sample at pitches from
; far below to far above one sample per frame, including the top pitch
; $3FFF, and one a loud square wave whose edges push the sum to its clamp.
.include "header.inc"
.include "selftest.inc"
.include "dsp_sound.inc"

DSP_SOUND_CPU

SPC_PLAYER script
  DIR_BEGIN
  DIR_ENTRY silent, silent
  DIR_ENTRY rich, rich_loop
  DIR_ENTRY square, square
  DIR_END
  SILENT_SAMPLE silent
  RICH_SAMPLE rich, rich_loop
  SQUARE_SAMPLE square

script:
  SCRIPT_START 0
  VOICE 0, $40, $30, $0100, 1, $00, $00, $7F
  W $4C, $01
  .repeat 9, k
    WAIT 40
    W VREG(0, 2), <($0123 * (k + 1) * (k + 1) / 2 + $0200)
    W VREG(0, 3), >($0123 * (k + 1) * (k + 1) / 2 + $0200)
  .endrepeat
  WAIT 40
  W VREG(0, 2), $FF
  W VREG(0, 3), $3F
  WAIT 40
  W $5C, $01
  WAIT 4
  W $5C, $00
  VOICE 1, $7F, $7F, $1000, 2, $00, $00, $7F
  W $4C, $02
  WAIT 40
  W VREG(1, 3), $0B    ; between samples: the kernel's full range
  WAIT 40
  W VREG(1, 2), $55
  W VREG(1, 3), $05
  WAIT 40
  STOP
ARAM_BLOCK_LEN = * - aram_block

SNES_HEADER "KESTRUNE DSP GAUSS", 0
SNES_VECTORS reset, nmi, irq, irq, irq
