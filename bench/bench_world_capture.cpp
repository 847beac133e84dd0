// What the world renderer's capture costs a frame, one core, over the
// game's own work it watches (timed alone and subtracted): the compose
// capture with its NMI pairing, raster start and the 225 line captures.
//   - "no stock image": the renderer on, the gate failed (every ROM of the
//     shipped program): what a frame pays for the renderer being there;
//   - "stock field, still": a plain mode-1 field accepted at raster start,
//     its picture unchanged all frame (one epoch);
//   - "stock field, 15 epochs": the same with CGRAM written every 15 lines,
//     so that every 15th line opens and fills a new epoch.
//   bench_world_capture [frames (default 3000)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_clock.h"
#include "game/world/world_compose.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "tests/game/world/world_field_fixture.h"

namespace {

struct Bench {
  std::vector<uint8_t> ram = std::vector<uint8_t>(kSnesWramSize);
  Snes *machine = nullptr;
  CpuState cpu{};
};

void field(Bench &b, bool stock) {
  std::fill(b.ram.begin(), b.ram.end(), 0);
  for (const worldtest::Word &w : worldtest::kPlainField) {
    b.ram[w.address] = uint8_t(w.value);
    b.ram[w.address + 1] = uint8_t(w.value >> 8);
  }
  worldtest::plain_registers(g_ppu->r);
  g_ppu->mosaic_start_line = 1;
  QelWorldState *w = QelWorldStateRecord();
  w->decided = 1;
  w->enabled = 1;
  w->stock_verified = stock ? 1 : 0;
  QelWorldReset();
}

// One emulated frame: the game's own work that the capture looks at (the
// NMI's sprite upload, CGRAM writes every `epoch_lines` lines when > 0)
// and, with `capture`, the capture's calls around it. Returns the frame's
// reason word.
const char *frame(Bench &b, int epoch_lines, int n, bool capture) {
  if (capture) {
    QelWorldCaptureAtCompose(&b.cpu);
    QelWorldCaptureAfterCompose(&b.cpu);
    QelWorldBeforeNmi();
  }
  ppu_write(g_ppu, 0x02, 0);
  ppu_write(g_ppu, 0x03, 0);
  for (uint32_t i = 0; i < kQelSpriteListBytes; i++) ppu_write(g_ppu, 0x04, b.ram[kQelSpriteList + i]);
  if (capture) {
    QelWorldAfterNmi();
    QelWorldBeginRaster();
  }
  for (int line = 0; line <= 224; line++) {
    if (epoch_lines > 0 && line % epoch_lines == epoch_lines - 1) g_ppu->cgram[7] = uint16_t(line + n);
    if (capture) QelWorldCaptureLine(line);
  }
  return QelWorldStateRecord()->reason;
}

// Thread seconds per frame of `frames` frames.
double per_frame(Bench &b, int epoch_lines, int frames, bool capture, const char **reason) {
  const double t0 = bench_thread_seconds();
  for (int f = 0; f < frames; f++) *reason = frame(b, epoch_lines, f, capture);
  return (bench_thread_seconds() - t0) / frames;
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
  Bench b;
  b.machine = snes_init(b.ram.data());
  if (!b.machine) return 1;
  g_snes = b.machine;
  g_ppu = b.machine->ppu;
  g_dma = b.machine->dma;
  b.cpu.wram = b.ram.data();
  struct Case {
    const char *name;
    bool stock;
    int epoch_lines;
  } cases[] = {{"no stock image", false, 0}, {"stock field, still", true, 0}, {"stock field, 15 epochs", true, 15}};
  for (const Case &c : cases) {
    field(b, c.stock);
    const char *reason = frame(b, c.epoch_lines, 0, true);
    // The game's own work alone, then with the capture: the difference is
    // the capture's.
    const double game = per_frame(b, c.epoch_lines, frames, false, &reason);
    const double both = per_frame(b, c.epoch_lines, frames, true, &reason);
    std::printf("%-24s %8.2f us per frame  (%d epochs, reason %s)\n", c.name, (both - game) * 1e6,
                QelWorldStateRecord()->epoch_count, reason);
  }
  snes_free(b.machine);
  return 0;
}
