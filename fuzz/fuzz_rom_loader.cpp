// libFuzzer target: a ROM dump through the loader, then a sweep of the
// cartridge map over the loaded image. The loader must refuse or load
// cleanly; the map must never reach outside its buffers.
//
// An input of at least the smallest ROM size is the dump itself. A shorter
// one (what the fuzzer makes at its default lengths) describes a dump, so
// that the header choice, the chip and map types and the mirroring are
// reached: byte 0 options (bits 0-3 image size, bit 4 a copier header in
// front, bits 5-6 extra blocks for sizes that are not a power of two,
// bit 7 a plug-in SRAM request), then up to 64 bytes put at every header
// place the size has (LoROM, HiROM, ExHiROM), then the rest, repeated over
// the whole image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "modruntime/mod_plugins_c.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/cart/cart_header.h"
#include "snes/machine/snes.h"

namespace {

Snes s_snes;
volatile unsigned s_sink;  // keeps the sweep's reads from being optimised away

// Image sizes as shifts of 32 KiB; the big one (4 MiB, where the extra
// blocks are 64 KiB so that the ExHiROM header place is reached) comes
// seldom, as it takes a hundred times longer to load.
constexpr uint8_t kSizeShift[16] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 4, 5, 7};
constexpr uint32_t kHeaderPlaces[] = {0x7FB0, 0xFFB0, 0x40FFB0};
constexpr size_t kHeaderBytes = 64;

std::vector<uint8_t> described_dump(const uint8_t *data, size_t size) {
  const uint8_t opt = data[0];
  const uint8_t shift = kSizeShift[opt & 15];
  const size_t rom = (size_t(kCartMinRomSize) << shift) + size_t((opt >> 5) & 3) * (shift == 7 ? 0x10000 : 0x1000);
  const size_t front = (opt & 0x10) ? kCartCopierHeaderSize : 0;
  std::vector<uint8_t> dump(front + rom, 0);
  const uint8_t *header = data + 1;
  const size_t header_n = std::min(size - 1, kHeaderBytes);
  const uint8_t *rest = header + header_n;
  const size_t rest_n = size - 1 - header_n;
  if (rest_n > 0) {
    // The rest, then the filled part copied onto what follows it, doubling.
    uint8_t *image = dump.data() + front;
    size_t filled = std::min(rest_n, rom);
    std::copy(rest, rest + filled, image);
    for (; filled < rom; filled *= 2) std::copy(image, image + std::min(filled, rom - filled), image + filled);
  }
  for (uint32_t at : kHeaderPlaces)
    if (at + header_n <= rom) std::copy(header, header + header_n, dump.begin() + long(front + at));
  return dump;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The loader reports every image on standard output; keep the run quiet.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  s_snes.cart = cart_init(&s_snes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Cart *cart = s_snes.cart;
  if (!cart) return 0;
  // The first byte, when present, picks a plug-in SRAM request so that the
  // synthetic-size path is reached too.
  snes_mod_hooks_clear_for_tests();
  if (size > 0 && (data[0] & 0x80)) snes_mod_request_synthetic_sram_c(1024u << (data[0] & 7));
  if (size == 0) return 0;
  std::vector<uint8_t> dump;
  if (size < kCartMinRomSize) {
    dump = described_dump(data, size);
    data = dump.data();
    size = dump.size();
  }
  if (!snes_loadRom(&s_snes, data, size)) return 0;
  // Every bank at a spread of addresses, SRAM windows included.
  static const uint16_t kAddrs[] = {0x0000, 0x1FFF, 0x5FFF, 0x6000, 0x7FFF, 0x8000, 0xFFC0, 0xFFFF};
  unsigned sum = 0;
  for (unsigned bank = 0; bank < 256; bank++) {
    for (uint16_t a : kAddrs) {
      cart_write(cart, uint8_t(bank), a, uint8_t(bank));
      sum += cart_read(cart, uint8_t(bank), a);
      if (const uint8_t *p = cart_getRomPtr(cart, uint8_t(bank), a)) sum += *p;
    }
  }
  s_sink = sum;
  return 0;
}
