// Bounded rooms: where a room's picture rectangle lies, the view inside it,
// the pan down a staircase between two rooms, and the redraw's picture unit
// made independent of the host.
#include "game/world/world_rooms.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "game/world/world_tables.h"
#include "game/world/world_state.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_extra.h"
#include "snes/ppu/ppu_widescreen.h"

namespace {

// Decides which part of a map a room's wide picture may show and where the view sits over it. The
// game's window words in an epoch's work RAM are first checked and turned into a rectangle, then a
// view is fitted inside that rectangle, and a camera moving between two rectangles gets an
// interpolated view. The view, the remembered staircase state and the redraw's picture unit live
// in the shared world record, so the view has to be stored before the staircase step reads it. The
// last two functions cut that picture unit loose from the host and aim its output at the one-line
// buffer the row drawing copies from.
constexpr int32_t kNativeW = 256, kNativeH = 224;

// Work-RAM words this file reads.
constexpr uint32_t kScene = 0x0644;
constexpr uint32_t kMapW0 = 0x0692, kMapW1 = 0x0694, kMapH0 = 0x0696, kMapH1 = 0x0698;
constexpr uint32_t kWindowLeft = 0x06D6, kWindowTop = 0x06D8, kWindowRight = 0x06DA, kWindowBottom = 0x06DE;
constexpr uint32_t kMapLimit = 0x06EA, kMapBottomOverride = 0x06EC, kLayerWord = 0x06EE;
constexpr uint32_t kTransitionSlack = 32;

// Joins two bytes, low byte first. There is no bounds check, so a + 1 must lie inside the work-RAM
// copy.
uint16_t word(const uint8_t *wram, uint32_t a) { return uint16_t(wram[a] | wram[a + 1] << 8); }

bool in_run(const QelSceneRun &run, uint16_t scene) { return scene >= run.first && scene <= run.last; }

// The first row for the scene wins. A scene without a row is held to the default size, so callers
// compare against some size in either case.
uint16_t stock_size(const QelRoomMapSize *rows, size_t count, uint16_t scene) {
  for (size_t i = 0; i < count; i++)
    if (rows[i].scene == scene) return rows[i].pixels;
  return kQelRoomDefaultMapSize;
}

// The first rule covering the scene wins. A scene under no rule counts as Authored, which passes
// through both switches of RoomPictureBounds and keeps its window uncut.
QelRoomWindowKind window_kind(uint16_t scene) {
  for (size_t i = 0; i < kQelRoomWindowRuleCount; i++)
    if (in_run(kQelRoomWindowRules[i].scenes, scene)) return kQelRoomWindowRules[i].kind;
  return QelRoomWindowKind::Authored;
}

QelWorldRect read_window(const uint8_t *wram) {
  return {word(wram, kWindowLeft), word(wram, kWindowTop), word(wram, kWindowRight), word(wram, kWindowBottom)};
}

// ORing the edges tests all four at once: one edge off a 256-pixel boundary leaves a bit in the
// low byte. A bottom of 480 (0x1E0) leaves 0xE0 and fails.
bool low_bytes_zero(const QelWorldRect &r) {
  return ((r.left | r.top | r.right | r.bottom) & 0xFF) == 0;
}

bool same_rect(const QelWorldRect &a, const QelWorldRect &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

bool BoundedRoomScene(uint16_t scene) {
  for (size_t i = 0; i < kQelBoundedRoomSceneCount; i++)
    if (in_run(kQelBoundedRoomScenes[i], scene)) return true;
  return false;
}

// Writes the rectangle only when it returns true. The row loop calls this for each row with that
// row's epoch and gives up the rest of the picture on false, so a failed test must not be softened
// into a guess.
bool RoomPictureBounds(const QelWorldEpoch *epoch, int32_t camera_x, int32_t camera_y, QelWorldRect *out) {
  if (!epoch || !out) return false;
  const uint8_t *wram = epoch->wram;
  const uint16_t scene = word(wram, kScene);
  if (!BoundedRoomScene(scene)) return false;
  if (word(wram, kMapW0) != stock_size(kQelRoomMapWidths, kQelRoomMapWidthCount, scene)) return false;
  if (word(wram, kMapH0) != stock_size(kQelRoomMapHeights, kQelRoomMapHeightCount, scene)) return false;
  const uint16_t w1 = word(wram, kMapW1), h1 = word(wram, kMapH1), layers = word(wram, kLayerWord);
  const QelWorldRect native = {camera_x, camera_y, camera_x + kNativeW, camera_y + kNativeH};

  const QelRoomWindowKind kind = window_kind(scene);
  switch (kind) {
    case QelRoomWindowKind::NativeLayer1At512:
      if (w1 != 512 || h1 != 512) return false;
      *out = native;
      return true;
    case QelRoomWindowKind::NativeView:
      *out = native;
      return true;
    case QelRoomWindowKind::NativeLayer1At256OrPlain: {
      // Colour math is read from the redraw's picture unit, which holds the
      // frame's published layout by now.
      const bool plain = !(layers & 0x80) && (QelWorldStateRecord()->render_ppu.r.cgadsub & 3) == 0;
      // Either condition is enough: a 256 by 256 layer 1, or no 0x80 bit in the layer word
      // together with colour math off for BG1 and BG2.
      if (!(w1 == 256 && h1 == 256) && !plain) return false;
      *out = native;
      return true;
    }
    default:
      break;
  }

  QelWorldRect r = read_window(wram);
  // The words are unsigned, so left and top cannot be negative; only the far edges need checking
  // against the map size.
  if (r.right > word(wram, kMapW0) || r.bottom > word(wram, kMapH0)) return false;
  if (r.right - r.left < kNativeW || r.bottom - r.top < kNativeH || !low_bytes_zero(r)) return false;
  const bool square = r.right - r.left == 256 && r.bottom - r.top == 256;
  switch (kind) {
    case QelRoomWindowKind::AuthoredCutAtCameraTop:
      // Trims the last 32 lines of a one-screen window: top 256 and bottom 512 become 256 and 480.
      // If the camera or layer word differs, the window is kept whole, not refused.
      if (square && r.top == camera_y && camera_x == 0 && layers == 5) r.bottom = r.top + kNativeH;
      break;
    case QelRoomWindowKind::Square256Cut:
      if (!square) return false;
      r.bottom = r.top + kNativeH;
      break;
    case QelRoomWindowKind::OriginSquareCut:
      // Here a mismatch refuses the room, unlike the cut at the camera's top, which leaves its
      // window as it is.
      if (camera_x != 0 || camera_y != 0 || layers != 5 || !square || r.left != 0 || r.top != 0) return false;
      r.bottom = kNativeH;
      break;
    default:
      break;
  }
  *out = r;
  return true;
}

// Checks the window's shape alone and never the scene, so the caller must choose the scenes it
// applies to.
bool AuthoredWindow(const QelWorldEpoch *epoch, QelWorldRect *out) {
  if (!epoch || !out) return false;
  const uint8_t *wram = epoch->wram;
  const QelWorldRect r = read_window(wram);
  if (r.right > word(wram, kMapW0) || r.bottom > word(wram, kMapH0) || r.right - r.left < kNativeW) return false;
  if (r.bottom - r.top < kNativeH) return false;
  // Windows lie on 256-pixel screens, except a bottom that ends one native
  // picture below the top: that window is exactly the console's view.
  if (((r.left | r.top | r.right) & 0xFF) != 0) return false;
  // Top 256 with bottom 480 passes because the height is exactly 224, although 480 is not a
  // multiple of 256.
  if ((r.bottom & 0xFF) != 0 && r.bottom - r.top != kNativeH) return false;
  *out = r;
  return true;
}

bool RoomPictureView(int32_t camera_x, int32_t camera_y, const QelWorldRect *rect) {
  QelWorldState *w = QelWorldStateRecord();
  if (!rect) return false;
  const int32_t rw = rect->right - rect->left, rh = rect->bottom - rect->top;
  QelWorldView v;
  // The fit is computed in coordinates relative to the room's corner, so the corner is added back
  // to the origin afterwards.
  const bool fitted = QelWorldViewCompute(camera_x - rect->left, camera_y - rect->top, rw, rh, uint16_t(w->width),
                                          uint16_t(w->height), &v);
  if (fitted) {
    v.origin_x += rect->left;
    v.origin_y += rect->top;
  } else {
    // The room is too small or the camera outside it: the native picture
    // stays centred and everything beyond the room is void.
    const int32_t width = w->width, height = w->height;
    // With a 400-pixel picture mx is 72. If the room's left edge equals camera_x, the origin lies
    // 72 pixels before it and left_void becomes 72.
    const int32_t mx = (width - kNativeW) / 2, my = (height - kNativeH) / 2;
    v = QelWorldView{};
    v.width = uint16_t(width);
    v.height = uint16_t(height);
    v.origin_x = camera_x - mx;
    v.origin_y = camera_y - my;
    v.native_x = int16_t(mx);
    v.native_y = int16_t(my);
    v.left_void = uint16_t(std::clamp(rect->left - v.origin_x, int32_t(0), width));
    v.right_void = uint16_t(std::clamp(v.origin_x + width - rect->right, int32_t(0), width));
    v.top_void = uint16_t(std::clamp(rect->top - v.origin_y, int32_t(0), height));
    v.bottom_void = uint16_t(std::clamp(v.origin_y + height - rect->bottom, int32_t(0), height));
  }
  w->view = v;
  w->authored_window_pan = fitted ? 0 : 1;
  return fitted;
}

int32_t QelWorldMapBottomLimit(const uint8_t *wram, int32_t camera_y) {
  if (!wram) return INT32_MAX;
  const uint16_t override_word = word(wram, kMapBottomOverride);
  const int32_t limit = word(wram, kMapLimit);
  const uint8_t b0 = uint8_t(override_word), b1 = uint8_t(override_word >> 8);
  // Only a non-zero multiple of 256 counts as a usable override.
  if (b0 != 0 || b1 == 0) return INT32_MAX;
  if (int32_t(override_word) < limit - int32_t(kTransitionSlack) || int32_t(override_word) > limit) return INT32_MAX;
  // With a limit of 784 and an override of 768, the override lies within 752 to 784 and the result
  // is at least 752. A camera at 540 raises it to 764, so the limit never cuts into the native
  // picture.
  return std::max(limit - int32_t(kTransitionSlack), camera_y + kNativeH);
}

// Returns true only when it has replaced the stored view. Call it after RoomPictureView, whose
// origin it remembers while the camera rests inside a room.
bool StairPan(uint16_t scene, const uint8_t *wram, int32_t camera_x, int32_t camera_y, const QelWorldRect *rect,
              bool view_fitted) {
  QelWorldState *w = QelWorldStateRecord();
  if (!wram || !rect) return false;
  QelWorldRect r = *rect;
  r.bottom = std::min(r.bottom, QelWorldMapBottomLimit(wram, camera_y));
  QelWorldStairPan &pan = w->stair_pan;
  if (view_fitted && camera_y >= r.top && r.bottom >= camera_y + kNativeH) {
    pan.active = 1;
    pan.scene = scene;
    pan.rect = r;
    pan.camera_y = camera_y;
    pan.origin_y = w->view.origin_y;
    return false;
  }
  // Without a remembered room of the same scene, or while the rectangle is still the remembered
  // one, there is nothing to pan between.
  if (!pan.active || pan.scene != scene || same_rect(pan.rect, r)) return false;

  // The camera's resting place in the new room: its last full native picture when the camera is
  // below the top, otherwise its top.
  const int32_t target = camera_y > r.top ? r.bottom - kNativeH : r.top;
  QelWorldView v;
  if (!QelWorldViewCompute(camera_x - r.left, target - r.top, r.right - r.left, r.bottom - r.top, uint16_t(w->width),
                           uint16_t(w->height), &v))
    return false;
  v.origin_x += r.left;
  const int32_t goal_y = v.origin_y + r.top;
  int32_t origin_y = goal_y;
  const int64_t span = int64_t(target) - pan.camera_y;
  // Moves the origin in proportion to the camera's progress. From origin 0 to goal 240 over a
  // camera span of 256, a camera 64 lines along gives 240 * 64 / 256 = 60. Multiplying first in 64
  // bits keeps the fraction and avoids overflow; a zero span uses the goal directly.
  if (span != 0) origin_y = int32_t(pan.origin_y + (int64_t(goal_y) - pan.origin_y) * (camera_y - pan.camera_y) / span);
  const int32_t height = v.height;
  // The native picture must lie wholly within the view's height; otherwise the stored view stays
  // untouched.
  if (camera_y < origin_y || camera_y + kNativeH > origin_y + height) return false;

  v.origin_y = origin_y;
  v.native_x = int16_t(camera_x - v.origin_x);
  v.native_y = int16_t(camera_y - origin_y);
  // Void starts only beyond both rooms together, so the room being left stays visible during the
  // pan.
  v.top_void = uint16_t(std::clamp(std::min(pan.rect.top, r.top) - origin_y, int32_t(0), height));
  v.bottom_void = uint16_t(std::clamp(origin_y + height - std::max(pan.rect.bottom, r.bottom), int32_t(0), height));
  w->view = v;
  return true;
}

void QelWorldUnbindPpu(Ppu *p) {
  p->render_flags = 0;
  p->hd_lookup = nullptr;
  p->hd_lookup_ctx = nullptr;
  p->hd_emissive = nullptr;
  p->hd_frame = nullptr;
  p->hd_capture = nullptr;
  p->hires_m7_buffer = nullptr;
  p->hires_m7_pitch = 0;
  p->hires_surface = nullptr;
  p->hires_surface_pitch = 0;
  p->vram_source = nullptr;
  p->line_enhancer = nullptr;
  p->line_enhancer_ctx = nullptr;
  PpuSetExtraObjects(p, nullptr, 0);
  PpuClearOverlayBindings(p);
  PpuClearOverlayCaptures(p);
  PpuSetExtraSpace(p, 0);
  PpuSetWidescreenHudSplit(p, 0, 0, 0);
  PpuSetWidescreenHudAlwaysVisible(p, 0);
}

void Detach() {
  QelWorldState *w = QelWorldStateRecord();
  Ppu *p = &w->render_ppu;
  QelWorldUnbindPpu(p);
  p->pixels = w->line_pixels;
  // The pitch is the whole buffer, matching the one-line frames drawn into it.
  p->pitch = sizeof w->line_pixels;
  // Every sprite the redraw shows comes from the extra objects; the real
  // ones sit below the picture (X 0, Y 240), small and unflipped in X.
  for (int s = 0; s < 128; s++) p->oam[2 * s] = uint16_t(240 << 8);
  std::memset(p->oam_high_table, 0, sizeof p->oam_high_table);
  p->time_over = 0;
  p->range_over = 0;
  p->line_has_objects = 0;
  PpuResetWidescreenOamHistory(p);
}
