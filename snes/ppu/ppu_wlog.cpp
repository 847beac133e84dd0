// The PPU write log: a ring of the last 131,072 register writes, each stamped
// with the frame and the line being drawn, for the host's state dump.
#include <cstring>

#include "runtime/rtl/rtl.h"
#include "snes/ppu/ppu_internal.h"

uint8_t g_ppu_wlog_src;

namespace {

constexpr uint32_t kWlogEntries = 131072;
constexpr uint32_t kWlogMask = kWlogEntries - 1;

PpuWlogEntry s_wlog[kWlogEntries];
uint32_t s_wlog_head;  // entries ever written
uint32_t s_wlog_line_frame = 0xFFFFFFFFu;
int s_wlog_line = 225;

int16_t current_line() { return int16_t(s_wlog_line_frame == snes_frame_counter ? s_wlog_line : 0); }

// The frame an entry belongs to: writes after line 224 open the next frame.
uint32_t owner_frame(const PpuWlogEntry &e) { return e.line > 224 ? e.frame + 1 : e.frame; }

}  // namespace

void ppu_wlog_append(uint16_t reg, uint8_t value) {
  if (g_ppu_wlog_src == 3 || ppu_guestScope()) return;
  PpuWlogEntry &e = s_wlog[s_wlog_head & kWlogMask];
  e.frame = snes_frame_counter;
  e.line = current_line();
  e.reg = reg;
  e.value = value;
  e.src = g_ppu_wlog_src;
  s_wlog_head++;
}

void ppu_wlog_note_reg(uint16_t reg, uint8_t value) { ppu_wlog_append(reg, value); }

void ppu_wlog_set_line(uint32_t frame, int line_plus_one) {
  s_wlog_line_frame = frame;
  s_wlog_line = line_plus_one;
}

int ppu_wlog_position(uint32_t *frame, int *line) {
  const int l = current_line();
  if (frame) *frame = snes_frame_counter;
  if (line) *line = l;
  return l;
}

int ppu_wlog_collect(uint32_t frame, PpuWlogEntry *items, int capacity, int *truncated) {
  if (truncated) *truncated = 0;
  if (capacity < 1 || !items || s_wlog_head == 0) return 0;
  const uint32_t kept = s_wlog_head < kWlogEntries ? s_wlog_head : kWlogEntries;
  const uint32_t first = s_wlog_head - kept;
  if (truncated && s_wlog_head > kWlogEntries) {
    const uint32_t oldest = owner_frame(s_wlog[first & kWlogMask]);
    *truncated = int32_t(oldest - frame) >= 0 ? 1 : 0;
  }
  int n = 0;
  for (uint32_t i = first; i != s_wlog_head && n < capacity; i++) {
    const PpuWlogEntry &e = s_wlog[i & kWlogMask];
    if (e.frame == frame && e.line <= 224) {
      items[n++] = e;
    } else if (e.frame + 1 == frame && e.line > 224) {
      items[n] = e;
      items[n].frame = frame;
      items[n].line = -1;
      n++;
    }
  }
  return n;
}
