// The scene-view preview: its switch, the width it picks for a window, when
// a new generation starts, the snapshot frozen at the frame's end and the
// presentation that copies the frame at the prepared width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "game/world/world_services.h"

namespace {

// A scene whose layout the preview knows (level 4), as the source reader
// leaves it for the first field.
QelSceneSource KnownField() {
  // The braces zero every field not set below, secondary_absent among them. Tests copy this base
  // and change a field or two, so a different outcome can be put down to that change.
  QelSceneSource s{};
  s.scene_id = 12;
  s.scene_word2 = 2;
  s.camera_x = 100;
  s.camera_y = 20;
  s.map_w = 512;
  s.map_h = 256;
  s.layout_key = 0x5EED1234u;
  // Of the levels tried in these tests only 4 lets the view widen; 0, 2 and 3 stay at 256 columns
  // whatever the window.
  s.support = 4;
  return s;
}

// Gives a view that is switched on but has had no preparation: generation 1, width 0, not ready. A
// test that needs a drawable frame must still prepare it and end a frame.
QelSceneView Enabled() {
  QelSceneView v;
  QelSceneViewInit(&v, "1");
  return v;
}

TEST(SceneView, OnlyTheExactTextOneEnablesIt) {
  struct Row {
    const char *text;
    bool enabled;
  };
  // The whole string has to match, so a space on either side, a repeated digit or a word for true
  // leaves the preview off. Null is accepted as input and also means off.
  const Row rows[] = {{"1", true}, {"1 ", false}, {" 1", false}, {"", false}, {nullptr, false},
                      {"0", false}, {"11", false}, {"true", false}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text ? r.text : "(null)");
    QelSceneView v;
    // The view starts as non-zero garbage, so a field that QelSceneViewInit left unwritten would
    // read as 0xA5 bytes and not pass for a zero it had set.
    std::memset(&v, 0xA5, sizeof v);
    QelSceneViewInit(&v, r.text);
    EXPECT_EQ(v.enabled, r.enabled ? 1 : 0);
    EXPECT_EQ(v.generation, 1u);
    EXPECT_EQ(v.prepared, 0);
    EXPECT_EQ(v.ready, 0);
    EXPECT_EQ(v.width, 0);
    EXPECT_EQ(v.snapshot.source.scene_id, 0);
  }
}

TEST(SceneView, ResetClearsAllButTheSwitchAndRaisesTheGeneration) {
  // Both switch states run because preparing succeeds even with the preview off, and a reset must
  // carry either value of the switch through.
  for (const char *text : {"1", "0"}) {
    SCOPED_TRACE(text);
    QelSceneView v;
    QelSceneViewInit(&v, text);
    const QelSceneSource src = KnownField();
    QelScenePrepareResult res{};
    ASSERT_TRUE(QelSceneViewPrepare(&v, &src, 1920, 1080, 0, 1, &res));
    // Ending a frame fills the snapshot and sets ready; without it the checks below that a reset
    // clears both would hold trivially.
    QelSceneViewEndFrame(&v, 7);
    const uint64_t before = v.generation;
    const uint8_t enabled = v.enabled;

    QelSceneViewReset(&v);
    EXPECT_EQ(v.enabled, enabled);
    EXPECT_EQ(v.generation, before + 1);
    EXPECT_EQ(v.prepared, 0);
    EXPECT_EQ(v.ready, 0);
    EXPECT_EQ(v.width, 0);
    EXPECT_EQ(v.side, 0);
    EXPECT_EQ(v.source.scene_id, 0);
    EXPECT_EQ(v.snapshot.width, 0);
    // A second reset has nothing left to clear and still raises the generation, so the counter
    // moves once per call, not once per change.
    QelSceneViewReset(&v);
    EXPECT_EQ(v.generation, before + 2);
  }
}

TEST(SceneView, RefusedWindowsAndAspectsLeaveItUnprepared) {
  struct Row {
    int w, h, aspect;
  };
  // Aspects run from 0 to 2, so 3 and -1 fall just outside. The remaining rows have a zero or
  // negative window side, each with a valid aspect, so the size alone causes the refusal.
  const Row rows[] = {{1920, 1080, 3}, {1920, 1080, -1}, {0, 1080, 0}, {1920, 0, 1},
                      {-640, 1080, 2}, {1920, -1, 0},    {0, 0, 0}};
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " aspect " << r.aspect);
    QelSceneView v = Enabled();
    const QelSceneSource src = KnownField();
    QelScenePrepareResult res{};
    // Prepared once: a refusal afterwards still leaves it unprepared, so the
    // next accepted window starts a new generation even at the same width.
    ASSERT_TRUE(QelSceneViewPrepare(&v, &src, 1920, 1080, 0, 1, &res));
    const uint64_t generation = v.generation;
    QelScenePrepareResult untouched;
    // The result starts as a byte pattern and is compared whole afterwards: a refused preparation
    // must not write even part of it, since a caller may still hold the previous values there.
    std::memset(&untouched, 0x5A, sizeof untouched);
    QelScenePrepareResult out = untouched;
    EXPECT_FALSE(QelSceneViewPrepare(&v, &src, r.w, r.h, r.aspect, 1, &out));
    EXPECT_EQ(v.prepared, 0);
    // The refusal itself does not raise the generation; the increment comes with the next accepted
    // preparation.
    EXPECT_EQ(v.generation, generation);
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
    ASSERT_TRUE(QelSceneViewPrepare(&v, &src, 1920, 1080, 0, 1, &res));
    EXPECT_EQ(v.generation, generation + 1);
  }
  QelSceneView v = Enabled();
  QelScenePrepareResult res{};
  EXPECT_FALSE(QelSceneViewPrepare(&v, nullptr, 1920, 1080, 0, 1, &res));
  EXPECT_EQ(v.prepared, 0);
}

TEST(SceneView, WidthFollowsWindowShapeAspectAndLevel) {
  struct Row {
    const char *name;
    int w, h, aspect, widescreen, support;
    int side;
  };
  // The side is half of what 224 lines at the window's shape, scaled by the pixel aspect, exceed
  // 256, rounded and held to 0..96. For 1920x1080 at 6:7, 224 * 1920 / 1080 * 6 / 7 is about
  // 341.3, so (341.3 - 256) / 2 = 42.7 gives 43. At 8:7 the width is about 455.1 and the side
  // 99.6, which the limit cuts to 96, or 448 columns.
  const Row rows[] = {
      {"1080p, 6:7 pixels", 1920, 1080, 0, 1, 4, 43},
      {"1080p, square pixels", 1920, 1080, 1, 1, 4, 71},
      {"1080p, 8:7 pixels", 1920, 1080, 2, 1, 4, 96},
      {"16:10, 6:7 pixels (25.6 rounds up)", 1280, 800, 0, 1, 4, 26},
      {"16:10, square pixels (51.2 rounds down)", 1280, 800, 1, 1, 4, 51},
      {"very wide window stops at 448", 3840, 1080, 0, 1, 4, 96},
      {"square window never narrows below 256", 1080, 1080, 0, 1, 4, 0},
      {"tall window", 600, 1200, 2, 1, 4, 0},
      {"level 3", 1920, 1080, 2, 1, 3, 0},
      {"level 2", 1920, 1080, 1, 1, 2, 0},
      {"nothing read", 1920, 1080, 0, 1, 0, 0},
      {"widescreen off", 1920, 1080, 2, 0, 4, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    QelSceneView v = Enabled();
    QelSceneSource src = KnownField();
    src.support = r.support;
    QelScenePrepareResult res;
    std::memset(&res, 0x5A, sizeof res);
    // A level or setting that forbids widening is not a refusal: the call still succeeds and
    // prepares the plain 256 columns.
    ASSERT_TRUE(QelSceneViewPrepare(&v, &src, r.w, r.h, r.aspect, r.widescreen, &res));
    const int width = 256 + 2 * r.side;
    EXPECT_EQ(v.side, r.side);
    EXPECT_EQ(v.width, width);
    EXPECT_EQ(v.height, 224);
    EXPECT_EQ(v.widened, r.side != 0 ? 1 : 0);
    EXPECT_EQ(v.centred_hud, 0);
    EXPECT_EQ(v.prepared, 1);
    EXPECT_EQ(v.source.support, r.support);
    EXPECT_EQ(res.width, width);
    EXPECT_EQ(res.height, 224);
    EXPECT_EQ(res.side, r.side);
    EXPECT_EQ(res.widened, r.side != 0 ? 1 : 0);
    EXPECT_EQ(res.centred_hud, 0);
  }
}

TEST(SceneView, NewGenerationOnlyWhenSceneLayoutLevelOrWidthChange) {
  struct Setup {
    QelSceneSource src = KnownField();
    int w = 1920, h = 1080, aspect = 0, widescreen = 1;
  };
  struct Row {
    const char *name;
    bool wide;  // both preparations with widescreen on
    // A plain function pointer is enough because the lambdas capture nothing; each one edits the
    // Setup it is handed.
    void (*change)(Setup &);
    bool new_generation;
  };
  // The height row sits close to a rounding edge: at 1081 lines the side comes to about 42.51,
  // which still rounds to 43, so the width stays 342 and the generation stays too. What counts is
  // the resulting width, not the window size.
  const Row rows[] = {
      {"nothing", true, [](Setup &) {}, false},
      {"camera", true, [](Setup &s) {
         s.src.camera_x += 16;
         s.src.camera_y -= 8;
       }, false},
      {"map size", true, [](Setup &s) { s.src.map_w = 1024; }, false},
      {"secondary layer absent", true, [](Setup &s) { s.src.secondary_absent = 1; }, false},
      {"window height, same width", true, [](Setup &s) { s.h = 1081; }, false},
      {"scene", true, [](Setup &s) { s.src.scene_id = 1; }, true},
      {"second scene word", true, [](Setup &s) { s.src.scene_word2 = 3; }, true},
      {"layout key", true, [](Setup &s) { s.src.layout_key ^= 1; }, true},
      // Widescreen off keeps both at 256: only the level differs.
      {"support level", false, [](Setup &s) { s.src.support = 3; }, true},
      {"width by aspect", true, [](Setup &s) { s.aspect = 1; }, true},
      {"width by widescreen off", true, [](Setup &s) { s.widescreen = 0; }, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    QelSceneView v = Enabled();
    Setup base;
    base.widescreen = r.wide ? 1 : 0;
    QelScenePrepareResult res{};
    ASSERT_TRUE(QelSceneViewPrepare(&v, &base.src, base.w, base.h, base.aspect, base.widescreen, &res));
    // The first preparation of a fresh view is always a new generation.
    EXPECT_EQ(v.generation, 2u);
    // Ready is set here so that the second preparation has something to keep or to clear.
    QelSceneViewEndFrame(&v, 1);
    ASSERT_EQ(v.ready, 1);

    Setup next = base;
    r.change(next);
    ASSERT_TRUE(QelSceneViewPrepare(&v, &next.src, next.w, next.h, next.aspect, next.widescreen, &res));
    EXPECT_EQ(v.generation, r.new_generation ? 3u : 2u);
    // A new generation drops the finished frame, as it no longer fits the scene or width;
    // otherwise the frame stays ready across the preparation.
    EXPECT_EQ(v.ready, r.new_generation ? 0 : 1);
    // The source is replaced on every accepted preparation, so a camera move reaches the view even
    // though it starts no new generation.
    EXPECT_EQ(v.source.camera_x, next.src.camera_x);
    EXPECT_EQ(v.source.scene_id, next.src.scene_id);
  }
}

TEST(SceneView, EndFrameFreezesTheSnapshot) {
  QelSceneView v = Enabled();
  const QelSceneSource field = KnownField();
  QelScenePrepareResult res{};
  ASSERT_TRUE(QelSceneViewPrepare(&v, &field, 1920, 1080, 1, 1, &res));
  QelSceneViewBeginFrame(&v);
  EXPECT_EQ(v.ready, 0);
  QelSceneViewEndFrame(&v, 40);
  EXPECT_EQ(v.ready, 1);

  // The next preparation picks another scene and width; the snapshot keeps
  // the frame that was finished.
  QelSceneSource village = KnownField();
  village.scene_id = 1;
  // Level 2 forces the second preparation down to 256 columns, against 398 for the first, so a
  // snapshot taken from the live fields would show.
  village.support = 2;
  ASSERT_TRUE(QelSceneViewPrepare(&v, &village, 1920, 1080, 1, 1, &res));
  QelSceneViewBeginFrame(&v);
  EXPECT_EQ(v.ready, 0);
  QelSceneViewSnapshot s;
  std::memset(&s, 0x5A, sizeof s);
  // Reading the snapshot does not need ready: between BeginFrame and EndFrame it still describes
  // the last finished frame.
  QelSceneViewGetSnapshot(&v, &s);
  EXPECT_EQ(s.width, 398);
  EXPECT_EQ(s.height, 224);
  EXPECT_EQ(s.side, 71);
  EXPECT_EQ(s.widened, 1);
  EXPECT_EQ(s.centred_hud, 0);
  EXPECT_EQ(s.source.scene_id, 12);
  EXPECT_EQ(s.source.layout_key, field.layout_key);
  EXPECT_EQ(s.source.support, 4);

  // Only ending the frame moves the snapshot on to the village's scene and width.
  QelSceneViewEndFrame(&v, 41);
  QelSceneViewGetSnapshot(&v, &s);
  EXPECT_EQ(s.width, 256);
  EXPECT_EQ(s.side, 0);
  EXPECT_EQ(s.widened, 0);
  EXPECT_EQ(s.source.scene_id, 1);
}

class SceneViewDraw : public ::testing::Test {
 protected:
  // 342 is 256 plus 43 on each side, what 1920x1080 gives at aspect 0; SetUp asserts it. kPad is
  // the number of spare columns a wider pitch leaves in each row.
  static constexpr int kWidth = 342, kHeight = 224, kPad = 5;
  static constexpr uint32_t kUntouched = 0xDEADBEEFu;

  void SetUp() override {
    view_ = Enabled();
    const QelSceneSource src = KnownField();
    QelScenePrepareResult res{};
    ASSERT_TRUE(QelSceneViewPrepare(&view_, &src, 1920, 1080, 0, 1, &res));
    ASSERT_EQ(view_.width, kWidth);
    QelSceneViewEndFrame(&view_, 1);
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) native_[size_t(y) * kWidth + x] = uint32_t(y) << 16 | uint32_t(x) * 97u;
  }
  int draw(const QelSceneView &v, int pitch, int width, int height, double alpha) {
    // The buffer is refilled on each call and has five spare columns and one spare row, so writes
    // beyond the frame land in memory the tests can inspect. Pitch is in bytes, not pixels.
    out_.assign(size_t(kWidth + kPad) * (kHeight + 1), kUntouched);
    return QelSceneViewDraw(&v, out_.data(), pitch, native_.data(), width, height, alpha);
  }
  bool untouched() const {
    for (uint32_t p : out_)
      if (p != kUntouched) return false;
    return true;
  }

  QelSceneView view_;
  // The extra zero row keeps the 225-line and 343-column requests inside the buffer: 343 * 224 =
  // 76832 pixels, against 342 * 225 = 76950.
  std::vector<uint32_t> native_ = std::vector<uint32_t>(size_t(kWidth) * (kHeight + 1), 0);
  std::vector<uint32_t> out_;
};

TEST_F(SceneViewDraw, RefusesWithoutTouchingTheOutput) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // The variants are copies of the prepared view, each with one condition taken away, so the
  // refusal has a single cause.
  QelSceneView off = view_;
  off.enabled = 0;
  QelSceneView unready = view_;
  QelSceneViewBeginFrame(&unready);
  QelSceneView never = Enabled();
  QelSceneViewEndFrame(&never, 1);  // ready, but never prepared
  struct Row {
    const char *name;
    const QelSceneView *view;
    int pitch, width, height;
    double alpha;
  };
  const int pitch = kWidth * 4;
  const Row rows[] = {
      {"not enabled", &off, pitch, kWidth, kHeight, 1},
      {"not ready", &unready, pitch, kWidth, kHeight, 1},
      {"never prepared", &never, pitch, 256, kHeight, 1},
      {"height 223", &view_, pitch, kWidth, 223, 1},
      {"height 225", &view_, pitch, kWidth, 225, 1},
      {"native width", &view_, pitch, 256, kHeight, 1},
      {"one column wider", &view_, pitch + 4, kWidth + 1, kHeight, 1},
      {"pitch one pixel short", &view_, pitch - 4, kWidth, kHeight, 1},
      {"pitch one byte short", &view_, pitch - 1, kWidth, kHeight, 1},
      {"alpha NaN", &view_, pitch, kWidth, kHeight, nan},
      {"alpha +inf", &view_, pitch, kWidth, kHeight, inf},
      {"alpha -inf", &view_, pitch, kWidth, kHeight, -inf},
      {"alpha above 1", &view_, pitch, kWidth, kHeight, 1.0000001},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(draw(*r.view, r.pitch, r.width, r.height, r.alpha), 0);
    EXPECT_TRUE(untouched());
  }
  out_.assign(size_t(kWidth) * kHeight, kUntouched);
  EXPECT_EQ(QelSceneViewDraw(&view_, nullptr, pitch, native_.data(), kWidth, kHeight, 1), 0);
  EXPECT_EQ(QelSceneViewDraw(&view_, out_.data(), pitch, nullptr, kWidth, kHeight, 1), 0);
  EXPECT_EQ(QelSceneViewDraw(nullptr, out_.data(), pitch, native_.data(), kWidth, kHeight, 1), 0);
  EXPECT_TRUE(untouched());
}

TEST_F(SceneViewDraw, CopiesTheNativeFrameRowByRow) {
  struct Row {
    int pitch;
    double alpha;
  };
  // Alpha within 0..1 is accepted but does not alter the copied pixels. The last pitch, 1370
  // bytes, is not a multiple of four, so every second row starts in the middle of a pixel.
  const Row rows[] = {{kWidth * 4, 1}, {kWidth * 4, 0}, {(kWidth + kPad) * 4, 0.5}, {kWidth * 4 + 2, 1}};
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << "pitch " << r.pitch << " alpha " << r.alpha);
    ASSERT_EQ(draw(view_, r.pitch, kWidth, kHeight, r.alpha), 1);
    const uint8_t *base = reinterpret_cast<const uint8_t *>(out_.data());
    int wrong = 0;
    for (int y = 0; y < kHeight; y++) {
      uint32_t row[kWidth];
      // Copied out bytewise because at the odd pitch a row may not be aligned for uint32_t.
      std::memcpy(row, base + size_t(y) * r.pitch, sizeof row);
      wrong += std::memcmp(row, &native_[size_t(y) * kWidth], sizeof row) != 0;
    }
    EXPECT_EQ(wrong, 0);
    // Nothing is written past the last row.
    const size_t end = size_t(kHeight - 1) * r.pitch + kWidth * 4;
    uint8_t pattern[4];
    std::memcpy(pattern, &kUntouched, 4);
    bool after = true;
    for (size_t i = end; i < out_.size() * 4; i++) after = after && base[i] == pattern[i % 4];
    EXPECT_TRUE(after);
    if (r.pitch == (kWidth + kPad) * 4) {
      // The pitch's spare columns stay as they were.
      for (int y = 0; y < kHeight; y++)
        for (int x = kWidth; x < kWidth + kPad; x++) ASSERT_EQ(out_[size_t(y) * (kWidth + kPad) + x], kUntouched);
    }
  }
}

}  // namespace
