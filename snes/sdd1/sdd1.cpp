// The S-DD1's registers, its bank mapping, the shadows of the machine's DMA
// channel registers and the per-channel decompression the DMA reads from.
#include "snes/sdd1/sdd1_internal.h"
#include "snes/sdd1/sdd1_trace.h"

#include <cstdlib>
#include <cstring>

namespace {

// Frees the block but leaves buffer_valid and the transfer fields alone; callers set those
// themselves.
void drop_channel_buffer(Sdd1Channel &ch) {
  std::free(ch.buffer);
  ch.buffer = nullptr;
  ch.buffer_size = 0;
  ch.position = 0;
}

// Forgets the block and its position yet keeps source and count, so the channel can be armed again
// without rewriting its address registers.
void disarm_shadow(Sdd1Shadow &sh) {
  std::free(sh.buffer);
  sh.buffer = nullptr;
  sh.buffer_size = 0;
  sh.position = 0;
  sh.armed = 0;
}

// Every input byte goes through the bank registers, so a compressed block that crosses a 1 MiB
// boundary continues in whatever the next register maps.
uint8_t read_mapped(const void *context, uint32_t position) {
  return sdd1_mmc_read(static_cast<const Sdd1 *>(context), position);
}

}  // namespace

// The image is referenced, not copied, and must outlive the chip. A null image gets size 0, and
// the mapping functions then answer -1.
Sdd1 *sdd1_create(const uint8_t *rom, uint32_t rom_size, uint8_t *, uint32_t) {
  Sdd1 *chip = static_cast<Sdd1 *>(std::calloc(1, sizeof(Sdd1)));
  if (!chip) return nullptr;
  chip->rom = rom;
  chip->rom_size = rom ? rom_size : 0;
  // calloc has already made every buffer pointer null, which lets the reset free them
  // unconditionally.
  sdd1_reset(chip);
  return chip;
}

void sdd1_reset(Sdd1 *chip) {
  if (!chip) return;
  chip->enable = 0;
  chip->arm = 0;
  // After a reset the upper banks show the first four megabytes in order.
  for (int i = 0; i < 4; i++) chip->bank[i] = uint8_t(i);
  for (Sdd1Channel &ch : chip->channel) {
    // The buffer has to be freed before the struct is overwritten, or its pointer would be lost.
    drop_channel_buffer(ch);
    ch = Sdd1Channel{};
  }
  for (Sdd1Shadow &sh : chip->shadow) {
    disarm_shadow(sh);
    sh = Sdd1Shadow{};
  }
}

void sdd1_destroy(Sdd1 *chip) {
  if (!chip) return;
  for (Sdd1Channel &ch : chip->channel) std::free(ch.buffer);
  for (Sdd1Shadow &sh : chip->shadow) std::free(sh.buffer);
  std::free(chip);
}

void sdd1_sync() {}

uint8_t sdd1_read(Sdd1 *chip, uint16_t address) {
  if (!chip) return 0;
  switch (address) {
    case 0x4800: return chip->enable;
    case 0x4801: return chip->arm;
    case 0x4804: case 0x4805: case 0x4806: case 0x4807: return chip->bank[address - 0x4804];
    default: return 0;
  }
}

void sdd1_write(Sdd1 *chip, uint16_t address, uint8_t value) {
  if (!chip) return;
  sdd1_trace_write(address, value);
  switch (address) {
    case 0x4800: chip->enable = value; break;
    case 0x4801: {
      chip->arm = value;
      // Arming takes the enable bits as they are at this moment. A cleared arm bit throws away a
      // partly read block, while a bit that is set but not enabled leaves its shadow untouched.
      const uint8_t on = uint8_t(value & chip->enable);
      for (int i = 0; i < 8; i++) {
        Sdd1Shadow &sh = chip->shadow[i];
        if (on & (1 << i))
          sh.armed = 1;
        else if (!(value & (1 << i)) && sh.armed)
          disarm_shadow(sh);
      }
      break;
    }
    // The low four bits pick a megabyte and bit 7 is the fold flag used by
    // sdd1_lorom_window_offset; the rest is not kept.
    case 0x4804: case 0x4805: case 0x4806: case 0x4807: chip->bank[address - 0x4804] = value & 0x8F; break;
    default: break;
  }
}

int64_t sdd1_mmc_offset(const Sdd1 *chip, uint32_t address24) {
  if (!chip || !chip->rom) return -1;
  // Address bits 20-21 choose the register. With bank[1] = 5, $D12345 becomes ROM offset 0x512345.
  // Offsets beyond the image give -1 and are not mirrored.
  const uint8_t reg = chip->bank[(address24 >> 20) & 3];
  const uint32_t off = (uint32_t(reg & 0x0F) << 20) | (address24 & 0xFFFFF);
  const int64_t result = off < chip->rom_size ? int64_t(off) : -1;
  sdd1_trace_mmc_map(chip, address24, result);
  return result;
}

uint8_t sdd1_mmc_read(const Sdd1 *chip, uint32_t address24) {
  const int64_t off = sdd1_mmc_offset(chip, address24);
  if (chip) sdd1_trace_mmc_read(chip, address24, off);
  // A non-negative offset implies both chip and ROM are present, so no further check is needed.
  return off >= 0 ? chip->rom[off] : 0;
}

int64_t sdd1_lorom_window_offset(const Sdd1 *chip, uint8_t bank, uint16_t address) {
  if (!chip || !chip->rom || (bank & 0x40) || address < 0x8000) return -1;
  uint32_t number = bank & 0x7F;
  // Banks $20-$3F and $A0-$BF fold onto the first megabyte when bit 7 of
  // their register says so.
  if ((bank & 0x60) == 0x20 && (chip->bank[(bank & 0x80) ? 3 : 1] & 0x80)) number = bank & 0x1F;
  // Each bank contributes 32 KiB: $21:8010 is offset 0x108010, or 0x008010 when folded.
  const uint32_t off = (number << 15) | (address & 0x7FFF);
  return off < chip->rom_size ? int64_t(off) : -1;
}

// Serves S-CPU reads made directly at an armed channel's source address. Every read of that same
// address returns the next decompressed byte. False means the chip does not answer, and `out` is
// then left unwritten.
bool sdd1_cpu_read(Sdd1 *chip, uint32_t address24, uint8_t *out) {
  if (!chip || !out) return false;
  const uint8_t live = chip->enable & chip->arm;
  if (!live) return false;
  address24 &= 0xFFFFFF;
  sdd1_trace_cpu_read(chip, address24);
  for (int i = 0; i < 8; i++) {
    // Channels are tried from 0 upwards, so the lowest one with a matching source wins.
    if (!(live & (1 << i))) continue;
    Sdd1Shadow &sh = chip->shadow[i];
    if (sh.source != address24) continue;
    if (!sh.buffer) {
      // The block's length comes from the channel's count register, which is why it must be
      // written before the first read.
      const uint32_t size = sh.count ? sh.count : 65536;
      sh.buffer = static_cast<uint8_t *>(std::calloc(1, size));
      if (!sh.buffer) return false;
      sh.buffer_size = size;
      sh.position = 0;
      sdd1_decompress_from(read_mapped, chip, address24, sh.buffer, size);
      sdd1_trace_block(i, address24, -1, size, sh.buffer);
    }
    *out = sh.buffer[sh.position++];
    // After the last byte the channel disarms itself, in the shadow and in $4801, so the next read
    // at this address is no longer answered for it.
    if (sh.position >= sh.buffer_size) {
      disarm_shadow(sh);
      chip->arm &= uint8_t(~(1 << i));
    }
    return true;
  }
  return false;
}

void sdd1_dma_channel_write(Sdd1 *chip, uint16_t address, uint8_t value) {
  if (!chip || address < 0x4300 || address > 0x437F) return;
  // Bits 4-6 of the address are the channel: $4325 is register 5 of channel 2. Registers are
  // shadowed whether or not the channel is enabled.
  const int channel = (address >> 4) & 7;
  Sdd1Shadow &sh = chip->shadow[channel];
  if ((address & 0xF) >= 2 && (address & 0xF) <= 6) sdd1_trace_channel_write(channel, address, value);
  switch (address & 0xF) {
    case 0x2: sh.source = (sh.source & 0xFFFF00) | value; break;
    case 0x3: sh.source = (sh.source & 0xFF00FF) | (uint32_t(value) << 8); break;
    case 0x4: sh.source = (sh.source & 0x00FFFF) | (uint32_t(value) << 16); break;
    case 0x5: sh.count = uint16_t((sh.count & 0xFF00) | value); break;
    case 0x6: sh.count = uint16_t((sh.count & 0x00FF) | (value << 8)); break;
    default: break;
  }
}

// Prepares a transfer without decompressing anything; that waits for the first sdd1_dma_get_byte.
// For a channel that is not both enabled and armed nothing changes, so the caller asks
// sdd1_dma_active whether the chip is supplying the data.
void sdd1_dma_init(Sdd1 *chip, int channel, uint32_t source24, uint32_t size) {
  if (!chip || channel < 0 || channel >= 8 || !chip->rom) return;
  if (!((chip->enable & chip->arm) & (1 << channel))) return;
  Sdd1Channel &ch = chip->channel[channel];
  drop_channel_buffer(ch);
  ch.active = 1;
  ch.start = ch.current = source24 & 0xFFFFFF;
  // `remaining` is 32 bits wide so that it can hold 65,536, which a size of 0 means.
  ch.remaining = size ? size : 65536;
  ch.buffer_valid = 0;
}

bool sdd1_dma_active(const Sdd1 *chip, int channel) {
  if (!chip || channel < 0 || channel >= 8) return false;
  const Sdd1Channel &ch = chip->channel[channel];
  return ch.active && ch.remaining;
}

// Decompresses the whole block from `from` into a fresh buffer; false when
// memory runs out.
bool sdd1_fill_channel(Sdd1 *chip, Sdd1Channel &ch, uint32_t from, uint32_t size, uint32_t *end) {
  // buffer_valid is left to the caller, which sets it once this has succeeded.
  drop_channel_buffer(ch);
  ch.buffer = static_cast<uint8_t *>(std::calloc(1, size));
  if (!ch.buffer) return false;
  ch.buffer_size = size;
  const uint32_t stop = sdd1_decompress_from(read_mapped, chip, from, ch.buffer, size);
  if (end) *end = stop;
  return true;
}

uint8_t sdd1_dma_get_byte(Sdd1 *chip, int channel) {
  if (!sdd1_dma_active(chip, channel)) return 0;
  Sdd1Channel &ch = chip->channel[channel];
  if (!ch.buffer_valid) {
    const uint32_t size = ch.remaining < 65536 ? ch.remaining : 65536;
    uint32_t end = ch.current;
    if (!sdd1_fill_channel(chip, ch, ch.current, size, &end)) {
      // Without memory the channel is closed as if finished, so it does not retry on every byte.
      ch.active = 0;
      chip->arm &= uint8_t(~(1 << channel));
      return 0;
    }
    sdd1_trace_block(channel, ch.current, ch.remaining, size, ch.buffer);
    ch.current = end;
    ch.buffer_valid = 1;
    ch.position = 0;
  }
  // The block is capped at 65,536 bytes; a longer transfer reads 0 beyond it.
  const uint8_t v = ch.position < ch.buffer_size ? ch.buffer[ch.position] : 0;
  ch.position++;
  if (--ch.remaining == 0) {
    // The last byte ends the transfer and clears the channel's arm bit, so the game must arm it
    // again for the next one. The buffer stays allocated until it is dropped or the chip is
    // destroyed.
    ch.active = 0;
    chip->arm &= uint8_t(~(1 << channel));
  }
  return v;
}

uint32_t sdd1_dma_src_addr(const Sdd1 *chip, int channel) {
  if (!chip || channel < 0 || channel >= 8) return 0;
  // This is the address the transfer began with; it does not move as bytes are delivered.
  return chip->channel[channel].start;
}
