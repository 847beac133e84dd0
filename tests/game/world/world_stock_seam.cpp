// Replaces the program's stock digests for the whole test program. The
// library's definition sits alone in its object file, which the linker then
// never pulls in; should that file ever define more, linking fails loudly.
#include "world_stock_seam.h"

#include "game/entry/game_host.h"
#include "game/world/world_gate.h"
#include "host/services/hash/hash.h"

#include <cstdio>

namespace {
const char *s_override;
}

void worldtest::set_stock_sha256(const char *hex) { s_override = hex; }

// The descriptor asks this during static initialisation: without an
// override it answers the shipped program's "".
const char *QelWorldStockSha256() { return s_override ? s_override : ""; }
// Only the gate compares the SHA-256 after start-up; the CRC-32 reaches
// nothing but the descriptor, which has already asked, so no override.
const char *QelWorldStockCrc32() { return ""; }

std::string worldtest::sha256_hex(const std::vector<uint8_t> &bytes) {
  uint8_t digest[32];
  sha256_compute(bytes.data(), bytes.size(), digest);
  char hex[65];
  for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string(hex, 64);
}
