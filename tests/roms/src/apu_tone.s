; A steady tone from the sound unit. The CPU uploads one block to audio RAM
; through the boot ROM's protocol and starts it:
;   $0200  an SPC700 program that sets the S-DSP up and keys voice 0 on,
;          then spins forever;
;   $0300  the sample directory (DIR = 3): source 0 starts and loops at $0400;
;   $0400  a BRR sample of one sine period in 32 samples (two blocks, the
;          second flagged loop + end).
; Voice 0 plays it at pitch $1000 (one sample per output frame), so the tone
; is 32,040 / 32 = 1,001.25 Hz at full voice and main volume, echo off.
; The CPU then reports $600D in the mailbox and keeps counting in A, interrupts
; off, so that every frame runs to its end.
.include "header.inc"
.include "selftest.inc"
.include "spc_tone.inc"

ARAM_DEST = $0200
TONE_PITCH = $1000

.segment "CODE"
reset:
  TONE_BOOT_AND_UPLOAD ARAM_DEST, aram_block, ARAM_BLOCK_LEN

  rep #$30
  .a16
  REPORT_PASS
  ; Keep computing rather than sleep or spin in place: a frame that ends at
  ; a WAI or an idle loop leaves the master clock short of the frame's end,
  ; and the master-clock pacing of the sound unit follows that clock. A
  ; counter in A never repeats a state within the idle detector's reach.
busy:
  inc a
  bra busy

  SELFTEST_EXITS
  RTI_HANDLERS

; ---- the sound unit's program and data ----
aram_block:
spc_program:           ; at $0200
  TONE_STEADY_PROGRAM spc_program, aram_block

SNES_HEADER "KESTRUNE APU TONE", 0
SNES_VECTORS reset, nmi, irq, irq, irq
