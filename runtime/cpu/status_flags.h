// The packed 65816 status byte (N V M X D I Z C) from and to the one-byte
// flag fields that both the generated-code CPU record and the interpreter's
// record keep under the same names.
#pragma once
#include <cstdint>

template <typename Regs>
inline uint8_t status_pack(const Regs &r) {
  return uint8_t((r.N ? 0x80 : 0) | (r.V ? 0x40 : 0) | (r.M ? 0x20 : 0) | (r.Xf ? 0x10 : 0) | (r.Dflag ? 0x08 : 0) |
                 (r.I ? 0x04 : 0) | (r.Z ? 0x02 : 0) | (r.C ? 0x01 : 0));
}

template <typename Regs>
inline void status_unpack(Regs &r, uint8_t p) {
  r.N = (p >> 7) & 1;
  r.V = (p >> 6) & 1;
  r.M = (p >> 5) & 1;
  r.Xf = (p >> 4) & 1;
  r.Dflag = (p >> 3) & 1;
  r.I = (p >> 2) & 1;
  r.Z = (p >> 1) & 1;
  r.C = p & 1;
}
