; Self-checking branches and jumps. The cycle tests read the harness's cycle
; probe (the cycles of all completed steps) before and after a branch placed
; at a known spot of a page, and compare against the cost of the probe pair
; alone: a taken branch costs 3 cycles, plus 1 in emulation mode when it lands
; in another page; a branch not taken costs 2. Then every conditional branch,
; BRL, JMP/JML forms, JSR/RTS, JSL/RTL and the indexed indirect calls.
.include "header.inc"
.include "selftest.inc"

PROBE     = $7FFF00

T0   = $00              ; probe before the instruction under test
BASE = $10              ; cost of the probe pair alone

; A = cycles since T0, less the probe pair; fails unless it is `n`.
.macro EXPECT_CYCLES n
  lda f:PROBE
  sec
  sbc T0
  sec
  sbc BASE
  cmp #n
  REQUIRE_EQ
.endmacro

; Places the next byte at `offset` from the start of bank 1.
.macro PAD_TO offset
  .res (offset) - (* - bank1_start), $00
.endmacro

.segment "CODE"
reset:
  SELFTEST_RESET
  jml bank1_start

; Called with JSL from bank 1: returns A = $5A5A and its own bank in X.
far_sub:
  .a16
  .i16
  lda #$5A5A
  sep #$10
  phk
  plx                   ; 8-bit pull, X zero-extended
  rep #$10
  rtl

SELFTEST_EXITS

RTI_HANDLERS

.segment "BANK1"
bank1_start:
  ; ---- native mode: the probe pair alone (LDA long + STA dp, 16-bit: 6 + 4)
  CASE 1
  rep #$30
  .a16
  .i16
  lda f:PROBE
  sta T0
  lda f:PROBE
  sec
  sbc T0
  sta BASE
  cmp #10
  REQUIRE_EQ

  ; ---- native, taken, same page: 3
  CASE 2
  clc
  lda f:PROBE
  sta T0
  bcc n_same
  jml fail
n_same:
  EXPECT_CYCLES 3
  CASE 3
  jmp n_cross

  ; ---- native, taken, into the next page: still 3. The page test compares
  ; the target with the address after the branch, so the branch sits a little
  ; before the end of its page.
  PAD_TO $00E0
n_cross:
  clc
  lda f:PROBE
  sta T0
  bcc n_cross_target
  .assert (* - bank1_start) = $00E9, error, "branch must end in page 0"
  jml fail
  PAD_TO $0110
n_cross_target:
  EXPECT_CYCLES 3

  ; ---- emulation mode: 8-bit probe pair (5 + 3)
  CASE 4
  sec
  xce
  .a8
  .i8
  ldx #$FF
  txs
  lda f:PROBE
  sta T0
  lda f:PROBE
  sec
  sbc T0
  sta BASE
  cmp #8
  REQUIRE_EQ

  ; ---- emulation, taken, same page: 3
  CASE_E 5
  clc
  lda f:PROBE
  sta T0
  bcc e_same
  jml fail
e_same:
  EXPECT_CYCLES 3
  CASE_E 6
  jmp e_cross

  ; ---- emulation, taken, into the next page: 4
  PAD_TO $01E0
e_cross:
  clc
  lda f:PROBE
  sta T0
  bcc e_cross_target
  .assert (* - bank1_start) = $01E9, error, "branch must end in page 1"
  jml fail
  PAD_TO $0210
e_cross_target:
  EXPECT_CYCLES 4
  CASE_E 7
  jmp e_back

  ; ---- emulation, BRA back into the previous page: 4
  PAD_TO $02C0
e_back_target:
  EXPECT_CYCLES 4
  CASE_E 8
  jmp e_not_taken
  PAD_TO $0300
e_back:
  lda f:PROBE
  sta T0
  bra e_back_target

  ; ---- emulation, not taken at the end of a page (falling into the next
  ; page costs nothing): 2
  PAD_TO $03F7
e_not_taken:
  sec
  lda f:PROBE
  sta T0
  bcc e_wrong
  .assert (* - bank1_start) = $0400, error, "branch must end its page"
  EXPECT_CYCLES 2
  jmp native_again
e_wrong:
  jml fail

native_again:
  NATIVE_MODE $1FFF

  ; ---- every conditional branch, both ways, on flags from real instructions
  CASE 10
  lda #$0000
  bne bad10
  beq :+
bad10:
  jml fail
: lda #$8000
  bpl bad10
  bmi :+
  bra bad10
: clv
  bvs bad10
  bvc :+
  bra bad10
: sep #$40
  bvc bad10
  bvs :+
  bra bad10
: clc
  bcs bad10
  bcc :+
  bra bad10
: sec
  bcc bad10
  bcs :+
  bra bad10
: lda #$0001
  beq bad10
  bne :+
  bra bad10
: lda #$0001
  bmi bad10

  ; ---- a counted loop
  CASE 11
  ldx #$0005
  ldy #$0000
: iny
  dex
  bne :-
  cpy #$0005
  REQUIRE_EQ

  ; ---- BRL forward and back
  CASE 12
  brl brl_fwd
brl_back:
  brl brl_done
  .res 300, $00
brl_fwd:
  brl brl_back
brl_done:

  ; ---- JMP (abs,X) and JSR (abs,X) read their table in the program bank
  CASE 13
  ldx #$0002
  jmp (.loword(jump_table), x)
jt_bad:
  jml fail
jt_good:
  ldx #$0004
  lda #$0000
  jsr (.loword(call_table), x)
  cmp #$1234
  REQUIRE_EQ

  ; ---- JSR/RTS in the bank, JSL/RTL to bank 0
  CASE 14
  lda #$0000
  jsr near_sub
  cmp #$0077
  REQUIRE_EQ
  ldx #$FFFF
  jsl far_sub
  cmp #$5A5A
  REQUIRE_EQ
  cpx #$0000            ; far_sub ran in bank 0
  REQUIRE_EQ
  sep #$20
  .a8
  phk
  pla
  cmp #$01              ; and we are back in bank 1
  REQUIRE_EQ
  rep #$20
  .a16
  tsx
  cpx #$1FFF            ; the stack is balanced
  REQUIRE_EQ

  ; ---- JML [abs] and JMP (abs) through bank 0 pointers
  CASE 15
  lda #.loword(jml_target)
  sta $40
  lda #.hiword(jml_target)
  sta $42
  jml [$0040]
  jml fail
jml_target:
  lda #.loword(jmp_ind_target)
  sta $44
  jmp ($0044)
  jml fail
jmp_ind_target:
  jml pass

near_sub:
  lda #$0077
  rts

set_1234:
  lda #$1234
  rts

jump_table:
  .word .loword(jt_bad), .loword(jt_good), .loword(jt_bad)
call_table:
  .word .loword(jt_bad), .loword(jt_bad), .loword(set_1234)

.segment "CODE"
SNES_HEADER "INTERP BRANCH TEST", 0
SNES_VECTORS reset, nmi, irq, irq, irq
