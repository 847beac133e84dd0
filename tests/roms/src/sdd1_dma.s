; S-DD1 decompression through the S-CPU's DMA. Three blocks compressed by
; the tests' encoder (tests/snes/sdd1/sdd1_test_encoder.h) with headers $00
; (bit-plane pairs, context bits 0), $90 (bit-plane type 2, context bits 1)
; and $F0 (linear bytes, context bits 3) lie in bank $01, which the chip's
; first bank register shows at $C0:8000 and up. For each, the program
; enables and arms DMA channel 0 in the chip, moves 256 bytes from the
; block's $C0 address to work RAM through WMDATA and checks them against the
; block's plain bytes, kept beside it. The channel holds its A address, as
; the reference machine serves only a channel whose current address is the
; block's.
;   $7E:0010 word      $600D on pass, $BAD0 + the block whose bytes differ
;   $7E:0014 byte      $4801 after the last block (0: the chip disarmed it)
;   $7E:2000 3 x 256   the decompressed blocks
; The backdrop turns green on pass, red on failure.
.include "header.inc"
.include "selftest.inc"
.include "verdict.inc"

.macro C0_ADDRESS label
  .faraddr $C00000 | .loword(label)
.endmacro

.segment "CODE"
reset:
  SELFTEST_RESET
  sep #$20
  .a8
  BACKDROP_ONLY
  stz $4200
  stz $4804            ; first megabyte at $C0-$CF
  lda #$01
  sta $4800            ; channel 0 may decompress
  ldx #0               ; block number x 3
  ldy #$2000           ; work RAM target
block:
  sty $2181
  stz $2183
  lda #$08
  sta $4300            ; A to B, one register, the A address held
  lda #$80
  sta $4301            ; WMDATA
  lda sources,x
  sta $4302
  lda sources + 1,x
  sta $4303
  lda sources + 2,x
  sta $4304
  stz $4305
  lda #$01
  sta $4306            ; 256 bytes
  sta $4801            ; armed
  sta $420B
  rep #$20
  .a16
  tya
  clc
  adc #$0100
  tay
  sep #$20
  .a8
  inx
  inx
  inx
  cpx #9
  bne block
  lda $4801
  sta $0014
  ; compare
  ldx #0
cmp0:
  lda f:plain0,x
  cmp f:$7E2000,x
  bne bad0
  lda f:plain1,x
  cmp f:$7E2100,x
  bne bad1
  lda f:plain2,x
  cmp f:$7E2200,x
  bne bad2
  inx
  cpx #256
  bne cmp0
  ldx #$FFFF
  bra verdict
bad0:
  ldx #0
  bra verdict
bad1:
  ldx #1
  bra verdict
bad2:
  ldx #2
verdict:
  SHOW_VERDICT
forever:
  bra forever
  RTI_HANDLERS

sources:
  C0_ADDRESS packed0
  C0_ADDRESS packed1
  C0_ADDRESS packed2

.segment "BANK1"
packed0:
  .byte $0A, $1E, $B2, $00, $00, $00, $2B, $B3, $00, $00, $3A, $20, $02, $02, $C8, $20
  .byte $74, $00, $17, $80, $41, $A8, $0A, $2F, $C0, $0D, $AA, $17, $0C, $02, $01, $3F
  .byte $0D, $07, $61, $0F, $81, $3C, $86, $C8, $09, $40, $00, $00, $00
packed1:
  .byte $90, $22, $DB, $73, $8B, $AF, $47, $7E, $E5, $AD, $EA, $BC, $E4, $1F, $8E, $1D
  .byte $48, $F8, $EF, $C3, $EB, $F4, $EF, $33, $A9, $C2, $E5, $C3, $F3, $CC, $EF, $03
  .byte $F1, $D8, $90, $E3, $DE, $4E, $C7, $CA, $77, $65, $FB, $C3, $88, $E4, $75, $FC
  .byte $C7, $BE, $F0, $3E, $E3, $02, $91, $CC, $27, $D5, $C1, $33, $A1, $B2, $87, $1E
  .byte $0B, $69, $A9, $85, $F1, $7D, $04, $3F, $4D, $57, $86, $FF, $5D, $AF, $9C, $EB
  .byte $F0, $66, $DF, $42, $3D, $8A, $6A, $42, $F2, $1D, $4A, $51, $B8, $5D, $B4, $22
  .byte $B5, $35, $34, $48, $FD, $3C, $F4, $CA, $FA, $E1, $E8, $69, $FE, $F1, $7C, $5A
  .byte $FD, $E2, $3F, $B4, $2E, $C4, $78, $56, $74, $80, $76, $85, $06, $2B, $72, $C9
  .byte $55, $48, $C4, $83, $F9, $ED, $57, $46, $FD, $96, $EF, $F6, $95, $F7, $E7, $7F
  .byte $15, $B7, $C5, $EE, $F1, $DA, $34, $3B, $1C, $DF, $22, $4F, $DC, $55, $7F, $C2
  .byte $7B, $37, $9D, $6B, $3F, $E6, $E4, $60, $07, $9D, $0F, $C6, $C7, $D7, $44, $B9
  .byte $D9, $E9, $81, $F3, $F1, $E3, $6F, $5A, $5B, $70, $CB, $15, $8C, $77, $B3, $B2
  .byte $DE, $F0, $14, $E0, $FC, $7F, $01, $F3, $BE, $80, $58, $2B, $41, $78, $F0, $99
  .byte $D0, $2E, $FD, $BA, $70, $7E, $78, $7B, $B7, $70, $C2, $CF, $A1, $D1, $2B, $C1
  .byte $FD, $30, $EB, $FF, $1F, $4A, $ED, $73, $E0, $EB, $B8, $3C, $74, $1C, $32, $7B
  .byte $F9, $97, $58, $36, $FE, $4F, $1C, $17, $3F, $75, $74, $EE, $1C, $B5, $F0, $C8
  .byte $EB, $E3, $BB, $93, $2D, $F8, $78, $50, $AF, $3F, $0B, $B2, $00, $00
packed2:
  .byte $F0, $00, $03, $3E, $BF, $FE, $7F, $9F, $AA, $C6, $CF, $1F, $FE, $56, $88, $21
  .byte $00, $15, $FF, $A6, $BD, $20, $84, $C1, $08, $31, $E0, $00, $E6, $20, $8F, $86
  .byte $01, $48, $00, $5D, $FB, $FF, $86, $7C, $A7, $00, $80, $25, $A3, $F3, $C7, $30
  .byte $F0, $53, $18, $77, $DF, $30, $BD, $94, $16, $01, $1D, $E9, $62, $CE, $82, $B0
  .byte $BB, $BE, $B7, $1F, $74, $0F, $85, $5F, $FF, $DC, $DC, $B8, $81, $A8, $26, $B7
  .byte $FE, $FC, $77, $03, $3A, $83, $94, $4F, $AC, $EC, $2F, $61, $14, $5B, $FB, $7F
  .byte $D7, $70, $78, $35, $40, $00, $00
plain0:
  .byte $F0, $00, $F0, $00, $F0, $00, $F0, $00, $F0, $00, $F0, $00, $F0, $00, $F0, $00
  .byte $F0, $03, $F0, $03, $F0, $03, $F0, $03, $F0, $03, $F0, $03, $F0, $03, $F0, $03
  .byte $F0, $06, $F0, $06, $F0, $06, $F0, $06, $F0, $06, $F0, $06, $F0, $06, $F0, $06
  .byte $F0, $09, $F0, $09, $F0, $09, $F0, $09, $F0, $09, $F0, $09, $F0, $09, $F0, $09
  .byte $F0, $0C, $F0, $0C, $F0, $0C, $F0, $0C, $F0, $0C, $F0, $0C, $F0, $0C, $F0, $0C
  .byte $F0, $0F, $F0, $0F, $F0, $0F, $F0, $0F, $F0, $0F, $F0, $0F, $F0, $0F, $F0, $0F
  .byte $F0, $12, $F0, $12, $F0, $12, $F0, $12, $F0, $12, $F0, $12, $F0, $12, $F0, $12
  .byte $F0, $15, $F0, $15, $F0, $15, $F0, $15, $F0, $15, $F0, $15, $F0, $15, $F0, $15
  .byte $0F, $18, $0F, $18, $0F, $18, $0F, $18, $0F, $18, $0F, $18, $0F, $18, $0F, $18
  .byte $0F, $1B, $0F, $1B, $0F, $1B, $0F, $1B, $0F, $1B, $0F, $1B, $0F, $1B, $0F, $1B
  .byte $0F, $1E, $0F, $1E, $0F, $1E, $0F, $1E, $0F, $1E, $0F, $1E, $0F, $1E, $0F, $1E
  .byte $0F, $21, $0F, $21, $0F, $21, $0F, $21, $0F, $21, $0F, $21, $0F, $21, $0F, $21
  .byte $0F, $24, $0F, $24, $0F, $24, $0F, $24, $0F, $24, $0F, $24, $0F, $24, $0F, $24
  .byte $0F, $27, $0F, $27, $0F, $27, $0F, $27, $0F, $27, $0F, $27, $0F, $27, $0F, $27
  .byte $0F, $2A, $0F, $2A, $0F, $2A, $0F, $2A, $0F, $2A, $0F, $2A, $0F, $2A, $0F, $2A
  .byte $0F, $2D, $0F, $2D, $0F, $2D, $0F, $2D, $0F, $2D, $0F, $2D, $0F, $2D, $0F, $2D
plain1:
  .byte $00, $07, $0E, $15, $1C, $23, $2A, $31, $39, $3E, $47, $4C, $55, $5A, $63, $68
  .byte $72, $75, $7C, $87, $8E, $91, $98, $A3, $AB, $AC, $B5, $BE, $C7, $C8, $D1, $DA
  .byte $E4, $E3, $EA, $F1, $F8, $07, $0E, $15, $1D, $1A, $23, $28, $31, $3E, $47, $4C
  .byte $56, $51, $58, $63, $6A, $75, $7C, $87, $8F, $88, $91, $9A, $A3, $AC, $B5, $BE
  .byte $C8, $CF, $C6, $DD, $D4, $EB, $E2, $F9, $F1, $F6, $0F, $04, $1D, $12, $2B, $20
  .byte $3A, $3D, $34, $4F, $46, $59, $50, $6B, $63, $64, $7D, $76, $8F, $80, $99, $92
  .byte $AC, $AB, $A2, $B9, $B0, $CF, $C6, $DD, $D5, $D2, $EB, $E0, $F9, $F6, $0F, $04
  .byte $1E, $19, $10, $2B, $22, $3D, $34, $4F, $47, $40, $59, $52, $6B, $64, $7D, $76
  .byte $90, $97, $9E, $85, $8C, $B3, $BA, $A1, $A9, $AE, $D7, $DC, $C5, $CA, $F3, $F8
  .byte $E2, $E5, $EC, $17, $1E, $01, $08, $33, $3B, $3C, $25, $2E, $57, $58, $41, $4A
  .byte $74, $73, $7A, $61, $68, $97, $9E, $85, $8D, $8A, $B3, $B8, $A1, $AE, $D7, $DC
  .byte $C6, $C1, $C8, $F3, $FA, $E5, $EC, $17, $1F, $18, $01, $0A, $33, $3C, $25, $2E
  .byte $58, $5F, $56, $4D, $44, $7B, $72, $69, $61, $66, $9F, $94, $8D, $82, $BB, $B0
  .byte $AA, $AD, $A4, $DF, $D6, $C9, $C0, $FB, $F3, $F4, $ED, $E6, $1F, $10, $09, $02
  .byte $3C, $3B, $32, $29, $20, $5F, $56, $4D, $45, $42, $7B, $70, $69, $66, $9F, $94
  .byte $8E, $89, $80, $BB, $B2, $AD, $A4, $DF, $D7, $D0, $C9, $C2, $FB, $F4, $ED, $E6
plain2:
  .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
  .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
  .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
  .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
  .byte $40, $41, $42, $43, $44, $45, $46, $47, $AA, $AA, $AA, $AA, $AA, $AA, $AA, $AA
  .byte $50, $51, $52, $53, $54, $55, $56, $57, $AA, $AA, $AA, $AA, $AA, $AA, $AA, $AA
  .byte $60, $61, $62, $63, $64, $65, $66, $67, $AA, $AA, $AA, $AA, $AA, $AA, $AA, $AA
  .byte $70, $71, $72, $73, $74, $75, $76, $77, $AA, $AA, $AA, $AA, $AA, $AA, $AA, $AA
  .byte $80, $81, $82, $83, $84, $85, $86, $87, $AA, $AA, $AA, $AA, $AA, $AA, $AA, $AA
  .byte $90, $91, $92, $93, $94, $95, $96, $97, $AA, $AA, $AA, $AA, $AA, $AA, $AA, $AA
  .byte $A0, $A1, $A2, $A3, $A4, $A5, $A6, $A7, $AA, $AA, $AA, $AA, $AA, $AA, $AA, $AA
  .byte $B0, $B1, $B2, $B3, $B4, $B5, $B6, $B7, $AA, $AA, $AA, $AA, $AA, $AA, $AA, $AA
  .byte $C0, $C1, $C2, $C3, $C4, $C5, $C6, $C7, $AA, $AA, $AA, $AA, $AA, $AA, $AA, $AA
  .byte $D0, $D1, $D2, $D3, $D4, $D5, $D6, $D7, $AA, $AA, $AA, $AA, $AA, $AA, $AA, $AA
  .byte $E0, $E1, $E2, $E3, $E4, $E5, $E6, $E7, $AA, $AA, $AA, $AA, $AA, $AA, $AA, $AA
  .byte $F0, $F1, $F2, $F3, $F4, $F5, $F6, $F7, $AA, $AA, $AA, $AA, $AA, $AA, $AA, $AA

.segment "HEADER"
  .byte "KESTRUNE S-DD1 TEST  "
  .byte $32            ; map mode: S-DD1
  .byte $43            ; ROM + S-DD1
  .byte $06            ; ROM size: 64 KiB
  .byte $00            ; no RAM
  .byte $01            ; region: North America
  .byte $33            ; developer id: extended
  .byte $00            ; version
  .word $FFFF          ; checksum complement (romfix)
  .word $0000          ; checksum (romfix)

SNES_VECTORS reset, nmi, irq, irq, irq
