// What the scene on screen is made of, read from the game's work RAM and the
// picture unit: the scene, its camera and map, and how far its layout is one
// the wide redraw (or the preview) knows how to draw.
#include <cstring>

#include "game/world/world_classify.h"
#include "game/world/world_services.h"
#include "snes/ppu/ppu.h"

namespace {

constexpr uint32_t kWramSize = 131072;

constexpr uint32_t kScene = 0x0644, kSceneWord2 = 0x0AD4;
constexpr uint32_t kCameraX = 0x068A, kCameraY = 0x068E;
constexpr uint32_t kLayerWord = 0x06EE, kLayerFlags = 0x06EF;
// Per world layer: map width and height in pixels, map size in bytes, the
// metatile byte map and metatile table addresses, the tilemap's VRAM address.
struct LayerWords {
  uint32_t width, height, bytes, map, table, vram;
  uint16_t map_address, table_address;
  uint32_t max_bytes;
};
constexpr LayerWords kLayer0 = {0x0692, 0x0696, 0x069A, 0x069E, 0x06AE, 0x06BE, 0xA000, 0x2000, 24576};
constexpr LayerWords kLayer1 = {0x0694, 0x0698, 0x069C, 0x06A0, 0x06B0, 0x06C0, 0xC000, 0x2800, 16384};
constexpr uint32_t kMaxWidth = 32768, kMaxHeight = 8192;

// The preview draws only the opening village and the first field.
constexpr uint16_t kPreviewScenes[] = {1, 12};

uint16_t Word(const uint8_t *wram, uint32_t address) { return uint16_t(wram[address] | wram[address + 1] << 8); }

struct Fnv1a {
  uint32_t h = 2166136261u;
  void Add(uint32_t v) { h = (h ^ v) * 16777619u; }
};

// The layer's BG registers: tilemap address and size, character base and
// character size, for BG1 (index 0) or BG2 (index 1).
uint8_t ScreenBase(const Ppu *ppu, int bg) { return bg ? ppu->r.bg2sc : ppu->r.bg1sc; }
uint32_t CharacterBase(const Ppu *ppu, int bg) { return bg ? ppu->r.bg12nba >> 4 : ppu->r.bg12nba & 0x0F; }
bool LargeCharacters(const Ppu *ppu, int bg) { return ppu->r.bgmode & (0x10 << bg); }

// One world layer's map as the game lays it out: byte maps and tables at
// their fixed places, one map byte per metatile of 16 x 16 pixels, a 32-row
// tilemap whose VRAM address the game keeps beside it.
bool LayerFits(const uint8_t *wram, const Ppu *ppu, const LayerWords &l, int bg, bool may_be_absent) {
  const uint32_t width = Word(wram, l.width), height = Word(wram, l.height);
  if (width % 256 || height % 256 || width > kMaxWidth || height > kMaxHeight) return false;
  if (!may_be_absent && (width < 256 || height < 256)) return false;
  if (Word(wram, l.map) != l.map_address || Word(wram, l.table) != l.table_address) return false;
  const uint32_t bytes = (height / 256) * (width & 0xFF00);
  if (Word(wram, l.bytes) != bytes || bytes > l.max_bytes) return false;
  if (LargeCharacters(ppu, bg)) return false;
  const uint8_t sc = ScreenBase(ppu, bg);
  return !(sc & 0x02) && uint32_t(sc >> 2) * 1024 == Word(wram, l.vram);
}

void AddLayer(Fnv1a *key, const uint8_t *wram, const Ppu *ppu, const LayerWords &l, int bg) {
  key->Add(Word(wram, l.width));
  key->Add(Word(wram, l.height));
  key->Add(l.map_address);
  key->Add(l.table_address);
  key->Add(uint32_t(ScreenBase(ppu, bg) & 0xFC) << 8);
  key->Add(uint32_t(bg));
  key->Add(CharacterBase(ppu, bg) * 4096);
}

// Fills `out` as far as the layout is known; see QelSceneSource::support.
bool ReadSource(const uint8_t *wram, uint32_t size, const Ppu *ppu, bool flag, bool world, QelSceneSource *out) {
  if (!out) return false;
  *out = QelSceneSource{};
  if (!ppu || !wram || size < kWramSize) return false;
  out->scene_id = Word(wram, kScene);
  out->scene_word2 = Word(wram, kSceneWord2);
  out->camera_x = int16_t(Word(wram, kCameraX));
  out->camera_y = int16_t(Word(wram, kCameraY));
  out->map_w = Word(wram, kLayer0.width);
  out->map_h = Word(wram, kLayer0.height);
  out->support = 1;

  bool supported = false;
  if (world) {
    supported = QelVisualObjectsSupportsScene(out->scene_id);
  } else {
    for (uint16_t s : kPreviewScenes) supported = supported || out->scene_id == s;
  }
  if (!supported) return false;
  out->support = 2;
  if (flag) return true;

  out->support = 3;
  if ((ppu->r.bgmode & 7) != 1 || (wram[kLayerFlags] & 0x08)) return false;
  if (world) out->secondary_absent = QelSceneViewAbsentPyramidSecondary(wram, ppu) ? 1 : 0;
  const int bg0 = (Word(wram, kLayerWord) & 0x0080) ? 1 : 0;
  const int bg1 = 1 - bg0;
  if (!LayerFits(wram, ppu, kLayer0, bg0, false)) return false;
  if (!LayerFits(wram, ppu, kLayer1, bg1, out->secondary_absent)) return false;

  const int32_t width = out->map_w, height = out->map_h;
  if (world) {
    if (out->camera_x < -128 || out->camera_y < -128 || out->camera_x > width - 128 || out->camera_y > height - 96)
      return false;
  } else if (uint16_t(out->camera_x) > width - 256 || uint16_t(out->camera_y) > height - 224) {
    return false;
  }

  Fnv1a key;
  AddLayer(&key, wram, ppu, kLayer0, bg0);
  AddLayer(&key, wram, ppu, kLayer1, bg1);
  out->layout_key = key.h;
  out->support = 4;
  return true;
}

}  // namespace

bool QelSceneViewReadWorldSource(const uint8_t *wram, uint32_t size, const Ppu *ppu, bool flag, QelSceneSource *out) {
  return ReadSource(wram, size, ppu, flag, true, out);
}

bool QelSceneViewReadSource(const uint8_t *wram, uint32_t size, const Ppu *ppu, bool flag, QelSceneSource *out) {
  return ReadSource(wram, size, ppu, flag, false, out);
}
