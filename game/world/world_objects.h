// The visual objects: every actor's sprites rebuilt from the game's own data
// (the actor list in work RAM, frame tables and graphics in the ROM) as
// strips the wide redraw hands its picture unit as extra objects, with the
// game's 128-slot cut replayed so the native area shows what the game drew.
#pragma once
#include <cstddef>
#include <cstdint>

struct Ppu;

// What the build reads.
struct QelVisualSource {
  const uint8_t *wram;
  size_t wram_size;  // 131,072
  const uint8_t *rom;
  size_t rom_size;  // 2,097,152
  const Ppu *ppu;   // CGRAM and VRAM give colours and tiles
  uint8_t enabled;  // 0 refuses with 3
};

// The part of the map the wide picture shows.
struct QelVisualView {
  int32_t x, y;
  int32_t width, height;  // 1..4,096 and 1..512
};

constexpr int kQelVisualMaxObjects = 128;

// One sprite piece: `height` rows of up to 16 pixels from `first_row`.
struct QelVisualObject {
  int32_t first_row;
  int32_t height;
  int32_t width;  // 8 or 16
  int32_t x;
  uint16_t priority;   // OAM attribute word with the piece's palette and flips
  uint32_t order_key;  // its place in the compose order
  uint8_t index[16][16];    // per row: CGRAM index 128..255, 0 transparent
  uint16_t colour[16][16];  // per row: the CGRAM colour | $8000, 0 transparent
  // The actor the piece belongs to (its record's work-RAM address), 0 for
  // a fixed object.
  uint16_t actor;
};

// Result codes.
enum : int32_t {
  kQelVisualBuilt = 0,
  kQelVisualBadArguments = 1,
  kQelVisualUnsupportedScene = 2,
  kQelVisualUnsupportedLayout = 3,
  kQelVisualUnreadable = 4,
  kQelVisualOverflow = 5,
};

struct QelVisualResult {
  int32_t result;
  uint16_t scene;
  int32_t actor_count;
  int32_t hidden_count;
  QelVisualView view;
  int32_t object_count;
  QelVisualObject objects[kQelVisualMaxObjects];
};

int32_t QelVisualObjectsBuild(const QelVisualSource *source, const QelVisualView *view, QelVisualResult *out);
