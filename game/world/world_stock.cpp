// The digests of the supported ROM image, which the game's descriptor takes
// from here: none is known to this build. Alone in their file: a test
// program supplies digests of its own by defining both functions, and
// nothing else here may be needed. Every definition answers a literal,
// since the descriptor asks during static initialisation.
#include "game/world/world_gate.h"

const char *QelWorldStockSha256() { return ""; }
const char *QelWorldStockCrc32() { return ""; }
