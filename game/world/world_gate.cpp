// The stock-ROM gate at game initialisation and the idle state that resets,
// state loads and timeline jumps return the world renderer to.
#include "game/world/world_gate.h"

#include "game/glue/glue.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"

bool QelWorldStockVerified() { return QelWorldStateRecord()->stock_verified != 0; }

// The gate, the switches, the geometry and the counters outlive a reset; the
// capture and classification state is all it puts back.
void QelWorldReset() { QelWorldStateRecord()->view = QelWorldView{}; }

void QelWorldInitialize() {
  if (!QelWorldEnabled()) return;
  QelWorldState *w = QelWorldStateRecord();
  QelWorldReset();
  w->stock_verified = 0;
  // The machine, a 2 MiB HiROM cartridge and the digest of its image.
  w->stock_verified = QelRomIsStock(QelWorldStockSha256()) ? 1 : 0;
}
