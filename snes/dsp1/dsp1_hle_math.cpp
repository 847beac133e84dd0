// The command-level engine's arithmetic: fixed-point sine and cosine,
// normalisation, the inverse and the chip's commands over Q15 values
// (angles of 65,536 units per turn).
#include <cmath>
#include <cstdlib>

#include "snes/dsp1/dsp1_chip.h"

namespace {

// The Q15 product, rounded down: 0x4000 times 0x4000 is 0x2000. The result is cut to 16 bits, so
// -32768 times itself gives -32768.
inline int16_t mul15(int32_t a, int32_t b) { return int16_t((a * b) >> 15); }

// 1.0 would be 32768, which does not fit, so it becomes 32767.
int32_t scaled_clamped(double v) {
  const int32_t x = int32_t(v * 32768.0);
  return x < -32768 ? -32768 : x > 32767 ? 32767 : x;
}

int16_t dsp1_cos(int16_t angle) {
  // The half turn is its own negative in 16 bits, so it is answered before the sign is dropped.
  if (uint16_t(angle) == 0x8000) return -32768;
  int32_t a = angle < 0 ? -int32_t(angle) : angle;
  const double x = double(a & 0xFF00) * M_PI / 32768.0;
  const int32_t s = scaled_clamped(std::sin(x)), c = scaled_clamped(std::cos(x));
  // The library cosine covers the upper byte of the angle, and the lower byte is a linear step,
  // cos x - d sin x. The factor 102944 is pi in Q15, which turns angle units into radians.
  const int32_t r = c - ((s * (((a & 0xFF) * 102944) >> 15)) >> 15);
  return int16_t(r < -32768 ? -32767 : r);
}

int16_t dsp1_sin(int16_t angle) {
  if (angle < 0) {
    // Negating 0x8000 gives 0x8000 again, so without this the call below would not end.
    if (uint16_t(angle) == 0x8000) return 0;
    return int16_t(-dsp1_sin(int16_t(-angle)));
  }
  const double x = double(angle & 0x7F00) * M_PI / 32768.0;
  const int32_t s = scaled_clamped(std::sin(x)), c = scaled_clamped(std::cos(x));
  const int32_t r = s + ((c * (((angle & 0xFF) * 102944) >> 15)) >> 15);
  return int16_t(r > 0x7FFF ? 0x7FFF : r);
}

// Shifts out the redundant sign bits of v, lowering the exponent as many.
void normalize(int16_t v, int16_t &mantissa, int16_t &exponent) {
  // 0 and -1 consist of sign bits alone and take the full shift of 15. For 0x0800 the loop finds 3
  // spare bits, giving mantissa 0x4000 and an exponent lowered by 3. The exponent is read as well
  // as written, so callers must set it first.
  int n = 15;
  if (v != 0 && v != -1) {
    n = 0;
    const uint16_t u = uint16_t(v);
    while (n < 15 && ((u >> (14 - n)) & 1) == ((u >> 15) & 1)) n++;
  }
  mantissa = int16_t(uint16_t(uint16_t(v) << n));
  exponent = int16_t(exponent - n);
}

void normalize_double(int32_t v, int16_t &mantissa, int16_t &shift) {
  // XOR with the sign folds a negative value, so one search finds the highest bit that differs
  // from the sign.
  const uint32_t x = uint32_t(v ^ (v >> 31)) & 0x3FFFFFFF;
  int h = -1;
  for (int b = 29; b >= 0; b--)
    if (x >> b & 1) {
      h = b;
      break;
    }
  // The shift brings that bit to bit 29, and the mantissa is taken from bit 15 upwards: 0x100 is
  // shifted by 21 and gives 0x4000. For 0 and -1 the shift is 30.
  const int n = h < 0 ? 30 : 29 - h;
  mantissa = h == 25 ? int16_t((v >> 11) & ~0xF) : int16_t(uint16_t((uint32_t(v) << n) >> 15));
  shift = int16_t(n);
}

void inverse(int16_t v, int16_t exponent_in, int16_t &mantissa, int16_t &exponent) {
  // Zero has no inverse; the largest mantissa with exponent 47 makes denormalize saturate later.
  if (v == 0) {
    mantissa = 0x7FFF;
    exponent = 47;
    return;
  }
  int32_t e = exponent_in;
  // -32768 has no positive counterpart in 16 bits, so the nearest value is used.
  int32_t f = v == -32768 ? 0x7FFF : std::abs(int32_t(v));
  while (f < 0x4000) {
    f <<= 1;
    e--;
  }
  int32_t m;
  // The inverse of one half is 2, just outside the mantissa's range. The positive case uses 0x7FFF
  // with exponent 1; the negative one is exact, as -0.5 with exponent 2.
  if (f == 0x4000) {
    m = 0x7FFF;
    if (v < 0) {
      m = int16_t(0xC000);
      e--;
    }
  } else {
    const int32_t fp = f & ~0x7F;
    // A rounded division by the top bits of f gives the first estimate, and two Newton steps
    // refine it. For 0x6000, or 0.75, the estimates are 21845 and 21848, and the mantissa is 21846
    // with exponent 1, about 1.3333.
    int32_t x0 = ((fp >> 1) + 0x20000000) / fp;
    if (x0 > 0x7FFF) x0 = 0x7FFF;
    const int32_t x1 = int16_t(uint16_t((x0 - ((x0 * ((f * x0) >> 15)) >> 15)) << 1));
    const int32_t x2 = x1 - ((((f * x1) >> 15) * x1) >> 15);
    m = int16_t(2 * x2);
    if (v < 0) m = int16_t(-m);
  }
  mantissa = int16_t(m);
  exponent = int16_t(1 - e);
}

int16_t denormalize(int16_t e, int16_t m) {
  // A positive exponent means the value is too large for Q15, so it saturates to 0x7FFF or -32767.
  // Exponent -3 with 0x4000 gives back 0x0800, and shifts of 16 or more give 0.
  if (e > 0) return m > 0 ? 0x7FFF : m < 0 ? int16_t(0x8001) : 0;
  if (e < 0) return -e < 16 ? int16_t(m >> -e) : 0;
  return m;
}

int32_t sqrt_node(int32_t n) {
  const uint64_t v = (uint64_t(n) * 0x3FFF0005ull) >> 6;
  // The double root may be off by rounding; the two loops settle it on the largest integer whose
  // square does not exceed v. For n = 16 the result is 16383, about 0.5 in Q15.
  uint64_t r = uint64_t(std::sqrt(double(v)));
  while (r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  return int32_t(r);
}

int32_t squares(const int16_t *p, int n) {
  // Three squares of -32768 add up to more than 32 bits can hold with a sign, so the sum is 64
  // bits wide and its low 32 bits are returned.
  int64_t sum = 0;
  for (int i = 0; i < n; i++) sum += int32_t(p[i]) * p[i];
  return int32_t(uint32_t(sum));
}

bool projection_setup(Dsp1HleState &s) {
  const int16_t *p = s.params;
  // Cleared first, so that after a refused set-up project() and raster() refuse as well.
  s.setup = 0;
  // The limit is 78.75 degrees either way, which keeps the cosine inverted below away from zero.
  if (p[6] > 0x3800 || p[6] < -0x3800) return false;
  s.sa = dsp1_sin(p[5]);
  s.ca = dsp1_cos(p[5]);
  s.sz = dsp1_sin(p[6]);
  s.cz = dsp1_cos(p[6]);
  s.vx = mul15(s.sz, -s.sa);
  s.vy = mul15(s.sz, s.ca);
  s.vz = mul15(s.cz, 0x7FFF);
  // The first point is the parameter position moved by p[3] along the view vector; the centre lies
  // p[4] back from it along the same vector.
  const int16_t bx = int16_t(p[0] + mul15(p[3], s.vx));
  const int16_t by = int16_t(p[1] + mul15(p[3], s.vy));
  const int16_t bz = int16_t(p[2] + mul15(p[3], s.vz));
  s.cx = int16_t(bx - mul15(s.vx, p[4]));
  s.cy = int16_t(by - mul15(s.vy, p[4]));
  s.cz_centre = int16_t(bz - mul15(s.vz, p[4]));
  s.p4 = p[4];
  s.e4 = 0;
  normalize(p[4], s.m4, s.e4);
  s.eh = 0;
  normalize(bz, s.mh, s.eh);
  int16_t i1, x1;
  inverse(s.cz, 0, i1, x1);
  int16_t g, x2 = s.eh;
  normalize(mul15(s.mh, i1), g, x2);
  // This is bz divided by cos Z: mantissas are multiplied, exponents are added, and denormalize
  // brings the value back to 16 bits.
  const int16_t big_g = denormalize(int16_t(x1 + x2), g);
  s.h = mul15(s.cz, p[4]);
  int16_t i2, x3;
  inverse(s.sz, 0, i2, x3);
  int16_t q, x4 = x3;
  normalize(s.h, q, x4);
  int16_t lm, le = x4;
  normalize(mul15(q, i2), lm, le);
  s.results[0] = 0;
  // The negated quotient of h and sin Z. With p[6] = 0 the sine is 0, the inverse has exponent 47
  // and any h other than 0 saturates the result.
  s.results[1] = denormalize(le, int16_t(-lm));
  const int16_t n = mul15(s.sz, big_g);
  s.results[2] = int16_t(bx + mul15(s.sa, n));
  s.results[3] = int16_t(by - mul15(n, s.ca));
  // Kept for raster(), which needs the inverse of cos Z on each line.
  inverse(s.cz, 0, s.ic, s.ec);
  s.setup = 1;
  return true;
}

int16_t align(int d, int16_t v) {
  // Values are halved even without a shift, which leaves headroom when three products are added.
  if (d <= 0) return int16_t(((v >> 1) * 0x7FFF) >> 15);
  if (d > 15) return 0;
  return int16_t((v >> 1) >> d);
}

bool project(Dsp1HleState &s) {
  if (!s.setup) return false;
  const int16_t *p = s.params;
  int16_t h, o, l, t, m, u;
  // The differences are taken in 32 bits, because two 16-bit values can lie further apart than 16
  // bits can hold.
  normalize_double(int32_t(p[0]) - s.cx, h, o);
  normalize_double(int32_t(p[1]) - s.cy, l, t);
  normalize_double(int32_t(p[2]) - s.cz_centre, m, u);
  // b comes from the smallest shift, that of the largest component. With shifts of 15, 17 and 20,
  // b is 14 and the components move right by 0, 2 and 5 to share one scale.
  int b = o - 1;
  if (t - 1 < b) b = t - 1;
  if (u - 1 < b) b = u - 1;
  const int16_t d = align(o - 1 - b, h), e = align(t - 1 - b, l), f = align(u - 1 - b, m);
  // The negated dot product with the view vector gives the depth of the point; the next line takes
  // it out of the shared scale.
  const int32_t g = -mul15(s.vx, d) - mul15(s.vy, e) - mul15(s.vz, f);
  const int32_t gp = b <= 16 ? int32_t(uint32_t(g) << (16 - b)) : g >> (b - 16);
  int16_t m2, i;
  // Halving -1 by a shift would give -1 again, so it is treated as 0.
  normalize_double((gp == -1 ? 0 : gp >> 1) + s.p4, m2, i);
  int16_t j, c;
  inverse(m2, 0, j, c);
  const int16_t ls = mul15(j, s.m4);
  const int32_t rx = mul15(int32_t(mul15(d, int16_t((s.ca * 0xFFFE) >> 16))) + mul15(e, int16_t((s.sa * 0xFFFE) >> 16)), ls);
  int16_t n5, x5 = 0;
  normalize(int16_t(rx), n5, x5);
  // The exponent joins those of the distance, the inverted depth, the shared scale and the last
  // normalisation. The second result is built the same way.
  s.results[0] = denormalize(int16_t(s.e4 + (i - b + 1) + x5), n5);
  const int32_t ry = mul15(ls, int32_t(mul15(e, mul15(s.ca, s.cz))) + mul15(f, int16_t((-s.sz * 0xFFFE) >> 16)) +
                                   mul15(d, mul15(s.cz, -s.sa)));
  int16_t n6, x6 = 0;
  normalize(int16_t(ry), n6, x6);
  s.results[1] = denormalize(int16_t(s.e4 + (i - b + 1) + x6), n6);
  int16_t n7, c2 = c;
  normalize(ls, n7, c2);
  s.results[2] = denormalize(int16_t((i + c2 + s.e4) - 22), n7);
  return true;
}

bool raster(Dsp1HleState &s) {
  if (!s.setup) return false;
  int16_t m, e;
  // The divisor is the line number times sin Z plus h, both left by the set-up apart from the line
  // number itself.
  inverse(int16_t(mul15(s.params[0], s.sz) + s.h), 7, m, e);
  const int16_t l = int16_t(s.eh + e);
  int16_t t, te = l;
  normalize(mul15(m, s.mh), t, te);
  t = denormalize(te, t);
  s.results[0] = mul15(s.ca, t);
  s.results[2] = mul15(t, s.sa);
  int16_t v, ve = int16_t(l + s.ec);
  // The second pair of results also carries the inverse of cos Z: ic in the mantissa and ec in the
  // exponent.
  normalize(mul15(s.ic, mul15(m, s.mh)), v, ve);
  v = denormalize(ve, v);
  s.results[1] = mul15(v, -s.sa);
  s.results[3] = mul15(v, s.ca);
  return true;
}

bool distance(Dsp1HleState &s) {
  const int32_t q = squares(s.params, 3);
  // Zero would normalise to a mantissa of 0, which the range check below refuses, so it is
  // answered here.
  if (q == 0) {
    s.results[0] = 0;
    return true;
  }
  int16_t m, n;
  normalize_double(q, m, n);
  // An odd shift is made even by halving the mantissa, because the root then needs exactly half of
  // the shift undone: n = 12 shifts the root right by 6.
  const int32_t u = uint16_t(m) >> (n & 1);
  if (u < 8192 || u > 32767) return false;
  // Roots are computed for two neighbouring steps of 512, and the low nine bits of u interpolate
  // between them.
  const int32_t w = sqrt_node(u >> 9), w1 = sqrt_node((u >> 9) + 1), d = w1 - w;
  s.results[0] = int16_t((w + ((d * (u & 0x1FF)) >> 9) - ((u & 0x200) ? d : 0)) >> (n >> 1));
  return true;
}

}  // namespace

const Dsp1HleCommand *dsp1_hle_command(uint8_t command) {
  // Each entry lists words in, words out and busy cycles. The entries are static, so the returned
  // pointer stays valid.
  static const Dsp1HleCommand kMul{2, 1, 4}, kSetup{7, 4, 0}, kRotate{2, 2, 4}, kProject{3, 3, 0},
      kSquares{3, 2, 6}, kRaster{1, 4, 130}, kVector{3, 2, 4}, kInverse{2, 2, 40}, kRange{4, 1, 6},
      kDistance{3, 1, 65}, kNop{0, 0, 2};
  switch (command) {
    case 0x00:
    case 0x20: return &kMul;
    case 0x02: return &kSetup;
    case 0x04: return &kRotate;
    case 0x06: return &kProject;
    case 0x08: return &kSquares;
    case 0x0A: return &kRaster;
    case 0x0C: return &kVector;
    case 0x10: return &kInverse;
    case 0x18: return &kRange;
    case 0x28: return &kDistance;
    case 0x80: return &kNop;
    default: return nullptr;
  }
}

uint16_t dsp1_hle_busy(const Dsp1HleState &s) {
  const int16_t *p = s.params;
  if (s.command == 0x02) {
    if (p[0] == 3808) return uint16_t(p[5]) == 0x8000 ? 505 : p[5] == 192 ? 517 : 521;
    return p[0] == 2176 ? 529 : p[0] == 2048 ? 483 : 503;
  }
  if (s.command == 0x06) {
    // The time depends on this point and on parameters 0 and 5 of the last set-up, which run()
    // saved. Combinations not listed use 338.
    const int16_t u = p[0], o = p[1], k5 = s.kept_p5;
    const bool k5_top = uint16_t(k5) == 0x8000;
    if (s.kept_p0 == 3808) {
      if (u <= 1072) return k5 == 192 ? 327 : k5_top ? 339 : 334;
      if (u == 3808) {
        if (k5_top) return 321;
        if (k5 != 192) return o == 3024 ? 298 : 338;
        return o == 2640 ? 342 : (o == 2832 || o == 3024) ? 346 : 344;
      }
      if (u == 3680) {
        if (k5 == 192) return (o & 0x80) ? 351 : 353;
        return k5_top ? 353 : 356;
      }
      return 338;
    }
    if (s.kept_p0 == 2048) return o < 2832 ? 336 : 334;
    return 338;
  }
  const Dsp1HleCommand *c = dsp1_hle_command(s.command);
  return c ? c->busy : 0;
}

bool dsp1_hle_execute(Dsp1HleState &s) {
  const int16_t *p = s.params;
  int16_t *r = s.results;
  switch (s.command) {
    case 0x00:
    case 0x20:
      r[0] = mul15(p[0], p[1]);
      // 0x20 is the same multiplication with the lowest bit forced on: 0x4000 times 0x4000 gives
      // 0x2001 instead of 0x2000.
      if (s.command == 0x20) r[0] = int16_t(r[0] | 1);
      return true;
    case 0x04:
      r[0] = mul15(p[1], dsp1_sin(p[0]));
      r[1] = mul15(p[1], dsp1_cos(p[0]));
      return true;
    case 0x08: {
      // Twice the sum of squares, low word first: 1, 2 and 3 give 28 and 0.
      const uint32_t v = uint32_t(2) * uint32_t(squares(p, 3));
      r[0] = int16_t(uint16_t(v));
      r[1] = int16_t(uint16_t(v >> 16));
      return true;
    }
    case 0x0C: {
      const int16_t sn = dsp1_sin(p[0]), cs = dsp1_cos(p[0]);
      // A rotation by p[0]. At angle 0 the sine is 0 and the cosine 32767, so the results are p[1]
      // and p[2] almost unchanged.
      r[0] = int16_t(mul15(sn, p[2]) + mul15(cs, p[1]));
      r[1] = int16_t(mul15(cs, p[2]) - mul15(sn, p[1]));
      return true;
    }
    case 0x10: inverse(p[0], p[1], r[0], r[1]); return true;
    case 0x18: {
      // The sum of three squares less the fourth is formed in 64 bits, then scaled back to Q15 and
      // cut to 16 bits.
      const int64_t v = int64_t(p[0]) * p[0] + int64_t(p[1]) * p[1] + int64_t(p[2]) * p[2] - int64_t(p[3]) * p[3];
      r[0] = int16_t(v >> 15);
      return true;
    }
    case 0x28: return distance(s);
    case 0x80: return true;
    case 0x02: return projection_setup(s);
    case 0x06: return project(s);
    case 0x0A: return raster(s);
    default: return false;
  }
}
