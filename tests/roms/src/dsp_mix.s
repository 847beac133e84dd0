; The final mix: eight loud square waves that drive the voice sum and the
; main volume product to their clamps, with full positive and negative
; voice and main volumes, the mute bit, a soft reset (FLG bit 7) and loud
; echo added on top of a clipping main mix.
.include "header.inc"
.include "selftest.inc"
.include "dsp_sound.inc"

DSP_SOUND_CPU

SPC_PLAYER script
  DIR_BEGIN
  DIR_ENTRY silent, silent
  DIR_ENTRY square, square
  DIR_ENTRY rich, rich_loop
  DIR_END
  SILENT_SAMPLE silent
  SQUARE_SAMPLE square
  RICH_SAMPLE rich, rich_loop

script:
  SCRIPT_START 0
  ECHO_CLEAR 1
  .repeat 8, v
    VOICE v, $7F - v * 2, $70 + v, $0800 + v * $0123, 1 + (v & 1), $00, $00, $7F
  .endrepeat
  W $4C, $01
  WAIT 10
  W $4C, $03           ; two voices: the sum clips
  WAIT 10
  W $4C, $FC
  WAIT 20
  W $0C, $80           ; main volumes -128
  W $1C, $80
  WAIT 20
  W $00, $80           ; negative voice volumes
  W $11, $80
  W $20, $81
  WAIT 20
  W $0C, $40
  W $1C, $C0
  W $6C, $60           ; mute
  WAIT 10
  W $6C, $20
  WAIT 10
  W $6D, $70           ; loud echo on a clipping mix
  W $7D, $01
  W $0F, $7F
  W $0D, $7F
  W $2C, $7F
  W $3C, $81
  W $4D, $FF
  W $0C, $7F
  W $1C, $7F
  W $6C, $00
  WAIT 40
  W $6C, $80           ; soft reset: every voice released at once
  WAIT 10
  W $6C, $20
  W $4C, $AA
  WAIT 20
  STOP
ARAM_BLOCK_LEN = * - aram_block

SNES_HEADER "KESTRUNE DSP MIX", 0
SNES_VECTORS reset, nmi, irq, irq, irq
