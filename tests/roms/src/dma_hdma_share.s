; Self-checking: a general DMA on a channel that also runs indirect HDMA.
; The two share the count register, which HDMA reloads with its data
; address at every table entry; the console lets HDMA win the channel, so
; the general transfer stops at the channel's next HDMA line.
;   channel 0: indirect HDMA, mode 0, to WMDATA; table in ROM with two
;   128-line entries whose data lies in ROM at $00:FF00 (HDMA reading work
;   RAM into WMDATA is no transfer the console can make). The same registers as a
;   general DMA: A to B, fixed source (the table's first byte, $80), to
;   WMDATA at $7F:0000, 65,536 bytes.
;   case 1  the DMA started: $7F:0000 holds $80
;   case 2  it stopped within the frame: $7F:1000 keeps its $EE marker
;           (an uninterrupted DMA fills all 64 KiB of bank $7F)
.include "header.inc"
.include "selftest.inc"

.segment "CODE"
reset:
  SELFTEST_RESET
  sep #$20
  .a8
  lda #$EE
  sta f:$7F1000
  lda #$00
  sta f:$7F0000
  lda #$48             ; HDMA indirect; as DMA: A to B, fixed, mode 0
  sta $4300
  lda #$80
  sta $4301            ; WMDATA
  ldx #.loword(table)
  stx $4302
  lda #^table
  sta $4304
  stz $4307            ; indirect bank
  WAIT_VBLANK_START
  lda #$01
  sta $420C
vbl:
  lda $4212            ; until the frame's first line: HDMA set up
  bmi vbl
  ldx #$0000
  stx $2181
  lda #$01
  sta $2183            ; port at $7F:0000
  ldx #$0000
  stx $4305            ; 65,536 bytes
  lda #$01
  sta $420B
  stz $420C
  CASE 1
  .a8
  lda f:$7F0000
  cmp #$80
  REQUIRE_EQ
  CASE 2
  .a8
  lda f:$7F1000
  cmp #$EE
  REQUIRE_EQ
  jmp pass

nmi:
irq:
  rti
  SELFTEST_EXITS

table:
  .byte $80
  .word $FF00
  .byte $80
  .word $FF00
  .byte $00

SNES_HEADER "KESTRUNE DMA SHARED", 0
SNES_VECTORS reset, nmi, irq, irq, irq
