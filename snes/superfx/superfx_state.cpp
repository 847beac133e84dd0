// The SuperFX's life cycle and its saved state: the register block is the
// whole running chip, so a save carries exactly that.
#include <cstdlib>
#include <cstring>

#include "runtime/state/state_stream.h"
#include "snes/superfx/superfx.h"
#include "snes/superfx/superfx_internal.h"

using namespace superfx_detail;

namespace superfx_detail {

void clear_running_state(SuperFx *c) {
  std::memset(&c->reg, 0, sizeof c->reg);
  c->reg.vcr = 4;
  c->reg.pipeline = 0x01;
  c->reg.pixcache[0].tag = c->reg.pixcache[1].tag = 0xFFFF;
  c->clock_started = 0;
  c->steps = 0;
  std::memset(c->ring, 0, sizeof c->ring);
  c->insn_addr = kNoInsn;
  c->redirect = 0;
  c->redirect_pc = 0;
}

}  // namespace superfx_detail

SuperFx *superfx_create(uint8_t *rom, uint32_t rom_size, uint8_t *ram, uint32_t ram_size) {
  SuperFx *c = static_cast<SuperFx *>(std::calloc(1, sizeof(SuperFx)));
  if (!c) return nullptr;
  c->rom = rom;
  c->rom_size = rom ? rom_size : 0;
  c->rom_mask = c->rom_size ? c->rom_size - 1 : 0;
  // No game-pak RAM: the bus reads 0 and drops writes instead of masking
  // with size - 1, which would reach every address.
  c->ram = ram;
  c->ram_size = ram ? ram_size : 0;
  c->ram_mask = c->ram_size ? c->ram_size - 1 : 0;
  clear_running_state(c);
  return c;
}

void superfx_reset(SuperFx *chip) {
  if (!chip) return;
  clear_running_state(chip);
  SuperFxWide &w = chip->wide;
  w.width = 0;
  w.rows = 0;
  w.capture_armed = w.replay_requested = w.capture_active = w.frame_latched = w.last_ok = 0;
  w.zero_count = 0;
  w.left_word = w.right_word = w.start_pc_at_go = w.expect_pc = 0;
  w.expect_pbr = 0;
  w.left_offset = w.right_offset = 0;
  if (chip->present) {
    chip->present->armed = 0;
    chip->present->pending = 0;
  }
}

void superfx_destroy(SuperFx *chip) {
  if (!chip) return;
  SuperFxWide &w = chip->wide;
  std::free(w.pixels);
  std::free(w.coverage);
  std::free(w.shown_pixels);
  std::free(w.shown_coverage);
  std::free(w.snapshot);
  std::free(w.ram_copy);
  if (chip->present) std::free(chip->present->ram_copy);
  std::free(chip->present);
  std::free(chip->hooks);
  std::free(chip);
}

void superfx_saveload(SuperFx *chip, SaveLoadStream *stream) {
  if (!chip || !stream) return;
  SuperFxRegs before;
  std::memcpy(&before, &chip->reg, sizeof before);
  sl_bytes(stream, &chip->reg, sizeof chip->reg);
  if (std::memcmp(&before, &chip->reg, sizeof before) != 0) {
    // A loaded chip keeps the clock it was saved with.
    chip->clock_started = 1;
    chip->insn_addr = (chip->reg.sfr & kSfrGo)
                          ? (uint32_t(chip->reg.pbr) << 16 | uint16_t(chip->reg.r[15].value - 1))
                          : kNoInsn;
    chip->redirect = 0;
  }
}
