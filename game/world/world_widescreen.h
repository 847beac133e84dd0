// Widescreen margins of the normal view: with the world renderer off, how
// far the picture unit may draw into its side space on each line (only as
// far as the room has art), what the shadow tile map is fed for the tiles
// beyond the console's 256 columns, and the status bar split to the edges.
#pragma once
#include <cstdint>

struct Ppu;

// The picture unit's and the shadow map's operations the margins call, in
// one table so that a test can stand recorders in for them. The defaults
// are the real functions.
struct QelWsCalls {
  void (*set_side_space)(Ppu *ppu, int left, int right, int hint);
  void (*set_hud_split)(Ppu *ppu, uint8_t rows, uint8_t left_end, uint8_t right_start);
  uint8_t (*set_hud_always_visible)(Ppu *ppu, uint8_t on);
  void (*set_clip_band)(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom, uint8_t mode, uint16_t left,
                        uint16_t right);
  int (*side_space)(const Ppu *ppu);  // pixels a side the host gave
  void (*shadow_reset)();
  void (*shadow_set_world)(int layer, int32_t x, int32_t y);
  void (*shadow_set_scroll)(int layer, int32_t x, int32_t y);
  void (*shadow_set_retain_history)(int layer, int flag);
  void (*shadow_set_blank_tile)(int layer, uint32_t entry);
  int (*shadow_frame)(const Ppu *ppu, int value);
  bool (*shadow_layer_active)(int layer);
  void (*shadow_prefill_tile)(int layer, int x, int y, uint16_t entry);
  void (*shadow_force_tile)(int layer, int x, int y, uint16_t entry);
  void (*shadow_margin_stats)(int layer, uint64_t *out);
};

// The table in use; a test swaps entries and puts the defaults back.
QelWsCalls *QelWidescreenCalls();
const QelWsCalls &QelWidescreenDefaultCalls();

// One world layer as the frame set-up found it.
struct QelWsMapLayer {
  uint8_t may_wrap;  // 0 for world layer 0, 1 for world layer 1
  uint8_t bg;        // 0 BG1, 1 BG2
  uint16_t width, height;
  uint16_t byte_map, table;
  int32_t blank;     // blank character, -1 when none was found
  uint8_t usable;
};

// The margins' per-frame state.
struct QelWsState {
  uint8_t preview_centered_hud;
  uint8_t reset_for_draw;
  uint8_t map_frame;
  uint16_t map_scene;
  int32_t art_left, art_right;
  QelWsMapLayer map_layers[2];
  uint32_t log_count;
  uint8_t log_map_frame;
};
QelWsState *QelWidescreenStateRecord();

// The room's art bounds for the frame from world layer 0's camera `cam`,
// side space `side` and map bound `bound`, into the state's art bounds.
void MeasureArt(int32_t cam, int32_t side, int32_t bound);
// One margin of one line, trimmed to the outermost column that holds art:
// `x` is world layer 0's horizontal position on the line, `side` 0 left,
// 1 right.
int32_t LineMargin(int line, int32_t x, int32_t length, int side, bool layer1_valid);
