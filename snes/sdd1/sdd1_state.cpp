// The S-DD1's saved state: its registers and the eight DMA channel records.
// Decompressed buffers are not part of it; a channel saved in the middle of
// a block gets its buffer back on load from the block's start.
#include <cstdlib>

#include "runtime/state/state_stream.h"
#include "snes/sdd1/sdd1_internal.h"

namespace {

void drop_buffer(Sdd1Channel &ch) {
  std::free(ch.buffer);
  ch.buffer = nullptr;
  ch.buffer_size = 0;
}

// The addresses use 24 of their 32 bits. While a block is being delivered
// the spare top bytes of `start` and `current` carry the read position (low
// byte, high byte), so that a load knows how much of the block went out.
// The stream works both ways: what is transferred is decoded afterwards in
// either direction.
void stream_channel(Sdd1 *chip, SaveLoadStream *s, Sdd1Channel &ch) {
  const bool mid_block = ch.active && ch.buffer_valid;
  uint32_t start = ch.start & 0xFFFFFF, current = ch.current & 0xFFFFFF;
  if (mid_block) {
    start |= (ch.position & 0xFF) << 24;
    current |= ((ch.position >> 8) & 0xFF) << 24;
  }
  sl_value(s, ch.active);
  sl_value(s, start);
  sl_value(s, current);
  sl_value(s, ch.remaining);
  sl_value(s, ch.buffer_valid);
  const uint32_t delivered = (start >> 24) | ((current >> 24) << 8);
  ch.start = start & 0xFFFFFF;
  ch.current = current & 0xFFFFFF;
  if (!ch.active || !ch.buffer_valid || !ch.remaining) {
    drop_buffer(ch);
    ch.buffer_valid = 0;
    ch.position = 0;
    return;
  }
  const uint32_t block = delivered + ch.remaining;
  // Saving (or loading the state the chip already holds) keeps the buffer.
  if (ch.buffer && ch.buffer_size == block && ch.position == delivered) return;
  // A block saved half-delivered: its current position has already moved
  // past the block, so the buffer is decompressed again from the block's
  // start and what was already delivered is skipped.
  if (block > 65536 || !chip->rom || !sdd1_fill_channel(chip, ch, ch.start, block, nullptr)) {
    drop_buffer(ch);
    ch.buffer_valid = 0;
    ch.position = 0;
    return;
  }
  ch.position = delivered;
}

}  // namespace

void sdd1_saveload(Sdd1 *chip, SaveLoadStream *stream) {
  if (!chip || !stream) return;
  sl_value(stream, chip->enable);
  sl_value(stream, chip->arm);
  for (uint8_t &b : chip->bank) sl_value(stream, b);
  for (Sdd1Channel &ch : chip->channel) stream_channel(chip, stream, ch);
}
