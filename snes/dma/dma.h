// DMA unit: the eight $43xx channel register sets, the general transfer
// engine behind $420B, the HDMA table walker with the master clocks each
// step costs, two notify hooks and the DMA traces.
#pragma once
#include <cstdint>

struct Snes;
struct SaveLoadStream;

// 26 bytes; also the stream layout of a channel.
struct DmaChannel {
  uint8_t bAdr;
  uint8_t reserved0;
  uint16_t aAdr;            // HDMA: table start
  uint8_t aBank;            // HDMA: table bank
  uint8_t reserved1;
  uint16_t size;            // 0 = 65,536; HDMA indirect: the data address
  uint8_t indBank;
  uint8_t reserved2;
  uint16_t tableAdr;
  uint8_t repCount;         // line counter: bit 7 repeat, bits 0-6 lines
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
  // Not part of the stored block: set while one byte crosses the buses, so
  // that nothing a transfer touches can start another general DMA.
  uint8_t inByte;
  // Bytes the general transfer in progress may still move: the sum of the
  // counts it started with. Counts only shrink while it runs, so this never
  // cuts a transfer short; it bounds one $420B write whatever happens.
  uint32_t byteBudget;
};

using DmaChargeFn = void (*)(Snes *snes, uint32_t clocks);
using DmaVramNotifyHook = void (*)(uint8_t a_bank, uint16_t a_adr, uint16_t vram_addr, uint32_t size);
using DmaOamXyNotifyHook = void (*)(uint8_t a_bank, uint16_t a_adr, uint8_t sprite);

// Bytes per transfer unit and the B-address offset of each byte, by mode.
extern const uint8_t kDmaTransferLength[8];
extern const uint8_t kDmaBAdrOffsets[8][4];

// The S-DD1 behind the machine's cartridge, null without one.
struct Sdd1;
Sdd1 *dma_sdd1(const Dma *dma);

// ---- life cycle and registers ----
Dma *dma_init(Snes *snes);
void dma_free(Dma *dma);
void dma_reset(Dma *dma);
void dma_saveload(Dma *dma, SaveLoadStream *stream);
uint8_t dma_read(Dma *dma, uint16_t adr);
void dma_write(Dma *dma, uint16_t adr, uint8_t value);
uint8_t dma_hdma_pending_init_get(Dma *dma);
void dma_hdma_pending_init_set(Dma *dma, uint8_t mask);

// ---- general DMA ----
// HDMAEN (hdma true) or MDMAEN write.
void dma_startDma(Dma *dma, uint8_t value, bool hdma);
// Sets the byte budget from the counts of the channels with DMA active (done
// by a start and by a state load).
void dma_arm_budget(Dma *dma);
void dma_doDma(Dma *dma);
bool dma_cycle(Dma *dma);
void dma_runDmaTimed(Dma *dma, DmaChargeFn charge);
// `last_channel` remembers the channel of the previous byte across calls
// (-1 before the first byte).
void dma_transferNextByte(Dma *dma, DmaChargeFn charge, int *last_channel);
void dma_transferByte(Dma *dma, uint16_t a_adr, uint8_t a_bank, uint8_t b_adr, bool from_b, int channel);
// The A-bus side of a transfer: the A bus does not decode the B-bus window
// ($2100-$21FF) nor the CPU's and the DMA's own registers ($4000-$437F) in
// the system banks; reads there give 0 and writes are dropped.
bool dma_a_bus_reaches(uint8_t a_bank, uint16_t a_adr);
uint8_t dma_a_bus_read(Dma *dma, uint8_t a_bank, uint16_t a_adr);
void dma_a_bus_write(Dma *dma, uint8_t a_bank, uint16_t a_adr, uint8_t value);
// True while a byte of a transfer (general or HDMA) is crossing the buses.
inline bool dma_in_transfer(const Dma *dma) { return dma && dma->inByte; }
bool dma_source_is_offmap(uint8_t map_type, bool from_b, uint8_t a_bank, uint16_t a_adr);

// ---- HDMA ----
void dma_initHdma(Dma *dma);
uint32_t dma_initHdmaWithClocks(Dma *dma);
uint32_t dma_hdmaLoadDescriptor(Dma *dma, int channel);
void dma_doHdma(Dma *dma);
uint32_t dma_doHdmaWithClocks(Dma *dma);
// The most a line's HDMA can cost: eight channels, each moving four bytes and
// loading an indirect descriptor, and the switch from the CPU (the frame's
// table set-up costs less).
constexpr uint32_t kDmaHdmaLineMaxClocks = 8 * (8 + 4 * 8 + 16) + 18;
void dma_primeHdmaFirstLine(Dma *dma);
uint32_t dma_hdmaMasterEstimate(Dma *dma);

// ---- hooks (process-wide; nothing in the system installs them) ----
// Called when a general DMA starts on a channel aimed at $2118/$2119.
extern DmaVramNotifyHook g_vram_notify_hook;
// Called after an A-to-B byte completed an even OAM low-table word's first half.
extern DmaOamXyNotifyHook g_oam_xy_notify_hook;
void dma_set_vram_notify_hook(DmaVramNotifyHook hook);
void dma_set_oam_xy_notify_hook(DmaOamXyNotifyHook hook);
