// Replaces the program's stock digest for the whole test program. The
// library's definition sits alone in its object file, which the linker then
// never pulls in; should that file ever define more, linking fails loudly.
#include "world_stock_seam.h"

#include "game/entry/game_host.h"
#include "game/world/world_gate.h"

namespace {
const char *s_override;
}

void worldtest::set_stock_sha256(const char *hex) { s_override = hex; }

const char *QelWorldStockSha256() { return s_override ? s_override : kGameHost.rom_sha256_hex; }
