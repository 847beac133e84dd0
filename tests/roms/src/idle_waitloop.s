; The game's work-RAM wait loop at $C0:84B2 (LDA $D9 / BEQ back) behind a
; V-IRQ at line 216 whose handler sets the flag. The main program enables
; the IRQ, unmasks it and waits in the loop; after the loop it records
; the pass and sleeps.
;   $7E:00D9 byte  the flag the IRQ handler sets
;   $7E:0020 word  IRQs taken
.include "header.inc"
.include "selftest.inc"

FLAG = $D9
IRQS = $20

.segment "CODE"
start:
reset:
  RESET_DP0 $01FF
  sta z:FLAG
  sta z:IRQS
  sta f:MB_RESULT
  sep #$20
  .a8
  lda #216
  sta $4209            ; VTIME = 216
  stz $420A
  lda #$20
  sta $4200            ; V-IRQ on, NMI off
  cli
  jml $C084B2

irq:
  rep #$20
  .a16
  pha
  inc z:IRQS
  sep #$20
  .a8
  lda $4211            ; acknowledge
  lda #$01
  sta z:FLAG
  rep #$20
  .a16
  pla
  rti

nmi:
  rti

  .res $04B2 - (* - start), $EA
wait:                  ; $C0:84B2
  .a8
  lda z:FLAG
  beq wait
  sei
  rep #$20
  .a16
  lda #RESULT_PASS
  sta f:MB_RESULT
done:
  wai
  bra done

SNES_HEADER "IDLE WAITLOOP", 0
SNES_VECTORS reset, nmi, irq, nmi, nmi
