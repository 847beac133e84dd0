// The drawing kit: clipping of the shapes, glyph composition with accents,
// the UTF-8 subset, the badge, and known answers of the alpha blit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/services/ovl/ovl_font.h"
#include "host/services/ovl/ovl_kit.h"

namespace {

constexpr uint32_t kBg = 0xFF000000u;
constexpr uint32_t kInk = 0xFFFFFFFFu;

struct Canvas {
  int w, h;
  std::vector<uint32_t> px;
  Canvas(int w_, int h_, uint32_t fill = kBg) : w(w_), h(h_), px(size_t(w_) * h_, fill) {}
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
  int count(uint32_t c) const {
    int n = 0;
    for (uint32_t p : px) n += p == c;
    return n;
  }
  // Row y from column x, `n` pixels, as '#' for ink and '.' for anything else.
  std::string row(int x, int y, int n) const {
    std::string s;
    for (int i = 0; i < n; i++) s += (x + i >= 0 && x + i < w && y >= 0 && y < h && at(x + i, y) == kInk) ? '#' : '.';
    return s;
  }
};

// The pattern of a glyph row byte (bit 0 leftmost) at scale 1.
std::string bits(uint8_t b) {
  std::string s;
  for (int k = 0; k < 8; k++) s += (b >> k & 1) ? '#' : '.';
  return s;
}

// The ten record rows drawn by one glyph whose base top row is y.
std::vector<std::string> record_at(const Canvas &c, int x, int y) {
  std::vector<std::string> rows;
  for (int i = -2; i < 8; i++) rows.push_back(c.row(x, y + i, 8));
  return rows;
}

std::vector<std::string> expected_record(uint8_t accent, const uint8_t (&base)[8]) {
  std::vector<std::string> rows{bits(accent), bits(0)};
  for (uint8_t b : base) rows.push_back(bits(b));
  return rows;
}

TEST(OverlayKit, ShapesClipToTheCanvas) {
  Canvas c(8, 8);
  snes_ovl_fill_rect(c.px.data(), 8, 8, -5, -5, 10, 10, kInk);
  for (int y = 0; y < 8; y++) EXPECT_EQ(c.row(0, y, 8), y < 5 ? "#####..." : "........") << "row " << y;

  Canvas s(8, 8);
  snes_ovl_stroke_rect(s.px.data(), 8, 8, 2, 4, 4, 0, kInk);
  EXPECT_EQ(s.row(0, 4, 8), "..####..");
  EXPECT_EQ(s.row(0, 3, 8), "..####..") << "h = 0 puts the bottom row one above the top";
  EXPECT_EQ(s.count(kInk), 8);

  Canvas o(8, 8);
  snes_ovl_stroke_rect(o.px.data(), 8, 8, 1, 1, 4, 3, kInk);
  EXPECT_EQ(o.row(0, 1, 8), ".####...");
  EXPECT_EQ(o.row(0, 2, 8), ".#..#...");
  EXPECT_EQ(o.row(0, 3, 8), ".####...");

  // Rectangles far outside, and with no area, write nothing.
  Canvas n(8, 8);
  snes_ovl_fill_rect(n.px.data(), 8, 8, 100, 2, 5, 5, kInk);
  snes_ovl_fill_rect(n.px.data(), 8, 8, -20, 2, 5, 5, kInk);
  snes_ovl_fill_rect(n.px.data(), 8, 8, 2, 2, 0, 5, kInk);
  snes_ovl_fill_rect(n.px.data(), 8, 8, 2, 2, 5, -1, kInk);
  EXPECT_EQ(n.count(kInk), 0);
}

TEST(OverlayKit, DiscsCoverTheLatticePointsOfTheCircle) {
  // Lattice points with dx*dx + dy*dy <= r*r (Gauss's circle counts).
  const struct {
    int r, points;
  } cases[] = {{-1, 0}, {0, 1}, {1, 5}, {2, 13}, {5, 81}, {9, 253}};
  for (const auto &k : cases) {
    Canvas c(40, 40);
    snes_ovl_fill_disc(c.px.data(), 40, 40, 20, 20, k.r, kInk);
    EXPECT_EQ(c.count(kInk), k.points) << "r = " << k.r;
  }
  Canvas edge(10, 10);
  snes_ovl_fill_disc(edge.px.data(), 10, 10, 0, 0, 2, kInk);
  EXPECT_EQ(edge.count(kInk), 6) << "the quarter inside: (0..2,0), (0..1,1), (0,2)";
}

TEST(OverlayKit, GlyphsOfTheFontAsPublished) {
  // Rows as listed for the font, top row first.
  const struct {
    char c;
    uint8_t rows[8];
  } cases[] = {
      {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {'0', {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00}},
      {'?', {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00}},
      {'A', {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00}},
  };
  for (const auto &k : cases) {
    Canvas c(16, 16);
    snes_ovl_draw_char(c.px.data(), 16, 16, 3, 4, uint8_t(k.c), kInk, 1);
    EXPECT_EQ(record_at(c, 3, 4), expected_record(0, k.rows)) << k.c;
  }
  // The panel font adds lower case and symbols above Z.
  const uint8_t a[8] = {0x00, 0x00, 0x1E, 0x30, 0x3E, 0x33, 0x6E, 0x00};
  const uint8_t underscore[8] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(FONT8X8['a' - 32][i], a[i]);
    EXPECT_EQ(FONT8X8['_' - 32][i], underscore[i]);
  }
}

TEST(OverlayKit, AccentsAndFoldedCodes) {
  const uint8_t A[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
  const uint8_t q[8] = {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00};
  const struct {
    unsigned code;
    uint8_t accent;
    const uint8_t *base;
  } cases[] = {
      {'a', 0x00, A},  {193, 0x30, A}, {225, 0x30, A}, {192, 0x0C, A}, {226, 0x1E, A},
      {196, 0x36, A},  {123, 0x00, q}, {255, 0x00, q}, {127, 0x00, q}, {31, 0x00, q},
  };
  for (const auto &k : cases) {
    Canvas c(16, 16);
    snes_ovl_draw_char(c.px.data(), 16, 16, 4, 5, uint8_t(k.code), kInk, 1);
    uint8_t base[8];
    for (int i = 0; i < 8; i++) base[i] = k.base[i];
    EXPECT_EQ(record_at(c, 4, 5), expected_record(k.accent, base)) << "code " << k.code;
  }
  // N with a tilde, and the inverted exclamation mark (source rows 6..0).
  Canvas n(16, 16);
  snes_ovl_draw_char(n.px.data(), 16, 16, 0, 2, 241, kInk, 1);
  EXPECT_EQ(n.row(0, 0, 8), bits(0x6E));
  EXPECT_EQ(n.row(0, 2, 8), bits(0x63));
  Canvas inv(16, 16);
  snes_ovl_draw_char(inv.px.data(), 16, 16, 0, 2, 161, kInk, 1);
  const uint8_t bang[8] = {0x18, 0x3C, 0x3C, 0x18, 0x18, 0x00, 0x18, 0x00};
  const uint8_t flipped[8] = {bang[6], bang[5], bang[4], bang[3], bang[2], bang[1], bang[0], 0};
  EXPECT_EQ(record_at(inv, 0, 2), expected_record(0, flipped));
}

TEST(OverlayKit, Utf8SubsetAndScale) {
  // "Á" then "B" at scale 2: the accent 4 rows above the base, B 16 pixels on.
  Canvas c(40, 30);
  const int end = snes_ovl_draw_text(c.px.data(), 40, 30, 2, 10, "\xC3\x81" "B", kInk, 2);
  EXPECT_EQ(end, 2 + 32);
  EXPECT_EQ(snes_ovl_text_len("\xC3\x81" "B"), 2);
  EXPECT_EQ(c.row(2, 6, 16), "........####....") << "acute 0x30 doubled, two scaled rows above";
  EXPECT_EQ(c.row(2, 7, 16), "........####....");
  EXPECT_EQ(c.row(2, 8, 16), "................");
  EXPECT_EQ(c.row(2, 10, 16), "....####........") << "A's top row 0x0C";
  EXPECT_EQ(c.row(18, 10, 16), "############....") << "B's top row 0x3F, 16 pixels on";

  // Three-byte sequences and a cut lead byte each draw one question mark.
  const struct {
    const char *text;
    int glyphs;
  } cases[] = {{"\xE2\x82\xAC", 1}, {"X\xC3", 2}, {"\xC3\x41", 2}, {"\x80\x80\x80Z", 2}, {"", 0}, {nullptr, 0}};
  for (const auto &k : cases) {
    EXPECT_EQ(snes_ovl_text_len(k.text), k.glyphs) << (k.text ? k.text : "null");
    if (!k.text) continue;
    Canvas t(40, 12), ref(40, 12);
    snes_ovl_draw_text(t.px.data(), 40, 12, 0, 2, k.text, kInk, 1);
    const std::string u = k.text;
    // The reference: '?' for the undecodable run, letters as themselves.
    std::string want = u == "\xE2\x82\xAC" ? "?" : u == "X\xC3" ? "X?" : u == "\xC3\x41" ? "?A" : u.empty() ? "" : "?Z";
    snes_ovl_draw_text(ref.px.data(), 40, 12, 0, 2, want.c_str(), kInk, 1);
    EXPECT_EQ(t.px, ref.px) << u;
  }
  // Codes above 255 written in two bytes (U+07FF) draw the question mark.
  Canvas hi(16, 12), qm(16, 12);
  snes_ovl_draw_text(hi.px.data(), 16, 12, 0, 2, "\xDF\xBF", kInk, 1);
  snes_ovl_draw_text(qm.px.data(), 16, 12, 0, 2, "?", kInk, 1);
  EXPECT_EQ(hi.px, qm.px);

  Canvas z(40, 30);
  EXPECT_EQ(snes_ovl_draw_text(z.px.data(), 40, 30, 0, 10, "ABC", kInk, 0), 0);
  EXPECT_EQ(z.count(kInk), 0) << "scale 0 draws nothing";
}

int s_override_calls;
int override_draw(uint32_t *, int, int, int, int, char, uint32_t) { return ++s_override_calls, 1; }

TEST(OverlayKit, ButtonBadge) {
  constexpr uint32_t kGreen = 0xFF6BE06Bu, kDark = 0xFF171B25u;
  Canvas c(40, 40);
  snes_ovl_draw_button(c.px.data(), 40, 40, 10, 10, 'A', kGreen);
  EXPECT_EQ(c.at(10, 19), kGreen) << "ring at the left edge (dx = -9)";
  EXPECT_EQ(c.at(28, 19), kGreen) << "ring at the right edge (dx = +9)";
  EXPECT_EQ(c.at(19, 10), kGreen);
  EXPECT_EQ(c.at(11, 19), kDark) << "inner disc (dx = -8)";
  EXPECT_EQ(c.at(9, 19), kBg);
  EXPECT_EQ(c.at(10, 10), kBg) << "corner outside the ring";
  // The letter A with its record at (x + 5, y + 3): base rows y + 5 .. y + 12.
  const uint8_t A[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
  for (int i = 0; i < 7; i++)
    for (int k = 0; k < 8; k++)
      EXPECT_EQ(c.at(15 + k, 15 + i), (A[i] >> k & 1) ? kGreen : kDark) << i << "," << k;
  // Ring pixels: 253 - 197 lattice points of radii 9 and 8.
  EXPECT_EQ(c.count(kGreen), (253 - 197) + 28) << "the ring (lattice points of radius 9 less 8) plus the 28 of A";

  snes_ovl_set_button_draw(override_draw);
  Canvas o(40, 40);
  snes_ovl_draw_button(o.px.data(), 40, 40, 10, 10, 'B', kGreen);
  snes_ovl_set_button_draw(nullptr);
  EXPECT_EQ(s_override_calls, 1);
  EXPECT_EQ(o.count(kBg), 40 * 40) << "an override that drew stops the badge";
}

TEST(OverlayKit, AlphaBlitKnownAnswers) {
  const struct {
    uint32_t src, dst, want;
  } cases[] = {
      {0x80FF0000u, 0xFF0000FFu, 0xFF80007Fu},  // red at 128 over blue
      {0x00FF0000u, 0xFF0000FFu, 0xFF0000FFu},  // transparent leaves it
      {0xFF123456u, 0x00ABCDEFu, 0xFF123456u},  // opaque copies
      {0x7F12FE34u, 0x40204060u, 0xFF199E4Au},  // (s*127 + d*128)/255 per channel, alpha 0xFF
  };
  for (const auto &k : cases) {
    uint32_t d = k.dst;
    snes_ovl_blit_panel_rect(&d, 4, 1, 1, &k.src, 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(d, k.want) << std::hex << k.src << " over " << k.dst;
  }
  // Scaling picks source (j * sw) / w and (sh * i) / h; pixels off the
  // target are skipped.
  const uint32_t src[4] = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u};  // 2 x 2
  Canvas c(5, 5, 0);
  snes_ovl_blit_panel_rect(c.px.data(), 5 * 4, 5, 5, src, 2, 2, -1, 1, 4, 4);
  const uint32_t want_row1[5] = {0xFF000001u, 0xFF000002u, 0xFF000002u, 0, 0};
  const uint32_t want_row3[5] = {0xFF000003u, 0xFF000004u, 0xFF000004u, 0, 0};
  for (int x = 0; x < 5; x++) {
    EXPECT_EQ(c.at(x, 0), 0u);
    EXPECT_EQ(c.at(x, 1), want_row1[x]);
    EXPECT_EQ(c.at(x, 2), want_row1[x]);
    EXPECT_EQ(c.at(x, 3), want_row3[x]);
    EXPECT_EQ(c.at(x, 4), want_row3[x]);
  }
  // Missing pointers or sizes leave the target alone.
  Canvas n(2, 2, 0);
  snes_ovl_blit_panel_rect(n.px.data(), 0, 2, 2, src, 2, 2, 0, 0, 2, 2);
  snes_ovl_blit_panel_rect(n.px.data(), 8, 2, 2, nullptr, 2, 2, 0, 0, 2, 2);
  EXPECT_EQ(n.count(0), 4);
}

TEST(OverlayKit, FittedBlitAndUpscale) {
  // A square source in an 8 x 4 target: 4 x 4 centred at column 2.
  std::vector<uint32_t> sq(16, 0xFF00FF00u);
  Canvas c(8, 4, 0);
  snes_ovl_blit_panel(c.px.data(), 32, 8, 4, sq.data(), 4, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(c.at(x, y), (x >= 2 && x < 6) ? 0xFF00FF00u : 0u) << x << "," << y;
  // A wide source in a square target: 4 x 2 centred at row 1.
  std::vector<uint32_t> wide(8, 0xFF0000FFu);
  Canvas w(4, 4, 0);
  snes_ovl_blit_panel(w.px.data(), 16, 4, 4, wide.data(), 4, 2);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(w.at(x, y), (y == 1 || y == 2) ? 0xFF0000FFu : 0u) << x << "," << y;

  // Upscale copies alpha as is; the source pitch may be wider than its width.
  const uint32_t src[6] = {0x11000001u, 0x22000002u, 0xDEADu, 0x33000003u, 0x44000004u, 0xDEADu};
  Canvas u(4, 4, 0);
  snes_ovl_upscale_frame(u.px.data(), 16, 4, 4, src, 12, 2, 2);
  const uint32_t want[4][4] = {{0x11000001u, 0x11000001u, 0x22000002u, 0x22000002u},
                               {0x11000001u, 0x11000001u, 0x22000002u, 0x22000002u},
                               {0x33000003u, 0x33000003u, 0x44000004u, 0x44000004u},
                               {0x33000003u, 0x33000003u, 0x44000004u, 0x44000004u}};
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(u.at(x, y), want[y][x]);
}

const char *to_french(const char *s) { return std::string(s) == "BACK" ? "RETOUR" : nullptr; }

TEST(OverlayKit, TranslatorAndFrameLayer) {
  EXPECT_EQ(snes_ui_tr(nullptr), nullptr);
  const char *text = "BACK";
  EXPECT_EQ(snes_ui_tr(text), text) << "no translator";
  snes_ui_set_translator(to_french);
  EXPECT_STREQ(snes_ui_tr("BACK"), "RETOUR");
  EXPECT_STREQ(snes_ui_tr("LOAD"), "LOAD") << "an untranslated text stays";
  EXPECT_EQ(snes_ui_tr(nullptr), nullptr);
  snes_ui_set_translator(nullptr);

  static const uint32_t img[4] = {1, 2, 3, 4};
  const uint32_t *px = nullptr;
  int iw = 0, ih = 0;
  SnesOvlFrameLayerRect r{};
  EXPECT_EQ(snes_ovl_frame_layer_enable(0), 0);
  snes_ovl_frame_layer_set(img, 2, 2, 0, 0, 4, 4);
  EXPECT_FALSE(snes_ovl_frame_layer_take(&px, &iw, &ih, &r)) << "disabled: nothing stored";
  EXPECT_EQ(snes_ovl_frame_layer_enable(7), 1);
  EXPECT_EQ(snes_ovl_frame_layer_available(), 1);
  snes_ovl_frame_layer_set(img, 2, 2, 0, 0, 0, 4);
  EXPECT_FALSE(snes_ovl_frame_layer_peek(&px, &iw, &ih, &r)) << "an empty rectangle is refused";
  snes_ovl_frame_layer_set(img + 1, 1, 1, 0, 0, 4, 4);
  snes_ovl_frame_layer_set(img, 2, 2, -3, 5, 10, 20);
  ASSERT_TRUE(snes_ovl_frame_layer_peek(&px, &iw, &ih, &r));
  EXPECT_EQ(px, img) << "the later post replaces the earlier";
  EXPECT_EQ(iw, 2);
  EXPECT_EQ(ih, 2);
  EXPECT_EQ(r.x, -3);
  EXPECT_EQ(r.y, 5);
  EXPECT_EQ(r.w, 10);
  EXPECT_EQ(r.h, 20);
  EXPECT_TRUE(snes_ovl_frame_layer_take(nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(snes_ovl_frame_layer_take(&px, &iw, &ih, &r)) << "taken once";
  snes_ovl_frame_layer_enable(0);
}

}  // namespace
