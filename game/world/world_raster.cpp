// The raster capture: before the picture unit draws a frame, whether the
// frame can be redrawn wide at all, and while it draws, what every line
// needs for that redraw. A frame the classifiers do not know is refused with
// a reason word and shown native; so is one whose lines drift from what was
// accepted at raster start.
#include <cstring>

#include "game/enhance/enhance_services.h"
#include "game/world/world_classify.h"
#include "game/world/world_compose.h"
#include "game/world/world_gate.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_extra.h"

namespace {

constexpr unsigned kHudSurface = 2;  // overlay surface 2 receives BG3
constexpr uint32_t kHudPitch = 256 * sizeof(uint32_t);

// Work RAM a picture epoch depends on besides VRAM and CGRAM: the scene and
// layer variables, the tile tables and the maps, and (mode-7 frames only)
// the world map's mode-7 parameters.
struct WramSpan {
  uint32_t first, bytes;
};
constexpr WramSpan kEpochSpans[] = {{0x0644, 190}, {0x2000, 0x1000}, {0xA000, 0x6000}};
constexpr WramSpan kMode7Span = {0x00B0, 32};

uint16_t word_at(const uint8_t *wram, uint32_t address) {
  return uint16_t(wram[address] | wram[address + 1] << 8);
}

bool span_equal(const uint8_t *copy, const uint8_t *live, WramSpan s) {
  return std::memcmp(copy + s.first, live + s.first, s.bytes) == 0;
}

void refuse(QelWorldState *w, const char *word) {
  w->capture_armed = 0;
  w->reason = word;
}

void take_snapshot(QelWorldState *w, const Ppu *ppu) { std::memcpy(&w->snapshot, ppu, sizeof(Ppu)); }

// Binds the BG3 capture of the native frame to the picture unit, or, for a
// frame that is never redrawn, takes it back: a bound surface keeps every
// line of a mode-7 frame from the HD mode-7 renderer, which a ROM the wide
// view does not know must keep.
void bind_hud_capture(QelWorldState *w, Ppu *ppu, bool wanted) {
  if (wanted) {
    PpuBindOverlaySurface(ppu, kHudSurface, w->hud_capture, kHudPitch);
    PpuSetOverlayCapture(ppu, kHudSurface, 0, 0, 256, 224, 0);
  } else if (ppu->overlay_pixels[kHudSurface] == w->hud_capture) {
    PpuBindOverlaySurface(ppu, kHudSurface, nullptr, 0);
  }
}

// The classification after the plates and the mode-7 map: an actor field
// or a plain scene whose sprites the published pair explains.
void classify_field(QelWorldState *w, const Ppu *ppu, const uint8_t *wram, bool fresh) {
  bool story = false, stock = false, restored = false;
  if (w->publish_stamp != 0 && !w->paired) {
    story = StorySkyLayout(w->published_wram) && StorySkyFieldLayout(ppu, wram);
    stock = StockActorFieldLayout(ppu, wram);
  } else if (fresh && w->publish_stamp == 0 && w->objects_captured) {
    restored = RestoredActorFieldLayout(ppu, wram);
  }
  if (!w->paired && !story && !stock && !restored && !w->published_matching) {
    w->reason = "unpaired_object_publication";
    return;
  }

  QelSceneSource source{};
  QelSceneViewReadWorldSource(wram, kSnesWramSize, ppu, false, &source);
  if (source.support <= 1) {
    w->reason = "unsupported_scene";
    return;
  }
  if (source.support < 4) {
    w->reason = "unsupported_map_layout";
    return;
  }
  const uint8_t *pair = restored ? w->captured_wram : w->published_wram;
  if (source.scene_id != word_at(pair, kQelSceneId)) {
    w->reason = "scene_ahead_of_publication";
    return;
  }
  if ((ppu->r.setini & 0x02) || ppu->interlace) {
    w->reason = "unsupported_interlace";
    return;
  }
  if ((ppu->r.mosaic & 0xF0) && !StockMosaicLayout(ppu, wram)) {
    w->reason = "unsupported_mosaic";
    return;
  }
  if (ActiveWorldWindow(ppu) && !KnownWorldWindow(ppu, wram)) {
    w->reason = "unsupported_window";
    return;
  }

  take_snapshot(w, ppu);
  w->story_sky_field = story;
  w->actor_field = stock || restored;
  w->restored_actors = restored;
  if (restored) {
    // The compose capture stands in for the pair no NMI has published yet.
    std::memcpy(w->published_wram, w->captured_wram, sizeof w->published_wram);
    w->published_valid = 0;
    w->published_matching = 0;
  }
  w->secondary_absent_check = source.secondary_absent;
  w->capture_armed = 1;
  w->reason = "awaiting_picture";
}

// Whether the picture still stands as epoch `e` holds it. OAM is looked at
// first: a sprite upload in mid-frame is refused, never a new epoch.
enum class EpochMatch { Same, Changed, OamUploaded };

EpochMatch compare_epoch(const QelWorldEpoch &e, const Ppu *ppu, const uint8_t *wram, bool mode7) {
  if (e.oam_writes != ppu->oam_gen) return EpochMatch::OamUploaded;
  if (e.vram_writes != ppu->vram_gen) return EpochMatch::Changed;
  if (mode7 && !span_equal(e.wram, wram, kMode7Span)) return EpochMatch::Changed;
  if (std::memcmp(e.cgram, ppu->cgram, sizeof e.cgram) != 0) return EpochMatch::Changed;
  for (const WramSpan &s : kEpochSpans)
    if (!span_equal(e.wram, wram, s)) return EpochMatch::Changed;
  return EpochMatch::Same;
}

void fill_epoch(QelWorldEpoch &e, const Ppu *ppu, const uint8_t *wram) {
  std::memcpy(e.vram, ppu->vram, sizeof e.vram);
  std::memcpy(e.cgram, ppu->cgram, sizeof e.cgram);
  std::memcpy(e.wram, wram, sizeof e.wram);
  e.vram_writes = ppu->vram_gen;
  e.oam_writes = ppu->oam_gen;
}

// The line's layout as accepted at raster start; the refusal word, or null.
const char *line_refusal(const QelWorldState *w, const Ppu *ppu, const uint8_t *wram, int line) {
  const PpuRegisterBlock &r = ppu->r;
  const uint16_t scene = word_at(wram, kQelSceneId);
  if (w->story_sky_field && !StorySkyFieldLayout(ppu, wram)) return "unsupported_story_sky";
  if (w->actor_field) {
    const bool held = w->restored_actors ? RestoredActorFieldLayout(ppu, wram) : StockActorFieldLayout(ppu, wram);
    if (!held) return "unsupported_stock_actor_field";
  }
  if (w->secondary_absent_check &&
      (scene != word_at(w->published_wram, kQelSceneId) || !QelSceneViewAbsentPyramidSecondary(wram, ppu)))
    return "unexpected_secondary_background";

  bool mode_ok;
  if (!w->mode7_plane)
    mode_ok = (r.bgmode & 7) == 1;
  else if (w->mode7_split_line != 0 && line >= w->mode7_split_line)
    mode_ok = (r.bgmode & 7) == 1;  // the HUD below the map
  else
    mode_ok = Mode7PlaneLayout(ppu, scene);
  if (!mode_ok || ppu->interlace) return "unsupported_line_effect";

  if ((r.mosaic & 0xF0) || (w->snapshot.r.mosaic & 0xF0)) {
    // A mosaic redraws only as the frame began it: same size, and the
    // picture unit's mosaic rows still counted from the frame's start.
    if (!StockMosaicLayout(ppu, wram) || r.mosaic != w->snapshot.r.mosaic) return "unsupported_line_effect";
    if (line > 0 && ppu->mosaic_start_line != 1) return "unsupported_line_effect";
  }
  if (ActiveWorldWindow(ppu) && !KnownWorldWindow(ppu, wram)) return "unsupported_line_effect";
  return nullptr;
}

}  // namespace

void QelWorldBeginRaster() {
  QelMinimalHudBeginDraw();
  if (!QelWorldEnabled() || !g_ppu || !g_snes || !g_snes->ram) return;
  QelWorldState *w = QelWorldStateRecord();
  Ppu *ppu = g_ppu;
  const uint8_t *wram = g_snes->ram;

  const bool fresh = w->fresh_reset != 0;
  QelWorldClearFrame(w);
  w->fresh_reset = 0;
  w->reason = "unsupported_scene_or_layout";

  // A ROM the wide view does not know is never redrawn: its frames cost no
  // more than these few bytes, not even the clearing of the HUD capture.
  const bool gate = w->stock_verified && !QelRandomizerActive();
  if (gate) std::memset(w->hud_capture, 0, sizeof w->hud_capture);
  bind_hud_capture(w, ppu, gate);
  if (!gate) return;

  if (const char *word = QelWorldPlate(ppu, wram)) {
    w->plate = 1;
    w->reason = word;
    return;
  }

  const int last_map_line = WorldMapMode7Lines();
  if (last_map_line >= 1 && last_map_line <= 223) w->mode7_split_line = last_map_line + 1;
  if (last_map_line > 0 || Mode7PlaneLayout(ppu, word_at(wram, kQelSceneId))) {
    take_snapshot(w, ppu);
    w->capture_armed = 1;
    w->mode7_plane = 1;
    w->reason = "awaiting_mode7_plane";
    return;
  }
  classify_field(w, ppu, wram, fresh);
}

void QelWorldCaptureLine(int line) {
  if (line < 0 || line >= kQelWorldLines || !QelWorldEnabled()) return;
  QelWorldState *w = QelWorldStateRecord();
  if (!w->capture_armed) return;
  if (!g_ppu || !g_snes || !g_snes->ram) return refuse(w, "unsupported_scene_or_layout");
  const Ppu *ppu = g_ppu;
  const uint8_t *wram = g_snes->ram;

  if (const char *word = line_refusal(w, ppu, wram, line)) return refuse(w, word);

  const int k = w->epoch_count;
  int used = k;
  const EpochMatch match = k > 0 ? compare_epoch(w->epochs[k - 1], ppu, wram, w->mode7_plane) : EpochMatch::Changed;
  if (match == EpochMatch::OamUploaded) return refuse(w, "mid_raster_oam_upload");
  if (match == EpochMatch::Same) {
    used = k - 1;
  } else {
    if (k >= kQelWorldEpochs) return refuse(w, "picture_epoch_capacity");
    fill_epoch(w->epochs[k], ppu, wram);
    w->epoch_count = k + 1;
  }
  QelWorldLineBlock &block = w->lines[line];
  std::memcpy(&block.regs, &ppu->r, sizeof block.regs);
  block.epoch = uint8_t(used);
}
