// Headless capture: runs without a visible window or a sound device and
// writes every wanted presented frame as a PNG and the whole sound output as
// one WAV file; it can also feed pad input from a script and stop the run at
// a frame. The same ROM, script and frame range give the same files.
#pragma once
#include <cstdint>
#include <cstdio>

struct HostArgs;

struct CaptureInputStep {
  int32_t frame;
  int32_t player;  // 0..3
  uint16_t buttons;
  uint16_t reserved;
};

struct HeadlessCaptureState {
  uint8_t enabled;
  uint8_t failed;
  char frame_dir[1024];
  int32_t width, height;  // 0 x 0: the native size, not known yet
  int32_t first_frame, last_frame;  // -1: no bound
  int32_t step;
  int32_t exit_frame;  // -1 or 0: none
  FILE *wav;
  uint64_t audio_frames;
  uint64_t pictures;
  uint8_t *canvas;
  uint8_t *png;
  size_t png_capacity;
  CaptureInputStep *steps;
  size_t step_count, step_capacity, cursor;
  uint16_t pads[4];
  uint32_t crc_table[256];
  uint8_t crc_ready;
};

extern HeadlessCaptureState g_hc;

bool HeadlessCapture_Configure(const HostArgs *args);
bool HeadlessCapture_Enabled();
bool HeadlessCapture_AudioEnabled();
bool HeadlessCapture_Failed();
void HeadlessCapture_SelectVideoDriver(bool opengl);
// The size to capture at when the command line gave none (the picture's
// native size, from bring-up); the frame canvas is made then.
void HeadlessCapture_UseNativeSize(int width, int height);
// The capture size (0 x 0 until it is known).
void HeadlessCapture_OutputSize(int *width, int *height);
int HeadlessCapture_AudioRate();
bool HeadlessCapture_FrameWanted(uint32_t frame);
// 32-bit pixels, red in bits 16-23, green 8-15, blue 0-7; pitch in bytes.
void HeadlessCapture_Present(const uint32_t *pixels, int pitch, int source_width, int source_height, int dest_x,
                             int dest_y, int dest_width, int dest_height, uint32_t frame);
int HeadlessCapture_AudioFramesFor(uint32_t frame);
void HeadlessCapture_Audio(const int16_t *samples, int count, uint32_t frame);
bool HeadlessCapture_HasInput();
uint32_t HeadlessCapture_InputWord(uint32_t frame);
uint16_t HeadlessCapture_Pad(int player, uint32_t frame);
int HeadlessCapture_ExitFrame();
void HeadlessCapture_Finish();

int cmp_step(const void *a, const void *b);
// One PNG chunk: length, type, data and the CRC of type and data.
bool write_chunk(FILE *file, const char *type, const uint8_t *data, uint32_t length);
// The whole PNG of a width x height RGB canvas into the state's buffer; its
// size, 0 when the buffer could not grow.
size_t HeadlessCapture_EncodePng(const uint8_t *rgb, int width, int height);
