; MSU-1 probe: finds the extension at $2000-$2007, reads its data file
; through the data port and starts track 1 playing.
; Case 1: $2002-$2007 read "S-MSU1".
; Case 2: with the seek at 0 (registers 0-3, the write of register 3
;         seeks), 16 bytes from the data port go to $0100-$010F.
; Case 3: the same from offset $0A5C to $0110-$011F.
; Case 4: track 1 is selected; once the status says it is no longer busy
;         ($0120 keeps that status) it must not be missing.
; Case 5: full volume, play with repeat: the status ($0121) shows playing
;         and repeat.
; Result in the mailbox: $600D, or $BAD0 + the failing case. On a pass the
; CPU keeps counting in A, so every frame runs to its end while the track
; plays.
.include "header.inc"
.include "selftest.inc"

MSU_STATUS  = $2000    ; read: status; write: seek byte 0
MSU_DATA    = $2001    ; read: next data byte; write: seek byte 1
MSU_ID      = $2002    ; read: "S-MSU1" at $2002-$2007
MSU_TRACK   = $2004    ; write: track low, then high at $2005
MSU_VOLUME  = $2006
MSU_CONTROL = $2007    ; bit 0 play, bit 1 repeat
FAR_OFFSET  = $0A5C

.segment "CODE"
reset:
  SELFTEST_RESET
  sep #$20
  .a8

  CASE 1
  .a8                  ; CASE leaves the assembler at 16 bits
  ldx #$0000
check_id:
  lda MSU_ID,x
  cmp msu_id,x
  REQUIRE_EQ
  inx
  cpx #6
  bne check_id

  CASE 2
  .a8
  stz $2000
  stz $2001
  stz $2002
  stz $2003            ; seek to 0
  ldx #$0000
read_near:
  lda MSU_DATA
  sta $0100,x
  inx
  cpx #16
  bne read_near

  CASE 3
  .a8
  lda #<FAR_OFFSET
  sta $2000
  lda #>FAR_OFFSET
  sta $2001
  stz $2002
  stz $2003
  ldx #$0000
read_far:
  lda MSU_DATA
  sta $0110,x
  inx
  cpx #16
  bne read_far

  CASE 4
  .a8
  lda #$01
  sta MSU_TRACK
  stz MSU_TRACK + 1    ; track 1: busy while it is opened
wait_track:
  lda MSU_STATUS
  bit #$40
  bne wait_track
  sta $0120
  and #$08             ; missing
  REQUIRE_EQ

  CASE 5
  .a8
  lda #$FF
  sta MSU_VOLUME
  lda #$03
  sta MSU_CONTROL
  lda MSU_STATUS
  sta $0121
  and #$30
  cmp #$30             ; repeat and playing
  REQUIRE_EQ

  rep #$30
  .a16
  REPORT_PASS
busy:
  inc a
  bra busy

  SELFTEST_EXITS
  RTI_HANDLERS

msu_id:
  .byte "S-MSU1"

SNES_HEADER "KESTRUNE MSU1 PROBE", 0
SNES_VECTORS reset, nmi, irq, irq, irq
