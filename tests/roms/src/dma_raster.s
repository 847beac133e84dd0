; DMA and HDMA timing made visible. Every frame, from the first line on, the
; backdrop (black plus the fixed colour) turns red while one channel moves
; 20,000 bytes, green while two channels move 1,000 bytes each, blue while
; all eight move 250 bytes each, then grey for the rest of the frame. An
; indirect HDMA channel (7, mode 4 to the unused window registers) takes
; its slots on every line meanwhile. The lines where the colours change
; give the length of each transfer, the channel set-up and HDMA's share.
; The general transfers copy a fixed ROM byte into work RAM through WMDATA.
; Each change also notes the beam's H and V at $7E:0100 + 4 x n (words).
.include "header.inc"
.include "selftest.inc"

.macro BACKDROP value
  lda #$E0
  sta $2132            ; fixed colour black
  lda #value
  sta $2132
.endmacro

; Latches the beam counters and stores H and V (9 bits each) at $7E:0100
; + 4 x n: where each colour change happened, readable from work RAM.
.macro MARK n
  lda $213F            ; reset the counters' read toggles
  lda $2137
  lda $213C
  sta $0100 + 4 * n
  lda $213C
  and #$01
  sta $0101 + 4 * n
  lda $213D
  sta $0102 + 4 * n
  lda $213D
  and #$01
  sta $0103 + 4 * n
.endmacro

.segment "CODE"
reset:
  RESET_DP0 $1FFF
  sep #$20
  .a8
  PPU_POWER_ON_CLEAR
  lda #$20
  sta $2131            ; colour math on the backdrop: add
  stz $2130            ; the fixed colour, everywhere
  lda #$44             ; channel 7: indirect HDMA, mode 4
  sta $4370
  lda #$26
  sta $4371            ; WH0-WH3
  ldx #.loword(hdma_table)
  stx $4372
  lda #^hdma_table
  sta $4374
  stz $4377            ; data bank $00 (the ROM's code)
frame:
  WAIT_VBLANK_START
  lda #$0F
  sta $2100            ; screen on
  lda #$80
  sta $420C
  ldx #$0000
  stx $2181
  lda #$01
  sta $2183            ; WMDATA at $7F:0000
  ldx #$0070           ; every channel: A to B, fixed ROM byte, to WMDATA
setup:
  lda #$08
  sta $4300,x
  lda #$80
  sta $4301,x
  lda #<fill
  sta $4302,x
  lda #>fill
  sta $4303,x
  lda #^fill
  sta $4304,x
  rep #$20
  .a16
  txa
  sec
  sbc #$0010
  tax
  sep #$20
  .a8
  bpl setup
wait_line0:
  lda $4212
  bmi wait_line0

  BACKDROP $3F         ; red: one channel, 20,000 bytes
  MARK 0
  ldx #20000
  stx $4305
  lda #$01
  sta $420B

  BACKDROP $5F         ; green: two channels, 1,000 bytes each
  MARK 1
  ldx #1000
  stx $4305
  stx $4315
  lda #$03
  sta $420B

  BACKDROP $9F         ; blue: eight channels, 250 bytes each
  MARK 2
  ldy #$0070
  ldx #250
sizes:
  rep #$20
  .a16
  txa
  sta $4305,y
  tya
  sec
  sbc #$0010
  tay
  sep #$20
  .a8
  bpl sizes
  lda #$7F             ; channel 7 runs HDMA
  sta $420B

  BACKDROP $30         ; grey for the rest of the frame
  lda #$50
  sta $2132
  lda #$90
  sta $2132
  MARK 3
  jmp frame

nmi:
irq:
  rti

fill:
  .byte $A5
hdma_table:
  .byte $F0            ; 112 lines, one unit each
  .word .loword(reset)
  .byte $F0
  .word .loword(reset)
  .byte $00

SNES_HEADER "KESTRUNE DMA RASTER", 0
SNES_VECTORS reset, nmi, irq, irq, irq
