// The world renderer's one state record. Everything it needs lives here,
// preallocated in one static instance, so that no frame allocates and no
// picture-unit copy ever sits on the stack.
#pragma once
#include <cstdint>
#include <cstdio>

#include "game/world/world_bands.h"
#include "game/world/world_objects.h"
#include "game/world/world_view.h"
#include "snes/ppu/ppu.h"

// One picture epoch: the picture memories and the game's low work RAM as
// they stood while a run of lines was drawn, and the write counters that
// tell when they last changed.
struct QelWorldEpoch {
  uint16_t vram[0x8000];
  uint16_t cgram[256];
  uint8_t wram[0x10000];
  uint32_t vram_writes, oam_writes;
};

// What one drawn line needs for the redraw: its registers and its epoch.
struct QelWorldLineBlock {
  PpuRegisterBlock regs;
  uint8_t epoch;
};

// The layout of the last frame whose reason was exactly "ready".
struct QelWorldLastReady {
  uint8_t set;
  uint32_t scene;
  uint8_t bgmode, mosaic, tm, ts, cgwsel, cgadsub, hdmaen;
  uint32_t windows;  // W12SEL, W34SEL, WOBJSEL and the byte after, low first
};

// A room's picture rectangle in map pixels; right and bottom exclusive.
struct QelWorldRect {
  int32_t left, top, right, bottom;
};

// A staircase pan between two rooms, as it stood when it started.
struct QelWorldStairPan {
  uint8_t active;
  uint16_t scene;
  QelWorldRect rect;
  int32_t camera_y, origin_y;
};

constexpr int kQelWorldEpochs = 16;
constexpr int kQelWorldLines = 225;
// The largest wide picture, and the columns one pass of the redraw draws.
constexpr int kQelWorldMaxWidth = 2048, kQelWorldMaxHeight = 512;
constexpr int kQelWorldChunk = 224;
// Tilemap entries one chunk of a row may overwrite before it is refused.
constexpr int kQelWorldRowPatches = 64;
// Pixels of one extra-object strip.
constexpr int kQelWorldStripPixels = 16;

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

  // ---- raster capture and classification ----
  uint8_t capture_armed;
  // Cleared at raster start; set by the frame end.
  uint8_t ready;
  // The frame is a stock plate, shown as the centred native picture.
  uint8_t plate;
  uint8_t mode7_plane;
  // Every line must still show the scene's single-layer layout.
  uint8_t secondary_absent_check;
  uint8_t story_sky_field;
  // A stock or restored actor-field layout was accepted.
  uint8_t actor_field;
  // The actor field comes from the compose capture.
  uint8_t restored_actors;
  // First line below the mode-7 map (0: none).
  int32_t mode7_split_line;
  int32_t epoch_count;
  // The picture unit as it stood at raster start.
  Ppu snapshot;
  QelWorldEpoch epochs[kQelWorldEpochs];
  QelWorldLineBlock lines[kQelWorldLines];
  // The BG3 layer of the native frame, 256 x 224 at a stride of 1,024 bytes.
  uint32_t hud_capture[256 * 224];
  QelWorldLastReady last_ready;

  // ---- the redraw's picture unit and the room layouts ----
  // A detached picture unit that draws one row at a time into line_pixels.
  Ppu render_ppu;
  uint32_t line_pixels[256];
  QelWorldStairPan stair_pan;
  // The view pans inside an authored picture window.
  uint8_t authored_window_pan;
  // The redraw's stair-pan flag: this frame's view came from a stair pan.
  uint8_t stair_pan_shown;

  // ---- the wide redraw ----
  // A second detached picture unit: its registers and VRAM answer what a
  // line would show without disturbing render_ppu.
  Ppu sample_ppu;
  // The wide picture, width x height XRGB words at a stride of width.
  uint32_t picture[kQelWorldMaxWidth * kQelWorldMaxHeight];
  // The front layer and the sprites were drawn a second time without them.
  uint8_t second_pass;
  // Rows the last redraw drew through its picture unit (each a frame of
  // one line, both passes counted).
  uint32_t row_draws;
  // The frame layer composes the HUD, so the picture holds none.
  uint8_t hud_frame_layer;
  // Every actor's sprites, and the strips of them the row being drawn shows.
  QelVisualResult visual;
  PpuExtraObject extra_objects[kQelVisualMaxObjects];
  uint16_t extra_pixels[kQelVisualMaxObjects][kQelWorldStripPixels];
  uint32_t extra_count;
  // The render_ppu VRAM words the current chunk overwrote.
  uint16_t patches[kQelWorldRowPatches];
  int32_t patch_count;
  // The parallax controller and the bands this frame prepared, and the BG2
  // horizontal scroll of every captured line they were checked against.
  QelWorldBands bands;
  uint16_t bg2_scroll[kQelWorldLines];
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
