// The load's dry run over the machine stream. The machine's own saveload
// runs against a stream that moves nothing: it only walks the layout the
// machine writes at the snapshot's version and compares each block's place
// with the snapshot's bytes. Nothing of the machine is read into, so a
// refusal needs nothing put back. Blocks whose values the machine uses as
// indexes or sizes are checked on the snapshot's bytes before any is taken.
#include <cstring>

#include "runtime/common/le.h"
#include "runtime/snapshot/snapshot_internal.h"
#include "runtime/state/state_stream.h"
#include "snes/machine/snes.h"

namespace {

constexpr size_t kDmaBlockSize = 222;
constexpr size_t kDspClockBlockSize = 588;
constexpr size_t kDspMainBlockSize = 33664;
constexpr size_t kPpuHeadSize = 8;

struct CheckStream {
  SaveLoadStream base;
  const uint8_t *image;
  size_t avail;
  size_t position;
  const Snes *snes;
  const char *why;  // first refusal, null while the walk is good
};

// What a block is, told from where the machine writes it from or, for the
// blocks the parts stage in locals, from its size and head.
const char *check_block(const CheckStream *c, const void *data, size_t size, const uint8_t *bytes) {
  const Snes *snes = c->snes;
  if (data == &snes->wram_port_addr && size == 4)
    return le_load32(bytes) > 0x1FFFF ? "the work-RAM port address lies outside work RAM" : nullptr;
  if (data == &snes->h && size == kSnesTimingBlockSize) return snapshot_check_timing_block(bytes);
  if (size == kDmaBlockSize) return snapshot_check_dma_block(bytes);
  if (size == kDspClockBlockSize) return snapshot_check_dsp_clock_block(bytes);
  if (size == kDspMainBlockSize) return snapshot_check_dsp_main_block(bytes);
  if (size == kPpuHeadSize && std::memcmp(data, "PPU0", 4) == 0)
    return std::memcmp(bytes, data, kPpuHeadSize) != 0 ? "the PPU block's head is missing or of another size"
                                                        : nullptr;
  return nullptr;
}

void check_transfer(SaveLoadStream *base, void *data, size_t size) {
  auto *c = reinterpret_cast<CheckStream *>(base);
  if (c->why) return;
  if (size > c->avail - c->position) {
    c->why = "the machine state is truncated";
    return;
  }
  c->why = check_block(c, data, size, c->image + c->position);
  c->position += size;
}

}  // namespace

const char *snapshot_check_timing_block(const uint8_t *t) {
  if (le_load16(t + 0) >= kSnesLineClocks || le_load16(t + 2) >= kSnesLinesPerFrame)
    return "the beam position is off the frame";
  if (le_load16(t + 20) > 0x1FF || le_load16(t + 22) > 0x1FF) return "an IRQ timer holds more than 9 bits";
  return nullptr;
}

const char *snapshot_check_dma_block(const uint8_t *b) {
  for (int ch = 0; ch < 8; ch++) {
    const uint8_t *rec = b + 26 * ch;
    if (rec[16] > 7) return "a DMA channel's transfer mode is above 7";
    if (rec[24] > 3) return "a DMA channel's unit index is above 3";
  }
  return nullptr;
}

const char *snapshot_check_dsp_clock_block(const uint8_t *b) {
  if (b[128] > 31) return "the S-DSP clock phase is above 31";
  if (b[230] > 7) return "the S-DSP echo history position is above 7";
  for (int v = 0; v < 8; v++) {
    const uint8_t pos = b[255 + 44 * v];
    if (pos != 0 && pos != 4 && pos != 8) return "an S-DSP voice's buffer position is not 0, 4 or 8";
  }
  return nullptr;
}

const char *snapshot_check_dsp_main_block(const uint8_t *b) {
  if (b[842] > 7) return "the S-DSP FIR position is above 7";
  if (le_load32(b + 33652) - le_load32(b + 33656) > 8192) return "the S-DSP output ring holds more than it can";
  return nullptr;
}

bool snapshot_check_machine(const uint8_t *stream, size_t avail, uint32_t version, size_t *out_len,
                            const char **why) {
  Snes *snes = g_snes;
  if (!snes) {
    *why = "no machine";
    return false;
  }
  CheckStream c{};
  c.base.transfer = check_transfer;
  c.base.peek = nullptr;  // the layout a writer uses, which the reader must find
  c.image = stream;
  c.avail = avail;
  c.snes = snes;
  const uint32_t version_before = snes_saveload_get_version();
  const uint8_t e_before = snes->cpu->e;
  snes_saveload_set_version(version);
  snes_saveload(snes, &c.base);
  snes_saveload_set_version(version_before);
  snes->cpu->e = e_before;
  if (c.why) {
    *why = c.why;
    return false;
  }
  *out_len = c.position;
  return true;
}
