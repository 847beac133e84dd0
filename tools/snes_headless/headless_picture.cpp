// Full-resolution capture of the drawn picture.
#include "tools/snes_headless/headless_picture.h"

#include <algorithm>
#include <utility>

#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_hires_m7.h"

void HeadlessPicture::field_begins(const Ppu *ppu) {
  if (ppu) began_interlaced_ = (ppu->r.setini & 1) != 0;
}

void HeadlessPicture::bind(Ppu *ppu) {
  if (!ppu) return;
  field_width_ = 256 + 2 * ppu->side_max;
  const size_t cells = size_t(field_width_) * kLines;
  main_.assign(cells, 0);
  sub_.assign(cells, 0);
  const uint32_t pitch = uint32_t(field_width_) * 4;
  PpuBeginDrawing(ppu, main_.data(), pitch, 0);
  PpuBindHiresSurface(ppu, sub_.data(), pitch);
}

void HeadlessPicture::take(Ppu *ppu) {
  if (!ppu || main_.empty()) return;
  const int w = field_width_;
  Field f;
  f.rows.assign(size_t(2 * w) * kLines, 0);
  for (int n = 1; n <= kLines; n++) {
    const uint32_t *m = &main_[size_t(n - 1) * w];
    const uint32_t *s = &sub_[size_t(n - 1) * w];
    uint32_t *d = &f.rows[size_t(n - 1) * 2 * w];
    // A double-width line shows the sub screen's pixel of each column first,
    // then the main screen's.
    const bool wide = PpuHiresLine(ppu, n);
    f.wide = f.wide || wide;
    for (int x = 0; x < w; x++) {
      d[2 * x] = wide ? s[x] : m[x];
      d[2 * x + 1] = m[x];
    }
  }
  f.interlaced = (ppu->r.setini & 1) != 0;
  f.odd = ppu->odd_field != 0;
  f.valid = true;
  fields_[1] = std::move(fields_[0]);
  fields_[0] = std::move(f);
  PpuBindHiresSurface(ppu, nullptr, 0);
  PpuBeginDrawing(ppu, nullptr, 0, 0);

  const Field &cur = fields_[0], &prev = fields_[1];
  const bool interlaced = began_interlaced_;
  // The other field of an interlaced picture is the one drawn before, when
  // it was interlaced by its end too and of the other parity; otherwise
  // this field's lines stand in for it.
  const bool pair = interlaced && prev.valid && prev.interlaced && prev.odd != cur.odd;
  const bool wide = cur.wide || (pair && prev.wide);
  const int step = wide ? 1 : 2;  // a single-width picture takes every other pixel
  width_ = wide ? 2 * w : w;
  height_ = interlaced ? 2 * kLines : kLines;
  out_.assign(size_t(width_) * height_, 0);
  auto put = [&](const Field &from, int line, int row) {
    const uint32_t *src = &from.rows[size_t(line) * 2 * w];
    uint32_t *dst = &out_[size_t(row) * width_];
    for (int x = 0; x < width_; x++) dst[x] = src[x * step];
  };
  for (int y = 0; y < kLines; y++) {
    if (!interlaced) {
      put(cur, y, y);
      continue;
    }
    // The field the PPU marks odd (its BG rows start one line down in the
    // interlaced hi-res modes) holds the upper line of each pair.
    const int own = cur.odd ? 2 * y : 2 * y + 1;
    const int other = cur.odd ? 2 * y + 1 : 2 * y;
    put(cur, y, own);
    put(pair ? prev : cur, y, other);
  }
}
