; A tone that starts when pad 1's B button is pressed. The CPU uploads the
; same block as the steady-tone ROM, but the sound unit's program waits
; before keying voice 0 on:
;   $0200  set the S-DSP up, spin until port 1 reads $A5, key voice 0 on,
;          then spin forever;
;   $0300  the sample directory, $0400 the looping sine (1,001.25 Hz at
;          pitch $1000).
; The CPU turns the auto-joypad read on and polls $4219 after each read;
; the first frame that shows B writes $A5 to port 1. Interrupts stay off and
; the polling loop keeps counting so that every frame runs to its end.
.include "header.inc"
.include "selftest.inc"
.include "spc_tone.inc"

ARAM_DEST = $0200
TONE_PITCH = $1000
KEY_VALUE = $A5

.segment "CODE"
reset:
  TONE_BOOT_AND_UPLOAD ARAM_DEST, aram_block, ARAM_BLOCK_LEN

  lda #$01             ; auto-joypad read on, no NMI
  sta $4200
  ldx #$0000
poll:
  inx                  ; counts, so the loop never looks idle
wait_read:
  lda $4212
  and #$01
  bne wait_read
  lda $4219
  and #$80             ; B
  beq poll
  lda #KEY_VALUE
  sta $2141
  rep #$30
  .a16
  REPORT_PASS
busy:
  inc a
  bra busy

  SELFTEST_EXITS
  RTI_HANDLERS

; ---- the sound unit's program and data ----
aram_block:
spc_program:           ; at $0200
  TONE_DSP_SETUP $7F, $7F, TONE_PITCH
wait_key:
  .byte $E4, $F5       ; MOV A,$F5
  .byte $68, KEY_VALUE ; CMP A,#KEY_VALUE
  .byte $D0, $FA       ; BNE wait_key
  DSP_WRITE $4C, $01   ; key voice 0 on
spin:
  .byte $2F, $FE       ; BRA spin
  TONE_ARAM_TAIL spc_program, aram_block

SNES_HEADER "KESTRUNE BUTTON TONE", 0
SNES_VECTORS reset, nmi, irq, irq, irq
