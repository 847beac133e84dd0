// Test programs name the supported image's digest themselves: the shipped
// program knows none, so no synthetic image could pass its gate.
#pragma once

namespace worldtest {
// The digest the gate compares with; null restores the program's own.
void set_stock_sha256(const char *hex);
}  // namespace worldtest
