// The cartridge: ROM image, battery SRAM, overlay windows and the map that
// answers every CPU access the machine does not claim itself.
//
// The record is plain; readers use its fields directly (`rom`, `rom_size`,
// `rom_length`, `sram`, `sram_size`). A machine without a ROM still gets a
// battery RAM through cart_load(cart, kCartNone, nullptr, 0, bytes).
#pragma once
#include <cstddef>
#include <cstdint>

struct Snes;
struct SaveLoadStream;
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

// Map types. Types 3 to 8 need a coprocessor behind the cartridge; the
// loader refuses those whose chip is not built, and the map treats them as
// unmapped.
enum CartType : uint8_t {
  kCartNone = 0,
  kCartLoRom = 1,
  kCartHiRom = 2,
  kCartSuperFx = 3,
  kCartCx4 = 4,
  kCartDsp1 = 5,
  kCartDsp1HiRom = 6,
  kCartSa1 = 7,
  kCartSdd1 = 8,
};

constexpr int kCartOverlayBanks = 16;            // HiROM banks $20-$2F (and $A0-$AF)
constexpr uint32_t kCartOverlaySize = 0x8000;    // each window covers $8000-$FFFF
constexpr uint32_t kCartMinRomSize = 0x8000;
constexpr uint32_t kCartMaxRomSize = 0x800000;   // 8 MiB: the largest image the maps take
constexpr uint32_t kCartMaxSramSize = 0x80000;   // 512 KiB: all a LoROM or HiROM SRAM window reaches

struct Cart {
  Snes *machine;
  uint8_t type;                      // CartType
  uint8_t *rom;                      // owned, mirrored to a power of two by the loader
  uint32_t rom_size;
  uint8_t *overlay[kCartOverlayBanks];  // caller-owned 32 KiB windows, null = none
  uint32_t rom_length;               // dump length before mirroring (copier header stripped)
  uint8_t *sram;                     // owned, zero-filled at load; null when sram_size is 0
  uint32_t sram_size;
  const uint64_t *clock_source;      // master clock the coprocessor catch-up reads
  uint32_t cpu_bus_address;          // last 24-bit address the guest CPU touched
  SuperFx *superfx;
  Cx4 *cx4;
  Dsp1 *dsp1;
  Sa1 *sa1;
  Sdd1 *sdd1;
};

// Counts every change of the map; dispatch caches compare it.
extern uint32_t g_cart_map_generation;

// "unknown", "lorom", "hirom", "superfx", "cx4", "dsp1", "dsp1_hirom", "sa1",
// "sdd1"; "unknown" for 0 and anything above 8.
const char *cart_type_name(uint32_t type);

// ---- life cycle ----
// A zeroed cartridge whose clock source is the machine's master clock; null
// when memory runs out.
Cart *cart_init(Snes *machine);
void cart_free(Cart *cart);
void cart_reset(Cart *cart);
// Replaces the cartridge with a copy of `image` and `sram_size` zeroed bytes
// of SRAM. Refuses (false, cartridge unchanged, "[cart]" message on stderr)
// a coprocessor type whose chip is not built, a ROM above kCartMaxRomSize, SRAM above
// kCartMaxSramSize, or memory that cannot be had.
bool cart_load(Cart *cart, uint8_t type, const uint8_t *image, uint32_t size, uint32_t sram_size);
void cart_saveload(Cart *cart, SaveLoadStream *stream);

// ---- the map ----
uint8_t cart_read(Cart *cart, uint8_t bank, uint16_t address);
void cart_write(Cart *cart, uint8_t bank, uint16_t address, uint8_t value);
// The ROM (or overlay) byte behind a CPU address; null where the address is
// not plain ROM.
uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t address);

// ---- run-time changes ----
// Brings the coprocessors behind the cartridge up to the master clock. The
// CPU side calls it after every instruction, so a cartridge without a chip
// returns inline.
void cart_sync_coprocessor_chips(Cart *cart, uint64_t master_clock);
inline bool cart_has_coprocessors(const Cart *cart) {
  return cart && (cart->superfx || cart->cx4 || cart->dsp1 || cart->sa1 || cart->sdd1);
}
inline void cart_sync_coprocessors(Cart *cart, uint64_t master_clock) {
  if (cart_has_coprocessors(cart)) cart_sync_coprocessor_chips(cart, master_clock);
}
void cart_set_master_clock_source(Cart *cart, const uint64_t *source);
[[gnu::always_inline]] inline void cart_note_cpu_bus(Cart *cart, uint8_t bank, uint16_t address) {
  if (cart) cart->cpu_bus_address = (uint32_t(bank) << 16) | address;
}
// The same for a 24-bit address (the bits above are not the bus's).
// cart_note_cpu_bus_of: for the cartridge of a live machine, which always
// has one.
[[gnu::always_inline]] inline void cart_note_cpu_bus_of(Cart &cart, uint32_t address24) {
  cart.cpu_bus_address = address24 & 0xFFFFFF;
}
[[gnu::always_inline]] inline void cart_note_cpu_bus(Cart *cart, uint32_t address24) {
  if (cart) cart_note_cpu_bus_of(*cart, address24);
}
// Installs (or with null removes) the 32 KiB window for HiROM bank $20 + index.
void cart_set_overlay_bank(Cart *cart, int index, uint8_t *buffer);
// HiROM only: swaps in a copy of a 1-byte to 8 MiB image.
bool cart_replace_rom(Cart *cart, const uint8_t *image, size_t size);

// ---- loading a dump ----
// Finds the internal header, strips a copier header, decides the map type,
// mirrors the image to a power of two, sizes SRAM and loads the cartridge.
bool snes_loadRom(Snes *machine, const uint8_t *data, size_t length);
