; Sound-unit boot handshake self-check, driven entirely through the CPU
; ports $2140-$2143.
; Case 1: the boot ROM announces itself with $AA, $BB on ports 0 and 1.
; Case 2: a small SPC700 program is uploaded through the boot ROM's protocol
;         (destination, $CC, one byte per index with an echo) and started.
; Case 3: the program says hello: $5A on port 2 and $A5 on port 3.
; Case 4: the program echoes: for each value v sent on port 1 with a counter
;         on port 0 it answers v XOR $FF on port 1, then the counter on port 0.
; Before cases 1 and 4 the CPU idles for about a frame and a half, so the
; handshake crosses frame boundaries before and after the first port write.
; Result in the mailbox: $600D, or $BAD0 + the failing case.
.include "header.inc"
.include "selftest.inc"

SPC_DEST   = $0200
ECHO_COUNT = 6
DELAY_LOOPS = 13400      ; 5 CPU cycles each

.segment "CODE"
reset:
  SELFTEST_RESET
  sep #$20
  .a8
  jsr delay

  ; ---- case 1: the boot ROM is ready ----
  CASE 1
  .a8                  ; CASE leaves the assembler at 16 bits
  APU_WAIT_READY

  ; ---- case 2: upload and start ----
  CASE 2
  .a8                  ; CASE leaves the assembler at 16 bits
  APU_UPLOAD SPC_DEST, spc_program, SPC_PROGRAM_LEN
  lda #SPC_PROGRAM_LEN + 1
  sta $2140
  APU_WAIT_ECHO

  ; ---- case 3: hello from the uploaded program ----
  CASE 3
  .a8                  ; CASE leaves the assembler at 16 bits
wait_hello:
  lda $2142
  cmp #$5A
  bne wait_hello
  lda $2143
  cmp #$A5
  bne wait_hello

  ; ---- case 4: echoes ----
  CASE 4
  .a8                  ; CASE leaves the assembler at 16 bits
  jsr delay
  ldy #$0000
echo:
  lda echo_values,y
  sta $2141
  tya
  sta $2140
  APU_WAIT_ECHO
  lda echo_values,y
  eor #$FF
  cmp $2141
  REQUIRE_EQ
  iny
  cpy #ECHO_COUNT
  bne echo
  jmp pass

delay:                 ; X is 16-bit
  ldx #DELAY_LOOPS
:
  dex
  bne :-
  rts

  SELFTEST_EXITS
  RTI_HANDLERS

echo_values:
  .byte $00, $01, $7F, $80, $C3, $FF

; The SPC700 program, loaded at $0200.
spc_program:
  .byte $CD, $00        ; MOV X,#$00        counter expected next
  .byte $8F, $5A, $F6   ; MOV $F6,#$5A      hello on ports 2 and 3
  .byte $8F, $A5, $F7   ; MOV $F7,#$A5
  .byte $3E, $F4        ; wait: CMP X,$F4
  .byte $D0, $FC        ; BNE wait
  .byte $E4, $F5        ; MOV A,$F5
  .byte $48, $FF        ; EOR A,#$FF
  .byte $C4, $F5        ; MOV $F5,A         answer first
  .byte $D8, $F4        ; MOV $F4,X         then the counter
  .byte $3D             ; INC X
  .byte $2F, $F1        ; BRA wait
SPC_PROGRAM_LEN = * - spc_program

SNES_HEADER "KESTRUNE APU BOOT", 0
SNES_VECTORS reset, nmi, irq, irq, irq
