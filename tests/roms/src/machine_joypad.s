; Joypad self-check. The harness holds pad 1 at B + Right + A + R (mask
; $0981: B bit 0, Right bit 7, A bit 8, R bit 11) from the first frame on.
; Case 1: the auto-joypad read at vblank gives $4218 = $90 (A, R) and
;         $4219 = $81 (B, Right); $421A-$421D read 0.
; Case 2: after a strobe, sixteen serial reads of $4016 give the mask in
;         read order (first read = bit 0), bits 12-15 zero.
; Case 3: the seventeenth serial read gives 1.
; Case 4: $4017 (pad 2, nothing held) gives sixteen zeros.
; Result in the mailbox: $600D, or $BAD0 + the failing case.
.include "header.inc"
.include "selftest.inc"

PAD_MASK   = $0981
AUTO_LO    = $90
AUTO_HI    = $81

.segment "ZEROPAGE"
serial_word: .res 2
frames:      .res 1

.segment "CODE"
reset:
  RESET_NATIVE $01FF
  lda #$0000
  tcd
  sta f:MB_RESULT
  sta f:MB_CASE
  sep #$20
  .a8
  stz frames

  ; ---- case 1: auto-joypad read ----
  lda #1
  sta f:MB_CASE
  lda #$81             ; NMI on, auto-joypad read on
  sta $4200
  cli
wait_two_frames:       ; the second vblank's read is complete and stable
  wai
  lda frames
  cmp #2
  bcc wait_two_frames
wait_auto_done:
  lda $4212
  and #$01
  bne wait_auto_done
  lda $4218
  cmp #AUTO_LO
  bne fail
  lda $4219
  cmp #AUTO_HI
  bne fail
  lda $421A
  ora $421B
  ora $421C
  ora $421D
  bne fail
  lda #$80             ; auto-read off (NMI stays on): the serial reads are ours
  sta $4200

  ; ---- case 2: sixteen serial reads ----
  lda #2
  sta f:MB_CASE
  lda #1
  sta $4016
  stz $4016
  rep #$20
  .a16
  stz serial_word
  ldx #16
serial_loop:
  sep #$20
  .a8
  lda $4016
  lsr a                ; data line 1 into carry
  rep #$20
  .a16
  ror serial_word      ; first read ends in bit 0 after sixteen shifts
  dex
  bne serial_loop
  lda serial_word
  cmp #PAD_MASK
  bne fail

  ; ---- case 3: past the sixteenth read ----
  sep #$20
  .a8
  lda #3
  sta f:MB_CASE
  lda $4016
  and #$01
  cmp #$01
  bne fail

  ; ---- case 4: pad 2 holds nothing ----
  lda #4
  sta f:MB_CASE
  lda #1
  sta $4016
  stz $4016
  ldx #16
pad2_loop:
  lda $4017
  and #$01
  bne fail
  dex
  bne pad2_loop

  rep #$20
  .a16
  REPORT_PASS
  bra forever

fail:                  ; entered with either accumulator width
  rep #$20
  .a16
  lda f:MB_CASE
  and #$00FF
  ora #RESULT_FAIL
  sta f:MB_RESULT
  IDLE_FOREVER

nmi:                   ; keeps A: only its low byte is touched
  sep #$20
  .a8
  pha
  lda $4210            ; acknowledge
  inc frames
  pla
  rti

irq:
  rti

SNES_HEADER "KESTRUNE JOYPAD TEST", 0
SNES_VECTORS reset, nmi, irq, irq, irq
