; A plain field scene laid out in work RAM the way the world renderer reads
; the game's own: scene 100 on a 512 x 512 map of two layers, each a byte
; map of 16 x 16 metatiles with its metatile table, the tilemaps in VRAM
; that the maps describe, three actors with their frames in ROM, and a HUD
; band on BG3. Every frame the camera pans one pixel (back and forth over
; 256 pixels), the compose routine at $C3:C714..$C789 rebuilds the sprite
; list at $0422 from the actors, and the NMI uploads that list to OAM and
; sets the scroll registers the compose step took from the camera.
;
; The map repeats every 256 pixels, so one 32 x 32 tilemap per layer shows
; it at any camera position without streaming.
;
; VRAM (words): BG1/BG2 characters $0000, BG1 map $4000, BG2 map $4400,
; BG3 map $4800, BG3 characters $5000, sprite characters $6000.
.include "header.inc"
.include "selftest.inc"

SCENE      = 100
MAP_SIZE   = 512
CAMERA_Y   = 32
PAN_LIMIT  = 256          ; camera x runs 0..PAN_LIMIT and back

; Game work RAM.
W_SCENE    = $0644
W_CAM0_X   = $068A
W_CAM1_X   = $068C
W_CAM0_Y   = $068E
W_CAM1_Y   = $0690
W_WIDTH0   = $0692
W_WIDTH1   = $0694
W_HEIGHT0  = $0696
W_HEIGHT1  = $0698
W_BYTES0   = $069A
W_BYTES1   = $069C
W_MAP0     = $069E
W_MAP1     = $06A0
W_TABLE0   = $06AE
W_TABLE1   = $06B0
W_VRAM0    = $06BE
W_VRAM1    = $06C0
W_LAYERS   = $06EE
W_FIRST    = $0056
W_LAST     = $0058
W_ORDER    = $0C00
W_LIST     = $0422
W_LIST_HI  = $0622
ACTOR0     = $1000
ACTOR_SIZE = 48

.segment "ZEROPAGE"
; Scroll values the compose step took; the NMI writes them.
scroll0_x: .res 2
scroll0_y: .res 2
scroll1_x: .res 2
scroll1_y: .res 2
pan_left:  .res 2
order_at:  .res 2
slot:      .res 2
actor:     .res 2
frame:     .res 3
pieces:    .res 2
piece_at:  .res 2
base_x:    .res 2
base_y:    .res 2
piece_x:   .res 2
piece_y:   .res 2
hi_bits:   .res 2

; Sets `tile` to the metatile byte of one 256 x 256 screen at metatile
; row rr, column cc: ground from row 11, a pillar, two platforms; 0 empty.
.macro FG_TILE rr, cc
  tile .set ((rr) >= 11) * 2 + ((cc) = 0 && (rr) >= 7 && (rr) <= 10) + ((rr) = 5 && (cc) >= 3 && (cc) <= 6) + ((rr) = 7 && (cc) >= 10 && (cc) <= 13) * 3
.endmacro
; The far layer: a checked band of hills, sky elsewhere.
.macro BG_TILE rr, cc
  tile .set (rr) >= 8 && (rr) <= 12 && (((rr) + (cc)) & 1) = 0
.endmacro
; Every metatile shows one character four times, so a tilemap word is the
; metatile's word: foreground 1 brick, 2 grass, 3 checker; background 0 sky,
; 1 hills (palette 1). Sets `word`.
.macro FG_WORD b
  word .set ((b) = 1) * 2 + ((b) = 2) * 1 + ((b) = 3) * 3
.endmacro
.macro BG_WORD b
  word .set $0400 | (((b) = 0) * 1 + ((b) = 1) * 3)
.endmacro
; The HUD cell at tile row rr, column cc: a group at each side on rows 1..3
; and a middle group on rows 2..3, palette 7 at high priority.
.macro HUD_WORD rr, cc
  word .set $3C01 * (((rr) >= 1 && (rr) <= 3 && (((cc) >= 1 && (cc) <= 8) || ((cc) >= 24 && (cc) <= 30))) || ((rr) >= 2 && (rr) <= 3 && (cc) >= 12 && (cc) <= 19))
.endmacro

.segment "CODE"
reset:
  SCENE_BEGIN $09          ; mode 1, BG3 in front
  lda #$40
  sta $2107                ; BG1 map $4000, 32 x 32
  lda #$44
  sta $2108                ; BG2 map $4400
  lda #$48
  sta $2109                ; BG3 map $4800
  stz $210B                ; BG1/BG2 characters $0000
  lda #$05
  sta $210C                ; BG3 characters $5000
  lda #$03
  sta $2101                ; sprites 8/16, characters $6000

  LOAD_PALETTE palette, palette_end
  lda #$80
  sta $2121
  ldx #0
sprite_colours:
  lda sprite_palette,x
  sta $2122
  inx
  cpx #sprite_palette_end - sprite_palette
  bne sprite_colours

  ; ---- VRAM ----
  lda #$80
  sta $2115
  ldx #$0000
  stx $2116
  DMA0_TO_VRAM chars4, chars4_end - chars4
  lda #$01
  sta $420B
  ldx #$4000
  stx $2116
  DMA0_TO_VRAM fg_tilemap, 2048
  lda #$01
  sta $420B
  ldx #$4400
  stx $2116
  DMA0_TO_VRAM bg_tilemap, 2048
  lda #$01
  sta $420B
  ldx #$4800
  stx $2116
  DMA0_TO_VRAM hud_tilemap, hud_tilemap_end - hud_tilemap
  lda #$01
  sta $420B
  ldx #$5000
  stx $2116
  DMA0_TO_VRAM chars2, chars2_end - chars2
  lda #$01
  sta $420B
  ldx #$6000
  stx $2116
  DMA0_TO_VRAM sprite_top, 64
  lda #$01
  sta $420B
  ldx #$6100               ; characters 16 and 17: the lower halves
  stx $2116
  DMA0_TO_VRAM sprite_bottom, 64
  lda #$01
  sta $420B

  ; ---- work RAM ----
  rep #$30
  .a16
  .i16
  ; Four screens of each byte map, and the metatile tables.
  ldx #0
copy_maps:
  lda fg_screen,x
  sta f:$7EA000,x
  sta f:$7EA100,x
  sta f:$7EA200,x
  sta f:$7EA300,x
  lda bg_screen,x
  sta f:$7EC000,x
  sta f:$7EC100,x
  sta f:$7EC200,x
  sta f:$7EC300,x
  inx
  inx
  cpx #256
  bne copy_maps
  ldx #0
copy_tables:
  lda fg_table,x
  sta f:$7E2000,x
  lda bg_table,x
  sta f:$7E2800,x
  inx
  inx
  cpx #32
  bne copy_tables

  ldx #0
copy_vars:
  lda scene_vars,x
  sta W_SCENE,x
  inx
  inx
  cpx #scene_vars_end - scene_vars
  bne copy_vars

  ; Actors, each linked to its neighbours, and the draw order.
  ldx #0
copy_actors:
  lda actor_records,x
  sta ACTOR0,x
  inx
  inx
  cpx #actor_records_end - actor_records
  bne copy_actors
  ldx #0
copy_frames:
  lda actor_frames,x
  sta f:$7F0000 + ACTOR0,x
  inx
  inx
  cpx #actor_frames_end - actor_frames
  bne copy_frames
  lda #ACTOR0
  sta W_FIRST
  sta W_ORDER
  lda #ACTOR0 + ACTOR_SIZE
  sta W_ORDER + 2
  lda #ACTOR0 + 2 * ACTOR_SIZE
  sta W_LAST
  sta W_ORDER + 4
  stz W_ORDER + 6
  lda #$8000               ; no fixed objects
  sta f:$7F3100
  stz pan_left

  jsl compose_entry        ; the first NMI already has a list to upload
  sep #$20
  .a8
  lda #$17
  sta $212C                ; BG1, BG2, BG3, sprites
  lda #$0F
  sta $2100
  lda #$80
  sta $4200                ; NMI on
  rep #$20
  .a16
  REPORT_PASS
main_loop:
  wai
  jsr pan_camera
  jsl compose_entry
  bra main_loop

; One pixel of pan, turning at either end; the far layer moves at half
; the speed.
pan_camera:
  .a16
  lda W_CAM0_X
  ldx pan_left
  bne pan_back
  inc a
  cmp #PAN_LIMIT
  bcc pan_store
  inc pan_left
  bra pan_store
pan_back:
  dec a
  bne pan_store
  stz pan_left
pan_store:
  sta W_CAM0_X
  lsr a
  sta W_CAM1_X
  rts

; The compose step proper: scroll values from the camera, then a sprite
; piece for every actor piece in draw order that the game would give a
; slot, and every other slot hidden.
compose_body:
  .a16
  .i16
  lda W_CAM0_X
  sta scroll0_x
  lda W_CAM0_Y
  sta scroll0_y
  lda W_CAM1_X
  sta scroll1_x
  lda W_CAM1_Y
  sta scroll1_y

  ldx #0
hide_slots:
  lda #$F000               ; x 0, y 240
  sta W_LIST,x
  stz W_LIST + 2,x
  inx
  inx
  inx
  inx
  cpx #512
  bne hide_slots
  ldx #0
clear_high:
  stz W_LIST_HI,x
  inx
  inx
  cpx #32
  bne clear_high

  stz slot
  stz order_at
next_actor:
  ldx order_at
  lda W_ORDER,x
  cmp #ACTOR0
  bcs :+
  brl compose_done
:
  cmp #$1FC0
  bcc :+
  brl compose_done
:
  sta actor
  tax
  lda f:$7F000C,x          ; the actor's frame, upper work RAM
  sta frame
  lda f:$7F0008,x
  sta frame + 2            ; (its high byte is overwritten right after)
  lda $0016,x
  sec
  sbc W_CAM0_Y
  sec
  sbc $001A,x
  sta base_y
  lda $0014,x
  sec
  sbc W_CAM0_X
  sec
  sbc $0018,x
  sta base_x
  ldy #8
  lda [frame],y
  and #$00FF
  sta pieces
  ldy #9
next_piece:
  lda pieces
  bne :+
  brl actor_done
:
  dec pieces
  sty piece_at
  iny
  lda [frame],y            ; x offset
  jsr signed_byte
  clc
  adc base_x
  sta piece_x
  iny
  iny
  lda [frame],y            ; y offset
  jsr signed_byte
  clc
  adc base_y
  sta piece_y
  ; The game's slot rule: the piece's 16-pixel cell must touch the view.
  lda piece_x
  clc
  adc #16
  and #$FFF0
  cmp #272
  bcs piece_done
  lda piece_y
  clc
  adc #16
  and #$FFF0
  cmp #240
  bcs piece_done
  lda slot
  cmp #128
  bcs compose_done
  asl a
  asl a
  tax
  sep #$20
  .a8
  lda piece_x
  sta W_LIST,x
  lda piece_y
  sta W_LIST + 1,x
  rep #$20
  .a16
  ldy piece_at
  iny
  iny
  iny
  iny
  iny
  lda [frame],y            ; tile word
  sta W_LIST + 2,x
  ; High-table bits: x bit 8, then the size from the piece flag.
  ldy piece_at
  lda [frame],y
  and #$0001
  asl a
  sta hi_bits
  lda piece_x
  xba
  and #$0001
  ora hi_bits
  sta hi_bits
  lda slot
  and #$0003
  tax
  lda hi_bits
shift_bits:
  dex
  bmi shifted
  asl a
  asl a
  bra shift_bits
shifted:
  sta hi_bits
  lda slot
  lsr a
  lsr a
  tax
  sep #$20
  .a8
  lda W_LIST_HI,x
  ora hi_bits
  sta W_LIST_HI,x
  rep #$20
  .a16
  inc slot
piece_done:
  lda piece_at
  clc
  adc #7
  tay
  brl next_piece
actor_done:
  inc order_at
  inc order_at
  brl next_actor
compose_done:
  rtl

; A = the low byte of A read as a signed byte, 16 bits wide.
signed_byte:
  .a16
  and #$00FF
  cmp #$0080
  bcc :+
  ora #$FF00
:
  rts

nmi:
  rep #$30
  .a16
  .i16
  pha
  phx
  phy
  sep #$20
  .a8
  lda $4210
  stz $2102
  stz $2103
  stz $4300                ; one register, $2104
  lda #$04
  sta $4301
  ldx #W_LIST
  stx $4302
  lda #$7E
  sta $4304
  ldx #544
  stx $4305
  lda #$01
  sta $420B
  lda scroll0_x
  sta $210D
  lda scroll0_x + 1
  sta $210D
  lda scroll0_y
  sta $210E
  lda scroll0_y + 1
  sta $210E
  lda scroll1_x
  sta $210F
  lda scroll1_x + 1
  sta $210F
  lda scroll1_y
  sta $2110
  lda scroll1_y + 1
  sta $2110
  rep #$30
  ply
  plx
  pla
irq:
  rti

; The scene's variables from $0644 on (scene, then zeros to the camera).
scene_vars:
  .word SCENE
  .res W_CAM0_X - W_SCENE - 2, 0
  .word 0, 0, CAMERA_Y, CAMERA_Y                       ; cameras
  .word MAP_SIZE, MAP_SIZE, MAP_SIZE, MAP_SIZE         ; widths, heights
  .word (MAP_SIZE / 256) * MAP_SIZE, (MAP_SIZE / 256) * MAP_SIZE
  .word $A000, $C000                                   ; byte maps
  .res W_TABLE0 - W_MAP1 - 2, 0
  .word $2000, $2800                                   ; metatile tables
  .res W_VRAM0 - W_TABLE1 - 2, 0
  .word $4000, $4400                                   ; tilemaps
  .res W_LAYERS - W_VRAM1 - 2, 0
  .word $0000                                          ; world layer 0 is BG1
scene_vars_end:

; 48-byte actor records: links at +$04/+$06, flags +$10/+$11, position
; +$14/+$16, extents before and after +$18..+$1F.
.macro ACTOR prev, next, ax, ay
  .word 0, 0, prev, next, 0, 0, 0, 0
  .word 0, 0, ax, ay, 8, 8, 8, 8
  .res 16, 0
.endmacro
actor_records:
  ACTOR 0, ACTOR0 + ACTOR_SIZE, 100, 168
  ACTOR ACTOR0, ACTOR0 + 2 * ACTOR_SIZE, 80, 72
  ACTOR ACTOR0 + ACTOR_SIZE, 0, 330, 168
actor_records_end:

; The same records' upper-work-RAM halves: frame bank at +8, frame address
; at +$0C.
.macro ACTOR_FRAME addr
  .word 0, 0, 0, 0
  .word ^(addr), 0, .loword(addr), 0
  .res 32, 0
.endmacro
actor_frames:
  ACTOR_FRAME $C00000 | frame_red
  ACTOR_FRAME $C00000 | frame_gold
  ACTOR_FRAME $C00000 | frame_violet
actor_frames_end:

; Frames: 8 header bytes, the piece count, then 7-byte pieces (flag, x
; offset, flipped x offset, y offset, flipped y offset, tile word).
.macro FRAME palette
  .res 8, 0
  .byte 1
  .byte $01, 0, 0, 0, 0
  .word $3000 | palette << 9
.endmacro
frame_red:    FRAME 0
frame_gold:   FRAME 1
frame_violet: FRAME 2

fg_screen:
  .repeat 16, r
    .repeat 16, c
      FG_TILE r, c
      .byte tile
    .endrepeat
  .endrepeat
bg_screen:
  .repeat 16, r
    .repeat 16, c
      BG_TILE r, c
      .byte tile
    .endrepeat
  .endrepeat
fg_table:
  .repeat 4, b
    FG_WORD b
    .word word, word, word, word
  .endrepeat
bg_table:
  .repeat 4, b
    BG_WORD b
    .word word, word, word, word
  .endrepeat

; The tilemaps the byte maps describe: tile (tx, ty) shows metatile
; (tx / 2, ty / 2) of the first screen.
fg_tilemap:
  .repeat 32, ty
    .repeat 32, tx
      FG_TILE ty / 2, tx / 2
      FG_WORD tile
      .word word
    .endrepeat
  .endrepeat
bg_tilemap:
  .repeat 32, ty
    .repeat 32, tx
      BG_TILE ty / 2, tx / 2
      BG_WORD tile
      .word word
    .endrepeat
  .endrepeat

hud_tilemap:
  .repeat 4, r
    .repeat 32, c
      HUD_WORD r, c
      .word word
    .endrepeat
  .endrepeat
hud_tilemap_end:

palette:
  .word $2800, $03E0, $0D4F, $0842, $5294, $6318       ; BG palette 0
  .res 10 * 2, 0
  .word $0000, $7F10, $0000, $0000, $2A4A, $3AD0       ; BG palette 1
  .res 6 * 2, 0
  .word $0000, $7BDE, $0000, $4210                     ; BG3 palette 7
palette_end:
sprite_palette:
  .word $0000, $001F, $7FFF
  .res 13 * 2, 0
  .word $0000, $03FF, $7FFF
  .res 13 * 2, 0
  .word $0000, $7C1F, $7FFF
  .res 13 * 2, 0
sprite_palette_end:

; 4-bpp characters: 0 empty, 1 solid, 2 brick, 3 checker.
chars4:
  .res 32, 0
  .repeat 8
    .byte $FF, $00
  .endrepeat
  .res 16, 0
  .byte $FF, $FF
  .repeat 7
    .byte $80, $FF
  .endrepeat
  .res 16, 0
  .repeat 4
    .byte $AA, $00, $55, $00
  .endrepeat
  .repeat 8
    .byte $FF, $00
  .endrepeat
chars4_end:

; 2-bpp BG3 characters: 0 empty, 1 a bar with dark ends.
chars2:
  .res 16, 0
  .repeat 8
    .byte $FF, $81
  .endrepeat
chars2_end:

; A 16 x 16 sprite: colour 1 with a colour-2 rim; characters 0 and 1,
; then 16 and 17.
sprite_top:
  .byte $00, $FF
  .repeat 7
    .byte $7F, $80
  .endrepeat
  .res 16, 0
  .byte $00, $FF
  .repeat 7
    .byte $FE, $01
  .endrepeat
  .res 16, 0
sprite_bottom:
  .repeat 7
    .byte $7F, $80
  .endrepeat
  .byte $00, $FF
  .res 16, 0
  .repeat 7
    .byte $FE, $01
  .endrepeat
  .byte $00, $FF
  .res 16, 0

SNES_HEADER "KESTRUNE WORLD FIELD", 0
SNES_VECTORS reset, nmi, irq, irq, irq

; The compose routine sits where the game's does: entry $C3:C714, and its
; last instruction at $C3:C789, where the compose is complete.
.segment "FAR"
  .res $8000, $FF          ; (in pieces: one .res holds at most 64 KiB)
  .res $8000, $FF
  .res $8000, $FF
  .res $8000, $FF
  .res $C714, $FF
  .org $C3C714
compose_entry:
  .a16
  .i16
  php
  rep #$30
  jsl compose_body
  plp
  .res $C3C789 - *, $EA
  rtl
  .reloc
