// Which of the game's raster effects the frame shows. Each one changes how
// rows outside the native picture take their scroll, so a wave keeps waving
// and a heat haze keeps shimmering beyond the console's 224 lines; and each
// one names the frame's reason word.
#include <cstdlib>
#include <cstring>

#include "game/world/world_classify.h"
#include "game/world/world_wram.h"
#include "game/world/world_render.h"
#include "game/world/world_rooms.h"
#include "runtime/regio/regio.h"
#include "snes/cart/cart.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

// Works out how the frame moves its backgrounds, records that in the QelRenderFrame and later
// names the result. QelRenderRecognise prepares the parallax first, then settles the room
// rectangle, tests the layout table and the transition wave, and ends with the band and window
// flags. For several effects a layout match is not enough: the captured lines must show the motion
// too. Parallax results live in the shared world record and effect flags in the frame;
// QelRenderReason reads those flags, so it must run after recognition.
constexpr uint32_t kWramBytes = 0x20000;
constexpr uint32_t kByteMap1 = 0x06A0;
// The band plane's far layer: three 32-byte rows from this far into its
// byte map must repeat.
constexpr uint32_t kBandRowsOffset = 0x00E0;
constexpr uint32_t kBandRowBytes = 32;
constexpr uint8_t kVictoryChannel = 1;
constexpr int kBandPlaneBands = 10;

uint16_t bg_h(const PpuRegisterBlock &r, bool bg2) { return bg2 ? r.bg2h : r.bg1h; }
uint16_t bg_v(const PpuRegisterBlock &r, bool bg2) { return bg2 ? r.bg2v : r.bg1v; }

int idx(QelEffect e) { return int(e); }

bool layout_matches(const QelEffectLayout &row, const QelRenderFrame &f, const PpuRegisterBlock &r) {
  // Packs the three window selects into one word so that a row can test them with one mask: 0x03,
  // 0x00 and 0x20 become 0x200003. A row whose windows value has bits outside windows_mask could
  // never match.
  const uint32_t windows = uint32_t(r.w12sel) | uint32_t(r.w34sel) << 8 | uint32_t(r.wobjsel) << 16;
  return f.scene >= row.first_scene && f.scene <= row.last_scene && QelMatches(row.layer_word, f.layer_word) &&
         QelMatches(row.width0, f.width0) && QelMatches(row.width1, f.width1) && QelMatches(row.height0, f.height0) &&
         QelMatches(row.height1, f.height1) && QelMatches(row.bgmode, r.bgmode) && QelMatches(row.mosaic, r.mosaic) &&
         QelMatches(row.bg1sc, r.bg1sc) && QelMatches(row.bg2sc, r.bg2sc) && QelMatches(row.tm, r.tm) &&
         QelMatches(row.ts, r.ts) && QelMatches(row.cgwsel, r.cgwsel) && QelMatches(row.cgadsub, r.cgadsub) &&
         (windows & row.windows_mask) == row.windows && QelMatches(row.hdma, g_kestrune_last_hdmaen);
}

// Which registers besides the scroll must hold over the repeating lines.
enum Steady : uint8_t { kSteadyNone = 0, kSteadyMaps = 1, kSteadyMath = 2 };

// Captured lines `period`..224 repeat the line `period` before them in the
// BG's 10-bit scroll (and, with `vertical`, its vertical scroll), and some
// line differs from `native`.
bool captured_period(const QelWorldState *w, int period, bool bg2, bool vertical, uint16_t native, uint8_t steady) {
  const PpuRegisterBlock &first = w->lines[0].regs;
  bool differs = false;
  for (int j = 0; j < kQelWorldLines; j++) {
    const PpuRegisterBlock &r = w->lines[j].regs;
    if ((steady & kSteadyMaps) && (r.bg1sc != first.bg1sc || r.bg2sc != first.bg2sc || r.bg12nba != first.bg12nba))
      return false;
    if ((steady & kSteadyMath) && (r.bgmode != first.bgmode || r.bg12nba != first.bg12nba ||
                                   r.cgwsel != first.cgwsel || r.cgadsub != first.cgadsub))
      return false;
    if (j >= period) {
      const PpuRegisterBlock &p = w->lines[j - period].regs;
      if ((bg_h(r, bg2) ^ bg_h(p, bg2)) & 0x3FF) return false;
      if (vertical && ((bg_v(r, bg2) ^ bg_v(p, bg2)) & 0x3FF)) return false;
    }
    if ((bg_h(r, bg2) ^ native) & 0x3FF) differs = true;
  }
  return differs;
}

bool ratios(const QelParallaxController &c, uint16_t h, uint16_t v) {
  return c.found && c.h_ratio == h && c.v_ratio == v;
}

bool victory_channel() {
  if (!g_snes || !g_snes->dma) return false;
  const DmaChannel &c = g_snes->dma->channel[kVictoryChannel];
  return c.aAdr == kQelWaveSecondTable && c.mode == kQelWaveHdmaMode && c.indirect && !c.fromB &&
         c.aBank == kQelWaveBank && c.indBank == kQelWaveBank && c.bAdr == 0x0F;
}

// The game's indirect table as the stock wave lays it out.
bool indirect_table(const uint8_t *wram) {
  // The table is two entries of a count and a little-endian pointer, then a zero count that ends
  // it, seven bytes in all. The first pointer must be even and in range, and the second must lie
  // exactly kQelWaveSecondRunOffset after it.
  const uint8_t *t = wram + kQelWaveIndirectTable;
  const uint16_t e = uint16_t(t[1] | t[2] << 8);
  return t[0] == kQelWaveFirstRun && t[3] == kQelWaveSecondRun && t[6] == 0 && !(e & 1) &&
         (e >> 8) > kQelWavePointerHighAbove && e <= kQelWavePointerLast &&
         uint16_t(t[4] | t[5] << 8) == uint16_t(e + kQelWaveSecondRunOffset);
}

bool victory_setup(const QelWorldState *w, const QelWorldEpoch &ref) {
  if (!victory_channel() || !indirect_table(ref.wram)) return false;
  // The published memory must hold the whole table while the reference epoch lacks the count in
  // its first entry. That difference is what marks the setup frame.
  const QelVictoryTable &v = kQelVictoryTable;
  for (int k = 0; k < v.entries; k++) {
    const uint32_t a = v.address + 3u * k;
    if (w->published_wram[a] != v.count || QelWramWord(w->published_wram, a + 1) != v.pointer) return false;
  }
  if (ref.wram[v.address] == v.count) return false;
  // The comparison covers the whole register block, so bg2h is first cut to its ten scroll bits;
  // every other register must be the same on all lines.
  PpuRegisterBlock first = w->lines[0].regs;
  first.bg2h &= 0x3FF;
  for (int i = 1; i < kQelWorldLines; i++) {
    PpuRegisterBlock r = w->lines[i].regs;
    r.bg2h &= 0x3FF;
    if (std::memcmp(&r, &first, sizeof r) != 0) return false;
  }
  return true;
}

bool band_rows_repeat(const QelWorldEpoch &ref) {
  // With a byte map at 0x8000 the rows start at 0x80E0, 0x8100 and 0x8120. The sum is kept in 32
  // bits, so a map at 0xFF00 gives 0xFFE0 + 96 = 0x10040 and is rejected instead of wrapping.
  const uint32_t base = QelWramWord(ref.wram, kByteMap1) + kBandRowsOffset;
  // The rows must lie in the copied 64 KiB.
  if (base + 3 * kBandRowBytes > 0x10000) return false;
  const uint8_t *row = ref.wram + base;
  return std::memcmp(row, row + kBandRowBytes, kBandRowBytes) == 0 &&
         std::memcmp(row, row + 2 * kBandRowBytes, kBandRowBytes) == 0;
}

void prepare_parallax(QelWorldState *w) {
  // A story sky field uses no bands, and clearing them keeps an earlier frame's controller from
  // deciding this frame's effects.
  if (w->story_sky_field) {
    w->bands = QelWorldBands{};
    return;
  }
  for (int i = 0; i < kQelWorldLines; i++) w->bg2_scroll[i] = w->lines[i].regs.bg2h;
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  QelWorldBandsPrepare(&w->bands, cart ? cart->rom : nullptr, cart ? cart->rom_size : 0, w->stock_verified,
                       w->published_wram, kWramBytes, w->bg2_scroll, kQelWorldLines, w->epoch_count == 1);
  // The row-sampled background belongs to a far layer that never scrolls
  // vertically, the wall to one that follows the camera up and down only.
  const QelParallaxController &c = w->bands.controller;
  if (c.v_ratio != 0) w->bands.background = QelParallaxBands{};
  if (!(c.v_ratio == kQelRatioOne && c.h_ratio == 0)) w->bands.wall = QelParallaxBands{};
}

// Rows outside the native picture replay captured lines on these BGs.
void replay(QelRenderFrame *f, int period, uint8_t bgs, bool vertical) {
  // A frame has one replay setting, so a later call replaces an earlier one. `bgs` is a mask with
  // 1 for BG1 and 2 for BG2.
  f->period = period;
  f->period_bgs = bgs;
  f->period_vertical = vertical;
}

// The recognised waves of the room layouts draw only what the tilemap
// holds, unwrapped.
void wave(QelRenderFrame *f, uint8_t bgs) {
  f->unpatched_bgs |= bgs;
  f->no_wrap = true;
}

}  // namespace

const char *QelRenderRecognise(QelRenderFrame *f) {
  QelWorldState *w = QelWorldStateRecord();
  const QelWorldEpoch &ref = w->epochs[f->reference];
  const PpuRegisterBlock &r = w->lines[0].regs;
  const uint8_t bg_layer0 = f->bit7 ? 2 : 1;
  // Runs before the layout table because the cases there read ctrl, which refers to the record
  // this call fills.
  prepare_parallax(w);
  const QelParallaxController &ctrl = w->bands.controller;

  if (f->scene == kQelStorySkyScene && !StorySkyLayout(f->scene_wram)) return "unsupported_story_sky";
  if (f->scene == kQelAdriftOceanScene) {
    if (f->width0 != 256 || f->height0 != 256 || f->width1 != 512 || f->height1 != 512)
      return "unsupported_adrift_ocean";
    f->adrift_ocean = true;
  }
  f->bounded = BoundedRoomScene(f->scene);
  if (f->bounded) {
    if (!RoomPictureBounds(&ref, f->camera_x, f->camera_y, &f->room)) return "unsupported_room_window";
    f->window_area = true;
  } else {
    f->window_area = AuthoredWindow(&ref, &f->room);
  }
  // Set before the effects, since wave may later turn it on and an assignment further down would
  // undo that.
  f->no_wrap = f->bounded;
  w->stair_pan_shown = 0;
  w->authored_window_pan = 0;
  if (f->window_area) {
    const bool fitted = RoomPictureView(f->camera_x, f->camera_y, &f->room);
    const bool stair = StairPan(f->scene, f->scene_wram, f->camera_x, f->camera_y, &f->room, fitted);
    w->stair_pan_shown = stair ? 1 : 0;
    f->effect[idx(QelEffect::AuthoredWindowPan)] = !fitted || stair;
  }

  // The camera's low ten bits are what an unmoved line shows in its register; a camera of -8 gives
  // 1016.
  const uint16_t native0 = uint16_t(f->camera_x & 0x3FF);
  // Each matching row is tried, not only the first, and `set` writes straight into the frame. A
  // case that breaks early leaves its flag as it was.
  for (const QelEffectLayout &row : kQelEffectLayouts) {
    if (!layout_matches(row, *f, r)) continue;
    bool &set = f->effect[idx(row.effect)];
    switch (row.effect) {
      case QelEffect::TownWave:
        set = ratios(ctrl, kQelRatioOne, kQelRatioOne) && ctrl.held && CapturedHorizontalWave(0, kQelHeatPeriod, false);
        if (set) replay(f, kQelHeatPeriod, 1, false), wave(f, 1);
        break;
      case QelEffect::CliffMist:
        set = ratios(ctrl, 0, kQelRatioOne) && !ctrl.held && CapturedHorizontalWave(0, kQelCliffMistPeriod, true);
        if (set) replay(f, kQelCliffMistPeriod, 1, false), wave(f, 1);
        break;
      case QelEffect::WaterWave:
        if (f->bit7 && (f->width0 != f->width1 || f->height0 != f->height1)) break;
        set = captured_period(w, kQelWaterWavePeriod, f->bit7, false, native0, kSteadyNone);
        if (set) replay(f, kQelWaterWavePeriod, bg_layer0, false);
        break;
      case QelEffect::DesertHeat:
        set = !(ctrl.found && ctrl.held) && captured_period(w, kQelHeatPeriod, f->bit7, false, native0, kSteadyNone);
        if (set) replay(f, kQelHeatPeriod, bg_layer0, false);
        break;
      case QelEffect::VillageHeat: {
        if (w->epoch_count != 1) break;
        const int32_t h0 = QelWorldUnwrap(bg_h(r, f->bit7), f->camera_x);
        const int32_t v0 = QelWorldUnwrap(bg_v(r, f->bit7), f->camera_y);
        if (std::abs(h0 - f->camera_x) > kQelVillageHeatSlack || std::abs(v0 - f->camera_y) > kQelVillageHeatSlack)
          break;
        // This heat moves both axes, so the vertical scroll must repeat as well, and the map and
        // character bases must stay put over all lines.
        set = captured_period(w, kQelVillageHeatPeriod, f->bit7, true, native0, kSteadyMaps);
        if (set) replay(f, kQelVillageHeatPeriod, bg_layer0, true);
        break;
      }
      case QelEffect::TowerVictorySetup:
        set = victory_setup(w, ref);
        break;
      case QelEffect::MansionFog:
        set = ratios(ctrl, kQelRatioOne, kQelRatioOne) && ctrl.held && CapturedHorizontalWave(0, kQelHeatPeriod, true);
        if (set) replay(f, kQelHeatPeriod, 1, false), wave(f, 1);
        break;
      case QelEffect::HavenStarfield:
        // Without HDMA a held scroll is what is asked for and nothing is replayed; with it, BG2
        // must show the wave.
        if (g_kestrune_last_hdmaen == 0) {
          set = CapturedHeldScroll();
        } else {
          set = CapturedHorizontalWave(1, kQelHeatPeriod, true);
          if (set) replay(f, kQelHeatPeriod, 2, false), wave(f, 2);
        }
        break;
      case QelEffect::CometStarfield:
        set = true;
        replay(f, kQelHeatPeriod, 2, false);
        break;
      case QelEffect::TowerStarfield: {
        QelWorldRect window;
        set = ((r.tm | r.ts) & 2) && AuthoredWindow(&ref, &window) &&
              captured_period(w, kQelHeatPeriod, true, false, uint16_t(r.bg2h & 0x3FF), kSteadyMath);
        if (set) replay(f, kQelHeatPeriod, 2, false);
        break;
      }
      default:
        break;
    }
  }
  if (f->scene == 50 && !f->effect[idx(QelEffect::TownWave)]) return "unsupported_town_wave";
  if (f->scene == 233 && !f->effect[idx(QelEffect::MansionFog)]) return "unsupported_mansion_fog";

  if (RoomTransitionWaveRoom(f->scene_wram, &r)) {
    bool held = false;
    // A zero result leaves the frame without this wave. Otherwise the address stays in wave_table
    // and both backgrounds are marked, with no replay period set here.
    f->wave_table = StockHorizontalWave(&ref, uint16_t(f->camera_x), g_kestrune_last_hdmaen, &held);
    if (f->wave_table) {
      f->effect[idx(QelEffect::StockTransitionWave)] = true;
      wave(f, 3);
    }
  }
  // Has to follow the transition test, because that wave is one of the three effects that admit a
  // tower scene.
  if (f->scene >= kQelTowerFirst && f->scene <= kQelTowerLast && !f->effect[idx(QelEffect::TowerStarfield)] &&
      !f->effect[idx(QelEffect::TowerVictorySetup)] && !f->effect[idx(QelEffect::StockTransitionWave)])
    return "unsupported_tower_starfield";

  f->flat_head = BackdropFlatHead(&ref);
  const QelParallaxBands &bands = w->bands.bands;
  // Ten bands are enough by themselves; any other count needs both a flat head and the repeated
  // rows.
  if (bands.valid && (bands.band_count == kBandPlaneBands || (f->flat_head && band_rows_repeat(ref))))
    f->effect[idx(QelEffect::BandPlane)] = true;

  for (uint16_t s : kQelBackdropColourScenes)
    if (s == f->scene) f->backdrop_colour = true;
  const uint32_t windows = uint32_t(r.w12sel) | uint32_t(r.w34sel) << 8 | uint32_t(r.wobjsel) << 16;
  for (const QelShiftedWindowScene &s : kQelShiftedWindowScenes)
    if (s.scene == f->scene && QelMatches(s.layer_word, f->layer_word) && s.width0 == f->width0 &&
        s.height0 == f->height0 && s.width1 == f->width1 && s.height1 == f->height1 &&
        (windows & s.windows_mask) == s.windows && QelMatches(s.cgwsel, r.cgwsel))
      f->shifted_window = true;
  return nullptr;
}

const char *QelRenderReason(const QelRenderFrame *f) {
  const QelWorldState *w = QelWorldStateRecord();
  if (w->story_sky_field) return "ready_story_sky_field";
  if (w->actor_field) return w->restored_actors ? "ready_restored_actor_field" : "ready_stock_actor_field";
  // The lowest effect index wins when several flags are set, so the order of QelEffect and of
  // kQelEffectReasons must stay in step.
  for (int e = 0; e < kQelEffectCount; e++)
    if (f->effect[e]) return kQelEffectReasons[e];
  for (uint16_t s : kQelPlainRasterScenes)
    if (s == f->scene) return "ready";
  const PpuRegisterBlock &first = w->lines[0].regs;
  // Scroll that changes between lines without a recognised effect does not refuse the frame; it
  // only changes the word.
  for (int i = 1; i < kQelWorldLines; i++) {
    const PpuRegisterBlock &r = w->lines[i].regs;
    if (((bg_h(r, f->bit7) ^ bg_h(first, f->bit7)) & 0x3FF) || ((bg_v(r, f->bit7) ^ bg_v(first, f->bit7)) & 0x3FF))
      return "ready_legacy_raster_effect";
  }
  return "ready";
}
