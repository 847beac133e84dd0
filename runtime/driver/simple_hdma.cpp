// HDMA replay over host pointers; every read is bounds-checked against work
// RAM and the cartridge's ROM (and its overlay windows), and a table that
// leaves them stops its channel for the rest of the frame.
#include "runtime/driver/simple_hdma.h"

#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

bool in_span(const uint8_t *p, size_t n, const uint8_t *base, size_t size) {
  return base && p >= base && p < base + size && size_t(base + size - p) >= n;
}

// True when the n bytes at p lie wholly inside work RAM or the ROM image.
bool readable(const uint8_t *p, size_t n) {
  if (!p) return false;
  if (in_span(p, n, g_ram, sizeof g_ram)) return true;
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart) return false;
  if (in_span(p, n, cart->rom, cart->rom_size)) return true;
  for (const uint8_t *window : cart->overlay)
    if (in_span(p, n, window, kCartOverlaySize)) return true;
  return false;
}

}  // namespace

const uint8_t *SimpleHdma_GetPtr(uint32_t address24) {
  const uint8_t bank = uint8_t(address24 >> 16);
  const uint16_t adr = uint16_t(address24);
  if (bank == 0x7F) return g_ram + 0x10000 + adr;
  if (bank == 0x7E) return g_ram + adr;
  const bool system_bank = bank < 0x40 || (bank >= 0x80 && bank < 0xC0);
  if (system_bank && adr < 0x2000) return g_ram + adr;
  // A miss must not fall back to some other ROM bytes: it stops the channel.
  if (!g_snes || !g_snes->cart) return nullptr;
  return cart_getRomPtr(g_snes->cart, bank, adr);
}

void SimpleHdma_Init(SimpleHdma *state, const DmaChannel *regs) {
  if (g_snes) snes_set_hdma_beam_enabled(g_snes, false);
  *state = SimpleHdma{};
  if (regs->hdmaActive) state->table = SimpleHdma_GetPtr((uint32_t(regs->aBank) << 16) | regs->aAdr);
  state->rep_count = 0;
  state->mode = uint8_t((regs->mode & 7) | (regs->indirect ? 0x40 : 0));
  state->ppu_addr = regs->bAdr;
  state->indir_bank = regs->indBank;
}

void SimpleHdma_DoLine(SimpleHdma *state) {
  if (!state->table) return;
  if (state->rep_count & 0x7F) {
    if (!(state->rep_count & 0x80)) {
      state->rep_count--;
      return;
    }
  } else {
    if (!readable(state->table, 1)) {
      state->table = nullptr;
      return;
    }
    state->rep_count = *state->table++;
    if (state->rep_count == 0) {
      state->table = nullptr;
      return;
    }
    if (state->mode & 0x40) {
      if (!readable(state->table, 2)) {
        state->table = nullptr;
        return;
      }
      const uint16_t adr = uint16_t(state->table[0] | (state->table[1] << 8));
      state->table += 2;
      state->indir_ptr = SimpleHdma_GetPtr((uint32_t(state->indir_bank) << 16) | adr);
    }
  }
  const int mode = state->mode & 7;
  const uint8_t **src = (state->mode & 0x40) ? &state->indir_ptr : &state->table;
  for (int i = 0; i < kDmaTransferLength[mode]; i++) {
    if (!readable(*src, 1)) {
      state->table = nullptr;
      break;
    }
    const uint8_t value = *(*src)++;
    g_ppu_wlog_src = 2;
    ppu_write(g_ppu, uint8_t(state->ppu_addr + kDmaBAdrOffsets[mode][i]), value);
    g_ppu_wlog_src = 0;
  }
  state->rep_count--;
}
