// PNG decoding for shader look-up textures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The largest look-up image read: its file and its decoded sides.
constexpr size_t kLutFileLimit = size_t(64) << 20;
constexpr int kLutMaxSide = 8192;

// 8-bit RGBA rows, top row first; false when the file is not a readable PNG
// within the limits above, with the reason in `why` (optional; empty when
// the file is not there or no PNG).
bool DecodePngRgba(const char *path, std::vector<uint8_t> *rgba, int *width, int *height, std::string *why = nullptr);
