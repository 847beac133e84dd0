// A small cache of plain-ROM pages for the bus hot paths. A "plain" page is
// 256 bytes of a LoROM or HiROM image that every CPU read reaches directly:
// no work RAM, register, SRAM, open-bus or overlay window anywhere in it,
// and contiguous in the image. A read there has no effect besides the
// cartridge's bus note and the open-bus byte, so the hot paths read the byte
// straight from the cached page instead of asking the cartridge map twice.
//
// Each user keeps its own cache (a file static); a cache empties itself when
// the cartridge map changes (g_cart_map_generation), another cartridge
// answers or the cartridge's map type changes.
#pragma once
#include <cstdint>

#include "snes/cart/cart.h"

struct RomPageCache {
  static constexpr uint32_t kSlots = 256;
  uint32_t generation = 0;
  const Cart *cart = nullptr;
  uint8_t type = 0;
  uint32_t tag[kSlots] = {};  // page (24-bit address >> 8) + 1; 0 = empty
  const uint8_t *page[kSlots] = {};  // start of the page's bytes, null = not plain ROM
};

// The plain-ROM page that holds page number `page` (address >> 8), or null.
// Looks the page up in the cartridge map and stores the answer.
const uint8_t *rom_page_cache_fill(RomPageCache *cache, const Cart *cart, uint32_t page);

inline uint32_t rom_page_cache_slot(uint32_t page) { return (page ^ (page >> 7)) & (RomPageCache::kSlots - 1); }

// Whether the cache holds an answer for the page of a 24-bit address; when
// it does, *page_out is the page's bytes or null (not plain ROM). `cart` is
// not null.
[[gnu::always_inline]] inline bool rom_page_cache_lookup(const RomPageCache *cache, const Cart *cart, uint32_t address24,
                                  const uint8_t **page_out) {
  const uint32_t page = address24 >> 8;
  const uint32_t slot = rom_page_cache_slot(page);
  if (cache->tag[slot] != page + 1 || cache->generation != g_cart_map_generation || cache->cart != cart ||
      cache->type != cart->type)
    return false;
  *page_out = cache->page[slot];
  return true;
}

// The byte pointer of a 24-bit address when it lies in a plain-ROM page,
// else null. `cart` is not null.
inline const uint8_t *rom_page_cache_byte(RomPageCache *cache, const Cart *cart, uint32_t address24) {
  const uint8_t *p;
  if (!rom_page_cache_lookup(cache, cart, address24, &p)) p = rom_page_cache_fill(cache, cart, address24 >> 8);
  return p ? p + (address24 & 0xFF) : nullptr;
}
