// Internal header reading and the plausibility score that picks among the
// candidate positions.
#include "snes/cart/cart_header.h"

#include <cstring>

namespace {

void copy_filtered(char *dst, const uint8_t *src, int count) {
  for (int i = 0; i < count; i++) {
    const uint8_t c = src[i];
    dst[i] = (c >= 0x20 && c <= 0x7E) ? char(c) : '.';
  }
  dst[count] = '\0';
}

// Size bytes are shift counts; a corrupt byte must not become an undefined
// shift, so the count wraps at 32 like the 32-bit field it fills.
uint32_t kib_shift(uint8_t count) { return 1024u << (count & 31); }

const uint32_t kCandidates[4] = {kCartHeaderLoRom, kCartHeaderLoRomCopier, kCartHeaderHiRom,
                                 kCartHeaderHiRomCopier};

}  // namespace

void readHeader(const uint8_t *data, size_t length, uint32_t p, CartHeader *out) {
  CartHeader h{};
  const uint8_t *r = data + p;
  h.maker = r[0x1A];
  h.header_version = 1;
  if (h.maker == 0x33)
    h.header_version = 3;
  else if (r[0x14] == 0)
    h.header_version = 2;
  copy_filtered(h.name, r, 21);
  h.speed = r[0x15] >> 4;
  h.map = r[0x15] & 0x0F;
  h.coprocessor = r[0x16] >> 4;
  h.chips = r[0x16] & 0x0F;
  h.rom_size = kib_shift(r[0x17]);
  h.ram_size = kib_shift(r[0x18]);
  h.region = r[0x19];
  h.version = r[0x1B];
  h.checksum_complement = uint16_t(r[0x1C] | (r[0x1D] << 8));
  h.checksum = uint16_t(r[0x1E] | (r[0x1F] << 8));
  if (h.header_version == 3) {
    copy_filtered(h.maker_code, r - 0x10, 2);
    copy_filtered(h.game_code, r - 0x0E, 4);
    h.flash_size = kib_shift(r[-4]);
    h.extra_ram_size = kib_shift(r[-3]);
    h.special_version = r[-2];
  }
  if (h.header_version >= 2) h.extra_coprocessor = r[-1];
  h.pal = (h.region >= 2 && h.region <= 12) || h.region == 0x11;
  h.base_type = p < 0x9000 ? 1 : 2;

  int score = 0;
  score += (h.map <= 3 || h.map == 5) ? 5 : -2;
  score += (h.speed == 2 || h.speed == 3) ? 5 : -4;
  score += (h.coprocessor <= 5 || h.coprocessor >= 14) ? 5 : -2;
  score += (h.chips <= 6 || h.chips == 9 || h.chips == 10) ? 5 : -2;
  score += h.region <= 0x14 ? 5 : -2;
  score += (uint32_t(h.checksum) + h.checksum_complement == 0xFFFF) ? 8 : -6;
  const uint16_t reset = uint16_t(r[0x3C] | (r[0x3D] << 8));
  score += reset >= 0x8000 ? 8 : -20;
  // The first opcode the reset vector lands on: real programs open with
  // SEI/CLC or a jump, padding and garbage look like BRK or $FF.
  const size_t op_pos = size_t(p) - 0x7FC0 + (reset & 0x7FFF);
  uint8_t op = 0xFF;
  if (op_pos < length)
    op = data[op_pos];
  else
    score -= 14;
  if (op == 0x78 || op == 0x18)
    score += 6;
  else if (op == 0x4C || op == 0x5C || op == 0x9C)
    score += 3;
  else if (op == 0x00 || op == 0xFF || op == 0xDB)
    score -= 6;
  h.score = int16_t(score);
  *out = h;
}

int cart_pick_header(const CartHeader headers[4]) {
  int best = 0;
  int best_score = headers[0].score < 0 ? 0 : headers[0].score;
  for (int i = 1; i < 4; i++) {
    if (headers[i].score > best_score) {
      best = i;
      best_score = headers[i].score;
    }
  }
  return best;
}

int cart_choose_header(const uint8_t *data, size_t length, CartHeader headers[4]) {
  // Each candidate needs its whole 64-byte header block inside the dump.
  const size_t needed[4] = {0x8000, 0x8200, 0x10000, 0x10200};
  for (int i = 0; i < 4; i++) {
    headers[i] = CartHeader{};
    headers[i].score = kCartHeaderUnscored;
    if (length >= needed[i]) readHeader(data, length, kCandidates[i], &headers[i]);
  }
  return cart_pick_header(headers);
}
