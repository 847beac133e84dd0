; HDMA tables for the draw hook's replay. Each NMI programs three channels
; and enables channels 0 and 1 through HDMAEN; the main program, once awake
; in the frame, enables channel 2 as well (a mid-frame HDMAEN write), so the
; frame is drawn with all three.
;   ch0  direct,   mode 0 -> $2126 (WH0), table in ROM:
;        $83 $10 $11 $12 | $02 $20 | $81 $30 | $00
;        lines 0-2 write $10 $11 $12 (repeat), line 3 $20, line 4 holds,
;        line 5 $30, then the table ends.
;   ch1  indirect, mode 1 -> $2128/$2129 (WH2/WH3), table at $7E:0400:
;        $02 ->$7E:0500 | $82 ->$7E:0510 | $00
;        line 0 $40/$41, line 1 holds, lines 2-3 $50/$51 then $52/$53.
;   ch2  direct,   mode 2 -> $210D twice (BG1HOFS), table in ROM:
;        $01 $34 $12 | $00: line 0 only.
;   The V-count IRQ starts at line 100; its handler counts itself and moves
;   the line to 150 and back, so each drawn frame takes it twice.
;   $7E:0020 word  NMIs taken
;   $7E:0028 word  IRQs taken
;   $7E:002A byte  the V-count line the next IRQ is set for
.include "header.inc"
.include "selftest.inc"

NMI_COUNT = $0020
IRQ_COUNT = $0028
IRQ_LINE  = $002A

.segment "CODE"
reset:
  RESET_DP0 $01FF
  sta NMI_COUNT
  sta IRQ_COUNT
  ; the indirect table and its data go to work RAM
  ldx #.loword(ind_table)
  ldy #$0400
  lda #ind_table_end - ind_table - 1
  mvn #^ind_table, #$7E
  ldx #.loword(ind_data0)
  ldy #$0500
  lda #1
  mvn #^ind_data0, #$7E
  ldx #.loword(ind_data1)
  ldy #$0510
  lda #3
  mvn #^ind_data1, #$7E
  phk
  plb
  sep #$20
  .a8
  lda #100
  sta IRQ_LINE
  sta $4209
  stz $420A
  lda #$A0
  sta $4200            ; NMI and V-count IRQ on (I stays set)
main:
  wai
  lda #$07
  sta $420C            ; channel 2 joins in mid-frame
  bra main

nmi:
  HANDLER_ENTER NMI_COUNT
  sep #$20
  .a8
  stz $4300            ; ch0: direct, mode 0
  lda #$26
  sta $4301
  ldx #.loword(table0)
  stx $4302
  lda #^table0
  sta $4304
  lda #$41             ; ch1: indirect, mode 1
  sta $4310
  lda #$28
  sta $4311
  ldx #$0400
  stx $4312
  lda #$7E
  sta $4314
  sta $4317            ; indirect bank
  lda #$02             ; ch2: direct, mode 2
  sta $4320
  lda #$0D
  sta $4321
  ldx #.loword(table2)
  stx $4322
  lda #^table2
  sta $4324
  lda #$03
  sta $420C
  lda $4210
  HANDLER_RESTORE
  rti

irq:
  rep #$30
  .a16
  .i16
  pha
  phd
  lda #$0000
  tcd
  inc IRQ_COUNT
  sep #$20
  .a8
  lda IRQ_LINE
  cmp #100
  beq :+
  lda #100
  bra :++
: lda #150
: sta IRQ_LINE
  sta $4209
  lda $4211
  rep #$30
  pld
  pla
  rti

.segment "RODATA"
table0:
  .byte $83, $10, $11, $12
  .byte $02, $20
  .byte $81, $30
  .byte $00
table2:
  .byte $01, $34, $12
  .byte $00
ind_table:
  .byte $02
  .word $0500
  .byte $82
  .word $0510
  .byte $00
ind_table_end:
ind_data0:
  .byte $40, $41
ind_data1:
  .byte $50, $51, $52, $53

SNES_HEADER "KESTRUNE DMA HDMA", 0
SNES_VECTORS reset, nmi, irq, irq, irq
