; Everything at once, as a music driver would use it: eight voices with
; mixed envelopes, a noise voice modulating the next one's pitch, echo on
; some voices, re-keying while voices play, pitch and volume changes
; mid-note and noise rate changes.
.include "header.inc"
.include "selftest.inc"
.include "dsp_sound.inc"

DSP_SOUND_CPU

SPC_PLAYER script
  DIR_BEGIN
  DIR_ENTRY silent, silent
  DIR_ENTRY sine, sine
  DIR_ENTRY rich, rich_loop
  DIR_ENTRY square, square
  DIR_END
  SILENT_SAMPLE silent
  SINE_SAMPLE sine, 11
  RICH_SAMPLE rich, rich_loop
  SQUARE_SAMPLE square

script:
  SCRIPT_START 0
  ECHO_CLEAR 3
  VOICE 0, $30, $20, $0800, 1, $8E, $6A, $00
  VOICE 1, $20, $30, $0C00, 2, $F5, $47, $00
  VOICE 2, $18, $18, $1000, 0, $00, $00, $D8
  VOICE 3, $28, $10, $0600, 1, $00, $00, $7F
  VOICE 4, $10, $28, $1800, 2, $CB, $B3, $00
  VOICE 5, $E0, $20, $0400, 3, $9F, $E9, $00
  VOICE 6, $20, $E0, $2200, 1, $00, $00, $BA
  VOICE 7, $18, $18, $0900, 2, $FA, $15, $00
  W $3D, $04           ; voice 2 noise
  W $2D, $88           ; voice 3 follows the noise voice, 7 follows 6
  W $4D, $63
  W $6D, $60
  W $0F, $0C
  W $1F, $21
  W $2F, $2B
  W $3F, $2B
  W $4F, $13
  W $5F, $FE
  W $6F, $F3
  W $7F, $F9
  W $0D, $48
  W $2C, $30
  W $3C, $D0
  W $6C, $14           ; echo writes on, noise rate 20
  W $4C, $FF
  .repeat 12, k
    WAIT 12 + (k & 3) * 5
    W VREG(k & 7, 2), <($0500 + k * $0321)
    W VREG(k & 7, 3), >($0500 + k * $0321) & $3F
    W $4C, 1 << ((k * 3) & 7)
    W VREG((k + 2) & 7, 0), $10 + k * 4
    W $6C, (10 + k) & 31
    WAIT 3 + (k & 1)
    W $5C, 1 << ((k * 5 + 1) & 7)
    WAIT 2
    W $5C, 0
  .endrepeat
  W $5C, $FF
  WAIT 40
  STOP
ARAM_BLOCK_LEN = * - aram_block

SNES_HEADER "KESTRUNE DSP COMBO", 0
SNES_VECTORS reset, nmi, irq, irq, irq
