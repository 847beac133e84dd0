// The beam's HDMA: table set-up at the start of the frame and one step per
// visible line, each returning the master clocks it cost the CPU.
#include <cstring>

#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

constexpr uint32_t kDescriptorClocks = 8;
constexpr uint32_t kIndirectDescriptorClocks = 24;
constexpr uint32_t kChannelClocks = 8;
constexpr uint32_t kByteClocks = 8;
constexpr uint32_t kOverheadClocks = 18;
// A line's HDMA that interrupts a general DMA pays no switch from the CPU.
constexpr uint32_t kOverheadInDmaClocks = 8;
constexpr uint32_t kEstimateLines = 224;
constexpr uint32_t kEstimateFrameClocks = 4160;
static_assert(kDmaHdmaLineMaxClocks ==
                  8 * (kChannelClocks + 4 * kByteClocks + kIndirectDescriptorClocks - kDescriptorClocks) +
                      kOverheadClocks,
              "the dearest line: every channel moves four bytes and reloads an indirect descriptor");

uint8_t table_byte(Dma *dma, uint8_t bank, uint16_t adr) { return dma_a_bus_read(dma, bank, adr); }

// Moves the current line's bytes of one channel; HDMA only ever writes to
// the B bus.
void transfer_line(Dma *dma, int ch) {
  DmaChannel &c = dma->channel[ch];
  const uint8_t saved = g_ppu_wlog_src;
  g_ppu_wlog_src = 2;
  const int n = kDmaTransferLength[c.mode];
  for (int i = 0; i < n; i++) {
    const uint8_t b_adr = uint8_t(c.bAdr + kDmaBAdrOffsets[c.mode][i]);
    if (c.indirect) {
      dma_transferByte(dma, c.size, c.indBank, b_adr, false, ch);
      c.size = uint16_t(c.size + 1);
    } else {
      dma_transferByte(dma, c.tableAdr, c.aBank, b_adr, false, ch);
      c.tableAdr = uint16_t(c.tableAdr + 1);
    }
  }
  g_ppu_wlog_src = saved;
}

uint32_t start_table(Dma *dma, int ch) {
  DmaChannel &c = dma->channel[ch];
  c.dmaActive = 0;  // HDMA takes the channel from a general DMA
  dma->hdmaInitRequested &= uint8_t(~(1 << ch));
  c.tableAdr = c.aAdr;
  const uint32_t cost = dma_hdmaLoadDescriptor(dma, ch);
  c.offIndex = 0;
  return cost;
}

}  // namespace

uint32_t dma_hdmaLoadDescriptor(Dma *dma, int ch) {
  DmaChannel &c = dma->channel[ch];
  c.repCount = table_byte(dma, c.aBank, c.tableAdr);
  c.tableAdr = uint16_t(c.tableAdr + 1);
  c.terminated = c.repCount == 0;
  uint32_t cost = kDescriptorClocks;
  if (c.indirect && c.repCount != 0) {
    const uint8_t lo = table_byte(dma, c.aBank, c.tableAdr);
    const uint8_t hi = table_byte(dma, c.aBank, uint16_t(c.tableAdr + 1));
    c.size = uint16_t(lo | (hi << 8));
    c.tableAdr = uint16_t(c.tableAdr + 2);
    cost = kIndirectDescriptorClocks;
  }
  c.doTransfer = !c.terminated;
  return cost;
}

uint32_t dma_initHdmaWithClocks(Dma *dma) {
  uint32_t cost = 0;
  for (int ch = 0; ch < 8; ch++)
    if (dma->channel[ch].hdmaActive) cost += start_table(dma, ch);
  return cost ? cost + kOverheadClocks : 0;
}

void dma_initHdma(Dma *dma) { dma_initHdmaWithClocks(dma); }

uint32_t dma_doHdmaWithClocks(Dma *dma) {
  uint32_t cost = 0;
  for (int ch = 0; ch < 8; ch++) {
    DmaChannel &c = dma->channel[ch];
    if (!c.hdmaActive) continue;
    if (dma->hdmaInitRequested & (1 << ch)) {
      // Enabled during the frame: the table loads on this line, nothing moves.
      cost += start_table(dma, ch);
      continue;
    }
    if (c.terminated) continue;
    // The count register is HDMA's data address now: a general DMA on this
    // channel ends here, as on the console, and like any ended transfer
    // leaves its unit index at 0.
    if (c.dmaActive) {
      c.dmaActive = 0;
      c.offIndex = 0;
    }
    cost += kChannelClocks;
    if (c.doTransfer) {
      cost += kByteClocks * kDmaTransferLength[c.mode];
      transfer_line(dma, ch);
    }
    c.repCount = uint8_t(c.repCount - 1);
    c.doTransfer = (c.repCount & 0x80) != 0;
    if ((c.repCount & 0x7F) == 0) cost += dma_hdmaLoadDescriptor(dma, ch) - kDescriptorClocks;
  }
  if (!cost) return 0;
  return cost + (dma->dmaBusy ? kOverheadInDmaClocks : kOverheadClocks);
}

void dma_doHdma(Dma *dma) { dma_doHdmaWithClocks(dma); }

void dma_primeHdmaFirstLine(Dma *dma) {
  for (int ch = 0; ch < 8; ch++) {
    DmaChannel &c = dma->channel[ch];
    if (!c.hdmaActive || c.terminated || !c.doTransfer) continue;
    const DmaChannel saved = c;
    transfer_line(dma, ch);
    c = saved;
  }
}

uint32_t dma_hdmaMasterEstimate(Dma *dma) {
  uint32_t per_line = 0;
  bool any = false;
  for (const DmaChannel &c : dma->channel) {
    if (!c.hdmaActive) continue;
    any = true;
    per_line += kChannelClocks + kByteClocks * kDmaTransferLength[c.mode] + (c.indirect ? 16 : 0);
  }
  return any ? per_line * kEstimateLines + kEstimateFrameClocks : 0;
}
