// Reading the game's work RAM as the world renderer and the widescreen
// margins do: little-endian words inside one bank (addresses wrap there, so
// a value the game or a cheat left cannot read past it), and the tilemap
// word a layer's metatile map gives for a map pixel.
#pragma once
#include <cstdint>

// The word at `a` within the first 64 KiB (`mask` 0xFFFF) or the whole
// 128 KiB (0x1FFFF) of `wram`.
inline uint16_t QelWramWord(const uint8_t *wram, uint32_t a, uint32_t mask = 0xFFFF) {
  return uint16_t(wram[a & mask] | wram[(a + 1) & mask] << 8);
}

// The byte map holds screens of 16 x 16 metatiles (256 bytes a screen,
// `width` / 256 screens across); a metatile's 8 table bytes are its four
// tilemap words. The byte's address, or -1 past the first bank.
inline int32_t QelMetatileByteAt(uint32_t byte_map, uint32_t width, int32_t x, int32_t y) {
  const uint32_t at = byte_map + uint32_t((y & 0xF0) | ((x >> 4) & 0xF)) + uint32_t(x & ~0xFF) +
                      uint32_t(y >> 8) * (width / 256u) * 256u;
  return at < 0x10000 ? int32_t(at) : -1;
}
// The address of the tilemap word of metatile byte `b` for map pixel (x, y).
inline uint32_t QelMetatileWordAt(uint32_t table, uint8_t b, int32_t x, int32_t y) {
  return table + 8u * b + uint32_t((x >> 2) & 2) + uint32_t((y >> 1) & 4);
}
