// Synthetic ROM dumps for the cartridge tests: a zero-filled image with an
// internal header written at a chosen position.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

namespace carttest {

struct HeaderSpec {
  const char *name = "SYNTHETIC CART";
  uint8_t map_byte = 0x20;   // speed 2, map 0
  uint8_t cart_byte = 0x00;  // coprocessor 0, chips 0
  uint8_t rom_code = 0x08;
  uint8_t ram_code = 0x00;
  uint8_t region = 0x01;
  uint8_t maker = 0x01;
  uint8_t version = 0x00;
  bool good_checksum = true;
  uint16_t reset = 0x8000;
  uint8_t first_opcode = 0x78;  // SEI
  uint8_t extra_coprocessor = 0x00;  // byte before the header
};

// Writes the header block at `p` (and the first opcode where the reset
// vector points, when that lies inside the image).
inline void put_header(std::vector<uint8_t> &img, uint32_t p, const HeaderSpec &s) {
  uint8_t *h = img.data() + p;
  std::memset(h, ' ', 21);
  std::memcpy(h, s.name, std::min<size_t>(21, std::strlen(s.name)));
  h[0x15] = s.map_byte;
  h[0x16] = s.cart_byte;
  h[0x17] = s.rom_code;
  h[0x18] = s.ram_code;
  h[0x19] = s.region;
  h[0x1A] = s.maker;
  h[0x1B] = s.version;
  const uint16_t sum = 0x1234;
  const uint16_t comp = s.good_checksum ? uint16_t(sum ^ 0xFFFF) : 0x1111;
  h[0x1C] = uint8_t(comp);
  h[0x1D] = uint8_t(comp >> 8);
  h[0x1E] = uint8_t(sum);
  h[0x1F] = uint8_t(sum >> 8);
  h[0x3C] = uint8_t(s.reset);
  h[0x3D] = uint8_t(s.reset >> 8);
  h[-1] = s.extra_coprocessor;
  const size_t op = size_t(p) - 0x7FC0 + (s.reset & 0x7FFF);
  if (op < img.size()) img[op] = s.first_opcode;
}

inline std::vector<uint8_t> image_with_header(size_t size, uint32_t p, const HeaderSpec &s = HeaderSpec{}) {
  std::vector<uint8_t> img(size, 0);
  put_header(img, p, s);
  return img;
}

// A machine record that holds only a cartridge: enough for the loader, the
// map and the guest bus.
struct CartMachine {
  Snes snes{};
  CartMachine() { snes.cart = cart_init(&snes); }
  ~CartMachine() { cart_free(snes.cart); }
  CartMachine(const CartMachine &) = delete;
  CartMachine &operator=(const CartMachine &) = delete;
  Cart *cart() { return snes.cart; }
};

// An independent statement of the mirroring rule: the largest power-of-two
// block of the dump stays, the rest is itself mirrored up to that block's
// size, and a whole power-of-two block repeats until the target size.
inline std::vector<uint8_t> mirror_reference(const uint8_t *d, size_t len, size_t target) {
  size_t block = 1;
  while (block * 2 <= len) block *= 2;
  std::vector<uint8_t> out(d, d + block);
  if (len > block) {
    std::vector<uint8_t> tail = mirror_reference(d + block, len - block, block);
    out.insert(out.end(), tail.begin(), tail.end());
  }
  while (out.size() < target) {
    const std::vector<uint8_t> copy = out;
    out.insert(out.end(), copy.begin(), copy.end());
  }
  return out;
}

}  // namespace carttest
