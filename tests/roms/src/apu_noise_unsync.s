; The noise script of dsp_noise without the envelope-counter synchronisation:
; the script starts right after the upload, so where its writes fall in the
; S-DSP's 32-cycle schedule and against the counter is what the machine makes
; of power-on, the boot ROM and the upload handshake, to the cycle.
.include "header.inc"
.include "selftest.inc"
.include "dsp_sound.inc"

DSP_SOUND_CPU

SPC_PLAYER script
  DIR_BEGIN
  DIR_ENTRY silent, silent
  DIR_END
  SILENT_SAMPLE silent

script:
  NOISE_ON_VOICE0
  W $5C, $E0           ; key-off of voices 5-7 (silent here)
  WAIT 2
  W $5C, $00
  W VREG(0, 0), $60
  W VREG(0, 1), $50
  W VREG(0, 2), $00
  W VREG(0, 3), $10
  W VREG(0, 4), 0
  W VREG(0, 5), $00
  W VREG(0, 7), $7F    ; direct GAIN
  W $6C, $20 | 31
  W $4C, $01
  .repeat 15, k
    WAIT 100
    W $6C, $20 | (30 - 2 * k)
  .endrepeat
  WAIT 100
  W $6C, $20 | 31
  STOP
ARAM_BLOCK_LEN = * - aram_block

SNES_HEADER "KESTRUNE NOISE UNSYNC", 0
SNES_VECTORS reset, nmi, irq, irq, irq
