; Routines for the execution bridge's tests. Each sits at a fixed address
; because the tests enter them there and the hand-written generated
; functions of the tests stand for the bytes at some of them. All code runs
; in native mode with 16-bit A, X and Y unless a routine says otherwise.
.include "header.inc"
.include "selftest.inc"

.macro AT addr
  .res addr - *, $EA
.endmacro

.segment "CODE"
.org $8000
.a16
.i16

reset:
  stp

; ---- $8100: sum of n..1 in A (n in X); RTS ends the routine ------------------
; The inner JSR's RTS must not end a plain run entered at `sum`.
AT $8100
sum:
  lda #$0000            ; $8100
  stx $20               ; $8103
sum_loop:
  jsr sum_add           ; $8105
  dec $20               ; $8108
  bne sum_loop          ; $810A
  rts                   ; $810C
AT $8110
sum_add:
  clc                   ; $8110
  adc $20               ; $8111
  rts                   ; $8113

; ---- $8120: RTL-terminated routine --------------------------------------------
AT $8120
long_routine:
  lda #$1234            ; $8120
  sta $22               ; $8123
  rtl                   ; $8125

; ---- $8140: a WAI between two stores --------------------------------------------
AT $8140
wai_routine:
  lda #$0055            ; $8140
  sta $24               ; $8143
  wai                   ; $8145
  lda #$0066            ; $8146
  sta $26               ; $8149
  rts                   ; $814B

; ---- $8160: interrupt handler with an inner subroutine ----------------------------
AT $8160
irq_handler:
  jsr irq_sub           ; $8160
  rti                   ; $8163
AT $8168
irq_sub:
  lda #$0077            ; $8168
  sta $28               ; $816B
  rts                   ; $816D

; ---- $8180: endless loop (step cap) -------------------------------------------------
AT $8180
spin:
  bra spin              ; $8180

; ---- $81A0: JSL into a routine with a generated body ----------------------------------
AT $81A0
jsl_caller:
  lda #$0005            ; $81A0
  jsl jsl_callee        ; $81A3
  sta $30               ; $81A7
  rts                   ; $81A9
AT $8200
jsl_callee:             ; generated body bank_00_8200_M0X0
  asl a                 ; $8200
  clc                   ; $8201
  adc #$0003            ; $8202
  rtl                   ; $8205

; ---- $8220: a loop in generated code under the deadline -----------------------------
AT $8220
loop_caller:
  ldx #$0000            ; $8220
  jsl loop_callee       ; $8223
  sta $38               ; $8227
  wai                   ; $8229
  rts                   ; $822A
AT $8240
loop_callee:            ; generated body bank_00_8240_M0X0
  lda #$0000            ; $8240
loop_top:
  clc                   ; $8243
  adc #$0007            ; $8244
  sta $3A               ; $8247
  inx                   ; $8249
  cpx #$0040            ; $824A
  bne loop_top          ; $824D
  rtl                   ; $824F

; ---- $8280: generated code calling code without a body ------------------------------
AT $8280
gap_caller:
  lda #$0003            ; $8280
  jsl gap_callee        ; $8283
  sta $36               ; $8287
  rts                   ; $8289
AT $82A0
gap_callee:             ; generated body bank_00_82A0_M0X0
  jsr gap_plain         ; $82A0
  inc a                 ; $82A3
  rtl                   ; $82A4
AT $82C0
gap_plain:              ; no body
  asl a                 ; $82C0
  rts                   ; $82C1

; ---- $8300: a non-local return through a nested interpreter run ---------------------
; skip_caller -> JSL skip_outer (generated) -> JSR skip_middle (no body) ->
; JSR skip_inner (generated), which drops the two return addresses and RTLs
; straight back to skip_caller.
AT $8300
skip_caller:
  lda #$0000            ; $8300
  jsl skip_outer        ; $8303
  sta $34               ; $8307
  rts                   ; $8309
AT $8320
skip_outer:             ; generated body bank_00_8320_M0X0
  jsr skip_middle       ; $8320
  lda #$DEAD            ; $8323
  rtl                   ; $8326
AT $8340
skip_middle:            ; no body
  jsr skip_inner        ; $8340
  lda #$BEEF            ; $8343
  rts                   ; $8346
AT $8360
skip_inner:             ; generated body bank_00_8360_M0X0
  pla                   ; $8360
  pla                   ; $8361
  lda #$0042            ; $8362
  rtl                   ; $8365

; ---- $8380: step-cap bait for a generated call that never returns -----------------
AT $8380
cap_caller:
  lda #$0009            ; $8380
  jsl cap_callee        ; $8383
  sta $3C               ; $8387
  rts                   ; $8389
AT $83A0
cap_callee:             ; generated body bank_00_83A0_M0X0
  jsr spin              ; $83A0
  inc a                 ; $83A3
  rtl                   ; $83A4

; ---- $83C0: endless loops for the quiescent step count ------------------------------
AT $83C0
write_loop:             ; writes every pass: progress restarts the step count
  inc $40               ; $83C0
  bra write_loop        ; $83C2
AT $83D0
read_loop:              ; reads ROM only, but X changes: never idle, never progress
  inx                   ; $83D0
  lda $8000             ; $83D1
  bra read_loop         ; $83D4

RTI_HANDLERS

SNES_HEADER "KESTRUNE BRIDGE CORE", 0
SNES_VECTORS reset, nmi, irq, irq, irq
