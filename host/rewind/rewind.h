// Rewind: a ring of in-memory snapshots taken every few frames while the game
// runs, each with a 128 x 112 thumbnail of the picture current when it was
// taken. A filmstrip at the bottom of the frozen picture lets the player
// scrub back through them and continue from one. The ring stores the
// runtime's snapshot images opaquely.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kRewindStripW = 512, kRewindStripH = 176;
constexpr int kRewindMinDepth = 4, kRewindMaxDepth = 240, kRewindMaxInterval = 60;
constexpr int kRewindDefaultDepth = 60, kRewindDefaultInterval = 6;

// The host's wishes from [Rewind]; depth and interval replace the defaults
// only when above 0, held to 4..240 and 1..60.
void snes_rewind_set_defaults(int enabled, int depth, int interval);
// Once until the next shutdown: decides depth, interval and the ring.
void snes_rewind_configure();
void snes_rewind_shutdown();
int snes_rewind_enabled();
// After each simulated frame: the frame count, and a snapshot every interval.
void snes_rewind_note_frame();
// After each simulated frame: the live thumbnail (width is the row stride).
void snes_rewind_note_framebuffer(const uint32_t *pixels, int width, int height);

// The filmstrip.
int snes_rewind_open();
int snes_rewind_is_open();
void snes_rewind_close();
// dir < 0: one snapshot further back; otherwise one forward.
void snes_rewind_step(int dir);
float snes_rewind_selected_seconds();
// Loads the selected snapshot; 1 when the machine moved to it.
int snes_rewind_commit();
int snes_rewind_overlay_image(uint32_t **pixels, int *width, int *height);

// What the ring holds, for the loop's breadcrumbs and for tests.
struct RewindInfo {
  int depth, interval;
  int head, count, sel;
  int frame_tick;
  size_t blob_size;
};
RewindInfo snes_rewind_info();
// The slot of snapshot age `age` (0 = newest); -1 when out of range.
int snes_rewind_slot_of_age(int age);
// Whether slot `slot` holds a snapshot, and its bytes (null when empty).
const uint8_t *snes_rewind_slot_bytes(int slot, size_t *size);
