// The wide picture's size for a window, and the small per-run settings the
// presentation hands in.
#include <algorithm>

#include "game/world/world_services.h"
#include "game/world/world_state.h"

namespace {
uint8_t s_map_enhanced;
}

// The width is rounded on its half and then doubled, so it comes out even: 4 view units at 16:9
// give 224 rows, 224 x 16/9 x 0.5 + 0.5 = 199.6, and so 398 columns. A window without a size
// counts as 16:9.
void QelWorldWideSize(int view_units, int window_width, int window_height, int *out_width, int *out_height) {
  double aspect = 16.0 / 9.0;
  if (window_width >= 1 && window_height >= 1) aspect = double(window_width) / double(window_height);
  aspect = std::clamp(aspect, 8.0 / 7.0, 32.0 / 9.0);
  const int h = view_units * 56;
  int width = 2 * int(h * aspect * 0.5 + 0.5);
  width = std::clamp(width, 256, 2048);
  *out_width = width;
  *out_height = std::clamp(h, 224, 512);
}

// With a null output or the world view disabled, neither the outputs nor the size kept in the
// record change.
void QelWorldGeometry(int window_width, int window_height, int *out_width, int *out_height) {
  if (!out_width || !out_height || !QelWorldEnabled()) return;
  QelWorldState *w = QelWorldStateRecord();
  QelWorldWideSize(w->view_units, window_width, window_height, out_width, out_height);
  w->width = *out_width;
  w->height = *out_height;
}

void QelWorldSimulationTick() { QelWorldStateRecord()->simulation_ticks++; }

void QelWorldSetMapEnhanced(uint8_t flag) { s_map_enhanced = flag; }
uint8_t QelWorldMapEnhanced() { return s_map_enhanced; }

void QelWorldSetMapGpu(int level) { QelWorldHdRecord()->map_gpu_level = std::clamp(level, 0, 4); }
