// Run-ahead hides input latency: after the real frame the machine is saved,
// runs a few frames further with the same input, shows the last of their
// pictures and goes back to the saved moment, so the next real frame
// continues the true timeline. The sound of those frames is dropped.
// Speculative capture is the same machinery offered to the game: a short
// scripted run ahead that photographs one picture and rolls back.
#pragma once
#include <cstdint>

constexpr int kRunaheadMaxFrames = 4;

void snes_runahead_set_frames(int n);
int snes_runahead_frames();
// The environment's count, when it gives one, replaces the configured one.
void snes_runahead_configure();
// grab 0: the real frame's picture work; grab 1: the picture to present.
using SnesRunaheadCaptureFn = void (*)(void *context, int grab);
void snes_runahead_set_capture(SnesRunaheadCaptureFn fn, void *context);
void snes_runahead_shutdown();
// Runs the real frame and the speculation: 0 when run-ahead is off (the
// caller runs the frame itself), 1 when this call ran the real frame.
int snes_runahead_run_frame(uint32_t input);

// The host's capture callback; the context is the address of its frame counter.
void RunaheadCapture(void *frame_counter, int grab);

using SnesSpeculativeInputFn = uint32_t (*)(int i, void *user);
using SnesSpeculativeStopFn = int (*)(int i, void *user);
int snes_host_speculative_capture(SnesSpeculativeInputFn input_fn, SnesSpeculativeStopFn stop_fn, void *user,
                                  int max_frames, int flags, uint32_t *dst, int dst_capacity, int *out_w,
                                  int *out_h);
// One-shot callback run right after the next speculative capture drew its picture.
void snes_host_speculative_set_grab(void (*fn)(void *user));
