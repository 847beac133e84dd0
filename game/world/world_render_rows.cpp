// The wide picture row by row. Each row is drawn in chunks of 224 columns
// as line 1 of a one-line frame of render_ppu, from the captured line
// nearest to it: that line's registers with the layers scrolled to the
// chunk, the tilemap patched from the game's metatile maps where the
// console's own tilemap ends, and the actors' sprites as one-pixel strips.
#include <algorithm>
#include <cstring>

#include "game/world/world_render.h"
#include "game/world/world_wram.h"
#include "game/world/world_rooms.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_extra.h"

namespace {

constexpr int32_t kNativeW = 256, kNativeH = 224;
constexpr uint32_t kByteMap0 = 0x069E, kByteMap1 = 0x06A0, kMetatiles0 = 0x06AE, kMetatiles1 = 0x06B0;
// The wave table's words repeat every 128 lines; line 222's stands for
// the lines after it.
constexpr int32_t kWaveLines = 128;
constexpr uint8_t kObjBit = 0x10, kBg3Bit = 0x04;

int32_t pos_mod(int32_t a, int32_t m) {
  const int32_t r = a % m;
  return r < 0 ? r + m : r;
}
int32_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return int32_t(q);
}

bool uses_bg2(const QelRenderFrame *f, int k) { return (k == 1) != f->bit7; }
uint16_t bg_h(const PpuRegisterBlock &r, bool bg2) { return bg2 ? r.bg2h : r.bg1h; }
uint16_t bg_v(const PpuRegisterBlock &r, bool bg2) { return bg2 ? r.bg2v : r.bg1v; }

const QelFarLayerScene *far_layer_scene(uint16_t scene) {
  for (const QelFarLayerScene &s : kQelFarLayerScenes)
    if (s.scene == scene) return &s;
  return nullptr;
}

// floor(value x num / den) for a ratio word; 0 for a word without a
// denominator, which the controller walk never hands on but work RAM can.
int32_t scaled(int32_t value, uint16_t ratio) {
  const int32_t num = ratio & 0xFF, den = ratio >> 8;
  if (den == 0) return 0;
  return floor_div(int64_t(value) * num, den);
}

// The part of the map the row's picture may show, in map pixels.
QelWorldRect picture_area(const QelRenderFrame *f) {
  if (f->window_area) {
    QelWorldRect r = f->room;
    r.bottom = std::min(r.bottom, f->bottom_limit);
    return r;
  }
  return {0, 0, f->width0, std::min<int32_t>(f->height0, f->bottom_limit)};
}

bool inside(const QelWorldRect &r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool classroom_cell(const QelRenderFrame *f, const uint8_t *wram, int32_t x, int32_t y) {
  const QelClassroomLayout &c = kQelClassroom;
  if (x < 0 || x >= c.width0 || y < 0 || y >= c.height0) return false;
  const uint32_t at = c.byte_map + uint32_t((y + 1) & 0x1F0) + uint32_t(x / 16 & 0xF) + ((x & 0x100) ? 0x100u : 0u);
  (void)f;
  return wram[at & 0xFFFF] != c.blank_cell;
}

// The visual objects crossing picture row i as strips of CGRAM colours.
void build_strips(QelWorldState *w, const QelRenderFrame *f, int32_t i, const QelWorldEpoch &ep) {
  const int32_t n = i - f->my;
  const bool native_row = n >= 0 && n < kNativeH;
  const QelWorldRect area = picture_area(f);
  uint32_t count = 0;
  for (int32_t k = 0; k < w->visual.object_count; k++) {
    const QelVisualObject &o = w->visual.objects[k];
    const int32_t row = i - o.first_row;
    if (row < 0 || row >= o.height || row >= kQelWorldStripPixels) continue;
    const int32_t width = std::clamp(o.width, int32_t(0), int32_t(kQelWorldStripPixels));
    bool outside = false;
    if (o.actor != 0) {
      const int32_t ax = int16_t(QelWramWord(w->published_wram, o.actor + 0x14u));
      const int32_t ay = int16_t(QelWramWord(w->published_wram, o.actor + 0x16u));
      outside = !inside(area, ax, ay);
    }
    if (outside && !native_row) continue;
    const bool last_native = o.first_row == f->my + kNativeH - 1;
    uint16_t *px = w->extra_pixels[count];
    bool any = false;
    for (int32_t j = 0; j < width; j++) {
      const uint8_t index = o.index[row][j];
      const int32_t col = o.x + j;
      const bool native_col = col >= f->mx && col < f->mx + kNativeW;
      px[j] = 0;
      if (index == 0 || (outside && !native_col) || (last_native && native_col)) continue;
      px[j] = uint16_t((ep.cgram[index] & 0x7FFF) | 0x8000);
      any = true;
    }
    if (!any) continue;
    PpuExtraObject &x = w->extra_objects[count++];
    x = PpuExtraObject{};
    x.x = o.x;
    x.y = 0;
    x.width = x.stride = uint16_t(width);
    x.height = 1;
    x.priority = uint8_t((o.priority >> 12) & 3);
    // Sprite palettes 4..7 take part in colour math.
    x.math = ((o.priority >> 9) & 7) >= 4 ? 1 : 0;
    x.order_key = uint32_t(k + 1);
    x.pixels = px;
  }
  w->extra_count = count;
}

void shift_strips(QelWorldState *w, int32_t dx) {
  for (uint32_t k = 0; k < w->extra_count; k++) w->extra_objects[k].x += dx;
}

void set_windows(PpuRegisterBlock &r, const QelRenderFrame *f, bool native_row, int32_t shift) {
  if (f->shifted_window) {
    QelWorldShiftWindow(&r.wh0, &r.wh1, shift);
    return;
  }
  if (!((r.w12sel | r.w34sel | r.wobjsel) & 0xAA)) return;
  if (native_row) {
    QelWorldShiftWindow(&r.wh0, &r.wh1, shift);
    QelWorldShiftWindow(&r.wh2, &r.wh3, shift);
  } else {
    r.wh0 = r.wh2 = 255;
    r.wh1 = r.wh3 = 0;
  }
}

// The tilemap words of one map row y of world layer k from the epoch's
// metatile map; the blank character outside the map. What depends on the
// row alone is worked out once for the row's columns.
struct MapRow {
  MapRow(const QelRenderFrame *f, int k, const uint8_t *wram, int32_t y)
      : wram(wram), blank(f->blank[k]), width(k ? f->width1 : f->width0) {
    const int32_t height = k ? f->height1 : f->height0;
    in_map = y >= 0 && y < height;
    if (!in_map || width <= 0) return;
    byte_map = QelWramWord(wram, k ? kByteMap1 : kByteMap0);
    table = QelWramWord(wram, k ? kMetatiles1 : kMetatiles0);
    row = uint32_t(y & 0xF0) + uint32_t(y >> 8) * uint32_t(width / 256) * 256u;
    half = uint32_t((y >> 1) & 4);
  }
  uint16_t entry(int32_t x) const {
    if (!in_map || x < 0 || x >= width) return blank;
    const uint32_t at = byte_map + row + uint32_t((x >> 4) & 0xF) + uint32_t(x & ~0xFF);
    // Map words come from work RAM: an address past the copied 64 KiB
    // shows nothing rather than whatever follows.
    if (at >= 0x10000) return blank;
    const uint32_t t = table + 8u * wram[at] + uint32_t((x >> 2) & 2) + half;
    if (t + 1 >= 0x10000) return blank;
    return QelWramWord(wram, t);
  }

  const uint8_t *wram;
  uint16_t blank;
  int32_t width;
  bool in_map = false;
  uint32_t byte_map = 0, table = 0, row = 0, half = 0;
};

bool patch_layer(const QelRenderFrame *f, int k, const QelWorldEpoch &ep, const PpuRegisterBlock &line, bool native_row,
                 int32_t h, int32_t v, int32_t span) {
  const bool bg2 = uses_bg2(f, k);
  const uint8_t sc = bg2 ? line.bg2sc : line.bg1sc;
  const uint32_t base = uint32_t(sc >> 2) * 1024u;
  const int32_t mw = k ? f->width1 : f->width0, mh = k ? f->height1 : f->height0;
  const int32_t camera_h = k ? f->camera1_x : f->camera_x;
  const int32_t own = QelWorldUnwrap(bg_h(line, bg2), camera_h);
  const int32_t y_scroll = v + 1;
  int32_t y = y_scroll;
  const bool wraps = !f->no_wrap && mw > 0 && mh > 0;
  if (wraps) y = pos_mod(y, mh);
  const uint32_t row = uint32_t((y_scroll >> 3) & 31) * 32u;
  const MapRow map(f, k, ep.wram, y);
  // The wrapped column steps along with col instead of a division a column.
  int32_t wrapped = wraps ? pos_mod(h & ~7, mw) : 0;
  for (int32_t col = h & ~7; col < h + span; col += 8) {
    const int32_t x = wraps ? wrapped : col;
    if (wraps) {
      wrapped += 8;
      while (wrapped >= mw) wrapped -= mw;
    }
    if (native_row && col >= (own & ~7) && col < own + kNativeW) continue;
    const uint16_t entry = map.entry(x);
    // The picture unit reads the entry where the scroll puts it.
    uint32_t index = base + row + uint32_t((col >> 3) & 31);
    if ((sc & 1) && (col & 0x100)) index += 1024;
    if (!QelRenderPatch(uint16_t(index & 0x7FFF), entry)) return false;
  }
  return true;
}

void draw_row(Ppu *p) {
  QelWorldStateRecord()->row_draws++;
  QelWorldPixelsDrawLine(p, 0);
  QelWorldPixelsDrawLine(p, 1);
}

}  // namespace

bool QelRenderPatch(uint16_t index, uint16_t entry) {
  QelWorldState *w = QelWorldStateRecord();
  if (w->patch_count < 0 || w->patch_count >= kQelWorldRowPatches) return false;
  index &= 0x7FFF;
  w->patches[w->patch_count++] = index;
  w->render_ppu.vram[index] = entry;
  return true;
}

void QelRenderRestorePatches(const uint16_t *vram) {
  QelWorldState *w = QelWorldStateRecord();
  const int32_t count = std::clamp(w->patch_count, int32_t(0), int32_t(kQelWorldRowPatches));
  for (int32_t k = 0; k < count; k++) w->render_ppu.vram[w->patches[k]] = vram[w->patches[k]];
  w->patch_count = 0;
}

void QelRenderRowScroll(const QelRenderFrame *f, int k, int32_t n, int32_t x0, const PpuRegisterBlock &line,
                        int32_t *out_h, int32_t *out_v) {
  const QelWorldState *w = QelWorldStateRecord();
  const bool bg2 = uses_bg2(f, k);
  const int32_t cam_h = k ? f->camera1_x : f->camera_x, cam_v = k ? f->camera1_y : f->camera_y;
  const int32_t h0 = QelWorldUnwrap(bg_h(line, bg2), cam_h), v0 = QelWorldUnwrap(bg_v(line, bg2), cam_v);
  const int32_t view_x = f->camera_x - f->mx, view_y = f->camera_y - f->my, i = n + f->my;
  const bool native_row = n >= 0 && n < kNativeH;
  int32_t h = h0 + x0 - f->mx, v = v0 + n;

  const QelWorldBands &bands = w->bands;
  const QelParallaxController &ctrl = bands.controller;
  const QelFarLayerScene *far = k == 1 ? far_layer_scene(f->scene) : nullptr;
  const bool sampled = bands.background.valid || bands.wall.valid;
  uint16_t sample = 0;
  const uint8_t bg_bit = bg2 ? 2 : 1;
  if (k == 1 && (far || (sampled && ctrl.found))) {
    if (ctrl.found) {
      h = scaled(view_x, ctrl.h_ratio) + x0 + h0 - scaled(f->camera_x, ctrl.h_ratio);
      v = scaled(view_y, ctrl.v_ratio) + i + v0 - scaled(f->camera_y, ctrl.v_ratio);
    } else {
      switch (far->rule) {
        case QelFarLayerRule::Quarter:
          h = floor_div(view_x, 4) + x0 - floor_div(f->camera_x, 4) + h0;
          v = floor_div(view_y, 4) + i - floor_div(f->camera_y, 4) + v0;
          break;
        case QelFarLayerRule::Fixed:
          h = x0 + h0;
          v = n + v0;
          break;
        case QelFarLayerRule::FixedHorizontally:
          h = x0 + h0;
          break;
        case QelFarLayerRule::Follows:
          break;
      }
    }
  } else if (k == 1 && bands.background.valid && QelRasterParallaxSample(&bands.background, v + 1, view_x, &sample)) {
    h = x0 + sample;
  } else if (!native_row && f->period > 0 && (f->period_bgs & bg_bit)) {
    const PpuRegisterBlock &src = w->lines[pos_mod(n, f->period) + 1].regs;
    h = QelWorldUnwrap(bg_h(src, bg2), cam_h) + x0 - f->mx;
    if (f->period_vertical) v = QelWorldUnwrap(bg_v(src, bg2), cam_v) + n;
  } else if (!native_row && f->wave_table) {
    const int32_t line_index = std::min(pos_mod(n + 1, kWaveLines), int32_t(kQelWaveLastWordLine));
    const uint16_t table = QelWramWord(w->epochs[f->reference].wram, f->wave_table + 2u * uint32_t(line_index));
    h = QelWorldUnwrap(table, cam_h) + x0 - f->mx;
  }

  // A wall is only prepared under its controller, whose rule above gives
  // the row; across the row the wall's band at that row decides H. The
  // band's shift is how far the band moves between the camera and the
  // view's x at its own rate, so a band moving with the camera lands at
  // x0 - mx + the sample and a slower one lags behind.
  int32_t first = 0, end = 0;
  if (k == 1 && bands.wall.valid && QelRasterParallaxBandRows(&bands.wall, v + 1, &first, &end) &&
      QelRasterParallaxSample(&bands.wall, v + 1, f->camera_x, &sample))
    h = x0 + sample + QelRasterParallaxBandShift(&bands.wall, v + 1, view_x);

  const int32_t size = line.mosaic >> 4;
  if (size > 0 && (line.mosaic & bg_bit)) v -= pos_mod(n, size + 1);
  if (k == 1 && n < 0) {
    if (f->adrift_ocean) v = std::max(v, int32_t(0));
    else if (f->flat_head) v = std::max(v, int32_t(-1));
  }
  *out_h = h;
  *out_v = v;
}

namespace {

// The columns [c, c + len) of row i that show the full row rather than the
// backdrop, as one flag per column.
void full_columns(const QelRenderFrame *f, const QelWorldRect &area, const uint8_t *wram, bool native_row,
                  int32_t world_y, int32_t c, int32_t len, uint8_t *full) {
  const int32_t view_x = f->camera_x - f->mx;
  if (f->classroom) {
    for (int32_t x = c; x < c + len; x++) {
      const bool native_col = x >= f->mx && x < f->mx + kNativeW;
      full[x - c] = (native_col && (native_row || world_y < area.bottom)) || classroom_cell(f, wram, view_x + x, world_y);
    }
    return;
  }
  std::memset(full, 0, size_t(len));
  const auto mark = [&](int64_t from, int64_t to) {
    const int64_t a = std::max<int64_t>(from, c), b = std::min<int64_t>(to, int64_t(c) + len);
    if (a < b) std::memset(full + (a - c), 1, size_t(b - a));
  };
  // Beside a map narrower than the console's picture the rows it showed
  // continue down to the map's bottom.
  if (native_row || world_y < area.bottom) mark(f->mx, int64_t(f->mx) + kNativeW);
  if (world_y >= area.top && world_y < area.bottom) mark(int64_t(area.left) - view_x, int64_t(area.right) - view_x);
}

}  // namespace

const char *QelRenderRows(QelRenderFrame *f) {
  QelWorldState *w = QelWorldStateRecord();
  Ppu *p = &w->render_ppu;
  const int32_t width = f->width, height = f->height;
  const size_t picture_size = size_t(width) * size_t(height);
  // Every column of every row is written below, so the picture is cleared
  // only where a refusal stops the loop.
  const auto refuse = [&](int32_t i, int32_t c, const char *word_text) {
    const size_t at = size_t(i) * size_t(width) + size_t(c);
    std::memset(w->picture + at, 0, (picture_size - at) * sizeof(uint32_t));
    return word_text;
  };
  w->patch_count = 0;
  w->second_pass = 0;
  const uint8_t front = f->bit7 ? 2 : 1;
  const bool pan = f->effect[int(QelEffect::AuthoredWindowPan)];
  const bool tower = f->scene >= kQelTowerFirst && f->scene <= kQelTowerLast && f->window_area && !f->bounded;
  int32_t loaded = -1;
  uint8_t full[kQelWorldChunk];

  for (int32_t i = 0; i < height; i++) {
    const int32_t n = i - f->my;
    const bool native_row = n >= 0 && n < kNativeH;
    const int32_t l = std::clamp(n, int32_t(0), kNativeH - 1) + 1;
    const int32_t e = std::min<int32_t>(w->lines[l].epoch, w->epoch_count - 1);
    const QelWorldEpoch &ep = w->epochs[e];
    if (f->bounded && !RoomPictureBounds(&ep, f->camera_x, f->camera_y, &f->room))
      return refuse(i, 0, "unsupported_room_window");
    if (tower && !AuthoredWindow(&ep, &f->room)) return refuse(i, 0, "unsupported_authored_window");
    const uint32_t backdrop = f->backdrop_colour ? FiniteRoomBackdrop(&ep, f->scene, l) : 0;
    const QelWorldRect area = picture_area(f);
    const int32_t world_y = f->camera_y - f->my + i;
    build_strips(w, f, i, ep);
    const PpuRegisterBlock &line = w->lines[l].regs;
    // CGRAM does not change within a row; the drawing never writes it.
    bool cgram_loaded = false;

    for (int32_t c = 0; c < width; c += kQelWorldChunk) {
      const int32_t len = std::min(kQelWorldChunk, width - c);
      const int32_t phase = QelWorldMosaicPhase(line.mosaic, c, f->mx);
      const int32_t x0 = c - phase;

      p->r = line;
      set_windows(p->r, f, native_row, f->mx - x0);
      if (w->reload_epoch_vram || e != loaded) {
        std::memcpy(p->vram, ep.vram, sizeof p->vram);
        loaded = e;
      }
      if (!cgram_loaded) {
        std::memcpy(p->cgram, ep.cgram, sizeof p->cgram);
        cgram_loaded = true;
      }
      p->r.tm &= uint8_t(~kBg3Bit);
      p->r.ts &= uint8_t(~kBg3Bit);

      for (int k = 0; k < f->layers; k++) {
        int32_t h, v;
        QelRenderRowScroll(f, k, n, x0, line, &h, &v);
        const bool bg2 = uses_bg2(f, k);
        (bg2 ? p->r.bg2h : p->r.bg1h) = uint16_t(h & 0x3FF);
        (bg2 ? p->r.bg2v : p->r.bg1v) = uint16_t(v & 0x3FF);
        if (f->unpatched_bgs & (bg2 ? 2 : 1)) continue;
        if (!patch_layer(f, k, ep, line, native_row, h, v, len + phase)) {
          QelRenderRestorePatches(ep.vram);
          PpuSetExtraObjects(p, nullptr, 0);
          return refuse(i, c, "tile_patch_capacity");
        }
      }

      full_columns(f, area, ep.wram, native_row, world_y, c, len, full);
      const bool any_full = std::memchr(full, 1, size_t(len)) != nullptr;
      const bool any_backdrop = std::memchr(full, 0, size_t(len)) != nullptr;

      // Each pass is a one-line frame of its own, so a pass whose pixels no
      // column takes is left out.
      uint32_t *out = w->picture + size_t(i) * size_t(width) + size_t(c);
      const auto take = [&](uint8_t value, const uint32_t *src) {
        const auto find = [&](int32_t from, uint8_t flag) {
          const void *at = std::memchr(full + from, flag, size_t(len - from));
          return at ? int32_t(static_cast<const uint8_t *>(at) - full) : len;
        };
        for (int32_t x = find(0, value); x < len; x = find(x, value)) {
          const int32_t end = find(x, uint8_t(value ^ 1));
          if (src) std::memcpy(out + x, src + x, size_t(end - x) * sizeof(uint32_t));
          else std::fill(out + x, out + end, backdrop);
          x = end;
        }
      };
      shift_strips(w, -x0);
      PpuSetExtraObjects(p, w->extra_count ? w->extra_objects : nullptr, w->extra_count);
      if (any_full) {
        draw_row(p);
        take(1, w->line_pixels + phase);
      }
      const bool second = ((p->r.tm | p->r.ts) & front) || pan;
      if (second) {
        p->r.tm &= uint8_t(~(front | kObjBit));
        p->r.ts &= uint8_t(~(front | kObjBit));
        PpuSetExtraObjects(p, nullptr, 0);
        if (any_backdrop) draw_row(p);
        w->second_pass = 1;
      }
      if (any_backdrop) take(0, second ? w->line_pixels + phase : nullptr);
      QelRenderRestorePatches(ep.vram);
      PpuSetExtraObjects(p, nullptr, 0);
      shift_strips(w, x0);
    }
  }
  return nullptr;
}
