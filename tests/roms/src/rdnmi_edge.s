; Reads RDNMI ($4210) once right around the start of vblank, a few clocks
; later each field, and reads it again five lines later: right at the start
; of line 225 the console's flag does not show yet (first read clear, second
; set), for a moment after that a read sees it but leaves it set (both set),
; and from then on a read takes it (first set, second clear). NMI stays off;
; an H+V IRQ on line 224 wakes the CPU from WAI with I set (no handler), and
; a pad of 28, 30, 32 or 34 clocks before the read steps its position by 2
; clocks between the 4-clock steps of HTIME. The counters are latched right
; after the first read, and the position they show sorts each field into one
; of the three cases (line 224 or dots 0-13 of line 225; dot 14; dots 15 and
; on), each of which must give its pair of reads.
;   $7E:0010 word  $600D while every field gave its case's reads, else
;                  $BAD0 + 1 (first case), 2 (second), 3 (third) or 4 (the
;                  latch stood elsewhere)
;   $7E:0020 word  fields done
;   $7E:0028 word  fields of the first case
;   $7E:002A word  fields of the second case
;   $7E:002C word  fields of the third case
.include "header.inc"
.include "selftest.inc"

COUNT  = $20
R1     = $22
R2     = $23
LINE   = $24
DOT    = $26
CASES  = $28
KIND   = $2E
BASE   = 296            ; HTIME of the first field

.segment "CODE"
reset:
  RESET_DP0 $01FF      ; I set from here on: the IRQ only ends WAI
  sta z:COUNT
  sta z:CASES
  sta z:CASES + 2
  sta z:CASES + 4
  sta f:MB_CASE
  lda #RESULT_PASS
  sta f:MB_RESULT
  sep #$20
  .a8
  stz $4200
  lda #224
  sta $4209            ; VTIME
  stz $420A
field:
  rep #$20
  .a16
  lda z:COUNT          ; HTIME = BASE + (count / 4 mod 32)
  lsr a
  lsr a
  and #$001F
  clc
  adc #BASE
  sep #$20
  .a8
  sta $4207
  xba
  sta $4208
  rep #$20
  .a16
  lda z:COUNT          ; pad = count mod 4
  and #$0003
  asl a
  tax
  sep #$20
  .a8
  lda $4211            ; no IRQ left over
  lda #$30
  sta $4200            ; H+V IRQ at line 224, dot HTIME
  wai
  jmp (pads,x)

pads:
  .word pad28, pad30, pad32, pad34
pad28:
  nop
  nop
  bra read
pad30:
  lda $4214
  bra read
pad32:
  lda a:$0000
  bra read
pad34:
  nop
  xba
  bra read

read:
  lda $4210
  sta z:R1
  lda $2137            ; latch the counters
  lda $4211
  stz $4200
  lda $213F            ; the next $213C/$213D reads are the low bytes
  lda $213C
  sta z:DOT
  lda $213C
  and #$01
  sta z:DOT + 1
  lda $213D
  sta z:LINE
  lda $213D
  and #$01
  sta z:LINE + 1
  ldx #200             ; five lines on
:
  dex
  bne :-
  lda $4210
  sta z:R2
  jsr judge
  rep #$20
  .a16
  inc z:COUNT
  sep #$20
  .a8
:
  lda $4212            ; the end of vblank, then the next field
  bmi :-
  jmp field

; Sorts the field into its case and checks its two reads (8-bit A).
judge:
  rep #$20
  .a16
  lda z:LINE
  cmp #224
  beq early
  cmp #225
  bne elsewhere
  lda z:DOT
  cmp #14
  bcc early
  beq window
  ldx #4               ; third case: the first read takes the flag
  ldy #$8000
  lda #3
  bra check
early:
  ldx #0               ; first case: the flag shows only to the second read
  ldy #$0080
  lda #1
  bra check
window:
  ldx #2               ; second case: both reads see it
  ldy #$8080
  lda #2
check:
  inc z:CASES,x
  sta z:KIND
  sep #$20
  .a8
  lda z:R1
  and #$80
  xba
  lda z:R2
  and #$80
  rep #$20
  .a16
  sty z:LINE           ; the expected pair, first read in the high byte
  cmp z:LINE
  beq done
  lda z:KIND
  bra failed
elsewhere:
  lda #4
failed:
  tax
  lda f:MB_RESULT
  cmp #RESULT_PASS
  bne done
  txa
  clc
  adc #RESULT_FAIL
  sta f:MB_RESULT
done:
  sep #$20
  .a8
  rts

  RTI_HANDLERS

SNES_HEADER "KESTRUNE RDNMI EDGE", 0
SNES_VECTORS reset, nmi, irq, nmi, nmi
