// The GPU map's HD frame as the scene hook publishes it after drawing: one
// line per output row, mode-7 rows carrying the plane's transform and the
// composed row's pixels, the rest native; any stop rule publishes nothing,
// and a presentation never leaves the previous one's frame behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "game/entry/game_host.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/services/state/host_state.h"
#include "snes/hd/snes_hd_frame.h"

namespace {

constexpr int kWidth = 598, kHeight = 336;

// One hand-filled HD row of the world map.
struct Row {
  int line;
  int source_line;  // whose epoch the row samples
  uint8_t haze, brightness, m7sel, cgwsel, cgadsub;
  uint16_t coldata;
  double start_x, step_x;
};

// Rows 0..59 are sky (no HD record); these are the plane's, from two epochs.
const Row kRows[] = {
    {60, 10, 0, 15, 0x00, 0x00, 0x00, 0x0000, 1024.0, 256.0},
    {61, 10, 1, 15, 0x80, 0x02, 0x21, 0x7C1F, 2048.0, 250.0},
    {62, 90, 2, 9, 0xC0, 0x00, 0x81, 0x001F, -4096.0, 128.5},
    {200, 90, 200, 15, 0x40, 0x30, 0x41, 0x03E0, 65536.0, 300.25},
    // Under the mark banner (rows 314..322), below the native area.
    {316, 90, 0, 15, 0x00, 0x00, 0x00, 0x0000, 0.0, 256.0},
};

// Where the composed output may differ from the wide picture: the native
// picture in the centre (rows 56..279, columns 171..426) and the banner's
// six characters centred at the bottom.
bool may_differ(int x, int y) {
  const bool centre = y >= 56 && y < 280 && x >= 171 && x < 427;
  const bool banner = y >= kHeight - 22 && y <= kHeight - 13 && x >= 275 && x < 324;
  return centre || banner;
}

class WorldHdFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    *saved_ = *QelWorldStateRecord();
    *saved_hd_ = *QelWorldHdRecord();
    saved_view_ = g_host_view;
    QelWorldState *w = QelWorldStateRecord();
    QelWorldHd *hd = QelWorldHdRecord();
    w->decided = 1;
    w->enabled = 1;
    w->stock_verified = 1;
    w->audit_file = nullptr;
    w->ready = 1;
    w->plate = 0;
    w->mode7_plane = 1;
    w->map_filter = 1;
    w->mode7_split_line = 0;
    w->story_sky_field = 0;
    w->actor_field = 0;
    w->width = kWidth;
    w->height = kHeight;
    w->epoch_count = 2;
    std::memset(w->hud_capture, 0, sizeof w->hud_capture);
    for (int l = 0; l < kQelWorldLines; l++) w->lines[l].epoch = l < 50 ? 0 : 1;
    for (int e = 0; e < 2; e++) {
      for (int i = 0; i < 0x8000; i++) w->epochs[e].vram[i] = uint16_t(i * (e + 3));
      for (int i = 0; i < 256; i++) w->epochs[e].cgram[i] = uint16_t(i * 129 + e);
    }
    for (int i = 0; i < kWidth * kHeight; i++) w->picture[i] = 0x00102030u + uint32_t(i % 977);
    *hd = QelWorldHd{};
    hd->available = 1;
    hd->level = 2;
    hd->map_gpu_level = 2;
    for (const Row &r : kRows) {
      QelWorldHdRow &h = hd->rows[r.line];
      h.used = 1;
      h.source_line = uint8_t(r.source_line);
      h.haze = r.haze;
      h.brightness = r.brightness;
      h.m7sel = r.m7sel;
      h.cgwsel = r.cgwsel;
      h.cgadsub = r.cgadsub;
      h.coldata = r.coldata;
      h.start[0] = r.start_x;
      h.start[1] = 512.0 * r.line;
      h.step[0] = r.step_x;
      h.step[1] = -3.0;
      h.start_delta[0] = -12.0;
      h.start_delta[1] = 256.0;
      h.step_delta[0] = 0.5;
      h.step_delta[1] = 0.125;
    }
    QelSetMapGpuSamples(2);
  }
  void TearDown() override {
    // A refused draw destroys whatever the last one published.
    QelDrawSceneView(nullptr, 0, nullptr, 0, 0, 0);
    QelSetMapGpuSamples(0);
    g_host_view = saved_view_;
    *QelWorldStateRecord() = *saved_;
    *QelWorldHdRecord() = *saved_hd_;
  }
  // One presentation into `out_` at the given size; the result of the hook.
  int present(int width = kWidth, int height = kHeight) {
    out_.assign(size_t(width) * height, 0xDEADBEEFu);
    return QelDrawSceneView(out_.data(), width * 4, native_.data(), width, height, 1);
  }

  std::vector<uint32_t> out_;
  std::vector<uint32_t> native_ = std::vector<uint32_t>(256 * 224, 0x00405060u);
  std::unique_ptr<QelWorldState> saved_ = std::make_unique<QelWorldState>();
  std::unique_ptr<QelWorldHd> saved_hd_ = std::make_unique<QelWorldHd>();
  HostViewSettings saved_view_;
};

TEST_F(WorldHdFrame, EveryOutputLineIsDescribed) {
  // The banner a changed diagnostic mark shows is drawn over the composed
  // picture: those pixels must stay native on the GPU.
  g_kestrune_diag_mark++;
  ASSERT_EQ(present(), 1);
  const SnesHdFrame *f = QelWorldHdFrame();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->sealed);
  EXPECT_EQ(f->width, uint32_t(kWidth));
  EXPECT_EQ(f->line_count, uint32_t(kHeight));
  EXPECT_EQ(f->sampling, 2u);
  EXPECT_EQ(f->picture_count, 2u) << "one picture per epoch";
  const QelWorldState *w = QelWorldStateRecord();

  int native_lines = 0, flagged_in_banner = 0, flagged_in_centre = 0;
  for (int n = 0; n < kHeight; n++) {
    SCOPED_TRACE(testing::Message() << "line " << n);
    const SnesHdLine &l = f->lines[n];
    const uint32_t *out = out_.data() + size_t(n) * kWidth;
    for (int x = 0; x < kWidth; x++) ASSERT_EQ(l.native[x], out[x] & 0xFFFFFFu) << x;
    const Row *row = nullptr;
    for (const Row &r : kRows)
      if (r.line == n) row = &r;
    if (!row) {
      EXPECT_EQ(l.kind, kSnesHdLineNative);
      EXPECT_EQ(l.brightness, 15);
      native_lines++;
      continue;
    }
    const QelWorldEpoch &e = w->epochs[w->lines[row->source_line].epoch];
    EXPECT_EQ(l.kind, kSnesHdLineAffine);
    ASSERT_LT(l.picture, f->picture_count);
    EXPECT_EQ(std::memcmp(f->pictures[l.picture]->vram, e.vram, sizeof e.vram), 0);
    EXPECT_EQ(std::memcmp(l.palette, e.cgram, sizeof l.palette), 0);
    EXPECT_EQ(l.m7sel, row->m7sel);
    EXPECT_EQ(l.brightness, row->brightness);
    EXPECT_EQ(l.cgwsel, row->cgwsel);
    EXPECT_EQ(l.cgadsub, row->cgadsub);
    EXPECT_EQ(l.fixed_color, row->coldata);
    EXPECT_EQ(l.x_offset, -171);
    EXPECT_EQ(l.area_start, -171);
    EXPECT_EQ(l.area_end, 427);
    EXPECT_EQ(l.world_tilemap, 0) << "the query names no tilemap";
    const double affine[8] = {row->start_x, 512.0 * n, row->step_x, -3.0, -12.0, 256.0, 0.5, 0.125};
    for (int k = 0; k < 8; k++) EXPECT_EQ(l.affine[k], affine[k]) << k;
    const uint32_t *picture = w->picture + size_t(n) * kWidth;
    for (int x = 0; x < kWidth; x++) {
      ASSERT_EQ(l.layer_mask[x], kSnesHdMaskBg1Main) << x;
      const bool differs = ((picture[x] ^ out[x]) & 0xFFFFFFu) != 0;
      ASSERT_EQ(l.native_flags[x] != 0, differs) << x;
      if (differs) {
        ASSERT_TRUE(may_differ(x, n)) << x;
        (n >= 280 ? flagged_in_banner : flagged_in_centre)++;
      }
      // Haze below a weight of 2 is none; above, its strength is the alpha.
      const uint32_t alpha = row->haze >= 2 ? row->haze * 255u / 256u : 0u;
      const uint32_t haze = row->haze >= 2 ? QelWorldHdHaze(x, row->brightness) : 0u;
      ASSERT_EQ(l.overlay[x], alpha << 24 | haze) << x;
    }
  }
  EXPECT_EQ(native_lines, kHeight - int(std::size(kRows)));
  EXPECT_GT(flagged_in_banner, 0);
  EXPECT_GT(flagged_in_centre, 0);
  EXPECT_EQ(f->lines[200].overlay[0] >> 24, 199u);
}

TEST_F(WorldHdFrame, StopRulesPublishNothing) {
  struct Case {
    const char *name;
    int width, height;
    int samples;
    void (*change)(QelWorldState *, QelWorldHd *);
  };
  const Case cases[] = {
      {"the reference case publishes", kWidth, kHeight, 2, nullptr},
      {"1,025 wide", 1025, kHeight, 2, nullptr},
      {"513 high", kWidth, 513, 2, nullptr},
      {"no GPU map", kWidth, kHeight, 0, nullptr},
      {"no HD rows this frame", kWidth, kHeight, 2, [](QelWorldState *, QelWorldHd *hd) { hd->available = 0; }},
      {"filter off", kWidth, kHeight, 2, [](QelWorldState *w, QelWorldHd *) { w->map_filter = 0; }},
      {"a brightness the line cannot hold", kWidth, kHeight, 2,
       [](QelWorldState *, QelWorldHd *hd) { hd->rows[61].brightness = 16; }},
      {"a transform past the frame's range", kWidth, kHeight, 2,
       [](QelWorldState *, QelWorldHd *hd) { hd->rows[62].step[0] = NAN; }},
      {"a sampling level the frame refuses", kWidth, kHeight, 2, [](QelWorldState *, QelWorldHd *hd) { hd->level = 0; }},
      {"the world view is not shown", kWidth, kHeight, 2,
       [](QelWorldState *w, QelWorldHd *) { w->stock_verified = 0; }},
  };
  const std::unique_ptr<QelWorldState> base = std::make_unique<QelWorldState>(*QelWorldStateRecord());
  const std::unique_ptr<QelWorldHd> base_hd = std::make_unique<QelWorldHd>(*QelWorldHdRecord());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    *QelWorldStateRecord() = *base;
    *QelWorldHdRecord() = *base_hd;
    QelWorldStateRecord()->width = c.width;
    QelWorldStateRecord()->height = c.height;
    if (c.change) c.change(QelWorldStateRecord(), QelWorldHdRecord());
    QelSetMapGpuSamples(c.samples);
    const bool reference = c.change == nullptr && c.width == kWidth && c.height == kHeight && c.samples == 2;
    present(c.width, c.height);
    EXPECT_EQ(QelWorldHdFrame() != nullptr, reference);
  }
}

TEST_F(WorldHdFrame, EachPresentationDestroysThePreviousFrameFirst) {
  ASSERT_EQ(present(), 1);
  ASSERT_NE(QelWorldHdFrame(), nullptr);
  // A draw the renderer refuses (narrower than the console's picture)
  // returns before the frame step; the frame published before it is gone
  // all the same.
  EXPECT_EQ(present(255, kHeight), 0);
  EXPECT_EQ(QelWorldHdFrame(), nullptr);
  ASSERT_EQ(present(), 1);
  ASSERT_NE(QelWorldHdFrame(), nullptr);
  QelWorldStateRecord()->width = 1025;
  present(1025, kHeight);
  EXPECT_EQ(QelWorldHdFrame(), nullptr);
}

}  // namespace
