// The sprite-cull patch. The game culls its actors against the camera and
// the console's 256 columns; with side space it must keep the actors the
// margins show, so its cull code is rewritten in the ROM image to read a
// camera shifted left by the side width and a window wider by both sides.
// Writing into the image is safe only over the image we know, so the first
// write checks that every operand holds the stock value, and a failed check
// leaves the image alone for the rest of the run.
#include "game/world/world_cull_patch.h"

#include <algorithm>

#include "game/enhance/enhance_services.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_widescreen.h"

namespace {

constexpr uint16_t kCameraX = 0x068A;
// The word the patched code reads where the stock code reads the camera.
constexpr uint16_t kShiftedCamera = 0x1E00;

// One operand: its offset in the image and its value for side width b,
// camera ? (b > 0 ? $1E00 : $068A) : add + scale x b.
struct Operand {
  uint32_t offset;
  bool camera;
  int32_t scale, add;
};
constexpr Operand kOperands[kQelCullPatchOperands] = {
    {0x3C617, true, 0, 0},   {0x3C61A, false, 2, 256}, {0x3C62A, true, 0, 0},   {0x3C62D, false, 2, 256},
    {0x3C729, false, 1, 16}, {0x3C8E5, false, 2, 272}, {0x3C8EA, false, 1, 15}, {0x3C9C2, false, 2, 272},
    {0x3C9C7, false, 1, 15}, {0x3C7BE, false, 1, 272},
};
// The image must reach past the last byte of the furthest operand.
constexpr uint32_t kImageNeeds = 0x3C9C9;
static_assert(std::all_of(std::begin(kOperands), std::end(kOperands),
                          [](const Operand &o) { return o.offset + 2 <= kImageNeeds; }),
              "every operand lies inside the checked length");

uint16_t value_for(const Operand &o, int32_t b) {
  if (o.camera) return b > 0 ? kShiftedCamera : kCameraX;
  return uint16_t(o.add + o.scale * b);
}

// The cartridge's image when it holds every operand, else null.
uint8_t *patchable_image() {
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart->rom || std::min(cart->rom_size, cart->rom_length) < kImageNeeds) return nullptr;
  return cart->rom;
}

uint16_t read16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

bool holds_stock(const uint8_t *image) {
  return std::all_of(std::begin(kOperands), std::end(kOperands),
                     [&](const Operand &o) { return read16(image + o.offset) == value_for(o, 0); });
}

}  // namespace

void QelCullPatchOperands(uint16_t out[kQelCullPatchOperands]) {
  const uint8_t *image = patchable_image();
  for (int i = 0; i < kQelCullPatchOperands; i++) out[i] = image ? read16(image + kOperands[i].offset) : 0;
}

void QelWidescreenBeforeFrame() {
  if (!g_snes || !g_snes->ppu) return;
  QelWorldState *w = QelWorldStateRecord();
  const bool stand_down = switch_on(SwitchId::QelWsNoCullPatch) || QelRandomizerActive() || QelWorldEnabled();
  const int32_t b = stand_down ? 0 : std::min<int32_t>(g_snes->ppu->side_max, kPpuMaxSideSpace);
  const Cart *cart = g_snes->cart;
  if (cart && cart->rom && !w->cull_patch_given_up && b != w->cull_patch_width) {
    // The length is checked at every write, not only the first: a cartridge
    // loaded since may be shorter than the one first patched.
    uint8_t *image = patchable_image();
    if (!image || (w->cull_patch_width == 0 && !holds_stock(image))) {
      w->cull_patch_given_up = 1;
    } else {
      for (const Operand &o : kOperands) {
        const uint16_t v = value_for(o, b);
        image[o.offset] = uint8_t(v);
        image[o.offset + 1] = uint8_t(v >> 8);
      }
      w->cull_patch_width = b;
    }
  }
  uint8_t *ram = g_snes->ram;
  if (w->cull_patch_width > 0 && ram) {
    const uint16_t shifted = uint16_t(read16(ram + kCameraX) - w->cull_patch_width);
    ram[kShiftedCamera] = uint8_t(shifted);
    ram[kShiftedCamera + 1] = uint8_t(shifted >> 8);
  }
}
