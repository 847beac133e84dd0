// The game's sprite culling widened to the picture unit's side space.
#pragma once
#include <cstdint>

constexpr int kQelCullPatchOperands = 10;

// The ten operands of the game's sprite-cull code as the ROM image holds
// them now, in the order the patch writes them; all 0 without a machine or
// without an image long enough to hold them.
void QelCullPatchOperands(uint16_t out[kQelCullPatchOperands]);
