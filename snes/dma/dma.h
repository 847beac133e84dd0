// DMA unit: for now the eight $43xx channel register sets, their reset and
// state block; transfers and HDMA are not run yet.
#pragma once
#include <cstdint>

struct Snes;
struct SaveLoadStream;

// 26 bytes; also the stream layout of a channel.
struct DmaChannel {
  uint8_t bAdr;
  uint8_t reserved0;
  uint16_t aAdr;
  uint8_t aBank;
  uint8_t reserved1;
  uint16_t size;            // HDMA indirect: the data address
  uint8_t indBank;
  uint8_t reserved2;
  uint16_t tableAdr;
  uint8_t repCount;         // line counter
  uint8_t unusedByte;
  uint8_t dmaActive;
  uint8_t hdmaActive;
  uint8_t mode;
  uint8_t fixed;
  uint8_t decrement;
  uint8_t indirect;
  uint8_t fromB;
  uint8_t unusedBit;
  uint8_t doTransfer;
  uint8_t terminated;
  uint8_t offIndex;         // position within the current transfer unit
  uint8_t reserved3;
};
static_assert(sizeof(DmaChannel) == 26, "channel record is streamed as it lies");

struct Dma {
  Snes *snes;
  uint8_t hdmaInitRequested;  // pending-init mask
  DmaChannel channel[8];
  uint32_t dmaTimer;          // wait counter
  uint8_t dmaBusy;
};

using DmaChargeFn = void (*)(Snes *snes, uint32_t clocks);

Dma *dma_init(Snes *snes);
void dma_free(Dma *dma);
void dma_reset(Dma *dma);
void dma_saveload(Dma *dma, SaveLoadStream *stream);
uint8_t dma_read(Dma *dma, uint16_t adr);
void dma_write(Dma *dma, uint16_t adr, uint8_t value);
void dma_startDma(Dma *dma, uint8_t value, bool hdma);
bool dma_cycle(Dma *dma);
void dma_runDmaTimed(Dma *dma, DmaChargeFn charge);
void dma_initHdma(Dma *dma);
uint32_t dma_initHdmaWithClocks(Dma *dma);
void dma_doHdma(Dma *dma);
uint32_t dma_doHdmaWithClocks(Dma *dma);
uint8_t dma_hdma_pending_init_get(Dma *dma);
void dma_hdma_pending_init_set(Dma *dma, uint8_t mask);
