// The S-DD1's decompressor: Golomb-coded run lengths feed eight bits
// generators, a probability estimator over 32 contexts picks the generator
// of each bit, a context model chooses bit-planes and contexts, and the
// output logic assembles planar or linear bytes.
#include <array>
#include <cstdlib>
#include <cstring>

#include <cstdio>

#include "snes/sdd1/sdd1.h"
#include "snes/sdd1/sdd1_trace.h"

namespace {

// One state of the estimator: the generator it uses, and the states that follow a run ending in an
// MPS or in an LPS.
struct Evolution {
  uint8_t code, next_mps, next_lps;
};

// States 1-24 form a ladder: MPS runs climb towards longer codes and LPS runs step back. State 0
// is the start and leads to 25-32, a fast track whose code grows with every MPS run and which
// drops into the ladder at the first LPS or after state 32.
constexpr Evolution kEvolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// Entry i >= 1: the k-bit reversal of the low k bits of NOT i, k being the
// index of i's highest set bit.
constexpr std::array<uint8_t, 256> make_run_counts() {
  std::array<uint8_t, 256> t{};
  // Entry 0 has no highest set bit and stays 0; the search for k below would not end properly on
  // it.
  for (int i = 1; i < 256; i++) {
    int k = 7;
    while (!(i >> k)) k--;
    // For i = 5 (binary 101) k is 2, the inverted low bits are 10, and reversed they give 01, a
    // count of 1.
    const int low = ~i & ((1 << k) - 1);
    int rev = 0;
    for (int b = 0; b < k; b++) rev |= ((low >> b) & 1) << (k - 1 - b);
    t[i] = uint8_t(rev);
  }
  return t;
}

constexpr std::array<uint8_t, 256> kRunCounts = make_run_counts();

// All the state of one block. The eight generators share a single input position, so their
// codewords lie in the stream in the order in which the generators run empty. Zero-initialising it
// gives every context state 0 with MPS 0 and every generator an empty run.
struct Decoder {
  Sdd1ByteFn read;
  const void *context;
  uint32_t byte_ptr;
  // Bits already used in the byte at byte_ptr, 0-7 between codewords.
  uint8_t bit_count;
  // The run each generator still has to deliver: this many MPS bits, then one LPS if lps_ind is
  // set.
  uint8_t mps_count[8];
  uint8_t lps_ind[8];
  uint8_t status[32];
  uint8_t mps[32];
  uint8_t bitplane_type;
  uint8_t context_bits;
  uint8_t bitplane;
  // The latest 16 bits of each plane, newest in bit 0.
  uint16_t prev_bits[8];
  uint16_t bit_number;
  bool trace;  // the per-bit lines

  uint8_t byte_at(uint32_t p) const { return read(context, p & 0xFFFFFF); }

  // Reads one codeword for generator `code`. A leading 0 is the whole codeword and means 2^code
  // MPS bits with no LPS. A leading 1 is followed by `code` more bits that encode a shorter run
  // closed by an LPS.
  void get_run_count(uint8_t code) {
    const uint8_t byte0 = byte_at(byte_ptr);
    // The codeword is aligned so that its first bit sits in bit 7.
    uint8_t codeword = uint8_t(byte0 << bit_count);
    if (trace)
      std::fprintf(stderr, "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
                   byte_ptr, byte0, bit_count, code, codeword);
    bit_count++;
    if (codeword & 0x80) {
      const uint8_t byte1 = byte_at(byte_ptr + 1);
      // bit_count was already incremented, so this shift is 8 minus the old count and fills
      // exactly the bits vacated above. With an old count of 4, four bits come from each byte.
      codeword |= uint8_t(byte1 >> (9 - bit_count));
      bit_count = uint8_t(bit_count + code);
      if (trace)
        std::fprintf(stderr, "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n", byte0,
                     byte1, bit_count, code, codeword);
    } else if (trace) {
      std::fprintf(stderr, "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", byte0, bit_count, code,
                   codeword);
    }
    // A codeword has at most 8 bits, so the count reaches 15 at most and one byte step is enough.
    if (bit_count & 8) {
      byte_ptr = (byte_ptr + 1) & 0xFFFFFF;
      bit_count &= 7;
    }
    if (codeword & 0x80) {
      lps_ind[code] = 1;
      // The shift equals 7 - code and keeps the leading 1 plus `code` bits, so the index lies
      // between 2^code and 2^(code+1) - 1. For code 2 and bits 101 the index is 5: one MPS, then
      // the LPS.
      mps_count[code] = kRunCounts[codeword >> (code ^ 7)];
      if (trace)
        std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", code,
                     codeword, mps_count[code], codeword >> (code ^ 7));
    } else {
      lps_ind[code] = 0;
      mps_count[code] = uint8_t(1u << code);
      if (trace)
        std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", code, codeword,
                     mps_count[code]);
    }
  }

  // One bit of a generator: 0 an MPS, 1 an LPS.
  uint8_t generator_bit(uint8_t code, bool *end_of_run) {
    const bool empty = !mps_count[code] && !lps_ind[code];
    if (trace)
      std::fprintf(stderr, "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n",
                   code, mps_count[code], lps_ind[code], empty);
    // A new codeword is fetched only when a bit is needed and the run is used up. Fetching earlier
    // would take input bits that belong to another generator.
    if (empty) get_run_count(code);
    if (trace)
      std::fprintf(stderr, "[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", code, mps_count[code],
                   lps_ind[code]);
    uint8_t bit;
    // The MPS bits come out before the LPS. A refilled run has at least one of the two, so the
    // else branch always has an LPS to deliver.
    if (mps_count[code]) {
      mps_count[code]--;
      bit = 0;
    } else {
      lps_ind[code] = 0;
      bit = 1;
    }
    *end_of_run = !mps_count[code] && !lps_ind[code];
    if (trace) {
      std::fprintf(stderr, "[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", code, mps_count[code],
                   lps_ind[code], bit);
      std::fprintf(stderr, "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", code,
                   mps_count[code], lps_ind[code], bit, *end_of_run);
    }
    return bit;
  }

  // Decodes the next output bit: choose the plane, build a context from its history, take a bit
  // from the generator that context's state names, then update state and history. Each call
  // depends on the previous one, so bits must be requested strictly in output order.
  uint8_t model_bit() {
    switch (bitplane_type) {
      case 0x00: bitplane ^= 1; break;
      case 0x40:
        bitplane ^= 1;
        // After 128 bits, which is 16 bytes of output, decoding moves on to the next pair of
        // planes, cycling through all four pairs.
        if (!(bit_number & 0x7F)) bitplane = (bitplane + 2) & 7;
        break;
      case 0x80:
        bitplane ^= 1;
        // Same interval, but switching between planes 0/1 and 2/3.
        if (!(bit_number & 0x7F)) bitplane ^= 2;
        break;
      default: bitplane = bit_number & 7; break;
    }
    const uint16_t p = prev_bits[bitplane];
    // Even and odd planes use separate halves of the 32 contexts.
    uint8_t ctx = uint8_t((bitplane & 1) << 4);
    switch (context_bits) {
      // Bit n of the history is the bit decoded n + 1 steps ago in this plane. Bits 6-8 are thus 7
      // to 9 steps back, which with eight pixels per row are the neighbours in the row above; bit
      // 0 is the pixel to the left.
      case 0x00: ctx |= (p & 0x01) | ((p >> 5) & 0x0E); break;
      case 0x10: ctx |= (p & 0x01) | ((p >> 5) & 0x0C); break;
      case 0x20: ctx |= (p & 0x01) | ((p >> 5) & 0x06); break;
      default: ctx |= (p & 0x03) | ((p >> 5) & 0x0C); break;
    }
    const uint8_t state = status[ctx];
    // Taken before the update below, because this bit must be decoded with the MPS that held when
    // it was requested.
    const uint8_t current_mps = mps[ctx];
    bool end_of_run = false;
    const uint8_t bit = generator_bit(kEvolution[state].code, &end_of_run);
    // The estimate changes only when a run ends, not on every bit.
    if (end_of_run) {
      if (bit) {
        // An LPS in the two least certain states also swaps which value counts as the MPS.
        if (state <= 1) mps[ctx] ^= 1;
        status[ctx] = kEvolution[state].next_lps;
      } else {
        status[ctx] = kEvolution[state].next_mps;
      }
    }
    const uint8_t out = current_mps ^ bit;
    if (trace) {
      std::fprintf(stderr, "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n", ctx,
                   state, kEvolution[state].code, current_mps, out, end_of_run);
      std::fprintf(stderr,
                   "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> "
                   "bit=%u\n",
                   bitplane_type, context_bits, bit_number, bitplane, ctx, out);
    }
    prev_bits[bitplane] = uint16_t(prev_bits[bitplane] << 1 | out);
    // Wraps at 65,536, a multiple of both 128 and 8, so the plane sequence carries on unbroken.
    bit_number++;
    return out;
  }
};

// Unbounded: the buffer must cover everything the decoder reads, including a byte it may look at
// past the last codeword.
uint8_t read_memory(const void *context, uint32_t position) {
  return static_cast<const uint8_t *>(context)[position];
}

uint8_t read_mapped(const void *context, uint32_t position) {
  return sdd1_mmc_read(static_cast<const Sdd1 *>(context), position);
}

// A copy of ROM bytes that reads 0 past its end, whatever the input holds.
struct Bounded {
  const uint8_t *bytes;
  uint32_t size;
};

uint8_t read_bounded(const void *context, uint32_t position) {
  const Bounded *b = static_cast<const Bounded *>(context);
  return position < b->size ? b->bytes[position] : 0;
}

}  // namespace

// Exposes the same values as a plain array; the macros expand to all 256 entries, so the two
// tables cannot drift apart.
const uint8_t kSdd1RunCountTable[256] = {
#define R(i) kRunCounts[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192),
#undef R64
#undef R8
#undef R
};

uint32_t sdd1_decompress_from(Sdd1ByteFn read, const void *context, uint32_t start, uint8_t *out, uint32_t length) {
  Decoder d{};
  d.read = read;
  d.context = context;
  d.byte_ptr = start & 0xFFFFFF;
  // The header occupies only the top four bits of the first byte, and the first codeword starts in
  // its lower half.
  d.bit_count = 4;
  d.trace = sdd1_trace_on();
  const uint8_t header = d.byte_at(d.byte_ptr);
  d.bitplane_type = header & 0xC0;
  d.context_bits = header & 0x30;
  // Chosen so that the first model_bit lands on plane 0. For type 0x40, 7 flips to 6 and the step
  // at bit 0 adds 2, giving 0 modulo 8. The last entry is unused as a start, since that type
  // derives the plane from bit_number.
  static constexpr uint8_t kFirstPlane[4] = {1, 7, 3, 0};
  d.bitplane = kFirstPlane[d.bitplane_type >> 6];
  const uint32_t total = length ? length : 65536;
  uint32_t done = 0;
  if (d.bitplane_type == 0xC0) {
    for (; done < total; done++) {
      uint8_t v = 0;
      // In this type the planes run 0 to 7 within each byte, so the lowest bit comes first.
      for (int i = 0; i < 8; i++) v = uint8_t(v | d.model_bit() << i);
      out[done] = v;
    }
  } else {
    while (done < total) {
      uint8_t first = 0, second = 0;
      for (int i = 7; i >= 0; i--) {
        // The two planes alternate bit by bit, leftmost pixel first, so these two calls must keep
        // their order.
        first = uint8_t(first | d.model_bit() << i);
        second = uint8_t(second | d.model_bit() << i);
      }
      out[done++] = first;
      // With an odd length the final second byte is decoded but not stored.
      if (done < total) out[done++] = second;
    }
  }
  return d.byte_ptr;
}

void sdd1_decompress(uint8_t *out, const uint8_t *input, uint32_t length) {
  if (!out || !input) return;
  // A length of 0 still means 65,536 here, so `out` must have room for that much.
  sdd1_decompress_from(read_memory, input, 0, out, length);
}

uint32_t sdd1_decompress_to_buf(const Sdd1 *chip, uint32_t address24, uint32_t count, uint8_t *out,
                                uint32_t capacity) {
  if (!chip || !out || !count || !capacity || sdd1_mmc_offset(chip, address24) < 0) return 0;
  uint32_t n = count < capacity ? count : capacity;
  // Zero counts were refused above, so n is 1-65,535 and never reaches the decoder as the special
  // value 0.
  if (n > 65535) n = 65535;
  sdd1_decompress_from(read_mapped, chip, address24, out, n);
  return n;
}

uint32_t sdd1_test_decompress(const Sdd1 *chip, uint32_t address24, uint32_t count, uint8_t *out,
                              uint32_t capacity) {
  if (!chip || !out || !count || !capacity) return 0;
  const int64_t base = sdd1_mmc_offset(chip, address24);
  if (base < 0) return 0;
  // The extra 256 bytes leave room for input that does not shrink when decompressed.
  const uint32_t copy = count + 256;
  uint8_t *scratch = static_cast<uint8_t *>(std::calloc(1, copy));
  if (!scratch) return 0;
  // Copies linearly from the ROM offset, so unlike sdd1_decompress_to_buf the input does not
  // follow the bank registers past a megabyte boundary. Whatever lies beyond the ROM's end stays
  // zero.
  for (uint32_t i = 0; i < copy && uint64_t(base) + i < chip->rom_size; i++) scratch[i] = chip->rom[base + i];
  uint32_t n = count < capacity ? count : capacity;
  if (n > 65535) n = 65535;
  const Bounded input{scratch, copy};
  sdd1_decompress_from(read_bounded, &input, 0, out, n);
  std::free(scratch);
  sdd1_trace_test(n, out);
  return n;
}
