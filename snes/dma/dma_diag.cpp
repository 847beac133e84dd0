// Trace lines of the DMA unit; every switch is read once and cached, and each
// kind of line stops after its fixed count.
#include "snes/dma/dma_diag.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

// Reports what a general DMA start is about to do, and calls the VRAM notify hook for matching
// channels. dma_startDma calls dma_diag_general_start after arming the channels, dma_write reports
// address register writes, and the byte engine reports CGRAM bytes. The switches load on first use
// through dma_switches() and again after a reload notice. The line counters and the off-map flag
// are static and are not reset, so their limits hold for the life of the process.
DmaSwitches s_switches;
bool s_offmap_warned;
int s_channel_lines;
int s_cgram_lines;
int s_cfg_lines[3];

// Clears just the marker; the old values stay until the next dma_switches() call reads them anew.
void forget_switches() { s_switches.loaded = false; }

void load_switches() {
  switches_on_reload(forget_switches);
  s_switches = DmaSwitches{};
  s_switches.loaded = true;
  s_switches.debug = switch_on(SwitchId::DmaDebug);
  if (const char *r = switch_text(SwitchId::VramDmaTrace)) {
    unsigned lo, hi;
    // Both hex bounds must parse: 6000-7FFF turns the trace on, a lone 6000 leaves it off.
    if (std::sscanf(r, "%x-%x", &lo, &hi) == 2) {
      s_switches.vram_trace = true;
      s_switches.vram_lo = lo;
      s_switches.vram_hi = hi;
    }
  }
}

}  // namespace

const DmaSwitches &dma_switches() {
  if (!s_switches.loaded) load_switches();
  return s_switches;
}

void dma_diag_general_start(Dma *dma, uint8_t value) {
  Snes *snes = dma->snes;
  const Cart *cart = snes ? snes->cart : nullptr;
  const Ppu *ppu = snes ? snes->ppu : nullptr;
  const DmaSwitches &sw = dma_switches();

  // A LoROM cartridge has no ROM below $8000; a source there in the upper
  // banks is usually a wrong bank byte, so say so once.
  if (!s_offmap_warned && cart) {
    for (int ch = 0; ch < 8; ch++) {
      const DmaChannel &c = dma->channel[ch];
      if (!(value & (1 << ch)) || !dma_source_is_offmap(cart->type, c.fromB, c.aBank, c.aAdr)) continue;
      // One warning per process, for the lowest offending channel in the mask.
      s_offmap_warned = true;
      std::fprintf(stderr, "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to $21%02X)\n",
                   ch, c.aBank, c.aAdr, unsigned(c.size ? c.size : 0x10000), c.bAdr);
      break;
    }
  }

  // Tests the VRAM address at the start of the transfer, both ends inclusive, not the span it will
  // cover.
  if (sw.vram_trace && ppu && ppu->vram_addr >= sw.vram_lo && ppu->vram_addr <= sw.vram_hi) {
    for (int ch = 0; ch < 8; ch++) {
      const DmaChannel &c = dma->channel[ch];
      if (!(value & (1 << ch)) || c.fromB || (c.bAdr != 0x18 && c.bAdr != 0x19)) continue;
      std::fprintf(stderr, "[vram_dma] f=%d ch=%d vmadd=%04X src=%02X:%04X size=%u vmain=%u nmien=%d fblank=%d vc=%d\n",
                   int(snes_frame_counter), ch, ppu->vram_addr, c.aBank, c.aAdr, unsigned(c.size), unsigned(ppu->vram_incr),
                   snes->nmi_enable, (ppu->r.inidisp >> 7) & 1, snes->v);
    }
  }

  if (!value) return;
  for (int ch = 0; ch < 8; ch++) {
    const DmaChannel &c = dma->channel[ch];
    if (!(value & (1 << ch))) continue;
    // The hook gets the raw count, where 0 means 65,536, and a VRAM address of 0 when there is no
    // PPU.
    if ((c.bAdr == 0x18 || c.bAdr == 0x19) && g_vram_notify_hook)
      g_vram_notify_hook(c.aBank, c.aAdr, ppu ? ppu->vram_addr : 0, c.size);
    if (sw.debug && s_channel_lines < 50 && (c.bAdr == 0x18 || c.bAdr == 0x19 || c.bAdr == 0x21 || c.bAdr == 0x22)) {
      s_channel_lines++;
      std::fprintf(stderr, "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n", ch,
                   c.mode, c.bAdr, c.aBank, c.aAdr, c.size, ppu ? ppu->vram_addr : 0, c.fixed, c.decrement, c.fromB);
    }
  }
}

// Runs after dma_write has stored the value, so aAdr prints as the merged word. Each register has
// its own count of 40, which keeps one from using up another's lines.
void dma_diag_register_write(Dma *dma, int channel, int reg, uint8_t value, uint8_t bank_before) {
  const DmaChannel &c = dma->channel[channel];
  switch (reg) {
    case 2:
      if (s_cfg_lines[0] < 40) {
        s_cfg_lines[0]++;
        std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", channel, reg, value, c.aAdr);
      }
      break;
    case 3:
      if (s_cfg_lines[1] < 40) {
        s_cfg_lines[1]++;
        std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", channel, reg, value, c.aAdr);
      }
      break;
    case 4:
      if (s_cfg_lines[2] < 40) {
        s_cfg_lines[2]++;
        std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", channel, reg, value,
                     bank_before, value, c.aAdr);
      }
      break;
    default: break;
  }
}

void dma_diag_cgram_byte(int channel, uint8_t b_adr, uint8_t value, uint8_t a_bank, uint16_t a_adr) {
  // Stops after 30 bytes, since a palette upload of 512 bytes would otherwise print 512 lines.
  if (s_cgram_lines >= 30) return;
  s_cgram_lines++;
  std::fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", channel, b_adr, value, a_bank,
               a_adr, (uint32_t(a_bank) << 16) | a_adr);
}
