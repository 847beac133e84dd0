// The on-screen display: frame rate, turbo marker, toasts and the volume
// bar over the running game. It renders two small ARGB images on demand (the
// text panel and the volume bar) that the presentation pass blits into each
// presented frame at half their size.
#pragma once
#include <cstdint>

// Time sources: a 32-bit millisecond clock (compared by signed difference)
// and a high-resolution counter with its frequency. The host's clock is the
// default; tests install their own.
struct OsdClock {
  uint32_t (*now_ms)();
  uint64_t (*counter)();
  uint64_t (*frequency)();
};
void snes_osd_set_clock(const OsdClock *clock);  // null: the host's clock
// Everything back to its start-up state (start-up and tests).
void snes_osd_reset();

void snes_osd_toggle_fps();
void snes_osd_set_fps_visible(bool on);
bool snes_osd_fps_visible();
// One emulated frame finished.
void snes_osd_note_frame();
float snes_osd_fps();
void snes_osd_set_turbo(bool on);
bool snes_osd_turbo();

// A toast (cut to 63 characters; <= 0 ms means 2,000 ms).
void snes_osd_push(const char *text, int milliseconds);
void snes_osd_push_slot_saved(int slot);
void snes_osd_push_slot_loaded(int slot);
void snes_osd_push_slot_empty(int slot);
void snes_osd_note_volume(int percent);

// The text panel while a toast or the status line shows; out pointers may be
// null and receive null and zero sizes when nothing shows.
bool snes_osd_image(const uint32_t **pixels, int *w, int *h);
bool snes_osd_volume_image(const uint32_t **pixels, int *w, int *h);
void snes_osd_present_done();
bool snes_osd_needs_present();

// A second destination of the same images, in the same rectangles (frame
// pixels of a width x height frame): the HD frame's overlay rows.
using OsdRectSink = void (*)(const uint32_t *image, int iw, int ih, int x, int y, int w, int h, int frame_w,
                             int frame_h);
// Blends the panel (top left) and the volume bar (right edge, centred) into a
// presented frame, each image's size divided by `divisor` and its width
// multiplied by the presenter's horizontal scale, and hands each rectangle
// to `sink` when there is one; then snes_osd_present_done.
void ComposeOsd(uint32_t *pixels, int pitch_bytes, int width, int height, unsigned divisor, int hscale,
                OsdRectSink sink = nullptr);
