; Spins on the VBlank flag of HVBJOY ($4212) at the game's polling loops
; $C0:849E (LDA $4212 / BPL: wait for vertical blank) and $C0:84A3
; (LDA $4212 / BMI: wait for its end), counting frames; after FRAMES frames
; it polls RDNMI ($4210) in a loop that changes nothing. No interrupts.
;   $7E:0020 word  frames counted
.include "header.inc"
.include "selftest.inc"

COUNT  = $20
FRAMES = 3

.segment "CODE"
start:
reset:
  RESET_DP0 $01FF
  sta z:COUNT
  sta f:MB_RESULT
  stz $4200            ; no NMI, no IRQ
  cli                  ; nothing can interrupt; the fast-forward wants I clear
  sep #$20
  .a8
  jml $C0849E

nmi:
irq:
  rti

  .res $049E - (* - start), $EA
wait_start:            ; $C0:849E
  lda $4212
  bpl wait_start       ; $C0:84A1
wait_end:              ; $C0:84A3
  lda $4212
  bmi wait_end         ; $C0:84A6
  rep #$20             ; $C0:84A8
  .a16
  inc z:COUNT
  lda z:COUNT
  sep #$20
  .a8
  cmp #FRAMES
  bne wait_start
  rep #$20
  .a16
  lda #RESULT_PASS
  sta f:MB_RESULT
  sep #$20
  .a8
stable:
  lda $4210
  bra stable

SNES_HEADER "IDLE VBLANK", 0
SNES_VECTORS reset, nmi, irq, nmi, nmi
