; Self-checking reads of registers that leave bits, or all of their byte,
; undriven: those read back the last byte on the data bus. An absolute read
; leaves the operand's high byte there ($21, $42, $43), a long read the bank
; byte ($BF), an indirect read the pointer's last byte. The PPU's two chips
; keep their own latches instead: PPU1's holds its last read of $2134-$2136,
; $2138-$213A and $213E, and answers for the write-only registers on that
; chip; PPU2's holds its last read of $213B-$213D and $213F. Reports through
; the mailbox; every exit ends in STP.
.include "header.inc"
.include "selftest.inc"

PTR = $20               ; direct-page pointer to $BF:4210

; Fails unless A (8-bit) AND `mask` is `v`.
.macro EXPECT_BITS mask, v
  and #mask
  cmp #v
  REQUIRE_EQ
.endmacro

; CASE for a caller that stays in 8-bit A.
.macro CASE_A8 n
  CASE n
  .a8
.endmacro

.macro EXPECT v
  cmp #v
  REQUIRE_EQ
.endmacro

; M7A = `value`, M7B = $0100: the product port $2134 then reads `value`.
.macro PRODUCT_IS value
  lda #value
  sta $211B
  stz $211B
  stz $211C
  lda #$01
  sta $211C
.endmacro

.segment "CODE"
reset:
  SELFTEST_RESET
  sep #$20
  .a8
  PPU_POWER_ON_CLEAR          ; leaves forced blank on: no sprite flags, no render reads
  lda #$FF
  sta $4201

  ; ---- a BIT wait on the NMI flag sees bit 6 of the operand's high byte
  CASE_A8 1
wait_nmi:
  bit $4210
  bpl wait_nmi
  php
  pla
  EXPECT_BITS $C0, $C0        ; N from the flag, V from the $42 on the bus

  ; ---- $4210: bits 6-4 float
  CASE_A8 2
  lda $4210                   ; clears the flag
  lda $4210
  EXPECT_BITS $7F, $42
  lda f:$BF4210
  EXPECT_BITS $7F, $32
  lda #$10
  sta PTR
  lda #$42
  sta PTR + 1
  lda #$BF
  sta PTR + 2
  lda [PTR]                   ; the pointer's bank byte was read last
  EXPECT_BITS $7F, $32
  lda (PTR)                   ; its high byte was
  EXPECT_BITS $7F, $42
  ldx #$0010
  lda $4200,x                 ; indexing adds no bus read
  EXPECT_BITS $7F, $42

  ; ---- $4211: bits 6-0 float
  CASE_A8 3
  lda $4211
  EXPECT $42
  lda f:$BF4211
  EXPECT $3F

  ; ---- $4212: bits 5-1 float
  CASE_A8 4
  lda $4212
  EXPECT_BITS $3E, $02
  lda f:$BF4212
  EXPECT_BITS $3E, $3E

  ; ---- the serial ports drive their data lines; $4017 bits 4-2 read 1
  CASE_A8 5
  lda #$01
  sta $4016
  stz $4016
  lda $4016
  EXPECT_BITS $FC, $40
  lda f:$BF4016
  EXPECT_BITS $FC, $BC
  lda $4017
  EXPECT_BITS $FC, $5C
  lda f:$BF4017
  EXPECT_BITS $FC, $BC

  ; ---- the write-only $4200-$420F drive nothing
  CASE_A8 6
  ldx #0
cpu_wo_next:
  lda $4200,x
  EXPECT $42
  lda f:$BF4200,x
  EXPECT $BF
  inx
  cpx #16
  bne cpu_wo_next

  ; ---- $4213-$421F drive all eight bits
  CASE_A8 7
  lda #$12
  sta $4202
  lda #$34
  sta $4203
  .repeat 8
    nop                       ; the product takes 8 cycles
  .endrepeat
  lda $4216
  EXPECT $A8
  lda f:$BF4217
  EXPECT $03
  lda #$34
  sta $4204
  lda #$12
  sta $4205
  lda #$10
  sta $4206
  .repeat 12
    nop                       ; the quotient takes 16
  .endrepeat
  lda $4214
  EXPECT $23
  lda f:$BF4215
  EXPECT $01
  lda $4216
  EXPECT $04
  lda $4217
  EXPECT $00
  ldx #$13
fully_driven_next:            ; the same byte whatever the bus held
  lda $4200,x
  cmp f:$BF4200,x
  REQUIRE_EQ
  inx
  cpx #$20
  bne fully_driven_next

  ; ---- unmapped CPU-side addresses are all open bus
  CASE_A8 8
  lda $4000
  EXPECT $40
  lda f:$BF4100
  EXPECT $BF
  lda $4220
  EXPECT $42
  lda $42FF
  EXPECT $42
  lda $4380
  EXPECT $43
  lda $2181
  EXPECT $21
  lda f:$BF21FF
  EXPECT $BF

  ; ---- DMA: $43xC-$43xE are holes, $43xF is $43xB's byte
  CASE_A8 9
  ldx #0
dma_fill:
  txa
  ora #$A0
  sta $4310,x
  inx
  cpx #$0B
  bne dma_fill
  lda #$77
  sta $431B
  ldx #0
dma_check:
  txa
  ora #$A0
  cmp $4310,x
  REQUIRE_EQ
  inx
  cpx #$0B
  bne dma_check
  lda $431C
  EXPECT $43
  lda f:$BF431D
  EXPECT $BF
  lda $431E
  EXPECT $43
  lda f:$BF431F
  EXPECT $77

  ; ---- write-only PPU registers: PPU1's latch or the CPU's open bus
  CASE_A8 10
  PRODUCT_IS $5A
  lda $2134                   ; PPU1's latch = $5A
  EXPECT $5A
  ldx #0
ppu_wo_next:
  lda ppu_wo_kind,x
  beq ppu_wo_cpu
  lda $2100,x
  EXPECT $5A
  lda f:$BF2100,x
  EXPECT $5A
  bra ppu_wo_step
ppu_wo_cpu:
  lda $2100,x
  EXPECT $21
  lda f:$BF2100,x
  EXPECT $BF
ppu_wo_step:
  inx
  cpx #$34
  bne ppu_wo_next
  lda #$33
  sta $2105                   ; a write leaves the latch alone
  lda #$00
  sta $2105
  lda $2104
  EXPECT $5A
  lda $2137                   ; the counter latch drives nothing
  EXPECT $21
  lda f:$BF2137
  EXPECT $BF

  ; ---- PPU1's latch follows VRAM, OAM and product reads; $213E bit 4 is it
  CASE_A8 11
  lda #$80
  sta $2115
  stz $2116
  stz $2117
  lda #$3C
  sta $2118
  lda #$C3
  sta $2119
  stz $2116                   ; reloads the read buffer
  stz $2117
  lda $2139
  EXPECT $3C
  lda $2104
  EXPECT $3C
  lda $213A
  EXPECT $C3
  lda f:$BF212A
  EXPECT $C3
  stz $2102
  stz $2103
  lda #$12
  sta $2104
  lda #$34
  sta $2104
  stz $2102
  stz $2103
  lda $2138
  EXPECT $12
  lda $2105
  EXPECT $12
  PRODUCT_IS $5A
  lda $2134                   ; bit 4 set
  lda $213E
  EXPECT_BITS $3F, $11
  lda $2106                   ; $213E's own byte is the latch now
  EXPECT_BITS $3F, $11
  PRODUCT_IS $20
  lda $2134                   ; bit 4 clear
  lda $213E
  EXPECT_BITS $3F, $01

  ; ---- PPU2's latch: CGRAM's high byte bit 7 and $213F bit 5
  CASE_A8 12
  lda $213F                   ; no counters latched, byte order reset
  stz $2121
  lda #$25                    ; colour 0 = $FF25, colour 1 = $7FA5
  sta $2122
  lda #$FF
  sta $2122
  lda #$A5
  sta $2122
  lda #$7F
  sta $2122
  stz $2121
  lda $213B
  EXPECT $25
  lda $213B                   ; bit 7 from the $25 before it
  EXPECT $7F
  lda $213B
  EXPECT $A5
  lda $213B                   ; bit 7 from the $A5
  EXPECT $FF
  lda $213F
  EXPECT_BITS $7F, $23        ; bit 5 from the $FF
  lda $213F                   ; and again from its own byte
  EXPECT_BITS $7F, $23
  stz $2121
  lda $213B                   ; $25: bit 5 set
  lda #$02                    ; colour 2 = $0005
  sta $2121
  lda #$05
  sta $2122
  stz $2122
  lda #$02
  sta $2121
  lda $213B                   ; $05: bit 5 clear
  EXPECT $05
  lda $213F
  EXPECT_BITS $7F, $03

  ; ---- $213C/$213D: the second read's bits 7-1 are the first read's byte
  CASE_A8 13
  lda $213F
  lda $2137                   ; WRIO bit 7 is set: latches H and V
  lda $213C
  sta $30
  lda f:$BF213C
  eor $30
  EXPECT_BITS $FE, $00
  lda $213D
  sta $30
  lda $213D
  eor $30
  EXPECT_BITS $FE, $00

  ; ---- a 16-bit read: the high byte sees the low byte on the bus
  CASE_A8 14
  rep #$20
  .a16
  lda $4211                   ; $4211 over $42, then $4212 over that
  and #$3E7F
  cmp #$0242
  REQUIRE_EQ
  lda f:$BF4016               ; $4016 over $BF, then $4017 over that
  and #$FCFC
  cmp #$BCBC
  REQUIRE_EQ
  sep #$20
  .a8

  ; ---- RDIO: bits 5-0 are the I/O port's pins, which stand where WRIO put
  ; them (nothing on a stock console pulls them), so they read back
  CASE_A8 15
  lda $4213
  EXPECT $FF                  ; WRIO powers on as $FF
  lda #$E5
  sta $4201
  lda $4213
  EXPECT $E5
  lda #$FF
  sta $4201

  jml pass

  SELFTEST_EXITS
  RTI_HANDLERS

; The registers $2100-$2133 that sit on PPU1 and answer a read with its
; latch (1); the others leave the CPU's open bus (0).
ppu_wo_kind:
  .byte 0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0   ; $2100-$210F
  .byte 0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0   ; $2110-$211F
  .byte 0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0   ; $2120-$212F
  .byte 0, 0, 0, 0                                       ; $2130-$2133

  SNES_HEADER "CPU OPEN BUS", 0
  SNES_VECTORS reset, nmi, irq, irq, irq
