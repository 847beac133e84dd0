// The variant selector: input sequences frame by frame (what the game sees,
// the highlight, the profile and the switch handed out) and the strip it
// draws, against pictures kept beside the tests.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/services/ovl/ovl_kit.h"
#include "modruntime/variants/variant_selector.h"
#include "modruntime/variants/variants.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t B = 1u << 0, Y = 1u << 1, SEL = 1u << 2, START = 1u << 3, UP = 1u << 4, DOWN = 1u << 5,
                   LEFT = 1u << 6, RIGHT = 1u << 7, A = 1u << 8, X = 1u << 9, L = 1u << 10, R = 1u << 11;
constexpr uint32_t kPredicate = 0x1F00;

void host_text(uint32_t *px, int cw, int ch, int x, int y, const char *t, uint32_t colour, int scale) {
  snes_ovl_draw_text(px, cw, ch, x, y, t, colour, scale);
}

class VariantSelector : public testing::Test {
 protected:
  std::vector<uint8_t> wram = std::vector<uint8_t>(0x20000, 0);

  // The group "default": a (active, order 0), b (order 1), c (order 2,
  // declared and never checked, so unavailable); d sits alone in "solo".
  void SetUp() override {
    // The registry and the selector keep their state between tests, so both are emptied before
    // anything is registered; TearDown does the same for whatever test runs next.
    snes_variant_test_reset();
    snes_variant_selector_test_reset();
    snes_variant_selector_set_text_draw(host_text);
    snes_variant_register_builtin("a", "Stock game", nullptr, nullptr, 0, 1, kPredicate, 5);
    // c is registered before b and yet comes last in the group: the highlight indexes in the tests
    // follow selector_order, so 0 is a, 1 is b and 2 is c.
    SnesVariant c{};
    std::snprintf(c.id, sizeof c.id, "c");
    std::snprintf(c.display_name, sizeof c.display_name, "Hard quest");
    c.selector_order = 2;
    snes_variant_register_declared(&c);
    snes_variant_register_builtin("b", "Japan rev1", nullptr, nullptr, 1, 0, 0, 0);
    wram[kPredicate] = 5;
    snes_variant_selector_sync();
  }
  void TearDown() override {
    snes_variant_test_reset();
    snes_variant_selector_test_reset();
  }
};

// One frame: input is the mask given to the filter, out the mask the game must get, and highlight
// and profile the selector's state after that call.
struct Step {
  uint32_t input;
  bool shown;  // the work-RAM predicate holds
  uint32_t out;
  int highlight;
  int profile;
};

TEST_F(VariantSelector, InputSequences) {
  const uint32_t pad2 = 0xABC000;
  // These bits lie above those of pad 1. The 0xF3F added to them below is every pad 1 button but
  // Left and Right; that frame expects Up to win, so the profile goes from 1 to 3, the highlight
  // stays and nothing is requested.
  const struct {
    const char *what;
    // A button the strip has used is withheld until it is released, even if the strip goes away
    // meanwhile. In the first case Left is still kept from the game on the frame the predicate
    // fails, and gets through only after a frame without it.
    std::vector<Step> steps;
    const char *switch_to;  // null: nothing requested
    int switch_profile;
  } kCases[] = {
      {"held Left moves once; the game sees Left again only after a new press",
       {{LEFT, true, 0, 2, 1},
        {LEFT, true, 0, 2, 1},
        {LEFT, true, 0, 2, 1},
        {0, true, 0, 2, 1},
        {LEFT, true, 0, 1, 1},
        {0, true, 0, 1, 1},
        {LEFT, true, 0, 0, 1},
        {LEFT, false, 0, 0, 1},
        {0, false, 0, 0, 1},
        {LEFT, false, LEFT, 0, 1}},
       nullptr, 0},
      {"Right wraps round the group",
       {{RIGHT, true, 0, 1, 1}, {0, true, 0, 1, 1}, {RIGHT, true, 0, 2, 1}, {0, true, 0, 2, 1},
        {RIGHT, true, 0, 0, 1}, {0, true, 0, 0, 1}},
       nullptr, 0},
      {"while browsing only Select, L, R and pad 2 reach the game",
       {{RIGHT, true, 0, 1, 1},
        {pad2 | SEL | L | R, true, pad2 | SEL | L | R, 1, 1},
        {pad2 | 0xF3F, true, pad2 | SEL | L | R, 1, 3}},
       nullptr, 0},
      {"on the active variant the buttons pass and Up and Down do nothing",
       {{UP, true, UP, 0, 1}, {DOWN, true, DOWN, 0, 1}, {A | START, true, A | START, 0, 1}, {B, true, B, 0, 1}},
       nullptr, 0},
      {"profiles wrap: Up on 1 gives 3, Down on 3 gives 1",
       {{RIGHT, true, 0, 1, 1},
        {UP, true, 0, 1, 3},
        {0, true, 0, 1, 3},
        {UP, true, 0, 1, 2},
        {0, true, 0, 1, 2},
        {DOWN, true, 0, 1, 3},
        {0, true, 0, 1, 3},
        {DOWN, true, 0, 1, 1}},
       nullptr, 0},
      {"A on an unavailable variant requests nothing and keeps A until released",
       {{LEFT, true, 0, 2, 1},
        {A, true, 0, 2, 1},
        {A | RIGHT, true, 0, 0, 1},
        {A, true, 0, 0, 1},
        {0, true, 0, 0, 1},
        {A, true, A, 0, 1}},
       nullptr, 0},
      {"Start on an available variant requests it with the shown profile",
       {{RIGHT, true, 0, 1, 1}, {DOWN, true, 0, 1, 2}, {START, true, 0, 1, 2}, {0, true, 0, 1, 2}}, "b", 2},
      {"B, Y or X while browsing returns to the active variant and its profile",
       {{RIGHT, true, 0, 1, 1},
        {DOWN, true, 0, 1, 2},
        {B, true, 0, 0, 1},
        {B, true, 0, 0, 1},
        {0, true, 0, 0, 1},
        {B, true, B, 0, 1},
        {RIGHT, true, 0, 1, 1},
        {Y | X, true, 0, 0, 1},
        {0, true, 0, 0, 1}},
       nullptr, 0},
      {"the predicate failing hides the strip and puts the highlight back",
       {{RIGHT, true, 0, 1, 1}, {RIGHT, false, 0, 0, 1}, {0, false, 0, 0, 1}, {RIGHT, false, RIGHT, 0, 1}}, nullptr,
       0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // Puts the highlight back to 0 and the profile to 1 while the registrations from SetUp stay,
    // so each case starts from the same group.
    snes_variant_selector_test_reset();
    snes_variant_selector_sync();
    int frame = 0;
    for (const Step &s : c.steps) {
      SCOPED_TRACE("frame " + std::to_string(frame++));
      wram[kPredicate] = s.shown ? 5 : 6;
      // The filter has to run first in the frame, since the three reads after it report the state
      // it leaves.
      EXPECT_EQ(snes_variant_selector_filter_input(s.input, wram.data()), s.out);
      EXPECT_EQ(snes_variant_selector_visible(), s.shown ? 1 : 0);
      EXPECT_EQ(snes_variant_selector_highlight_index(), s.highlight);
      EXPECT_EQ(snes_variant_selector_highlight_profile(), s.profile);
    }
    SnesVariant *v = nullptr;
    int profile = 0;
    EXPECT_EQ(snes_variant_selector_take_switch(&v, &profile), c.switch_to ? 1 : 0);
    if (c.switch_to) {
      ASSERT_NE(v, nullptr);
      EXPECT_STREQ(v->id, c.switch_to);
      EXPECT_EQ(profile, c.switch_profile);
    }
    // A request is handed out once: even after the Start case, this second take must return 0.
    // Both outs may be null.
    EXPECT_EQ(snes_variant_selector_take_switch(nullptr, nullptr), 0);
  }
}

TEST_F(VariantSelector, TheStripNeedsAGroupThePredicateAndTheWorkRam) {
  const struct {
    const char *what;
    bool alone;
    bool pass_wram;
    uint32_t address;
  } kCases[] = {
      {"shown", false, true, kPredicate},
      {"one variant in the group", true, true, kPredicate},
      {"no work RAM", false, false, kPredicate},
      {"the predicate address past the work RAM", false, true, 0x20000},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // Changes the registered variant in place, so each row sets both the group and the address;
    // otherwise the solo group of the second row would carry over into the third.
    SnesVariant *a = snes_variant_find("a");
    std::snprintf(a->selector_group, sizeof a->selector_group, "%s", c.alone ? "solo" : "default");
    a->selector_wram_address = c.address;
    snes_variant_selector_test_reset();
    snes_variant_selector_sync();
    // Right tells the two states apart: when the strip is shown, it is kept from the game and
    // moves the highlight to 1; otherwise it passes through and the highlight stays at 0. 0x20000
    // is the first address past the buffer.
    const bool shown = !c.alone && c.pass_wram && c.address < 0x20000;
    const uint8_t *w = c.pass_wram ? wram.data() : nullptr;
    EXPECT_EQ(snes_variant_selector_filter_input(RIGHT, w), shown ? 0u : RIGHT);
    EXPECT_EQ(snes_variant_selector_visible(), shown ? 1 : 0);
    EXPECT_EQ(snes_variant_selector_highlight_index(), shown ? 1 : 0);
  }
}

// RGBA PNG, unfiltered rows: enough for pictures written and read here.
std::vector<uint8_t> png_of(const std::vector<uint32_t> &px, int w, int h) {
  std::vector<uint8_t> raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = px[size_t(y) * w + x];
      // Pixels are 0xAARRGGBB and PNG wants R, G, B, A, so the grey 0xFF404040 goes out as 40 40
      // 40 FF.
      raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
  }
  uLongf zlen = compressBound(raw.size());
  std::vector<uint8_t> z(zlen);
  // The picture test compares whole files, compressed bytes included, so another level here means
  // writing the kept pictures again. compress2 also sets zlen to the real size, which the resize
  // then cuts to.
  compress2(z.data(), &zlen, raw.data(), raw.size(), 9);
  z.resize(zlen);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char *type, const std::vector<uint8_t> &data) {
    const uint32_t n = uint32_t(data.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    // The chunk length counts the data alone, but the checksum covers the four type letters as
    // well, so both are joined here first.
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    const uint32_t crc = uint32_t(::crc32(0, body.data(), uInt(body.size())));
    out.insert(out.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
  };
  // Width and height go high byte first, then 8 bits a channel, colour type 6 for RGBA, and zeros
  // for compression, filter and interlace.
  chunk("IHDR", {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 24), uint8_t(h >> 16),
                 uint8_t(h >> 8), uint8_t(h), 8, 6, 0, 0, 0});
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}

// The strip over a grey canvas whose rows are 8 pixels wider than the
// picture, with b highlighted (available) and c highlighted (unavailable).
std::vector<uint32_t> strip(int width, int height, int highlight_moves, std::vector<uint8_t> &wram) {
  // The 8 extra columns go into the picture too, so drawing past the width shows up as a
  // difference.
  const int stride = width + 8;
  std::vector<uint32_t> px(size_t(stride) * height, 0xFF404040);
  snes_variant_selector_test_reset();
  snes_variant_selector_sync();
  // Each move needs a frame without Right after it, as a held button moves the highlight once. One
  // move reaches b and two reach c.
  for (int i = 0; i < highlight_moves; ++i) {
    snes_variant_selector_filter_input(RIGHT, wram.data());
    snes_variant_selector_filter_input(0, wram.data());
  }
  snes_variant_selector_draw(px.data(), stride * 4, width, height);
  return px;
}

TEST_F(VariantSelector, TheStripMatchesItsPictureAtBothScales) {
  const struct {
    int width, height, moves;
    const char *name;
  } kCases[] = {{511, 40, 1, "variant_strip_511.png"}, {512, 70, 2, "variant_strip_512.png"}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> px = strip(c.width, c.height, c.moves, wram);
    const std::vector<uint8_t> png = png_of(px, c.width + 8, c.height);
    // Written out on every run so a change can be looked at.
    testsupport::write_file(std::string("/tmp/") + c.name, png);
    const std::vector<uint8_t> golden =
        testsupport::read_file(std::string(KESTRUNE_SOURCE_DIR) + "/tests/modruntime/data/" + c.name);
    EXPECT_TRUE(golden == png) << "differs from the kept picture; see /tmp/" << c.name;
  }
}

TEST_F(VariantSelector, TheStripIsDrawnOnlyWhenShownAndAtTheWidthsScale) {
  const struct {
    const char *what;
    int width, height;
    bool shown;
    int first_row;  // of the box at column 0; -1: nothing drawn
  } kCases[] = {
      {"width 511: scale 1", 511, 64, true, 4},
      {"width 512: scale 2", 512, 64, true, 8},
      {"hidden", 512, 64, false, -1},
      {"no height", 512, 0, true, -1},
      {"no width", 0, 64, true, -1},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    snes_variant_selector_test_reset();
    snes_variant_selector_sync();
    wram[kPredicate] = c.shown ? 5 : 6;
    // Visibility is settled by the filter, so a frame with no buttons has to run before drawing
    // for the new predicate value to count.
    snes_variant_selector_filter_input(0, wram.data());
    std::vector<uint32_t> px(size_t(512) * 64, 0);
    snes_variant_selector_draw(px.data(), 512 * 4, c.width, c.height);
    // The canvas starts at zero, so the first row in column 0 with the box colour is where the box
    // begins: 4 at scale 1 and 8 at scale 2.
    int first = -1;
    for (int y = 0; y < 64 && first < 0; ++y)
      if (px[size_t(y) * 512] == 0xC0101018) first = y;
    EXPECT_EQ(first, c.first_row);
  }
  // With no pixels to draw into, the call only has to return.
  snes_variant_selector_draw(nullptr, 2048, 512, 64);
}

}  // namespace
