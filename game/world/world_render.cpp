// The wide redraw's admission and its end: whether the captured frame can
// be redrawn at all (the classroom's map, one character set for the whole
// frame, a camera the registers agree with, a view the map allows), the
// sprites of every actor, the characters that draw nothing, and the HUD
// put back on top.
#include "game/world/world_render.h"
#include "game/world/world_wram.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "game/world/world_compose.h"
#include "game/world/world_hud.h"
#include "game/world/world_mode7.h"
#include "game/world/world_rooms.h"
#include "game/world/world_services.h"
#include "host/services/ovl/ovl_kit.h"
#include "runtime/regio/regio.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

// Decides whether a captured frame can be redrawn wide, then runs the redraw in a fixed order.
// RenderWorld checks the shared world record and hands it to field_path, which gathers one
// QelRenderFrame and passes it through the tests and the drawing. The camera is settled before the
// view, the effects and the sprites, which are all worked out from it, and the HUD goes on after
// the rows. A step that fails leaves its word in the record's reason.
constexpr int32_t kNativeW = 256, kNativeH = 224;
constexpr uint32_t kCameraX1 = 0x068C, kCameraY1 = 0x0690;
constexpr uint32_t kMapW0 = 0x0692, kMapW1 = 0x0694, kMapH0 = 0x0696, kMapH1 = 0x0698;
constexpr uint32_t kByteMap0 = 0x069E, kMetatiles0 = 0x06AE, kLayerWord = 0x06EE;
constexpr uint32_t kWramBytes = 0x20000;
constexpr uint32_t kRomBytes = 0x200000;
// A layer's character base holds at most this many characters worth
// scanning for a blank one.
constexpr int kBlankScan = 1024;

const char *refuse(QelWorldState *w, const char *word_text) {
  w->reason = word_text;
  return word_text;
}

// Every epoch is tested, not just the reference one, because a map changed partway down the frame
// would leave some lines on another layout.
bool classroom_layout(const QelWorldState *w) {
  const QelClassroomLayout &c = kQelClassroom;
  for (int e = 0; e < w->epoch_count; e++) {
    const uint8_t *m = w->epochs[e].wram;
    if (QelWramWord(m, kMapW0) != c.width0 || QelWramWord(m, kMapH0) != c.height0 || QelWramWord(m, kMapW1) != c.width1 ||
        QelWramWord(m, kMapH1) != c.height1 || QelWramWord(m, kByteMap0) != c.byte_map || QelWramWord(m, kMetatiles0) != c.metatiles)
      return false;
    for (int k = 0; k < c.tile_word_count; k++)
      if (QelWramWord(m, c.tile_words_at + 2u * k) != c.tile_word) return false;
  }
  return true;
}

uint16_t layer_h(const PpuRegisterBlock &r, bool bg2) { return bg2 ? r.bg2h : r.bg1h; }
uint16_t layer_v(const PpuRegisterBlock &r, bool bg2) { return bg2 ? r.bg2v : r.bg1v; }

// The first table row for the scene gives the answer, match or not, so a second row for the same
// scene would not be reached.
bool offset_layout(const QelRenderFrame &f, const PpuRegisterBlock &r, int32_t dx, int32_t dy) {
  for (const QelCameraOffsetLayout &row : kQelCameraOffsets) {
    if (row.scene != f.scene) continue;
    const uint8_t *m = f.scene_wram;
    return dx == row.dx && dy == row.dy && f.layer_word == row.layer_word && QelWramWord(m, kMapW0) == row.width0 &&
           QelWramWord(m, kMapW1) == row.width1 && QelWramWord(m, kMapH0) == row.height0 && QelWramWord(m, kMapH1) == row.height1 &&
           r.tm == row.tm && r.ts == row.ts && r.bg1sc == row.bg1sc && r.bg2sc == row.bg2sc &&
           r.cgwsel == row.cgwsel && r.cgadsub == row.cgadsub && g_kestrune_last_hdmaen == row.hdma;
  }
  return false;
}

// The registers may stand a little off the published camera only in a
// still, single-epoch frame whose pair is trusted; then they are the camera.
bool camera_check(const QelWorldState *w, QelRenderFrame *f) {
  const PpuRegisterBlock &r = w->lines[0].regs;
  // The registers hold ten bits, so the scroll is unwrapped to the value nearest the camera before
  // comparing. With the camera at 1020 and a register of 3, the first guess is 3, which is 1017
  // short, so 1024 is added and h becomes 1027, seven columns off.
  const int32_t h = QelWorldUnwrap(layer_h(r, f->bit7), f->camera_x);
  const int32_t v = QelWorldUnwrap(layer_v(r, f->bit7), f->camera_y);
  if (h == f->camera_x && v == f->camera_y) return true;
  if (w->epoch_count != 1 || r.bgmode != 0x09 || r.mosaic != 0) return false;
  if (!w->published_from_live && !w->restored_actors) return false;
  const int32_t dx = h - f->camera_x, dy = v - f->camera_y;
  bool fits = false;
  for (const QelCameraOffsetLayout &row : kQelCameraOffsets)
    if (row.scene == f->scene) fits = true;
  // A scene listed in the table must match its row exactly; kQelCameraSlack applies only to scenes
  // that are not listed.
  if (fits)
    fits = offset_layout(*f, r, dx, dy);
  else
    fits = std::abs(dx) <= kQelCameraSlack && std::abs(dy) <= kQelCameraSlack;
  if (!fits) return false;
  for (int i = 1; i < kQelWorldLines; i++) {
    const PpuRegisterBlock &l = w->lines[i].regs;
    if (((layer_h(l, f->bit7) ^ layer_h(r, f->bit7)) & 0x3FF) || ((layer_v(l, f->bit7) ^ layer_v(r, f->bit7)) & 0x3FF))
      return false;
  }
  f->camera_x = h;
  f->camera_y = v;
  return true;
}

// The first all-zero character of the BG's character base; false when the
// first 1,024 characters all draw something.
bool blank_character(const uint16_t *vram, uint8_t nibble, uint16_t *out) {
  // The base counts steps of 4096 VRAM words and a character takes 16 words. The mask wraps the
  // address at 32K words: nibble 7 starts at 0x7000, so character 256 lands on 0x8000 and is read
  // from word 0.
  const uint32_t base = uint32_t(nibble & 0xF) * 4096u;
  for (int c = 0; c < kBlankScan; c++) {
    bool blank = true;
    for (uint32_t k = 0; k < 16 && blank; k++) blank = vram[(base + 16u * c + k) & 0x7FFF] == 0;
    if (blank) {
      *out = uint16_t(c);
      return true;
    }
  }
  return false;
}

const char *build_objects(QelWorldState *w, const QelRenderFrame &f) {
  // Cleared first so that the early return for actor fields can't leave an earlier frame's sprites
  // in the list.
  w->visual.object_count = 0;
  if (w->actor_field) return nullptr;
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  QelVisualSource source{};
  source.wram = w->published_wram;
  source.wram_size = kWramBytes;
  source.rom = cart ? cart->rom : nullptr;
  source.rom_size = cart ? std::min<size_t>(cart->rom_size, kRomBytes) : 0;
  source.ppu = &w->render_ppu;
  source.enabled = 1;
  // The part of the map the picture draws: the native picture centred.
  const QelVisualView view = {f.camera_x - f.mx, f.camera_y - f.my, f.width, f.height};
  if (QelVisualObjectsBuild(&source, &view, &w->visual) != kQelVisualBuilt) {
    w->visual.object_count = 0;
    return "unsupported_visual_object";
  }
  // The build never reports more than its array, but the count is a word
  // like any other.
  w->visual.object_count = std::clamp(w->visual.object_count, int32_t(0), int32_t(kQelVisualMaxObjects));
  return nullptr;
}

const char *field_path(QelWorldState *w) {
  QelRenderFrame f{};
  f.width = w->width;
  f.height = w->height;
  f.mx = (f.width - kNativeW) / 2;
  f.my = (f.height - kNativeH) / 2;
  // A line's epoch index comes from the capture, but stays an index.
  f.reference = std::min<int32_t>(w->lines[1].epoch, w->epoch_count - 1);
  const QelWorldEpoch &ref = w->epochs[f.reference];
  f.scene_wram = (w->story_sky_field || w->actor_field) ? ref.wram : w->published_wram;
  const uint8_t *m = f.scene_wram;
  f.scene = QelWramWord(m, kQelSceneId);
  f.layer_word = QelWramWord(m, kLayerWord);
  f.bit7 = (f.layer_word & 0x80) != 0;
  f.camera_x = int16_t(QelWramWord(m, kQelCameraX));
  f.camera_y = int16_t(QelWramWord(m, kQelCameraY));
  f.camera1_x = int16_t(QelWramWord(m, kCameraX1));
  f.camera1_y = int16_t(QelWramWord(m, kCameraY1));
  f.width0 = QelWramWord(m, kMapW0);
  f.width1 = QelWramWord(m, kMapW1);
  f.height0 = QelWramWord(m, kMapH0);
  f.height1 = QelWramWord(m, kMapH1);
  f.layers = w->secondary_absent_check ? 1 : 2;

  if (f.scene == kQelClassroom.scene) {
    if (!classroom_layout(w)) return refuse(w, "unsupported_classroom_layout");
    f.classroom = true;
  }
  // blank_character below looks only at the reference epoch's VRAM, so its answer holds for the
  // whole frame only if the epochs agree.
  for (int e = 0; e < w->epoch_count; e++)
    if (std::memcmp(w->epochs[e].vram, ref.vram, sizeof ref.vram) != 0)
      return refuse(w, "mid_raster_character_upload");

  std::memcpy(&w->render_ppu, &w->snapshot, sizeof(Ppu));
  std::memcpy(&w->render_ppu.r, &w->lines[0].regs, sizeof(PpuRegisterBlock));
  Detach();
  std::memcpy(&w->sample_ppu, &w->render_ppu, sizeof(Ppu));
  w->sample_ppu.pixels = nullptr;

  // May move camera_x and camera_y onto the registers, so nothing that depends on the camera may
  // be worked out before this.
  if (!camera_check(w, &f)) return refuse(w, "camera_publication_mismatch");

  f.bottom_limit = QelWorldMapBottomLimit(m, f.camera_y);
  // The bottom limit replaces the map height only when it lies between 224 and that height. On a
  // 512-line map a limit of 448 is used, while 100 or 600 leaves view_h at 512.
  int32_t view_h = f.height0;
  if (f.bottom_limit >= kNativeH && f.bottom_limit <= int32_t(f.height0)) view_h = f.bottom_limit;
  if (!QelWorldViewCompute(f.camera_x, f.camera_y, f.width0, view_h, uint16_t(f.width), uint16_t(f.height),
                           &w->view))
    return refuse(w, "invalid_world_view");

  if (const char *word_text = QelRenderRecognise(&f)) return refuse(w, word_text);
  if (const char *word_text = build_objects(w, f)) return refuse(w, word_text);

  const PpuRegisterBlock &r0 = w->lines[0].regs;
  for (int k = 0; k < f.layers; k++) {
    // Layer 0 is BG1 and layer 1 is BG2 unless bit7 swaps them.
    const bool bg2 = (k == 1) != f.bit7;
    const uint8_t nibble = bg2 ? r0.bg12nba >> 4 : r0.bg12nba & 0xF;
    if (!blank_character(ref.vram, nibble, &f.blank[k])) return refuse(w, "no_verified_transparent_character");
  }

  if (const char *word_text = QelRenderRows(&f)) return refuse(w, word_text);

  // The HUD must follow QelRenderRows, which would otherwise draw over it. It is painted into the
  // picture only when no frame layer is available.
  if (!w->story_sky_field && !w->actor_field) {
    w->hud_frame_layer = snes_ovl_frame_layer_available() ? 1 : 0;
    if (!w->hud_frame_layer) CompositeHud(w->picture, f.width * 4);
  }
  w->reason = QelRenderReason(&f);
  return nullptr;
}

}  // namespace

void QelWorldShiftWindow(uint8_t *left, uint8_t *right, int32_t shift) {
  // Both edges are moved in 32 bits before either is written, so nothing wraps. A window of 10 to
  // 40 shifted by -20 is clipped to 0 to 20; shifted by -50, its right edge is -10 and it becomes
  // empty.
  const int32_t l = *left + shift, r = *right + shift;
  if (*left > *right || r < 0 || l > 255) {
    *left = 255;
    *right = 0;
    return;
  }
  *left = uint8_t(std::clamp(l, int32_t(0), int32_t(255)));
  *right = uint8_t(std::clamp(r, int32_t(0), int32_t(255)));
}

bool RenderWorld() {
  QelWorldState *w = QelWorldStateRecord();
  // The mode-7 plane has a path of its own.
  if (w->mode7_plane) return QelRenderMode7();
  // At least one epoch is required because field_path uses epoch_count - 1 as an index.
  if (w->epoch_count <= 0 || w->epoch_count > kQelWorldEpochs || w->capture_armed != 1) return false;
  if (w->width < kNativeW || w->height < kNativeH || w->width > kQelWorldMaxWidth || w->height > kQelWorldMaxHeight)
    return false;
  w->row_draws = 0;
  return field_path(w) == nullptr;
}
