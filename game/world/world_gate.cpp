// The stock-ROM gate at game initialisation and the idle state that resets,
// state loads and timeline jumps return the world renderer to.
#include "game/world/world_gate.h"

#include <cstring>

#include "game/glue/glue.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"

bool QelWorldStockVerified() { return QelWorldStateRecord()->stock_verified != 0; }

// The gate, the switches, the geometry and the counters outlive a reset; the
// capture and classification state is all it puts back.
// The copies stay as they are: only the flags say whether they are trusted.
void QelWorldClearFrame(QelWorldState *w) {
  w->ready = 0;
  w->capture_armed = 0;
  w->epoch_count = 0;
  w->mode7_split_line = 0;
  w->view = QelWorldView{};
  w->plate = 0;
  w->mode7_plane = 0;
  w->secondary_absent_check = 0;
  w->story_sky_field = 0;
  w->actor_field = 0;
  w->restored_actors = 0;
}

void QelWorldReset() {
  QelWorldState *w = QelWorldStateRecord();
  QelWorldClearFrame(w);
  w->published_valid = 0;
  w->published_matching = 0;
  w->compose_captured = 0;
  w->objects_captured = 0;
  w->paired = 0;
  w->fresh_reset = 1;
  w->published_from_live = 0;
  w->publish_stamp = 0;
  w->reason = "reset_or_unpaired_upload";
  w->cull_rect = QelWorldCullRect{};
  w->last_ready = QelWorldLastReady{};
  w->stair_pan_shown = 0;
  w->rollback_stashed = 0;
}

namespace {
// One copy between the live record and the stash, in either direction, so
// the save and the load can never disagree about what is kept.
template <bool kToStash>
void rollback_copy(QelWorldState *w) {
  QelWorldState::RollbackStash &s = w->rollback;
  auto put = [](auto &live, auto &stashed) {
    static_assert(sizeof live == sizeof stashed, "the stash keeps each field whole");
    if (kToStash)
      std::memcpy(&stashed, &live, sizeof live);
    else
      std::memcpy(&live, &stashed, sizeof live);
  };
  put(w->captured_wram, s.captured_wram);
  put(w->captured_oam, s.captured_oam);
  put(w->published_wram, s.published_wram);
  put(w->published_oam, s.published_oam);
  put(w->compose_count, s.compose_count);
  put(w->publish_stamp, s.publish_stamp);
  put(w->nmi_oam_generation, s.nmi_oam_generation);
  put(w->captured_differs, s.captured_differs);
  put(w->published_differs, s.published_differs);
  put(w->compose_captured, s.compose_captured);
  put(w->objects_captured, s.objects_captured);
  put(w->published_valid, s.published_valid);
  put(w->published_matching, s.published_matching);
  put(w->paired, s.paired);
  put(w->published_from_live, s.published_from_live);
  put(w->fresh_reset, s.fresh_reset);
  put(w->differs_objects_captured, s.differs_objects_captured);
  put(w->differs_compose_captured, s.differs_compose_captured);
  put(w->stair_pan_shown, s.stair_pan_shown);
  put(w->cull_rect, s.cull_rect);
  put(w->last_ready, s.last_ready);
  put(w->stair_pan, s.stair_pan);
}
}  // namespace

void QelWorldRollbackSave() {
  QelWorldState *w = QelWorldStateRecord();
  rollback_copy<true>(w);
  w->rollback_stashed = 1;
}

// The frame state (ready, the view, the wide picture) is left as the last
// draw made it: that draw is the speculative picture about to be shown.
void QelWorldRollbackLoad() {
  QelWorldState *w = QelWorldStateRecord();
  if (!w->rollback_stashed) {
    QelWorldReset();
    return;
  }
  rollback_copy<false>(w);
}

void QelWorldInitialize() {
  if (!QelWorldEnabled()) return;
  QelWorldState *w = QelWorldStateRecord();
  QelWorldReset();
  w->stock_verified = 0;
  // The machine, a 2 MiB HiROM cartridge and the digest of its image.
  w->stock_verified = QelRomIsStock(QelWorldStockSha256()) ? 1 : 0;
}
