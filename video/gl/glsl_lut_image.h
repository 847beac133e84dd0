// PNG decoding for shader look-up textures.
#pragma once
#include <cstdint>
#include <vector>

// 8-bit RGBA rows, top row first; false when the file is not a readable PNG.
bool DecodePngRgba(const char *path, std::vector<uint8_t> *rgba, int *width, int *height);
