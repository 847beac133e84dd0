// The visual objects: the actor walk and its depth order, the replay of the
// game's 128-slot sprite count, and the pieces of every actor's current
// frame turned into pixel rows, with the player's graphics found the way
// the game uploads them.
#include "game/world/world_objects.h"

#include <cstring>

#include "game/world/world_classify.h"
#include "game/world/world_compose.h"
#include "snes/ppu/ppu.h"

namespace {

constexpr size_t kWramSize = 131072;
constexpr size_t kRomSize = 2097152;

// Work-RAM words and bytes the build reads besides the compose constants.
constexpr uint32_t kLastActor = 0x0058;
constexpr uint32_t kLayerFlagsHigh = 0x06EF;  // bit 4: a layout the rebuild does not draw
constexpr uint32_t kMovement = 0x09AE;        // byte; bit 5 during the first boss's defeat
constexpr uint32_t kDrawOrder = 0x0C00;
constexpr uint32_t kFixedObjects = 0x13100;  // $7F:3100
constexpr int kFixedObjectLimit = 128;
constexpr int kSlotLimit = 128;

// Actor record offsets.
constexpr uint32_t kActorPrevious = 0x04;
constexpr uint32_t kActorTileBase = 0x0E;
constexpr uint32_t kActorOrder = 0x10;  // bit 0 behind everything, bit 1 in front
constexpr uint8_t kActorHidden = 0x20;
constexpr uint8_t kActorPlayerGraphics = 0x80;
// The actor's current frame, in the upper 64 KiB of work RAM.
constexpr uint32_t kActorFrameBank = 0x10008;
constexpr uint32_t kActorFrameAddress = 0x1000C;

constexpr int kActorSlots = 84;
constexpr uint16_t kNoCut = 0xFFFF;

// The first boss's defeat: its last frame and the two records it runs as.
constexpr uint32_t kBossTailFrame = 0x8E5955;
struct BossRecord {
  uint16_t word0, word10;
};
constexpr BossRecord kBossRecords[] = {{0xDBDD, 0x0141}, {0xDF15, 0x0302}};

uint16_t Word(const uint8_t *wram, uint32_t at) { return uint16_t(wram[at] | wram[at + 1] << 8); }

// What the readers see of the machine.
struct Bus {
  const uint8_t *wram;
  size_t wram_size;
  const uint8_t *rom;
  size_t rom_size;
  const Ppu *ppu;
};

// Where a piece's 8 x 8 tiles come from: the sprite name table of VRAM by
// tile number, or the player's sheet at a 24-bit bus address.
struct Graphic {
  bool from_bus;
  uint32_t address;
  uint16_t tile;
};

// A 24-bit address moved on inside its bank.
uint32_t BusOffset(uint32_t address, uint32_t by) {
  return (address & 0xFF0000) | ((address + by) & 0xFFFF);
}

bool Byte(const Bus &bus, uint32_t address, uint8_t *value) {
  const uint32_t bank = (address >> 16) & 0xFF, low = address & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F) {
    const size_t at = size_t(bank - 0x7E) << 16 | low;
    if (at >= bus.wram_size) return false;
    *value = bus.wram[at];
    return true;
  }
  if (low < 0x8000 && !(bank & 0x40)) return false;
  const size_t at = size_t(bank & 0x3F) << 16 | low;
  if (!bus.rom || at >= bus.rom_size) return false;
  *value = bus.rom[at];
  return true;
}

bool BusWord(const Bus &bus, uint32_t address, uint16_t *value) {
  uint8_t lo, hi;
  if (!Byte(bus, address, &lo) || !Byte(bus, BusOffset(address, 1), &hi))
    return false;
  *value = uint16_t(lo | hi << 8);
  return true;
}

int ActorSlot(uint32_t address) { return int((address - kQelActorFirst) / kQelActorSize); }

bool Overlaps(const void *a, size_t a_size, const void *b, size_t b_size) {
  const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y + b_size && y < x + a_size;
}

struct SortedActor {
  uint16_t address;
  uint16_t key;
};

struct Walk {
  SortedActor actors[kActorSlots];
  int count;
  int total;
  int hidden;
};

// The actor list as the game links it, refused when a link leaves the
// record grid, comes back to a visited record or disagrees with its back
// link; the visible actors come out in depth order.
bool Actors(const uint8_t *wram, Walk *walk) {
  walk->count = walk->total = walk->hidden = 0;
  bool seen[kActorSlots] = {};
  const uint16_t camera_y = Word(wram, kQelCameraY);
  uint16_t previous = 0;
  uint16_t at = Word(wram, kQelActorHead);
  while (at != 0) {
    if (!QelActorAddress(at) || seen[ActorSlot(at)] || walk->total >= kQelActorWalkLimit) return false;
    if (Word(wram, at + kActorPrevious) != previous) return false;
    seen[ActorSlot(at)] = true;
    walk->total++;
    if (wram[at + kQelActorFlags] & kActorHidden) {
      walk->hidden++;
    } else {
      const uint8_t order = wram[at + kActorOrder];
      uint16_t key;
      if (order & 0x02) {
        key = 0;
      } else if (order & 0x01) {
        key = 510;
      } else {
        uint16_t dy = uint16_t(Word(wram, at + kQelActorY) - camera_y);
        if (dy > 255) dy = 255;
        key = uint16_t((dy * 2) ^ 510);
      }
      // Insertion after every equal key keeps list order among equals.
      int i = walk->count++;
      while (i > 0 && walk->actors[i - 1].key > key) {
        walk->actors[i] = walk->actors[i - 1];
        i--;
      }
      walk->actors[i] = SortedActor{at, key};
    }
    previous = at;
    at = Word(wram, at + kQelActorNext);
  }
  return previous == Word(wram, kLastActor);
}

struct Piece {
  uint8_t flags;
  uint8_t x, y;  // offsets, already chosen for the actor's flips
  uint16_t tile;
};

struct Frame {
  uint32_t address;  // 24-bit
  uint8_t count;
};

uint32_t FrameAddress(const uint8_t *wram, uint16_t actor) {
  return uint32_t(wram[actor + kActorFrameBank]) << 16 | Word(wram, actor + kActorFrameAddress);
}

bool ReadFrame(const Bus &bus, const uint8_t *wram, uint16_t actor, Frame *frame) {
  frame->address = FrameAddress(wram, actor);
  return Byte(bus, BusOffset(frame->address, 8), &frame->count);
}

bool ReadPiece(const Bus &bus, const uint8_t *wram, uint16_t actor, const Frame &frame, int i, Piece *piece) {
  uint8_t b[7];
  for (int k = 0; k < 7; k++)
    if (!Byte(bus, BusOffset(frame.address, uint32_t(9 + 7 * i + k)), &b[k])) return false;
  const uint8_t flips = wram[actor + kActorTileBase + 1];
  piece->flags = b[0];
  piece->x = (flips & 0x40) ? b[2] : b[1];
  piece->y = (flips & 0x80) ? b[4] : b[3];
  piece->tile = uint16_t(b[5] | b[6] << 8);
  return true;
}

// Whether a piece lands where the game would give it a sprite slot.
bool TakesSlot(const uint8_t *wram, uint16_t actor, const Piece &piece) {
  const uint16_t v = uint16_t(Word(wram, actor + kQelActorY) - Word(wram, kQelCameraY) -
                              Word(wram, actor + kQelActorYBefore) + 16);
  const uint16_t w = uint16_t(Word(wram, actor + kQelActorX) - Word(wram, kQelCameraX) -
                              Word(wram, actor + kQelActorXBefore) + 16);
  return (uint16_t(piece.y + v) & 0xFFF0) <= 239 && (uint16_t(piece.x + w) & 0xFFF0) < 272;
}

// The game's slot count replayed: per actor slot, how many of its leading
// pieces the game drew before its 128 slots ran out (kNoCut: all of them).
void StockSlotCuts(const Bus &bus, const uint8_t *wram, uint16_t cuts[kActorSlots]) {
  for (int i = 0; i < kActorSlots; i++) cuts[i] = kNoCut;
  const uint16_t camera_x = Word(wram, kQelCameraX), camera_y = Word(wram, kQelCameraY);
  int slots = 0;
  bool cut = false;
  for (int i = 0; i < kFixedObjectLimit && !cut; i++) {
    const uint32_t at = kFixedObjects + 6u * uint32_t(i);
    const uint16_t x = Word(wram, at), y = Word(wram, at + 2);
    if (x & 0x8000) break;
    if (uint16_t(y - camera_y) < 240 && uint16_t(x - camera_x) < 272) {
      if (slots == kSlotLimit) cut = true;
      else slots++;
    }
  }
  for (int i = 0; i < kActorSlots; i++) {
    const uint16_t actor = Word(wram, kDrawOrder + 2u * uint32_t(i));
    if (!QelActorAddress(actor)) break;
    uint16_t &limit = cuts[ActorSlot(actor)];
    if (cut) {
      limit = 0;
      continue;
    }
    Frame frame;
    if (!ReadFrame(bus, wram, actor, &frame) || frame.count == 0) {
      cut = true;
      limit = 0;
      continue;
    }
    const bool player = wram[actor + kQelActorFlags] & kActorPlayerGraphics;
    limit = kNoCut;
    for (int p = 0; p < frame.count; p++) {
      Piece piece;
      // An unreadable piece stops the game's count as a missing frame does.
      if (!ReadPiece(bus, wram, actor, frame, p, &piece)) {
        cut = true;
        limit = uint16_t(p);
        break;
      }
      if (TakesSlot(wram, actor, piece)) {
        if (slots == kSlotLimit) {
          cut = true;
          limit = uint16_t(p);
          break;
        }
        slots++;
      } else if (player) {
        break;
      }
    }
  }
}

// 4-bit planar 8 x 8 tiles: per pixel the colour value 0..15.
uint8_t VramPixel(const Ppu *ppu, uint16_t word_address, int x, int y) {
  const uint16_t lo = ppu->vram[(word_address + y) & 0x7FFF];
  const uint16_t hi = ppu->vram[(word_address + 8 + y) & 0x7FFF];
  const int bit = 7 - x;
  return uint8_t(((lo >> bit) & 1) | ((lo >> (bit + 8)) & 1) << 1 | ((hi >> bit) & 1) << 2 | ((hi >> (bit + 8)) & 1) << 3);
}

bool BusPixel(const Bus &bus, uint32_t tile_address, int x, int y, uint8_t *value) {
  uint8_t p[4];
  const uint32_t offsets[4] = {uint32_t(2 * y), uint32_t(2 * y + 1), uint32_t(16 + 2 * y), uint32_t(17 + 2 * y)};
  for (int k = 0; k < 4; k++)
    if (!Byte(bus, BusOffset(tile_address, offsets[k]), &p[k])) return false;
  const int bit = 7 - x;
  *value = uint8_t(((p[0] >> bit) & 1) | ((p[1] >> bit) & 1) << 1 | ((p[2] >> bit) & 1) << 2 | ((p[3] >> bit) & 1) << 3);
  return true;
}

// The sprite tile number of the 8 x 8 cell (col, row) of a piece, with the
// neighbours wrapping inside the 16-wide rows of the name table.
uint16_t CellTile(uint16_t tile, int col, int row) {
  const uint16_t table = tile & 0x100;
  const uint16_t column = (tile + col) & 0x0F;
  const uint16_t line = (tile + 16 * row) & 0xF0;
  return table | line | column;
}

uint16_t ObjectTileAddress(const Ppu *ppu, uint16_t tile) {
  const uint32_t base = uint32_t(ppu->r.obsel & 7) << 13;
  const uint32_t gap = (tile & 0x100) ? (uint32_t((ppu->r.obsel >> 3) & 3) + 1) << 12 : 0;
  return uint16_t((base + gap + uint32_t(tile & 0xFF) * 16) & 0x7FFF);
}

bool Pixels(const Bus &bus, const Graphic &graphic, uint16_t priority, int size,
                     QelVisualObject *object) {
  const bool hflip = priority & 0x4000, vflip = priority & 0x8000;
  const int palette = (priority >> 9) & 7;
  const Ppu *ppu = bus.ppu;
  for (int py = 0; py < size; py++) {
    for (int px = 0; px < size; px++) {
      const int sx = hflip ? size - 1 - px : px;
      const int sy = vflip ? size - 1 - py : py;
      const uint16_t tile = CellTile(graphic.tile, sx >> 3, sy >> 3);
      uint8_t value;
      if (graphic.from_bus) {
        // The player's sheet is laid out tile after tile from its address.
        const uint32_t address =
            BusOffset(graphic.address, 32u * uint32_t((graphic.tile + (sx >> 3) + 16 * (sy >> 3)) & 0x1FF));
        if (!BusPixel(bus, address, sx & 7, sy & 7, &value)) return false;
      } else {
        value = VramPixel(ppu, ObjectTileAddress(ppu, tile), sx & 7, sy & 7);
      }
      if (value == 0) {
        object->index[py][px] = 0;
        object->colour[py][px] = 0;
      } else {
        const uint8_t index = uint8_t(128 + palette * 16 + value);
        object->index[py][px] = index;
        object->colour[py][px] = uint16_t((ppu->cgram[index] & 0x7FFF) | 0x8000);
      }
    }
  }
  return true;
}

// ---- the player's graphics ----

// The player graphic table: per graphic six bytes, its 16-bit address and,
// two bytes on, its bank byte, in ROM bank 1. Its first three entries are
// the sheets the stale-sheet test compares with (image offsets $1D974,
// $1D97A and $1D980), which places the table at $D974 of that bank.
constexpr uint32_t kPlayerGraphicTable = 0xD974;
constexpr uint32_t kPlayerGraphicBank = 0x10000;
constexpr uint32_t kPlayerFromFrameTable = 0x09AF;  // byte; bit 7
constexpr uint32_t kPlayerGraphicWord = 0x1000E;    // actor + this: the offset into the table
constexpr uint32_t kSecondScene = 0x0AD4;
constexpr uint32_t kPendingBank = 0x06FE;  // byte
constexpr uint32_t kUploadQueue = 0x06FF;  // 16 words; the first is the pending upload's address
constexpr int kUploadQueueLength = 16;
// The three sheets the game swaps the player's graphics between: address
// word, then bank byte, at these image offsets.
constexpr uint32_t kSheetPairs[3] = {0x1D974, 0x1D97A, 0x1D980};

struct Sheet {
  uint8_t bank;      // A
  uint16_t address;  // C
  bool stale;
  uint16_t key;  // K
};

// Whether sprite slot 0 already holds the 32 words at that bus address.
bool SlotZeroHolds(const Bus &bus, uint8_t bank, uint16_t address) {
  const uint32_t base = uint32_t(bus.ppu->r.obsel & 7) << 13;
  const uint32_t from = uint32_t(bank) << 16 | address;
  for (uint32_t i = 0; i < 32; i++) {
    uint16_t word;
    if (!BusWord(bus, BusOffset(from, 2 * i), &word) || bus.ppu->vram[(base + i) & 0x7FFF] != word) return false;
  }
  return true;
}

void PlayerSheetStale(const Bus &bus, Sheet *sheet) {
  const uint8_t *wram = bus.wram;
  sheet->stale = false;
  sheet->key = sheet->address;
  const uint16_t p = Word(wram, kUploadQueue);
  const uint8_t q = wram[kPendingBank];
  if (p == 0 || bus.rom_size <= kSheetPairs[2] + 2) return;
  struct Pair {
    uint16_t address;
    uint8_t bank;
  } t[3];
  for (int i = 0; i < 3; i++)
    t[i] = Pair{uint16_t(bus.rom[kSheetPairs[i]] | bus.rom[kSheetPairs[i] + 1] << 8), bus.rom[kSheetPairs[i] + 2]};
  const uint16_t c = sheet->address;
  const uint8_t a = sheet->bank;
  if (q == a && uint16_t(p - c) < 0x4000) {
    if (SlotZeroHolds(bus, a, p)) return;
    const uint16_t d = uint16_t(p - c);
    for (int i = 0; i < 2; i++) {
      if (t[i].address == c && t[i].bank == a) continue;
      if (SlotZeroHolds(bus, t[i].bank, uint16_t(t[i].address + d))) {
        sheet->stale = true;
        return;
      }
    }
    if (t[2].address == c && t[2].bank == a) return;
    sheet->stale = SlotZeroHolds(bus, t[2].bank, uint16_t(t[2].address + d));
    return;
  }
  for (const Pair &pair : t) {
    if (q == pair.bank && uint16_t(p - pair.address) <= 0x3FFF && SlotZeroHolds(bus, q, p)) {
      sheet->stale = true;
      sheet->key = pair.address;
      return;
    }
  }
}

// The sprite slot the game's upload queue put a sheet tile in, or -1.
int PlayerQueueSlot(const uint8_t *wram, uint16_t key) {
  for (int k = 0; k < kUploadQueueLength; k++) {
    const uint16_t entry = Word(wram, kUploadQueue + 2u * uint32_t(k));
    if (entry == 0) return -1;
    if (entry == key) return k < 8 ? 2 * k : 32 + 2 * (k - 8);
  }
  return -1;
}

int32_t PlayerGraphics(const Bus &bus, uint16_t actor, Sheet *sheet) {
  const uint8_t *wram = bus.wram;
  const bool from_frame_table = wram[kPlayerFromFrameTable] & 0x80;
  uint32_t offset;
  if (from_frame_table) {
    offset = Word(wram, actor + kPlayerGraphicWord);
    if (offset % 6 != 0 || offset > 48) return kQelVisualUnsupportedLayout;
  } else {
    const uint16_t second = Word(wram, kSecondScene);
    if (second > 2) return kQelVisualUnsupportedLayout;
    offset = 6u * second;
  }
  const uint32_t entry = kPlayerGraphicTable + offset;
  if (entry < 0x8000 || entry > 0xFFFF) return kQelVisualUnsupportedLayout;
  const size_t at = kPlayerGraphicBank + entry;
  if (at + 2 >= bus.rom_size) return kQelVisualUnsupportedLayout;
  sheet->address = uint16_t(bus.rom[at] | bus.rom[at + 1] << 8);
  sheet->bank = bus.rom[at + 2];
  sheet->stale = false;
  sheet->key = sheet->address;
  if (!from_frame_table) PlayerSheetStale(bus, sheet);
  return kQelVisualBuilt;
}

// A player piece's tiles: from the upload queue's slot while VRAM holds a
// stale sheet, else straight from the sheet.
int32_t PlayerPieceGraphic(const Bus &bus, const Sheet &sheet, uint16_t tile, Graphic *graphic) {
  if (sheet.stale) {
    const int slot = PlayerQueueSlot(bus.wram, uint16_t(sheet.key + 32u * tile));
    if (slot < 0) return kQelVisualUnsupportedLayout;
    *graphic = Graphic{false, 0, uint16_t(slot)};
  } else {
    *graphic = Graphic{true, uint32_t(sheet.bank) << 16 | sheet.address, tile};
  }
  return kQelVisualBuilt;
}

// ---- building ----

struct Builder {
  const Bus &bus;
  const QelVisualView &view;
  QelVisualResult *out;
};

// One piece at native screen position (x, y) as one object, unless it lies
// wholly outside the view. The view's origin is a map position, the
// native picture's origin the camera.
int32_t Add(Builder &b, const Graphic &graphic, uint16_t priority, int size, int32_t x, int32_t y,
            uint16_t actor) {
  const uint8_t *wram = b.bus.wram;
  const int64_t ox = int64_t(x) + Word(wram, kQelCameraX) - b.view.x;
  const int64_t oy = int64_t(y) + Word(wram, kQelCameraY) - b.view.y;
  if (ox + size <= 0 || oy + size <= 0 || ox >= b.view.width || oy >= b.view.height) return kQelVisualBuilt;
  if (b.out->object_count >= kQelVisualMaxObjects) return kQelVisualOverflow;
  QelVisualObject *object = &b.out->objects[b.out->object_count];
  std::memset(object, 0, sizeof *object);
  if (!Pixels(b.bus, graphic, priority, size, object)) return kQelVisualUnreadable;
  object->first_row = int32_t(oy);
  object->height = size;
  object->width = size;
  object->x = int32_t(ox);
  object->priority = priority;
  object->order_key = uint32_t(b.out->object_count);
  object->actor = actor;
  b.out->object_count++;
  return kQelVisualBuilt;
}

int32_t FirstBossDefeatTail(const Bus &bus, uint16_t actor, const Ppu *ppu, uint32_t frame_address) {
  const uint8_t *wram = bus.wram;
  const uint16_t scene = Word(wram, kQelSceneId);
  if ((scene != 242 && scene != 41) || frame_address != kBossTailFrame || !(wram[kMovement] & 0x20)) return -1;
  if (wram[actor + 0x02] != 0x80) return -1;
  bool known = false;
  for (const BossRecord &r : kBossRecords)
    known = known || (Word(wram, actor) == r.word0 && Word(wram, actor + 0x10) == r.word10);
  if (!known) return -1;
  const int32_t x = int16_t(Word(wram, actor + kQelActorX) - Word(wram, kQelCameraX) - Word(wram, actor + kQelActorXBefore));
  const int32_t y =
      int16_t(Word(wram, actor + kQelActorY) - Word(wram, kQelCameraY) - Word(wram, actor + kQelActorYBefore) - 1);
  if (x < 0 || x > 255 || y < 0 || y > 222) return -1;
  const uint16_t position = uint16_t(x | y << 8);
  const uint16_t tile = Word(wram, actor + kActorTileBase) & 0xFE00;
  int run = 0;
  for (int i = 127; i >= 0; i--) {
    const int high = (ppu->oam_high_table[i >> 2] >> ((i & 3) * 2)) & 3;
    if (ppu->oam[2 * i] != position || ppu->oam[2 * i + 1] != tile || high != 0) break;
    run++;
  }
  if (run < 2) return -1;
  return 128 - run;
}

}  // namespace

int32_t QelVisualObjectsBuild(const QelVisualSource *source, const QelVisualView *view, QelVisualResult *out) {
  if (!out) return kQelVisualBadArguments;
  const auto refuse = [out](int32_t code) {
    out->result = code;
    out->object_count = 0;
    return code;
  };
  out->scene = 0;
  out->actor_count = out->hidden_count = 0;
  out->object_count = 0;
  if (!source || !view || !source->wram || !source->rom || !source->ppu || source->wram_size != kWramSize ||
      source->rom_size != kRomSize || Overlaps(out, sizeof *out, source, sizeof *source) ||
      Overlaps(out, sizeof *out, view, sizeof *view) || Overlaps(out, sizeof *out, source->wram, source->wram_size) ||
      Overlaps(out, sizeof *out, source->rom, source->rom_size) || Overlaps(out, sizeof *out, source->ppu, sizeof(Ppu)))
    return refuse(kQelVisualBadArguments);
  if (view->width < 1 || view->width > 4096 || view->height < 1 || view->height > 512 || view->x > 2147479551 ||
      view->y > 2147482111)
    return refuse(kQelVisualBadArguments);
  out->view = *view;
  const uint8_t *wram = source->wram;
  const Ppu *ppu = source->ppu;
  out->scene = Word(wram, kQelSceneId);
  if (!source->enabled) return refuse(kQelVisualUnsupportedLayout);
  if (!QelVisualObjectsSupportsScene(out->scene)) return refuse(kQelVisualUnsupportedScene);
  if ((ppu->r.bgmode & 7) != 1 || (ppu->r.obsel & 0xE0) || (ppu->r.setini & 0x02) || (wram[kLayerFlagsHigh] & 0x10))
    return refuse(kQelVisualUnsupportedLayout);

  Walk walk;
  if (!Actors(wram, &walk)) return refuse(kQelVisualUnreadable);
  out->actor_count = walk.total;
  out->hidden_count = walk.hidden;

  const Bus bus{wram, source->wram_size, source->rom, source->rom_size, ppu};
  uint16_t cuts[kActorSlots];
  StockSlotCuts(bus, wram, cuts);

  Builder b{bus, *view, out};
  for (int n = 0; n < walk.count; n++) {
    const uint16_t actor = walk.actors[n].address;
    const int32_t tail = FirstBossDefeatTail(bus, actor, ppu, FrameAddress(wram, actor));
    if (tail >= 0 && (n == walk.count - 1 || out->object_count >= tail)) {
      const int32_t x = int16_t(Word(wram, actor + kQelActorX) - Word(wram, kQelCameraX) -
                                Word(wram, actor + kQelActorXBefore));
      const int32_t y = int16_t(Word(wram, actor + kQelActorY) - Word(wram, kQelCameraY) -
                                Word(wram, actor + kQelActorYBefore));
      const uint16_t tile = Word(wram, actor + kActorTileBase);
      if (Add(b, Graphic{false, 0, uint16_t(tile & 0x1FF)}, tile, 8, x, y, actor) != kQelVisualBuilt)
        out->object_count = 0;
      out->result = kQelVisualBuilt;
      return kQelVisualBuilt;
    }
    Frame frame;
    if (!ReadFrame(bus, wram, actor, &frame)) return refuse(kQelVisualUnreadable);
    const bool player = wram[actor + kQelActorFlags] & kActorPlayerGraphics;
    Sheet sheet{};
    if (player) {
      const int32_t code = PlayerGraphics(bus, actor, &sheet);
      if (code != kQelVisualBuilt) return refuse(code);
    }
    const uint16_t base = Word(wram, actor + kActorTileBase);
    const int32_t ax = int16_t(Word(wram, actor + kQelActorX) - Word(wram, kQelCameraX) -
                               Word(wram, actor + kQelActorXBefore));
    const int32_t ay = int16_t(Word(wram, actor + kQelActorY) - Word(wram, kQelCameraY) -
                               Word(wram, actor + kQelActorYBefore));
    const uint16_t limit = cuts[ActorSlot(actor)];
    for (int p = 0; p < frame.count; p++) {
      Piece piece;
      if (!ReadPiece(bus, wram, actor, frame, p, &piece)) return refuse(kQelVisualUnreadable);
      // Past the game's cut the native picture shows nothing of the actor,
      // so only the pieces outside it are rebuilt.
      if (limit != kNoCut && p >= limit && TakesSlot(wram, actor, piece)) continue;
      uint16_t priority = uint16_t(piece.tile ^ base);
      Graphic graphic{false, 0, uint16_t(priority & 0x1FF)};
      if (player) {
        priority = uint16_t((priority & ~0x0E00) | 0x0E00);
        const int32_t code = PlayerPieceGraphic(bus, sheet, uint16_t(piece.tile & 0x1FF), &graphic);
        if (code != kQelVisualBuilt) return refuse(code);
      }
      const int size = (piece.flags & 1) ? 16 : 8;
      const int32_t code = Add(b, graphic, priority, size, ax + piece.x, ay + piece.y, actor);
      if (code != kQelVisualBuilt) return refuse(code);
    }
  }
  out->result = kQelVisualBuilt;
  return kQelVisualBuilt;
}
