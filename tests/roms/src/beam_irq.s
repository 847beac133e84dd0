; Beam-timed interrupts. The reset code waits for the first vblank by
; polling HVBJOY with NMI off, then turns NMI on inside that vblank while the
; NMI flag is still latched, and runs the main loop with IRQs unmasked.
; Every NMI arms a V-count IRQ at line 60; that IRQ re-arms an H+V IRQ at
; line 120, dot 64; that one switches to H-IRQs alone (dot 64 of every
; line), and after four of those IRQs are turned off until the next NMI.
; Each IRQ latches the beam counters and logs the line and dot it ran on.
; The main loop sleeps in WAI and counts its wake-ups through a subroutine.
;   $7E:0020 word     NMIs taken
;   $7E:0022 word     main-loop wake-ups
;   $7E:0024 word     IRQs taken
;   $7E:0026 byte     IRQ phase of the frame (0 V, 1 H+V, 2 H alone, 3 off)
;   $7E:0027 byte     IRQs logged this frame
;   $7E:0028 6 bytes  V counter (low byte) of each IRQ of the frame
;   $7E:0030 6 bytes  H counter (low byte) of each IRQ of the frame
;   $7E:0038 word     address of the JSR in the main loop
;   $7E:003A word     address of the subroutine it calls
;   $7E:003C word     V counter when the first NMI was taken (0 = none yet)
.include "header.inc"
.include "selftest.inc"

NMI_COUNT  = $0020
WAKES      = $0022
IRQ_COUNT  = $0024
PHASE      = $0026
LOG_N      = $0027
LOG_V      = $0028
LOG_H      = $0030
SITE       = $0038
TARGET     = $003A
FIRST_NMI  = $003C

LOG_SIZE   = 6
H_ONLY     = 4

.segment "CODE"
reset:
  RESET_DP0 $01FF
  sta NMI_COUNT
  sta WAKES
  sta IRQ_COUNT
  sta PHASE            ; and LOG_N
  sta FIRST_NMI
  lda #.loword(call_site)
  sta SITE
  lda #.loword(count_wake)
  sta TARGET
  sep #$20
  .a8
  stz $4200            ; NMI and IRQs off
wait_vblank:
  lda $4212
  bpl wait_vblank
  lda #$80
  sta $4200            ; NMI on inside vblank, the NMI flag still latched
  cli
main:
  wai
call_site:
  jsr count_wake
  bra main

count_wake:
  php
  rep #$20
  .a16
  inc WAKES
  plp
  .a8
  rts

nmi:
  HANDLER_ENTER NMI_COUNT
  sep #$30
  .a8
  .i8
  lda FIRST_NMI
  ora FIRST_NMI + 1
  bne :+
  lda $2137            ; latch the counters
  lda $213F            ; counter reads start with the low byte
  lda $213D
  sta FIRST_NMI
  lda $213D
  and #$01
  sta FIRST_NMI + 1
: stz PHASE
  stz LOG_N
  lda #60
  sta $4209
  stz $420A
  lda #$A0             ; NMI and the V-count IRQ
  sta $4200
  lda $4210
  HANDLER_RESTORE
  rti

irq:
  HANDLER_ENTER IRQ_COUNT
  sep #$30
  .a8
  .i8
  lda $4211            ; acknowledge
  lda $2137            ; latch the counters
  lda $213F
  ldx LOG_N
  cpx #LOG_SIZE
  bcs phase
  lda $213D
  sta LOG_V,x
  lda $213D
  lda $213C
  sta LOG_H,x
  lda $213C
  inx
  stx LOG_N
phase:
  lda PHASE
  bne :+
  lda #120             ; V then H+V: line 120, dot 64
  sta $4209
  stz $420A
  lda #64
  sta $4207
  stz $4208
  lda #$B0
  sta $4200
  inc PHASE
  bra done
: cmp #1
  bne :+
  lda #$90             ; H+V then H alone: dot 64 of every line
  sta $4200
  inc PHASE
  bra done
: lda LOG_N
  cmp #2 + H_ONLY
  bcc done
  lda #$80             ; enough for this frame: IRQs off
  sta $4200
  inc PHASE
done:
  HANDLER_RESTORE
  rti

SNES_HEADER "KESTRUNE BEAM IRQ", 0
SNES_VECTORS reset, nmi, irq, irq, irq
