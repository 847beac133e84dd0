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

// The game's mode-7 perspective: the scale and step words and the angle's
// cosine and sine as the ROM's tables give them.
struct QelMode7Perspective {
  uint16_t scale, step;
  int16_t cosine, sine;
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

  // ---- the mode-7 plane ----
  // Rows the last mode-7 redraw supersampled (the rest it drew plainly).
  uint32_t mode7_fast_rows;
  // The game's perspective words as line 0's epoch held them, and whether
  // the frame's matrices are that perspective.
  QelMode7Perspective perspective;
  uint8_t perspective_verified;
  // The filter-on byte: rows away from the native picture are drawn by the
  // renderer's own sampling (supersampled, sky and haze).
  uint8_t map_filter;
  uint8_t map_gpu_in_use;
  // The most frequent colour number of the map's ground.
  uint32_t plane_colour;
  // The view's heading in 1/768 of a half turn; the first sky row.
  int32_t heading;
  int32_t horizon;
  // CGRAM 0..255 as the picture unit shows it for the row being drawn, and
  // the line block and epoch it was probed for (-1: none yet).
  uint32_t rendered_palette[256];
  int32_t palette_line, palette_epoch;
  uint32_t histogram[256];

  // ---- the frame end and presentation ----
  // The HUD capture as the frame layer takes it (ARGB, 256 x 224), kept
  // here because the presenter reads it after QelWorldDraw returns.
  uint32_t hud_layer[256 * 224];
  // Frame ends while the renderer is on; QelWorldDraw calls.
  uint32_t frame;
  uint32_t presentation_calls;

  // ---- the run-ahead rollback ----
  // What decides the next real frame's pairing and culling, as the last
  // rollback save found it: the speculative frames change all of it, and a
  // rollback load puts it back so the true timeline goes on as a plain run.
  struct RollbackStash {
    uint8_t captured_wram[0x20000];
    uint8_t captured_oam[544];
    uint8_t published_wram[0x20000];
    uint8_t published_oam[544];
    uint64_t compose_count, publish_stamp;
    uint32_t nmi_oam_generation;
    uint16_t captured_differs, published_differs;
    uint8_t compose_captured, objects_captured;
    uint8_t published_valid, published_matching, paired, published_from_live, fresh_reset;
    uint8_t differs_objects_captured, differs_compose_captured;
    uint8_t stair_pan_shown;
    QelWorldCullRect cull_rect;
    QelWorldLastReady last_ready;
    QelWorldStairPan stair_pan;
  } rollback;
  // A rollback save was stashed since the last reset.
  uint8_t rollback_stashed;

  // ---- sprite-cull patch: kept for the run, resets and loads leave it ----
  // The side width the ROM image's operands hold (0: the stock values).
  int32_t cull_patch_width;
  // The image failed its check once; the patch never writes again.
  uint8_t cull_patch_given_up;
};

// One output row of the world map for the GPU's HD path: what the row
// samples and how, positions in 1/256 map pixel. The layout is what the
// presentation copies into the host's HD lines, byte for byte.
struct QelWorldHdRow {
  uint8_t used;
  uint8_t haze;          // weight toward the horizon haze, out of 256
  uint8_t brightness;    // INIDISP & $0F
  uint8_t source_line;   // the line block (and so the epoch) the row samples
  uint8_t m7sel;
  uint8_t outside_transparent;
  uint8_t cgwsel, cgadsub;
  uint16_t coldata;
  uint8_t zero[6];
  // The row's first pixel, the step per pixel, and how both change from
  // this row to the next; x then y.
  double start[2], step[2], start_delta[2], step_delta[2];
};
static_assert(sizeof(QelWorldHdRow) == 80, "the HD row record is copied as 80 bytes");

constexpr int kQelWorldHdRows = 512;

// The GPU side of the presentation.
struct QelWorldHd {
  // The requested sampling level of the world map's mode-7 view (0 =
  // software only), and the level this frame's rows were filled for.
  int32_t map_gpu_level;
  int32_t level;
  // Set when this frame's rows are for the GPU (level above 0).
  uint8_t available;
  uint32_t plane_colour;
  // Where column 0 of the picture lies in the 1,536 columns of the haze.
  int32_t haze_offset;
  QelWorldHdRow rows[kQelWorldHdRows];
};

// One output line as the HD path asks for it.
struct QelWorldHdLine {
  uint8_t valid;
  uint8_t haze, brightness, m7sel, cgwsel, cgadsub;
  uint16_t coldata;
  int32_t outside_colour;  // -1: the plane's outside is not transparent
  int32_t level;
  double start[2], step[2], start_delta[2], step_delta[2];
  const uint16_t *vram;   // the source line's epoch, 64 KiB
  const uint16_t *cgram;  // 512 bytes
  const uint32_t *picture_row;
};

// The one instance of each (zero at program start).
QelWorldState *QelWorldStateRecord();
QelWorldHd *QelWorldHdRecord();
// The enhanced walkable world map drives the mode-7 world-map view.
uint8_t QelWorldMapEnhanced();
