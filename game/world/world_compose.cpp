// The compose capture and its pairing with the sprite list the next NMI
// uploads. The console shows each frame's sprites from work RAM as it stood
// at the compose point, so that copy, and only once its list is seen in OAM,
// is what the wide redraw may read the scene from.
#include "game/world/world_compose.h"

#include <cstring>

#include "game/enhance/enhance_services.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

uint16_t word_at(const uint8_t *wram, uint32_t address) {
  return uint16_t(wram[address] | wram[address + 1] << 8);
}

// OAM's low-table word `i` against a list kept in the game's byte order.
bool low_word_equal(const Ppu *ppu, const uint8_t *list, int i) { return ppu->oam[i] == word_at(list, 2 * i); }

bool oam_equals(const Ppu *ppu, const uint8_t *list) {
  for (int i = 0; i < 256; i++)
    if (!low_word_equal(ppu, list, i)) return false;
  return std::memcmp(ppu->oam_high_table, list + 512, 32) == 0;
}

uint16_t low_words_differing(const Ppu *ppu, const uint8_t *list) {
  uint16_t n = 0;
  for (int i = 0; i < 256; i++) n += low_word_equal(ppu, list, i) ? 0 : 1;
  return n;
}

// Scenes whose actors the wide picture never restores: their culling stays
// the game's own.
bool culling_kept(uint16_t scene) {
  switch (scene) {
    case 41: case 85: case 103: case 138: case 221: case 232: case 234: return true;
    default: return scene >= 240;
  }
}

// Clears the culled mark of every actor that the previous wide picture would
// have shown, so the game draws (and the sprite list then holds) it.
void widen_culling(uint8_t *wram, const QelWorldCullRect &rect) {
  if (culling_kept(word_at(wram, kQelSceneId))) return;
  const uint16_t margin_x = uint16_t(int16_t(word_at(wram, kQelCameraX)) - rect.x);
  const uint16_t margin_y = uint16_t(int16_t(word_at(wram, kQelCameraY)) - rect.y);
  uint32_t actor = word_at(wram, kQelActorHead);
  for (int n = 0; n < kQelActorWalkLimit && QelActorAddress(actor); n++) {
    uint8_t *record = wram + actor;
    if (record[kQelActorFlags] & kQelActorCulled) {
      const bool inside =
          QelWorldViewAxisOnscreen(word_at(record, kQelActorX), word_at(record, kQelActorXBefore),
                                   word_at(record, kQelActorXAfter), margin_x, rect.w) &&
          QelWorldViewAxisOnscreen(word_at(record, kQelActorY), word_at(record, kQelActorYBefore),
                                   word_at(record, kQelActorYAfter), margin_y, rect.h);
      if (inside) record[kQelActorFlags] &= uint8_t(~kQelActorCulled);
    }
    actor = word_at(record, kQelActorNext);
  }
}

void publish(QelWorldState *w, const uint8_t *wram, const uint8_t *list, uint8_t from_live) {
  std::memcpy(w->published_wram, wram, sizeof w->published_wram);
  std::memcpy(w->published_oam, list, sizeof w->published_oam);
  w->published_valid = 1;
  w->published_matching = 0;
  w->paired = 1;
  w->publish_stamp = w->compose_count;
  w->published_from_live = from_live;
}

}  // namespace

void QelWorldCaptureAtCompose(CpuState *cpu) {
  if (!cpu || !cpu->wram || !QelWorldEnabled()) return;
  QelWorldState *w = QelWorldStateRecord();
  if (!w->stock_verified || QelRandomizerActive()) return;
  std::memcpy(w->captured_wram, cpu->wram, sizeof w->captured_wram);
  w->compose_captured = 1;
  w->objects_captured = 0;
  w->compose_count++;
}

void QelWorldCaptureAfterCompose(CpuState *cpu) {
  if (!cpu || !cpu->wram || !QelWorldEnabled()) return;
  QelWorldState *w = QelWorldStateRecord();
  if (!w->compose_captured) return;
  std::memcpy(w->captured_oam, cpu->wram + kQelSpriteList, sizeof w->captured_oam);
  w->objects_captured = 1;
  if (w->stock_activation || w->cull_rect.w == 0 || w->cull_rect.h == 0) return;
  widen_culling(cpu->wram, w->cull_rect);
}

// A ROM that is not the stock image, or a randomized one, is captured in no
// way: the NMI's sprite upload is not looked at either, not even to pair it
// with live work RAM after a reset.
namespace {
bool pairing_wanted() {
  return g_ppu && QelWorldEnabled() && QelWorldStateRecord()->stock_verified && !QelRandomizerActive();
}
}  // namespace

void QelWorldBeforeNmi() {
  if (!pairing_wanted()) return;
  QelWorldStateRecord()->nmi_oam_generation = g_ppu->oam_gen;
}

void QelWorldAfterNmi() {
  if (!pairing_wanted()) return;
  QelWorldState *w = QelWorldStateRecord();
  const Ppu *ppu = g_ppu;
  if (ppu->oam_gen == w->nmi_oam_generation) return;  // no OAM upload this NMI

  if (w->compose_captured && w->objects_captured && oam_equals(ppu, w->captured_oam)) {
    publish(w, w->captured_wram, w->captured_oam, 0);
    return;
  }
  if (w->fresh_reset && !w->objects_captured && !w->compose_captured && w->publish_stamp == 0 && g_snes &&
      g_snes->ram) {
    // Only the first upload after a reset, before any compose was seen, may
    // pair with live work RAM; if it does not match it counts as unpaired.
    const uint8_t *live = g_snes->ram;
    if (oam_equals(ppu, live + kQelSpriteList)) {
      publish(w, live, live + kQelSpriteList, 1);
      return;
    }
  }
  w->published_matching = w->published_valid && (w->paired || w->published_matching);
  if (w->published_matching && !oam_equals(ppu, w->published_oam)) w->published_matching = 0;
  if (!w->published_matching) w->published_valid = 0;
  w->paired = 0;
  w->reason = "unpaired_oam_upload";
  if (w->audit_file) {
    w->captured_differs = low_words_differing(ppu, w->captured_oam);
    w->published_differs = low_words_differing(ppu, w->published_oam);
    w->differs_objects_captured = w->objects_captured;
    w->differs_compose_captured = w->compose_captured;
  }
}
