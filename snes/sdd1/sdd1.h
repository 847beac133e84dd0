// The S-DD1 behind map-type-8 cartridges: four 1 MiB bank registers for the
// upper ROM banks, and a graphics decompressor that answers the DMA reads
// of channels the game enabled and armed, one whole block decompressed at
// the channel's first byte.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

struct Sdd1Channel {
  uint8_t active;
  uint32_t start;      // source at the channel's start (24 bits)
  uint32_t current;    // where the next block would be read from
  uint32_t remaining;  // bytes the channel still delivers
  uint8_t buffer_valid;
  uint8_t *buffer;     // owned: the decompressed block
  uint32_t buffer_size;
  uint32_t position;
};

// What the chip saw written to a machine DMA channel's registers.
struct Sdd1Shadow {
  uint32_t source;  // $43x2-$43x4
  uint16_t count;   // $43x5-$43x6, 0 meaning 65,536
  uint8_t armed;
  uint8_t *buffer;  // owned: a block the S-CPU reads directly
  uint32_t buffer_size;
  uint32_t position;
};

struct Sdd1 {
  uint8_t enable;     // $4800
  uint8_t arm;        // $4801
  uint8_t bank[4];    // $4804-$4807, value & 0x8F
  const uint8_t *rom; // the cartridge's image, not owned
  uint32_t rom_size;
  Sdd1Channel channel[8];
  Sdd1Shadow shadow[8];
};

// Where the decompressor's input comes from: a byte at a 24-bit position.
using Sdd1ByteFn = uint8_t (*)(const void *context, uint32_t position);

// ---- life cycle ----
Sdd1 *sdd1_create(const uint8_t *rom, uint32_t rom_size, uint8_t *save_ram, uint32_t save_ram_size);
void sdd1_reset(Sdd1 *chip);
void sdd1_destroy(Sdd1 *chip);
void sdd1_sync();
void sdd1_saveload(Sdd1 *chip, SaveLoadStream *stream);

// ---- registers and the map ----
uint8_t sdd1_read(Sdd1 *chip, uint16_t address);
void sdd1_write(Sdd1 *chip, uint16_t address, uint8_t value);
uint8_t sdd1_mmc_read(const Sdd1 *chip, uint32_t address24);
int64_t sdd1_mmc_offset(const Sdd1 *chip, uint32_t address24);
int64_t sdd1_lorom_window_offset(const Sdd1 *chip, uint8_t bank, uint16_t address);
bool sdd1_cpu_read(Sdd1 *chip, uint32_t address24, uint8_t *out);

// ---- the machine's DMA ----
void sdd1_dma_channel_write(Sdd1 *chip, uint16_t register_address, uint8_t value);
void sdd1_dma_init(Sdd1 *chip, int channel, uint32_t source24, uint32_t size);
bool sdd1_dma_active(const Sdd1 *chip, int channel);
uint8_t sdd1_dma_get_byte(Sdd1 *chip, int channel);
uint32_t sdd1_dma_src_addr(const Sdd1 *chip, int channel);

// ---- the decompressor ----
extern const uint8_t kSdd1RunCountTable[256];
// Decompresses `length` bytes (0 meaning 65,536) from `start` into `out`;
// returns the input position after the last bit it used.
uint32_t sdd1_decompress_from(Sdd1ByteFn read, const void *context, uint32_t start, uint8_t *out, uint32_t length);
void sdd1_decompress(uint8_t *out, const uint8_t *input, uint32_t length);
uint32_t sdd1_decompress_to_buf(const Sdd1 *chip, uint32_t address24, uint32_t count, uint8_t *out,
                                uint32_t capacity);
uint32_t sdd1_test_decompress(const Sdd1 *chip, uint32_t address24, uint32_t count, uint8_t *out,
                              uint32_t capacity);
