// libFuzzer target: the wide field redraw, the mode-7 map's redraw and the
// visual objects over a hostile captured frame. The published work RAM, every epoch's VRAM, CGRAM
// and work RAM, the 225 line blocks and the cartridge ROM come from the
// input, so every address the redraw takes from them (metatile maps and
// tables, tilemap words, colour indices, wave tables, the actor list and
// its upload queue) must stay inside its buffer and every divisor it takes
// must be checked. The record's own buffers are fixed arrays, so the
// sanitizers see a read past the work RAM or ROM here (both exactly their
// sizes), and the checks below see a frame that claims to be ready without
// a "ready" word or that wrote past the picture's width x height.
//
// Input:
//   0       flags: bit 0 story-sky field, 1 actor field, 2 restored actors,
//           3 single world layer, 4 pair from live work RAM, 5 reload the
//           epoch VRAM on every chunk, 6 every epoch shares epoch 0's VRAM,
//           7 start from the plain mode-1 field (else all zero)
//   1       epoch count - 1 (modulo 16)
//   2       output size (modulo 5): 256x224, 320x240, 598x336, 1024x448,
//           2048x512; then (byte / 5) bit 0: a mode-7 map frame, with the
//           enhanced map on; (byte / 10) bit 0: its destination menu from
//           line 200; (byte / 20) modulo 4: the GPU level asked for
//   3       last HDMA enable value
//   4..67   the register head of every line and of the snapshot
// Then writes: kind (modulo 6), a 24-bit address, a length byte and that
// many bytes, cut at the end of the space:
//   0  published work RAM (address modulo 128 KiB)
//   1  ROM (modulo 2 MiB)
//   2  epoch (address bits 16..19) work RAM, 64 KiB
//   3  epoch VRAM, 64 KiB
//   4  epoch CGRAM, 512 bytes
//   5  the line blocks as one space of 225 x 65 bytes (register image, then
//      the epoch index, taken modulo the epoch count)
// The seeds in fuzz/seeds/world_render are the plain field at the three
// sizes the renderer is measured at, a frame of two epochs, and one whose
// maps point at metatiles near the end of work RAM.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/world/world_mode7.h"
#include "game/world/world_objects.h"
#include "game/world/world_render.h"
#include "game/world/world_rooms.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "tests/game/world/world_field_fixture.h"

namespace {

constexpr size_t kHeader = 4 + sizeof(PpuRegisterBlock);
constexpr size_t kWram = 131072;
constexpr size_t kRom = 2097152;
constexpr size_t kLineBytes = sizeof(PpuRegisterBlock) + 1;
// Words past the picture's width x height that must stay untouched.
constexpr size_t kGuard = 4096;

struct Size {
  int32_t width, height;
};
constexpr Size kSizes[] = {{256, 224}, {320, 240}, {598, 336}, {1024, 448}, {2048, 512}};

struct Machine {
  std::vector<uint8_t> wram = std::vector<uint8_t>(kSnesWramSize);
  std::vector<uint8_t> rom = std::vector<uint8_t>(kRom);
  Snes *snes = nullptr;
  Ppu *reset_ppu = nullptr;  // the picture unit as power-on left it
  QelVisualResult *objects = new QelVisualResult{};
};

Machine &machine() {
  static Machine *m = [] {
    Machine *made = new Machine;
    made->snes = snes_init(made->wram.data());
    if (made->snes) {
      g_snes = made->snes;
      g_ppu = made->snes->ppu;
      g_dma = made->snes->dma;
      // The cartridge's image is the input's ROM buffer, of exactly its size.
      made->snes->cart->rom = made->rom.data();
      made->snes->cart->rom_size = kRom;
      made->reset_ppu = new Ppu;
      std::memcpy(made->reset_ppu, made->snes->ppu, sizeof(Ppu));
    }
    QelWorldState *s = QelWorldStateRecord();
    s->decided = 1;
    s->enabled = 1;
    s->stock_verified = 1;
    s->audit_file = nullptr;
    QelWorldReset();
    return made;
  }();
  return *m;
}

void put_word(uint8_t *to, uint32_t address, uint16_t value) {
  to[address] = uint8_t(value);
  to[address + 1] = uint8_t(value >> 8);
}

uint8_t *space_byte(QelWorldState *s, Machine &m, int kind, uint32_t address, size_t *room) {
  const int epoch = int(address >> 16) & 15;
  const uint32_t low = address & 0xFFFF;
  switch (kind) {
    case 0:
      address %= kWram;
      *room = kWram - address;
      return s->published_wram + address;
    case 1:
      address %= kRom;
      *room = kRom - address;
      return m.rom.data() + address;
    case 2:
      *room = sizeof s->epochs[0].wram - low;
      return s->epochs[epoch].wram + low;
    case 3:
      *room = sizeof s->epochs[0].vram - low;
      return reinterpret_cast<uint8_t *>(s->epochs[epoch].vram) + low;
    case 4:
      *room = sizeof s->epochs[0].cgram - (low & 0x1FF);
      return reinterpret_cast<uint8_t *>(s->epochs[epoch].cgram) + (low & 0x1FF);
    default: {
      const uint32_t at = address % (kQelWorldLines * kLineBytes);
      const uint32_t line = at / kLineBytes, offset = at % kLineBytes;
      *room = kLineBytes - offset;  // one line block at a time
      QelWorldLineBlock &b = s->lines[line];
      return offset < sizeof b.regs ? reinterpret_cast<uint8_t *>(&b.regs) + offset : &b.epoch;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kHeader) return 0;
  Machine &m = machine();
  if (!m.snes || !m.reset_ppu) return 0;
  QelWorldState *s = QelWorldStateRecord();
  const uint8_t flags = data[0];
  const int epochs = 1 + data[1] % kQelWorldEpochs;
  const Size out = kSizes[data[2] % (sizeof kSizes / sizeof kSizes[0])];
  g_kestrune_last_hdmaen = data[3];

  std::memset(s->published_wram, 0, sizeof s->published_wram);
  std::memset(m.rom.data(), 0, kRom);
  for (int e = 0; e < epochs; e++) {
    std::memset(s->epochs[e].vram, 0, sizeof s->epochs[e].vram);
    std::memset(s->epochs[e].cgram, 0, sizeof s->epochs[e].cgram);
    std::memset(s->epochs[e].wram, 0, sizeof s->epochs[e].wram);
  }
  if (flags & 0x80) {
    for (const worldtest::Word &w : worldtest::kPlainField) {
      put_word(s->published_wram, w.address, w.value);
      for (int e = 0; e < epochs; e++) put_word(s->epochs[e].wram, w.address, w.value);
    }
  }
  PpuRegisterBlock head;
  std::memcpy(&head, data + 4, sizeof head);
  std::memcpy(&s->snapshot, m.reset_ppu, sizeof(Ppu));
  s->snapshot.r = head;
  for (int l = 0; l < kQelWorldLines; l++) {
    s->lines[l].regs = head;
    s->lines[l].epoch = 0;
  }

  const uint8_t *at = data + kHeader, *end = data + size;
  while (end - at >= 5) {
    const int kind = at[0] % 6;
    const uint32_t address = uint32_t(at[1] | at[2] << 8 | at[3] << 16);
    size_t n = at[4];
    at += 5;
    if (size_t(end - at) < n) n = size_t(end - at);
    size_t room = 0;
    uint8_t *to = space_byte(s, m, kind, address, &room);
    if (n > room) n = room;
    std::memcpy(to, at, n);
    at += n;
  }
  for (int l = 0; l < kQelWorldLines; l++) s->lines[l].epoch = uint8_t(s->lines[l].epoch % epochs);
  if (flags & 0x40)
    for (int e = 1; e < epochs; e++) std::memcpy(s->epochs[e].vram, s->epochs[0].vram, sizeof s->epochs[e].vram);
  std::memcpy(s->snapshot.vram, s->epochs[0].vram, sizeof s->snapshot.vram);
  std::memcpy(s->snapshot.cgram, s->epochs[0].cgram, sizeof s->snapshot.cgram);

  s->epoch_count = epochs;
  s->capture_armed = 1;
  const uint8_t shape = data[2];
  s->mode7_plane = (shape / 5) & 1;
  s->mode7_split_line = s->mode7_plane && ((shape / 10) & 1) ? 200 : 0;
  QelWorldSetMapEnhanced(s->mode7_plane);
  QelWorldSetMapGpu((shape / 20) % 4);
  s->story_sky_field = flags & 1;
  s->actor_field = (flags >> 1) & 1;
  s->restored_actors = (flags >> 2) & 1;
  s->secondary_absent_check = (flags >> 3) & 1;
  s->published_from_live = (flags >> 4) & 1;
  s->reload_epoch_vram = (flags >> 5) & 1;
  s->width = out.width;
  s->height = out.height;
  s->reason = "awaiting_picture";

  const size_t used = size_t(out.width) * out.height;
  uint32_t *guard = s->picture + used;
  const size_t guard_words = std::min(kGuard, sizeof s->picture / sizeof s->picture[0] - used);
  for (size_t i = 0; i < guard_words; i++) guard[i] = 0xDEADBEEFu;

  const bool ready = RenderWorld();
  if (!s->reason) std::abort();
  if (ready != (std::strncmp(s->reason, "ready", 5) == 0)) std::abort();
  for (size_t i = 0; i < guard_words; i++)
    if (guard[i] != 0xDEADBEEFu) std::abort();
  if (s->visual.object_count < 0 || s->visual.object_count > kQelVisualMaxObjects) std::abort();
  if (s->mode7_plane) {
    // The presentation asks for the renderer's own native rows afterwards.
    uint32_t own[256];
    for (int row = 0; row < 224; row++) QelMode7NativeRow(row, own);
    if (QelWorldHdRecord()->available != (QelWorldHdRecord()->level > 0)) std::abort();
    for (size_t i = 0; i < guard_words; i++)
      if (guard[i] != 0xDEADBEEFu) std::abort();
  }

  // The build on its own, from the redraw's picture unit as the frame left
  // it, over the view the input's size gives.
  const QelVisualSource source{s->published_wram, kWram, m.rom.data(), kRom, &s->render_ppu, 1};
  const QelVisualView view{int16_t(s->published_wram[0x068A] | s->published_wram[0x068B] << 8),
                           int16_t(s->published_wram[0x068E] | s->published_wram[0x068F] << 8), out.width,
                           out.height};
  const int32_t result = QelVisualObjectsBuild(&source, &view, m.objects);
  if (result < kQelVisualBuilt || result > kQelVisualOverflow) std::abort();
  if (m.objects->object_count < 0 || m.objects->object_count > kQelVisualMaxObjects) std::abort();
  return 0;
}
