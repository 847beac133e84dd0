// The beam-exact frame driver: a generic frame driver that keeps the CPU and
// the beam together. A frame runs from one start of line 225 (vblank) to the
// next; NMI and IRQ are entered where the beam raises them, HDMA, the PPU's
// line state and the H/V IRQ run as the beam passes, and the picture is
// drawn afterwards by replaying the raster record. Its state block lets a
// snapshot resume in the middle of such a frame.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct Ppu;
struct GameInfo;

// Optional callbacks of a game that drives this driver; any may be null.
struct SnesBeamFrameHooks {
  // Before a frame starts: its end (master clock) and whether it boots.
  void (*frame_begin)(uint64_t frame_end, bool booting);
  // Before an interrupt frame is pushed: true for NMI, false for IRQ.
  void (*interrupt)(bool nmi);
  // After an NMI frame was pushed (always called with true).
  void (*nmi_entered)(bool nmi);
  // True skips the frame-start NMI.
  bool (*nmi_override)(uint64_t frame_end);
  // True: the slice just run does not count toward the pass limit.
  bool (*slice_done)();
};

constexpr size_t kBeamFrameStateSize = 16;

// Whether the exact strategy runs: KESTRUNE_BEAM_EXACT read once (set: on
// unless it begins with "0"); unset, the APU master-clock mode decides.
bool snes_beam_frame_driver_exact();
void snes_beam_frame_driver_set_hooks(const SnesBeamFrameHooks *hooks);
// The deadlines of the slice or interrupt in progress (0 outside); either
// output may be null.
void snes_beam_frame_driver_deadlines(uint64_t *deadline, uint64_t *hard_deadline);
// 24-bit address of the last instruction the current slice began.
uint32_t snes_beam_frame_driver_last_pc();

// A ready-made GameInfo for ROMs without a frame driver of their own: the
// frame and draw hooks, the snapshot hooks and the driver reset. A null or
// empty title keeps the previous one (first "beam").
const GameInfo *snes_beam_frame_driver_game_info(const char *title);

// The two frame hooks of a GameInfo.
void snes_beam_frame_driver_run_frame();
void snes_beam_frame_driver_draw_ppu_frame();
using SnesBeamLineObserver = void (*)(Ppu *ppu, int line, void *user);
void snes_beam_frame_driver_draw_ppu_frame_observed(SnesBeamLineObserver observer, void *user);

// The next frame boots again (resume address 0, not halted).
void snes_beam_frame_driver_reset();
void snes_beam_frame_driver_get_position(uint32_t *pc24, bool *halted);
void snes_beam_frame_driver_set_position(uint32_t pc24, bool halted);

// Snapshot hooks for a GameInfo. Load fails the stream on a corrupt or
// implausible block and leaves the position as it was.
const char *snes_beam_frame_driver_state_identity();
void snes_beam_frame_driver_state_save(SaveLoadStream *stream);
void snes_beam_frame_driver_state_load(SaveLoadStream *stream);
// Applies the loaded execution state.
void snes_beam_frame_driver_state_loaded();
// Whether a whole snapshot image (header, machine stream, this driver's
// block, execution state, raster state) would load.
bool snes_beam_frame_driver_state_preflight(const uint8_t *buffer, size_t length);

// Master clocks of the final bus cycle of the instruction at last_pc24,
// given where execution went next.
uint32_t snes_last_cycle_clocks(uint32_t last_pc24, uint32_t resume_pc24);
