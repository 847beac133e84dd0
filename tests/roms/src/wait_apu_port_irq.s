; The sound-port handshake of wait_apu_port with everything around it that
; can cut into a quiet wait: NMI on (its handler counts), an H/V timer IRQ at
; dot 200 of line 120 (its handler counts), HDMA channel 0 writing INIDISP
; every few lines and HDMA channel 1 writing the CPU's port 1 to the sound
; unit (which its program never reads) every few lines. The CPU waits with
; CMP $2140 / BNE for each next count of the sound program's timer 0 and
; puts the count into the backdrop colour.
;   $7E:0020 word  NMIs taken
;   $7E:0022 word  IRQs taken
;   $7E:0024 byte  the count the CPU waits for next
;   $7E:0010 word  $600D once the upload is done
.include "header.inc"
.include "selftest.inc"
.include "spc_tone.inc"

ARAM_DEST  = $0200
TONE_PITCH = $1000
NMIS   = $20
IRQS   = $22
EXPECT = $24

.segment "CODE"
reset:
  TONE_BOOT_AND_UPLOAD ARAM_DEST, aram_block, ARAM_BLOCK_LEN
  rep #$30
  .a16
  stz z:NMIS
  stz z:IRQS
  REPORT_PASS
  sep #$20
  .a8
  stz $2121
  lda #$FF
  sta $2122
  sta $2122
  lda #$0F
  sta $2100
  stz $4300            ; one register, A to B, table in ROM
  stz $4301            ; INIDISP
  ldx #.loword(ladder)
  stx $4302
  lda #^ladder
  sta $4304
  stz $4310
  lda #$41
  sta $4311            ; APUIO1
  ldx #.loword(port_ladder)
  stx $4312
  lda #^port_ladder
  sta $4314
  lda #$03
  sta $420C            ; HDMA on channels 0 and 1
  lda #200
  sta $4207
  stz $4208            ; HTIME 200
  lda #120
  sta $4209
  stz $420A            ; VTIME 120
  lda $4211
  lda $4210
  lda #$B0
  sta $4200            ; NMI, H and V IRQ
  lda #$01
  sta z:EXPECT
  cli
wait:
  lda z:EXPECT
: cmp $2140
  bne :-
  inc z:EXPECT
  stz $2121
  sta $2122
  sta $2122
  bra wait

nmi:
  HANDLER_ENTER NMIS
  sep #$20
  .a8
  lda $4210
  HANDLER_RESTORE
  rti

irq:
  HANDLER_ENTER IRQS
  sep #$20
  .a8
  lda $4211
  HANDLER_RESTORE
  rti

ladder:
  .byte 30, $0F, 30, $0B, 30, $07, 30, $03, 30, $09, 30, $0D, 30, $05, 1, $0F, 0
port_ladder:
  .byte 20, $11, 20, $22, 20, $33, 20, $44, 20, $55, 20, $66, 20, $77, 20, $88, 20, $99, 20, $AA, 1, $00, 0

; ---- the sound unit's program and data ----
aram_block:
spc_program:           ; at $0200
  TONE_COUNTING_PROGRAM spc_program, aram_block

SNES_HEADER "KESTRUNE APU PORT IRQ", 0
SNES_VECTORS reset, nmi, irq, irq, irq
