; Self-checking direct-page and stack addressing in emulation mode.
;
; With E = 1 and the low byte of D zero the 6502-era direct modes stay in
; D's page: dp,X and dp,Y wrap there, and so do both pointer bytes of
; (dp,X), (dp) and (dp),Y; checked for loads, stores, read-modify-write,
; BIT, CMP and binary and decimal ADC and SBC. With the low byte of D
; non-zero dp,X and (dp) carry into the next page, and in native mode dp,X
; and (dp,X) do. D's page is $0300 here; every byte the wrong address would give differs from
; the right one, and stores check that the wrong address kept its seed.
;
; Stack: the 65816's own stack instructions (PLD, PHD, PEA, PEI, PER, JSL,
; RTL, JSR (a,X)) use all 16 bits of S while E = 1 and leave S in page 1;
; the 6502-era pulls (PLA, PLX, PLY, PLP, RTS) wrap in page 1.
;
; [dp], [dp],Y and PEI at the end of the page, the (dp,X) pointer with the
; low byte of D non-zero and PLB from S = $01FF are left to the
; interpreter's unit tests.
.include "header.inc"
.include "selftest.inc"

; D = `v` (A 8-bit: the transfer takes B as the high byte).
.macro SET_D v
  lda #>(v)
  xba
  lda #<(v)
  tcd
.endmacro

; One byte at an absolute bank 0 address.
.macro POKE adr, v
  lda #v
  sta a:adr
.endmacro

; Fails the case unless the byte at `adr` holds `v` (A is clobbered).
.macro EXPECT adr, v
  lda a:adr
  cmp #v
  REQUIRE_EQ
.endmacro

; Fails unless A holds `v`.
.macro EXPECT_A v
  cmp #v
  REQUIRE_EQ
.endmacro

; S = `v` (page 1).
.macro SET_S v
  ldx #<(v)
  txs
.endmacro

; Fails unless S = $01xx with the low byte `v`.
.macro EXPECT_S v
  tsx
  cpx #v
  REQUIRE_EQ
.endmacro

.segment "CODE"
reset:
  .a8
  .i8
  sei
  cld
  stz $4200
  SET_S $FF
  lda #0
  sta f:MB_RESULT
  sta f:MB_RESULT + 1
  SET_D $0300

  ; ---- dp,X: LDA $FF,X with X = $34 reads $0333
  CASE_E 1
  POKE $0333, $11
  POKE $0433, $22
  ldx #$34
  lda $FF,x
  EXPECT_A $11

  ; ---- LDY dp,X and LDX dp,Y
  CASE_E 2
  POKE $0310, $13
  POKE $0410, $24
  POKE $0301, $15
  POKE $0401, $26
  ldx #$F0
  ldy $20,x
  cpy #$13
  REQUIRE_EQ
  ldy #$81
  ldx $80,y
  cpx #$15
  REQUIRE_EQ

  ; ---- stores: STA and STZ dp,X, STY dp,X, STX dp,Y
  CASE_E 3
  POKE $0308, $00
  POKE $0408, $00
  POKE $0305, $77
  POKE $0405, $77
  POKE $0302, $00
  POKE $0402, $00
  POKE $0304, $00
  POKE $0404, $00
  ldx #$10
  lda #$5A
  sta $F8,x
  ldx #$06
  stz $FF,x
  ldy #$A5
  ldx #$05
  sty $FF,x             ; $0304
  ldx #$C3
  ldy #$04
  stx $FE,y             ; $0302
  EXPECT $0308, $5A
  EXPECT $0408, $00
  EXPECT $0305, $00
  EXPECT $0405, $77
  EXPECT $0304, $A5
  EXPECT $0404, $00
  EXPECT $0302, $C3
  EXPECT $0402, $00

  ; ---- read-modify-write: INC dp,X and LSR dp,X
  CASE_E 4
  POKE $0310, $40
  POKE $0410, $60
  POKE $0311, $82
  POKE $0411, $44
  ldx #$50
  inc $C0,x
  ldx #$21
  lsr $F0,x
  EXPECT $0310, $41
  EXPECT $0410, $60
  EXPECT $0311, $41
  EXPECT $0411, $44

  ; ---- BIT dp,X takes N and V from $0320
  CASE_E 5
  POKE $0320, $C0
  POKE $0420, $00
  ldx #$40
  lda #$FF
  bit $E0,x
  REQUIRE_MI
  REQUIRE_VS

  ; ---- CMP dp,X
  CASE_E 6
  POKE $0330, $42
  POKE $0430, $99
  ldx #$31
  lda #$42
  cmp $FF,x
  REQUIRE_EQ

  ; ---- ADC dp,X binary, ADC and SBC dp,X decimal
  CASE_E 7
  POKE $0340, $25
  POKE $0440, $70
  POKE $0350, $28
  POKE $0450, $41
  POKE $0360, $17
  POKE $0460, $05
  ldx #$41
  clc
  lda #$10
  adc $FF,x
  EXPECT_A $35
  sed
  ldx #$51
  clc
  lda #$19
  adc $FF,x
  cld
  EXPECT_A $47
  sed
  ldx #$61
  sec
  lda #$50
  sbc $FF,x
  cld
  EXPECT_A $33

  ; ---- (dp,X): ADC ($EF,X) with X = $10 takes its pointer from $03FF and
  ; $0300 ($1000; $0400 would give $1100), binary and decimal
  CASE_E 8
  POKE $03FF, $00
  POKE $0300, $10
  POKE $0400, $11
  POKE $1000, $21
  POKE $1100, $62
  ldx #$10
  clc
  lda #$01
  adc ($EF,x)
  EXPECT_A $22
  sed
  clc
  lda #$09
  adc ($EF,x)
  cld
  EXPECT_A $30

  ; ---- (dp,X) whose base wraps: LDA/STA ($F0,X) with X = $20 use the
  ; pointer at $0310/$0311
  CASE_E 9
  POKE $0310, $00
  POKE $0311, $12
  POKE $0410, $00
  POKE $0411, $13
  POKE $1200, $31
  POKE $1300, $41
  ldx #$20
  lda ($F0,x)
  EXPECT_A $31
  lda #$5C
  sta ($F0,x)
  EXPECT $1200, $5C
  EXPECT $1300, $41

  ; ---- (dp): LDA, CMP, SBC, STA ($FF) read the pointer at $03FF/$0300
  CASE_E 10
  POKE $03FF, $00
  POKE $0300, $10
  POKE $0400, $11
  POKE $1000, $21
  POKE $1100, $62
  lda ($FF)
  EXPECT_A $21
  cmp ($FF)
  REQUIRE_EQ
  sec
  lda #$50
  sbc ($FF)
  EXPECT_A $2F
  lda #$A7
  sta ($FF)
  EXPECT $1000, $A7
  EXPECT $1100, $62

  ; ---- (dp),Y: LDA and STA ($FF),Y with Y = 5 reach $1005
  CASE_E 11
  POKE $1005, $45
  POKE $1105, $56
  ldy #$05
  lda ($FF),y
  EXPECT_A $45
  lda #$E1
  sta ($FF),y
  EXPECT $1005, $E1
  EXPECT $1105, $56

  ; ---- native mode never wraps: dp,X reaches $0433, (dp,X) at $03FF
  ; takes its high byte from $0400
  CASE_E 12
  clc
  xce
  sep #$30
  ldx #$34
  lda $FF,x
  EXPECT_A $22
  POKE $03FF, $00
  POKE $0400, $11
  POKE $0300, $10
  POKE $1000, $21
  POKE $1100, $62
  ldx #$10
  lda ($EF,x)
  EXPECT_A $62
  sec
  xce

  ; ---- E = 1 with the low byte of D non-zero: dp,X and (dp) carry into the
  ; next page
  CASE_E 13
  SET_D $0301
  POKE $0334, $33
  POKE $0434, $44
  ldx #$34
  lda $FF,x
  EXPECT_A $44
  POKE $03FF, $00
  POKE $0400, $11
  POKE $0300, $10
  lda ($FE)
  EXPECT_A $62
  SET_D $0000

  ; ---- PLD with S = $01FF reads $0200/$0201 and leaves S = $0101
  CASE_E 14
  POKE $0200, $34
  POKE $0201, $12
  POKE $0100, $78
  POKE $0101, $56
  SET_S $FF
  pld
  EXPECT_S $01
  tdc
  EXPECT_A $34
  xba
  EXPECT_A $12
  SET_D $0000

  ; ---- pushes of two bytes from S = $0100 reach $00FF and leave S = $01FE:
  ; PHD, PEA, PEI, PER
  CASE_E 15
  POKE $01FF, $EE
  SET_S $00
  SET_D $2468
  phd
  SET_D $0000
  EXPECT_S $FE
  EXPECT $0100, $24
  EXPECT $00FF, $68
  EXPECT $01FF, $EE
  SET_S $00
  pea $1357
  EXPECT_S $FE
  EXPECT $0100, $13
  EXPECT $00FF, $57
  EXPECT $01FF, $EE
  POKE $0040, $9A
  POKE $0041, $BC
  SET_S $00
  pei ($40)
  EXPECT_S $FE
  EXPECT $0100, $BC
  EXPECT $00FF, $9A
  EXPECT $01FF, $EE
  SET_S $00
  per per_mark
per_mark:
  EXPECT_S $FE
  EXPECT $0100, >per_mark
  EXPECT $00FF, <per_mark
  EXPECT $01FF, $EE

  ; ---- JSL from S = $0100 pushes K at $0100 and its return at $00FF/$00FE
  CASE_E 16
  POKE $01FF, $EE
  POKE $01FE, $EE
  SET_S $00
  jsl jsl_target
jsl_ret:
  jml fail
jsl_target:
  EXPECT_S $FD
  EXPECT $0100, ^jsl_ret
  EXPECT $00FF, >(jsl_ret - 1)
  EXPECT $00FE, <(jsl_ret - 1)
  EXPECT $01FF, $EE
  EXPECT $01FE, $EE

  ; ---- JSR (a,X) from S = $0100 pushes its return at $0100/$00FF
  CASE_E 17
  SET_S $00
  ldx #0
  jsr (jsrx_table,x)
jsrx_ret:
  jml fail
jsrx_table:
  .word jsrx_target
jsrx_target:
  EXPECT_S $FE
  EXPECT $0100, >(jsrx_ret - 1)
  EXPECT $00FF, <(jsrx_ret - 1)
  EXPECT $01FF, $EE

  ; ---- RTL from S = $01FE pulls $01FF, $0200, $0201; S = $0101 after.
  ; Read from $0100/$0101 instead, the return lands 256 bytes further on.
  CASE_E 18
  POKE $01FF, <(rtl_back - 1)
  POKE $0200, >(rtl_back - 1)
  POKE $0201, ^rtl_back
  POKE $0100, (>(rtl_back - 1)) + 1
  POKE $0101, ^rtl_back
  SET_S $FE
  rtl
  jml fail
rtl_back:
  jmp rtl_ok
  .res 253, $EA
  jml fail              ; rtl_back + $100
rtl_ok:
  EXPECT_S $01

  ; ---- RTS from S = $01FE pulls $01FF and $0100; S = $0100 after
  CASE_E 19
  POKE $01FF, <(rts_back - 1)
  POKE $0100, >(rts_back - 1)
  POKE $0200, (>(rts_back - 1)) + 1
  SET_S $FE
  rts
  jml fail
rts_back:
  jmp rts_ok
  .res 253, $EA
  jml fail              ; rts_back + $100
rts_ok:
  EXPECT_S $00

  ; ---- PLA, PLX, PLY, PLP with S = $01FF read $0100
  CASE_E 20
  POKE $0100, $3C
  POKE $0200, $C3
  SET_S $FF
  pla
  EXPECT_A $3C
  EXPECT_S $00
  SET_S $FF
  plx
  cpx #$3C
  REQUIRE_EQ
  SET_S $FF
  ply
  cpy #$3C
  REQUIRE_EQ
  POKE $0100, $C3       ; N, V, Z, C (M and X stay set while E = 1)
  POKE $0200, $00
  SET_S $FF
  plp
  REQUIRE_MI
  REQUIRE_VS
  REQUIRE_EQ
  REQUIRE_CS
  sei
  clv
  clc
  SET_S $FF

  clc
  xce                   ; the pass exit runs in native mode
  jml pass

emu_vector:
  jml fail

  SELFTEST_EXITS

  SNES_HEADER "CPU EMU DP", 0
  SNES_VECTOR_TABLE emu_vector, emu_vector, emu_vector, emu_vector, emu_vector, emu_vector, reset, emu_vector
