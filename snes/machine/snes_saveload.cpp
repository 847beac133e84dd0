// The machine state stream: every part and the machine's own blocks in one
// fixed order, with the layouts of older stream versions still readable.
#include <cstring>

#include "runtime/state/state_stream.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"
#include "snes/dma/dma.h"
#include "snes/joypad/joypad.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

uint32_t s_saveload_version = kSnesSaveloadVersion;

constexpr size_t kOldDmaBlockSize = 216;
constexpr size_t kOldTimingBlockSize = 40;
constexpr uint32_t kPpuBlockLength = 66656;

// A reader can tell the old DMA layout only by what follows it: the PPU
// block header 216 bytes ahead.
bool ppu_header_follows_old_dma(SaveLoadStream *s) {
  if (!s->peek) return false;
  uint8_t probe[8];
  if (!s->peek(s, kOldDmaBlockSize, probe, sizeof probe)) return false;
  uint32_t len;
  std::memcpy(&len, probe + 4, 4);
  return std::memcmp(probe, "PPU0", 4) == 0 && len == kPpuBlockLength;
}

// Only ever read: a 40-byte block of stream versions 6 and 7 that lacks the
// IRQ diagnostics, the HDMA beam switch, the WRIO latch and the multiplicand.
void read_old_timing_block(Snes *snes, SaveLoadStream *s) {
  uint8_t old[kOldTimingBlockSize];
  sl_bytes(s, old, sizeof old);
  if (RtlStateStreamFailed(s)) return;
  uint8_t *t = reinterpret_cast<uint8_t *>(&snes->h);
  std::memcpy(t, old, 26);
  std::memset(t + 26, 0, 88 - 26);
  t[80] = old[26];
  t[81] = 0;
  t[82] = old[27];
  std::memcpy(t + 84, old + 28, 2);
  std::memcpy(t + 88, old + 32, 8);
}

}  // namespace

void snes_saveload_set_version(uint32_t version) { s_saveload_version = version ? version : kSnesSaveloadVersion; }

uint32_t snes_saveload_get_version() { return s_saveload_version; }

void snes_saveload(Snes *snes, SaveLoadStream *s) {
  const uint32_t v = s_saveload_version;
  cpu_saveload(snes->cpu, s);
  apu_saveload(snes->apu, s);

  bool old_layout = false;
  if (v <= 7 && ppu_header_follows_old_dma(s)) {
    // Old DMA layout: the channels, a 32-bit cycle counter, busy, padding.
    old_layout = true;
    uint8_t block[kOldDmaBlockSize];
    sl_bytes(s, block, sizeof block);
    if (!RtlStateStreamFailed(s)) {
      Dma *dma = snes->dma;
      std::memcpy(dma->channel, block, sizeof dma->channel);
      std::memcpy(&dma->dmaTimer, block + 208, 4);
      dma->dmaBusy = block[212];
      dma->hdmaInitRequested = 0;
      dma_arm_budget(dma);
    }
  } else {
    dma_saveload(snes->dma, s);
  }

  ppu_saveload(snes->ppu, s);
  cart_saveload(snes->cart, s);

  if (v >= 6) {
    if (old_layout)
      read_old_timing_block(snes, s);
    else
      sl_bytes(s, &snes->h, kSnesTimingBlockSize);
  }

  sl_bytes(s, snes->ram, kSnesWramSize);
  sl_value(s, snes->wram_port_addr);

  if (v >= 7) {
    sl_value(s, snes->strobe);
    sl_value(s, snes->serial_count1);
    sl_value(s, snes->serial_count2);
    sl_value(s, snes->latched_pad1);
    sl_value(s, snes->latched_pad2);
  } else {
    snes->strobe = 0;
    snes->serial_count1 = snes->serial_count2 = 0;
    snes->latched_pad1 = snes->latched_pad2 = 0;
  }
  if (v >= 8) joypad_saveload(s);
  if (v >= 10)
    sl_value(s, snes->beam_nmi_flag);
  else
    snes->beam_nmi_flag = 0;
  // A state is taken at a frame's end, where the beam has passed the start
  // of vblank and so dropped any early RDNMI read's mark: a loaded state
  // carries none, and a mark from before the load must not swallow a flag.
  snes->rdnmi_taken = 0;
  if (v >= 12)
    sl_value(s, snes->field);
  else
    snes->field = 0;

  snes->cpu->e = 0;
  snes_beam_settings_changed(snes);
}
