; SuperFX job lengths measured by the S-CPU: each job is uploaded into the
; instruction cache (or into game-pak RAM for the last one), started through
; $301F and polled through $3030 until GO clears; the H and V counters are
; latched just before the start and just after the poll sees the stop.
; Work RAM $0100 + 8 x job: H, V before; H, V after (words).
; Jobs: 0 ALU loop at 21 MHz, 1 the same at 10.7 MHz, 2 FMULT loop,
; 3 FMULT loop with the fast multiplier, 4 plotting 4bpp rows, 5 word
; stores, 6 the ALU loop fetched from game-pak RAM.
.include "header.inc"
.include "selftest.inc"
.include "gsu.inc"

JOB   = $20
PTR   = $22
LEN   = $24
OUT   = $26

.segment "CODE"
reset:
  RESET_DP0 $1FFF
  sep #$20
  .a8
  stz $4200
  PPU_POWER_ON_CLEAR
  ; The RAM job's code goes to $70:6000.
  ldx #$0000
@copy:
  lda job_alu_ram,x
  sta f:$706000,x
  inx
  cpx #(job_alu_ram_end - job_alu_ram)
  bne @copy

  stz $3034             ; PBR 0
  stz $3037
  stz $3038
  lda #$09              ; 4bpp, 128 lines, the GSU owns game-pak RAM
  sta $303A

  rep #$20
  .a16
  lda #$0100
  sta OUT
  stz JOB
@next:
  lda JOB
  asl
  asl
  asl
  tax
  lda jobs,x            ; code
  sta PTR
  lda jobs + 2,x        ; length
  sta LEN
  lda jobs + 4,x        ; CLSR | CFGR << 8
  sep #$20
  .a8
  sta $3039
  xba
  sta $3037
  lda jobs + 6,x        ; 0: run from the cache at 0, else from $70:6000
  bne @from_ram
  ldy #$0000
@upload:
  lda (PTR),y
  sta $3100,y
  iny
  cpy LEN
  bne @upload
  stz $301E
  bra @go
@from_ram:
  lda #$70
  sta $3034
  stz $301E
@go:
  ldx OUT
  lda $213F             ; counter flip-flops to the low byte
  lda $2137
  lda $213C
  sta $00,x
  lda $213C
  and #$01
  sta $01,x
  lda $213D
  sta $02,x
  lda $213D
  and #$01
  sta $03,x
  lda #$00
  ldy JOB
  cpy #6
  bne :+
  lda #$60
:
  sta $301F             ; GO
@poll:
  lda $3030
  and #$20
  bne @poll
  lda $213F
  lda $2137
  lda $213C
  sta $04,x
  lda $213C
  and #$01
  sta $05,x
  lda $213D
  sta $06,x
  lda $213D
  and #$01
  sta $07,x
  lda $3031             ; acknowledge the IRQ
  rep #$20
  .a16
  txa
  clc
  adc #8
  sta OUT
  inc JOB
  lda JOB
  cmp #7
  beq @done
  jmp @next
@done:
  REPORT_PASS
  sep #$20
  .a8
  lda #$0F
  sta $2100
  IDLE_FOREVER
  RTI_HANDLERS

; code, length, CLSR | CFGR << 8, where
jobs:
  .word job_alu, JOB_ALU_LEN, $0001, 0
  .word job_alu, JOB_ALU_LEN, $0000, 0
  .word job_fmult, JOB_FMULT_LEN, $0001, 0
  .word job_fmult, JOB_FMULT_LEN, $2001, 0
  .word job_plot, JOB_PLOT_LEN, $0001, 0
  .word job_store, JOB_STORE_LEN, $0001, 0
  .word job_alu, JOB_ALU_LEN, $0001, 1

; The ALU loop, assembled for where it runs.
.macro ALU_JOB origin
  .local loop
.org origin
  G_IWT 12, 3000
  G_IWT 13, loop
loop:
  G_ADD 1
  G_INC 2
  G_LOOP
  G_NOP
  G_STOP
  G_NOP
  .res 16, $01
.reloc
.endmacro

job_alu:
  ALU_JOB $0000
job_alu_end:
JOB_ALU_LEN = (job_alu_end - job_alu) & $FFF0
job_alu_ram:
  ALU_JOB $6000
job_alu_ram_end:

job_fmult:
.org $0000
  G_IWT 12, 500
  G_IWT 13, @loop
@loop:
  G_FMULT
  G_LOOP
  G_NOP
  G_STOP
  G_NOP
  .res 16, $01
.reloc
job_fmult_end:
JOB_FMULT_LEN = (job_fmult_end - job_fmult) & $FFF0

job_plot:
.org $0000
  G_IBT 0, 5
  G_COLOR
  G_IBT 2, 0
  G_IWT 11, 16
@rows:
  G_IBT 1, 0
  G_IWT 12, 256
  G_IWT 13, @cols
@cols:
  G_PLOT
  G_LOOP
  G_NOP
  G_INC 2
  G_FROM 2
  G_CMP 11
  G_BNE @rows
  G_NOP
  G_RPIX
  G_STOP
  G_NOP
  .res 16, $01
.reloc
job_plot_end:
JOB_PLOT_LEN = (job_plot_end - job_plot) & $FFF0

job_store:
.org $0000
  G_IWT 1, $1000
  G_IWT 12, 500
  G_IWT 13, @loop
@loop:
  G_STW 1
  G_INC 1
  G_INC 1
  G_LOOP
  G_NOP
  G_STOP
  G_NOP
  .res 16, $01
.reloc
job_store_end:
JOB_STORE_LEN = (job_store_end - job_store) & $FFF0

.segment "EXTHEADER"
  .byte "KE", "SFXT"
  .res 7, $00
  .byte $05
  .byte $00, $00

.segment "HEADER"
  .byte "KESTRUNE SUPERFX TIME"
  .byte $20
  .byte $13
  .byte $06
  .byte $05
  .byte $01, $33, $00
  .word $FFFF, $0000

SNES_VECTORS reset, nmi, irq, irq, irq
