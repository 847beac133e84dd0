// The world renderer's one state record. Everything it needs lives here,
// preallocated in one static instance, so that no frame allocates and no
// picture-unit copy ever sits on the stack.
#pragma once
#include <cstdint>
#include <cstdio>

#include "game/world/world_view.h"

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
