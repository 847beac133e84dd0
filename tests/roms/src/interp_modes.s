; Self-checking mode switches and interrupts. Starts in emulation mode (as
; after reset): the stack wraps in page 1, PLP and REP cannot clear M or X,
; TXS keeps S in page 1; NMI, IRQ, BRK and COP enter through the emulation
; vectors with a 3-byte frame (B clear for NMI/IRQ, set for BRK) and RTI
; leaves S as it was. Then native mode: XCE, REP/SEP with X = 1 truncating
; the index registers, 4-byte frames from bank 1 returning to bank 1, and WAI
; ended by an IRQ that I masks. Interrupts are raised through the harness's
; doorbell at $7F:FF10 (1 = NMI, 2 = IRQ), taken before the next instruction.
.include "header.inc"
.include "selftest.inc"

DOORBELL  = $7FFF10

MODE_E    = $7E0200     ; 1 while the test runs in emulation mode
NMI_COUNT = $7E0202
IRQ_COUNT = $7E0204
BRK_COUNT = $7E0206
COP_COUNT = $7E0208
NMI_P     = $7E020A     ; P as the NMI frame holds it
S_SAVE    = $0300       ; S before a test, bank 0 (DB stays 0)

; Emulation mode: fails unless the 8-bit counter at `adr` holds `n`.
.macro COUNT_IS adr, n
  lda f:adr
  cmp #n
  REQUIRE_EQ
.endmacro

.segment "CODE"
reset:
  .a8
  .i8
  sei
  lda #1
  sta f:MODE_E
  lda #0
  sta f:NMI_COUNT
  sta f:IRQ_COUNT
  sta f:BRK_COUNT
  sta f:COP_COUNT
  sta f:MB_RESULT
  sta f:MB_RESULT + 1

  ; ---- the stack wraps within page 1
  CASE_E 1
  ldx #$00
  txs                   ; S = $0100
  lda #$AB
  pha                   ; written at $00:0100, S -> $01FF
  tsx
  cpx #$FF
  REQUIRE_EQ
  lda f:$000100
  cmp #$AB
  REQUIRE_EQ
  pla
  tsx
  cpx #$00
  REQUIRE_EQ

  ; ---- TXS keeps S in page 1
  CASE_E 2
  ldx #$80
  txs
  rep #$20              ; no effect in emulation mode
  tsc                   ; A = S as 16 bits
  xba
  cmp #$01
  REQUIRE_EQ
  ldx #$FF
  txs

  ; ---- PLP and REP cannot clear M or X
  CASE_E 3
  lda #$00
  pha
  plp
  php
  pla
  and #$30
  cmp #$30
  REQUIRE_EQ
  rep #$30
  php
  pla
  and #$30
  cmp #$30
  REQUIRE_EQ
  sei                   ; the PLP above cleared I

  ; ---- NMI: 3-byte frame, B clear, S restored
  CASE_E 4
  tsx
  stx S_SAVE
  lda #1
  sta f:DOORBELL
  nop                   ; the NMI is taken before this
  COUNT_IS NMI_COUNT, 1
  lda f:NMI_P
  and #$10
  REQUIRE_EQ
  tsx
  cpx S_SAVE
  REQUIRE_EQ

  ; ---- BRK through $FFFE with B set; resumes after the signature byte
  CASE_E 5
  brk
  .byte $00
  COUNT_IS BRK_COUNT, 1
  COUNT_IS IRQ_COUNT, 0
  tsx
  cpx S_SAVE
  REQUIRE_EQ

  ; ---- IRQ through $FFFE with B clear
  CASE_E 6
  lda #2
  sta f:DOORBELL
  nop                   ; masked: nothing happens
  COUNT_IS IRQ_COUNT, 0
  cli                   ; taken after CLI
  nop
  sei
  COUNT_IS IRQ_COUNT, 1
  COUNT_IS BRK_COUNT, 1
  tsx
  cpx S_SAVE
  REQUIRE_EQ

  ; ---- COP through $FFF4
  CASE_E 7
  cop $00
  COUNT_IS COP_COUNT, 1
  tsx
  cpx S_SAVE
  REQUIRE_EQ

  ; ---- into native mode: M and X stay set
  CASE_E 8
  lda #0
  sta f:MODE_E
  clc
  xce
  bcs :+                ; C holds the old E
  jml fail
: php
  pla
  and #$30
  cmp #$30
  REQUIRE_EQ
  rep #$30
  .a16
  .i16
  ldx #$1FFF
  txs

  ; ---- SEP #$10 truncates X and Y; REP #$10 does not restore them
  CASE 9
  ldx #$1234
  ldy #$ABCD
  sep #$10
  .i8
  rep #$10
  .i16
  cpx #$0034
  REQUIRE_EQ
  cpy #$00CD
  REQUIRE_EQ
  lda #$1280
  sep #$10
  .i8
  tax                   ; 8-bit X takes the low byte
  rep #$10
  .i16
  cpx #$0080
  REQUIRE_EQ
  sep #$20
  .a8
  lda #$FF
  rep #$20
  .a16
  cmp #$12FF            ; B survived the width changes
  REQUIRE_EQ

  ; ---- native interrupts from bank 1 return to bank 1
  CASE 10
  jml bank1_tests

native_done:
  .a16
  .i16
  ; ---- WAI ended by an IRQ that I masks: no entry until CLI
  CASE 12
  sep #$20
  .a8
  sei
  lda #2
  sta f:DOORBELL
  wai
  lda f:IRQ_COUNT
  cmp #1                ; still only the emulation-mode IRQ
  REQUIRE_EQ
  cli
  nop
  sei
  lda f:IRQ_COUNT
  cmp #2
  REQUIRE_EQ
  rep #$20
  .a16

  ; ---- back into emulation mode: S to page 1, X and Y truncated
  CASE 13
  ldx #$1234
  sec
  xce
  .a8
  .i8
  tsx
  cpx #$FF              ; S was $1FFF
  REQUIRE_EQ
  tsc
  xba
  cmp #$01
  REQUIRE_EQ
  NATIVE_MODE $1FFF

  jml pass

SELFTEST_EXITS

; ---- handlers: 8-bit A is safe in both modes, RTI restores the widths
nmi:
  sep #$20
  .a8
  lda 1,s               ; P as pushed
  sta f:NMI_P
  lda f:NMI_COUNT
  inc a
  sta f:NMI_COUNT
  rti

irq:
  sep #$20
  .a8
  lda f:MODE_E
  beq @irq
  lda 1,s
  and #$10              ; B: BRK shares this vector in emulation mode
  bne brk_handler
@irq:
  lda f:IRQ_COUNT
  inc a
  sta f:IRQ_COUNT
  rti

brk_handler:
  sep #$20
  .a8
  lda f:BRK_COUNT
  inc a
  sta f:BRK_COUNT
  rti

cop_handler:
  sep #$20
  .a8
  lda f:COP_COUNT
  inc a
  sta f:COP_COUNT
  rti

.segment "BANK1"
bank1_tests:
  .a16
  .i16
  tsx
  stx S_SAVE
  sep #$20
  .a8
  lda #1
  sta f:DOORBELL
  nop
  lda f:NMI_COUNT
  cmp #2
  REQUIRE_EQ
  lda f:NMI_P
  and #$10              ; native frame: bit 4 is the X flag (clear here)
  REQUIRE_EQ
  brk
  .byte $00
  lda f:BRK_COUNT
  cmp #2
  REQUIRE_EQ
  cop $00
  lda f:COP_COUNT
  cmp #2
  REQUIRE_EQ
  phk
  pla
  cmp #$01              ; still in bank 1
  REQUIRE_EQ
  rep #$20
  .a16
  tsx
  cpx S_SAVE
  REQUIRE_EQ
  CASE 11
  jml native_done

.segment "CODE"
SNES_HEADER "INTERP MODES", 0
SNES_VECTORS reset, nmi, irq, brk_handler, cop_handler
