; The sound unit plays the apu_tone program (a 1,001.25 Hz sine on voice 0)
; while the CPU, once the upload is done, does nothing but JMP to itself with
; NMI on. Each NMI counts itself and puts the count into the backdrop colour.
;   $7E:0020 word  NMIs taken
;   $7E:0010 word  $600D once the upload is done
.include "header.inc"
.include "selftest.inc"
.include "spc_tone.inc"

ARAM_DEST  = $0200
TONE_PITCH = $1000
NMIS = $20

.segment "CODE"
reset:
  TONE_BOOT_AND_UPLOAD ARAM_DEST, aram_block, ARAM_BLOCK_LEN
  rep #$30
  .a16
  stz z:NMIS
  REPORT_PASS
  sep #$20
  .a8
  lda #$0F
  sta $2100            ; screen on, full brightness
  lda $4210            ; drop a latched NMI flag
  lda #$80
  sta $4200            ; NMI on
  cli
spin:
  jmp spin

nmi:
  HANDLER_ENTER NMIS
  sep #$20
  .a8
  lda $4210            ; acknowledge
  stz $2121
  lda z:NMIS
  sta $2122
  lsr a
  sta $2122
  HANDLER_RESTORE
  rti

irq:
  rti

; ---- the sound unit's program and data ----
aram_block:
spc_program:           ; at $0200
  TONE_STEADY_PROGRAM spc_program, aram_block

SNES_HEADER "KESTRUNE SPIN MUSIC", 0
SNES_VECTORS reset, nmi, irq, irq, irq
