// The picture unit: one plain record with the registers, the memories, the
// line buffers, the widescreen settings and the host's bindings. A byte copy
// of the record is an independent PPU that draws exactly like the original
// (it shares only the buffers the host bound), so nothing in it points into
// itself and nothing in it owns memory.
#pragma once
#include <cstddef>
#include <cstdint>

struct Snes;
struct SaveLoadStream;
struct Ppu;
struct SnesHdFrame;
struct SnesHdCapture;
struct PpuHdQuery;
struct PpuHdAnswer;

// The first 64 bytes: the registers as the guest last wrote them. The
// machine state stream stores this block byte for byte.
struct PpuRegisterBlock {
  uint8_t inidisp, obsel, oamaddl, oamaddh, bgmode, mosaic;
  uint8_t bg1sc, bg2sc, bg3sc, bg4sc, bg12nba, bg34nba, m7sel, setini;
  uint16_t bg1h, bg2h, bg3h, bg4h, bg1v, bg2v, bg3v, bg4v;
  int16_t m7a, m7b, m7c, m7d;
  uint16_t m7x, m7y, m7h, m7v, coldata;
  uint8_t w12sel, w34sel, wobjsel, reserved;
  uint8_t wh0, wh1, wh2, wh3, wbglog, wobjlog, tm, ts, tmw, tsw, cgadsub, cgwsel;
};
static_assert(sizeof(PpuRegisterBlock) == 64, "register block is a stored format");

// Host sprite image composed into the sprite line like a sprite.
struct PpuExtraObject {
  int32_t x, y;
  uint16_t width, height, stride;
  uint8_t priority;
  uint8_t math;
  int8_t depth_key;
  uint32_t order_key;
  const uint16_t *pixels;  // bit 15 opaque, bits 0-14 BGR555
};

// Capture rectangle of one overlay surface (0-3 BG1-BG4, 4 sprites).
struct PpuOverlayCapture {
  int16_t x0, x1, y0, y1;
  uint8_t options;
  uint8_t oam_first, oam_count;
};

using PpuHdLookupFn = bool (*)(void *ctx, const Ppu *ppu, const PpuHdQuery *query, PpuHdAnswer *answer);
using PpuLineEnhancerFn = void (*)(Ppu *ppu, int line, int sub, void *ctx);

constexpr int kPpuLineEntries = 1344;  // screen columns -544..799
constexpr int kPpuLineOrigin = 544;    // index of screen column 0
constexpr uint16_t kPpuEmptyPixel = 0x0500;

// Render flags of PpuBeginDrawing.
constexpr uint32_t kPpuRenderPerLayer = 1u << 0;
constexpr uint32_t kPpuRenderHiresMode7 = 1u << 2;
constexpr uint32_t kPpuRenderNoSpriteLimits = 1u << 3;

struct Ppu {
  // ---- registers, port latches and counters ----
  PpuRegisterBlock r;
  uint16_t vram_addr;
  uint16_t vram_read_buf;
  uint8_t vram_incr_on_high;
  uint8_t vram_remap;
  uint8_t vram_incr;
  uint8_t cgram_addr;
  uint8_t cgram_second;
  uint8_t cgram_latch;
  uint8_t oam_addr;
  uint8_t oam_high;
  uint8_t oam_second;
  uint8_t oam_latch;
  uint8_t time_over, range_over;
  uint8_t scroll_prev, scroll_prev2;
  uint8_t mosaic_start_line;
  uint8_t m7_prev;
  uint8_t odd_field;
  uint8_t overscan;    // SETINI bit 2 as last sampled at vblank
  uint8_t interlace;   // SETINI bit 0 as last sampled at vblank
  uint16_t hcount, vcount;
  uint8_t hcount_second, vcount_second;
  uint8_t counters_latched;
  // The two chips' data-bus latches: what each last put on the bus for a
  // read, which the bits and registers it does not drive read back.
  uint8_t ppu1_open_bus;  // $2134-$2136, $2138-$213A, $213E
  uint8_t ppu2_open_bus;  // $213B-$213D, $213F
  int32_t m7_line_x, m7_line_y;  // mode-7 start of the line being drawn
  uint32_t vram_gen, oam_gen;
  uint8_t oam_fullx_hint[16];

  // ---- side space ----
  uint16_t side_left, side_right;
  uint16_t side_max;
  uint8_t side_margin_hint;
  uint8_t view_anchor;
  uint16_t extent_left, extent_right;

  // ---- HUD split ----
  uint8_t hud_split;
  uint8_t hud_left_end, hud_right_start;
  uint8_t hud_oam_shift_start, hud_oam_shift_count;
  uint8_t hud_oam_rows;
  uint8_t hud_oam_shift2_start, hud_oam_shift2_count;

  // ---- layer options ----
  uint8_t bg3_widen;
  uint8_t ws_layer_mask;
  uint8_t mode2_capture;
  uint8_t mode2_index[224][256];
  uint8_t mode2_palette[224][256];

  // ---- band state ----
  uint8_t ws_clamp_mask, ws_mirror_mask, ws_repeat_mask;
  uint8_t clamp_band_top[4], clamp_band_bottom[4];
  uint8_t repeat_band_top[4], repeat_band_bottom[4];
  uint8_t stretch_band_top[4], stretch_band_bottom[4];
  uint8_t anchor_band_top[2][4], anchor_band_bottom[2][4], anchor_band_x0[2][4], anchor_band_x1[2][4];
  uint8_t margin_gap_a[4], margin_gap_b[4];
  uint8_t world_band_top[2][5], world_band_bottom[2][5];
  uint16_t world_band_left[2][5], world_band_right[2][5];
  uint8_t world_band_clip[2];
  uint16_t world_band_repeat[2][5];
  uint8_t world_band_mode[2][5];
  uint8_t elastic_top[6][4], elastic_bottom[6][4], elastic_count[6][4];
  int16_t elastic_segments[6][4][8][4];  // source x0, x1, target x0, x1
  uint8_t viewport_inset_left[4], viewport_inset_right[4];
  uint8_t window_expand;
  uint8_t window_expand_mode;

  // ---- sprites in the side space ----
  uint8_t oam_history_on;
  uint8_t oam_left_hints_on;
  uint8_t oam_left_hints[16];
  uint8_t oam_right_hints_on;
  uint8_t oam_right_hints[16];
  uint8_t oam_full_x_on;
  int16_t oam_full_x[128];
  int16_t oam_history_line;
  int16_t oam_history_x[128];
  uint32_t oam_history_key[128];
  uint8_t oam_history_seen[16];
  uint8_t oam_history_moving[128];

  // ---- drawing caches ----
  uint8_t mosaic_cached;
  uint8_t brightness_cached;
  uint8_t line_has_objects;
  uint32_t render_flags;

  // ---- line buffers (entry for screen column x at x + 544) ----
  uint16_t main_line[kPpuLineEntries];
  uint16_t sub_line[kPpuLineEntries];
  uint16_t obj_line[kPpuLineEntries];

  // ---- extra objects and overlay surfaces ----
  const PpuExtraObject *extra_objects;
  uint32_t extra_object_count;
  uint16_t extra_color_line[kPpuLineEntries];
  uint64_t extra_key_line[kPpuLineEntries];
  uint16_t overlay_lines[5][kPpuLineEntries];
  PpuOverlayCapture overlay_captures[5];

  // ---- host bindings ----
  uint32_t pitch;      // bytes per row of pixels
  uint32_t *pixels;    // XRGB8888; row n - 1 receives line n
  uint32_t *hires_m7_buffer;
  uint32_t hires_m7_pitch;
  uint8_t hires_m7_lines[240];
  PpuHdLookupFn hd_lookup;
  void *hd_lookup_ctx;
  uint32_t *hd_emissive;
  uint32_t hd_line_serial, hd_frame_serial;
  uint32_t obj_tile_line[kPpuLineEntries];
  SnesHdFrame *hd_frame;
  SnesHdCapture *hd_capture;
  uint32_t *hires_surface;
  uint32_t hires_surface_pitch;  // bytes per row
  uint8_t hires_lines[240];      // index 0 stands for line 240
  uint8_t hires_frame;
  const uint16_t *vram_source;
  uint32_t overlay_pitch[5];
  uint32_t *overlay_pixels[5];

  // ---- colour tables ----
  uint8_t bright_full[63];
  uint8_t bright_half[64];
  uint8_t mosaic_start[256];

  // ---- hooks ----
  PpuLineEnhancerFn line_enhancer;
  void *line_enhancer_ctx;

  // ---- memories (contiguous: the state block streams them as one) ----
  uint16_t cgram[256];
  uint16_t oam[256];
  uint8_t oam_high_table[32];
  uint16_t vram[0x8000];
};

// Latches and sprite history that a rollback carries beside the state block.
struct PpuRollbackResidue {
  uint16_t vram_addr;
  uint16_t vram_read_buf;
  uint8_t vram_incr_on_high;
  uint8_t vram_remap;
  uint8_t vram_incr;
  uint8_t cgram_addr;
  uint8_t cgram_second;
  uint8_t cgram_latch;
  uint8_t scroll_prev;
  uint8_t scroll_prev2;
  uint8_t m7_prev;
  uint8_t mosaic_start_line;
  uint8_t ppu1_open_bus;  // 0 in records written before the latches were kept
  uint8_t ppu2_open_bus;
  int32_t m7_line_x, m7_line_y;
  uint16_t hcount, vcount;
  uint8_t hcount_second, vcount_second, counters_latched;
  uint8_t time_over;
  uint8_t range_over;
  uint8_t odd_field;
  uint8_t overscan;
  uint8_t interlace;
  uint8_t oam_addr;
  uint8_t oam_high;
  uint8_t oam_second;
  uint8_t oam_latch;
  int16_t oam_history_line;
  int16_t oam_history_x[128];
  uint8_t zero1[2];
  uint32_t oam_history_key[128];
  uint8_t oam_history_seen[16];
  uint8_t oam_history_moving[128];
};
static_assert(sizeof(PpuRollbackResidue) == 956, "rollback residue is a stored format");
static_assert(offsetof(PpuRollbackResidue, ppu1_open_bus) == 14, "residue layout");
static_assert(offsetof(PpuRollbackResidue, m7_line_x) == 16, "residue layout");
static_assert(offsetof(PpuRollbackResidue, hcount) == 24, "residue layout");
static_assert(offsetof(PpuRollbackResidue, time_over) == 31, "residue layout");
static_assert(offsetof(PpuRollbackResidue, oam_addr) == 36, "residue layout");
static_assert(offsetof(PpuRollbackResidue, oam_history_line) == 40, "residue layout");
static_assert(offsetof(PpuRollbackResidue, oam_history_key) == 300, "residue layout");
static_assert(offsetof(PpuRollbackResidue, oam_history_seen) == 812, "residue layout");
static_assert(offsetof(PpuRollbackResidue, oam_history_moving) == 828, "residue layout");

// One entry of the PPU write log (12 bytes).
struct PpuWlogEntry {
  uint32_t frame;
  int16_t line;
  uint16_t reg;
  uint8_t value;
  uint8_t src;
};
static_assert(sizeof(PpuWlogEntry) == 12, "write log entries are 12 bytes");

extern Ppu *g_ppu;
// Write source tag: 0 CPU, 1 DMA, 2 HDMA, 3 raster replay (never logged).
extern uint8_t g_ppu_wlog_src;
// Bits 0-3 BG1-BG4, bit 4 sprites; a cleared bit hides that layer everywhere.
extern uint8_t g_snes_ppu_dbg_layer_mask;

using PpuLatchPositionHook = void (*)(uint16_t *h, uint16_t *v);
using PpuBeamHook = bool (*)(uint16_t address, uint16_t *h, uint16_t *v);
using PpuVramWriteLogHook = void (*)(uint32_t byte_address, uint8_t value);
extern PpuLatchPositionHook g_ppu_latch_position_hook;
extern PpuBeamHook g_ppu_beam_hook;

// ---- life cycle, state, bindings ----
Ppu *ppu_init();
void ppu_free(Ppu *ppu);
void ppu_reset(Ppu *ppu);
void ppu_saveload(Ppu *ppu, SaveLoadStream *stream);
void ppu_rb_residue_get(const Ppu *ppu, PpuRollbackResidue *out);
void ppu_rb_residue_set(Ppu *ppu, const PpuRollbackResidue *in);
void PpuResetWidescreenOamHistory(Ppu *ppu);
void PpuBeginDrawing(Ppu *ppu, uint32_t *pixels, uint32_t pitch, uint32_t flags);
void ppu_setGuestScope(bool on);
bool ppu_guestScope();
void ppu_checkOverscan(Ppu *ppu);
void ppu_handleVblank(Ppu *ppu);

// ---- write log ----
void ppu_wlog_note_reg(uint16_t reg, uint8_t value);
int ppu_wlog_position(uint32_t *frame, int *line);
int ppu_wlog_collect(uint32_t frame, PpuWlogEntry *items, int capacity, int *truncated);

// ---- register interface ----
uint32_t ppu_read(Ppu *ppu, uint8_t reg);
// A CPU read of one of the write-only registers $2100-$2133: those on PPU1
// answer with its latch, the others drive nothing and leave the CPU's own
// open-bus byte.
uint8_t ppu_read_write_only(const Ppu *ppu, uint8_t reg, uint8_t cpu_open_bus);
void ppu_write(Ppu *ppu, uint8_t reg, uint8_t value);
uint16_t ppu_getVramRemap(uint16_t address, uint8_t mode);
void ppu_set_vram_write_log_hook(PpuVramWriteLogHook fn);
void ppu_note_vram_write_log(uint32_t byte_address, uint8_t value);

// ---- sprite layer ----
void PpuDrawSprites(Ppu *ppu, int y, int sub, int copy);
void PpuUpdateWidescreenOamHistory(Ppu *ppu, int line);
uint8_t ppu_objTimeIndex(Ppu *ppu, int line, int steps, uint8_t index);
// Sprite sizes by (OBSEL >> 5) + 8 for large sprites.
struct PpuObjSizeTable {
  uint8_t w[16], h[16];
};
extern const PpuObjSizeTable ppu_objPosition;
// Evaluation and tile fetch of line n into obj_line; sets line_has_objects.
void ppu_evaluateSprites(Ppu *ppu, int n);
// What ppu_evaluateSprites does to the state the game can read (the range
// and time-over flags) and line_has_objects, leaving the line buffers alone.
// Not for lines with extra objects, whose evaluation composes them.
void ppu_evaluateSpriteFlags(Ppu *ppu, int n);

// ---- line stepping and drawing ----
void ppu_runLine(Ppu *ppu, int line);
void ppu_runLineState(Ppu *ppu, int line);
void PpuRunLineJob(Ppu *ppu, int line, uint8_t draw, uint8_t live);
void PpuDrawVisibleLine(Ppu *ppu, int n, uint8_t draw, uint8_t live);
void ppu_draw_whole_line_legacy(Ppu *ppu, int n);
int ppu_resolve_pixel(Ppu *ppu, int x, int n, int screen, uint8_t *red, uint8_t *green, uint8_t *blue);
// 8-bit channel of a 5-bit channel at brightness b (0..15).
constexpr uint8_t ppu_bright_channel(unsigned c, unsigned b) {
  const unsigned t = 2 * c * b + 15;
  return uint8_t((t / 30) * 8 | t / 120);
}

// ---- raster recorder (the rest of its interface: snes/ppu/ppu_raster.h) ----
void ppu_rasterReset();
void ppu_rasterFieldBoundary();
void ppu_rasterRecord(uint16_t reg, int line, uint8_t value);

// The text layer's hook for VRAM writes; its translation engine never runs
// in this system, so the call has no effect.
void snes_text_xlate_on_vram_write_c(uint16_t vram_word_addr, uint8_t ignored);
