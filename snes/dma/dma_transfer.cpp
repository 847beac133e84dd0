// The general transfer engine: one byte at a time from the lowest active
// channel, timed (each byte and each change of channel charged to the
// master clock) or untimed through the wait counter.
#include <cstdint>

#include "snes/dma/dma.h"
#include "snes/dma/dma_diag.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/sdd1/sdd1.h"

namespace {

// Moves general DMA bytes between the A and B buses. dma_transferNextByte picks the lowest active
// channel, charges clocks if given a charge function, moves one byte through dma_transferByte and
// advances the channel; when no channel is active it drops dmaBusy. dma_cycle and dma_doDma pace
// this by the wait counter, while dma_runDmaTimed loops until dmaBusy falls. HDMA shares
// dma_transferByte, and inByte keeps dma_cycle and dma_runDmaTimed out while a byte is crossing.
constexpr uint32_t kSlotClocks = 8;

// Restores the PPU write-source tag on every path out of a byte.
struct WlogSourceScope {
  uint8_t saved;
  explicit WlogSourceScope(uint8_t tag) : saved(g_ppu_wlog_src) { g_ppu_wlog_src = tag; }
  ~WlogSourceScope() { g_ppu_wlog_src = saved; }
};

// Restoring the earlier value rather than 0 keeps the flag up if scopes nest.
struct InByteScope {
  Dma *dma;
  uint8_t saved;
  explicit InByteScope(Dma *d) : dma(d), saved(d->inByte) { d->inByte = 1; }
  ~InByteScope() { dma->inByte = saved; }
};

}  // namespace

bool dma_a_bus_reaches(uint8_t a_bank, uint16_t a_adr) {
  // $00:2118 is refused, while $7E:2118 and $80:4380 get through.
  const bool system_bank = a_bank < 0x40 || (a_bank >= 0x80 && a_bank < 0xC0);
  if (!system_bank) return true;
  return !((a_adr >= 0x2100 && a_adr < 0x2200) || (a_adr >= 0x4000 && a_adr < 0x4380));
}

uint8_t dma_a_bus_read(Dma *dma, uint8_t a_bank, uint16_t a_adr) {
  if (!dma_a_bus_reaches(a_bank, a_adr)) return 0;
  return snes_read(dma->snes, (uint32_t(a_bank) << 16) | a_adr);
}

void dma_a_bus_write(Dma *dma, uint8_t a_bank, uint16_t a_adr, uint8_t value) {
  if (dma_a_bus_reaches(a_bank, a_adr)) snes_write(dma->snes, (uint32_t(a_bank) << 16) | a_adr, value);
}

void dma_transferByte(Dma *dma, uint16_t a_adr, uint8_t a_bank, uint8_t b_adr, bool from_b, int channel) {
  Snes *snes = dma->snes;
  InByteScope in_byte(dma);
  if (from_b) {
    dma_a_bus_write(dma, a_bank, a_adr, snes_readBBus(snes, b_adr));
    return;
  }
  // An active S-DD1 channel supplies the byte itself and the A bus is not read.
  Sdd1 *sdd1 = dma_sdd1(dma);
  const uint8_t value = sdd1 && sdd1_dma_active(sdd1, channel) ? sdd1_dma_get_byte(sdd1, channel)
                                                               : dma_a_bus_read(dma, a_bank, a_adr);
  if (dma_switches().debug) {
    if (b_adr == 0x21 || b_adr == 0x22) dma_diag_cgram_byte(channel, b_adr, value, a_bank, a_adr);
    snes_writeBBus(snes, b_adr, value);
    return;
  }
  const Ppu *ppu = snes->ppu;
  // The second byte of an even low-table word completes a sprite's X/Y pair.
  if (b_adr == 0x04 && g_oam_xy_notify_hook && ppu && !ppu->oam_high && ppu->oam_second == 1 && !(ppu->oam_addr & 1)) {
    // Taken before the write, which may move the OAM address.
    const uint8_t sprite = uint8_t(ppu->oam_addr / 2);
    snes_writeBBus(snes, b_adr, value);
    g_oam_xy_notify_hook(a_bank, a_adr, sprite);
    return;
  }
  snes_writeBBus(snes, b_adr, value);
}

void dma_transferNextByte(Dma *dma, DmaChargeFn charge, int *last_channel) {
  int ch = 0;
  while (ch < 8 && !dma->channel[ch].dmaActive) ch++;
  // The budget is a second way out besides running out of channels; both clear the flags so the
  // caller's loop ends.
  if (ch == 8 || dma->byteBudget == 0) {
    for (DmaChannel &c : dma->channel) c.dmaActive = 0;
    dma->dmaBusy = 0;
    return;
  }
  DmaChannel &c = dma->channel[ch];
  if (charge) {
    // A change of channel costs a slot of its own: the first byte charges 16 clocks, the next on
    // the same channel 8.
    if (!last_channel || *last_channel != ch) {
      if (last_channel) *last_channel = ch;
      charge(dma->snes, kSlotClocks);
    }
    charge(dma->snes, kSlotClocks);
    // The clocks may have reached an HDMA line that took this channel over.
    if (!c.dmaActive) return;
  }
  dma->byteBudget--;
  const uint32_t timer_before = dma->dmaTimer;
  {
    WlogSourceScope tag(1);
    dma_transferByte(dma, c.aAdr, c.aBank, uint8_t(c.bAdr + kDmaBAdrOffsets[c.mode][c.offIndex]), c.fromB, ch);
  }
  c.offIndex = uint8_t((c.offIndex + 1) & 3);
  dma->dmaTimer += 6;
  if (!c.fixed) c.aAdr = uint16_t(c.decrement ? c.aAdr - 1 : c.aAdr + 1);
  // Wraps a count of 0 to 0xFFFF, which is how 0 moves 65,536 bytes.
  c.size = uint16_t(c.size - 1);
  if (c.size == 0) {
    c.dmaActive = 0;
    c.offIndex = 0;
    // Replaces the 6 added above: a channel's last byte leaves a wait of 14 instead.
    dma->dmaTimer = timer_before + 14;
  }
}

void dma_doDma(Dma *dma) {
  if (dma->dmaTimer > 0) {
    // A wait of 6 takes three calls, 6 to 4 to 2 to 0, and the fourth moves a byte.
    dma->dmaTimer = dma->dmaTimer > 2 ? dma->dmaTimer - 2 : 0;
    return;
  }
  dma_transferNextByte(dma, nullptr, nullptr);
}

bool dma_cycle(Dma *dma) {
  if (!dma->dmaBusy || dma->inByte) return false;
  dma_doDma(dma);
  return true;
}

void dma_runDmaTimed(Dma *dma, DmaChargeFn charge) {
  if (dma->inByte) return;
  dma->dmaTimer = 0;
  int last_channel = -1;
  while (dma->dmaBusy) {
    dma_transferNextByte(dma, charge, &last_channel);
    dma->dmaTimer = 0;
  }
}
