// The stock-ROM gate at game initialisation and the idle state that resets,
// state loads and timeline jumps return the world renderer to.
#include "game/world/world_gate.h"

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
}

void QelWorldInitialize() {
  if (!QelWorldEnabled()) return;
  QelWorldState *w = QelWorldStateRecord();
  QelWorldReset();
  w->stock_verified = 0;
  // The machine, a 2 MiB HiROM cartridge and the digest of its image.
  w->stock_verified = QelRomIsStock(QelWorldStockSha256()) ? 1 : 0;
}
