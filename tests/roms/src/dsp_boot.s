; No synchronisation: the script starts right after the upload, so where the
; envelope counter, the every-other-frame key-on latch and the 32-cycle
; schedule stand against the SPC700 shows as it is from power-on. Noise,
; GAIN and ADSR at rates of every period family, and pitch and key changes
; at arbitrary points of the schedule.
.include "header.inc"
.include "selftest.inc"
.include "dsp_sound.inc"

DSP_SOUND_CPU

SPC_PLAYER script
  STANDARD_SAMPLES

script:
  W $6C, $20 | 17      ; noise rate 17 (period 48)
  W $5D, >ARAM_DIR
  W $0C, $7F
  W $1C, $7F
  W $2C, 0
  W $3C, 0
  W $2D, 0
  W $3D, $01
  W $4D, 0
  W $5C, 0
  VOICE 0, $18, $10, $1000, 0, $00, $00, $DB      ; noise, linear increase rate 27
  VOICE 1, $30, $28, $0A00, 1, $00, $00, $C5      ; linear increase rate 5
  VOICE 2, $28, $30, $0D00, 2, $B3, $6C, $00      ; ADSR
  W $4C, $07
  .repeat 10, k
    WAIT 7 + k * 3
    W VREG(1, 2), <($0A00 + k * $0137)
    W VREG(1, 3), >($0A00 + k * $0137)
    W VREG(2, 7), $A0 | (k * 3)
    W VREG(2, 5), ($80 | k * 7) & $FF
    W $6C, $20 | ((k * 5 + 9) & 31)
    W $4C, 1 << (k .mod 3)
  .endrepeat
  W $5C, $07
  WAIT 20
  STOP
ARAM_BLOCK_LEN = * - aram_block

SNES_HEADER "KESTRUNE DSP BOOT", 0
SNES_VECTORS reset, nmi, irq, irq, irq
