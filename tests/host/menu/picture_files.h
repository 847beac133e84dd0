// Reading the reviewed reference pictures (8-bit RGB PNG) and writing this
// run's picture beside the test program (binary PPM) for review.
#pragma once
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace picturetest {

// An 8-bit RGB PNG (colour type 2, no interlace) as 0xFFRRGGBB pixels.
inline bool read_png(const std::string &path, std::vector<uint32_t> *out, int *w, int *h) {
  const std::vector<uint8_t> f = testsupport::read_file(path);
  // 8 signature bytes plus the 25 bytes of the IHDR chunk (length 4, tag 4, data 13, CRC 4): a
  // shorter file has no complete header.
  if (f.size() < 8 + 25) return false;
  std::vector<uint8_t> z;
  int depth = 0, type = 0;
  for (size_t p = 8; p + 8 <= f.size();) {
    const uint32_t len = uint32_t(f[p]) << 24 | f[p + 1] << 16 | f[p + 2] << 8 | f[p + 3];
    const std::string tag(f.begin() + p + 4, f.begin() + p + 8);
    const uint8_t *d = f.data() + p + 8;
    if (tag == "IHDR") {
      *w = int(uint32_t(d[0]) << 24 | d[1] << 16 | d[2] << 8 | d[3]);
      *h = int(uint32_t(d[4]) << 24 | d[5] << 16 | d[6] << 8 | d[7]);
      depth = d[8], type = d[9];
    } else if (tag == "IDAT") {
      // The image data may be split over several IDAT chunks that form one zlib stream, so the
      // pieces are joined before they are unpacked.
      z.insert(z.end(), d, d + len);
    }
    // Length, tag and CRC take 12 bytes around the data; the CRC is skipped without a check.
    p += 12 + len;
  }
  if (depth != 8 || type != 2) return false;
  const size_t stride = size_t(*w) * 3;
  // Each row is preceded by its filter byte: 512 x 448 pixels unpack to 1537 * 448 = 688576 bytes.
  std::vector<uint8_t> raw((stride + 1) * *h);
  uLongf n = raw.size();
  if (uncompress(raw.data(), &n, z.data(), z.size()) != Z_OK || n != raw.size()) return false;
  // The first row is predicted from a row of zeros.
  std::vector<uint8_t> cur(stride), prev(stride, 0);
  out->assign(size_t(*w) * *h, 0);
  for (int y = 0; y < *h; y++) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t *in = &raw[y * (stride + 1) + 1];
    for (size_t i = 0; i < stride; i++) {
      // The same channel to the left, above and above left; pixels are 3 bytes wide, and outside
      // the picture the value is 0.
      const int a = i >= 3 ? cur[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
      int pred = 0;
      if (filter == 1) pred = a;
      if (filter == 2) pred = b;
      if (filter == 3) pred = (a + b) / 2;
      if (filter == 4) {
        // Paeth: the neighbour nearest to a + b - c, ties going to a, then b. With a = 10, b = 20,
        // c = 12 the distances are 8, 2 and 6, so b is taken.
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        pred = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
      }
      // The sum wraps at 256, as the filter requires: 250 + 10 gives 4.
      cur[i] = uint8_t(in[i] + pred);
    }
    for (int x = 0; x < *w; x++)
      (*out)[size_t(y) * *w + x] = 0xFF000000u | cur[3 * x] << 16 | cur[3 * x + 1] << 8 | cur[3 * x + 2];
    prev = cur;
  }
  return true;
}

inline void write_ppm(const std::string &path, const std::vector<uint32_t> &px, int w, int h) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (uint32_t p : px) {
    const uint8_t rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}

constexpr int kPicW = 256, kPicH = 224;

// A frozen game picture: sky bands, hills and a checkered floor.
inline std::vector<uint32_t> frozen_picture() {
  std::vector<uint32_t> px(kPicW * kPicH);
  for (int y = 0; y < kPicH; y++)
    for (int x = 0; x < kPicW; x++) {
      // At the last row red reaches 151 and green 154, so no channel spills into the next.
      uint32_t c = 0xFF000000u | uint32_t(40 + y / 2) << 16 | uint32_t(80 + y / 3) << 8 | 200;
      // The hill edge is a zigzag of 64 columns: its limit runs from 120 at x = 0 down the screen
      // to 152 at x = 32 and back.
      if (y > 120 + (x % 64 < 32 ? x % 32 : 32 - x % 32)) c = 0xFF2E7D32u;
      if (y > 170) c = ((x / 16 + y / 16) & 1) ? 0xFF8D6E63u : 0xFF6D4C41u;
      px[y * kPicW + x] = c;
    }
  return px;
}

}  // namespace picturetest
