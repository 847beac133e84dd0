; Self-checking stack instructions in both modes. Emulation mode first (as
; after reset): PHP/PLP read bits 4 and 5 back as set; the 6502-era pushes
; and pulls (PHA, PLA, PHP, JSR abs, RTS, RTI) wrap within page 1, while the
; 65816's own ones (PEA, PEI, PER, PHD, PLD, JSL, RTL, JSR (a,X)) address
; the stack with all 16 bits of S and only then put S back in page 1 (so
; does PLB, which ends in page 1 either way). Then native mode: PLP with
; X = 1 truncating X and Y, PLP with M = 1 keeping B, PHA/PLA, PHX/PLX and
; PHY/PLY at both widths, PHB/PLB, PHK, PHD/PLD, PEA, PEI, PER, a stack
; crossing a page, XCE back to emulation and RTI. Reports through the
; mailbox; every exit ends in STP.
.include "header.inc"
.include "selftest.inc"

OLD_S     = $0300       ; scratch, bank 0 (DB stays 0)

; Zeroes the stack bytes the emulation-mode cases look at.
.macro CLEAR_STACK_AREA
  lda #0
  sta $00FE
  sta $00FF
  sta $0100
  sta $0101
  sta $01FD
  sta $01FE
  sta $01FF
  sta $0200
  sta $0201
.endmacro

; Emulation mode: fails unless the byte at `adr` holds `v`.
.macro BYTE_IS adr, v
  lda adr
  cmp #v
  REQUIRE_EQ
.endmacro

; Emulation mode: fails unless S (all 16 bits) is `v`.
.macro S_IS v
  tsc
  cmp #<v
  REQUIRE_EQ
  xba
  cmp #>v
  REQUIRE_EQ
.endmacro

; Emulation mode: S = $01xx.
.macro SET_S lo
  ldx #lo
  txs
.endmacro

.segment "CODE"
reset:
  .a8
  .i8
  sei
  cld
  lda #0
  sta f:MB_RESULT
  sta f:MB_RESULT + 1
  SET_S $FF

  ; ---- PLP/PHP in emulation mode: bits 4 and 5 read back set
  CASE_E 1
  lda #$00
  pha
  plp
  php
  pla
  cmp #$30
  REQUIRE_EQ
  lda #$CF
  pha
  plp                   ; D, I, Z, C, N, V set; M and X stay 1
  php
  pla
  cmp #$FF
  REQUIRE_EQ
  lda #$0F              ; still 8-bit: a 2-byte immediate would run off here
  cmp #$0F
  REQUIRE_EQ
  sei
  cld

  ; ---- PHA, PLA and PHP wrap within page 1
  CASE_E 2
  CLEAR_STACK_AREA
  SET_S $00
  lda #$A7
  pha                   ; at $0100, S -> $01FF
  S_IS $01FF
  BYTE_IS $0100, $A7
  lda #$5C
  sta $0200
  lda #$00
  pla                   ; from $0100, not $0200
  cmp #$A7
  REQUIRE_EQ
  S_IS $0100
  php
  S_IS $01FF
  plp

  ; ---- JSR abs and RTS wrap within page 1
  CASE_E 3
  CLEAR_STACK_AREA
  SET_S $00
  jsr jsr_wrap          ; return address high at $0100, low at $01FF
jsr_wrap_back:
  S_IS $0100
  BYTE_IS $0100, >(jsr_wrap_back - 1)
  BYTE_IS $01FF, <(jsr_wrap_back - 1)
  BYTE_IS $00FF, 0

  ; ---- RTI wraps within page 1 (3-byte frame)
  CASE_E 4
  CLEAR_STACK_AREA
  lda #$34              ; P: M, X, I
  sta $01FE
  lda #<rti_wrap
  sta $01FF
  lda #>rti_wrap
  sta $0100
  lda #>rti_nowrap
  sta $0200
  SET_S $FD
  rti
rti_nowrap:
  jml fail

  ; ---- PEA, PEI, PER and PHD leave page 1 while they push
rti_wrap:
  CASE_E 5
  CLEAR_STACK_AREA
  SET_S $00
  pea $1234
  S_IS $01FE
  BYTE_IS $0100, $12
  BYTE_IS $00FF, $34
  BYTE_IS $01FF, $00
  CLEAR_STACK_AREA
  lda #$78
  sta $40
  lda #$56
  sta $41
  SET_S $00
  pei ($40)
  S_IS $01FE
  BYTE_IS $0100, $56
  BYTE_IS $00FF, $78
  BYTE_IS $01FF, $00
  CLEAR_STACK_AREA
  SET_S $00
  per per_target
per_target:
  S_IS $01FE
  BYTE_IS $0100, >per_target
  BYTE_IS $00FF, <per_target
  BYTE_IS $01FF, $00
  CLEAR_STACK_AREA
  lda #$AB
  xba
  lda #$CD
  tcd                   ; D = $ABCD
  SET_S $01
  phd                   ; $0101, $0100
  S_IS $01FF
  SET_S $00
  phd                   ; $0100, $00FF
  lda #0
  xba
  lda #0
  tcd
  S_IS $01FE
  BYTE_IS $0100, $AB
  BYTE_IS $00FF, $CD
  BYTE_IS $01FF, $00

  ; ---- PLD reads past page 1, then S goes back into it
  CASE_E 6
  CLEAR_STACK_AREA
  lda #$11
  sta $0200
  lda #$22
  sta $0201
  lda #$33
  sta $0100
  lda #$44
  sta $0101
  SET_S $FF
  pld
  S_IS $0101
  tdc
  cmp #$11
  REQUIRE_EQ
  xba
  cmp #$22
  REQUIRE_EQ
  lda #0
  xba
  lda #0
  tcd

  ; ---- PLB ends in page 1; PHB and PHK push one byte
  CASE_E 7
  CLEAR_STACK_AREA
  lda #$66
  sta $0200
  sta $0100
  SET_S $FF
  plb
  S_IS $0100
  phb
  S_IS $01FF
  pla
  cmp #$66
  REQUIRE_EQ
  SET_S $F0             ; DB = 0 again, away from the page edge
  lda #0
  pha
  plb
  phk
  pla
  cmp #$00
  REQUIRE_EQ

  ; ---- JSL pushes past page 1; RTL pulls past it
  CASE_E 8
  CLEAR_STACK_AREA
  SET_S $00
  jsl jsl_target
jsl_back:
  S_IS $01FD
  BYTE_IS $0100, $00
  BYTE_IS $00FF, >(jsl_back - 1)
  BYTE_IS $00FE, <(jsl_back - 1)
  BYTE_IS $01FF, $00
  CLEAR_STACK_AREA
  lda #<(rtl_nowrap - 1)
  sta $01FF
  lda #>(rtl_nowrap - 1)
  sta $0200
  lda #$00
  sta $0201
  lda #>(rtl_wrapped - 1)
  sta $0100
  lda #$00
  sta $0101
  SET_S $FE
  rtl
rtl_wrapped:
  jml fail
rtl_nowrap:
  S_IS $0101

  ; ---- JSR (a,X) pushes past page 1
  CASE_E 9
  CLEAR_STACK_AREA
  ldx #0
  txs                   ; S = $0100, X = 0 for the table
  jsr (jsrx_table,x)
jsrx_back:
  S_IS $01FE
  BYTE_IS $0100, >(jsrx_back - 1)
  BYTE_IS $00FF, <(jsrx_back - 1)
  BYTE_IS $01FF, $00

  ; ---- TCS and TXS keep S in page 1
  CASE_E 10
  lda #$12
  xba
  lda #$34
  tcs
  S_IS $0134
  SET_S $FF
  S_IS $01FF

  ; ==== native mode ====
  CASE_E 11
  clc
  xce
  rep #$30
  .a16
  .i16
  ldx #$1FFF
  txs
  lda #$0000
  tcd

  ; ---- PLP with X = 1 truncates X and Y; REP #$10 does not bring them back
  CASE 12
  ldx #$1234
  ldy #$5678
  pea $0010             ; P = $10: M = 0, X = 1
  plp
  plb                   ; the other pushed byte ($00)
  .i8
  txa
  cmp #$0034
  REQUIRE_EQ
  tya
  cmp #$0078
  REQUIRE_EQ
  rep #$10
  .i16
  txa
  cmp #$0034
  REQUIRE_EQ
  tya
  cmp #$0078
  REQUIRE_EQ

  ; ---- PLP sets every flag it pulls
  CASE 13
  pea $00C3             ; N, V, Z, C; M = X = 0
  plp
  REQUIRE_MI
  REQUIRE_VS
  REQUIRE_EQ
  REQUIRE_CS
  plb                   ; the other pushed byte
  pea $0000
  plp
  REQUIRE bpl
  REQUIRE_VC
  REQUIRE bne
  REQUIRE_CC
  plb

  ; ---- PLP with M = 1 keeps the high byte of A
  CASE 14
  lda #$ABCD
  pea $0020             ; P = $20: M = 1, X = 0
  plp
  plb
  .a8
  lda #$11
  rep #$20
  .a16
  cmp #$AB11
  REQUIRE_EQ

  ; ---- PHP/PLP round trip in native mode
  CASE 15
  sep #$FF              ; every flag
  .a8
  .i8
  php
  rep #$FF
  .a16
  .i16
  plp
  .a8
  .i8
  php
  pla
  cmp #$FF
  REQUIRE_EQ
  rep #$3B              ; widths 16, D, Z, C clear; I stays set
  .a16
  .i16
  clv

  ; ---- PHA/PLA at both widths
  CASE 16
  tsc
  sta OLD_S
  lda #$1234
  pha
  tsc
  clc
  adc #2
  cmp OLD_S
  REQUIRE_EQ
  lda $1FFF
  and #$00FF
  cmp #$0012
  REQUIRE_EQ
  lda $1FFE
  and #$00FF
  cmp #$0034
  REQUIRE_EQ
  lda #$0000
  pla
  cmp #$1234
  REQUIRE_EQ
  lda #$8000
  pha
  lda #$0000
  pla                   ; N from bit 15
  REQUIRE_MI
  sep #$20
  .a8
  lda #$80
  pha                   ; one byte
  rep #$20
  .a16
  tsc
  inc a
  cmp OLD_S
  REQUIRE_EQ
  lda #$1234
  sep #$20
  .a8
  pla
  REQUIRE_MI
  rep #$20
  .a16
  cmp #$1280            ; B kept
  REQUIRE_EQ
  lda #$0000
  pha
  lda #$FFFF
  pla
  REQUIRE_EQ

  ; ---- PHX/PLX and PHY/PLY at both widths
  CASE 17
  ldx #$8001
  phx
  ldx #$0000
  plx
  REQUIRE_MI
  cpx #$8001
  REQUIRE_EQ
  ldy #$4002
  phy
  ldy #$0000
  ply
  cpy #$4002
  REQUIRE_EQ
  pea $0080
  sep #$10
  .i8
  plx                   ; $80, one byte
  REQUIRE_MI
  ply                   ; $00
  REQUIRE_EQ
  rep #$10
  .i16
  cpx #$0080
  REQUIRE_EQ
  cpy #$0000
  REQUIRE_EQ
  tsc
  cmp OLD_S
  REQUIRE_EQ
  sep #$10
  .i8
  ldx #$5A
  phx
  rep #$10
  .i16
  tsc
  inc a
  cmp OLD_S
  REQUIRE_EQ
  sep #$20
  .a8
  pla
  cmp #$5A
  REQUIRE_EQ
  rep #$20
  .a16

  ; ---- PHB/PLB: one byte, Z and N from it
  CASE 18
  sep #$20
  .a8
  lda #$7E
  pha
  plb
  phb
  pla
  cmp #$7E
  REQUIRE_EQ
  lda #$00
  pha
  lda #$01
  plb
  REQUIRE_EQ
  lda #$80
  pha
  plb
  REQUIRE_MI
  lda #$00
  pha
  plb
  rep #$20
  .a16

  ; ---- PHK in a mirror bank
  CASE 19
  jml $800000 | bank80_check
bank80_back:

  ; ---- PHD/PLD: 16-bit, Z and N from all of D
  CASE 20
  lda #$8000
  tcd
  phd
  lda #$0000
  tcd
  pld
  REQUIRE_MI
  tdc
  cmp #$8000
  REQUIRE_EQ
  pea $0000
  pld
  REQUIRE_EQ
  pea $0100
  pld
  REQUIRE bne
  tdc
  cmp #$0100
  REQUIRE_EQ
  lda #$0000
  tcd

  ; ---- PEA, PEI (through D) and PER
  CASE 21
  pea $BEEF
  pla
  cmp #$BEEF
  REQUIRE_EQ
  lda #$CAFE
  sta $0140
  lda #$0100
  tcd
  pei ($40)             ; the word at $0140
  lda #$0000
  tcd
  pla
  cmp #$CAFE
  REQUIRE_EQ
  per per_native
per_native:
  pla
  cmp #.loword(per_native)
  REQUIRE_EQ
  tsc
  cmp OLD_S
  REQUIRE_EQ

  ; ---- the native stack crosses pages freely
  CASE 22
  lda #$0200
  tcs
  lda #$C0DE
  pha                   ; $0200, $01FF
  tsc
  cmp #$01FE
  REQUIRE_EQ
  lda $01FF
  cmp #$C0DE
  REQUIRE_EQ
  pla
  lda OLD_S
  tcs

  ; ---- RTI in native mode pulls P (X = 1 truncating X), PC and K
  CASE 23
  ldx #$1234
  phk
  pea rti_native
  sep #$20
  .a8
  lda #$10              ; P: M = 0, X = 1
  pha
  rti
rti_native:
  .a16
  .i8
  txa
  cmp #$0034
  REQUIRE_EQ
  rep #$10
  .i16
  tsc
  cmp OLD_S
  REQUIRE_EQ

  ; ---- XCE into emulation mode: S into page 1, X and Y truncated
  CASE 24
  ldx #$1234
  ldy #$5678
  lda #$0ABC
  tcs
  sec
  xce
  .a8
  .i8
  S_IS $01BC
  clc
  xce
  rep #$30
  .a16
  .i16
  tsc
  cmp #$01BC
  REQUIRE_EQ
  txa
  cmp #$0034
  REQUIRE_EQ
  tya
  cmp #$0078
  REQUIRE_EQ
  lda OLD_S
  tcs

  jml pass

jsr_wrap:
  .a8
  .i8
  rts

jsl_target:
  jml jsl_back

jsrx_target:
  jmp jsrx_back

jsrx_table:
  .word jsrx_target

bank80_check:
  .a16
  .i16
  sep #$20
  .a8
  phk
  pla
  cmp #$80
  REQUIRE_EQ
  rep #$20
  .a16
  jml bank80_back

  SELFTEST_EXITS
  RTI_HANDLERS

  SNES_HEADER "CPU STACK", 0
  SNES_VECTORS reset, nmi, irq, irq, irq
