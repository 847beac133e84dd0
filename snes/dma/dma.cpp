// The DMA unit's record: life cycle, the $43xx registers, the state block and
// the HDMAEN/MDMAEN starts.
#include "snes/dma/dma.h"

#include <cstdlib>
#include <cstring>

#include "runtime/state/state_stream.h"
#include "snes/cart/cart.h"
#include "snes/dma/dma_diag.h"
#include "snes/machine/snes.h"
#include "snes/sdd1/sdd1.h"

// Stores the eight channel register sets and turns enable writes into work for the two engines.
// dma_write fills the fields the engines read; dma_startDma then marks channels active, and for a
// general transfer also arms the byte budget and raises dmaBusy, which keeps the engine running
// until it finishes. For HDMA it requests table set-up for newly enabled channels instead. A state
// load puts back the channels, wait counter and busy flag, then derives the budget again because
// that is not stored.
const uint8_t kDmaTransferLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};
// Rows for units shorter than four bytes repeat their pattern, because the general engine steps
// its index modulo 4 in every mode: mode 1 at bAdr 0x18 goes 0x18, 0x19, 0x18, 0x19.
const uint8_t kDmaBAdrOffsets[8][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
                                       {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}};

DmaVramNotifyHook g_vram_notify_hook;
DmaOamXyNotifyHook g_oam_xy_notify_hook;

namespace {

// Both layouts open with 208 channel bytes; the timer and busy flag sit at 208 and 212 in the old
// one, 210 and 214 in the new.
constexpr size_t kOldBlock = 216;
constexpr size_t kNewBlock = 222;
constexpr uint32_t kPpuBlockLength = 66656;

// Older snapshots stored a 216-byte block; the PPU block that always follows
// tells the two apart.
bool old_layout_follows(SaveLoadStream *s) {
  // Without a way to look ahead, the new layout is assumed.
  if (!s->peek) return false;
  uint8_t probe[8];
  if (!s->peek(s, kOldBlock, probe, sizeof probe)) return false;
  uint32_t len;
  std::memcpy(&len, probe + 4, 4);
  return std::memcmp(probe, "PPU0", 4) == 0 && len == kPpuBlockLength;
}

}  // namespace

Dma *dma_init(Snes *snes) {
  Dma *dma = static_cast<Dma *>(std::calloc(1, sizeof(Dma)));
  if (dma) dma->snes = snes;
  return dma;
}

void dma_free(Dma *dma) { std::free(dma); }

// The register fields go to all ones, so dma_read gives 0xFF for $43x0 to $43xB; the snes link
// stays.
void dma_reset(Dma *dma) {
  for (DmaChannel &c : dma->channel) {
    c.bAdr = 0xFF;
    c.aAdr = 0xFFFF;
    c.aBank = 0xFF;
    c.size = 0xFFFF;
    c.indBank = 0xFF;
    c.tableAdr = 0xFFFF;
    c.repCount = 0xFF;
    c.unusedByte = 0xFF;
    c.dmaActive = 0;
    c.hdmaActive = 0;
    c.mode = 7;
    c.fixed = 1;
    c.decrement = 1;
    c.indirect = 1;
    c.fromB = 1;
    c.unusedBit = 1;
    c.doTransfer = 0;
    c.terminated = 0;
    c.offIndex = 0;
  }
  dma->hdmaInitRequested = 0;
  dma->dmaTimer = 0;
  dma->dmaBusy = 0;
  dma->inByte = 0;
  dma->byteBudget = 0;
}

// Serves both directions: the block is filled from the record first, so saving writes it out and
// loading overwrites it before the copy back. The pending-init mask is not in the block and keeps
// its value.
void dma_saveload(Dma *dma, SaveLoadStream *s) {
  static_assert(sizeof dma->channel == 208, "channel records");
  uint8_t block[kNewBlock] = {};
  const bool old = old_layout_follows(s);
  const size_t size = old ? kOldBlock : kNewBlock;
  const size_t timer_at = old ? 208 : 210, busy_at = old ? 212 : 214;
  std::memcpy(block, dma->channel, 208);
  std::memcpy(block + timer_at, &dma->dmaTimer, 4);
  block[busy_at] = dma->dmaBusy;
  sl_bytes(s, block, size);
  // A failed load leaves the record as it was.
  if (RtlStateStreamFailed(s)) return;
  std::memcpy(dma->channel, block, 208);
  std::memcpy(&dma->dmaTimer, block + timer_at, 4);
  dma->dmaBusy = block[busy_at];
  // A transfer restored midway needs this: with a budget of 0 the next byte step would end it.
  dma_arm_budget(dma);
}

void dma_arm_budget(Dma *dma) {
  // A count of 0 adds 65,536, so active channels with counts 0 and 0x100 give 65,792.
  uint32_t bytes = 0;
  for (const DmaChannel &c : dma->channel)
    if (c.dmaActive) bytes += c.size ? c.size : 0x10000u;
  dma->byteBudget = bytes;
}

uint8_t dma_read(Dma *dma, uint16_t adr) {
  const DmaChannel &c = dma->channel[(adr >> 4) & 7];
  switch (adr & 0xF) {
    case 0x0:
      return uint8_t(c.mode | (c.fixed << 3) | (c.decrement << 4) | (c.unusedBit << 5) | (c.indirect << 6) |
                     (c.fromB << 7));
    case 0x1: return c.bAdr;
    case 0x2: return uint8_t(c.aAdr);
    case 0x3: return uint8_t(c.aAdr >> 8);
    case 0x4: return c.aBank;
    case 0x5: return uint8_t(c.size);
    case 0x6: return uint8_t(c.size >> 8);
    case 0x7: return c.indBank;
    case 0x8: return uint8_t(c.tableAdr);
    case 0x9: return uint8_t(c.tableAdr >> 8);
    case 0xA: return c.repCount;
    case 0xB:
    case 0xF: return c.unusedByte;
    default: return 0;
  }
}

void dma_write(Dma *dma, uint16_t adr, uint8_t value) {
  const int ch = (adr >> 4) & 7;
  const int reg = adr & 0xF;
  DmaChannel &c = dma->channel[ch];
  // Taken before the switch overwrites it, for the trace.
  const uint8_t bank_before = c.aBank;
  switch (reg) {
    case 0x0:
      c.mode = value & 7;
      c.fixed = (value >> 3) & 1;
      c.decrement = (value >> 4) & 1;
      c.unusedBit = (value >> 5) & 1;
      c.indirect = (value >> 6) & 1;
      c.fromB = (value >> 7) & 1;
      break;
    case 0x1: c.bAdr = value; break;
    case 0x2: c.aAdr = uint16_t((c.aAdr & 0xFF00) | value); break;
    case 0x3: c.aAdr = uint16_t((c.aAdr & 0x00FF) | (value << 8)); break;
    case 0x4: c.aBank = value; break;
    case 0x5: c.size = uint16_t((c.size & 0xFF00) | value); break;
    case 0x6: c.size = uint16_t((c.size & 0x00FF) | (value << 8)); break;
    case 0x7: c.indBank = value; break;
    case 0x8: c.tableAdr = uint16_t((c.tableAdr & 0xFF00) | value); break;
    case 0x9: c.tableAdr = uint16_t((c.tableAdr & 0x00FF) | (value << 8)); break;
    case 0xA: c.repCount = value; break;
    case 0xB:
    case 0xF: c.unusedByte = value; break;
    default: break;
  }
  if (reg >= 2 && reg <= 4 && dma_switches().debug) dma_diag_register_write(dma, ch, reg, value, bank_before);
  if (Sdd1 *sdd1 = dma_sdd1(dma)) sdd1_dma_channel_write(sdd1, adr, value);
}

Sdd1 *dma_sdd1(const Dma *dma) {
  const Snes *snes = dma ? dma->snes : nullptr;
  return snes && snes->cart ? snes->cart->sdd1 : nullptr;
}

void dma_startDma(Dma *dma, uint8_t value, bool hdma) {
  if (hdma) {
    // Only a channel going from off to on asks for table set-up; with channel 0 already active, a
    // write of 0x05 adds just bit 2.
    for (int i = 0; i < 8; i++) {
      const uint8_t on = (value >> i) & 1;
      if (!on)
        dma->hdmaInitRequested &= uint8_t(~(1 << i));
      else if (!dma->channel[i].hdmaActive)
        dma->hdmaInitRequested |= uint8_t(1 << i);
      // Stored last because the test above needs the previous state.
      dma->channel[i].hdmaActive = on;
    }
    return;
  }
  // A register write made by a transfer never starts another one.
  if (dma->inByte) return;
  for (int i = 0; i < 8; i++) dma->channel[i].dmaActive = (value >> i) & 1;
  // The S-DD1 answers the channels that read from its upper banks.
  if (Sdd1 *sdd1 = dma_sdd1(dma)) {
    for (int i = 0; i < 8; i++) {
      const DmaChannel &c = dma->channel[i];
      if (c.dmaActive && c.aBank >= 0xC0) sdd1_dma_init(sdd1, i, uint32_t(c.aBank) << 16 | c.aAdr, c.size);
    }
  }
  dma_arm_budget(dma);
  dma->dmaBusy = value != 0;
  // dma_doDma drains this by 2 a call, so 16 delays an untimed start by eight calls;
  // dma_runDmaTimed clears it.
  if (value) dma->dmaTimer += 16;
  dma_diag_general_start(dma, value);
}

uint8_t dma_hdma_pending_init_get(Dma *dma) { return dma->hdmaInitRequested; }
void dma_hdma_pending_init_set(Dma *dma, uint8_t mask) { dma->hdmaInitRequested = mask; }

bool dma_source_is_offmap(uint8_t map_type, bool from_b, uint8_t a_bank, uint16_t a_adr) {
  return (map_type == kCartLoRom || map_type == kCartDsp1) && !from_b && a_bank >= 0x80 && a_adr < 0x8000;
}

void dma_set_vram_notify_hook(DmaVramNotifyHook hook) { g_vram_notify_hook = hook; }
void dma_set_oam_xy_notify_hook(DmaOamXyNotifyHook hook) { g_oam_xy_notify_hook = hook; }
