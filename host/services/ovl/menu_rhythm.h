// The one rhythm of every menu's Up/Down: a new press moves at once, a held
// direction moves again after 350 ms and then every 90 ms; releasing both
// resets the delay.
#pragma once
#include <cstdint>

struct MenuRepeat {
  int dir;        // -1 up, +1 down, 0 none
  uint32_t next;  // millisecond time of the next repeated step
};

// The direction to move on this poll (Down wins when both are held), or 0.
inline int menu_repeat_step(MenuRepeat *r, uint32_t buttons, uint32_t now) {
  const int d = (buttons & 0x020) ? 1 : (buttons & 0x010) ? -1 : 0;
  if (d == 0) {
    r->dir = 0;
    return 0;
  }
  if (d == r->dir) {
    if (int32_t(now - r->next) < 0) return 0;
    r->next = now + 90;
  } else {
    r->dir = d;
    r->next = now + 350;
  }
  return d;
}
