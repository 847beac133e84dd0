// Steps of the ROM loader, visible for the cartridge's own tests.
#pragma once
#include <cstddef>
#include <cstdint>

struct CartHeader;

// Map type for the chosen header (1..8), or -1 after a "Failed to load rom"
// message for a board that cannot be mapped.
int cart_detect_type(const CartHeader &h);
// The coprocessor a map type needs while that chip is not built ("SA-1",
// ...); null for LoROM, HiROM and the built chips (SuperFX).
const char *cart_coprocessor_name(uint32_t type);
// Smallest power of two holding the dump, at least 32 KiB.
uint32_t cart_mirrored_size(size_t length);
// Fills image[length..size) by repeating the dump's tail.
void cart_mirror_fill(uint8_t *image, size_t length, uint32_t size);
// SRAM bytes for a map type from the header and the plug-ins' request.
uint32_t cart_choose_sram_size(int type, const CartHeader &h);
