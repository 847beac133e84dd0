// The plain present of the drawn picture into the presentation surface, with
// the diagnostic bitmap dumps of the presented picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/glue/glue.h"
#include "runtime/common/le.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"

namespace {

struct BmpSwitches {
  bool read = false;
  const char *file = nullptr;  // KESTRUNE_FRAME_BMP
  long file_frame = -1;        // KESTRUNE_FRAME_BMP_FRAME
  const char *dir = nullptr;   // KESTRUNE_FRAME_BMP_DIR
  long start = 0, end = 2147483647L, step = 60;
};

BmpSwitches s_bmp;
bool s_file_written;       // the single dump at a frame number is done
uint64_t s_presents;       // presents so far, for the every-60th rewrite
long s_next_numbered = -1; // next frame number due in the folder
bool s_numbered_done;      // the last number up to the end is written

void read_switches() {
  if (s_bmp.read) return;
  s_bmp.read = true;
  s_bmp.file = switch_text(SwitchId::FrameBmp);
  s_bmp.file_frame = long(switch_int(SwitchId::FrameBmpFrame));
  s_bmp.dir = switch_text(SwitchId::FrameBmpDir);
  s_bmp.start = long(switch_int(SwitchId::FrameBmpStart));
  s_bmp.end = long(switch_int(SwitchId::FrameBmpEnd));
  s_bmp.step = long(switch_int(SwitchId::FrameBmpStep));
  s_next_numbered = s_bmp.start;
}

// A 32-bit top-down bitmap of the picture.
void write_bmp(const char *path, const uint32_t *picture, int width, int height) {
  FILE *f = std::fopen(path, "wb");
  if (!f) return;
  const uint32_t data = uint32_t(width) * uint32_t(height) * 4;
  uint8_t head[54] = {'B', 'M'};
  le_store32(head + 2, 54 + data);
  le_store32(head + 10, 54);
  le_store32(head + 14, 40);
  le_store32(head + 18, uint32_t(width));
  le_store32(head + 22, uint32_t(-height));
  head[26] = 1;
  head[28] = 32;
  le_store32(head + 34, data);
  std::fwrite(head, 1, sizeof head, f);
  std::fwrite(picture, 4, size_t(width) * size_t(height), f);
  std::fclose(f);
}

}  // namespace

// For tests: forget the switches and the dump progress.
void RtlWidescreenPresentResetForTesting() {
  switches_reload();
  s_bmp = BmpSwitches{};
  s_file_written = false;
  s_presents = 0;
  s_next_numbered = -1;
  s_numbered_done = false;
}

void RtlWidescreenPresent(void *destination, int destination_pitch, const uint32_t *picture, int width, int height) {
  if (!destination || !picture || width <= 0 || height <= 0) return;
  const size_t row = size_t(width) * 4;
  for (int y = 0; y < height; y++)
    std::memcpy(static_cast<uint8_t *>(destination) + size_t(y) * size_t(destination_pitch), picture + size_t(y) * size_t(width),
                row);

  read_switches();
  s_presents++;
  if (s_bmp.file) {
    if (s_bmp.file_frame >= 0) {
      if (!s_file_written && long(snes_frame_counter) >= s_bmp.file_frame) {
        write_bmp(s_bmp.file, picture, width, height);
        s_file_written = true;
      }
    } else if (s_presents % 60 == 0) {
      write_bmp(s_bmp.file, picture, width, height);
    }
  }
  if (s_bmp.dir) {
    char path[4096];
    while (!s_numbered_done && s_next_numbered <= long(snes_frame_counter) && s_next_numbered <= s_bmp.end) {
      std::snprintf(path, sizeof path, "%s/frame_%06ld.bmp", s_bmp.dir, s_next_numbered);
      write_bmp(path, picture, width, height);
      if (s_next_numbered > s_bmp.end - s_bmp.step)
        s_numbered_done = true;
      else
        s_next_numbered += s_bmp.step;
    }
  }
}
