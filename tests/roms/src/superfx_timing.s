; SuperFX job lengths measured by the S-CPU: each job runs from the
; instruction cache (uploaded through $3100), from game-pak RAM or from ROM,
; is started through $301F and polled through $3030 until GO clears, by a
; routine in work RAM (the GSU owns ROM and game-pak RAM while it runs); the
; H and V counters are latched just before the start and just after the
; poll sees the stop.
; Work RAM $0100 + 8 x job: H, V before; H, V after (words).
; Jobs: 0 ALU loop at 21 MHz, 1 the same at 10.7 MHz, 2 FMULT loop,
; 3 FMULT loop with the fast multiplier, 4 plotting 4bpp rows, 5 word
; stores, 6 the ALU loop fetched from game-pak RAM, 7 an ALU loop fetched
; from ROM, 8 ROM buffer reads (GETB).
.include "header.inc"
.include "selftest.inc"
.include "gsu.inc"

TIMED_GO = $7E0400
JOBS  = 9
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

  ; While a job runs the GSU owns ROM and game-pak RAM (4bpp, 128 lines):
  ; the timed start runs from work RAM.
  lda #$19
  sta $303A
  ldx #$0000
@copy_go:
  lda timed_go,x
  sta f:TIMED_GO,x
  inx
  cpx #(timed_go_end - timed_go)
  bne @copy_go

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
  lda jobs + 6,x        ; where the code runs
  beq @cache
  cmp #1
  beq @from_ram
  lda #$01
  sta $3034
  lda #$80              ; $01:8000
  bra @go
@cache:
  ldy #$0000
@upload:
  lda (PTR),y
  sta $3100,y
  iny
  cpy LEN
  bne @upload
  lda #$00              ; PC 0 in the cache
  bra @go
@from_ram:
  lda #$70
  sta $3034
  lda #$60              ; $70:6000
@go:
  stz $301E
  ldx OUT
  jsl TIMED_GO
  lda $3031             ; acknowledge the IRQ
  rep #$20
  .a16
  txa
  clc
  adc #8
  sta OUT
  inc JOB
  lda JOB
  cmp #JOBS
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

; Latches H and V to 0-3,X, starts the GSU with R15's high byte from A,
; polls GO and latches H and V to 4-7,X (8-bit A, 16-bit X). Copied to
; work RAM: only relative branches.
timed_go:
  pha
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
  pla
  sta $301F             ; GO
:
  lda $3030
  and #$20
  bne :-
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
  rtl
timed_go_end:

; code, length, CLSR | CFGR << 8, where (0 cache, 1 game-pak RAM, 2 ROM)
jobs:
  .word job_alu, JOB_ALU_LEN, $0001, 0
  .word job_alu, JOB_ALU_LEN, $0000, 0
  .word job_fmult, JOB_FMULT_LEN, $0001, 0
  .word job_fmult, JOB_FMULT_LEN, $2001, 0
  .word job_plot, JOB_PLOT_LEN, $0001, 0
  .word job_store, JOB_STORE_LEN, $0001, 0
  .word job_alu, JOB_ALU_LEN, $0001, 1
  .word 0, 0, $0001, 2
  .word job_getb, JOB_GETB_LEN, $0001, 0

; The ALU loop of `passes` passes.
.macro ALU_LOOP passes
  .local loop
  G_IWT 12, passes
  G_IWT 13, loop
loop:
  G_ADD 1
  G_INC 2
  G_LOOP
  G_NOP
  G_STOP
  G_NOP
.endmacro

; The ALU loop, assembled for where it runs from the cache or RAM.
.macro ALU_JOB origin
.org origin
  ALU_LOOP 3000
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
  G_NEXT_ROW @rows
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

; ROM buffer reads: each INC R14 starts a load that GETB waits for.
job_getb:
.org $0000
  G_IWT 14, $8000
  G_IWT 12, 500
  G_IWT 13, @loop
@loop:
  G_GETB
  G_INC 14
  G_LOOP
  G_NOP
  G_STOP
  G_NOP
  .res 16, $01
.reloc
job_getb_end:
JOB_GETB_LEN = (job_getb_end - job_getb) & $FFF0

; The ALU loop fetched from ROM, at $01:8000 (1,000 passes).
.segment "BANK1"
  ALU_LOOP 1000

SFX_HEADER "KESTRUNE SUPERFX TIME", "SFXT", $05

SNES_VECTORS reset, nmi, irq, irq, irq
