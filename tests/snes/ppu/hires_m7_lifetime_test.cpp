// Hi-res mode 7 jobs over time: the jobs of a frame wait for the next flush,
// so they must keep the VRAM their lines were drawn with, belong to the PPU
// that queued them, and die with it.
#include <gtest/gtest.h>

#include <vector>

#include "snes/ppu/hires_m7_scene.h"
#include "snes/ppu/ppu_hires_m7.h"

namespace {

using hiresscene::Mode7Setup;

constexpr int kLines = 8;
constexpr uint8_t kNewColour = 200;  // every character after the "upload"

// A PPU with the plane, an identity matrix (line n, column x samples texel
// (x, n)) and a frame whose every column shows BG1 colour 5, so each column
// of a queued line is re-rendered from VRAM.
struct Lines {
  Ppu *ppu;
  std::vector<uint32_t> frame = std::vector<uint32_t>(256 * kLines, hiresscene::xrgb_of_index(5));
  std::vector<uint32_t> hires = std::vector<uint32_t>(1024 * 4 * kLines, 0xDEADBEEF);

  explicit Lines(Ppu *p) : ppu(p) {
    hiresscene::build_plane(ppu);
    hiresscene::set_mode7(ppu, Mode7Setup{});
    PpuBeginDrawing(ppu, frame.data(), 1024, kPpuRenderHiresMode7);
    PpuSetHiresMode7Buffer(ppu, hires.data(), 1024);
  }
  void unbind() {
    PpuSetHiresMode7Buffer(ppu, nullptr, 0);
    PpuBeginDrawing(ppu, nullptr, 0, 0);
  }
  bool queue(int n) {
    for (int j = 0; j < 256; j++) ppu->main_line[kPpuLineOrigin + j] = 0x1005;
    return PpuQueueHiresMode7Line(ppu, n);
  }
  // The guest's upload: every mode-7 character becomes one colour.
  void upload_new_characters() {
    uint8_t px[64];
    std::memset(px, kNewColour, sizeof px);
    ppuscene::Builder b{ppu};
    for (int t = 0; t < 16; t++) b.mode7_char(uint8_t(t), px);
  }
  // 4x texels of line n that are not `want(x)`.
  template <typename Want>
  int mismatches(int n, Want want) const {
    int bad = 0;
    for (int r = 0; r < 4; r++)
      for (int x4 = 0; x4 < 1024; x4++) bad += hires[size_t(4 * (n - 1) + r) * 1024 + x4] != want(x4 / 4);
    return bad;
  }
};

uint32_t old_texel(int x, int n) { return hiresscene::xrgb_of_index(hiresscene::plane_colour(x, n)); }

// The frame's lines are queued; the guest uploads new characters in the
// vertical blank; the next frame's line 0 completes the jobs: the 4x picture
// is the frame that was drawn, not the upload.
TEST(HiresMode7Jobs, UploadsAfterTheFrameStayOutOfItsPicture) {
  ppuscene::PpuHolder holder;
  Lines s(holder.ppu);
  for (int n = 1; n <= kLines; n++) ASSERT_TRUE(s.queue(n));
  s.upload_new_characters();
  ppu_runLine(s.ppu, 0);
  ASSERT_EQ(ppu_hires_m7_queued(), 0);
  for (int n = 1; n <= kLines; n++) EXPECT_EQ(s.mismatches(n, [n](int x) { return old_texel(x, n); }), 0) << n;
  s.unbind();
}

// An upload between two lines of one frame (forced blank, say) reaches the
// later line only.
TEST(HiresMode7Jobs, EachLineSeesVramAsItWasDrawn) {
  ppuscene::PpuHolder holder;
  Lines s(holder.ppu);
  ASSERT_TRUE(s.queue(3));
  s.upload_new_characters();
  ASSERT_TRUE(s.queue(4));
  PpuHiresFlush();
  EXPECT_EQ(s.mismatches(3, [](int x) { return old_texel(x, 3); }), 0);
  EXPECT_EQ(s.mismatches(4, [](int) { return hiresscene::xrgb_of_index(kNewColour); }), 0);
  s.unbind();
}

// Two PPUs queue a line each before one flush: each line is drawn from its
// own PPU's VRAM.
TEST(HiresMode7Jobs, JobsOfTwoPpusReadTheirOwnVram) {
  ppuscene::PpuHolder first_holder, second_holder;
  Lines first(first_holder.ppu), second(second_holder.ppu);
  second.upload_new_characters();
  ASSERT_TRUE(first.queue(2));
  ASSERT_TRUE(second.queue(2));
  PpuHiresFlush();
  EXPECT_EQ(first.mismatches(2, [](int x) { return old_texel(x, 2); }), 0);
  EXPECT_EQ(second.mismatches(2, [](int) { return hiresscene::xrgb_of_index(kNewColour); }), 0);
  first.unbind();
  second.unbind();
}

// A freed PPU's jobs are dropped: a later flush neither reads its record nor
// writes the buffer the host bound (and may free alongside it).
TEST(HiresMode7Jobs, FreeingThePpuDropsItsJobs) {
  Ppu *ppu = ppu_init();
  ASSERT_NE(ppu, nullptr);
  ppu_reset(ppu);
  Lines s(ppu);
  ASSERT_TRUE(s.queue(1));
  ASSERT_TRUE(s.queue(2));
  ppu_free(ppu);
  ASSERT_EQ(ppu_hires_m7_queued(), 0);
  PpuHiresFlush();
  int touched = 0;
  for (uint32_t px : s.hires) touched += px != 0xDEADBEEF;
  EXPECT_EQ(touched, 0);

  // Another PPU's jobs survive a free that is not theirs.
  ppuscene::PpuHolder holder;
  Lines other(holder.ppu);
  ASSERT_TRUE(other.queue(1));
  Ppu *bystander = ppu_init();
  ppu_free(bystander);
  EXPECT_EQ(ppu_hires_m7_queued(), 1);
  PpuHiresFlush();
  EXPECT_EQ(other.mismatches(1, [](int x) { return old_texel(x, 1); }), 0);
  other.unbind();
}

}  // namespace
