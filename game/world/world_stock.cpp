// The digest of the supported ROM image, as the game's descriptor names it.
// Alone in its file: a test program supplies a digest of its own by
// defining this function, and nothing else here may be needed.
#include "game/entry/game_host.h"
#include "game/world/world_gate.h"

const char *QelWorldStockSha256() { return kGameHost.rom_sha256_hex; }
