; Port 0 read train from power-on, moved by 0 NOPs (see apu_poweron.inc).
.include "header.inc"
.include "selftest.inc"
.include "apu_poweron.inc"

APU_POWERON_TRAIN 0

SNES_HEADER "KESTRUNE POWERON 0", 0
SNES_VECTORS reset, nmi, irq, irq, irq
