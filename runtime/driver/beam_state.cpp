// The beam-exact frame driver in snapshots: its 16-byte position block
// ("BFS1", size, resume address, WAI halt), followed by the execution state
// and the raster recorder's state, so a snapshot can resume mid-frame.
#include <cstring>
#include <vector>

#include "runtime/common/le.h"
#include "runtime/driver/beam_frame_driver.h"
#include "snes/ppu/ppu_raster.h"
#include "runtime/rtl/game_info.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/state/state_stream.h"

namespace {

// Saves, loads and checks three consecutive parts: the fixed block that starts with this tag, the
// execution state and the raster state. Saving, loading and the preflight must agree on that order
// and on the sizes, since only the first part carries a tag and a length here. Loading checks each
// part as it comes and sets the driver's position last, so a failure on the way leaves it alone.
// The execution state is put into effect by a separate later call.
constexpr uint8_t kMagic[4] = {'B', 'F', 'S', '1'};

// Never resumes inside the register windows of the system banks or in the
// vector area of banks $00 and $80.
bool plausible_resume(uint32_t pc24) {
  // Address 0 is the position after a driver reset, from which the next frame boots, so it is
  // accepted.
  if (pc24 == 0) return true;
  const uint32_t bank = pc24 >> 16, offset = pc24 & 0xFFFF;
  const bool system_bank = bank <= 0x3F || (bank >= 0x80 && bank <= 0xBF);
  // 0x804200 is refused, while 0x7E4200 passes because bank 0x7E is not a system bank.
  if (system_bank && offset >= 0x2000 && offset <= 0x5FFF) return false;
  if ((bank == 0x00 || bank == 0x80) && offset >= 0xFFE0) return false;
  return true;
}

// The block must hold 16 bytes. Either output may be null, and both are written only once all
// checks have passed.
bool block_check(const uint8_t *block, uint32_t *pc24, bool *halted) {
  if (std::memcmp(block, kMagic, 4) != 0 || le_load32(block + 4) != kBeamFrameStateSize) return false;
  const uint32_t pc = le_load32(block + 8), halt = le_load32(block + 12);
  // The range test comes first because the plausibility test takes the bank from everything above
  // bit 15 and expects 24 bits.
  if (halt > 1 || pc > 0xFFFFFF || !plausible_resume(pc)) return false;
  if (pc24) *pc24 = pc;
  if (halted) *halted = halt != 0;
  return true;
}

// Static because the GameInfo keeps a pointer to it; titles are cut to 63 characters.
char s_title[64] = "beam";
GameInfo s_game_info;

void state_load_hook(SaveLoadStream *stream, uint32_t) { snes_beam_frame_driver_state_load(stream); }
void state_loaded_hook(uint32_t) { snes_beam_frame_driver_state_loaded(); }
// Must stay equal to what the save function writes after the guest part; a new field there has to
// be added here too.
uint64_t rollback_extra_bound() {
  return uint64_t(kBeamFrameStateSize) + RtlExecutionStateSize() + ppu_rasterStateSize();
}

}  // namespace

const GameInfo *snes_beam_frame_driver_game_info(const char *title) {
  s_game_info = GameInfo{};
  if (title && *title) {
    std::strncpy(s_title, title, sizeof s_title - 1);
    // strncpy writes no terminator when the title fills the space it is given.
    s_title[sizeof s_title - 1] = 0;
  }
  s_game_info.title = s_title;
  s_game_info.run_frame = snes_beam_frame_driver_run_frame;
  s_game_info.draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame;
  s_game_info.save_name = "save";
  s_game_info.state_save = snes_beam_frame_driver_state_save;
  s_game_info.state_load = state_load_hook;
  s_game_info.state_loaded = state_loaded_hook;
  s_game_info.driver_reset = snes_beam_frame_driver_reset;
  s_game_info.snapshot_identity = snes_beam_frame_driver_state_identity;
  // The driver's state block rides in every snapshot, rollback ones included:
  // without declaring its size the rollback bound is too small to hold one.
  s_game_info.rollback_extra_bound = rollback_extra_bound;
  return &s_game_info;
}

const char *snes_beam_frame_driver_state_identity() { return "beam-frame-state-v1"; }

void snes_beam_frame_driver_state_save(SaveLoadStream *stream) {
  if (!stream) return;
  uint32_t pc = 0;
  bool halted = false;
  snes_beam_frame_driver_get_position(&pc, &halted);
  uint8_t block[kBeamFrameStateSize];
  std::memcpy(block, kMagic, 4);
  le_store32(block + 4, kBeamFrameStateSize);
  le_store32(block + 8, pc);
  le_store32(block + 12, halted ? 1 : 0);
  sl_bytes(stream, block, sizeof block);
  if (!RtlSaveExecutionState(stream)) RtlStateStreamFail(stream);
  if (!ppu_rasterStateSave(stream)) RtlStateStreamFail(stream);
}

void snes_beam_frame_driver_state_load(SaveLoadStream *stream) {
  if (!stream) return;
  uint8_t block[kBeamFrameStateSize];
  sl_bytes(stream, block, sizeof block);
  // Tested before the block is looked at, since a failed read may leave it unfilled.
  if (RtlStateStreamFailed(stream)) return;
  uint32_t pc = 0;
  bool halted = false;
  if (!block_check(block, &pc, &halted)) {
    RtlStateStreamFail(stream);
    return;
  }
  if (!RtlLoadExecutionState(stream)) {
    RtlStateStreamFail(stream);
    return;
  }
  // The dry run branches off only here because the stream must first move past the execution state
  // to reach the recorder's block.
  if (RtlIsSnapshotCheckOnly()) {
    // A dry run checks the recorder's block without handing it over, in
    // place when the stream is in memory.
    if (const uint8_t *span = RtlStateStreamSpan(stream, ppu_rasterStateSize())) {
      if (!ppu_rasterStateValid(span, ppu_rasterStateSize())) RtlStateStreamFail(stream);
      return;
    }
    // A null span without a stream failure means the block has to be read into a copy instead.
    if (RtlStateStreamFailed(stream)) return;
    std::vector<uint8_t> raster(ppu_rasterStateSize());
    if (!raster.empty()) sl_bytes(stream, raster.data(), raster.size());
    if (!RtlStateStreamFailed(stream) && !ppu_rasterStateValid(raster.data(), raster.size()))
      RtlStateStreamFail(stream);
    return;
  }
  if (!ppu_rasterStateLoad(stream)) {
    RtlStateStreamFail(stream);
    return;
  }
  if (RtlStateStreamFailed(stream)) return;
  snes_beam_frame_driver_set_position(pc, halted);
}

void snes_beam_frame_driver_state_loaded() { RtlApplyExecutionState(); }

bool snes_beam_frame_driver_state_preflight(const uint8_t *buffer, size_t length) {
  // The version is read from bytes 4 to 7, so anything shorter cannot be examined.
  if (!buffer || length < 8) return false;
  uint32_t version = 0;
  const size_t guest = RtlSnapshotGuestSize(&version);
  if (guest == 0 || le_load32(buffer + 4) != version) return false;
  const size_t exec = RtlExecutionStateSize();
  const size_t raster = ppu_rasterStateSize();
  // Demanding the exact length also keeps the pointer steps below in bounds: with 100 bytes of
  // execution state and no raster state, the image must be guest + 116 bytes.
  if (length != guest + kBeamFrameStateSize + exec + raster) return false;
  const uint8_t *p = buffer + guest;
  if (!block_check(p, nullptr, nullptr)) return false;
  p += kBeamFrameStateSize;
  if (!RtlExecutionStateValid(p, exec)) return false;
  p += exec;
  return ppu_rasterStateValid(p, raster);
}
