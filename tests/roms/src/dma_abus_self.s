; Self-checking: a B-to-A DMA with a decrementing A address that points at
; its own channel's registers ($00:4306 down to $4302). The A bus cannot
; reach them, so the five writes are dropped and the transfer ends after
; its five bytes with the address at $4301 and the count at 0. The B side
; reads the PPU product, $80: had the writes landed, the bank and the A
; address would become $80 and $80xx and the count $8080 again on every
; pass down to $4306, for ever.
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  SELFTEST_RESET
  sep #$20
  .a8
  CASE 1
  .a8
  lda #$80
  sta $211B
  stz $211B            ; M7A = $0080
  lda #$01
  sta $211C            ; M7B = 1: $2134 reads $80
  lda #$90             ; B to A, decrementing, mode 0
  sta $4300
  lda #$34
  sta $4301
  ldx #$4306
  stx $4302
  stz $4304
  ldx #5
  stx $4305
  lda #$01
  sta $420B
  ldx $4302
  cpx #$4301
  REQUIRE_EQ
  ldx $4305
  REQUIRE_EQ
  lda $4304
  REQUIRE_EQ
  jmp pass

nmi:
irq:
  rti
  SELFTEST_EXITS

SNES_HEADER "KESTRUNE DMA ABUS OWN", 0
SNES_VECTORS reset, nmi, irq, irq, irq
