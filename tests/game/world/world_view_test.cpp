// The wide picture's placement over the map, the on-screen test of one axis
// and the drawing of a private picture-unit copy's line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "game/world/world_view.h"
#include "runtime/switches/switches.h"
#include "snes/ppu/ppu.h"

namespace {

// Checks where the wide picture is placed over the map, whether a position falls inside a window
// on one axis, and how single lines of a private picture unit are drawn. The placement tests pair
// a table of worked cases with a sweep that checks relations between the results. The pixel tests
// go from the pure choice of renderer, through the flags for a line, to a choice kept per thread,
// and end with real lines drawn into a buffer. Those last tests ask the thread for its mode
// instead of assuming one, since it is decided once and then stays.
struct ViewCase {
  const char *name;
  // Camera and map are 32 bits wide so that the cases can hold -129 and 65536, values just outside
  // what is accepted.
  int32_t cx, cy, mw, mh;
  uint16_t ow, oh;
  bool ok;
  QelWorldView want;  // origin, size, native, voids left/right/top/bottom
};

// The native 256 x 224 view is centred in the picture, then the picture is pushed back inside the
// map. Camera x 1000 with width 512 gives 1000 - 128 = 872. Camera x 3840 would give 3712, but a
// 4096 map ends the picture at 4096 - 512 = 3584, so the native view sits at 256. A map smaller
// than the picture is centred instead: 512 - 301 = 211 splits into 105 on the left and 106 on the
// right.
TEST(WorldView, PlacesThePictureOverTheMap) {
  // Keeping the native view inside the picture outranks staying on the map. In the last case the
  // map's end would put the origin at 65535 - 2048 = 63487, but a camera at 65407 needs at least
  // 65407 + 256 - 2048 = 63615, which leaves 128 columns of void on the right. The refused cases
  // sit one step past a limit: camera -128 to map - 128 across and -128 to map - 96 down, picture
  // 256 x 224 to 2048 x 512, map sides up to 65535.
  const ViewCase kCases[] = {
      {"small map centred in a large picture", 0, 0, 256, 224, 512, 448, true,
       {-128, -112, 512, 448, 128, 112, 128, 128, 112, 112}},
      {"wide picture at a wide map's start", 0, 0, 4096, 1024, 2048, 512, true, {0, 0, 2048, 512, 0, 0, 0, 0, 0, 0}},
      {"camera centred in the middle of a big map", 1000, 500, 4096, 2048, 512, 448, true,
       {872, 388, 512, 448, 128, 112, 0, 0, 0, 0}},
      {"picture clamped at the map's far end", 3840, 1824, 4096, 2048, 512, 448, true,
       {3584, 1600, 512, 448, 256, 224, 0, 0, 0, 0}},
      {"camera at the last accepted column and row", 256 - 128, 224 - 96, 256, 224, 256, 224, true,
       {128, 128, 256, 224, 0, 0, 0, 128, 0, 128}},
      {"camera before the map's start keeps the native view inside", -128, -128, 1024, 1024, 512, 448, true,
       {-128, -128, 512, 448, 0, 0, 128, 0, 128, 0}},
      {"native size over a native map", 0, 0, 256, 224, 256, 224, true, {0, 0, 256, 224, 0, 0, 0, 0, 0, 0}},
      {"narrow map centred, odd difference", 10, 0, 301, 300, 512, 448, true,
       {-105, -74, 512, 448, 115, 74, 105, 106, 74, 74}},
      {"camera one column past the last accepted", 256 - 127, 0, 256, 224, 512, 448, false, {}},
      {"camera one row past the last accepted", 0, 224 - 95, 256, 224, 512, 448, false, {}},
      {"camera too far left", -129, 0, 1024, 1024, 512, 448, false, {}},
      {"camera too far up", 0, -129, 1024, 1024, 512, 448, false, {}},
      {"output narrower than native", 0, 0, 1024, 1024, 255, 448, false, {}},
      {"output wider than the largest", 0, 0, 4096, 1024, 2049, 448, false, {}},
      {"output shorter than native", 0, 0, 1024, 1024, 512, 223, false, {}},
      {"output taller than the largest", 0, 0, 1024, 1024, 512, 513, false, {}},
      {"map narrower than native", 0, 0, 255, 1024, 512, 448, false, {}},
      {"map shorter than native", 0, 0, 1024, 223, 512, 448, false, {}},
      {"map width beyond 16 bits", 0, 0, 65536, 1024, 512, 448, false, {}},
      {"map height beyond 16 bits", 0, 0, 1024, 65536, 512, 448, false, {}},
      // The native view pulls the picture past the map's end there.
      {"largest map and picture, camera at the last accepted spot", 65535 - 128, 65535 - 96, 65535, 65535, 2048,
       512, true, {63615, 65151, 2048, 512, 1792, 288, 0, 128, 0, 128}},
  };
  for (const ViewCase &c : kCases) {
    QelWorldView v;
    std::memset(&v, 0x5A, sizeof v);  // a refusal must clear every field
    EXPECT_EQ(QelWorldViewCompute(c.cx, c.cy, c.mw, c.mh, c.ow, c.oh, &v), c.ok) << c.name;
    // Refused cases have an empty want, so every field is expected to be zero in place of the 0x5A
    // pattern.
    const QelWorldView &w = c.want;
    EXPECT_EQ(v.origin_x, w.origin_x) << c.name;
    EXPECT_EQ(v.origin_y, w.origin_y) << c.name;
    EXPECT_EQ(v.width, w.width) << c.name;
    EXPECT_EQ(v.height, w.height) << c.name;
    EXPECT_EQ(v.native_x, w.native_x) << c.name;
    EXPECT_EQ(v.native_y, w.native_y) << c.name;
    EXPECT_EQ(v.left_void, w.left_void) << c.name;
    EXPECT_EQ(v.right_void, w.right_void) << c.name;
    EXPECT_EQ(v.top_void, w.top_void) << c.name;
    EXPECT_EQ(v.bottom_void, w.bottom_void) << c.name;
  }
  // The same input as the first case, which is accepted, so only the null result pointer can cause
  // the refusal.
  EXPECT_FALSE(QelWorldViewCompute(0, 0, 256, 224, 512, 448, nullptr));
}

// Over every accepted camera of a few maps and picture sizes: the native
// view lies inside the picture, the origin follows from the voids and the
// map, and the voids never exceed the picture.
TEST(WorldView, NativeViewAlwaysInsideThePicture) {
  const int32_t kMaps[][2] = {{256, 224}, {300, 260}, {1024, 512}, {4096, 2048}};
  const uint16_t kOutputs[][2] = {{256, 224}, {400, 336}, {512, 448}, {2048, 512}};
  for (const auto &m : kMaps) {
    for (const auto &o : kOutputs) {
      // Steps of 37 and 41 sample the accepted range at uneven offsets; the exact far limits are
      // held by the table above.
      for (int32_t cx = -128; cx <= m[0] - 128; cx += 37) {
        for (int32_t cy = -128; cy <= m[1] - 96; cy += 41) {
          QelWorldView v;
          // ASSERT stops at the first bad camera, where EXPECT would print a failure for each of
          // the many that follow.
          ASSERT_TRUE(QelWorldViewCompute(cx, cy, m[0], m[1], o[0], o[1], &v)) << cx << "," << cy;
          ASSERT_EQ(v.native_x, cx - v.origin_x);
          ASSERT_EQ(v.native_y, cy - v.origin_y);
          ASSERT_GE(v.native_x, 0);
          ASSERT_GE(v.native_y, 0);
          ASSERT_LE(v.native_x + 256, int(o[0]));
          ASSERT_LE(v.native_y + 224, int(o[1]));
          ASSERT_LE(int(v.left_void), int(o[0]));
          ASSERT_LE(int(v.right_void), int(o[0]));
          ASSERT_LE(int(v.top_void), int(o[1]));
          ASSERT_LE(int(v.bottom_void), int(o[1]));
          // A void is the part of the picture that lies off the map. A 300-wide map in a 512-wide
          // picture, centred, has origin -106: 106 columns are void on the left and -106 + 512 -
          // 300 = 106 on the right.
          ASSERT_EQ(v.left_void, v.origin_x < 0 ? -v.origin_x : 0);
          ASSERT_EQ(v.right_void, std::max(0, v.origin_x + int(o[0]) - m[0]));
        }
      }
    }
  }
}

// The first test takes position - origin - margin in 16 bits and asks whether it is below size:
// 611 - 40 - 60 = 511 is inside 512, and 612 is not. A result of 32768 or more, just before the
// window, gets one retry with the extent added. The retry cases fit position + extent - margin,
// without the origin: 80 + 491 - 60 = 511 is inside, and an extent of 492 lands one past the end.
TEST(WorldView, AxisOnscreenWrapsOnce) {
  struct Case {
    const char *name;
    // Plain ints let a case write -16 as a margin; the cast in the call turns it into 65520, and
    // the subtraction wraps back to the right distance.
    int position, origin, extent, margin, size;
    bool on;
  };
  const Case kCases[] = {
      {"at the window's start", 100, 40, 4096, 60, 512, true},
      {"last position", 611, 40, 4096, 60, 512, true},
      {"one past the end", 612, 40, 4096, 60, 512, false},
      {"far after, in the lower half", 20000, 40, 4096, 60, 512, false},
      // Its retry would land inside: the lower half is never retried.
      {"last position of the lower half", 32767 + 100, 40, 32739, 60, 512, false},
      {"just before: the retry one extent on is inside", 80, 40, 100, 60, 512, true},
      {"just before: the retry's last position", 80, 40, 491, 60, 512, true},
      {"just before: the retry lands one past the end", 80, 40, 492, 60, 512, false},
      {"just before: the retry lands before the window", 80, 40, 0, 100, 512, false},
      {"first position of the upper half retries", 32768 + 100, 40, 32768 + 10, 60, 512, true},
      {"negative margin by 16-bit wrap", 10, 0, 4096, -16, 64, true},
      {"the position wraps at 16 bits", 65530, 65500, 0, 0, 64, true},
      {"the window wraps at 16 bits", 20, 65500, 0, 0, 64, true},
      {"empty window", 100, 100, 4096, 0, 0, false},
  };
  for (const Case &c : kCases) {
    EXPECT_EQ(QelWorldViewAxisOnscreen(uint16_t(c.position), uint16_t(c.origin), uint16_t(c.extent),
                                       uint16_t(c.margin), uint16_t(c.size)),
              c.on)
        << c.name;
  }
}

// Only an exact "1" asks for the reference renderer through its own switch, and it then wins over
// the span switch. The span switch is stricter: unset or "1" keeps spans, while any other text,
// even an empty one, selects the reference.
TEST(WorldPixels, RendererChoice) {
  struct Case {
    const char *span, *reference;
    QelWorldPixelsMode mode;
  };
  using M = QelWorldPixelsMode;
  const Case kCases[] = {
      {nullptr, nullptr, M::Span},    {"1", nullptr, M::Span},        {"0", nullptr, M::Reference},
      {"", nullptr, M::Reference},    {"11", nullptr, M::Reference},  {"yes", nullptr, M::Reference},
      {nullptr, "1", M::Reference},   {"1", "1", M::Reference},       {nullptr, "0", M::Span},
      {"1", "true", M::Span},         {"0", "0", M::Reference},
  };
  for (const Case &c : kCases) {
    EXPECT_EQ(QelWorldPixelsChoose(c.span, c.reference), c.mode)
        << (c.span ? c.span : "(unset)") << " / " << (c.reference ? c.reference : "(unset)");
  }
}

// The per-layer bit is set or cleared by the rule alone, whatever the base flags held, and all
// other bits pass through unchanged.
TEST(WorldPixels, SpanBitOnlyOnModeOneInSpanMode) {
  using M = QelWorldPixelsMode;
  const uint32_t kOthers = kPpuRenderHiresMode7 | kPpuRenderNoSpriteLimits;
  for (int bgmode = 0; bgmode < 256; bgmode++) {
    // Only the low three bits are the mode, so 0x09 counts as mode 1 although its BG3 priority bit
    // is set.
    const bool mode1 = (bgmode & 7) == 1;
    for (uint32_t base : {0u, kPpuRenderPerLayer, kOthers, kOthers | kPpuRenderPerLayer}) {
      const uint32_t span = QelWorldPixelsLineFlags(base, uint8_t(bgmode), M::Span);
      const uint32_t ref = QelWorldPixelsLineFlags(base, uint8_t(bgmode), M::Reference);
      ASSERT_EQ(span & kPpuRenderPerLayer, mode1 ? kPpuRenderPerLayer : 0u) << bgmode;
      ASSERT_EQ(ref & kPpuRenderPerLayer, 0u) << bgmode;
      ASSERT_EQ(span & ~kPpuRenderPerLayer, base & ~kPpuRenderPerLayer);
      ASSERT_EQ(ref & ~kPpuRenderPerLayer, base & ~kPpuRenderPerLayer);
    }
  }
}

// Each thread decides once, from the registry's reference switch.
TEST(WorldPixels, ChoiceIsMadePerThreadOnce) {
  struct Case {
    const char *reference;
    QelWorldPixelsMode mode;
  };
  const Case kCases[] = {{nullptr, QelWorldPixelsMode::Span}, {"1", QelWorldPixelsMode::Reference},
                         {"0", QelWorldPixelsMode::Span}};
  for (const Case &c : kCases) {
    if (c.reference) setenv("QEL_WORLD_REFERENCE_PIXELS", c.reference, 1);
    else unsetenv("QEL_WORLD_REFERENCE_PIXELS");
    // The switch has to be in the registry before the thread starts, because the thread's first
    // question fixes its answer.
    switches_reload();
    // Starting from Undecided makes the test fail if the thread never stores an answer.
    QelWorldPixelsMode first = QelWorldPixelsMode::Undecided, again = QelWorldPixelsMode::Undecided;
    // Each case needs a new thread; one that has already decided would only repeat the earlier
    // case's mode.
    std::thread t([&] {
      first = QelWorldPixelsThreadMode();
      // A later change of the switch does not move a decided thread.
      setenv("QEL_WORLD_REFERENCE_PIXELS", c.mode == QelWorldPixelsMode::Span ? "1" : "0", 1);
      switches_reload();
      again = QelWorldPixelsThreadMode();
    });
    // The results are written through references, so they may be read only after the join.
    t.join();
    EXPECT_EQ(first, c.mode) << (c.reference ? c.reference : "(unset)");
    EXPECT_EQ(again, c.mode) << (c.reference ? c.reference : "(unset)");
  }
  // Leaves the switch unset for whichever tests run next in this process.
  unsetenv("QEL_WORLD_REFERENCE_PIXELS");
  switches_reload();
}

// A private record with BG1 covering the screen in one colour; the HD look-up
// hook, called while a composed line is traced, sees the flags the line is
// drawn with.
class DrawnLine : public ::testing::Test {
 protected:
  // Fills the buffer before drawing; a row that still holds it at the probed column counts as not
  // drawn.
  static constexpr uint32_t kSentinel = 0xDEADBEEF;
  void SetUp() override {
    ppu_ = ppu_init();
    ppu_reset(ppu_);
    // BG1 map at word 0 (all tile 0), characters at word 0x1000: tile 0
    // has colour 15 everywhere.
    ppu_write(ppu_, 0x07, 0x00);
    // The low nibble is BG1's character base in steps of 0x1000 words, so 1 points at the tile
    // filled in below.
    ppu_write(ppu_, 0x0B, 0x01);
    // Sixteen words make one 4-bit tile. With every plane bit set, each pixel reads binary 1111,
    // colour 15.
    for (int i = 0; i < 16; i++) ppu_->vram[0x1000 + i] = 0xFFFF;
    ppu_write(ppu_, 0x21, 15);
    // A colour takes two writes, low byte first: 0x1F and then 0x00 store 0x001F, full red.
    ppu_write(ppu_, 0x22, 0x1F);
    ppu_write(ppu_, 0x22, 0x00);
    ppu_write(ppu_, 0x2C, 0x01);
    // Full brightness with forced blanking off.
    ppu_write(ppu_, 0x00, 0x0F);
    pixels_.assign(256 * 240, kSentinel);
    PpuBeginDrawing(ppu_, pixels_.data(), 256 * 4, kPpuRenderNoSpriteLimits);
    ppu_->hd_lookup = &DrawnLine::observe;
    ppu_->hd_lookup_ctx = this;
  }
  void TearDown() override { ppu_free(ppu_); }

  // Only watches: it counts the call, notes the flags in force and returns false without touching
  // the answer. The flags kept are those of the latest call.
  static bool observe(void *ctx, const Ppu *ppu, const PpuHdQuery *, PpuHdAnswer *) {
    auto *self = static_cast<DrawnLine *>(ctx);
    self->calls_++;
    self->seen_flags_ = ppu->render_flags;
    return false;
  }
  bool row_drawn(int line) const { return pixels_[size_t(line - 1) * 256 + 17] != kSentinel; }

  Ppu *ppu_ = nullptr;
  std::vector<uint32_t> pixels_;
  int calls_ = 0;
  uint32_t seen_flags_ = 0;
};

TEST_F(DrawnLine, ModeOneLineDrawnWithTheThreadsRendererAndFlagsRestored) {
  ppu_write(ppu_, 0x05, 0x01);
  const uint32_t before = ppu_->render_flags;
  QelWorldPixelsDrawLine(ppu_, 0);
  QelWorldPixelsDrawLine(ppu_, 50);
  ASSERT_TRUE(row_drawn(50));
  // Without a hook call seen_flags_ would still be its initial 0, and the flag checks below would
  // say nothing about the line.
  ASSERT_GT(calls_, 0);
  const bool span = QelWorldPixelsThreadMode() == QelWorldPixelsMode::Span;
  EXPECT_EQ(seen_flags_ & kPpuRenderPerLayer, span ? kPpuRenderPerLayer : 0u);
  EXPECT_EQ(seen_flags_ & kPpuRenderNoSpriteLimits, kPpuRenderNoSpriteLimits);
  // The flags used for the line are put in place only while it is drawn; the record must come back
  // as it was.
  EXPECT_EQ(ppu_->render_flags, before);

  // A record that asked for the span renderer gets it back after a
  // reference-mode or non-mode-1 line.
  ppu_->render_flags = before | kPpuRenderPerLayer;
  // Mode 0 is drawn without the per-layer bit, so the bit seen afterwards has to have been
  // restored.
  ppu_write(ppu_, 0x05, 0x00);
  QelWorldPixelsDrawLine(ppu_, 60);
  EXPECT_TRUE(row_drawn(60));
  EXPECT_EQ(ppu_->render_flags, before | kPpuRenderPerLayer);
}

TEST_F(DrawnLine, LinesOutsideTheFrameAndForeignRecordsAreIgnored) {
  ppu_write(ppu_, 0x05, 0x01);
  QelWorldPixelsDrawLine(ppu_, 0);
  QelWorldPixelsDrawLine(ppu_, 240);
  EXPECT_TRUE(row_drawn(240));
  const int drawn = calls_;
  ASSERT_GT(drawn, 0);
  const uint32_t before = ppu_->render_flags;
  for (int line : {241, 1000, -1}) {
    QelWorldPixelsDrawLine(ppu_, line);
    EXPECT_EQ(ppu_->render_flags, before) << line;
  }
  // An unchanged call count shows that the refused lines never reached the renderer.
  EXPECT_EQ(calls_, drawn);
  QelWorldPixelsDrawLine(nullptr, 10);

  // The machine's own record is never drawn here.
  Ppu *const machine = g_ppu;
  // Makes this record pass for the machine's own. The old pointer goes back before the checks, and
  // well before TearDown frees the record, so g_ppu never points at freed memory.
  g_ppu = ppu_;
  QelWorldPixelsDrawLine(ppu_, 30);
  g_ppu = machine;
  EXPECT_FALSE(row_drawn(30));
  EXPECT_EQ(calls_, drawn);
}

}  // namespace
