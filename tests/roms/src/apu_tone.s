; A steady tone from the sound unit. The CPU uploads one block to audio RAM
; through the boot ROM's protocol and starts it:
;   $0200  an SPC700 program that sets the S-DSP up and keys voice 0 on,
;          then spins forever;
;   $0300  the sample directory (DIR = 3): source 0 starts and loops at $0400;
;   $0400  a BRR sample of one sine period in 32 samples (two blocks, the
;          second flagged loop + end).
; Voice 0 plays it at pitch $1000 (one sample per output frame), so the tone
; is 32,040 / 32 = 1,001.25 Hz at full voice and main volume, echo off.
; The CPU then reports $600D in the mailbox and keeps counting in A, interrupts
; off, so that every frame runs to its end.
.include "header.inc"
.include "selftest.inc"

ARAM_DEST = $0200
TONE_PITCH = $1000

.segment "CODE"
reset:
  SELFTEST_RESET
  sep #$20
  .a8

  CASE 1               ; the boot ROM is ready
  .a8
  APU_WAIT_READY

  CASE 2               ; upload the block, one byte per index with its echo
  .a8
  APU_UPLOAD ARAM_DEST, aram_block, ARAM_BLOCK_LEN
  tya                  ; index + 1 (non-zero): the last index was len - 1
  inc a
  sta $2140
  APU_WAIT_ECHO

  rep #$30
  .a16
  REPORT_PASS
  ; Keep computing rather than sleep or spin in place: a frame that ends at
  ; a WAI or an idle loop leaves the master clock short of the frame's end,
  ; and the master-clock pacing of the sound unit follows that clock. A
  ; counter in A never repeats a state within the idle detector's reach.
busy:
  inc a
  bra busy

  SELFTEST_EXITS
  RTI_HANDLERS

; ---- SPC700 encodings used by the program ----
; MOV dp,#imm is $8F imm dp; $F2/$F3 are the S-DSP address and data ports.
.macro DSP_WRITE reg, value
  .byte $8F, (reg), $F2
  .byte $8F, (value), $F3
.endmacro

; Two signed 4-bit BRR samples in one byte, the first in the high nibble.
.macro BRR_PAIR first, second
  .byte (((first) & $0F) << 4) | ((second) & $0F)
.endmacro

; BRR header: shift, filter, loop and end flags.
.macro BRR_HEADER shift, filter, flags
  .byte ((shift) << 4) | ((filter) << 2) | (flags)
.endmacro

aram_block:
spc_program:           ; at $0200
  DSP_WRITE $6C, $20   ; FLG: out of soft reset, unmuted, echo writes off
  DSP_WRITE $5D, $03   ; DIR: directory at $0300
  DSP_WRITE $0C, $7F   ; main volume L
  DSP_WRITE $1C, $7F   ; main volume R
  DSP_WRITE $2C, $00   ; echo volume L
  DSP_WRITE $3C, $00   ; echo volume R
  DSP_WRITE $2D, $00   ; no pitch modulation
  DSP_WRITE $3D, $00   ; no noise
  DSP_WRITE $4D, $00   ; no echo
  DSP_WRITE $5C, $00   ; no key-off
  DSP_WRITE $00, $7F   ; voice 0 volume L
  DSP_WRITE $01, $7F   ; voice 0 volume R
  DSP_WRITE $02, <TONE_PITCH
  DSP_WRITE $03, >TONE_PITCH
  DSP_WRITE $04, $00   ; source 0
  DSP_WRITE $05, $00   ; ADSR off: GAIN decides
  DSP_WRITE $07, $7F   ; direct GAIN $7F: envelope 2,032
  DSP_WRITE $4C, $01   ; key voice 0 on
spin:
  .byte $2F, $FE       ; BRA spin
  .res $0100 - (* - spc_program), $00

directory:             ; at $0300: start, loop
  .word $0400, $0400
  .res $0100 - (* - directory), $00

; One period of round(7 sin(2 pi i / 32)), i = 0..31, filter 0, shift 11.
sample:                ; at $0400
  BRR_HEADER 11, 0, 0
  BRR_PAIR  0,  1
  BRR_PAIR  3,  4
  BRR_PAIR  5,  6
  BRR_PAIR  6,  7
  BRR_PAIR  7,  7
  BRR_PAIR  6,  6
  BRR_PAIR  5,  4
  BRR_PAIR  3,  1
  BRR_HEADER 11, 0, 3
  BRR_PAIR  0, -1
  BRR_PAIR -3, -4
  BRR_PAIR -5, -6
  BRR_PAIR -6, -7
  BRR_PAIR -7, -7
  BRR_PAIR -6, -6
  BRR_PAIR -5, -4
  BRR_PAIR -3, -1
ARAM_BLOCK_LEN = * - aram_block

SNES_HEADER "KESTRUNE APU TONE", 0
SNES_VECTORS reset, nmi, irq, irq, irq
