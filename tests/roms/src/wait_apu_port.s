; A handshake with the sound unit: its program plays the apu_tone sine and
; counts its timer 0 (about 119 ticks a second) on port 0; the CPU, with
; interrupts masked and NMI off, waits with CMP $2140 / BNE for each next
; count and then sets the brightness from it.
;   $7E:0020 byte  the count the CPU waits for next
;   $7E:0010 word  $600D once the upload is done
.include "header.inc"
.include "selftest.inc"
.include "spc_tone.inc"

ARAM_DEST  = $0200
TONE_PITCH = $1000
EXPECT = $20

.segment "CODE"
reset:
  TONE_BOOT_AND_UPLOAD ARAM_DEST, aram_block, ARAM_BLOCK_LEN
  rep #$30
  .a16
  REPORT_PASS
  sep #$20
  .a8
  stz $2121
  lda #$FF
  sta $2122
  sta $2122
  lda #$01
  sta z:EXPECT
wait:
  lda z:EXPECT
: cmp $2140
  bne :-
  inc z:EXPECT
  and #$0F
  sta $2100
  bra wait

  RTI_HANDLERS

; ---- the sound unit's program and data ----
aram_block:
spc_program:           ; at $0200
  TONE_DSP_SETUP $7F, $7F, TONE_PITCH
  DSP_WRITE $4C, $01   ; key voice 0 on
  .byte $8F, $43, $FA  ; MOV $FA,#67: timer 0 every 67 ticks of 8 kHz
  .byte $8F, $01, $F1  ; MOV $F1,#$01: timer 0 on
  .byte $CD, $00       ; MOV X,#0
spc_loop:
  .byte $E4, $FD       ; MOV A,$FD (timer 0 count, cleared by the read)
  .byte $F0, <(spc_loop - spc_counted)  ; BEQ spc_loop
spc_counted:
  .byte $3D            ; INC X
  .byte $D8, $F4       ; MOV $F4,X
  .byte $2F, <(spc_loop - spc_end)      ; BRA spc_loop
spc_end:
  TONE_ARAM_TAIL spc_program, aram_block

SNES_HEADER "KESTRUNE APU PORT", 0
SNES_VECTORS reset, nmi, irq, irq, irq
