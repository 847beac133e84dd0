#include "modruntime/archive/inflate.h"

#include <cstring>

namespace Kestrune {

namespace {

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Codes of up to this many bits resolve with one look-up; longer codes and
// the codes an incomplete set leaves unassigned take the one-bit-at-a-time
// walk over the canonical counts, so both ways accept and refuse exactly the
// same streams.
constexpr unsigned kFastBits = 9;
constexpr uint32_t kFastSize = 1u << kFastBits;

struct Table {
  DeflateHuffman code;
  // Indexed by the next kFastBits input bits (the first code bit lowest):
  // symbol << 4 | code length, or 0 when the code is longer or unassigned.
  uint16_t fast[kFastSize];
};

// Fills the look-up from the canonical code that `code` describes; symbols
// are taken in the same order the walk counts them.
void build_fast(Table &t) {
  std::memset(t.fast, 0, sizeof t.fast);
  uint32_t next = 0;
  size_t position = 0;
  for (unsigned len = 1; len <= kFastBits; ++len) {
    for (uint32_t i = 0; i < t.code.count[len]; ++i, ++next, ++position) {
      uint32_t reversed = 0;
      for (unsigned b = 0; b < len; ++b) reversed |= ((next >> b) & 1u) << (len - 1 - b);
      const uint16_t entry = static_cast<uint16_t>(t.code.symbol[position] << 4 | len);
      for (uint32_t k = reversed; k < kFastSize; k += 1u << len) t.fast[k] = entry;
    }
    next <<= 1;
  }
}

bool build_table(const std::vector<uint8_t> &lengths, Table &t) {
  if (!build_huffman(lengths, t.code)) return false;
  build_fast(t);
  return true;
}

// The empty distance code of a block without matches: every look-up and
// every walk fails.
void clear_table(Table &t) {
  t.code = DeflateHuffman{};
  std::memset(t.fast, 0, sizeof t.fast);
}

struct FixedTables {
  Table literal, distance;
  FixedTables() {
    std::vector<uint8_t> lengths(288);
    for (size_t s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    build_table(lengths, literal);
    build_table(std::vector<uint8_t>(32, 5), distance);
  }
};

// The fixed codes never change, so they are built once rather than for every
// fixed block: a run of empty fixed blocks then costs its input alone.
const FixedTables &fixed_tables() {
  static const FixedTables tables;
  return tables;
}

class Bits {
 public:
  Bits(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}

  // Tops the buffer up with whole bytes while they fit.
  void refill() {
    while (count_ <= 56 && p_ < end_) {
      buffer_ |= static_cast<uint64_t>(*p_++) << count_;
      count_ += 8;
    }
  }

  // `n` (at most 16) bits as a number, least significant first.
  bool take(unsigned n, uint32_t &value) {
    if (count_ < n) {
      refill();
      if (count_ < n) return false;
    }
    value = static_cast<uint32_t>(buffer_ & ((uint64_t{1} << n) - 1));
    buffer_ >>= n;
    count_ -= n;
    return true;
  }

  // One Huffman symbol. The look-up pads missing input with zero bits; a code
  // longer than the bits that really remain is refused, as the walk would
  // refuse it when it runs out of input.
  bool decode(const Table &t, uint32_t &symbol) {
    if (count_ < 15) refill();
    const uint16_t entry = t.fast[buffer_ & (kFastSize - 1)];
    if (entry != 0) {
      const unsigned len = entry & 15u;
      if (len > count_) return false;
      symbol = entry >> 4;
      buffer_ >>= len;
      count_ -= len;
      return true;
    }
    return walk(t.code, symbol);
  }

  // Drops the bits up to the next byte boundary.
  void align() {
    const unsigned drop = count_ & 7u;
    buffer_ >>= drop;
    count_ -= drop;
  }

  // `n` whole bytes, after align(): first those already buffered, then the
  // rest straight from the input.
  bool copy_bytes(uint8_t *dst, size_t n) {
    while (n > 0 && count_ >= 8) {
      *dst++ = static_cast<uint8_t>(buffer_);
      buffer_ >>= 8;
      count_ -= 8;
      --n;
    }
    if (static_cast<size_t>(end_ - p_) < n) return false;
    if (n) std::memcpy(dst, p_, n);
    p_ += n;
    return true;
  }

 private:
  bool walk(const DeflateHuffman &h, uint32_t &symbol) {
    int32_t code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= 15; ++len) {
      uint32_t bit = 0;
      if (!take(1, bit)) return false;
      code |= static_cast<int32_t>(bit);
      const int32_t count = h.count[len];
      if (code - first < count) {
        const int32_t position = index + (code - first);
        if (position < 0 || static_cast<size_t>(position) >= h.symbol.size()) return false;
        symbol = h.symbol[static_cast<size_t>(position)];
        return true;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return false;
  }

  const uint8_t *p_;
  const uint8_t *end_;
  uint64_t buffer_ = 0;
  unsigned count_ = 0;
};

class Inflater {
 public:
  Inflater(const uint8_t *data, size_t size, uint32_t expected, uint8_t *out)
      : in_(data, size), out_(out), expected_(expected) {}

  bool run() {
    for (;;) {
      uint32_t final_block = 0, type = 0;
      if (!in_.take(1, final_block) || !in_.take(2, type)) return false;
      bool ok = false;
      switch (type) {
        case 0: ok = stored(); break;
        case 1: ok = codes(fixed_tables().literal, fixed_tables().distance); break;
        case 2: ok = dynamic(); break;
        default: return false;
      }
      if (!ok) return false;
      if (final_block) return true;
    }
  }

  uint32_t produced() const { return pos_; }

 private:
  bool stored() {
    in_.align();
    uint32_t len = 0, nlen = 0;
    if (!in_.take(16, len) || !in_.take(16, nlen)) return false;
    if ((len ^ nlen) != 0xFFFFu) return false;
    if (static_cast<uint64_t>(pos_) + len > expected_) return false;
    if (!in_.copy_bytes(out_ + pos_, len)) return false;
    pos_ += len;
    return true;
  }

  bool dynamic() {
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!in_.take(5, hlit) || !in_.take(5, hdist) || !in_.take(4, hclen)) return false;
    const uint32_t literals = hlit + 257, distances = hdist + 1, total = literals + distances;
    std::vector<uint8_t> code_lengths(19, 0);
    for (uint32_t i = 0; i < hclen + 4; ++i) {
      uint32_t v = 0;
      if (!in_.take(3, v)) return false;
      code_lengths[kOrder[i]] = static_cast<uint8_t>(v);
    }
    if (!build_table(code_lengths, lengths_code_)) return false;

    std::vector<uint8_t> lengths(total, 0);
    uint32_t n = 0;
    while (n < total) {
      uint32_t symbol = 0;
      if (!in_.decode(lengths_code_, symbol)) return false;
      if (symbol < 16) {
        lengths[n++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint32_t repeat = 0, extra = 0;
      uint8_t value = 0;
      if (symbol == 16) {
        if (n == 0) return false;
        value = lengths[n - 1];
        if (!in_.take(2, extra)) return false;
        repeat = 3 + extra;
      } else if (symbol == 17) {
        if (!in_.take(3, extra)) return false;
        repeat = 3 + extra;
      } else if (symbol == 18) {
        if (!in_.take(7, extra)) return false;
        repeat = 11 + extra;
      } else {
        return false;
      }
      if (n + repeat > total) return false;
      std::memset(lengths.data() + n, value, repeat);
      n += repeat;
    }

    const std::vector<uint8_t> literal_lengths(lengths.begin(), lengths.begin() + literals);
    const std::vector<uint8_t> distance_lengths(lengths.begin() + literals, lengths.end());
    if (!build_table(literal_lengths, literal_)) return false;
    bool any_distance = false;
    for (uint8_t l : distance_lengths) any_distance |= l != 0;
    if (any_distance) {
      if (!build_table(distance_lengths, distance_)) return false;
    } else {
      clear_table(distance_);
    }
    return codes(literal_, distance_);
  }

  bool codes(const Table &literal, const Table &distance) {
    for (;;) {
      uint32_t symbol = 0;
      if (!in_.decode(literal, symbol)) return false;
      if (symbol < 256) {
        if (pos_ >= expected_) return false;
        out_[pos_++] = static_cast<uint8_t>(symbol);
        continue;
      }
      if (symbol == 256) return true;
      if (symbol > 285) return false;
      uint32_t extra = 0;
      if (!in_.take(kLengthExtra[symbol - 257], extra)) return false;
      const uint32_t length = kLengthBase[symbol - 257] + extra;
      uint32_t dsym = 0;
      if (!in_.decode(distance, dsym) || dsym > 29) return false;
      if (!in_.take(kDistanceExtra[dsym], extra)) return false;
      const uint32_t dist = kDistanceBase[dsym] + extra;
      if (dist == 0 || dist > pos_) return false;
      if (static_cast<uint64_t>(pos_) + length > expected_) return false;
      uint8_t *dst = out_ + pos_;
      const uint8_t *src = dst - dist;
      if (dist >= length) {
        std::memcpy(dst, src, length);
      } else {
        // Overlapping: each byte copies the one `dist` before it, so short
        // distances repeat the latest bytes.
        for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];
      }
      pos_ += length;
    }
  }

  Bits in_;
  uint8_t *out_;
  uint32_t expected_;
  uint32_t pos_ = 0;
  Table lengths_code_, literal_, distance_;
};

}  // namespace

bool build_huffman(const std::vector<uint8_t> &lengths, DeflateHuffman &table) {
  std::memset(table.count, 0, sizeof table.count);
  table.symbol.clear();
  // Symbols and their counts are 16-bit; DEFLATE's alphabets stay far below.
  if (lengths.size() > 0xFFFFu) return false;
  for (uint8_t len : lengths) {
    if (len > 15) return false;
    ++table.count[len];
  }
  if (table.count[0] == lengths.size()) return false;
  int32_t left = 1;
  for (unsigned len = 1; len <= 15; ++len) {
    left = 2 * left - table.count[len];
    if (left < 0) return false;
  }
  uint32_t offset[17] = {};
  for (unsigned len = 1; len <= 15; ++len) offset[len + 1] = offset[len] + table.count[len];
  table.symbol.resize(lengths.size() - table.count[0]);
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) table.symbol[offset[lengths[s]]++] = static_cast<uint16_t>(s);
  return true;
}

bool inflate_deflate(const uint8_t *data, size_t size, uint32_t expected_size, std::vector<uint8_t> &out) {
  out.clear();
  if (expected_size) out.reserve(expected_size);
  // Written through a pointer into storage sized once; the length is set to
  // what was produced at the end.
  out.resize(expected_size);
  static const uint8_t kNoInput = 0;
  Inflater inflater(data ? data : &kNoInput, data ? size : 0, expected_size, out.data());
  const bool ok = inflater.run();
  out.resize(inflater.produced());
  return ok;
}

}  // namespace Kestrune
