// The mode-7 plane as the console samples it, the game's own perspective,
// the palette the picture unit shows for a line, and the admission of a
// mode-7 frame to the wide redraw.
#include "game/world/world_mode7.h"
#include "game/world/world_wram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/world/world_classify.h"
#include "game/world/world_compose.h"
#include "game/world/world_rooms.h"
#include "game/world/world_view.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

constexpr int32_t kNativeW = 256, kNativeH = 224;
constexpr uint32_t kRomBytes = 0x200000;
constexpr uint32_t kCosTable = 0x1C695, kSinTable = 0x1C595;
constexpr uint32_t kScale = 0x00B8, kStep = 0x00B6, kAngle = 0x00BC, kAngleBank = 0x00BD;
constexpr uint32_t kParameters = 0x00B6, kParameterBytes = 8;
constexpr double kPi = 3.14159265358979323846;

// Shifting left by 3 puts bit 12 in the sign position and the shift back spreads it, so 0x0FFF
// gives 4095 and 0x1000 gives -4096.
int32_t signed13(uint16_t v) { return int32_t(int16_t(uint16_t(v << 3))) >> 3; }

// A line's epoch index comes from the capture, but stays an index.
int32_t epoch_of(const QelWorldState *w, int32_t l) {
  return std::min<int32_t>(w->lines[l].epoch, std::max(w->epoch_count, 1) - 1);
}

// The loop's divisor and the angle words after n steps.
struct LoopState {
  uint32_t s, cosine, sine;
};

// Works on magnitudes; QelMode7PerspectiveRow puts the signs back. A scale of 256 or more is first
// brought to 128..255: 768 halves to 384 along with the step and both angle words, then to 192
// alone. The divisor stays below 256 from there on.
LoopState perspective_loop(const QelMode7Perspective &p, int32_t n) {
  uint32_t s = p.scale, t = p.step;
  uint32_t c = uint32_t(std::abs(int32_t(p.cosine))), sn = uint32_t(std::abs(int32_t(p.sine)));
  if (s >= 256) {
    while (s >= 512) {
      s >>= 1;
      t >>= 1;
      c >>= 1;
      sn >>= 1;
    }
    s >>= 1;
  }
  uint32_t acc = 0;
  for (int32_t k = 0; k < n; k++) {
    const uint32_t v = t + acc + s * 256;
    const uint32_t middle = (v >> 8) & 0xFF;
    // A sum past 16 bits halves the step and both angle words along with the divisor. With s =
    // 255, t = 0x180 and acc = 0, v is 0x10080, so middle is 0, s becomes 128 and acc then takes
    // the halved step, 0xC0.
    if (v > 0xFFFF) {
      t >>= 1;
      c >>= 1;
      sn >>= 1;
      s = (middle + 256) / 2;
    } else {
      s = (s & 0xFF00) | middle;
    }
    acc = (acc + t) & 0xFFFF;
  }
  return {s, c, sn};
}

// The line's palette through render_ppu: the identity plane over
// characters whose pixels count 0..255, drawn with the line's brightness,
// sub screen and colour math.
void probe_palette(QelWorldState *w, int32_t l, int32_t e) {
  Ppu *p = &w->render_ppu;
  p->r = w->lines[l].regs;
  // 256 is 1.0 in the matrix's 8.8 fixed point, so with centre and scroll at zero column k samples
  // texel k: column 13 falls in character 1, pixel 5, which holds 13.
  p->r.m7a = p->r.m7d = 256;
  p->r.m7b = p->r.m7c = 0;
  p->r.m7x = p->r.m7y = p->r.m7h = p->r.m7v = 0;
  p->r.m7sel = 0;
  p->r.tm = 1;
  p->r.tmw = 0;
  std::memcpy(p->cgram, w->epochs[e].cgram, sizeof p->cgram);
  QelWorldPixelsDrawLine(p, 0);
  QelWorldPixelsDrawLine(p, 1);
  for (int k = 0; k < 256; k++) w->rendered_palette[k] = w->line_pixels[k] & 0xFFFFFF;
  w->palette_line = l;
  w->palette_epoch = e;
}

// render_ppu as the probe needs it: detached, tilemap row 0 naming
// characters 0..31, every row of character c holding 8c..8c+7.
void prepare_probe(QelWorldState *w) {
  std::memcpy(&w->render_ppu, &w->snapshot, sizeof(Ppu));
  Detach();
  Ppu *p = &w->render_ppu;
  std::memset(p->vram, 0, sizeof p->vram);
  for (int c = 0; c < 32; c++) p->vram[c] = uint16_t(c);
  for (int c = 0; c < 32; c++)
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        uint16_t &cell = p->vram[c * 64 + y * 8 + x];
        // Mode 7 VRAM words carry the tile map in the low byte and character pixels in the high
        // byte. Character 0 shares words 0..63 with the map row just written, so the low byte has
        // to be kept: word 5 ends with 5 in both halves.
        cell = uint16_t((cell & 0xFF) | (c * 8 + x) << 8);
      }
  // No line or epoch is -1, so the first QelMode7LoadLine copies the plane's VRAM and probes the
  // palette.
  w->palette_line = -1;
  w->palette_epoch = -1;
}

bool read_perspective(QelWorldState *w) {
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart->rom || cart->rom_size != kRomBytes) return false;
  const uint8_t *m = w->epochs[epoch_of(w, 0)].wram;
  QelMode7Perspective &p = w->perspective;
  p.scale = QelWramWord(m, kScale);
  p.step = QelWramWord(m, kStep);
  // Angle byte and bank bit give at most 510 + 512 past either table: the
  // reads stay far inside the 2 MiB image.
  const uint32_t at = 2u * m[kAngle] + ((m[kAngleBank] & 1) ? 512u : 0u);
  const uint8_t *rom = cart->rom;
  p.cosine = int16_t(rom[kCosTable + at] | rom[kCosTable + at + 1] << 8);
  p.sine = int16_t(rom[kSinTable + at] | rom[kSinTable + at + 1] << 8);
  return true;
}

// The whole 0..n check of the game's perspective: the constant registers and
// parameters over lines 0..n, then the matrices of the rows they draw.
bool perspective_frame(QelWorldState *w, int32_t n) {
  // The parameters must be read first, because the matrix check at the end computes its rows from
  // w->perspective.
  if (!read_perspective(w)) return false;
  const PpuRegisterBlock &r0 = w->lines[0].regs;
  const uint8_t *p0 = w->epochs[epoch_of(w, 0)].wram + kParameters;
  static_assert(offsetof(PpuRegisterBlock, m7v) - offsetof(PpuRegisterBlock, m7x) == 6, "M7X..M7VOFS adjoin");
  for (int32_t l = 0; l <= n; l++) {
    const PpuRegisterBlock &r = w->lines[l].regs;
    if (r.m7sel != r0.m7sel || r.m7x != r0.m7x || r.m7y != r0.m7y || r.m7h != r0.m7h || r.m7v != r0.m7v) return false;
    if (std::memcmp(w->epochs[epoch_of(w, l)].wram + kParameters, p0, kParameterBytes) != 0) return false;
  }
  // Row k of the picture is drawn with line block k + 1.
  int16_t matrices[4 * kNativeH];
  for (int32_t k = 0; k < n; k++) {
    const PpuRegisterBlock &r = w->lines[k + 1].regs;
    matrices[4 * k] = r.m7a;
    matrices[4 * k + 1] = r.m7b;
    matrices[4 * k + 2] = r.m7c;
    matrices[4 * k + 3] = r.m7d;
  }
  return QelMode7PerspectiveMatchesPrefix(matrices, n);
}

// Takes the top-left texel of every second tile in both directions, 64 x 64 = 4096 samples, rather
// than the whole plane. The strict comparison gives a tie to the lowest index.
uint32_t most_frequent_colour(QelWorldState *w) {
  const uint16_t *vram = w->epochs[epoch_of(w, 1)].vram;
  std::memset(w->histogram, 0, sizeof w->histogram);
  for (int ty = 1; ty < 128; ty += 2)
    for (int tx = 1; tx < 128; tx += 2) {
      const uint32_t tile = vram[ty * 128 + tx] & 0xFF;
      w->histogram[vram[tile * 64] >> 8]++;
    }
  uint32_t best = 0;
  for (uint32_t c = 1; c < 256; c++)
    if (w->histogram[c] > w->histogram[best]) best = c;
  return best;
}

// The first row, counting down from 1 - my, whose continued divisor has
// come back above zero (rows above it see no plane, only sky).
int32_t horizon_row(const QelMode7Frame &f) {
  // With my = 16, divisor0 = 200 and a slope of 20, the divisor is 0 at n = -10 and 20 at n = -9,
  // so the horizon is row 7.
  for (int32_t n = 1 - f.my; n < 0; n++)
    if (f.divisor0 + n * f.divisor_slope > 0.0) return n + f.my;
  return f.my;
}

}  // namespace

// A coordinate outside 0..1023, negative ones included, has a bit set above the low ten. The top
// two bits of m7sel then choose: 0x80 gives the transparent value, 0xC0 fills with tile 0, and
// anything else wraps, so px = -1 reads pixel 7 of tile column 127.
uint8_t QelMode7Texel(const uint16_t *vram, int64_t px, int64_t py, uint8_t m7sel, uint8_t transparent) {
  uint32_t tile = 0;
  if ((px | py) & ~int64_t(1023)) {
    if ((m7sel & 0xC0) == 0x80) return transparent;
    if ((m7sel & 0xC0) != 0xC0) tile = vram[((py & 1023) >> 3) * 128 + ((px & 1023) >> 3)] & 0xFF;
  } else {
    tile = vram[(py >> 3) * 128 + (px >> 3)] & 0xFF;
  }
  return uint8_t(vram[tile * 64 + uint32_t(py & 7) * 8 + uint32_t(px & 7)] >> 8);
}

// Samples with the registers and VRAM held in sample_ppu, so QelMode7LoadLine has to load the line
// first.
uint8_t QelMode7PlaneIndex(int32_t x, int32_t line) {
  const QelWorldState *w = QelWorldStateRecord();
  const PpuRegisterBlock &r = w->sample_ppu.r;
  if (r.inidisp & 0x80) return 0;
  x = std::clamp(x, int32_t(-2048), int32_t(2047));
  line = std::clamp(line, int32_t(-512), int32_t(511));
  const int32_t x0 = signed13(r.m7x), y0 = signed13(r.m7y), h = signed13(r.m7h), v = signed13(r.m7v);
  const int32_t xp = (r.m7sel & 1) ? 255 - x : x, yp = (r.m7sel & 2) ? 255 - line : line;
  const int32_t a = r.m7a, b = r.m7b, c = r.m7c, d = r.m7d;
  // Three products lose their low six bits before they are added, while a * xp keeps its own, so
  // factoring the sum could pick a neighbouring texel. With a = 256 and b = 0 the centre cancels
  // out and X >> 8 is h + xp.
  const int32_t X = ((a * (h - x0)) & ~63) + ((b * (v - y0)) & ~63) + ((b * yp) & ~63) + x0 * 256 + a * xp;
  const int32_t Y = ((c * (h - x0)) & ~63) + ((d * (v - y0)) & ~63) + ((d * yp) & ~63) + y0 * 256 + c * xp;
  return QelMode7Texel(w->sample_ppu.vram, X >> 8, Y >> 8, r.m7sel, 0);
}

// Divides magnitudes and restores the signs afterwards: at row 0 with scale 200, a cosine of
// -30000 gives -150 and a sine of 10001 gives 50. A zero divisor leaves both quotients at 0xFFFF,
// which is -1 before the signs are applied.
void QelMode7PerspectiveRow(const QelMode7Perspective &p, int32_t n, int16_t out[4]) {
  const LoopState st = perspective_loop(p, std::clamp(n, int32_t(0), int32_t(511)));
  uint32_t h = 0xFFFF, g = 0xFFFF;  // g = -1
  if (st.s != 0) {
    h = st.sine / st.s;
    g = st.cosine / st.s;
  }
  int16_t gs = int16_t(g), hs = int16_t(h);
  if (p.cosine < 0) gs = int16_t(-gs);
  if (p.sine < 0) hs = int16_t(-hs);
  out[0] = out[3] = gs;
  out[1] = hs;
  out[2] = int16_t(-hs);
}

bool QelMode7PerspectiveMatchesPrefix(const int16_t *matrices, int32_t count) {
  if (!matrices || count < 1 || count > kNativeH) return false;
  const QelMode7Perspective &p = QelWorldStateRecord()->perspective;
  for (int32_t n = 0; n < count; n++) {
    int16_t m[4];
    QelMode7PerspectiveRow(p, n, m);
    if (std::memcmp(m, matrices + 4 * n, sizeof m) != 0) return false;
  }
  return true;
}

// The negated test also sends a NaN step to 3. Between 1 and 3 the step is doubled, rounded up,
// then raised to even: 1.2 gives 3 and then 4. The 1e-9 keeps a step a hair above 2 from costing
// six samples.
int32_t QelMode7SamplesPerAxis(double step) {
  if (!(step > 1.0)) return 3;
  if (step > 3.0) return 8;
  const int32_t halves = int32_t(std::ceil(step * 2.0 - 1e-9));
  return halves + (halves & 1);
}

// Bits 6-7 can black out the main screen, bit 1 makes the sub screen the operand and bit 0 selects
// direct colour. With one of them set, palette index and fixed colour alone do not settle a pixel.
bool QelMode7FixedColourMath(const PpuRegisterBlock &r) { return (r.cgwsel & 0xC3) == 0; }

void QelMode7SoftwarePalette(const PpuRegisterBlock &r, const uint16_t *cgram, uint32_t out[256]) {
  const unsigned b = r.inidisp & 0x0F;
  const bool blank = (r.inidisp & 0x80) != 0;
  const bool prevented = (r.cgwsel & 0x30) == 0x30;
  const bool subtract = (r.cgadsub & 0x80) != 0, half = (r.cgadsub & 0x40) != 0;
  const unsigned fixed[3] = {r.coldata & 31u, (r.coldata >> 5) & 31u, (r.coldata >> 10) & 31u};
  for (int k = 0; k < 256; k++) {
    // Index 0 shows the backdrop, which has math bit 5; the plane bit 0.
    const bool math = !prevented && (r.cgadsub & (k == 0 ? 0x20 : 0x01));
    const uint16_t col = cgram[k];
    uint32_t rgb = 0;
    for (int ch = 0; ch < 3; ch++) {
      int32_t c = (col >> (5 * ch)) & 31;
      if (math) {
        c = subtract ? c - int32_t(fixed[ch]) : c + int32_t(fixed[ch]);
        c = half ? std::max(c, int32_t(0)) / 2 : std::clamp(c, int32_t(0), int32_t(31));
      }
      // The spec's 8-bit scaling: the 5-bit level ((2cb + 15) x 2185) >> 16,
      // widened as the picture unit widens it.
      const uint32_t level = (uint32_t(2 * c * int32_t(b) + 15) * 2185u) >> 16;
      // At brightness 15 a component of 31 stays 31 and widens to 248 | 7 = 255; at brightness 7
      // it becomes 14, then 112 | 3 = 115.
      const uint32_t v = blank ? 0 : (level << 3 | level >> 2);
      rgb |= v << (16 - 8 * ch);
    }
    out[k] = rgb;
  }
}

void QelMode7LoadLine(int32_t l) {
  QelWorldState *w = QelWorldStateRecord();
  l = std::clamp(l, int32_t(0), int32_t(kQelWorldLines - 1));
  const int32_t e = epoch_of(w, l);
  w->sample_ppu.r = w->lines[l].regs;
  // palette_epoch also tells which epoch's VRAM is in sample_ppu. A differing epoch makes same
  // false as well, so probe_palette runs and records the new one, which keeps this test true for
  // the next call.
  if (w->palette_epoch != e) std::memcpy(w->sample_ppu.vram, w->epochs[e].vram, sizeof w->sample_ppu.vram);
  const bool same = w->palette_line >= 0 && w->palette_line < kQelWorldLines && w->palette_epoch == e &&
                    std::memcmp(&w->lines[w->palette_line].regs, &w->lines[l].regs, sizeof(PpuRegisterBlock)) == 0;
  if (!same) probe_palette(w, l, e);
}

bool QelMode7RowMatrix(const QelMode7Frame &f, int32_t i, const PpuRegisterBlock &line, double m[4]) {
  const int32_t n = i - f.my;
  const QelWorldState *w = QelWorldStateRecord();
  if (!f.perspective || (n >= 0 && n < f.lines)) {
    m[0] = line.m7a;
    m[1] = line.m7b;
    m[2] = line.m7c;
    m[3] = line.m7d;
    return true;
  }
  if (n >= 0) {
    int16_t p[4];
    QelMode7PerspectiveRow(w->perspective, n, p);
    for (int k = 0; k < 4; k++) m[k] = p[k];
    return true;
  }
  // Above the picture the divisor goes on falling at its first step's
  // rate; where it reaches zero no finite matrix exists.
  const double d = f.divisor0 + n * f.divisor_slope;
  if (!(d > 0.0)) {
    for (int k = 0; k < 4; k++) m[k] = d == 0.0 ? INFINITY : -INFINITY;
    return false;
  }
  const double g = f.cosine0 / d, h = f.sine0 / d;
  const double gs = w->perspective.cosine < 0 ? -g : g, hs = w->perspective.sine < 0 ? -h : h;
  m[0] = m[3] = gs;
  m[1] = hs;
  m[2] = -hs;
  return true;
}

// Returns false before changing anything if the capture or the picture size is unfit. After that
// the results are cleared first, so a raster refused further down leaves no level or verified flag
// from an earlier frame.
bool QelRenderMode7() {
  QelWorldState *w = QelWorldStateRecord();
  if (w->epoch_count <= 0 || w->epoch_count > kQelWorldEpochs || w->capture_armed != 1) return false;
  if (w->width < kNativeW || w->height < kNativeH || w->width > kQelWorldMaxWidth || w->height > kQelWorldMaxHeight)
    return false;
  QelWorldHd *hd = QelWorldHdRecord();
  hd->level = 0;
  hd->available = 0;
  w->map_gpu_in_use = 0;
  w->map_filter = 0;
  w->perspective_verified = 0;
  w->mode7_fast_rows = 0;
  w->horizon = 0;

  QelMode7Frame f{};
  f.width = w->width;
  f.height = w->height;
  f.mx = (f.width - kNativeW) / 2;
  f.my = (f.height - kNativeH) / 2;
  const int32_t split = w->mode7_split_line;
  f.menu = split >= 2 && split <= kNativeH;
  f.lines = f.menu ? split - 1 : kNativeH;

  prepare_probe(w);
  std::memcpy(&w->sample_ppu, &w->render_ppu, sizeof(Ppu));
  w->sample_ppu.pixels = nullptr;

  const PpuRegisterBlock &r0 = w->lines[0].regs;
  f.uniform = true;
  for (int32_t l = 0; l < f.lines; l++) {
    const PpuRegisterBlock &r = w->lines[l].regs;
    w->sample_ppu.r = r;
    const uint16_t scene = QelWramWord(w->epochs[epoch_of(w, l)].wram, kQelSceneId);
    if (!Mode7PlaneLayout(&w->sample_ppu, scene)) {
      w->reason = "mode7_unsupported_raster";
      return false;
    }
    if (r.m7sel != r0.m7sel || std::memcmp(&r.m7a, &r0.m7a, 16) != 0) f.uniform = false;
  }

  // Lines 0..N-1 were admitted above, but the perspective is checked over
  // lines 0..N: line N draws the last row of the band.
  f.perspective = perspective_frame(w, f.lines);
  w->perspective_verified = f.perspective ? 1 : 0;
  if (f.perspective) {
    const LoopState a = perspective_loop(w->perspective, 0), b = perspective_loop(w->perspective, 1);
    f.divisor0 = a.s;
    // The first step may halve the angle words with the divisor; the rate
    // is taken in row 0's units.
    const double scale = (b.cosine != 0 && a.cosine != 0) ? double(a.cosine) / double(b.cosine) : 1.0;
    // If the first step takes the divisor from 255 to 128 and halves a cosine of 20000 to 10000,
    // scale is 2 and the slope is 128 x 2 - 255 = 1, not -127.
    f.divisor_slope = double(b.s) * scale - double(a.s);
    f.cosine0 = a.cosine;
    f.sine0 = a.sine;
  }

  const char *filter_text = switch_text(SwitchId::QelWorldMapFilter);
  const bool wanted = !(filter_text && std::strcmp(filter_text, "0") == 0);
  f.filter = wanted && f.perspective && !f.menu && QelWorldMapEnhanced();
  w->plane_colour = 0;
  w->heading = 0;
  if (f.filter) {
    w->plane_colour = most_frequent_colour(w);
    // 768 units make a half turn, so equal positive sine and cosine, an eighth of a turn, give
    // 192.
    w->heading = int32_t(std::lround(std::atan2(double(w->perspective.sine), double(w->perspective.cosine)) *
                                     768.0 / kPi));
    hd->haze_offset = w->heading;
    w->horizon = horizon_row(f);
    std::memset(hd->rows, 0, sizeof hd->rows);
    w->map_gpu_in_use = hd->map_gpu_level > 0 ? 1 : 0;
  }
  w->map_filter = f.filter ? 1 : 0;

  QelMode7DrawRows(f);

  hd->level = w->map_gpu_in_use ? hd->map_gpu_level : 0;
  hd->available = hd->level > 0 ? 1 : 0;
  hd->plane_colour = w->plane_colour;
  if (f.menu)
    w->reason = "ready_mode7_destination_menu";
  else if (f.perspective)
    w->reason = "ready_mode7_perspective";
  else if (f.uniform)
    w->reason = "ready_mode7_plane";
  else
    w->reason = "ready_mode7_raster_band";
  return true;
}

bool QelMode7NativeRow(int32_t row, uint32_t out[256]) {
  QelWorldState *w = QelWorldStateRecord();
  if (!out || !w->mode7_plane || row < 0 || row >= kNativeH) return false;
  if (w->epoch_count <= 0 || w->epoch_count > kQelWorldEpochs) return false;
  const int32_t split = w->mode7_split_line;
  if (split >= 2 && split <= kNativeH && row >= split - 1) return false;
  // The palette probe inside this call draws with the characters prepare_probe left in render_ppu,
  // so it depends on QelRenderMode7 having set that unit up.
  QelMode7LoadLine(row + 1);
  for (int x = 0; x < kNativeW; x++) out[x] = w->rendered_palette[QelMode7PlaneIndex(x, row)];
  return true;
}
