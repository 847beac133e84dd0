// The HD post effects: the frame is shrunk into float working images, the
// blurs run there, and one integer pass per full-resolution pixel blends the
// packed blur images back with per-column tables.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "video/hd/hd_fx.h"

namespace {

// Apply splits the height with >> 3, so this count has to stay 8 unless that shift changes too.
constexpr int kBands = 8;

struct Image {
  int w = 0, h = 0;
  std::vector<float> px;  // R, G, B per pixel, 0..1
};

// Working state kept between frames; it follows the frame size.
struct Work {
  Image base, dof, glow, em;
  std::vector<uint32_t> pdof, pglow;
  std::vector<uint16_t> cx0;
  std::vector<uint8_t> cax;
  std::vector<uint32_t> vcol;
  // The frame width and shrink factor the column tables were built for; -1 matches no width and
  // forces the first build.
  int table_width = -1, table_v = 0;
  int bloom256 = 0, sat256 = 256, con256 = 256;
  int64_t vig = 0;
};

Work &work() {
  static Work w;
  return w;
}

// Runs band k of kBands through fn, bands 1..7 on their own threads when
// allowed (inline when a thread cannot be created), band 0 on the caller.
template <typename Fn>
void RunBands(bool threaded, Fn fn) {
  // Entries for bands run inline stay empty, so the join loop skips them.
  std::thread threads[kBands];
  for (int k = 1; k < kBands; k++) {
    if (threaded) {
      try {
        threads[k] = std::thread(fn, k);
        continue;
      } catch (const std::system_error &) {
      }
    }
    fn(k);
  }
  fn(0);
  for (int k = 1; k < kBands; k++)
    if (threads[k].joinable()) threads[k].join();
}

void Downsample(Image &img, const uint32_t *pixels, int width, int height, int pitch, int v, bool threaded) {
  const int w = width / v, h = height / v;
  if (img.w != w || img.h != h || img.px.empty()) {
    img.w = w;
    img.h = h;
    img.px.assign(size_t(w) * size_t(h) * 3, 0.0f);
  }
  // The sum of v x v bytes becomes an average in 0..1: with v = 4, white adds up to 16 * 255 =
  // 4080 and scale is 1/4080. Columns or rows beyond the last full block are not read.
  const float scale = 1.0f / (255.0f * float(v * v));
  RunBands(threaded, [&](int k) {
    const int y0 = k * h / kBands, y1 = (k + 1) * h / kBands;
    for (int y = y0; y < y1; y++)
      for (int x = 0; x < w; x++) {
        uint32_t r = 0, g = 0, b = 0;
        for (int dy = 0; dy < v; dy++) {
          const uint32_t *src = pixels + size_t(y * v + dy) * size_t(pitch) + size_t(x) * v;
          for (int dx = 0; dx < v; dx++) {
            r += (src[dx] >> 16) & 0xFF;
            g += (src[dx] >> 8) & 0xFF;
            b += src[dx] & 0xFF;
          }
        }
        float *o = &img.px[(size_t(y) * w + x) * 3];
        o[0] = float(r) * scale;
        o[1] = float(g) * scale;
        o[2] = float(b) * scale;
      }
  });
}

// One box pass along a line of n samples spaced `step` floats apart (per
// channel); edge samples average only what lies inside the image.
void BoxLine(float *line, int n, size_t step, int r, std::vector<float> &tmp) {
  tmp.resize(size_t(n) * 3);
  for (int c = 0; c < 3; c++) {
    // The sum slides along instead of being rebuilt, so the cost per sample doesn't grow with r.
    // With n = 5 and r = 1, sample 0 averages samples 0 and 1 (count 2), and sample 2 averages 1
    // to 3. Results wait in tmp because the drop step still needs the unblurred values.
    float sum = 0;
    int count = 0;
    for (int i = 0; i < std::min(r, n); i++) {
      sum += line[size_t(i) * step + c];
      count++;
    }
    for (int i = 0; i < n; i++) {
      const int add = i + r, drop = i - r - 1;
      if (add < n) {
        sum += line[size_t(add) * step + c];
        count++;
      }
      if (drop >= 0) {
        sum -= line[size_t(drop) * step + c];
        count--;
      }
      tmp[size_t(i) * 3 + c] = sum / float(count);
    }
  }
  for (int i = 0; i < n; i++)
    for (int c = 0; c < 3; c++) line[size_t(i) * step + c] = tmp[size_t(i) * 3 + c];
}

// Blurs rows, then columns, twice over; repeating the box softens its hard edges. Columns reuse
// BoxLine with a step of one whole row.
void Blur(Image &img, int r) {
  std::vector<float> tmp;
  for (int pass = 0; pass < 2; pass++) {
    for (int y = 0; y < img.h; y++) BoxLine(&img.px[size_t(y) * img.w * 3], img.w, 3, r, tmp);
    for (int x = 0; x < img.w; x++) BoxLine(&img.px[size_t(x) * 3], img.h, size_t(img.w) * 3, r, tmp);
  }
}

uint32_t PackChannel(float value) {
  const float s = value * 255.0f;
  // The negated test also sends NaN to 0; glow sums above 1 end at 255.
  if (!(s > 0)) return 0;
  return s >= 255.0f ? 255 : uint32_t(s);
}

void Pack(const Image &img, std::vector<uint32_t> &out) {
  out.resize(size_t(img.w) * img.h);
  for (size_t i = 0; i < out.size(); i++)
    out[i] = PackChannel(img.px[i * 3]) << 16 | PackChannel(img.px[i * 3 + 1]) << 8 | PackChannel(img.px[i * 3 + 2]);
}

int Channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }

// The bilinear sample of a packed image per channel, in integers.
int Sample(const std::vector<uint32_t> &img, int bw, int m, int cx, int ax, int wy, int shift) {
  // Reads the right and lower neighbours as well, so cx and m must not exceed width - 2 and height
  // - 2 of the small image. For neighbours 100 and 200 with ax = 64, u is (100 * 192 + 200 * 64) /
  // 256 = 125.
  const uint32_t *up = &img[size_t(m) * bw + cx], *lo = up + bw;
  const int u = (Channel(up[0], shift) * (256 - ax) + Channel(up[1], shift) * ax) / 256;
  const int l = (Channel(lo[0], shift) * (256 - ax) + Channel(lo[1], shift) * ax) / 256;
  return (u * (256 - wy) + l * wy) / 256;
}

struct Frame {
  uint32_t *pixels;
  int width, height, pitch, v;
  bool dof, bloom;
};

void RunRows(const Work &wk, const HdFxParams &p, const Frame &fr, int y0, int y1) {
  const int bw = wk.base.w, bh = wk.base.h;
  for (int y = y0; y < y1; y++) {
    // Maps the pixel's centre to the small image's sample centres. With v = 4, row 5 gives t =
    // 0.875, so m = 0 and wy = 224; row 0 gives -0.375, which clamps to weight 0.
    const float t = (float(y) + 0.5f) / float(fr.v) - 0.5f;
    const int m = std::min(std::max(0, int(t)), bh - 2);
    const int wy = std::clamp(int((t - float(m)) * 256.0f), 0, 256);
    int a = 0;
    if (fr.dof) {
      const float d = std::fabs(float(y) / float(fr.height) - p.focus_center) - p.focus_width;
      // The blur ramps up with the square of the distance from the focus band: at centre 0.5 and
      // width 0.1, a row at 0.8 has d = 0.2, edge = 0.4 and s = 0.25. A width of 0.5 or more makes
      // edge zero or negative, but then a d above 0 takes the s = 1 branch, so nothing divides by
      // zero.
      const float edge = 0.5f - p.focus_width;
      float s;
      if (d <= 0) s = 0;
      else if (d >= edge) s = 1;
      else s = (d / edge) * (d / edge);
      a = int(s * p.tiltshift * 256.0f);
    }
    const float dy = float(y) - float(fr.height) / 2.0f;
    const int64_t ry = int64_t(dy * dy);
    uint32_t *row = fr.pixels + size_t(y) * size_t(fr.pitch);
    for (int x = 0; x < fr.width; x++) {
      int c[3] = {Channel(row[x], 16), Channel(row[x], 8), Channel(row[x], 0)};
      const int cx = wk.cx0[x], ax = wk.cax[x];
      for (int i = 0; i < 3; i++) {
        const int shift = 16 - 8 * i;
        if (a != 0) c[i] += ((Sample(wk.pdof, bw, m, cx, ax, wy, shift) - c[i]) * a) >> 8;
        // Bloom is added rather than blended, so channels can pass 255 until the clamp at the end.
        if (fr.bloom) c[i] += (wk.bloom256 * Sample(wk.pglow, bw, m, cx, ax, wy, shift)) >> 8;
      }
      if (wk.sat256 != 256) {
        // The weights add up to 256, so a grey pixel's l equals its channels and saturation
        // doesn't tint it.
        const int l = (c[1] * 183 + c[2] * 19 + c[0] * 54) >> 8;
        for (int &ch : c) ch = l + ((wk.sat256 * (ch - l)) >> 8);
      }
      if (wk.con256 != 256)
        for (int &ch : c) ch = ((wk.con256 * (ch - 128)) >> 8) + 128;
      if (wk.vig != 0) {
        // f is the brightness kept, in 65536ths. At full vignette the corner loses 1.2 times full
        // brightness and is held at 0; halfway to the corner the loss is 0.3, which keeps about
        // 70%.
        int64_t f = 65536 - ((wk.vig * (ry + int64_t(wk.vcol[x]))) >> 16);
        if (f <= 0) f = 0;
        for (int &ch : c) ch = int((int64_t(ch) * f) >> 16);
      }
      for (int &ch : c) ch = std::clamp(ch, 0, 255);
      row[x] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
    }
  }
}

void BuildColumns(Work &wk, int width, int v) {
  if (wk.table_width == width && wk.table_v == v && int(wk.cx0.size()) == width) return;
  wk.cx0.resize(size_t(width));
  wk.cax.resize(size_t(width));
  wk.vcol.resize(size_t(width));
  for (int x = 0; x < width; x++) {
    const float j = (float(x) + 0.5f) / float(v) - 0.5f;
    const int cx = std::min(std::max(0, int(j)), wk.base.w - 2);
    wk.cx0[x] = uint16_t(cx);
    wk.cax[x] = uint8_t(std::clamp(int((j - float(cx)) * 255.0f), 0, 255));
    const float dx = float(x) - float(width) / 2.0f;
    wk.vcol[x] = uint32_t(dx * dx);
  }
  wk.table_width = width;
  wk.table_v = v;
}

void Apply(uint32_t *pixels, int width, int height, int pitch, const uint32_t *emissive, int emissive_pitch,
           bool threaded) {
  if (!pixels || !HdFx_Active() || width < 16 || height < 16) return;
  // A copy, so the bands work from one fixed set of values.
  const HdFxParams p = *HdFx_Params();
  Work &wk = work();
  const int v = width < 1024 ? 2 : 4;
  Downsample(wk.base, pixels, width, height, pitch, v, threaded);
  const bool dof = p.tiltshift > 0, bloom = p.bloom > 0;
  if (dof) {
    wk.dof = wk.base;
    Blur(wk.dof, 3);
    Pack(wk.dof, wk.pdof);
  }
  if (bloom) {
    wk.glow = wk.base;
    const float t = p.bloom_threshold;
    for (size_t i = 0; i < wk.glow.px.size(); i += 3) {
      float *q = &wk.glow.px[i];
      const float y = 0.2126f * q[0] + 0.7152f * q[1] + 0.0722f * q[2];
      // Only pixels brighter than the threshold glow, scaled so that white is kept almost whole: t
      // = 0.75 and y = 1 give 0.25 / 0.251. The 0.001 keeps the divisor above zero at t = 1.
      const float g = y > t ? (y - t) / (1.0f - t + 0.001f) : 0.0f;
      for (int c = 0; c < 3; c++) q[c] *= g;
    }
    if (emissive) {
      // Emissive light skips the threshold, and joining before the blur lets it spread too.
      Downsample(wk.em, emissive, width, height, emissive_pitch, v, threaded);
      for (size_t i = 0; i < wk.glow.px.size(); i++) wk.glow.px[i] += wk.em.px[i];
    }
    Blur(wk.glow, 4);
    Pack(wk.glow, wk.pglow);
  }
  BuildColumns(wk, width, v);
  wk.bloom256 = int(p.bloom * 256.0f);
  wk.sat256 = int(p.saturation * 256.0f + 0.5f);
  wk.con256 = int(p.contrast * 256.0f + 0.5f);
  const float hw = float(width) / 2.0f, hh = float(height) / 2.0f;
  wk.vig = int64_t(p.vignette * 1.2f / (hw * hw + hh * hh) * 65536.0f * 65536.0f);
  const Frame fr{pixels, width, height, pitch, v, dof, bloom};
  // Bands write separate rows and only read wk, and RunBands joins them before returning, so the
  // captured references stay valid.
  RunBands(threaded, [&](int k) { RunRows(wk, p, fr, (k * height) >> 3, ((k + 1) * height) >> 3); });
}

}  // namespace

void HdFx_Apply(uint32_t *pixels, int width, int height, int pitch, const uint32_t *emissive, int emissive_pitch) {
  Apply(pixels, width, height, pitch, emissive, emissive_pitch, true);
}

namespace hdfx_detail {
void ApplyInline(uint32_t *pixels, int width, int height, int pitch, const uint32_t *emissive, int emissive_pitch) {
  Apply(pixels, width, height, pitch, emissive, emissive_pitch, false);
}
}  // namespace hdfx_detail
