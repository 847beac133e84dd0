// Cartridge record life cycle, loading, overlay windows and its state block.
#include "snes/cart/cart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/rtl/rtl.h"
#include "runtime/state/state_stream.h"
#include "snes/cart/cart_load_detail.h"
#include "snes/machine/snes.h"
#include "snes/cart/cart_chips.h"

// Manages the life of a cartridge record and the ROM and SRAM buffers it owns. A load builds the
// new buffers and chips to one side and retires the old ones once nothing more can fail, so a
// refused load changes nothing. Wherever a buffer is freed or swapped, the runtime's global views
// are moved first. Loading, freeing, resetting and changing a window or the ROM also step the map
// generation, which tells dispatch caches that their view of the map is stale.
uint32_t g_cart_map_generation;

namespace {

// The runtime keeps its own views of the image and the battery RAM (g_rom,
// g_sram, g_sram_size). When this cartridge swaps or frees a buffer those
// views point at, they follow, so that no reader is left on freed memory.
void retarget_runtime_views(const uint8_t *old_rom, uint8_t *new_rom, const uint8_t *old_sram, uint8_t *new_sram,
                            uint32_t new_sram_size) {
  // A null old pointer matches nothing, so a first load does not claim globals that are still
  // null.
  if (old_rom && g_rom == old_rom) g_rom = new_rom;
  if (old_sram && g_sram == old_sram) {
    g_sram = new_sram;
    g_sram_size = new_sram_size;
  }
}

}  // namespace

const char *cart_type_name(uint32_t type) {
  // Indexed directly by CartType value, so the order must follow the enum; 9 and above fail the
  // bound check.
  static const char *const kNames[] = {"unknown", "lorom", "hirom", "superfx", "cx4",
                                       "dsp1",    "dsp1_hirom", "sa1", "sdd1"};
  return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "unknown";
}

Cart *cart_init(Snes *machine) {
  // Zeroing matters: the first load passes the null buffers to the view update and to free, which
  // both accept null.
  Cart *cart = static_cast<Cart *>(std::calloc(1, sizeof(Cart)));
  if (!cart) return nullptr;
  cart->machine = machine;
  // Points into the machine's record, so it is valid only while that machine lives.
  cart->clock_source = machine ? &machine->master_clock : nullptr;
  return cart;
}

void cart_free(Cart *cart) {
  if (!cart) return;
  g_cart_map_generation++;
  // The chips were created over these buffers, so they go before the buffers do.
  cart_destroy_modelled_chips(cart);
  retarget_runtime_views(cart->rom, nullptr, cart->sram, nullptr, 0);
  std::free(cart->rom);
  std::free(cart->sram);
  std::free(cart);
}

// SRAM, ROM and overlay windows survive a reset; only the chips are reset.
void cart_reset(Cart *cart) {
  if (!cart) return;
  g_cart_map_generation++;
  cart_reset_modelled_chips(cart);
}

bool cart_load(Cart *cart, uint8_t type, const uint8_t *image, uint32_t size, uint32_t sram_size) {
  if (!cart) return false;
  if (const char *chip = cart_coprocessor_name(type); chip && !cart_chip_modelled(type)) {
    std::fprintf(stderr, "[cart] this cartridge needs the %s coprocessor, which is not supported\n", chip);
    return false;
  }
  if (type > kCartSdd1) {
    std::fprintf(stderr, "[cart] unknown map type %d\n", type);
    return false;
  }
  // A null image passes only with size 0, which leaves the cartridge without a ROM.
  if (size > kCartMaxRomSize || (size > 0 && !image)) {
    std::fprintf(stderr, "[cart] refusing a %u-byte ROM image (at most %u)\n", size, kCartMaxRomSize);
    return false;
  }
  if (sram_size > kCartMaxSramSize) {
    std::fprintf(stderr, "[cart] refusing %u bytes of SRAM (at most %u)\n", sram_size, kCartMaxSramSize);
    return false;
  }
  // Allocate first so that a failure leaves the old cartridge intact.
  uint8_t *rom = nullptr;
  uint8_t *sram = nullptr;
  if (size > 0) {
    rom = static_cast<uint8_t *>(std::malloc(size));
    if (!rom) {
      std::fprintf(stderr, "[cart] out of memory for a %u-byte ROM\n", size);
      return false;
    }
    std::memcpy(rom, image, size);
  }
  if (sram_size > 0) {
    sram = static_cast<uint8_t *>(std::calloc(1, sram_size));
    if (!sram) {
      std::free(rom);
      std::fprintf(stderr, "[cart] out of memory for %u bytes of SRAM\n", sram_size);
      return false;
    }
  }
  CartChips chips;
  // Built in a local set over the new buffers, so the old chips keep working if this fails.
  if (!cart_create_chips(&chips, type, rom, size, sram, sram_size)) {
    std::free(rom);
    std::free(sram);
    std::fprintf(stderr, "[cart] the %s coprocessor could not be set up; cartridge not loaded\n",
                 cart_coprocessor_name(type));
    return false;
  }
  g_cart_map_generation++;
  cart_destroy_modelled_chips(cart);
  cart_install_chips(cart, chips);
  cart->type = type;
  // Must run while the record still holds the old pointers, as those are what the globals are
  // compared with.
  retarget_runtime_views(cart->rom, rom, cart->sram, sram, sram_size);
  std::free(cart->rom);
  std::free(cart->sram);
  cart->rom = rom;
  cart->rom_size = size;
  cart->rom_length = size;
  cart->sram = sram;
  cart->sram_size = sram_size;
  return true;
}

void cart_saveload(Cart *cart, SaveLoadStream *stream) {
  if (!cart) return;
  // No size is written here, so a state has to be loaded into a cartridge with the same SRAM size.
  if (cart->sram && cart->sram_size) sl_bytes(stream, cart->sram, cart->sram_size);
  cart_saveload_modelled_chips(cart, stream);
}

void cart_sync_coprocessor_chips(Cart *cart, uint64_t master_clock) {
  if (cart) cart_sync_modelled_chips(cart, master_clock);
}

void cart_set_master_clock_source(Cart *cart, const uint64_t *source) {
  if (cart) cart->clock_source = source;
}

void cart_set_overlay_bank(Cart *cart, int index, uint8_t *buffer) {
  if (!cart || index < 0 || index >= kCartOverlayBanks) return;
  // The buffer is neither copied nor freed here, so the caller must keep it alive until the window
  // is removed.
  cart->overlay[index] = buffer;
  g_cart_map_generation++;
}

bool cart_replace_rom(Cart *cart, const uint8_t *image, size_t size) {
  // Limited to plain HiROM, where no coprocessor was set up over the old ROM pointer.
  if (!cart || !image || cart->type != kCartHiRom || size < 1 || size > kCartMaxRomSize) return false;
  uint8_t *rom = static_cast<uint8_t *>(std::malloc(size));
  if (!rom) return false;
  std::memcpy(rom, image, size);
  // The null SRAM arguments leave that view and its size alone.
  retarget_runtime_views(cart->rom, rom, nullptr, nullptr, 0);
  std::free(cart->rom);
  cart->rom = rom;
  cart->rom_size = uint32_t(size);
  g_cart_map_generation++;
  return true;
}
