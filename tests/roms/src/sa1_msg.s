; Messages and interrupts between the two processors. The SA-1 waits in WAI
; with its IRQ and NMI enabled. The S-CPU sends an IRQ with message 5: the
; SA-1's IRQ handler (through the $2207 vector) records $2301, answers with
; 3 x the message in I-RAM and acknowledges. The S-CPU sends an NMI with
; message 10: the SA-1's NMI handler (through $2205) records $2301 and
; counts. Then an IRQ with message 7 asks the SA-1 to interrupt the S-CPU
; through a switched IRQ vector ($220E) with message 9: the S-CPU's
; alternative handler records $2300 and acknowledges.
;   $7E:0010 word      $600D on pass, $BAD0 + index of the first wrong byte
;   $7E:0200 16 bytes  I-RAM $3000-$300F
;   $7E:0210 byte      $2300 in the alternative IRQ handler
;   $7E:0211 byte      alternative IRQs taken
;   $7E:0212 byte      plain IRQs taken
.include "header.inc"
.include "selftest.inc"
.include "verdict.inc"
.include "sa1.inc"

N_CHECKED = $13

.segment "CODE"
reset:
  SELFTEST_RESET
  sep #$20
  .a8
  BACKDROP_ONLY
  stz $4200
  stz $0210
  stz $0211
  stz $0212
  SA1_RESET_VECTOR sa1_main
  lda #<sa1_nmi
  sta $2205
  lda #>sa1_nmi
  sta $2206
  lda #<sa1_irq
  sta $2207
  lda #>sa1_irq
  sta $2208
  lda #$80
  sta $2201            ; the SA-1 may interrupt the S-CPU
  lda #$20
  sta $2200            ; still held: set up I-RAM flags first
  lda #$FF
  sta $2229
  ldx #0
clear:
  stz $3000,x
  inx
  cpx #$10
  bne clear
  stz $2200            ; release the SA-1
ready:
  lda $300F
  cmp #$A5
  bne ready
  lda #$85             ; IRQ to the SA-1, message 5
  sta $2200
answer:
  lda $3002
  beq answer
  lda #$1A             ; NMI to the SA-1, message 10
  sta $2200
nmi_seen:
  lda $3003
  beq nmi_seen
  cli
  lda #$87             ; IRQ to the SA-1, message 7: interrupt me back
  sta $2200
back:
  lda $0211
  beq back
  sei
  ldx #0
copy:
  lda $3000,x
  sta $0200,x
  inx
  cpx #$10
  bne copy
  CHECK_AND_SHOW $0200, expected, N_CHECKED
forever:
  bra forever

; The S-CPU's vectors: the cartridge's own IRQ handler counts, the switched
; one records the status.
irq:
  rep #$30
  pha
  sep #$20
  inc $0212
  lda #$80
  sta $2202
  rep #$30
  pla
nmi:
  rti

alt_irq:
  rep #$30
  pha
  sep #$20
  lda $2300
  sta $0210
  inc $0211
  lda #$80
  sta $2202
  rep #$30
  pla
  rti

sa1_main:
  SA1_ENTRY
  lda #$90
  sta $220A            ; IRQ and NMI from the S-CPU
  lda #<alt_irq
  sta $220E
  lda #>alt_irq
  sta $220F
  lda #$A5
  sta $300F            ; ready
  cli
sa1_wait:
  wai
  bra sa1_wait

sa1_irq:
  sep #$20
  lda $2301
  sta $3000
  and #$0F
  sta $3001
  asl a
  clc
  adc $3001
  sta $3002            ; 3 x the message
  lda #$80
  sta $220B
  lda $3001
  cmp #7
  bne :+
  lda #$C9             ; IRQ to the S-CPU through the switched vector, message 9
  sta $2209
  lda $2301
  sta $3004
: rti

sa1_nmi:
  sep #$20
  lda $2301
  sta $3005
  lda #$10
  sta $220B
  lda $2301
  sta $3006
  inc $3003
  rti

.segment "RODATA"
expected:
  ; $3000: $2301 in the last IRQ (flag, message 7), the message, its triple
  .byte $87, $07, $15
  .byte $01            ; $3003: one NMI
  .byte $07            ; $3004: $2301 once the flag was cleared
  .byte $1A, $0A       ; $3005-$3006: $2301 in the NMI (its flag, message 10), then cleared
  .res 8, 0
  .byte $A5            ; $300F: ready
  .byte $C9            ; $0210: $2300 in the switched handler (flag, vector switched, message 9)
  .byte $01, $00       ; one switched IRQ, no plain one

.segment "HEADER"
  .byte "KESTRUNE SA-1 MSG    "
  .byte $23, $35, $06, $03, $01, $33, $00
  .word $FFFF, $0000

SNES_VECTORS reset, nmi, irq, irq, irq
