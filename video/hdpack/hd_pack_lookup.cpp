// The PPU's HD tile look-up: tiles identified by content, a per-frame cache,
// and the record of tiles seen without a replacement for the template dump.
#include <cstdlib>
#include <cstring>

#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_hires_m7.h"
#include "video/hdpack/hd_pack_state.h"

namespace {

// One tile in VRAM with its palette's start in CGRAM. Word addresses wrap at 0x8000: address
// 0x7FFC plus 5 reads word 1.
struct TileView {
  const uint16_t *vram;
  const uint16_t *cgram;
  uint16_t address;
  int bpp;
  uint8_t palette;
  uint16_t word(int i) const { return vram[(address + i) & 0x7FFF]; }
};

// FNV-1a over the tile's 4 x bpp words, low byte first: 8 words at 2 bpp, 32 at 8 bpp. The address
// is left out, so a tile keeps its hash wherever it lies in VRAM.
uint64_t tile_hash(const TileView &t) {
  uint64_t h = kFnvBasis;
  for (int i = 0; i < 4 * t.bpp; i++) {
    const uint16_t w = t.word(i);
    h = fnv_mix(fnv_mix(h, uint8_t(w)), uint8_t(w >> 8));
  }
  return h;
}

// The colour index of every pixel, and which indices occur.
void colour_indices(const TileView &t, uint8_t *indices, bool *used) {
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      int index = 0;
      for (int j = 0; j < t.bpp / 2; j++) {
        const uint16_t w = t.word(y + 8 * j);
        // Word y + 8j holds two bit planes, low byte for bit 2j and high byte for bit 2j + 1,
        // leftmost pixel in the top bit. For x = 0, a first word of 0x8080 gives index 3.
        index |= ((w >> (7 - x)) & 1) << (2 * j) | ((w >> (15 - x)) & 1) << (2 * j + 1);
      }
      indices[y * 8 + x] = uint8_t(index);
      used[index] = true;
    }
}

// Hashes only the colours the tile shows, each with its index; index 0 is left out as transparent.
// Changes to unused palette entries therefore do not lose the match.
uint64_t palette_hash(const TileView &t, const bool *used) {
  uint64_t h = kFnvBasis;
  for (int k = 1; k < (1 << t.bpp); k++) {
    if (!used[k]) continue;
    const uint16_t c = t.cgram[(t.palette + k) & 0xFF];
    h = fnv_mix(fnv_mix(fnv_mix(fnv_mix(h, uint8_t(k)), uint8_t(k >> 8)), uint8_t(c)), uint8_t(c >> 8));
  }
  return h;
}

void grow_dump_index() {
  HdPackState &s = HdPackS();
  const size_t cap = s.dump_index.empty() ? 8192 : s.dump_index.size() * 2;
  s.dump_index.assign(cap, -1);
  for (size_t n = 0; n < s.dumped.size(); n++) {
    const uint64_t th = s.dumped[n].tile_hash;
    size_t slot = uint32_t(th ^ (th >> 31)) & (cap - 1);
    while (s.dump_index[slot] >= 0) slot = (slot + 1) & (cap - 1);
    s.dump_index[slot] = int32_t(n);
  }
}

void record_unmatched(const TileView &t, uint64_t th, uint64_t ph, const uint8_t *indices) {
  HdPackState &s = HdPackS();
  if (2 * s.dumped.size() + 2 > s.dump_index.size()) grow_dump_index();
  const size_t cap = s.dump_index.size();
  size_t slot = uint32_t(th ^ (th >> 31)) & (cap - 1);
  while (s.dump_index[slot] >= 0 && s.dumped[size_t(s.dump_index[slot])].tile_hash != th) slot = (slot + 1) & (cap - 1);
  if (s.dump_index[slot] < 0) {
    const size_t n = s.dumped.size();
    // A 256 x 256 sheet holds 32 x 32 cells, so every 1024 records start a new one: record 1500
    // goes to sheet 1, cell 476 (column 28, row 14).
    if (n % 1024 == 0) s.sheets.push_back(static_cast<uint32_t *>(std::calloc(256 * 256, sizeof(uint32_t))));
    HdPackDumpTile rec = {};
    rec.tile_hash = th;
    rec.bpp = t.bpp;
    rec.sheet = int32_t(s.sheets.size()) - 1;
    rec.cell = int32_t(n % 1024);
    std::memcpy(rec.indices, indices, 64);
    s.dumped.push_back(rec);
    s.dump_index[slot] = int32_t(n);
    s.dump_dirty = true;
  }
  HdPackDumpTile &rec = s.dumped[size_t(s.dump_index[slot])];
  for (int i = 0; i < rec.npalettes; i++)
    if (rec.palettes[i].palette_hash == ph) {
      rec.palettes[i].seen++;
      return;
    }
  if (rec.npalettes == 8) return;
  HdPackDumpPalette &pal = rec.palettes[rec.npalettes++];
  pal.palette_hash = ph;
  pal.seen = 1;
  pal.colors.resize(size_t(1) << t.bpp);
  for (size_t k = 0; k < pal.colors.size(); k++) pal.colors[k] = t.cgram[(t.palette + k) & 0xFF];
  s.dump_dirty = true;
}

}  // namespace

bool HdPack_Lookup(void *, const Ppu *ppu, const PpuHdQuery *q, PpuHdAnswer *out) {
  HdPackState &s = HdPackS();
  // The palette base starts at bit 15 and bpp at bit 23. Bit 31 is added when stored, so a zeroed
  // entry never matches key 0.
  const uint32_t key = uint32_t(q->tile_word) | uint32_t(q->palette_base) << 15 | uint32_t(q->bpp) << 23;
  HdPackCacheEntry &entry = s.cache[(key ^ key >> 12 ^ key >> 19) & 0xFFF];
  const int32_t frame = int32_t(q->frame_serial);
  const HdPackTile *answer = nullptr;
  // Entries count for one frame only, so VRAM and CGRAM are hashed afresh in the next. A miss is
  // cached too, as a null tile.
  if (entry.key == (key | 0x80000000u) && entry.frame == frame) {
    answer = entry.tile;
  } else {
    const TileView t = {ppu->vram_source ? ppu->vram_source : ppu->vram, ppu->cgram, q->tile_word, q->bpp,
                        q->palette_base};
    uint8_t indices[64];
    bool used[256] = {};
    const uint64_t th = tile_hash(t);
    colour_indices(t, indices, used);
    const uint64_t ph = palette_hash(t, used);
    answer = HdPack_Find(th, ph);
    if (!answer) answer = HdPack_Find(th, 0);
    if (!answer && s.dump_dir) record_unmatched(t, th, ph, indices);
    entry = {key | 0x80000000u, frame, answer};
  }
  // The dump is written between frames (HdPack_FlushIfRequested), never
  // inside the drawing of a line.
  if (s.dump_dir && s.dump_dirty && uint32_t(frame) - uint32_t(s.last_flush) > 60) {
    // Moved on at the request, not the write, so requests stay more than 60 frames apart even
    // while flushes fail.
    s.last_flush = frame;
    s.flush_requested = true;
  }
  if (!answer) return false;
  const HdPackImage &img = s.images[size_t(answer->image)];
  const size_t offset = size_t(answer->y) * img.width + answer->x;
  out->texels4x = img.pixels + offset;
  out->stride4x = uint32_t(img.width);
  out->texels1x = answer->preview;
  out->emissive4x = img.emissive ? img.emissive + offset : nullptr;
  return true;
}

void HdPack_Install(Ppu *ppu) {
  if (!ppu) return;
  const HdPackState &s = HdPackS();
  // Decided at the time of the call, so call again after adding packs or changing the dump folder.
  PpuSetHdLookup(ppu, s.ntiles > 0 || s.dump_dir ? HdPack_Lookup : nullptr, nullptr);
}

void HdPack_FlushIfRequested() {
  HdPackState &s = HdPackS();
  if (!s.flush_requested) return;
  // Cleared before the flush: if that fails, dump_dirty stays set and the look-up asks again
  // later.
  s.flush_requested = false;
  HdPack_Flush();
}
