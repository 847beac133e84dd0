// libFuzzer target: the world renderer's reads of the game's memory. Work
// RAM, the 2 MiB cartridge image and BG2's captured scroll lines come from
// the input, so every actor link, band-table pointer, band count, ratio and
// scroll word the renderer takes from them is hostile: the compose capture
// with its pairing and the culling walk it widens, the parallax controller
// walk, the three band preparations and the samples read from what they
// prepared. Everything taken from the input must stay inside its buffers and
// divide by no zero.
//
// Input: 16 bytes of options, then writes over a filled background.
//   0      frames (low 3 bits + 1), bit 3 a reset before them, bit 4 every
//          second frame's OAM upload differs from the list the game built
//   1..8   cull rectangle x, y, w, h (16-bit each)
//   9..12  view x and row for the band samples (16-bit each, signed)
//   13, 14 the bytes work RAM and the ROM are filled with
//   15     spare
// Each write: kind (modulo 3: 0 work RAM, 1 ROM, 2 the scroll lines' bytes),
// a 24-bit address (wrapping at the buffer's size), a length byte and that
// many bytes, cut at the buffer's end. The seeds in fuzz/seeds/world are the
// tests' fixtures: a band plane, a background, an actor chain.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/world/world_bands.h"
#include "game/world/world_compose.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

constexpr size_t kOptions = 16;
constexpr size_t kRomBytes = 2u << 20;
constexpr size_t kLines = 225;

struct World {
  std::vector<uint8_t> wram = std::vector<uint8_t>(kSnesWramSize);
  std::vector<uint8_t> rom = std::vector<uint8_t>(kRomBytes);
  std::vector<uint16_t> scroll = std::vector<uint16_t>(kLines);
  Snes *machine = nullptr;
  CpuState cpu{};
  QelWorldBands bands{};
};

World &world() {
  static World *w = [] {
    World *made = new World;
    made->machine = snes_init(made->wram.data());
    g_snes = made->machine;
    g_ppu = made->machine ? made->machine->ppu : nullptr;
    made->cpu.wram = made->wram.data();
    QelWorldState *s = QelWorldStateRecord();
    s->decided = 1;
    s->enabled = 1;
    s->stock_verified = 1;
    QelWorldReset();
    return made;
  }();
  return *w;
}

uint16_t word(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// Applies the input's writes; one cut short by the input's end writes what it has.
void apply_writes(World &w, const uint8_t *at, const uint8_t *end) {
  uint8_t *scroll = reinterpret_cast<uint8_t *>(w.scroll.data());
  const size_t scroll_bytes = w.scroll.size() * sizeof(uint16_t);
  while (end - at >= 5) {
    const int kind = at[0] % 3;
    const uint32_t address = uint32_t(at[1] | at[2] << 8 | at[3] << 16);
    size_t n = at[4];
    at += 5;
    if (size_t(end - at) < n) n = size_t(end - at);
    uint8_t *to = kind == 0 ? w.wram.data() : kind == 1 ? w.rom.data() : scroll;
    const size_t size = kind == 0 ? w.wram.size() : kind == 1 ? w.rom.size() : scroll_bytes;
    const size_t from = address % size;
    std::memcpy(to + from, at, n < size - from ? n : size - from);
    at += n;
  }
}

// The sprite list an NMI's DMA writes through the OAM port.
void upload(const uint8_t *list) {
  ppu_write(g_ppu, 0x02, 0);
  ppu_write(g_ppu, 0x03, 0);
  for (uint32_t i = 0; i < kQelSpriteListBytes; i++) ppu_write(g_ppu, 0x04, list[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kOptions) return 0;
  World &w = world();
  if (!w.machine) return 0;
  const uint8_t *opt = data;
  std::memset(w.wram.data(), opt[13], w.wram.size());
  std::memset(w.rom.data(), opt[14], w.rom.size());
  std::memset(w.scroll.data(), 0, w.scroll.size() * sizeof(uint16_t));
  apply_writes(w, data + kOptions, data + size);

  QelWorldState *s = QelWorldStateRecord();
  if (opt[0] & 0x08) QelWorldReset();
  s->cull_rect = QelWorldCullRect{int16_t(word(opt + 1)), int16_t(word(opt + 3)), word(opt + 5), word(opt + 7)};
  const int frames = (opt[0] & 7) + 1;
  for (int f = 0; f < frames; f++) {
    QelWorldCaptureAtCompose(&w.cpu);
    QelWorldCaptureAfterCompose(&w.cpu);
    QelWorldBeforeNmi();
    // The list the game built, or one byte off it.
    uint8_t list[kQelSpriteListBytes];
    std::memcpy(list, &w.wram[kQelSpriteList], sizeof list);
    if ((opt[0] & 0x10) && f % 2) list[f * 37 % sizeof list] ^= 0x5A;
    upload(list);
    QelWorldAfterNmi();
    // The game's next frame moves things along.
    w.wram[kQelCameraX] ^= uint8_t(f);
    w.wram[kQelActorHead] ^= uint8_t(f << 1);
  }

  QelParallaxController controller;
  QelRasterParallaxFindController(w.wram.data(), w.wram.size(), &controller);
  const int32_t view_x = int16_t(word(opt + 9)), row = int16_t(word(opt + 11));
  for (int one_epoch = 0; one_epoch < 2; one_epoch++) {
    QelWorldBandsPrepare(&w.bands, w.rom.data(), w.rom.size(), 1, w.wram.data(), w.wram.size(), w.scroll.data(),
                         kLines, one_epoch != 0);
    for (const QelParallaxBands *b : {&w.bands.bands, &w.bands.background, &w.bands.wall}) {
      uint16_t scroll = 0;
      int32_t first = 0, end = 0;
      QelRasterParallaxSample(b, row, view_x, &scroll);
      QelRasterParallaxBandShift(b, row, view_x);
      QelRasterParallaxBandRows(b, row, &first, &end);
      // Rows all down the table, at the extremes of the view too.
      for (int32_t r = 0; r <= int32_t(b->total_height) && r < 1024; r += 7) {
        QelRasterParallaxSample(b, r, -2049, &scroll);
        QelRasterParallaxSample(b, r, 4097, &scroll);
        QelRasterParallaxBandShift(b, r, view_x);
      }
    }
  }
  return 0;
}
