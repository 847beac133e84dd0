; The echo unit: short notes on voices 0 and 1 (echo on) with the echo
; buffer at $6000, a low-pass FIR with feedback, then a FIR whose large taps
; overflow the sum, negative feedback and volumes, a change of delay while
; running, echo writes switched off and on (FLG bit 5), and EDL 0.
.include "header.inc"
.include "selftest.inc"
.include "dsp_sound.inc"

DSP_SOUND_CPU

SPC_PLAYER script
  STANDARD_SAMPLES

.macro FIR c0, c1, c2, c3, c4, c5, c6, c7
  W $0F, c0
  W $1F, c1
  W $2F, c2
  W $3F, c3
  W $4F, c4
  W $5F, c5
  W $6F, c6
  W $7F, c7
.endmacro

; Voices 0 and 1 keyed on for `hold`, then off for `gap`.
.macro BURST hold, gap
  W $4C, $03
  WAIT hold
  W $5C, $03
  WAIT 2
  W $5C, $00
  WAIT gap
.endmacro

script:
  SCRIPT_START 0
  ECHO_CLEAR 4
  VOICE 0, $60, $30, $1000, 1, $FA, $E0, $00
  VOICE 1, $28, $58, $0B00, 2, $FC, $C8, $00
  W $6D, $60           ; ESA: $6000
  W $7D, $04           ; EDL: 4 x 2 KiB
  FIR $40, $20, $10, $08, $04, $02, $01, $00
  W $0D, $50           ; feedback
  W $2C, $60
  W $3C, $50
  W $4D, $03
  W $6C, $00           ; echo writes on
  BURST 6, 40
  BURST 3, 50
  FIR $7F, $7F, $7F, $7F, $7F, $7F, $7F, $7F   ; overflowing taps
  W $0D, $90           ; negative feedback
  BURST 6, 40
  FIR $80, $7F, $80, $7F, $80, $7F, $80, $7F
  W $0D, $7F
  W $2C, $80           ; negative echo volume
  BURST 4, 40
  FIR $0C, $21, $2B, $2B, $13, $FE, $F3, $F9
  W $0D, $40
  W $2C, $7F
  W $7D, $01           ; a shorter delay while running
  BURST 4, 30
  W $6C, $20           ; echo writes off: the buffer keeps its contents
  BURST 3, 30
  W $6C, $00
  W $7D, $00           ; EDL 0: a four-byte buffer
  BURST 4, 20
  W $6D, $62           ; another ESA
  W $7D, $02
  BURST 4, 30
  FIR $7F, $7F, $7F, $7F, $7F, $7F, $7F, $7F   ; a saturated echo input
  W $0D, $80           ; with feedback and echo volume -128
  W $2C, $80
  W $3C, $80
  BURST 8, 40
  STOP
ARAM_BLOCK_LEN = * - aram_block

SNES_HEADER "KESTRUNE DSP ECHO", 0
SNES_VECTORS reset, nmi, irq, irq, irq
