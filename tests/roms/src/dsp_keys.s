; Notes changed the way music drivers change them: key-off, key-off cleared
; and key-on written 5 to 10 cycles apart, all within one or two samples, on
; eight voices under ADSR (instant attack, slow sustain), every voice into a
; long echo with strong feedback. The program writes the S-DSP itself, not
; through the script player, whose writes are 40 cycles apart. Three runs
; of 64 notes, each note an odd number of cycles longer than a multiple of
; the 64-cycle key poll, so that a run puts its writes at every cycle of
; the poll's period:
;   1. off, off cleared, on
;   2. off, on, off cleared (on while off is still set)
;   3. on and at once on cleared (a cancelled key-on), then off, off
;      cleared, on for the next voice.
; No counter synchronisation: the timing is that of the upload from power-on,
; as in dsp_boot.
.include "header.inc"
.include "selftest.inc"
.include "dsp_sound.inc"

DSP_SOUND_CPU

; MOV $F2,#reg; MOV $F3,#value (10 cycles).
.macro SW reg, value
  .byte $8F, (reg), $F2
  .byte $8F, (value), $F3
.endmacro
; The same register again: MOV $F3,#value (5 cycles).
.macro SF value
  .byte $8F, (value), $F3
.endmacro
; MOV $F2,#reg (5 cycles).
.macro SA reg
  .byte $8F, (reg), $F2
.endmacro
; MOV A,$00 (3 cycles): makes a note's length odd.
.macro ODD
  .byte $E4, $00
.endmacro
; n x 1,540 cycles: MOV X,#n; 256 x DBNZ Y; DEC X; BNE.
.macro SWAIT n
  .local l
  .byte $CD, (n)
l:
  .byte $FE, $FE
  .byte $1D
  .byte $D0, .lobyte(l - * - 1)
.endmacro

aram_block:
  .byte $5F, <ARAM(main), >ARAM(main)   ; JMP main
  .res $0100 - (* - aram_block), $00
  STANDARD_SAMPLES
main:
  SW $6C, $20          ; unmuted, echo writes off
  SW $5D, >ARAM_DIR
  ; Zero the echo buffer $6000-$DFFF: audio RAM holds no known values at
  ; power-on.
  .byte $E8, $00       ; MOV A,#0
  .byte $8D, $00       ; MOV Y,#0
  .byte $8F, $00, $00  ; MOV $00,#$00
  .byte $8F, $60, $01  ; MOV $01,#$60
clear:
  .byte $D7, $00       ; MOV [$00]+Y,A
  .byte $FC            ; INC Y
  .byte $D0, .lobyte(clear - * - 1)
  .byte $AB, $01       ; INC $01
  .byte $78, $E0, $01  ; CMP $01,#$E0
  .byte $D0, .lobyte(clear - * - 1)
  .repeat 8, v
    SW VREG(v, 0), $20 + v * 4
    SW VREG(v, 1), $3C - v * 4
    SW VREG(v, 2), <($0600 + v * $0180)
    SW VREG(v, 3), >($0600 + v * $0180)
    SW VREG(v, 4), 1 + (v & 1)
    SW VREG(v, 5), $FF
    SW VREG(v, 6), $F0
    SW VREG(v, 7), $7F
  .endrepeat
  .repeat 8, k
    SW k << 4 | $0F, (k = 0) * $7F
  .endrepeat
  SW $0D, 100
  SW $2C, 25
  SW $3C, 25
  SW $0C, 63
  SW $1C, 63
  SW $2D, 0
  SW $3D, 0
  SW $6D, $60
  SW $7D, 15
  SW $4D, $FF
  SW $6C, $00          ; echo writes on
  SW $5C, $00
  SW $4C, $FF
  SWAIT 10
  .repeat 64, k        ; 1,571 cycles a note
    SW $5C, 1 << (k & 7)
    SF 0
    SA $4C
    SF 1 << (k & 7)
    ODD
    ODD
    SWAIT 1
  .endrepeat
  .repeat 64, k        ; 1,573
    SW $5C, 1 << (k & 7)
    SA $4C
    SF 1 << (k & 7)
    SA $5C
    SF 0
    ODD
    SWAIT 1
  .endrepeat
  .repeat 64, k        ; 1,583
    SW $4C, 1 << (k & 7)
    SF 0
    SW $5C, 1 << ((k + 3) & 7)
    SF 0
    SA $4C
    SF 1 << ((k + 3) & 7)
    ODD
    SWAIT 1
  .endrepeat
  SW $5C, $FF
stop:
  .byte $2F, $FE       ; BRA stop
ARAM_BLOCK_LEN = * - aram_block

SNES_HEADER "KESTRUNE DSP KEYS", 0
SNES_VECTORS reset, nmi, irq, irq, irq
