// Pieces of the S-DD1 shared by its DMA path and its saved state.
#pragma once
#include <cstdint>

#include "snes/sdd1/sdd1.h"

// Decompresses a whole block of `size` bytes from `from` into a fresh
// buffer of the channel; `end` receives the input position after it. False
// when memory runs out.
bool sdd1_fill_channel(Sdd1 *chip, Sdd1Channel &ch, uint32_t from, uint32_t size, uint32_t *end);
