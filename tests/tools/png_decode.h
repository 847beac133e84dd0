// A PNG decoded independently of the runner's writer, for the tests that
// check the pictures it saves.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace pngdecode {

// Reads four bytes, most significant first, without checking bounds, so the caller must know that
// at + 4 stays within b.
inline uint32_t be32(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

// A PNG decoded independently of the writer: chunks with their CRCs, the
// zlib stream inflated by zlib, every row filter undone. 8-bit RGB or RGBA,
// not interlaced; anything else is an error.
struct DecodedPng {
  uint32_t width = 0, height = 0;
  // Row by row from the top, width entries each, top byte 0. Meaningful only while error is empty,
  // since a failed decode can leave the size set and the rows unfinished.
  std::vector<uint32_t> pixels;  // XRGB
  std::string error;
};

inline DecodedPng decode_png(const std::vector<uint8_t> &f) {
  DecodedPng out;
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Each failure uses the comma operator to set the error and then return out in one statement.
  if (f.size() < 8 || std::memcmp(f.data(), kSignature, 8) != 0) return out.error = "no PNG signature", out;
  std::vector<uint8_t> idat;
  int channels = 0;
  bool ended = false;
  // 12 bytes are a chunk's length, type and CRC, so this bound covers reading the length of even
  // an empty chunk.
  for (size_t at = 8; at + 12 <= f.size() && !ended;) {
    const uint32_t len = be32(f, at);
    if (at + 12 + len > f.size()) return out.error = "chunk past the end", out;
    const uint8_t *type = f.data() + at + 4, *data = type + 4;
    // The CRC covers the type and the data but not the length field, hence 4 + len from type.
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), type, 4 + len));
    if (crc != be32(f, at + 8 + len)) return out.error = "bad CRC in " + std::string(type, type + 4), out;
    if (!std::memcmp(type, "IHDR", 4)) {
      out.width = be32(f, at + 8);
      out.height = be32(f, at + 12);
      if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[10] || data[11] || data[12])
        return out.error = "not 8-bit RGB(A), plain", out;
      channels = data[9] == 2 ? 3 : 4;
    } else if (!std::memcmp(type, "IDAT", 4)) {
      // The image data may be split at any byte across chunks, so it is joined before inflating.
      idat.insert(idat.end(), data, data + len);
    } else if (!std::memcmp(type, "IEND", 4)) {
      ended = true;
    }
    at += 12 + len;
  }
  if (!channels || !ended) return out.error = "no IHDR or no IEND", out;
  const size_t stride = size_t(out.width) * channels;
  // Each row is preceded by its filter byte: 256 RGB pixels take 769 bytes.
  std::vector<uint8_t> raw(size_t(out.height) * (stride + 1));
  uLongf raw_len = uLongf(raw.size());
  if (uncompress(raw.data(), &raw_len, idat.data(), uLong(idat.size())) != Z_OK || raw_len != raw.size())
    return out.error = "the image data does not inflate to its size", out;
  // The row above the first counts as zeros.
  std::vector<uint8_t> prev(stride, 0), row(stride);
  out.pixels.resize(size_t(out.width) * out.height);
  for (uint32_t y = 0; y < out.height; y++) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t *in = &raw[y * (stride + 1) + 1];
    for (size_t i = 0; i < stride; i++) {
      // a is the same channel one pixel left, taken from the already decoded row, b the byte
      // above, c the one above left.
      const int a = i >= size_t(channels) ? row[i - channels] : 0, b = prev[i];
      const int c = i >= size_t(channels) ? prev[i - channels] : 0;
      int pred = 0;
      switch (filter) {
        case 0: pred = 0; break;
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: {
          // Ties prefer a, then b. With a = 10, b = 20, c = 12, p is 18 and the distances are 8, 2
          // and 6, so b is chosen.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: return out.error = "unknown row filter " + std::to_string(filter), out;
      }
      // The sum wraps modulo 256, as the filters require: 250 + 10 gives 4.
      row[i] = uint8_t(in[i] + pred);
    }
    for (uint32_t x = 0; x < out.width; x++) {
      const uint8_t *p = &row[size_t(x) * channels];
      out.pixels[size_t(y) * out.width + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    prev = row;
  }
  return out;
}

}  // namespace pngdecode
