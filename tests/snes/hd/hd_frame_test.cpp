// HD frame: size limits, the deduplicated stores, line validation, camera
// grouping, sealing with the perspective fit, the transform query and the
// read-only view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "snes/hd/snes_hd_frame.h"

namespace {

// Frames come from SnesHdFrameCreate and must go back through SnesHdFrameDestroy, not through
// delete.
struct FrameDeleter {
  void operator()(SnesHdFrame *f) const { SnesHdFrameDestroy(f); }
};
using FramePtr = std::unique_ptr<SnesHdFrame, FrameDeleter>;

// The result may be null when the size is refused. A unique_ptr does not call its deleter on null,
// so the limit test can hold such a result.
FramePtr make_frame(uint32_t width, uint32_t lines) { return FramePtr(SnesHdFrameCreate(width, lines)); }

std::vector<uint16_t> vram_image(uint32_t seed) {
  std::vector<uint16_t> v(kSnesHdVramWords);
  for (uint32_t i = 0; i < v.size(); i++) v[i] = uint16_t(i * 31 + seed * 7919);
  // Words 0 and 1 spell out the whole seed, so images of different seeds always differ even where
  // the 16-bit pattern repeats. Seed 100000 gives 34464 and 1.
  v[0] = uint16_t(seed);
  v[1] = uint16_t(seed >> 16);
  return v;
}

// A mode-7 line with an identity-like matrix at line number n.
std::unique_ptr<SnesHdLine> mode7_line(uint16_t n, double a = 256, double b = 0, double c = 0, double d = 256) {
  auto l = std::make_unique<SnesHdLine>();
  std::memset(l.get(), 0, sizeof *l);
  l->kind = kSnesHdLineMode7;
  l->line_number = n;
  // The matrix runs M7A, M7B, M7C, M7D, M7X, M7Y, M7HOFS, M7VOFS. The two scroll values stay 0
  // from the memset.
  l->matrix[0] = a;
  l->matrix[1] = b;
  l->matrix[2] = c;
  l->matrix[3] = d;
  l->matrix[4] = 128;
  l->matrix[5] = 112;
  return l;
}

// A zeroed line with just its kind set is already valid, since a native line refers to no picture
// and tilemap 0 means none.
std::unique_ptr<SnesHdLine> native_line() {
  auto l = std::make_unique<SnesHdLine>();
  std::memset(l.get(), 0, sizeof *l);
  l->kind = kSnesHdLineNative;
  return l;
}

// A frame whose lines get M7A from `a_of(index)`, with one picture, sealed.
template <typename Fn>
FramePtr sealed_mode7_frame(uint32_t count, uint16_t first_line, Fn a_of) {
  FramePtr f = make_frame(256, count);
  const std::vector<uint16_t> v = vram_image(1);
  // The lines keep picture 0 from their zeroing, so it must be held before SetLine will take them.
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), v.data()), 0);
  for (uint32_t i = 0; i < count; i++) {
    // Line numbers rise by one because a gap would split the frame into separate cameras, and
    // neither the fit nor the interpolation crosses such a break.
    auto l = mode7_line(uint16_t(first_line + i), a_of(i));
    EXPECT_TRUE(SnesHdFrameSetLine(f.get(), i, l.get())) << i;
  }
  EXPECT_TRUE(SnesHdFrameSeal(f.get()));
  return f;
}

double transform_a(const SnesHdFrame *f, uint32_t line, double x) {
  SnesHdTransform t;
  EXPECT_TRUE(SnesHdFrameTransform(f, line, x, &t));
  return t.v[2];  // the X step per pixel is M7A (no flip)
}

TEST(HdFrame, CreateKeepsToTheLimits) {
  struct Row {
    uint32_t width, lines;
    bool ok;
  };
  // Width may be 1 to 1024 and the line count 1 to 512. Each refused row breaks just one of these
  // bounds.
  const Row rows[] = {{1, 1, true},     {1024, 512, true}, {256, 224, true}, {1025, 10, false},
                      {256, 0, false},  {0, 10, false},    {256, 513, false}};
  for (const Row &row : rows) {
    FramePtr f = make_frame(row.width, row.lines);
    EXPECT_EQ(f != nullptr, row.ok) << row.width << " x " << row.lines;
    if (f) {
      EXPECT_EQ(f->sampling, 1u);
      // Kind 0 marks a line that has not been set. Seal relies on it to find gaps.
      for (uint32_t i = 0; i < row.lines; i++) EXPECT_EQ(f->lines[i].kind, 0);
    }
  }
}

TEST(HdFrame, SamplingTakesOneToFour) {
  FramePtr f = make_frame(16, 1);
  for (uint32_t s : {0u, 5u}) EXPECT_FALSE(SnesHdFrameSetSampling(f.get(), s));
  for (uint32_t s : {1u, 2u, 3u, 4u}) {
    EXPECT_TRUE(SnesHdFrameSetSampling(f.get(), s));
    EXPECT_EQ(f->sampling, s);
  }
  EXPECT_FALSE(SnesHdFrameSetSampling(nullptr, 2));
  // The only line has to be set before the frame can be sealed. The value 2 was accepted above, so
  // its refusal at the end comes from the seal alone.
  auto l = native_line();
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 0, l.get()));
  ASSERT_TRUE(SnesHdFrameSeal(f.get()));
  EXPECT_FALSE(SnesHdFrameSetSampling(f.get(), 2));
}

TEST(HdFrame, PicturesAreSharedAndOverflowIsSticky) {
  FramePtr f = make_frame(256, 4);
  const std::vector<uint16_t> a = vram_image(1), b = vram_image(2);
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), a.data()), 0);
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), b.data()), 1);
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), a.data()), 0);
  std::vector<uint16_t> a_copy = a;  // equal contents elsewhere in memory
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), a_copy.data()), 0);
  // One bit in the last of the 32768 words makes a new picture, so the comparison has to reach the
  // very end of the image.
  a_copy[0x7FFF] ^= 1;
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), a_copy.data()), 2);
  EXPECT_EQ(f->picture_count, 3u);
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), nullptr), -1);
  EXPECT_EQ(SnesHdFrameAddPicture(nullptr, a.data()), -1);

  // Seeds go on from 3 because 1 and 2 are already held and would be shared without filling a
  // slot.
  for (uint32_t seed = 3; f->picture_count < kSnesHdMaxPictures; seed++) {
    const std::vector<uint16_t> v = vram_image(seed);
    ASSERT_GE(SnesHdFrameAddPicture(f.get(), v.data()), 0);
  }
  // A full store is not an overflow yet. The flag rises only when a further new picture finds no
  // slot.
  EXPECT_FALSE(f->overflowed);
  const std::vector<uint16_t> extra = vram_image(100000);
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), extra.data()), -1);  // the 513th
  EXPECT_TRUE(f->overflowed);
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), a.data()), -1);  // even a known one
  auto l = native_line();
  // A native line needs no picture, so the overflow alone is what refuses it.
  EXPECT_FALSE(SnesHdFrameSetLine(f.get(), 0, l.get()));
  EXPECT_FALSE(SnesHdFrameSeal(f.get()));
  SnesHdView view;
  EXPECT_FALSE(SnesHdFrameView(f.get(), &view));
}

TEST(HdFrame, TilemapsNeedPowerOfTwoSizesAndStopAtSixteen) {
  FramePtr f = make_frame(256, 1);
  std::vector<uint8_t> bytes(1024 * 512);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 13);
  struct Row {
    uint32_t w, h;
    bool ok;
  };
  // Both sides must be powers of two, 1 counting as one, with at most 1024 columns and 512 rows.
  const Row rows[] = {{8, 8, true},    {1024, 512, true}, {1, 1, true},      {3, 8, false},
                      {8, 6, false},   {2048, 8, false},  {8, 1024, false},  {0, 8, false}};
  for (const Row &row : rows) EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), bytes.data(), row.w, row.h) >= 0, row.ok)
      << row.w << " x " << row.h;
  // Equal bytes under another shape are another tilemap; the same shape is shared.
  const int a = SnesHdFrameAddTilemap(f.get(), bytes.data(), 16, 8);
  const int b = SnesHdFrameAddTilemap(f.get(), bytes.data(), 8, 16);
  // Both read the same 128 bytes, so only the shape tells them apart.
  EXPECT_NE(a, b);
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), bytes.data(), 16, 8), a);
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), nullptr, 8, 8), -1);
  // Five maps are held by now, three from the table and two shapes of 128 bytes. Seeds 1 to 11
  // fill the other eleven slots, so 0xEE is still new afterwards.
  for (uint8_t seed = 1; f->tilemap_count < kSnesHdMaxTilemaps; seed++) {
    std::vector<uint8_t> m(64, seed);
    ASSERT_GE(SnesHdFrameAddTilemap(f.get(), m.data(), 8, 8), 0);
  }
  std::vector<uint8_t> seventeenth(64, 0xEE);
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), seventeenth.data(), 8, 8), -1);
  EXPECT_FALSE(f->overflowed);  // a full tilemap store does not overflow the frame
  // A full store still finds a map it holds, unlike the picture store once it has overflowed.
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), bytes.data(), 16, 8), a);
  const std::vector<uint16_t> v = vram_image(9);
  EXPECT_GE(SnesHdFrameAddPicture(f.get(), v.data()), 0);
}

TEST(HdFrame, SetLineValidatesEachField) {
  struct Row {
    const char *what;
    // Each row changes a line that is valid as it stands, so a refusal can be put down to that one
    // change. Lambdas without captures convert to this plain function pointer.
    void (*mutate)(SnesHdLine &);
    uint32_t index;
    bool ok;
  };
  const Row rows[] = {
      {"plain mode-7 line", [](SnesHdLine &) {}, 0, true},
      {"kind 0", [](SnesHdLine &l) { l.kind = 0; }, 0, false},
      {"kind 5", [](SnesHdLine &l) { l.kind = 5; }, 0, false},
      {"index past the lines", [](SnesHdLine &) {}, 4, false},
      {"picture not held", [](SnesHdLine &l) { l.picture = 1; }, 0, false},
      {"native line ignores the picture",
       [](SnesHdLine &l) {
         // Only picture 0 is held, so 40 would be refused on a kind that samples a picture.
         l.kind = kSnesHdLineNative;
         l.picture = 40;
       },
       0, true},
      {"fixed-point line needs its picture",
       [](SnesHdLine &l) {
         l.kind = kSnesHdLineFixedAffine;
         l.picture = 1;
       },
       0, false},
      {"tilemap held", [](SnesHdLine &l) { l.tilemap = 1; }, 0, true},
      {"tilemap not held", [](SnesHdLine &l) { l.tilemap = 2; }, 0, false},
      {"brightness 15", [](SnesHdLine &l) { l.brightness = 15; }, 0, true},
      {"brightness 16", [](SnesHdLine &l) { l.brightness = 16; }, 0, false},
      {"M7A 32768", [](SnesHdLine &l) { l.matrix[0] = 32768; }, 0, true},
      {"M7A 40000", [](SnesHdLine &l) { l.matrix[0] = 40000; }, 0, false},
      {"M7VOFS -40000", [](SnesHdLine &l) { l.matrix[7] = -40000; }, 0, false},
      {"M7B not a number", [](SnesHdLine &l) { l.matrix[1] = std::nan(""); }, 0, false},
      {"M7C infinite", [](SnesHdLine &l) { l.matrix[2] = std::numeric_limits<double>::infinity(); }, 0, false},
      {"line number 512", [](SnesHdLine &l) { l.line_number = 512; }, 0, true},
      {"line number 513", [](SnesHdLine &l) { l.line_number = 513; }, 0, false},
      {"affine in range",
       [](SnesHdLine &l) {
         // The block holds the start X and Y and the step dX and dY at the top of the line, then
         // in elements 4 to 7 how much each of them changes down to the bottom.
         l.kind = kSnesHdLineAffine;
         l.affine[2] = 1e6;  // X reaches 256 x 1e6 = 2.56e8 at the line's end
       },
       0, true},
      {"affine end beyond 2.56e8",
       [](SnesHdLine &l) {
         l.kind = kSnesHdLineAffine;
         // 256 x 1.001e6 = 2.56256e8, just past the bound.
         l.affine[2] = 1.001e6;
       },
       0, false},
      {"affine slope takes the far end out",
       [](SnesHdLine &l) {
         l.kind = kSnesHdLineAffine;
         // The step in Y is 0 at the top of the line but 2e6 at the bottom, where 256 pixels reach
         // 5.12e8. Checking the top edge alone would miss it.
         l.affine[7] = 2e6;  // dY at the bottom of the line
       },
       0, false},
      {"affine offset moves the ends",
       [](SnesHdLine &l) {
         l.kind = kSnesHdLineAffine;
         l.affine[2] = 1e6;
         // The offset puts the line's end at pixel 266, so the step that just fitted above now
         // reaches 2.66e8.
         l.x_offset = 10;
       },
       0, false},
      {"affine base beyond 1e9",
       [](SnesHdLine &l) {
         l.kind = kSnesHdLineAffine;
         // The start X grows by 2e9 down the line, so it is out of range before a single step is
         // added.
         l.affine[4] = 2e9;
       },
       0, false},
      {"affine not a number",
       [](SnesHdLine &l) {
         l.kind = kSnesHdLineAffine;
         // Comparisons with NaN are false, so a check that only asks whether a value is too large
         // would let it through.
         l.affine[0] = std::nan("");
       },
       0, false},
      {"mode-7 line ignores the affine block", [](SnesHdLine &l) { l.affine[0] = std::nan(""); }, 0, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // A new frame for each row keeps the stores at one picture and one tilemap, and lets a refused
    // line be seen as still unset.
    FramePtr f = make_frame(256, 4);
    const std::vector<uint16_t> v = vram_image(1);
    std::vector<uint8_t> map(64, 1);
    ASSERT_EQ(SnesHdFrameAddPicture(f.get(), v.data()), 0);
    ASSERT_EQ(SnesHdFrameAddTilemap(f.get(), map.data(), 8, 8), 0);
    auto l = mode7_line(10);
    // The flags start out set so that the check below can see them cleared. They belong to the
    // fit, which is made when the frame is sealed.
    l->fit_flags = 0x0F;
    row.mutate(*l);
    EXPECT_EQ(SnesHdFrameSetLine(f.get(), row.index, l.get()), row.ok);
    if (row.ok) {
      EXPECT_EQ(f->lines[row.index].kind, l->kind);
      EXPECT_EQ(f->lines[row.index].fit_flags, 0);  // cleared on the way in
    } else if (row.index < 4) {
      // A refused line leaves its slot untouched. Index 4 is kept out of this check because the
      // frame has only four lines.
      EXPECT_EQ(f->lines[row.index].kind, 0);
    }
  }
}

TEST(HdFrame, SameCameraNeedsAContinuingLine) {
  struct Row {
    const char *what;
    void (*mutate)(SnesHdLine &b);
    bool same;
  };
  // M7X and the scroll must match exactly, while the matrix elements may drift. M7A may go from
  // 256 to 384, a change of 128, but the change of 257 to 513 is more than half of either value.
  // Near zero half a value would allow almost nothing, so a change of up to 64 passes there.
  const Row rows[] = {
      {"next line", [](SnesHdLine &) {}, true},
      {"line skipped", [](SnesHdLine &b) { b.line_number = 12; }, false},
      {"camera tag", [](SnesHdLine &b) { b.camera_tag = 1; }, false},
      {"M7SEL", [](SnesHdLine &b) { b.m7sel = 1; }, false},
      {"mode flags", [](SnesHdLine &b) { b.mode_flags = 2; }, false},
      {"M7X", [](SnesHdLine &b) { b.matrix[4] = 129; }, false},
      {"M7VOFS", [](SnesHdLine &b) { b.matrix[7] = 1; }, false},
      {"M7A within half", [](SnesHdLine &b) { b.matrix[0] = 384; }, true},
      {"M7A beyond half", [](SnesHdLine &b) { b.matrix[0] = 513; }, false},
      {"small M7B within 64", [](SnesHdLine &b) { b.matrix[1] = 64; }, true},
      {"small M7B beyond 64", [](SnesHdLine &b) { b.matrix[1] = 65; }, false},
      {"native line", [](SnesHdLine &b) { b.kind = kSnesHdLineNative; }, false},
  };
  auto a = mode7_line(10);
  for (const Row &row : rows) {
    auto b = mode7_line(11);
    row.mutate(*b);
    EXPECT_EQ(hd_same_camera(a.get(), b.get()), row.same) << row.what;
  }
}

TEST(HdFrame, SealNeedsEveryLine) {
  FramePtr f = make_frame(256, 3);
  auto l = native_line();
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 0, l.get()));
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 2, l.get()));
  EXPECT_FALSE(SnesHdFrameSeal(f.get()));
  EXPECT_FALSE(f->sealed);
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 1, l.get()));
  EXPECT_TRUE(SnesHdFrameSeal(f.get()));
  EXPECT_TRUE(f->sealed);
  // Sealing works once. After it the frame takes no more changes, not even a line it accepted
  // before.
  EXPECT_FALSE(SnesHdFrameSeal(f.get()));
  EXPECT_FALSE(SnesHdFrameSetLine(f.get(), 1, l.get()));
  EXPECT_FALSE(SnesHdFrameSeal(nullptr));
}

// M7A = 20000 / (L - 100) over lines 120..129, with the two end lines pushed
// 30% off: the endpoint fit must take lines 121 and 128, whose values lie on
// the curve, so the model comes back exactly.
TEST(HdFrame, TenLinesAreFittedOverTheMiddleEight) {
  // The ends become 1300 instead of 1000 and about 897 instead of 690. Both are still close enough
  // to their neighbours to stay in the same camera, so all ten lines form one group.
  auto a_of = [](uint32_t i) {
    const double exact = 20000.0 / (120.0 + i - 100.0);
    return (i == 0 || i == 9) ? exact * 1.3 : exact;
  };
  FramePtr f = sealed_mode7_frame(10, 120, a_of);
  for (uint32_t i = 0; i < 10; i++) {
    const SnesHdLine &l = f->lines[i];
    // Bit 0 stands for M7A. The end lines carry the fit too, although their own values were not
    // used for it.
    EXPECT_EQ(l.fit_flags, 0x01) << i;  // A fitted; B, C and D constant
    EXPECT_NEAR(l.fit[4], 1.0 / 20000.0, 1e-15);
    EXPECT_NEAR(l.fit[0], -100.0 / 20000.0, 1e-12);
    EXPECT_EQ(l.fit[1], 0.0);    // constant B keeps its value as intercept
    EXPECT_EQ(l.fit[3], 256.0);  // and so does D
  }
  // Between lines the fitted element follows the curve, y = L + x - 0.5.
  for (double x : {0.0, 0.25, 0.5, 0.9}) {
    const double y = 124 + x - 0.5;
    EXPECT_NEAR(transform_a(f.get(), 4, x), 20000.0 / (y - 100.0), 1e-9) << x;
  }
}

TEST(HdFrame, ShortGroupsAreNotFittedButFourLinesAre) {
  // Both frames follow the same exact curve, so the number of lines alone decides: three are too
  // few, four are enough.
  auto a_of = [](uint32_t i) { return 20000.0 / (120.0 + i - 100.0); };
  FramePtr three = sealed_mode7_frame(3, 120, a_of);
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(three->lines[i].fit_flags, 0);
  FramePtr four = sealed_mode7_frame(4, 120, a_of);
  for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(four->lines[i].fit_flags, 0x01);
}

TEST(HdFrame, SignChangeIsNotFittedAndInterpolatesLinearly) {
  // M7A is 0 at index 5, where 1 / M7A has no value, so no reciprocal line can run through the
  // group. Steps of 20 keep the lines in one camera, so they are still interpolated.
  auto a_of = [](uint32_t i) { return 100.0 - 20.0 * i; };  // 100 .. -80
  FramePtr f = sealed_mode7_frame(10, 50, a_of);
  for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(f->lines[i].fit_flags, 0);
  // x = 0.5 is the middle of the line, where its own value holds. Smaller x blends with the line
  // above and larger x with the line below, up to half way.
  EXPECT_DOUBLE_EQ(transform_a(f.get(), 3, 0.5), 40.0);
  EXPECT_DOUBLE_EQ(transform_a(f.get(), 3, 0.75), 40.0 - 20.0 * 0.25);  // towards line 4
  EXPECT_DOUBLE_EQ(transform_a(f.get(), 3, 0.0), 40.0 + 20.0 * 0.5);   // towards line 2
  EXPECT_DOUBLE_EQ(transform_a(f.get(), 0, 0.0), 100.0);                // first line: its own
  EXPECT_DOUBLE_EQ(transform_a(f.get(), 9, 0.99), -80.0);               // last line: its own
}

TEST(HdFrame, CameraBreakStopsInterpolation) {
  // Three lines are too few for a fit, so the values below come from linear interpolation alone.
  FramePtr f = make_frame(256, 3);
  const std::vector<uint16_t> v = vram_image(1);
  ASSERT_EQ(SnesHdFrameAddPicture(f.get(), v.data()), 0);
  auto l0 = mode7_line(10, 300), l1 = mode7_line(11, 200), l2 = mode7_line(12, 100);
  l2->camera_tag = 7;
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 0, l0.get()));
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 1, l1.get()));
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 2, l2.get()));
  ASSERT_TRUE(SnesHdFrameSeal(f.get()));
  EXPECT_DOUBLE_EQ(transform_a(f.get(), 1, 0.0), 250.0);  // line 0 continues into line 1
  EXPECT_DOUBLE_EQ(transform_a(f.get(), 1, 0.9), 200.0);  // line 2 belongs to another camera
  EXPECT_DOUBLE_EQ(transform_a(f.get(), 2, 0.1), 100.0);
}

// The transform of a scaled-identity camera, derived from the mode-7 mapping
// X = A (p + hs) + B (y + vs) + 256 M7X with hs = M7HOFS - M7X, vs = M7VOFS - M7Y
// (1/256 texel units): with A = D = 256 and no scroll, pixel p of line y
// samples texel (p, y), and the query returns that less half a step.
TEST(HdFrame, TransformOfAMode7Line) {
  struct Row {
    const char *what;
    uint8_t m7sel;
    double hofs, vofs;
    double x;
    // The start X and Y, then the steps dX and dY per pixel, in the order of SnesHdTransform::v.
    double expect[4];
  };
  const Row rows[] = {
      {"plain", 0, 0, 0, 0.5, {-128, 10 * 256.0, 256, 0}},
      {"lower half of the line", 0, 0, 0, 0.75, {-128, 10.25 * 256, 256, 0}},
      {"scrolled", 0, 16, -8, 0.5, {16 * 256.0 - 128, 2 * 256.0, 256, 0}},
      {"horizontal flip", 1, 0, 0, 0.5, {255 * 256.0 + 128, 10 * 256.0, -256, 0}},
      {"vertical flip", 2, 0, 0, 0.5, {-128, 245 * 256.0, 256, 0}},
      // hs = 2000 - 128 = 1872 keeps bits 0-9 (848) with bit 13 clear.
      {"wide scroll wraps to eleven bits", 0, 2000, 0, 0.5, {(848 + 128) * 256.0 - 128, 10 * 256.0, 256, 0}},
      // hs = -2000 - 128 = -2128: bit 13 set, bits 0-9 = 944, so 944 - 1024 = -80.
      {"negative scroll", 0, -2000, 0, 0.5, {-80 * 256.0 + 128 * 256.0 - 128, 10 * 256.0, 256, 0}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // With a single line there is no neighbour to blend with, so x moves only the line position:
    // 0.75 gives 10.25.
    FramePtr f = make_frame(256, 1);
    const std::vector<uint16_t> v = vram_image(1);
    ASSERT_EQ(SnesHdFrameAddPicture(f.get(), v.data()), 0);
    auto l = mode7_line(10);
    l->matrix[4] = 128;
    // This replaces the 112 set by mode7_line, so that vs is simply M7VOFS.
    l->matrix[5] = 0;
    l->matrix[6] = row.hofs;
    l->matrix[7] = row.vofs;
    l->m7sel = row.m7sel;
    ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 0, l.get()));
    ASSERT_TRUE(SnesHdFrameSeal(f.get()));
    SnesHdTransform t;
    ASSERT_TRUE(SnesHdFrameTransform(f.get(), 0, row.x, &t));
    for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(t.v[i], row.expect[i]) << i;
  }
}

TEST(HdFrame, TransformRefusals) {
  FramePtr f = make_frame(256, 3);
  const std::vector<uint16_t> v = vram_image(1);
  ASSERT_EQ(SnesHdFrameAddPicture(f.get(), v.data()), 0);
  auto n = native_line();
  // Picture 0 is held, so this line is valid to set. Only the transform query turns it down.
  auto fixed = native_line();
  fixed->kind = kSnesHdLineFixedAffine;
  auto affine = native_line();
  affine->kind = kSnesHdLineAffine;
  const double base[8] = {100, 200, 3, 4, 10, 20, 30, 40};
  std::memcpy(affine->affine, base, sizeof base);
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 0, n.get()));
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 1, fixed.get()));
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 2, affine.get()));
  SnesHdTransform t;
  EXPECT_FALSE(SnesHdFrameTransform(f.get(), 2, 0.5, &t));  // not sealed yet
  ASSERT_TRUE(SnesHdFrameSeal(f.get()));
  // Native lines have no transform and fixed-point lines do not offer theirs, while index 3 is
  // past the last line.
  EXPECT_FALSE(SnesHdFrameTransform(f.get(), 0, 0.5, &t));
  EXPECT_FALSE(SnesHdFrameTransform(f.get(), 1, 0.5, &t));
  EXPECT_FALSE(SnesHdFrameTransform(f.get(), 3, 0.5, &t));
  // x runs from 0 up to but not including 1. A NaN must be refused as well, though it compares
  // false with both bounds.
  for (double x : {1.0, -0.01, std::nan("")}) EXPECT_FALSE(SnesHdFrameTransform(f.get(), 2, x, &t)) << x;
  ASSERT_TRUE(SnesHdFrameTransform(f.get(), 2, 0.5, &t));
  // With x = 0.5: 100 + 5, 200 + 10, 3 + 15 and 4 + 20. An affine line gets no half-step shift,
  // unlike a mode-7 line.
  const double expect[4] = {105, 210, 18, 24};  // base + slope x 0.5
  for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(t.v[i], expect[i]);
}

TEST(HdFrame, ViewIsOfferedOnlyWhenSealed) {
  FramePtr f = make_frame(300, 2);
  const std::vector<uint16_t> a = vram_image(1), b = vram_image(2);
  // The map fills only 64 x 32 = 2048 bytes, but its buffer has room for the largest map, 1024 x
  // 512 = 524288, and total_bytes counts that whole buffer.
  std::vector<uint8_t> map(64 * 32, 5);
  ASSERT_EQ(SnesHdFrameAddPicture(f.get(), a.data()), 0);
  ASSERT_EQ(SnesHdFrameAddPicture(f.get(), b.data()), 1);
  ASSERT_EQ(SnesHdFrameAddTilemap(f.get(), map.data(), 64, 32), 0);
  ASSERT_TRUE(SnesHdFrameSetSampling(f.get(), 3));
  auto l = native_line();
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 0, l.get()));
  ASSERT_TRUE(SnesHdFrameSetLine(f.get(), 1, l.get()));
  SnesHdView view;
  EXPECT_FALSE(SnesHdFrameView(f.get(), &view));
  ASSERT_TRUE(SnesHdFrameSeal(f.get()));
  ASSERT_TRUE(SnesHdFrameView(f.get(), &view));
  EXPECT_EQ(view.width, 300u);
  EXPECT_EQ(view.line_count, 2u);
  EXPECT_EQ(view.picture_count, 2u);
  EXPECT_EQ(view.tilemap_count, 1u);
  EXPECT_EQ(view.sampling, 3u);
  EXPECT_EQ(view.zero0 | view.zero1 | view.zero2, 0u);
  // The view points at the frame's own lines rather than a copy, so it must not be used after the
  // frame is destroyed.
  EXPECT_EQ(view.lines, f->lines);
  EXPECT_EQ(0, std::memcmp(view.pictures[1]->vram, b.data(), 0x10000));
  EXPECT_EQ(view.tilemaps[0]->width, 64u);
  // Lines, pictures (hash and 64 KiB) and whole tilemap buffers (header and 512 KiB).
  EXPECT_EQ(view.total_bytes - sizeof(SnesHdFrame), 2u * 15104u + 2u * (8u + 65536u) + 1u * (16u + 524288u));
  EXPECT_FALSE(SnesHdFrameView(nullptr, &view));
}

}  // namespace
