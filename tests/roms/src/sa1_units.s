; The SA-1's units driven by its own program: a normal DMA from ROM to
; I-RAM and its flag in $2301, the variable-length bit reader in fixed and
; auto-increment modes, character conversion 2 from the bitmap registers,
; and the 4bpp and 2bpp bitmap views of BW-RAM. The SA-1 leaves its results
; in I-RAM $3100-$31FF and interrupts the S-CPU, which copies them to work
; RAM and checks them against the values worked out by hand below.
;   $7E:0010 word      $600D on pass, $BAD0 + index of the first wrong byte
;   $7E:0200 256 bytes I-RAM $3100-$31FF
;   $7E:0116 byte      1 once the handler ran
; The backdrop turns green on pass, red on failure.
.include "header.inc"
.include "selftest.inc"
.include "verdict.inc"
.include "sa1.inc"

DONE = $0116
N_CHECKED = $64

.segment "CODE"
reset:
  SELFTEST_RESET
  sep #$20
  .a8
  BACKDROP_ONLY
  stz $4200
  stz DONE
  SA1_RESET_VECTOR sa1_main
  lda #$80
  sta $2201
  stz $2224
  stz $2200
  cli
wait:
  wai
  lda DONE
  beq wait
  sei
  CHECK_AND_SHOW $0200, expected, N_CHECKED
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
  lda #$80
  sta $2202
  ldx #0
copy:
  lda $3100,x
  sta $0200,x
  inx
  cpx #$100
  bne copy
  lda #1
  sta DONE
  rep #$30
  plx
  pla
nmi:
  rti

sa1_main:
  SA1_ENTRY
  lda #$80
  sta $2227
  stz $2225
  ; DMA: 16 ROM bytes to I-RAM $3100
  lda #$80
  sta $2230
  lda #16
  sta $2238
  stz $2239
  lda #<dmadata
  sta $2232
  lda #>dmadata
  sta $2233
  stz $2234
  stz $2235
  lda #$01
  sta $2236
  nop
  nop
  nop
  nop
  lda $2301
  sta $3110
  lda #$20
  sta $220B
  lda $2301
  sta $3111
  stz $2230
  ; bit reader over `bits`
  lda #<bits
  sta $2259
  lda #>bits
  sta $225A
  stz $225B
  lda $230C
  sta $3120
  lda $230D
  sta $3121
  lda #$04
  sta $2258
  lda $230C
  sta $3122
  lda $230D
  sta $3123
  lda #$00
  sta $2258
  lda $230C
  sta $3124
  lda #$03
  sta $2258
  lda $230C
  sta $3125
  stz $225B
  lda #<bits
  sta $2259
  lda #$85
  sta $2258
  lda $230D
  sta $3126
  lda $230C
  sta $3127
  lda $230D
  sta $3128
  lda $230C
  sta $3129
  ; character conversion 2 into I-RAM $3140, 4bpp
  lda #$01
  sta $2231
  lda #$A0
  sta $2230
  lda #$40
  sta $2235
  lda #$01
  sta $2236
  stz $2237
  ldx #0
row0:
  txa
  inc a
  sta $2240,x
  inx
  cpx #8
  bne row0
  lda #$0F
  sta $2248
  stz $2249
  stz $224A
  stz $224B
  stz $224C
  stz $224D
  stz $224E
  lda #$05
  sta $224F
  ldx #0
row2:
  txa
  clc
  adc #$08
  sta $2240,x
  inx
  cpx #8
  bne row2
  stz $2230
  ; bitmap view, over bytes cleared first
  lda #0
  sta $400000
  sta $400001
  stz $223F
  lda #$0C
  sta $600000
  lda #$0B
  sta $600001
  lda #$80
  sta $223F
  lda #$02
  sta $600007
  lda $400000
  sta $3160
  lda $400001
  sta $3161
  lda $600007
  sta $3162
  stz $223F
  lda $600001
  sta $3163
  lda #$81
  sta $2209
idle:
  bra idle

.segment "RODATA"
dmadata:
  .byte $11, $22, $33, $44, $55, $66, $77, $88, $99, $AA, $BB, $CC, $DD, $EE, $FF, $01
bits:
  .byte $5A, $C3, $96, $F0, $0F, $A5, $3C, $E1
expected:
  ; $3100: the DMA'd bytes, then $2301 with the DMA flag and after $220B
  .byte $11, $22, $33, $44, $55, $66, $77, $88, $99, $AA, $BB, $CC, $DD, $EE, $FF, $01
  .byte $20, $00
  .res 14, 0
  ; $3120: bits 0-7 and 8-15 of 96C35A; 4-11 and 12-19 after 4 bits;
  ; 4-11 of 0FF096 after 16 more; 7-14 after 3 more; auto mode from the
  ; start, width 5: 8-15, then 5-12, 13-20, then 2-9 of F096C3
  .byte $5A, $C3, $35, $6C, $09, $E1, $C3, $1A, $B6, $B0
  .res 22, 0
  ; $3140: 4bpp rows in planar form: row 0 pixels 1..8 (planes 0, 1 at
  ; $3140, planes 2, 3 at $3150), row 1 pixels 15,0,0,0,0,0,0,5, row 2
  ; pixels 8..15
  .byte $AA, $66, $81, $80, $55, $33
  .res 10, 0
  .byte $1E, $01, $81, $80, $0F, $FF
  .res 10, 0
  ; $3160: BW-RAM bytes 0 and 1 after the bitmap writes (4bpp pixels C, B;
  ; 2bpp pixel 7 = 2), pixel 7 read back at 2bpp, pixel 1 at 4bpp
  .byte $BC, $80, $02, $0B

.segment "HEADER"
  .byte "KESTRUNE SA-1 UNITS  "
  .byte $23, $35, $06, $03, $01, $33, $00
  .word $FFFF, $0000

SNES_VECTORS reset, nmi, irq, irq, irq
