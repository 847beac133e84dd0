; The SA-1 computes and tells the S-CPU by IRQ. The S-CPU points the SA-1's
; reset vector at `sa1_main`, enables the SA-1's IRQ line to itself and
; releases the SA-1, then sleeps. The SA-1 opens its I-RAM for writing and
; leaves in I-RAM: a product of two negative operands, a division and a
; 40-bit sum of products from the arithmetic unit, the overflow flag, and
; F(24) from a loop of its own; it stores $5A in BW-RAM and raises the
; S-CPU's IRQ with message 1. (The operands keep every result and dividend
; non-negative: for a negative product the reference machine also fills the
; fifth result byte, and it truncates a negative quotient toward zero where
; the chip keeps the remainder unsigned; the unit tests hold those cases.) The S-CPU's IRQ handler acknowledges it, copies the results to
; work RAM and checks them against the values worked out by hand below.
;   $7E:0010 word     $600D on pass, $BAD0 + index of the first wrong byte
;   $7E:0100 18 bytes I-RAM $3000-$3011 (product, quotient and remainder, sum,
;                     overflow, F(24))
;   $7E:0112 byte     BW-RAM $6000 as the S-CPU reads it
;   $7E:0113 byte     $2300 read in the IRQ handler (IRQ flag, message 1)
;   $7E:0114 byte     IRQs taken
;   $7E:0116 byte     1 once the handler ran
; The backdrop turns green on pass, red on failure.
.include "header.inc"
.include "selftest.inc"
.include "verdict.inc"
.include "sa1.inc"

RESULTS   = $0100
BW_COPY   = $0112
STATUS    = $0113
IRQS      = $0114
DONE      = $0116
N_CHECKED = 20

.segment "CODE"
reset:
  SELFTEST_RESET
  sep #$20
  .a8
  BACKDROP_ONLY
  stz $4200
  stz DONE
  stz IRQS
  SA1_RESET_VECTOR sa1_main
  lda #$80
  sta $2201            ; the SA-1 may interrupt the S-CPU
  stz $2224            ; S-CPU BW-RAM window: bank 0
  stz $2200            ; release the SA-1
  cli
wait:
  wai
  lda DONE
  beq wait
  sei
  CHECK_AND_SHOW RESULTS, expected, N_CHECKED
forever:
  bra forever

irq:
  rep #$30
  .a16
  .i16
  pha
  phx
  sep #$20
  .a8
  lda $2300
  sta STATUS
  lda #$80
  sta $2202            ; acknowledge
  ldx #0
copy:
  lda $3000,x
  sta RESULTS,x
  inx
  cpx #18
  bne copy
  lda $6000
  sta BW_COPY
  inc IRQS
  lda #1
  sta DONE
  rep #$30
  plx
  pla
nmi:
  rti

; ---- the SA-1's program ----
sa1_main:
  SA1_ENTRY
  rep #$20
  .a16
  lda #$0000
  tcd                  ; direct page in I-RAM
  sep #$20
  .a8
  lda #$80
  sta $2227            ; BW-RAM writable by the SA-1
  stz $2225            ; SA-1 BW-RAM window: bank 0
  ; -1234 x -56
  stz $2250
  rep #$20
  .a16
  lda #.loword(-1234)
  sta $2251
  lda #.loword(-56)
  sta $2253
  nop
  nop
  nop
  lda $2306
  sta $3000
  lda $2308
  sta $3002
  sep #$20
  .a8
  lda $230A
  sta $3004
  ; 1000 / 7
  lda #$01
  sta $2250
  rep #$20
  .a16
  lda #1000
  sta $2251
  lda #7
  sta $2253
  nop
  nop
  nop
  lda $2306
  sta $3005
  lda $2308
  sta $3007
  sep #$20
  .a8
  lda $230A
  sta $3009
  ; sum of (1000 k)^2 for k = 1..30
  lda #$02
  sta $2250
  rep #$20
  .a16
  ldx #30
  lda #1000
sum:
  sta $2251
  sta $2253
  nop
  nop
  clc
  adc #1000
  dex
  bne sum
  nop
  nop
  nop
  lda $2306
  sta $300A
  lda $2308
  sta $300C
  sep #$20
  .a8
  lda $230A
  sta $300E
  lda $230B
  sta $300F
  ; F(24) by the processor itself
  rep #$20
  .a16
  ldy #23
  stz $40              ; I-RAM $3040: direct page $00 is I-RAM $3000
  lda #1
fib:
  tax
  clc
  adc $40
  stx $40
  dey
  bne fib
  sta $3010
  sep #$20
  .a8
  lda #$5A
  sta $6000
  lda #$81
  sta $2209            ; IRQ to the S-CPU, message 1
sa1_idle:
  bra sa1_idle

.segment "RODATA"
expected:
  .byte $F0, $0D, $01, $00, $00   ; -1234 x -56 = 69104
  .byte $8E, $00, $06, $00, $00   ; 1000 / 7: quotient 142, remainder 6
  .byte $C0, $D9, $8F, $33, $02   ; 1,000,000 x 9455 = 9,455,000,000
  .byte $00                       ; no overflow
  .byte $20, $B5                  ; F(24) = 46368
  .byte $5A                       ; BW-RAM
  .byte $81                       ; $2300: IRQ flag, message 1

.segment "HEADER"
  .byte "KESTRUNE SA-1 TEST   "
  .byte $23            ; map mode: SA-1
  .byte $35            ; ROM + SA-1 + RAM + battery
  .byte $06            ; ROM size: 64 KiB
  .byte $03            ; BW-RAM: 8 KiB
  .byte $01            ; region: North America
  .byte $33            ; developer id: extended
  .byte $00            ; version
  .word $FFFF          ; checksum complement (romfix)
  .word $0000          ; checksum (romfix)

SNES_VECTORS reset, nmi, irq, irq, irq
