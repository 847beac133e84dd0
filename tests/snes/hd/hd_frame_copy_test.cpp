// HD frame copies: a cropped line, whole rows, and the host's overlay and
// native rows, with the pictures and tilemaps they carry.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "snes/hd/snes_hd_frame.h"

namespace {

// Frees the frame on every way out of a test, including the early return of a failed ASSERT.
struct FrameDeleter {
  void operator()(SnesHdFrame *f) const { SnesHdFrameDestroy(f); }
};
using FramePtr = std::unique_ptr<SnesHdFrame, FrameDeleter>;

// All words hold the low half of the seed except word 1, which holds the high half, so two
// different seeds cannot give equal images.
std::vector<uint16_t> vram_image(uint32_t seed) {
  std::vector<uint16_t> v(kSnesHdVramWords, uint16_t(seed));
  v[1] = uint16_t(seed >> 16);
  return v;
}

// A sealed source: line 0 native, line 1 a mode-7 line on picture 1 with
// tilemap 2 (index + 1), per-pixel arrays numbered by column.
FramePtr make_source(uint32_t width) {
  FramePtr f(SnesHdFrameCreate(width, 2));
  const std::vector<uint16_t> a = vram_image(1), b = vram_image(2);
  std::vector<uint8_t> m0(64, 1), m1(16 * 8, 2);
  // The helper uses EXPECT because ASSERT returns without a value, which does not compile in a
  // function that returns a frame.
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), a.data()), 0);
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), b.data()), 1);
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), m0.data(), 8, 8), 0);
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), m1.data(), 16, 8), 1);
  auto l = std::make_unique<SnesHdLine>();
  std::memset(l.get(), 0, sizeof *l);
  l->kind = kSnesHdLineNative;
  for (uint32_t x = 0; x < width; x++) l->native[x] = 0x100000 + x;
  EXPECT_TRUE(SnesHdFrameSetLine(f.get(), 0, l.get()));
  l->kind = kSnesHdLineMode7;
  l->picture = 1;
  l->tilemap = 2;
  l->line_number = 40;
  l->x_offset = -5;
  l->matrix[0] = l->matrix[3] = 256;
  for (uint32_t x = 0; x < width; x++) {
    l->native[x] = 0x200000 + x;
    l->overlay[x] = 0xFF000000u + x;
    l->sprite_pixels[x] = uint16_t(x);
    l->sprite_colors[x] = uint16_t(x + 1);
    l->layer_mask[x] = uint8_t(x);
    l->native_flags[x] = uint8_t(x & 1);
  }
  EXPECT_TRUE(SnesHdFrameSetLine(f.get(), 1, l.get()));
  // CopyLine refuses a source that is not sealed.
  EXPECT_TRUE(SnesHdFrameSeal(f.get()));
  return f;
}

TEST(HdFrameCopy, CopyLineCropsAndCarriesItsStores) {
  // 300 columns against 256 leave 44 to spare, so a crop may start at column 0 to 44.
  FramePtr src = make_source(300);
  FramePtr dst(SnesHdFrameCreate(256, 3));
  const std::vector<uint16_t> b = vram_image(2);
  // The source holds this image at index 1 and the destination at 0, so the copied line must be
  // renumbered.
  ASSERT_EQ(SnesHdFrameAddPicture(dst.get(), b.data()), 0);  // already held: shared
  ASSERT_TRUE(SnesHdFrameCopyLine(dst.get(), 2, src.get(), 1, 20));
  const SnesHdLine &l = dst->lines[2];
  EXPECT_EQ(l.kind, kSnesHdLineMode7);
  // Dropping 20 columns on the left moves the offset from -5 to 15, so each remaining pixel keeps
  // its position on the plane.
  EXPECT_EQ(l.x_offset, 15);
  EXPECT_EQ(l.picture, 0);
  EXPECT_EQ(dst->picture_count, 1u);
  ASSERT_EQ(dst->tilemap_count, 1u);
  // Only the tilemap this line uses was brought over. It lands at index 0, so the line's reference
  // drops from 2 to 1.
  EXPECT_EQ(l.tilemap, 1);
  EXPECT_EQ(dst->tilemaps[0]->width, 16u);
  for (uint32_t x : {0u, 100u, 255u}) {
    EXPECT_EQ(l.native[x], 0x200000u + x + 20);
    EXPECT_EQ(l.overlay[x], 0xFF000000u + x + 20);
    EXPECT_EQ(l.sprite_pixels[x], x + 20);
    EXPECT_EQ(l.sprite_colors[x], x + 21);
    // The mask was numbered in 8 bits, so at x = 255 it has wrapped: 275 - 256 = 19.
    EXPECT_EQ(l.layer_mask[x], uint8_t(x + 20));
    EXPECT_EQ(l.native_flags[x], (x + 20) & 1);
  }
  EXPECT_EQ(l.line_number, 40);
  // A native line takes no picture.
  ASSERT_TRUE(SnesHdFrameCopyLine(dst.get(), 0, src.get(), 0, 44));
  // 44 is the last crop that fits, as 44 + 256 = 300.
  EXPECT_EQ(dst->lines[0].native[0], 0x100000u + 44);
  EXPECT_EQ(dst->picture_count, 1u);

  EXPECT_FALSE(SnesHdFrameCopyLine(dst.get(), 1, src.get(), 1, 45));  // 45 + 256 > 300
  EXPECT_FALSE(SnesHdFrameCopyLine(dst.get(), 3, src.get(), 1, 0));
  EXPECT_FALSE(SnesHdFrameCopyLine(dst.get(), 1, src.get(), 2, 0));
  FramePtr open(SnesHdFrameCreate(300, 1));
  EXPECT_FALSE(SnesHdFrameCopyLine(dst.get(), 1, open.get(), 0, 0));  // source not sealed
  EXPECT_EQ(dst->lines[1].kind, 0);
}

TEST(HdFrameCopy, CopyRowsNeedsRoomAndTheSameWidth) {
  FramePtr src = make_source(256);
  FramePtr dst(SnesHdFrameCreate(256, 5));
  // Two rows from row 4 would need 6 lines, and there are 5. From row 3 they just fit.
  EXPECT_FALSE(SnesHdFrameCopyRows(dst.get(), 4, src.get()));
  FramePtr narrow(SnesHdFrameCreate(200, 5));
  EXPECT_FALSE(SnesHdFrameCopyRows(narrow.get(), 0, src.get()));
  ASSERT_TRUE(SnesHdFrameCopyRows(dst.get(), 3, src.get()));
  EXPECT_EQ(dst->lines[3].kind, kSnesHdLineNative);
  EXPECT_EQ(dst->lines[4].kind, kSnesHdLineMode7);
  EXPECT_EQ(dst->lines[4].picture, 1);
  EXPECT_EQ(dst->lines[4].tilemap, 2);
  // Both pictures arrive although the native row uses none, so the mode-7 row keeps its picture
  // and tilemap numbers.
  EXPECT_EQ(dst->picture_count, 2u);
  EXPECT_EQ(dst->tilemap_count, 2u);
  EXPECT_EQ(dst->lines[4].native[7], 0x200007u);

  // Pictures that do not fit mark the destination overflowed.
  FramePtr full(SnesHdFrameCreate(256, 2));
  // One slot is left free for the source's two pictures. Seeds from 100 up match neither of them,
  // so nothing can be shared.
  for (uint32_t seed = 100; full->picture_count < kSnesHdMaxPictures - 1; seed++) {
    const std::vector<uint16_t> v = vram_image(seed);
    ASSERT_GE(SnesHdFrameAddPicture(full.get(), v.data()), 0);
  }
  EXPECT_FALSE(SnesHdFrameCopyRows(full.get(), 0, src.get()));
  EXPECT_TRUE(full->overflowed);
}

TEST(HdFrameCopy, OverlayAndNativeRows) {
  FramePtr f(SnesHdFrameCreate(4, 3));
  // Six words a row for a frame 4 wide: the pitch of 24 bytes skips two words of padding.
  std::vector<uint32_t> rows(6 * 3);
  for (size_t i = 0; i < rows.size(); i++) rows[i] = uint32_t(i);
  std::vector<uint8_t> flags(5 * 3);
  for (size_t i = 0; i < flags.size(); i++) flags[i] = uint8_t(i + 1);
  // A row needs 4 x 4 = 16 bytes, so a pitch of 15 is too short.
  EXPECT_FALSE(SnesHdFrameSetOverlay(f.get(), rows.data(), 15));
  EXPECT_FALSE(SnesHdFrameSetOverlay(f.get(), nullptr, 24));
  ASSERT_TRUE(SnesHdFrameSetOverlay(f.get(), rows.data(), 24));
  EXPECT_EQ(f->lines[2].overlay[3], 15u);
  EXPECT_FALSE(SnesHdFrameSetNative(f.get(), rows.data(), 24, flags.data(), 3));
  ASSERT_TRUE(SnesHdFrameSetNative(f.get(), rows.data(), 24, flags.data(), 5));
  EXPECT_EQ(f->lines[1].native[0], 6u);
  // Row 1, column 3 at pitch 5 is element 8, which holds 9.
  EXPECT_EQ(f->lines[1].native_flags[3], 9);
  ASSERT_TRUE(SnesHdFrameSetNative(f.get(), rows.data(), 16, nullptr, 0));
  EXPECT_EQ(f->lines[1].native[0], 4u);
  EXPECT_EQ(f->lines[1].native_flags[3], 9);  // flags left as they were
  // The kinds are set in place because Seal wants one on every line, while SetLine would replace
  // the rows just stored.
  for (uint32_t i = 0; i < 3; i++) f->lines[i].kind = kSnesHdLineNative;
  ASSERT_TRUE(SnesHdFrameSeal(f.get()));
  EXPECT_FALSE(SnesHdFrameSetOverlay(f.get(), rows.data(), 24));
  EXPECT_FALSE(SnesHdFrameSetNative(f.get(), rows.data(), 24, nullptr, 0));
}

}  // namespace
