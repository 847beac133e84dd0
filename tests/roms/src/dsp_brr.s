; BRR decoding corner cases through the voice path: shifts 13-15 (negative
; nibbles give -2,048, the rest 0), filters 2 and 3 driven into the 16-bit
; clamp and the 15-bit wrap that follows it, a loop point in the middle of a
; sample with the filter history carried across the jump, and an end block
; without loop, which silences the voice.
.include "header.inc"
.include "selftest.inc"
.include "dsp_sound.inc"

DSP_SOUND_CPU

SPC_PLAYER script
  DIR_BEGIN
  DIR_ENTRY silent, silent
  DIR_ENTRY big, big
  DIR_ENTRY runaway, runaway_loop
  DIR_ENTRY oneshot, oneshot
  DIR_END
  SILENT_SAMPLE silent

; Shifts 12-15 with mixed nibbles, filter 0, looped.
big:
  .repeat 4, k
    BRR_HEADER 12 + k, 0, (k = 3) * 3
    .repeat 8, i
      BRR_PAIR ((i * 5 + k) & 15) - 8, ((i * 3 + 2 * k + 1) & 15) - 8
    .endrepeat
  .endrepeat

; Filters 2 and 3 with steady positive nibbles at a large shift: the
; prediction runs past 16 bits, clamps, and the 15-bit wrap flips it. The
; loop point is the second block, so the history carries over the jump.
runaway:
  BRR_HEADER 11, 2, 0
  .res 8, $77
runaway_loop:
  BRR_HEADER 10, 3, 0
  .res 8, $76
  BRR_HEADER 11, 2, 0
  .res 8, $7F
  BRR_HEADER 9, 3, 0
  .res 8, $A5
  BRR_HEADER 12, 1, 3
  .res 8, $71

; Two blocks, the second ending without loop. The voice goes on decoding
; past the end until it is keyed again, so silence follows: what it decodes
; there is the next note's filter history.
oneshot:
  BRR_HEADER 11, 1, 0
  .res 8, $35
  BRR_HEADER 11, 2, 1
  .res 8, $C4
  .res 72 * 9, $00

script:
  SCRIPT_START 0
  ; A voice decodes BRR whether it sounds or not, and until its first
  ; key-on it reads from address 0, where audio RAM holds whatever power-on
  ; left. Keyed on the silent loop, then released, voices 0-2 start their
  ; notes with a filter history that does not depend on it.
  .repeat 3, v
    VOICE v, 0, 0, $1000, 0, $00, $00, $00
  .endrepeat
  W $4C, $07
  WAIT 2
  W $5C, $07
  WAIT 2
  W $5C, $00
  VOICE 0, $40, $30, $1000, 1, $00, $00, $7F
  VOICE 1, $30, $40, $0C80, 2, $00, $00, $7F
  VOICE 2, $38, $38, $0900, 3, $00, $00, $7F
  W $4C, $01
  WAIT 20
  W $4C, $02
  WAIT 30
  W VREG(1, 3), $16    ; the same at a higher pitch
  WAIT 20
  W $4C, $04           ; the one-shot, keyed again while it sounds
  WAIT 1
  W $4C, $04
  WAIT 10
  W $4C, $04
  WAIT 20
  W $5C, $03
  WAIT 10
  STOP
ARAM_BLOCK_LEN = * - aram_block

SNES_HEADER "KESTRUNE DSP BRR", 0
SNES_VECTORS reset, nmi, irq, irq, irq
