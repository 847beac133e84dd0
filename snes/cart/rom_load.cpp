// Turning a user's ROM dump into a cartridge: header choice, copier header,
// map type, mirroring and the SRAM size.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modruntime/mod_plugins_c.h"
#include "snes/cart/cart.h"
#include "snes/cart/cart_chips.h"
#include "snes/cart/cart_header.h"
#include "snes/cart/cart_load_detail.h"
#include "snes/machine/snes.h"

namespace {

// The name is always terminated, so a prefix longer than the name simply fails to match.
bool name_starts(const CartHeader &h, const char *prefix) {
  return std::strncmp(h.name, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

const char *cart_coprocessor_name(uint32_t type) {
  switch (type) {
    case kCartSuperFx: return "SuperFX";
    case kCartCx4: return "CX4";
    case kCartDsp1:
    case kCartDsp1HiRom: return "DSP-1";
    case kCartSa1: return "SA-1";
    case kCartSdd1: return "S-DD1";
    default: return nullptr;
  }
}

// Starts from the LoROM or HiROM guess of the header's position, lets the coprocessor nibble
// replace it, and tests for S-DD1 last so that a match there overrides the rest.
int cart_detect_type(const CartHeader &h) {
  int type = h.base_type;
  switch (h.coprocessor) {
    case 0:
      if (h.chips == 3 || h.chips == 5) {
        // The LoROM board is known by its header bytes alone, while the HiROM board also needs its
        // exact title. Header names always hold 21 characters, so the trailing spaces in that
        // comparison are part of the match.
        if (h.speed == 2 && h.map == 0 && h.chips == 3) {
          type = kCartDsp1;
        } else if (std::strcmp(h.name, "SUPER MARIO KART     ") == 0 && h.speed == 3 && h.map == 1 &&
                   h.chips == 5) {
          type = kCartDsp1HiRom;
        } else {
          std::printf("Failed to load rom: unsupported NEC DSP board (map=%x, cartridge type=%02x)\n",
                      (h.speed << 4) | h.map, h.chips);
          return -1;
        }
      }
      break;
    case 1: type = kCartSuperFx; break;
    case 3: type = kCartSa1; break;
    // The sub-type is read only for header versions 2 and 3; in a version 1 header it stays 0 and
    // cannot select the CX4. Other sub-types just warn and keep the base type, so loading
    // continues.
    case 15:
      if (h.extra_coprocessor == 0x10)
        type = kCartCx4;
      else
        std::printf("Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) \xE2\x80\x94 its register window "
                    "is unbacked; expect off-rails reads.\n",
                    h.extra_coprocessor);
      break;
    default: break;
  }
  // This must stay ahead of the S-DD1 assignment, whose map type is 8 and would be refused here.
  if (type >= 8) {
    std::printf("Failed to load rom: unsupported type (%d)\n", type);
    return -1;
  }
  if (name_starts(h, "STAR OCEAN") || name_starts(h, "STREET FIGHTER ALPHA2") ||
      name_starts(h, "STREET FIGHTER ZERO2") ||
      (h.coprocessor == 4 && (h.chips == 3 || h.chips == 5) && h.maker == 0x33))
    type = kCartSdd1;
  return type;
}

// A dump of 1,200,000 bytes gives 2,097,152. The caller must bound the length first: above 2 GiB
// the shift would wrap to 0 and the loop would never end.
uint32_t cart_mirrored_size(size_t length) {
  uint32_t size = kCartMinRomSize;
  while (size < length) size <<= 1;
  return size;
}

void cart_mirror_fill(uint8_t *image, size_t length, uint32_t size) {
  // Repeat the dump's tail: each set bit of the filled length marks a chunk
  // that is copied forward until the image is a whole power of two. Adding
  // the chunk clears its bit, so the fill never passes `size`.
  size_t filled = length;
  // A $280000-byte dump for a $400000 image first copies its last $80000 bytes, reaching $300000,
  // then the last $100000, reaching $400000. Source and target touch but never overlap, so memcpy
  // will do.
  for (size_t b = 1; filled < size; b <<= 1) {
    if (filled & b) {
      std::memcpy(image + filled, image + filled - b, b);
      filled += b;
    }
  }
}

uint32_t cart_choose_sram_size(int type, const CartHeader &h) {
  const uint32_t synthetic = snes_mod_runtime_synthetic_sram_size_c();
  switch (type) {
    case kCartSuperFx:
      if (h.header_version == 3 && h.extra_ram_size >= 1025 && h.extra_ram_size <= 262144) return h.extra_ram_size;
      // A size byte of 0 decodes to 1024, so only larger values count as a size the header really
      // states.
      return h.ram_size > 1024 ? h.ram_size : 65536;
    case kCartCx4: return synthetic;
    case kCartDsp1:
    case kCartDsp1HiRom:
    case kCartSa1:
    case kCartSdd1: return h.ram_size > 1024 ? h.ram_size : synthetic;
    // Size bytes 22 to 31 shift the 1024 out of the 32-bit field and decode to 0, which also falls
    // back to the plug-ins' request.
    default: return (h.chips == 0 || h.ram_size == 0) ? synthetic : h.ram_size;
  }
}

bool snes_loadRom(Snes *machine, const uint8_t *data, size_t length) {
  if (length < kCartMinRomSize) {
    std::printf("Failed to load rom: rom to small (%d bytes)\n", int(length));
    return false;
  }
  if (!machine || !machine->cart || !data) {
    std::fprintf(stderr, "[cart] no machine or no data to load the ROM into\n");
    return false;
  }
  CartHeader headers[4];
  const int best = cart_choose_header(data, length, headers);
  const CartHeader &h = headers[best];
  // The odd candidates sit behind a copier header. Skipping its 512 bytes here makes the size
  // checks, the mirroring and the copy work on ROM bytes alone.
  if (best == 1 || best == 3) {
    data += kCartCopierHeaderSize;
    length -= kCartCopierHeaderSize;
  }
  const int type = cart_detect_type(h);
  if (type < 0) return false;
  std::printf("[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", h.name, h.coprocessor, h.chips,
              h.maker, type);
  // Plain LoROM and HiROM have no name and pass. A chip type listed in cart_coprocessor_name but
  // not in cart_chip_modelled is refused before anything is allocated.
  if (const char *chip = cart_coprocessor_name(type); chip && !cart_chip_modelled(type)) {
    std::fprintf(stderr, "[cart] this cartridge needs the %s coprocessor, which is not supported\n", chip);
    return false;
  }
  if (length > kCartMaxRomSize) {
    std::fprintf(stderr, "[cart] ROM image too large (%zu bytes; at most %u)\n", length, kCartMaxRomSize);
    return false;
  }
  uint32_t sram_size = cart_choose_sram_size(type, h);
  if (sram_size > kCartMaxSramSize) {
    std::fprintf(stderr, "[cart] header asks for %u bytes of SRAM; the map reaches %u, using that\n", sram_size,
                 kCartMaxSramSize);
    sram_size = kCartMaxSramSize;
  }

  const uint32_t size = cart_mirrored_size(length);
  uint8_t *image = static_cast<uint8_t *>(std::malloc(size));
  if (!image) {
    std::fprintf(stderr, "[cart] out of memory for a %u-byte ROM image\n", size);
    return false;
  }
  std::memcpy(image, data, length);
  cart_mirror_fill(image, length, size);
  const bool ok = cart_load(machine->cart, uint8_t(type), image, size, sram_size);
  // The image is freed whether or not the load worked, so cart_load must not keep a pointer into
  // it.
  std::free(image);
  if (!ok) return false;
  // Records the dump's own length, without copier header or mirrored fill, and only once the load
  // has succeeded.
  machine->cart->rom_length = uint32_t(length);
  return true;
}
