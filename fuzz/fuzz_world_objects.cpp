// libFuzzer target: the visual objects over hostile work RAM, ROM and
// picture-unit state. The actor links, the draw order, the fixed-object
// table, frame banks and addresses, piece counts, the player's graphic
// words, its upload queue and the sheet pairs in ROM all come from the
// input, so every address the build takes from them must stay inside the
// buffers (exactly their sizes, so AddressSanitizer sees a read past them)
// and every result must be one of the build's codes with a sound object
// list.
//
// Input: 16 bytes of options, then writes over a plain mode-1 field.
//   0..7   view x and y (16-bit each, signed), width, height (16-bit)
//   8      BGMODE, 9 OBSEL, 10 SETINI
//   11     the enable byte
//   12..15 spare
// Each write: kind (modulo 3: 0 work RAM, 1 ROM, 2 the picture unit's VRAM,
// CGRAM, OAM and high table as one space), a 24-bit address (wrapping at
// the space's size), a length byte and that many bytes, cut at its end.
// The seeds in fuzz/seeds/world_objects are the tests' fixtures: two
// linked actors with one piece each, and a player actor with a stale sheet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/world/world_objects.h"
#include "snes/ppu/ppu.h"

namespace {

constexpr size_t kOptions = 16;
constexpr size_t kWram = 131072;
constexpr size_t kRom = 2097152;

struct Machine {
  std::vector<uint8_t> wram = std::vector<uint8_t>(kWram);
  std::vector<uint8_t> rom = std::vector<uint8_t>(kRom);
  Ppu *ppu = new Ppu{};
  QelVisualResult *out = new QelVisualResult{};
};

Machine &machine() {
  static Machine *m = new Machine;
  return *m;
}

uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// The picture unit's memories as one write space.
size_t PpuSpaceSize(const Ppu *ppu) {
  return sizeof ppu->vram + sizeof ppu->cgram + sizeof ppu->oam + sizeof ppu->oam_high_table;
}

uint8_t *PpuSpace(Ppu *ppu, size_t at) {
  if (at < sizeof ppu->vram) return reinterpret_cast<uint8_t *>(ppu->vram) + at;
  at -= sizeof ppu->vram;
  if (at < sizeof ppu->cgram) return reinterpret_cast<uint8_t *>(ppu->cgram) + at;
  at -= sizeof ppu->cgram;
  if (at < sizeof ppu->oam) return reinterpret_cast<uint8_t *>(ppu->oam) + at;
  at -= sizeof ppu->oam;
  return ppu->oam_high_table + at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kOptions) return 0;
  Machine &m = machine();
  std::memset(m.wram.data(), 0, kWram);
  std::memset(m.rom.data(), 0, kRom);
  std::memset(m.ppu->vram, 0, sizeof m.ppu->vram);
  std::memset(m.ppu->cgram, 0, sizeof m.ppu->cgram);
  std::memset(m.ppu->oam, 0, sizeof m.ppu->oam);
  std::memset(m.ppu->oam_high_table, 0, sizeof m.ppu->oam_high_table);
  m.ppu->r = PpuRegisterBlock{};
  m.ppu->r.bgmode = data[8];
  m.ppu->r.obsel = data[9];
  m.ppu->r.setini = data[10];
  // A field scene, so the build goes past its scene check unless a write
  // changes it.
  m.wram[0x0644] = 100;
  m.wram[0x13101] = 0x80;

  const uint8_t *at = data + kOptions, *end = data + size;
  while (end - at >= 5) {
    const int kind = at[0] % 3;
    const size_t space = kind == 0 ? kWram : kind == 1 ? kRom : PpuSpaceSize(m.ppu);
    const size_t address = size_t(at[1] | at[2] << 8 | at[3] << 16) % space;
    size_t n = at[4];
    at += 5;
    if (size_t(end - at) < n) n = size_t(end - at);
    if (n > space - address) n = space - address;
    for (size_t i = 0; i < n; i++) {
      uint8_t *to = kind == 0 ? &m.wram[address + i] : kind == 1 ? &m.rom[address + i] : PpuSpace(m.ppu, address + i);
      *to = at[i];
    }
    at += n;
  }

  const QelVisualSource source{m.wram.data(), kWram, m.rom.data(), kRom, m.ppu, data[11]};
  const QelVisualView view{int16_t(U16(data)), int16_t(U16(data + 2)), U16(data + 4), U16(data + 6)};
  const int32_t result = QelVisualObjectsBuild(&source, &view, m.out);
  if (result < kQelVisualBuilt || result > kQelVisualOverflow || m.out->result != result) abort();
  if (m.out->object_count < 0 || m.out->object_count > kQelVisualMaxObjects) abort();
  if (result != kQelVisualBuilt && m.out->object_count != 0) abort();
  for (int i = 0; i < m.out->object_count; i++) {
    const QelVisualObject &o = m.out->objects[i];
    if ((o.width != 8 && o.width != 16) || o.height != o.width) abort();
    for (int y = 0; y < o.height; y++)
      for (int x = 0; x < o.width; x++) {
        const uint8_t index = o.index[y][x];
        if ((index != 0 && index < 128) || (index == 0) != (o.colour[y][x] == 0)) abort();
      }
  }
  return 0;
}
