// Test programs name the supported image's digest themselves: the shipped
// program knows none, so no synthetic image could pass its gate.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace worldtest {
// The digest the gate compares with; null restores the program's own.
void set_stock_sha256(const char *hex);
// The SHA-256 of an image as the gate compares it: 64 lower-case digits.
std::string sha256_hex(const std::vector<uint8_t> &bytes);
}  // namespace worldtest
