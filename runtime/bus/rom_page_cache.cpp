// Which 256-byte pages are plain ROM for the guest bus.
#include "runtime/bus/rom_page_cache.h"

#include <cstring>

#include "snes/cart/cart.h"

namespace {

// Whether every byte of the page reads straight from the image through the
// guest bus: a LoROM or HiROM map, no work RAM, registers, SRAM or open-bus
// window (for either the cartridge's or the runtime's view of SRAM), no
// overlay window (those keep their probe), and one contiguous run of bytes.
const uint8_t *plain_rom_page(const Cart *cart, uint32_t page) {
  if (!cart || (cart->type != kCartLoRom && cart->type != kCartHiRom)) return nullptr;
  const uint8_t bank = uint8_t(page >> 8);
  const uint16_t start = uint16_t((page & 0xFF) << 8);
  if ((bank & 0xFE) == 0x7E) return nullptr;
  if (start < 0x8000) {
    if (!(bank & 0x40)) return nullptr;
    if (cart->type == kCartLoRom && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0)) return nullptr;
  } else if (cart->type == kCartHiRom && (bank & 0x70) == 0x20 && cart->overlay[bank & 0x0F]) {
    return nullptr;
  }
  Cart *c = const_cast<Cart *>(cart);
  const uint8_t *first = cart_getRomPtr(c, bank, start);
  if (!first || cart_getRomPtr(c, bank, uint16_t(start + 0xFF)) != first + 0xFF) return nullptr;
  return first;
}

}  // namespace

const uint8_t *rom_page_cache_fill(RomPageCache *cache, const Cart *cart, uint32_t page) {
  const uint8_t type = cart ? cart->type : 0;
  if (cache->generation != g_cart_map_generation || cache->cart != cart || cache->type != type) {
    std::memset(cache->tag, 0, sizeof cache->tag);
    cache->generation = g_cart_map_generation;
    cache->cart = cart;
    cache->type = type;
  }
  const uint32_t slot = rom_page_cache_slot(page);
  const uint8_t *p = plain_rom_page(cart, page);
  cache->tag[slot] = page + 1;
  cache->page[slot] = p;
  return p;
}
