// Writers of BPS and IPS patches in their own encodings, for the tests and
// benchmarks that need patches of a known shape, including broken ones: a
// BPS patch's sizes and CRCs can be overridden one at a time, so only the
// thing a case breaks is wrong. Header-only and free of any test framework,
// so a benchmark can build its patches with it too.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"

namespace patch_writer {

using Bytes = std::vector<uint8_t>;

inline Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

// A CRC of no bytes without handing the hash a null pointer.
inline uint32_t crc_of(const Bytes &b) {
  static const uint8_t none = 0;
  return crc32_compute(b.empty() ? &none : b.data(), b.size());
}

inline void put_number(Bytes &out, uint64_t v) {
  for (;;) {
    const uint8_t x = v & 0x7F;
    v >>= 7;
    if (v == 0) {
      out.push_back(0x80 | x);
      return;
    }
    out.push_back(x);
    v--;
  }
}

inline void put_le32(Bytes &out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

// Displacements are written as magnitude and sign bit, so the writer can
// also produce magnitudes no int64 negation would reach.
inline void put_step(Bytes &out, bool negative, uint64_t magnitude) {
  put_number(out, magnitude << 1 | (negative ? 1 : 0));
}

// Rewrites the patch CRC after an edit, so that only the edit is wrong.
inline void reseal(Bytes &p) {
  const uint32_t c = crc32_compute(p.data(), p.size() - 4);
  for (int i = 0; i < 4; i++) p[p.size() - 4 + i] = uint8_t(c >> (8 * i));
}

// Actions in the format's encoding; finish() puts the header before them and
// the footer after. Sizes and CRCs follow the given images unless overridden.
struct BpsWriter {
  Bytes actions;
  void source_read(uint64_t len) { put_number(actions, (len - 1) << 2 | 0); }
  void target_read(const Bytes &b) {
    put_number(actions, (b.size() - 1) << 2 | 1);
    actions.insert(actions.end(), b.begin(), b.end());
  }
  void source_copy(int64_t step, uint64_t len) {
    put_number(actions, (len - 1) << 2 | 2);
    put_step(actions, step < 0, uint64_t(step < 0 ? -step : step));
  }
  void target_copy(int64_t step, uint64_t len) {
    put_number(actions, (len - 1) << 2 | 3);
    put_step(actions, step < 0, uint64_t(step < 0 ? -step : step));
  }
  struct Seal {
    std::string metadata;
    int64_t source_size = -1, target_size = -1;
    int64_t source_crc = -1, target_crc = -1;
    Bytes trailing;  // after the actions, before the footer
  };
  Bytes finish(const Bytes &source, const Bytes &target, const Seal &s) const {
    Bytes p = text("BPS1");
    put_number(p, s.source_size >= 0 ? uint64_t(s.source_size) : source.size());
    put_number(p, s.target_size >= 0 ? uint64_t(s.target_size) : target.size());
    put_number(p, s.metadata.size());
    p.insert(p.end(), s.metadata.begin(), s.metadata.end());
    p.insert(p.end(), actions.begin(), actions.end());
    p.insert(p.end(), s.trailing.begin(), s.trailing.end());
    put_le32(p, s.source_crc >= 0 ? uint32_t(s.source_crc) : crc_of(source));
    put_le32(p, s.target_crc >= 0 ? uint32_t(s.target_crc) : crc_of(target));
    put_le32(p, crc_of(p));
    return p;
  }
  Bytes finish(const Bytes &source, const Bytes &target) const { return finish(source, target, Seal{}); }
};

// IPS and IPS32 records; the width of the offset picks the format.
struct IpsWriter {
  size_t width;
  Bytes p;
  explicit IpsWriter(size_t w) : width(w), p(text(w == 3 ? "PATCH" : "IPS32")) {}
  void offset(uint64_t at) {
    for (size_t i = width; i-- > 0;) p.push_back(uint8_t(at >> (8 * i)));
  }
  IpsWriter &data(uint64_t at, const Bytes &bytes) {
    offset(at);
    p.push_back(uint8_t(bytes.size() >> 8));
    p.push_back(uint8_t(bytes.size()));
    p.insert(p.end(), bytes.begin(), bytes.end());
    return *this;
  }
  IpsWriter &run(uint64_t at, uint16_t count, uint8_t value) {
    offset(at);
    p.insert(p.end(), {0, 0, uint8_t(count >> 8), uint8_t(count), value});
    return *this;
  }
  Bytes end(const char *after = "") const {
    Bytes out = p;
    const Bytes t = text(width == 3 ? "EOF" : "EEOF");
    out.insert(out.end(), t.begin(), t.end());
    const Bytes a = text(after);
    out.insert(out.end(), a.begin(), a.end());
    return out;
  }
};

}  // namespace patch_writer
