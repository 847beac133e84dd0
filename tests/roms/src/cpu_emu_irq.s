; Self-checking interrupts taken in emulation mode on the machine: the NMI
; enters through $FFFA and the V-count IRQ through $FFFE (the native vectors
; lead to a failure), each with a 3-byte frame (PC, then P with bit 4 clear
; and bit 5 set) that RTI takes back. The program never leaves emulation
; mode; the handlers count in direct page 0 and keep the P they found.
.include "header.inc"
.include "selftest.inc"

NMI_COUNT = $20         ; bytes
IRQ_COUNT = $21
NMI_P     = $22         ; P as the NMI frame held it
IRQ_P     = $23
NMI_S     = $24         ; S inside the NMI handler (low byte)
MAIN_S    = $25         ; S of the main loop
IRQ_LINE  = 80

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
  stz NMI_COUNT
  stz IRQ_COUNT
  stx MAIN_S
  lda #IRQ_LINE
  sta $4209
  stz $420A
  lda #$A0              ; NMI and the V-count IRQ
  sta $4200
  cli

  ; ---- both interrupts come through the emulation vectors
  CASE_E 1
wait:
  lda NMI_COUNT
  cmp #2
  bcc wait
  lda IRQ_COUNT
  cmp #2
  bcc wait
  sei
  stz $4200

  ; ---- the frames held P with B clear and bit 5 set
  CASE_E 2
  lda NMI_P
  and #$30
  cmp #$20
  REQUIRE_EQ
  lda IRQ_P
  and #$30
  cmp #$20
  REQUIRE_EQ

  ; ---- three bytes: PC and P, no program bank
  CASE_E 3
  lda NMI_S
  clc
  adc #3
  cmp MAIN_S
  REQUIRE_EQ
  tsx
  cpx MAIN_S
  REQUIRE_EQ
  clc
  xce                   ; the pass exit runs in native mode
  jml pass

emu_nmi:
  pha
  tsx
  lda $0102,x           ; P, above the PHA byte
  sta NMI_P
  inx                   ; S as the frame left it
  stx NMI_S
  lda $4210
  inc NMI_COUNT
  pla
  rti

emu_irq:
  pha
  tsx
  lda $0102,x           ; P, above the PHA byte
  sta IRQ_P
  lda $4211
  inc IRQ_COUNT
  pla
  rti

native_entry:
  jml fail

  SELFTEST_EXITS

  SNES_HEADER "CPU EMU IRQ", 0
  ; Native-mode interrupts mean the test went wrong.
  SNES_VECTOR_TABLE native_entry, native_entry, native_entry, native_entry, native_entry, emu_nmi, reset, emu_irq
