// The world renderer's one state record. Everything it needs lives here,
// preallocated in one static instance, so that no frame allocates and no
// picture-unit copy ever sits on the stack.
#pragma once
#include <cstdint>
#include <cstdio>

#include "game/world/world_view.h"

// The part of the previous drawn frame's wide picture that shows map, in
// picture pixels; all zero when that frame gave none to widen culling by.
struct QelWorldCullRect {
  int16_t x, y;
  uint16_t w, h;
};

struct QelWorldState {
  // Decided once, at the first QelWorldEnabled call.
  uint8_t decided;
  uint8_t enabled;
  // The loaded ROM passed the stock gate at the last QelWorldInitialize.
  uint8_t stock_verified;
  uint8_t reload_epoch_vram;
  uint8_t source_packet;
  uint8_t stock_activation;
  // The wide picture size of the last QelWorldGeometry; 0 before it.
  int32_t width, height;
  // Picture height in units of 56 lines (4, 5 or 6).
  int32_t view_units;
  uint32_t simulation_ticks;
  FILE *audit_file;
  // Where the wide picture sits over the map; zero while idle.
  QelWorldView view;

  // Work RAM as the compose point left it, and the sprite list built from
  // it ($0422..$0641: low table, then high table, as OAM holds them).
  uint8_t captured_wram[0x20000];
  uint8_t captured_oam[544];
  uint8_t compose_captured;
  // The sprite list belongs to this capture; a new capture clears it.
  uint8_t objects_captured;
  uint64_t compose_count;
  // The pair whose sprite list an NMI was seen to upload.
  uint8_t published_wram[0x20000];
  uint8_t published_oam[544];
  uint8_t published_valid;
  // OAM came again without a new pair, and it is still the published list.
  uint8_t published_matching;
  // The last OAM upload published a new pair.
  uint8_t paired;
  // The pair came from live work RAM: the first upload after a reset.
  uint8_t published_from_live;
  // compose_count at the last publication; 0 while nothing was published.
  uint64_t publish_stamp;
  // Until the first raster start after the idle state, the first pair may
  // come from live work RAM.
  uint8_t fresh_reset;
  uint32_t nmi_oam_generation;
  // At an unpaired upload while auditing: the low-table words that differ
  // from each copy, and the capture flags of that moment.
  uint16_t captured_differs, published_differs;
  uint8_t differs_objects_captured, differs_compose_captured;
  QelWorldCullRect cull_rect;
  // The frame's reason word, a constant text.
  const char *reason;
};

// The GPU side of the presentation; its first field is the requested
// sampling level of the world map's mode-7 view (0 = software only).
struct QelWorldHd {
  int32_t map_gpu_level;
};

// The one instance of each (zero at program start).
QelWorldState *QelWorldStateRecord();
QelWorldHd *QelWorldHdRecord();
// The enhanced walkable world map drives the mode-7 world-map view.
uint8_t QelWorldMapEnhanced();
