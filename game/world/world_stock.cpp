// The digest of the supported ROM image, which the game's descriptor takes
// from here: none is known to this build. Alone in its file: a test program
// supplies a digest of its own by defining this function, and nothing else
// here may be needed. Every definition answers a literal, since the
// descriptor asks during static initialisation.
#include "game/world/world_gate.h"

const char *QelWorldStockSha256() { return ""; }
