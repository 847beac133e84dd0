// The model drawn into a 32-bit ARGB frame: a darkened game, a tinted
// panel, header, rows, footer help and the status, in a 5x7 pixel font.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/settings_ui/runtime_ui.h"

namespace {

// Glyphs from ' ' to '_', seven rows of five columns each ('#' is ink).
const char *const kGlyphRows[64][7] = {
    {".....", ".....", ".....", ".....", ".....", ".....", "....."},  // space
    {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."},  // !
    {".#.#.", ".#.#.", ".....", ".....", ".....", ".....", "....."},  // "
    {".#.#.", "#####", ".#.#.", ".#.#.", ".#.#.", "#####", ".#.#."},  // #
    {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."},  // $
    {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"},  // %
    {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"},  // &
    {"..#..", "..#..", ".....", ".....", ".....", ".....", "....."},  // '
    {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."},  // (
    {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."},  // )
    {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."},  // *
    {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."},  // +
    {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."},  // ,
    {".....", ".....", ".....", "#####", ".....", ".....", "....."},  // -
    {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."},  // .
    {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."},  // /
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},  // 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},  // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},  // 2
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},  // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},  // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},  // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},  // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},  // 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},  // 9
    {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."},  // :
    {".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."},  // ;
    {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."},  // <
    {".....", ".....", "#####", ".....", "#####", ".....", "....."},  // =
    {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."},  // >
    {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."},  // ?
    {".###.", "#...#", "....#", ".##.#", "#.#.#", "#.#.#", ".###."},  // @
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
    {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."},  // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"},  // G
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // H
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // I
    {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."},  // J
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // K
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
    {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"},  // N
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // P
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."},  // S
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."},  // W
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"},  // X
    {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // Y
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // Z
    {".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."},  // [
    {".....", "#....", ".#...", "..#..", "...#.", "....#", "....."},  // backslash
    {".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."},  // ]
    {"..#..", ".#.#.", "#...#", ".....", ".....", ".....", "....."},  // ^
    {".....", ".....", ".....", ".....", ".....", ".....", "#####"},  // _
};

// Row r in bits 5r..5r+4, the leftmost column in the row's highest bit.
struct Font {
  // A glyph needs 7 x 5 = 35 bits, so it fits one 64-bit word, indexed by character code minus 32.
  // For '!', the top row "..#.." sets bit 4 - 2 = 2 and the bottom row sets bit 30 + 2 = 32.
  uint64_t glyph[64];
  Font() {
    for (int g = 0; g < 64; g++) {
      glyph[g] = 0;
      for (int r = 0; r < 7; r++)
        for (int c = 0; c < 5; c++)
          if (kGlyphRows[g][r][c] == '#') glyph[g] |= uint64_t(1) << (5 * r + 4 - c);
    }
  }
};

// The table is built on the first call and shared by later ones; C++ runs the initialiser of a
// local static once, even with several threads.
const Font &font() {
  static const Font f;
  return f;
}

// A borrowed view of the caller's pixels. at() checks no bounds, so callers clip x and y first; a
// negative y would turn into a huge offset through the size_t cast.
struct Frame {
  uint32_t *pixels;
  int width, height, pitch;  // pitch in pixels
  uint32_t *at(int x, int y) const { return pixels + size_t(y) * pitch + x; }
};

// The palette's text, dim, accent and panel colours carry no alpha; this replaces the top byte
// with FF.
uint32_t opaque(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFFFFFFu); }

// Clips the rectangle to the frame and fills the half-open range that is left: x = -2 with w = 5
// fills columns 0 to 2. A zero or negative size leaves the loops nothing to do, so callers need
// not test for it.
void fill(const Frame &f, int x, int y, int w, int h, uint32_t colour) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, f.width), y1 = std::min(y + h, f.height);
  for (int yy = y0; yy < y1; yy++)
    for (int xx = x0; xx < x1; xx++) *f.at(xx, yy) = colour;
}

// Each character advances six columns, five of glyph and one of gap, and the last gap is counted
// too: "On" at scale 2 is 2 * 6 * 2 = 24 pixels. Right-aligned text therefore ends one scaled
// column before its edge.
int text_width(const char *text, int scale) { return int(std::strlen(text)) * 6 * scale; }

}  // namespace

// Draws `text` from (x, y); stops before a glyph whose columns would pass
// `right`. Lower case shows as capitals, other characters outside the font
// as '?', bytes of 0x80 and above are skipped.
void draw_text(uint32_t *pixels, int width, int height, int pitch, int x, int y, int scale, uint32_t colour,
               const char *text, int right) {
  // The pitch arrives in bytes but Frame counts pixels of four bytes, so 1024 becomes 256.
  const Frame f{pixels, width, height, pitch / 4};
  for (const char *p = text; p && *p; p++) {
    // Plain char may be signed; without the cast a byte of 0x80 or above could be negative and
    // miss the test below.
    uint8_t ch = uint8_t(*p);
    if (ch >= 0x80) continue;
    if (ch >= 'a' && ch <= 'z') ch = uint8_t(ch - 'a' + 'A');
    // Keeps the index ch - 32 within 0 to 63. Lower case was folded before this, so what becomes
    // '?' is control codes, the backquote and 123 to 127.
    if (ch < 32 || ch > 95) ch = '?';
    // Only the five ink columns must fit, not the gap after them: at scale 1 with right = 100, a
    // glyph at x = 95 is drawn and one at 96 ends the text.
    if (x + 5 * scale > right) break;
    const uint64_t bits = font().glyph[ch - 32];
    // Reads the bits in the layout Font packed them, so the two must change together. Each set bit
    // becomes a scale by scale square, and fill does the clipping.
    for (int r = 0; r < 7; r++)
      for (int c = 0; c < 5; c++)
        if (bits >> (5 * r + 4 - c) & 1) fill(f, x + c * scale, y + r * scale, scale, scale, colour);
    x += 6 * scale;
  }
}

// Paints in layers, each over the last: dimmed game, tinted panel, border, header, rows, footer.
// The first two read the pixels back, so the frame must hold a fresh game picture on each call, or
// repeated draws would darken it further. The model is changed in one place, the status countdown
// at the end.
void zazuro_runtime_ui_render_argb8888(ZazuroRuntimeUi *ui, uint32_t *pixels, int width, int height, int pitch_bytes) {
  // A closed menu leaves both the frame and the status countdown untouched. A pitch shorter than
  // four bytes per pixel would make rows overlap.
  if (!ui || !ui->open || width <= 0 || height <= 0 || !pixels || pitch_bytes < 4 * width) return;
  const Frame f{pixels, width, height, pitch_bytes / 4};
  const ZazuroRuntimeUiPalette pal = zazuro_runtime_ui_palette(ui->desc.console_key);
  // One layout unit in pixels, a whole number so the font stays sharp: height 1080 gives 4, and
  // heights below 448 give 1. It must not reach zero, because the row count below divides by it.
  const int g = height < 224 ? 1 : height / 224;
  auto text = [&](int x, int y, uint32_t rgb, const char *s, int right) {
    draw_text(pixels, width, height, pitch_bytes, x, y, g, opaque(rgb), s, right);
  };

  // Scales each channel by 125/255, a little under half: 255 becomes 125 and 200 becomes 98. The
  // old alpha is dropped.
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const uint32_t p = *f.at(x, y);
      const uint32_t r = (p >> 16 & 0xFF) * 125 / 255, gr = (p >> 8 & 0xFF) * 125 / 255, b = (p & 0xFF) * 125 / 255;
      *f.at(x, y) = 0xFF000000u | r << 16 | gr << 8 | b;
    }

  // The panel is 244 units wide, or less when the frame cannot keep 6 units free on each side. At
  // 1920 x 1080, g is 4, w is 976 and x0 is 472.
  const int w = std::min(244 * g, width - 12 * g);
  const int x0 = (width - w) / 2;
  const int top = 6 * g, bottom = height - 6 * g;
  // This loop writes through at() without fill, so it has to clamp its own bounds.
  for (int y = std::max(top, 0); y < std::min(bottom, height); y++)
    for (int x = std::max(x0, 0); x < std::min(x0 + w, width); x++) {
      const uint32_t p = *f.at(x, y);
      // Mixes one part dimmed game with 14 parts panel colour, channel by channel: game 125 and
      // panel 30 give (125 + 420) / 15 = 36. A weighted mean stays within 255, so no channel
      // spills into the next.
      uint32_t out = 0xFF000000u;
      for (int shift = 0; shift <= 16; shift += 8)
        out |= (((p >> shift & 0xFF) + 14 * (pal.panel >> shift & 0xFF)) / 15) << shift;
      *f.at(x, y) = out;
    }
  const uint32_t accent = opaque(pal.accent);
  // The border lies inside the panel and is drawn after the tint, so the accent colour stays
  // unmixed.
  fill(f, x0, top, w, g, accent);
  fill(f, x0, bottom - g, w, g, accent);
  fill(f, x0, top, g, bottom - top, accent);
  fill(f, x0 + w - g, top, g, bottom - top, accent);

  const char *title = ui->desc.title ? ui->desc.title : "Settings";
  const char *subtitle = ui->desc.subtitle;
  bool wrapped = false;
  text(x0 + 8 * g, 14 * g, pal.accent, title, x0 + w - 8 * g);
  if (subtitle && *subtitle) {
    // Title and subtitle share a line only if both fit with a gap of 4 units. With g = 1 and w =
    // 244 there are 228 pixels: 37 characters need 226 and fit, 38 need 232 and move the subtitle
    // to a second line.
    const int need = (int(std::strlen(title)) + int(std::strlen(subtitle))) * 6 * g + 4 * g;
    wrapped = need > w - 16 * g;
    const int sy = wrapped ? 24 * g : 14 * g;
    text(x0 + w - 8 * g - text_width(subtitle, g), sy, pal.dim, subtitle, x0 + w - 8 * g);
  }
  // The rule and the first row both move down 10 units when the subtitle has its own line, which
  // ends at 31 units.
  fill(f, x0 + 8 * g, (wrapped ? 40 : 30) * g, w - 16 * g, g, pal.rule);

  const int y0 = (wrapped ? 48 : 38) * g;
  // Rows are 15 units apart and 34 units stay free for the footer. At height 224 that is (224 - 34
  // - 38) / 15 = 10 rows, or 9 with a wrapped subtitle. The minimum of 1 keeps the selected row
  // visible on tiny frames.
  const int visible = std::max(1, (height - 34 * g - y0) / (15 * g));
  // One loop serves both levels: the items of the open section, or the list of sections. The row
  // count and the current index must come from the same level.
  const int rows = ui->in_section ? zazuro_runtime_ui_section_item_count(ui, ui->section) : ui->section_count;
  const int current = ui->in_section ? ui->item : ui->section;
  // The scroll position is derived from the selection on each draw and not stored. With 10 visible
  // rows, current = 12 gives first = 3, which puts the selection on the last line shown.
  const int first = current >= visible ? current - visible + 1 : 0;
  for (int row = first; row < rows && row < first + visible; row++) {
    const int y = y0 + (row - first) * 15 * g;
    const bool selected = row == current;
    // Drawn before the row's text, which would otherwise be covered; it starts 3 units above the
    // glyphs.
    if (selected) fill(f, x0 + 4 * g, y - 3 * g, w - 8 * g, 15 * g, pal.highlight);
    if (ui->in_section) {
      const ZazuroRuntimeUiItem *item = zazuro_runtime_ui_section_item(ui, ui->section, row);
      const bool enabled = zazuro_runtime_ui_item_enabled(ui, item);
      char value[64];
      if (item->kind == 4) {
        int32_t v = 0;
        if (zazuro_runtime_ui_current_value(ui, item, &v)) std::snprintf(value, sizeof value, "%d", v);
        else std::snprintf(value, sizeof value, "?");
      } else {
        zazuro_runtime_ui_value_text(ui, item, value, sizeof value);
      }
      // The value is placed first because its left edge limits the label. With g = 1, x0 = 6 and w
      // = 244, "On" starts at 242 - 12 = 230 and the label must end by 222.
      const int vx = x0 + w - 8 * g - text_width(value, g);
      // A disabled item can still be the selected row: it gets the highlight bar but keeps dim
      // text.
      text(vx, y, selected && enabled ? pal.accent : pal.dim, value, x0 + w - 8 * g);
      text(x0 + 8 * g, y, selected && enabled ? pal.text : pal.dim, item->label ? item->label : "", vx - 8 * g);
    } else {
      // Section names end 20 units before the panel edge, which leaves room for the arrow at 13
      // units.
      text(x0 + 8 * g, y, selected ? pal.text : pal.dim, ui->sections[row], x0 + w - 20 * g);
      text(x0 + w - 13 * g, y, selected ? pal.accent : pal.dim, ">", x0 + w);
    }
  }

  fill(f, x0 + 8 * g, height - 38 * g, w - 16 * g, g, pal.rule);
  // The section list has no item, so it shows the general key help, as does an item whose help is
  // null or empty.
  const ZazuroRuntimeUiItem *item = ui->in_section ? zazuro_runtime_ui_section_item(ui, ui->section, ui->item) : nullptr;
  const char *help = item && item->help && *item->help ? item->help : "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
  text(x0 + 8 * g, height - 31 * g, pal.dim, help, x0 + w - 8 * g);
  // The status lasts for a number of draws, not a time, and this is where it counts down. The test
  // also keeps the unsigned counter from wrapping below zero.
  if (ui->status_frames) {
    text(x0 + w - 8 * g - text_width(ui->status, g), height - 18 * g, pal.accent, ui->status, x0 + w - 8 * g);
    ui->status_frames--;
  }
}
