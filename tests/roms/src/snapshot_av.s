; Sound, moving sprites and HDMA at once, for snapshot replays that must
; reproduce what is heard and seen, not only memory:
; - sound: the boot ROM's protocol uploads an SPC700 program that plays a
;   looped sine sample on voice 0 and then, for ever, sets the voice's pitch
;   from the byte on port 0 ($08-$0F high byte); the NMI writes the frame
;   count there, so the tone changes with the frames;
; - sprites: four 8x8 sprites of a solid tile, sprite i at x = (i + 1) *
;   count, y = 32 + 40 i, rewritten by the NMI through the OAM port;
; - HDMA: channel 1 writes the fixed colour ($2132) in 32 blocks of 14 lines
;   from a table whose start the NMI moves one entry per frame (16 phases);
;   colour math adds the fixed colour to the backdrop.
; The main program counts in A for ever, so every frame runs to its end.
;   $7E:0020 word  NMIs taken
.include "header.inc"
.include "selftest.inc"
.include "spc_tone.inc"

COUNT = $20
ARAM_DEST = $0200

.segment "CODE"
reset:
  SELFTEST_RESET
  sta z:COUNT          ; work RAM powers on holding anything
  sep #$20
  .a8
  stz $4200
  PPU_POWER_ON_CLEAR

  APU_WAIT_READY
  APU_UPLOAD ARAM_DEST, aram_block, ARAM_BLOCK_LEN
  tya                  ; index + 1 (non-zero): the last index was len - 1
  inc a
  sta $2140
  APU_WAIT_ECHO

  ; sprite tile 0: colour 1 everywhere (plane 0 set, planes 1-3 clear)
  stz $2101            ; 8x8 and 16x16 sprites, characters at word 0
  stz $2116
  stz $2117
  ldx #8
:
  lda #$FF
  sta $2118
  stz $2119
  dex
  bne :-
  lda #129             ; sprite palette 0, colour 1: (31, 31, 15)
  sta $2121
  lda #$FF
  sta $2122
  lda #$3F
  sta $2122
  lda #$10
  sta $212C            ; sprites on the main screen
  stz $2130
  lda #$20
  sta $2131            ; add the fixed colour to the backdrop
  stz $4310            ; HDMA channel 1: mode 0, direct, to $2132
  lda #$32
  sta $4311
  ldx #.loword(gradient)
  stx $4312
  lda #^gradient
  sta $4314
  WAIT_VBLANK_START
  lda #$02
  sta $420C
  lda #$0F
  sta $2100
  lda $4210
  lda #$80
  sta $4200            ; NMI on
  rep #$30
  .a16
  REPORT_PASS
busy:
  inc a
  bra busy

nmi:
  rep #$30
  .a16
  .i16
  pha
  phx
  phd
  lda #$0000
  tcd
  inc z:COUNT
  lda z:COUNT
  and #$000F
  asl a
  clc
  adc #.loword(gradient)
  sta $4312            ; the table start of the next frame
  sep #$20
  .a8
  lda $4210
  lda z:COUNT
  sta $2140            ; the sound program's pitch
  stz $2102            ; OAM from sprite 0
  stz $2103
  lda z:COUNT          ; sprite 0
  sta $2104
  lda #32
  jsr sprite_rest
  lda z:COUNT          ; sprite 1
  asl a
  sta $2104
  lda #72
  jsr sprite_rest
  lda z:COUNT          ; sprite 2
  asl a
  clc
  adc z:COUNT
  sta $2104
  lda #112
  jsr sprite_rest
  lda z:COUNT          ; sprite 3
  asl a
  asl a
  sta $2104
  lda #152
  jsr sprite_rest
  stz $2102            ; high table: sprites 0-3 small, x below 256
  lda #$01
  sta $2103
  stz $2104
  rep #$30
  .a16
  pld
  plx
  pla
  rti

; Y (in A), tile 0, priority 3 and palette 0 of the sprite whose X was written.
.a8
sprite_rest:
  sta $2104
  stz $2104
  lda #$30
  sta $2104
  rts

irq:
  rti

.segment "RODATA"
; Two rounds of 16 blocks of 14 lines, each setting one channel of the fixed
; colour: from any of the first 16 entries the table covers 224 lines.
gradient:
.repeat 2
  .repeat 16, i
    .byte 14, ($20 << (i .mod 3)) | ((i * 7) & 31)
  .endrepeat
.endrepeat
  .byte 0

; ---- the sound unit's program and data ----
aram_block:
spc_program:           ; at $0200
  TONE_DSP_SETUP $7F, $40, $0C00  ; pitch high byte $0C until the CPU says otherwise
  DSP_WRITE $4C, $01   ; key voice 0 on
spc_loop:
  .byte $E4, $F4       ; MOV A, $F4 (port 0)
  .byte $28, $0F       ; AND A, #$0F
  .byte $08, $08       ; OR A, #$08
  .byte $8F, $03, $F2  ; MOV $F2, #$03 (voice 0 pitch high)
  .byte $C4, $F3       ; MOV $F3, A
  .byte $2F, <(spc_loop - (* + 2))  ; BRA spc_loop
  TONE_ARAM_TAIL spc_program, aram_block

SNES_HEADER "KESTRUNE SNAPSHOT AV", 0
SNES_VECTORS reset, nmi, irq, irq, irq
