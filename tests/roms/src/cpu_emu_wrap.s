; Self-checking interrupt frames that wrap around the bottom of page 1 in
; emulation mode. With S = $0101 a frame goes to $0101, $0100 and then $01FF
; (the 6502 stack never leaves page 1), and RTI has to take it back from
; there and leave S = $0101 again. Checked for BRK and for COP from
; S = $0100 (the bytes they left), for two V-count IRQs in one frame (the
; second is due at its own line, so the first handler's RTI must have handed
; the CPU back in time) and for an IRQ soon after an NMI taken with
; S = $0100.
.include "header.inc"
.include "selftest.inc"

IRQ_COUNT = $20         ; bytes
NMI_COUNT = $21
BRK_COUNT = $22
BRK_S     = $23         ; S inside the BRK handler, as the frame left it
NMI_MARK  = $24         ; NMI count seen by the main program
COP_S     = $25         ; S inside the COP handler
IRQ_NMIS  = $28         ; per IRQ (0-3): the NMI count at its entry
IRQ_LINE  = $2C         ; per IRQ: V at its entry, low byte
IRQ_LINEH = $30         ; per IRQ: V bit 8

IRQ1_V    = 60          ; the pair's first line
IRQ2_V    = 150         ; set by the first handler
IRQ3_V    = 16          ; the IRQ after the NMI
LINE_SLACK = 4          ; entry may lag the line by the instruction under way

.segment "CODE"
reset:
  .a8
  .i8
  sei
  ldx #$FF
  txs
  lda #0
  sta f:MB_RESULT
  sta f:MB_RESULT + 1
  ldx #$1F
:
  stz $20,x
  dex
  bpl :-
  stz $4200

  ; ---- BRK from S = $0101: PC high at $0101, low at $0100, P at $01FF
  CASE_E 1
  ldx #$01
  txs
  brk
  .byte $00
brk_back:
  tsx
  cpx #$01
  REQUIRE_EQ
  lda BRK_COUNT
  cmp #1
  REQUIRE_EQ
  lda BRK_S
  cmp #$FE
  REQUIRE_EQ
  lda $0101
  cmp #>brk_back
  REQUIRE_EQ
  lda $0100
  cmp #<brk_back
  REQUIRE_EQ
  lda $01FF
  and #$30
  cmp #$30              ; B and bit 5 set
  REQUIRE_EQ

  ; ---- COP from S = $0100: PC high at $0100, low at $01FF, P at $01FE
  CASE_E 4
  ldx #$00
  txs
  cop $00
cop_back:
  tsx
  cpx #$00
  REQUIRE_EQ
  lda COP_S
  cmp #$FD
  REQUIRE_EQ
  lda $0100
  cmp #>cop_back
  REQUIRE_EQ
  lda $01FF
  cmp #<cop_back
  REQUIRE_EQ

  ; ---- two IRQs of one frame taken with S = $0101
  CASE_E 2
  lda #IRQ1_V
  sta $4209
  stz $420A
  lda #$A0              ; NMI and the V-count IRQ
  sta $4200
  ldx #$01
  txs
  cli
:
  lda IRQ_COUNT
  cmp #2
  bcc :-
  sei
  tsx
  cpx #$01
  REQUIRE_EQ
  lda IRQ_NMIS
  cmp IRQ_NMIS + 1      ; no vblank between the two
  REQUIRE_EQ
  lda IRQ_LINEH + 1
  REQUIRE_EQ
  lda IRQ_LINE + 1
  cmp #IRQ2_V
  REQUIRE_CS
  cmp #IRQ2_V + LINE_SLACK
  REQUIRE_CC
  lda $01FF
  and #$30
  cmp #$20              ; B clear in a hardware interrupt's frame
  REQUIRE_EQ

  ; ---- an NMI taken with S = $0100 hands back in time for an early IRQ
  CASE_E 3
  lda #IRQ3_V
  sta $4209
  ldx #$00
  txs
  lda NMI_COUNT
:
  cmp NMI_COUNT
  beq :-
  lda NMI_COUNT
  sta NMI_MARK
  lda $4211             ; drop a line-16 IRQ latched while I was set
  cli
:
  lda IRQ_COUNT
  cmp #3
  bcc :-
  sei
  stz $4200
  tsx
  cpx #$00
  REQUIRE_EQ
  lda IRQ_NMIS + 2
  cmp NMI_MARK          ; before the next vblank
  REQUIRE_EQ
  lda IRQ_LINEH + 2
  REQUIRE_EQ
  lda IRQ_LINE + 2
  cmp #IRQ3_V
  REQUIRE_CS
  cmp #IRQ3_V + LINE_SLACK
  REQUIRE_CC
  clc
  xce                   ; the pass exit runs in native mode
  jml pass

emu_nmi:
  pha
  lda $4210
  inc NMI_COUNT
  pla
  rti

; IRQ and BRK share $FFFE; the pushed P tells them apart.
emu_irq:
  pha
  lda 2,s               ; P
  and #$10
  bne on_brk
  phx
  lda $4211
  ldx IRQ_COUNT
  cpx #4
  bcs irq_done
  lda NMI_COUNT
  sta IRQ_NMIS,x
  lda $213F             ; counter read order
  lda $2137             ; latch H and V
  lda $213D
  sta IRQ_LINE,x
  lda $213D
  and #$01
  sta IRQ_LINEH,x
  cpx #0
  bne irq_done
  lda #IRQ2_V
  sta $4209
irq_done:
  inc IRQ_COUNT
  plx
  pla
  rti

on_brk:
  tsx
  inx                   ; S as the frame left it
  stx BRK_S
  inc BRK_COUNT
  pla
  rti

emu_cop:
  tsx
  stx COP_S             ; S as the frame left it
  rti

native_entry:
  jml fail

  SELFTEST_EXITS

  SNES_HEADER "CPU EMU WRAP", 0
  ; Native-mode interrupts mean the test went wrong.
  SNES_VECTOR_TABLE native_entry, native_entry, native_entry, native_entry, emu_cop, emu_nmi, reset, emu_irq
