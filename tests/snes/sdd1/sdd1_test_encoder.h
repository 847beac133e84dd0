// A small compressor for the S-DD1's format, for tests only: it follows the
// same context model as the chip and writes each bits generator's runs as
// Golomb codewords, in the order the decompressor will ask for them.
#pragma once
#include <cstdint>
#include <vector>

namespace sdd1test {

struct Evolution {
  uint8_t code, next_mps, next_lps;
};

// The 33-state probability evolution of the format.
constexpr Evolution kStates[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

class Encoder {
 public:
  // `header`: bit-plane type (bits 6-7) | context bits (bits 4-5).
  static std::vector<uint8_t> encode(const std::vector<uint8_t> &data, uint8_t header) {
    Encoder e(header);
    const size_t n = data.size();
    if ((header & 0xC0) == 0xC0) {
      for (uint8_t byte : data)
        for (int i = 0; i < 8; i++) e.bit((byte >> i) & 1);
    } else {
      for (size_t at = 0; at < n; at += 2) {
        const uint8_t first = data[at], second = at + 1 < n ? data[at + 1] : 0;
        for (int i = 7; i >= 0; i--) {
          e.bit((first >> i) & 1);
          e.bit((second >> i) & 1);
        }
      }
    }
    return e.finish();
  }

 private:
  struct Slot {
    uint32_t bits = 0;
    int count = 0;
  };

  explicit Encoder(uint8_t header) : type_(header & 0xC0), context_bits_(header & 0x30), header_(header) {
    static constexpr uint8_t kFirstPlane[4] = {1, 7, 3, 0};
    plane_ = kFirstPlane[type_ >> 6];
    for (int &s : open_) s = -1;
  }

  void bit(int actual) {
    switch (type_) {
      case 0x00: plane_ ^= 1; break;
      case 0x40:
        plane_ ^= 1;
        if (!(bit_number_ & 0x7F)) plane_ = (plane_ + 2) & 7;
        break;
      case 0x80:
        plane_ ^= 1;
        if (!(bit_number_ & 0x7F)) plane_ ^= 2;
        break;
      default: plane_ = bit_number_ & 7; break;
    }
    const uint16_t p = prev_[plane_];
    int ctx = (plane_ & 1) << 4;
    switch (context_bits_) {
      case 0x00: ctx |= (p & 0x01) | ((p >> 5) & 0x0E); break;
      case 0x10: ctx |= (p & 0x01) | ((p >> 5) & 0x0C); break;
      case 0x20: ctx |= (p & 0x01) | ((p >> 5) & 0x06); break;
      default: ctx |= (p & 0x03) | ((p >> 5) & 0x0C); break;
    }
    const uint8_t state = status_[ctx];
    const int code = kStates[state].code;
    const bool lps = (actual ^ mps_[ctx]) != 0;
    if (open_[code] < 0) {
      open_[code] = int(slots_.size());
      slots_.emplace_back();
      run_[code] = 0;
    }
    bool end = true;
    if (!lps) {
      if (++run_[code] == (1u << code)) {
        slots_[open_[code]] = {0, 1};  // a whole run of MPS
        open_[code] = -1;
      } else {
        end = false;
      }
    } else {
      // 1, then the k bits whose reversed complement is the run length.
      uint32_t rev = 0;
      for (int b = 0; b < code; b++) rev |= ((run_[code] >> b) & 1u) << (code - 1 - b);
      const uint32_t low = ~rev & ((1u << code) - 1);
      slots_[open_[code]] = {(1u << code) | low, code + 1};
      open_[code] = -1;
    }
    if (end) {
      if (lps) {
        if (state <= 1) mps_[ctx] ^= 1;
        status_[ctx] = kStates[state].next_lps;
      } else {
        status_[ctx] = kStates[state].next_mps;
      }
    }
    prev_[plane_] = uint16_t(prev_[plane_] << 1 | actual);
    bit_number_++;
  }

  std::vector<uint8_t> finish() {
    for (int code = 0; code < 8; code++)
      if (open_[code] >= 0) slots_[open_[code]] = {0, 1};  // the run goes on past the end
    std::vector<uint8_t> out;
    int used = 0;
    auto put = [&](int b) {
      if (used % 8 == 0) out.push_back(0);
      if (b) out.back() |= uint8_t(0x80 >> (used % 8));
      used++;
    };
    for (int i = 3; i >= 0; i--) put((header_ >> (4 + i)) & 1);
    for (const Slot &s : slots_)
      for (int i = s.count - 1; i >= 0; i--) put((s.bits >> i) & 1);
    out.push_back(0);  // the decoder may look one byte ahead
    out.push_back(0);
    return out;
  }

  uint8_t type_, context_bits_, header_;
  uint8_t plane_ = 0;
  uint16_t bit_number_ = 0;
  uint16_t prev_[8] = {};
  uint8_t status_[32] = {};
  uint8_t mps_[32] = {};
  int open_[8];
  uint32_t run_[8] = {};
  std::vector<Slot> slots_;
};

}  // namespace sdd1test
