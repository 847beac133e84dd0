; Mid-frame PPU changes for the raster recorder tests. After a short set-up
; the program loops for good, and every pass writes PPU registers from the
; beam's current line (latched through $2137) and from a running counter:
; window, scroll, mode-7 matrix, brightness, fixed colour, OAM address and
; main-screen designation; it also writes CGRAM, VRAM and OAM through their
; data ports, reads the data ports back, and clears HDMAEN every 64th pass.
; Nothing here checks itself: the tests compare the recorder's replay with
; the register state observed live as the beam passed each line.
;   $7E:0020 word  pass counter
.include "header.inc"
.include "selftest.inc"

COUNTER = $0020

.segment "CODE"
reset:
  SELFTEST_RESET
  sta COUNTER
  sep #$20
  .a8
  lda #$07
  sta $2105            ; mode 7
  lda #$01
  sta $212C            ; BG1 on the main screen
  lda #$0F
  sta $2100            ; display on

pass:
  ; ---- registers from the line ----
  lda $213F            ; reset the counter read order
  lda $2137            ; latch H and V
  lda $213D            ; V bits 0-7
  sta $2126            ; WH0
  sta $210D            ; BG1HOFS / M7HOFS low byte
  lda $213D            ; V bit 8
  and #$01
  sta $210D            ; high byte

  ; ---- registers from the counter ----
  rep #$20
  .a16
  inc COUNTER
  sep #$20
  .a8
  lda COUNTER
  sta $211B            ; M7A low
  lda COUNTER + 1
  sta $211B            ; M7A high
  lda COUNTER
  and #$0F
  sta $2100            ; brightness follows the counter
  lda COUNTER
  sta $2132            ; fixed colour (channels from bits 5-7)
  lda COUNTER
  and #$7F
  sta $2102            ; OAM address
  stz $2103
  lda COUNTER
  and #$11
  sta $212C            ; BG1 and sprites on and off

  ; ---- memory ports ----
  lda #$10
  sta $2121            ; CGRAM entry 16
  lda COUNTER
  sta $2122
  sta $2122
  lda #$80
  sta $2115            ; VRAM: step after the high byte
  lda COUNTER
  sta $2116
  stz $2117
  sta $2118
  sta $2119
  lda COUNTER
  sta $2104            ; OAM word at the address set above
  sta $2104
  lda $2139            ; VRAM, CGRAM and OAM read back
  lda $213A
  lda $213B
  lda $2138

  ; ---- HDMAEN every 64th pass ----
  lda COUNTER
  and #$3F
  bne :+
  stz $420C
:
  jmp pass

  RTI_HANDLERS

  SNES_HEADER "RASTER MIDFRAME", 0
  SNES_VECTORS reset, nmi, irq, irq, irq
