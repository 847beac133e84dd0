// The frame end and the presentation of the world view: the HUD capture's
// colour-math correction, the cull rectangle and the last-ready memo, the
// output composed for plates, fades, native fallbacks, the wide picture and
// the world map with its destination panel, the HUD frame layer, and the HD
// path's per-line records and haze.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/world/world_mode7.h"
#include "game/world/world_present.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/services/ovl/ovl_kit.h"
#include "runtime/regio/regio.h"
#include "world_alloc_count.h"
#include "world_render_fixture.h"

namespace {

// Tests address the native frame and the HUD capture as y * kW + x, so pixel (255, 223) is index
// 57,343. A native row y is drawn with line block y + 1, an offset that many of the cases below
// depend on.
constexpr int kW = 256, kH = 224;
// Its red byte 0x11 differs from the 0x80 of pat and the 0x40 of panel_colour, so a single output
// pixel tells which source it came from.
constexpr uint32_t kPicture = 0x00112233;  // what the wide picture holds

// A native frame whose every pixel names its own position: red 0x80,
// green the row, blue the column; never black.
constexpr uint32_t pat(int x, int y) { return 0x800000u | uint32_t(y) << 8 | uint32_t(x); }

// Fixture for the frame end and the drawing. A test describes a finished frame through frame() or
// panel_frame(), changes single fields of the shared state, calls draw() and reads the result back
// with out(). The world state, the HD record and the overlay frame layer outlive a single test, so
// SetUp and TearDown put them back into a known condition.
class WorldPresent : public worldtest::render::Render {
 public:
  // The base runs first, then the HD record is saved before it is blanked. Reversing those two
  // statements would save an empty record and lose the one TearDown has to put back.
  void SetUp() override {
    Render::SetUp();
    *saved_hd_ = *QelWorldHdRecord();
    *QelWorldHdRecord() = QelWorldHd{};
    // The layer is switched off and whatever it still holds is taken and dropped, so a later peek
    // can only report what this test posted.
    snes_ovl_frame_layer_enable(0);
    snes_ovl_frame_layer_take(nullptr, nullptr, nullptr, nullptr);
    clear_machine();
    std::memset(w()->hud_capture, 0, sizeof w()->hud_capture);
    native_.resize(size_t(kW) * kH);
    // Row and column both fit in a byte (at most 223 and 255), so each pixel value is unique:
    // column 3 of row 5 holds 0x800503.
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) native_[size_t(y) * kW + x] = pat(x, y);
  }
  void TearDown() override {
    snes_ovl_frame_layer_enable(0);
    snes_ovl_frame_layer_take(nullptr, nullptr, nullptr, nullptr);
    *QelWorldHdRecord() = *saved_hd_;
    Render::TearDown();
  }

  // A frame end's outcome for a width x height picture.
  void frame(int width, int height, bool ready) {
    // Sets only the size, the ready flag and the picture. Plate, mode-7, story-sky and filter
    // flags keep their values, so a test that loops over cases has to reset those itself.
    w()->width = width;
    w()->height = height;
    w()->ready = ready ? 1 : 0;
    // Rows are packed at the picture's own width with no padding: in a 598-wide picture row 100
    // starts at index 59,800, which the HD query test relies on.
    for (int i = 0; i < width * height; i++) w()->picture[i] = kPicture;
  }
  // Draws into a width x height output first filled with `sentinel`.
  int draw(int width, int height, double alpha = 1.0, uint32_t sentinel = 0xDEADBEEF) {
    // The width is kept for out() and dump(), which index with it, so both need a draw() first.
    // The output is refilled on each call, so a pixel the renderer skips still shows the sentinel
    // and nothing of an earlier draw.
    out_w_ = width;
    out_.assign(size_t(width) * height, sentinel);
    return QelWorldDraw(out_.data(), width * 4, native_.data(), width, height, alpha);
  }
  uint32_t out(int x, int y) const { return out_[size_t(y) * out_w_ + x]; }
  // Returns a reference, so tests use it both to read the expected native colour and to plant one.
  uint32_t &nat(int x, int y) { return native_[size_t(y) * kW + x]; }
  void hud(int x, int y, uint32_t argb) { w()->hud_capture[y * kW + x] = argb; }

  // Writes the output as a PPM into the folder WORLD_PRESENT_DUMP names, so
  // that a composed picture can be looked at.
  void dump(const char *name) const {
    // With the variable unset or empty nothing is written, and a file that cannot be opened is
    // skipped, so a dump never decides a test's result.
    const char *dir = std::getenv("WORLD_PRESENT_DUMP");
    if (!dir || !*dir) return;
    const std::string path = std::string(dir) + "/" + name + ".ppm";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    // The height is not stored but worked out from the pixel count: 200,928 pixels at width 598
    // give 336 rows.
    const int h = int(out_.size() / out_w_);
    std::fprintf(f, "P6\n%d %d\n255\n", out_w_, h);
    for (uint32_t p : out_) {
      // PPM wants red, green and blue bytes in that order, so the top byte is dropped and the
      // channels are written one at a time, whatever the machine's byte order.
      const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
      std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
  }

  // The world map of a 598 x 336 picture with its destination panel: the
  // split at line 200, native rows 199..223 drawn by BG3 alone (every even
  // column a HUD pixel, every odd one black), the panel's scene in the one
  // epoch and the panel's registers on the blocks those rows are drawn with.
  static uint32_t panel_colour(int x, int y) { return 0x400000u | uint32_t(y) << 8 | uint32_t(x); }
  void panel_frame(int width = 598, int height = 336) {
    frame(width, height, true);
    w()->mode7_plane = 1;
    w()->map_filter = 0;
    w()->mode7_split_line = 200;
    w()->epoch_count = 1;
    // The scene number is two bytes, low byte first, so 254 and 0 name scene 254. Setting the high
    // byte as well keeps an earlier value from turning it into another scene.
    w()->epochs[0].wram[0x0644] = 254;
    w()->epochs[0].wram[0x0645] = 0;
    for (int l = 0; l < kQelWorldLines; l++) {
      PpuRegisterBlock &r = w()->lines[l].regs;
      r = PpuRegisterBlock{};
      w()->lines[l].epoch = 0;
      // Blocks 200 to 224 draw native rows 199 to 223, so the panel's registers begin one block
      // later than its first row. Blocks below 200 stay in mode 7 for the map.
      if (l >= 200) {
        r.bgmode = 9;
        r.bg3sc = 0x78;
        r.tm = 0x04;
      } else {
        r.bgmode = 7;
      }
    }
    for (int y = 199; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        // An uncovered column is black in the native frame as well as empty in the HUD capture.
        // Any other native colour there would mean something besides BG3 drew it, and the panel
        // would no longer be recognised.
        const bool covered = (x & 1) == 0;
        hud(x, y, covered ? 0xFF000000u | panel_colour(x, y) : 0);
        nat(x, y) = covered ? panel_colour(x, y) : 0;
      }
  }

  std::vector<uint32_t> native_, out_;
  int out_w_ = 0;
  // Holds the copy of the HD record between SetUp and TearDown, since the record itself is shared
  // by the whole program.
  std::unique_ptr<QelWorldHd> saved_hd_ = std::make_unique<QelWorldHd>();
};

// ---- the HUD capture's colour math ----

TEST_F(WorldPresent, HudColourMathIsCorrectedByTable) {
  // COLDATA red 4, green 0, blue 5; the pixel red 82 (10 widened), green 0,
  // blue 255 (31 widened) at full brightness.
  constexpr uint16_t kFixed = 4 | 5 << 10;
  constexpr uint32_t kPixel = 0xFF5200FF;
  // Channels are worked on as 5-bit indices and widened as v << 3 | v >> 2, so 14 becomes 115
  // (0x73). Halving comes before the clamp: blue 31 + 5 = 36 halves to 18 (0x94), where clamping
  // first would give 15 (0x7B). At brightness 8, red 41 goes back to index 9, 9 + 4 = 13 dims to
  // 7, and 7 widens to 0x39.
  struct Case {
    const char *what;
    uint8_t inidisp, cgwsel, cgadsub, wobjsel;
    uint16_t coldata;
    uint32_t pixel, expected;
  } cases[] = {
      {"add", 0x0F, 0, 0x04, 0, kFixed, kPixel, 0xFF7300FF},             // 10+4, 0, 31+5 -> 31
      {"subtract", 0x0F, 0, 0x84, 0, kFixed, kPixel, 0xFF3100D6},        // 10-4, 0, 31-5
      {"half add", 0x0F, 0, 0x44, 0, kFixed, kPixel, 0xFF390094},        // 7, 0, 18
      {"half with no fixed colour", 0x0F, 0, 0x44, 0, 0, kPixel, 0xFF29007B},  // 5, 0, 15
      {"brightness 8", 0x08, 0, 0x04, 0, kFixed, 0xFF290000, 0xFF390018},  // 41 is index 9 first
      {"top byte kept", 0x0F, 0, 0x04, 0, kFixed, 0x80520000, 0x80730029},
      {"a transparent pixel", 0x0F, 0, 0x04, 0, kFixed, 0x005200FF, 0x005200FF},
      {"BG3 not in the math", 0x0F, 0, 0x00, 0, kFixed, kPixel, kPixel},
      {"direct colour", 0x0F, 0x01, 0x04, 0, kFixed, kPixel, kPixel},
      {"subscreen addition", 0x0F, 0x02, 0x04, 0, kFixed, kPixel, kPixel},
      {"math prevented in a region", 0x0F, 0x10, 0x04, 0, kFixed, kPixel, kPixel},
      {"clip to black in a region", 0x0F, 0x40, 0x04, 0, kFixed, kPixel, kPixel},
      {"colour window 1", 0x0F, 0, 0x04, 0x20, kFixed, kPixel, kPixel},
      {"colour window 2", 0x0F, 0, 0x04, 0x80, kFixed, kPixel, kPixel},
      {"nothing to add", 0x0F, 0, 0x04, 0, 0, kPixel, kPixel},
      {"forced blank", 0x8F, 0, 0x04, 0, kFixed, kPixel, kPixel},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The capture is corrected in place and the blocks keep their registers, so both are cleared
    // before each case; otherwise a corrected pixel would be corrected a second time.
    std::memset(w()->hud_capture, 0, sizeof w()->hud_capture);
    for (QelWorldLineBlock &b : w()->lines) b.regs = PpuRegisterBlock{};
    // Row 5 is drawn with line block 6; block 5 carries the math too, for
    // row 4, which holds nothing.
    for (int l : {5, 6}) {
      PpuRegisterBlock &r = w()->lines[l].regs;
      r.inidisp = c.inidisp;
      r.cgwsel = c.cgwsel;
      r.cgadsub = c.cgadsub;
      r.wobjsel = c.wobjsel;
      r.coldata = c.coldata;
    }
    hud(3, 5, c.pixel);
    hud(3, 6, c.pixel);  // row 6 uses block 7: no math
    QelWorldCorrectHudColourMath(w());
    // The unchanged pixel in row 6 shows that each row takes its registers from its own block:
    // block 7 was left blank, so no math applies there.
    EXPECT_EQ(w()->hud_capture[5 * kW + 3], c.expected);
    EXPECT_EQ(w()->hud_capture[6 * kW + 3], c.pixel);
  }
}

// Correction runs from left to right and has to turn each channel back into an index. Blue 255 has
// none at brightness 8, so that pixel ends the row: the one before it keeps its corrected value
// and the one after it stays raw, although its colour alone could be corrected.
TEST_F(WorldPresent, HudColourMathStopsARowAtAValueBrightnessCannotGive) {
  // At brightness 8 no channel reaches 255: the row is left alone from the
  // pixel holding it on; the row below is corrected whole.
  for (int l : {11, 12}) {
    PpuRegisterBlock &r = w()->lines[l].regs;
    r = PpuRegisterBlock{};
    r.inidisp = 0x08;
    r.cgadsub = 0x04;
    r.coldata = 4 | 5 << 10;
  }
  // The outer two pixels are identical, so a different result for the third can only come from the
  // stop at the second. Row 10 uses block 11 and row 11 uses block 12.
  const uint32_t row10[] = {0xFF290000, 0xFF2900FF, 0xFF290000};
  for (int x = 0; x < 3; x++) {
    hud(x, 10, row10[x]);
    hud(x, 11, 0xFF290000);
  }
  QelWorldCorrectHudColourMath(w());
  EXPECT_EQ(w()->hud_capture[10 * kW + 0], 0xFF390018u);
  EXPECT_EQ(w()->hud_capture[10 * kW + 1], 0xFF2900FFu);
  EXPECT_EQ(w()->hud_capture[10 * kW + 2], 0xFF290000u);
  for (int x = 0; x < 3; x++) EXPECT_EQ(w()->hud_capture[11 * kW + x], 0xFF390018u) << x;
}

// ---- the frame end ----

TEST_F(WorldPresent, FrameEndByState) {
  // Being counted, being ready and having the HUD corrected are separate outcomes. A renderer that
  // is off is still counted while an audit file is open. An armed field gets its HUD corrected
  // even when the redraw then refuses it, while a plate, an unarmed frame and a mode-7 plane leave
  // the HUD as captured.
  struct Case {
    const char *what;
    bool on, audit, plate, armed, mode7;
    bool counted, ready, corrected;
    const char *reason;  // null: as it was
  } cases[] = {
      {"off", false, false, false, true, false, false, false, false, nullptr},
      {"off while auditing", false, true, false, true, false, true, false, false, "reference_renderer"},
      {"a plate", true, false, true, false, false, true, true, false, nullptr},
      {"an armed field the redraw refuses", true, false, false, true, false, true, false, true, nullptr},
      {"an unarmed frame", true, false, false, false, false, true, false, false, nullptr},
      {"an armed mode-7 plane", true, false, false, true, true, true, false, false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    clear_machine();
    QelWorldState *rec = w();
    rec->enabled = c.on;
    FILE *audit = c.audit ? std::tmpfile() : nullptr;
    rec->audit_file = audit;
    rec->plate = c.plate;
    rec->capture_armed = c.armed;
    rec->mode7_plane = c.mode7;
    // With no epoch the redraw has to refuse the armed field, which makes the correction visible
    // apart from a successful redraw.
    rec->epoch_count = 0;  // nothing the redraw could draw
    rec->reason = "before";
    rec->width = 598;
    rec->height = 336;
    // The rectangle and the HD fields below start out non-zero, so a frame end that forgets to
    // clear them is noticed.
    rec->cull_rect = QelWorldCullRect{1, 2, 3, 4};
    for (QelWorldLineBlock &b : rec->lines) {
      b.regs = PpuRegisterBlock{};
      b.regs.inidisp = 0x0F;
      b.regs.cgadsub = 0x04;
      b.regs.coldata = 4;
    }
    std::memset(rec->hud_capture, 0, sizeof rec->hud_capture);
    // Red 0x52 is index 10; adding the fixed red 4 gives 14, which widens to 0x73. A corrected
    // pixel is therefore 0xFF730000.
    hud(0, 0, 0xFF520000);
    QelWorldHd *hd = QelWorldHdRecord();
    hd->available = 1;
    hd->level = 2;
    const uint32_t frames = rec->frame;

    QelWorldEndRaster(0, 225, 0);
    rec->enabled = 1;
    // The state lets go of the stream before it is closed, so that it never points at a closed
    // file.
    rec->audit_file = nullptr;
    if (audit) std::fclose(audit);

    EXPECT_EQ(rec->frame, frames + (c.counted ? 1 : 0));
    EXPECT_EQ(rec->ready, c.ready ? 1 : 0);
    EXPECT_EQ(rec->hud_capture[0], c.corrected ? 0xFF730000u : 0xFF520000u);
    EXPECT_STREQ(rec->reason, c.reason ? c.reason : "before");
    // Only the audited case names a reason, and with it the recorded size falls back to 256 x 224.
    // In the other cases both the reason and the 598 x 336 stay as they were.
    EXPECT_EQ(rec->width, c.reason ? 256 : 598);
    EXPECT_EQ(rec->height, c.reason ? 224 : 336);
    EXPECT_EQ(hd->available, c.counted ? 0 : 1);
    EXPECT_EQ(hd->level, c.counted ? 0 : 2);
    // Only the zero width and height are checked, since they alone make the rectangle empty.
    if (c.counted) {
      EXPECT_EQ(rec->cull_rect.w, 0);
      EXPECT_EQ(rec->cull_rect.h, 0);
    }
  }
}

// A successful redraw leaves a memo of the layout it used, taken partly from the snapshot's
// registers and partly from live memory, and also sets the cull rectangle from the view's voids.
TEST_F(WorldPresent, FrameEndOfAReadyFieldRecordsTheLastReadyLayout) {
  capture(598, 336);
  ram_[0x0644] = 0x34;
  ram_[0x0645] = 0x12;  // the live scene, not the captured one
  g_kestrune_last_hdmaen = 0x24;
  // Four distinct bytes show the packing order of the memo's windows word: w12sel lowest, then
  // w34sel, wobjsel and reserved on top, which gives 0x04030201.
  w()->snapshot.r.w12sel = 0x01;
  w()->snapshot.r.w34sel = 0x02;
  w()->snapshot.r.wobjsel = 0x03;
  w()->snapshot.r.reserved = 0x04;
  QelWorldEndRaster(0, 225, 0);
  ASSERT_EQ(w()->ready, 1);
  ASSERT_STREQ(w()->reason, "ready");
  const QelWorldLastReady &m = w()->last_ready;
  const PpuRegisterBlock &r = w()->snapshot.r;
  EXPECT_EQ(m.set, 1);
  EXPECT_EQ(m.scene, 0x1234u);
  EXPECT_EQ(m.bgmode, 0x09);
  EXPECT_EQ(m.tm, r.tm);
  EXPECT_EQ(m.ts, r.ts);
  EXPECT_EQ(m.mosaic, r.mosaic);
  EXPECT_EQ(m.cgwsel, 0x80);
  EXPECT_EQ(m.cgadsub, r.cgadsub);
  EXPECT_EQ(m.windows, 0x04030201u);
  EXPECT_EQ(m.hdmaen, 0x24);
  // The plain field's map is 512 wide: 43 void columns each side of the
  // 598-wide picture, and map on every row. The rectangle is the map part,
  // with the native view 128 columns into it.
  const QelWorldView &v = w()->view;
  // The native view starts at (598 - 256) / 2 = 171. Taking off the 43 void columns puts it 128
  // columns into the map, and 598 - 2 x 43 leaves the 512 columns of the rectangle.
  ASSERT_EQ(v.native_x, 171);
  ASSERT_EQ(v.left_void, 43);
  ASSERT_EQ(v.right_void, 43);
  ASSERT_EQ(v.top_void + v.bottom_void, 0);
  EXPECT_EQ(w()->cull_rect.x, 128);
  EXPECT_EQ(w()->cull_rect.y, 56);
  EXPECT_EQ(w()->cull_rect.w, 512);
  EXPECT_EQ(w()->cull_rect.h, 336);
}

TEST_F(WorldPresent, CullRectByCase) {
  // The rectangle is the picture less its voids, with x and y giving the native view's place
  // inside it: voids of 100, 50, 20 and 10 give 71, 36, 448 and 306. It must hold the whole native
  // view, or it is empty. A right void of 200 leaves 398 columns, but the view would end at 171 +
  // 256 = 427; a bottom void of 60 leaves 276 rows, but it would end at 280.
  struct Case {
    const char *what;
    uint16_t view_w;
    int16_t nx, ny;
    uint16_t lv, rv, tv, bv;
    std::function<void(QelWorldState *)> change;
    QelWorldCullRect expected;
  } cases[] = {
      {"no void", 598, 171, 56, 0, 0, 0, 0, nullptr, {171, 56, 598, 336}},
      {"void on every side", 598, 171, 56, 100, 50, 20, 10, nullptr, {71, 36, 448, 306}},
      {"void ending at the native view", 598, 171, 56, 171, 171, 56, 56, nullptr, {0, 0, 256, 224}},
      {"left void past the native view", 598, 171, 56, 172, 0, 0, 0, nullptr, {}},
      {"top void past the native view", 598, 171, 56, 0, 0, 57, 0, nullptr, {}},
      {"voids wider than the picture allows", 598, 171, 56, 171, 172, 0, 0, nullptr, {}},
      {"voids taller than the picture allows", 598, 171, 56, 0, 0, 56, 57, nullptr, {}},
      {"native view past the map's right", 598, 171, 56, 0, 200, 0, 0, nullptr, {}},
      {"native view past the map's bottom", 598, 171, 56, 0, 0, 0, 60, nullptr, {}},
      {"view of another size", 600, 171, 56, 0, 0, 0, 0, nullptr, {}},
      {"not ready", 598, 171, 56, 0, 0, 0, 0, [](QelWorldState *s) { s->ready = 0; }, {}},
      {"a plate", 598, 171, 56, 0, 0, 0, 0, [](QelWorldState *s) { s->plate = 1; }, {}},
      {"the mode-7 plane", 598, 171, 56, 0, 0, 0, 0, [](QelWorldState *s) { s->mode7_plane = 1; }, {}},
      {"a story-sky field", 598, 171, 56, 0, 0, 0, 0, [](QelWorldState *s) { s->story_sky_field = 1; }, {}},
      {"an actor field", 598, 171, 56, 0, 0, 0, 0, [](QelWorldState *s) { s->actor_field = 1; }, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the flags an earlier case's change may have set, such as plate or actor_field, which
    // frame() does not touch.
    clear_machine();
    frame(598, 336, true);
    QelWorldView &v = w()->view;
    v = QelWorldView{};
    v.width = c.view_w;
    v.height = 336;
    v.native_x = c.nx;
    v.native_y = c.ny;
    v.left_void = c.lv;
    v.right_void = c.rv;
    v.top_void = c.tv;
    v.bottom_void = c.bv;
    // Starting from 9s makes the refused cases prove that the rectangle is emptied and not merely
    // left alone.
    w()->cull_rect = QelWorldCullRect{9, 9, 9, 9};
    if (c.change) c.change(w());
    QelWorldComputeCullRect(w());
    EXPECT_EQ(w()->cull_rect.x, c.expected.x);
    EXPECT_EQ(w()->cull_rect.y, c.expected.y);
    EXPECT_EQ(w()->cull_rect.w, c.expected.w);
    EXPECT_EQ(w()->cull_rect.h, c.expected.h);
  }
}

// ---- drawing ----

TEST_F(WorldPresent, RefusedArgumentsLeaveTheOutputUntouched) {
  // Alpha must be finite and 1.5 is too large, yet a finite negative value is accepted: -3 draws
  // while negative infinity does not. The size limits are inclusive, 256 to 2048 by 224 to 512,
  // and each is tried just outside and exactly on the limit.
  struct Case {
    const char *what;
    int width, height, pitch_less;
    double alpha;
    bool null_dst, null_native, off;
    int result;
  } cases[] = {
      {"alpha NaN", 598, 336, 0, std::numeric_limits<double>::quiet_NaN(), false, false, false, 0},
      {"alpha 1.5", 598, 336, 0, 1.5, false, false, false, 0},
      {"alpha infinite", 598, 336, 0, -std::numeric_limits<double>::infinity(), false, false, false, 0},
      {"width 255", 255, 336, 0, 1.0, false, false, false, 0},
      {"width 2049", 2049, 336, 0, 1.0, false, false, false, 0},
      {"height 223", 598, 223, 0, 1.0, false, false, false, 0},
      {"height 513", 598, 513, 0, 1.0, false, false, false, 0},
      {"a pitch short of the width", 598, 336, 4, 1.0, false, false, false, 0},
      {"no output", 598, 336, 0, 1.0, true, false, false, 0},
      {"no native frame", 598, 336, 0, 1.0, false, true, false, 0},
      {"renderer off", 598, 336, 0, 1.0, false, false, true, 0},
      {"alpha 1", 598, 336, 0, 1.0, false, false, false, 1},
      {"alpha 0", 598, 336, 0, 0.0, false, false, false, 1},
      {"negative alpha", 598, 336, 0, -3.0, false, false, false, 1},
      {"smallest", 256, 224, 0, 1.0, false, false, false, 1},
      {"largest", 2048, 512, 0, 1.0, false, false, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    frame(598, 336, false);
    w()->enabled = c.off ? 0 : 1;
    const int width = std::max(c.width, 1);
    std::vector<uint32_t> dst(size_t(width) * std::max(c.height, 1), 0xDEADBEEF);
    const uint32_t calls = w()->presentation_calls;
    // The pitch is in bytes, so taking 4 off makes a row one pixel too short for its width.
    const int got = QelWorldDraw(c.null_dst ? nullptr : dst.data(), width * 4 - c.pitch_less,
                                 c.null_native ? nullptr : native_.data(), c.width, c.height, c.alpha);
    w()->enabled = 1;
    EXPECT_EQ(got, c.result);
    // The call counter rises for refused calls as well, so it counts attempts and not pictures
    // drawn.
    EXPECT_EQ(w()->presentation_calls, calls + 1);
    if (c.result == 0) {
      size_t touched = 0;
      for (uint32_t p : dst) touched += p != 0xDEADBEEF;
      EXPECT_EQ(touched, 0u);
    }
  }
}

// A plate is enlarged only when the output is at least as wide as the height asks for, 256 x 336 /
// 224 = 384 columns here. At 383 it is shown unscaled and centred instead.
TEST_F(WorldPresent, PlateFillsTheHeightWhereItFitsAndIsShownNativeElsewhere) {
  w()->plate = 1;
  // Height 336: g = 384, three output columns and rows to two native ones.
  frame(384, 336, true);
  ASSERT_EQ(draw(384, 336), 1);
  dump("plate_384x336");
  // Each native position is the output position times 2/3, rounded down: 191 gives 127, 167 gives
  // 111, and the last output pixel (383, 335) gives the last native one (255, 223).
  struct Cell {
    int x, y, nx, ny;
  } scaled[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 1, 1}, {3, 3, 2, 2}, {383, 335, 255, 223}, {191, 167, 127, 111}};
  for (const Cell &c : scaled) EXPECT_EQ(out(c.x, c.y), pat(c.nx, c.ny)) << c.x << "," << c.y;
  // Every native column shows, in order, and no output pixel is black.
  for (int y : {0, 200, 335}) {
    // Starting at -1 lets column 0 pass the one-step test and count as the first new column. With
    // 256 changes and no step larger than one, no native column is skipped or out of order.
    int last = -1, seen = 0;
    for (int x = 0; x < 384; x++) {
      const int col = int(out(x, y) & 0xFF);
      ASSERT_NE(out(x, y) & 0xFFFFFF, 0u);
      if (col != last) seen++;
      EXPECT_TRUE(col == last || col == last + 1) << x;
      last = col;
    }
    EXPECT_EQ(seen, 256);
  }

  // One column short of g: the native picture, centred on black.
  frame(383, 336, true);
  ASSERT_EQ(draw(383, 336), 1);
  // The odd width cannot be split evenly: 383 / 2 - 128 leaves 63 black columns on the left and 64
  // on the right.
  const int x0 = 383 / 2 - 128, y0 = (336 - 224) / 2;
  EXPECT_EQ(x0, 63);
  EXPECT_EQ(out(x0, y0), pat(0, 0));
  EXPECT_EQ(out(x0 + 255, y0 + 223), pat(255, 223));
  EXPECT_EQ(out(x0 + 17, y0 + 100), pat(17, 100));
  for (auto [x, y] : {std::pair{x0 - 1, y0}, {x0 + 256, y0}, {x0, y0 - 1}, {x0, y0 + 224}, {0, 0}, {382, 335}})
    EXPECT_EQ(out(x, y), 0u) << x << "," << y;
}

TEST_F(WorldPresent, NativeFallbackIsCentredOnBlack) {
  // A ready picture is usable only at exactly the size asked for. Any mismatch in width or height
  // falls back to the native frame as if nothing were ready, with no attempt to scale the picture.
  struct Case {
    const char *what;
    bool ready;
    int state_w, state_h;
  } cases[] = {
      {"not ready", false, 598, 336},
      {"ready at another width", true, 600, 336},
      {"ready at another height", true, 598, 448},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    frame(c.state_w, c.state_h, c.ready);
    ASSERT_EQ(draw(598, 336), 1);
    // The reference position of the native frame in a 598 x 336 output.
    EXPECT_EQ(out(171, 56), pat(0, 0));
    EXPECT_EQ(out(426, 279), pat(255, 223));
    EXPECT_EQ(out(300, 150), pat(129, 94));
    // Both areas are counted in full: 57,344 native pixels inside and 143,584 black ones around
    // them. The sentinel fill means the border has to be written as black, not just left out.
    size_t black = 0, native = 0;
    for (int y = 0; y < 336; y++)
      for (int x = 0; x < 598; x++) {
        const bool inside = x >= 171 && x < 427 && y >= 56 && y < 280;
        if (inside) {
          native += out(x, y) == pat(x - 171, y - 56);
        } else {
          black += out(x, y) == 0;
        }
      }
    EXPECT_EQ(native, size_t(kW) * kH);
    EXPECT_EQ(black, size_t(598) * 336 - size_t(kW) * kH);
  }
}

TEST_F(WorldPresent, SingleColourFrameFillsTheOutput) {
  constexpr uint32_t kFade = 0x00336699;
  // The border takes the frame's colour only if the pixels outside the HUD all agree and make up
  // at least half of the 57,344. With 112 HUD rows, 112 x 256 = 28,672 remain, exactly half; with
  // 113 it is 28,416 and the border is black. Colours are compared without their top byte.
  struct Case {
    const char *what;
    uint32_t colour;
    int hud_rows;  // rows from the top the HUD covers (with white)
    bool one_differs, top_byte_differs;
    uint32_t border;
  } cases[] = {
      {"a fade", kFade, 0, false, false, kFade},
      {"black stays black", 0, 0, false, false, 0},
      {"the HUD is not counted", kFade, 40, false, false, kFade},
      {"28,672 pixels of the colour", kFade, 112, false, false, kFade},
      {"28,416 pixels are too few", kFade, 113, false, false, 0},
      {"one pixel of another colour", kFade, 0, true, false, 0},
      {"only the top byte differs", kFade, 0, false, true, kFade},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(w()->hud_capture, 0, sizeof w()->hud_capture);
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        // A covered pixel is white in both the native frame and the capture, so white would count
        // as a second colour if the HUD were not left out.
        const bool covered = y < c.hud_rows;
        nat(x, y) = covered ? 0x00FFFFFF : c.colour;
        if (covered) hud(x, y, 0xFFFFFFFF);
      }
    if (c.one_differs) nat(200, 200) = c.colour + 1;
    if (c.top_byte_differs) nat(200, 200) = c.colour | 0xFF000000u;
    frame(598, 336, false);
    ASSERT_EQ(draw(598, 336), 1);
    if (c.colour == kFade && c.hud_rows == 40) dump("fade_598x336");
    // Besides two corners, the points lie one pixel outside each side of the native picture, which
    // covers columns 171 to 426 and rows 56 to 279.
    for (auto [x, y] : {std::pair{0, 0}, {597, 335}, {170, 100}, {427, 100}, {300, 55}, {300, 280}})
      EXPECT_EQ(out(x, y) & 0xFFFFFF, c.border) << x << "," << y;
    // The native picture itself stays as it is, HUD included.
    EXPECT_EQ(out(171 + 10, 56 + 150), nat(10, 150));
    if (c.hud_rows) {
      EXPECT_EQ(out(171, 56), 0x00FFFFFFu);
    }
  }
}

TEST_F(WorldPresent, ReadyFieldIsTheWidePicture) {
  frame(598, 336, true);
  ASSERT_EQ(draw(598, 336), 1);
  size_t picture = 0;
  for (uint32_t p : out_) picture += p == kPicture;
  EXPECT_EQ(picture, out_.size());
}

TEST_F(WorldPresent, StoryFieldShowsWhatTheHudDoesNotExplain) {
  snes_ovl_frame_layer_enable(1);  // so that the HUD is posted, not drawn over
  frame(598, 336, true);
  w()->story_sky_field = 1;
  // The native view's place is set by hand because frame() leaves the view alone; it decides where
  // native pixels are laid over the picture.
  w()->view.native_x = 171;
  w()->view.native_y = 56;
  hud(0, 0, 0xFF000000u | pat(0, 0));  // the HUD drew the native pixel
  hud(1, 0, 0xFF000000u | 0x123456);   // the native pixel is not the HUD's
  ASSERT_EQ(draw(598, 336), 1);
  // Where the HUD capture has the same colour as the native pixel, the HUD explains it and the
  // wide picture shows through. Where the colours differ, or the HUD holds nothing, the native
  // pixel was drawn by something else and is kept.
  EXPECT_EQ(out(171, 56), kPicture);
  EXPECT_EQ(out(172, 56), pat(1, 0));
  EXPECT_EQ(out(173, 56), pat(2, 0));
  EXPECT_EQ(out(426, 279), pat(255, 223));
  EXPECT_EQ(out(170, 56), kPicture);
  EXPECT_EQ(out(171, 280), kPicture);
  EXPECT_TRUE(snes_ovl_frame_layer_peek(nullptr, nullptr, nullptr, nullptr));
}

// Drawing runs with the output buffer made beforehand and only the draw call itself inside the
// counted stretch. The expectations come after counting has stopped, so allocations by the test
// framework cannot be added to the result.
TEST_F(WorldPresent, DrawingAllocatesNothing) {
  std::vector<uint32_t> dst(size_t(598) * 336);
  struct Case {
    const char *what;
    std::function<void(WorldPresent &)> set_up;
  } cases[] = {
      {"the native fallback", [](WorldPresent &t) { t.frame(598, 336, false); }},
      {"a plate", [](WorldPresent &t) {
         t.frame(598, 336, true);
         t.w()->plate = 1;
       }},
      {"a field", [](WorldPresent &t) { t.frame(598, 336, true); }},
      {"the map with its panel", [](WorldPresent &t) { t.panel_frame(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.set_up(*this);
    worldtest::start_counting_allocations();
    const int drawn = QelWorldDraw(dst.data(), 598 * 4, native_.data(), 598, 336, 1.0);
    const size_t allocations = worldtest::stop_counting_allocations();
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(allocations, 0u);
    // frame() does not clear the plate flag, so without this the field and map cases would be
    // drawn as plates.
    w()->plate = 0;
  }
}

// ---- the HUD over a ready frame ----

TEST_F(WorldPresent, HudIsDrawnInOrPostedToTheFrameLayer) {
  // A ready field whose HUD the frame layer takes: the HUD capture posted
  // as ARGB at the native picture's square-pixel width, centred.
  frame(598, 336, true);
  // The half-set top byte tells the two routes apart: the posted layer turns it into a full 0xFF,
  // while drawing into the output copies it unchanged.
  hud(0, 0, 0x80FF0000);
  hud(255, 223, 0xFF00FF00);
  w()->hud_frame_layer = 1;
  snes_ovl_frame_layer_enable(1);
  ASSERT_EQ(draw(598, 336), 1);
  const uint32_t *px = nullptr;
  int iw = 0, ih = 0;
  SnesOvlFrameLayerRect rect{};
  ASSERT_TRUE(snes_ovl_frame_layer_take(&px, &iw, &ih, &rect));
  EXPECT_EQ(iw, 256);
  EXPECT_EQ(ih, 224);
  EXPECT_EQ(rect.x, (598 - 384) / 2);
  EXPECT_EQ(rect.y, 0);
  EXPECT_EQ(rect.w, 384);
  EXPECT_EQ(rect.h, 336);
  EXPECT_EQ(px[0], 0xFFFF0000u);
  EXPECT_EQ(px[255 * 1 + 223 * 256], 0xFF00FF00u);
  // A pixel the HUD did not draw is posted as zero, fully transparent, so the picture shows
  // through there.
  EXPECT_EQ(px[1], 0u);
  // The picture itself stays without the HUD.
  EXPECT_EQ(out(107, 0), kPicture);

  // Without the layer the HUD is drawn into the output, scaled by 1.5.
  snes_ovl_frame_layer_enable(0);
  // This draws onto the output left by the previous draw, which holds the picture without the HUD,
  // so any changed pixel is the HUD's own.
  PresentHud(out_.data(), 598 * 4);
  EXPECT_EQ(out(107, 0), 0x80FF0000u);
  EXPECT_EQ(out(107 + 383, 335), 0xFF00FF00u);
  EXPECT_EQ(out(108, 0), 0x80FF0000u);
  // Output columns 107 and 108 both come from native column 0, and 109 is the first of column 1,
  // which is empty in the capture and so leaves the picture visible.
  EXPECT_EQ(out(109, 0), kPicture);
  EXPECT_FALSE(snes_ovl_frame_layer_peek(nullptr, nullptr, nullptr, nullptr));

  // A field frame whose HUD the redraw drew (no frame layer) posts nothing.
  w()->hud_frame_layer = 0;
  snes_ovl_frame_layer_enable(1);
  ASSERT_EQ(draw(598, 336), 1);
  EXPECT_FALSE(snes_ovl_frame_layer_peek(nullptr, nullptr, nullptr, nullptr));
}

// ---- the world map and its destination panel ----

TEST_F(WorldPresent, DestinationPanelByCase) {
  // Each case breaks one condition of a frame that otherwise passes. The check covers native rows
  // from start to 223 through blocks one higher, so block 224 counts and block 199 does not. With
  // start 224 there is no row left to check, and the answer is true even with a bad block 220.
  struct Case {
    const char *what;
    int start;
    std::function<void(WorldPresent &)> change;
    bool expected;
  } cases[] = {
      {"the panel", 199, nullptr, true},
      {"a start past the picture", 224, [](WorldPresent &t) { t.w()->lines[220].regs.bgmode = 1; }, true},
      {"no split line", 199, [](WorldPresent &t) { t.w()->mode7_split_line = 0; }, false},
      {"no epoch", 199, [](WorldPresent &t) { t.w()->epoch_count = 0; }, false},
      {"another scene", 199, [](WorldPresent &t) { t.w()->epochs[0].wram[0x0644] = 253; }, false},
      {"a row's own epoch of another scene", 199,
       [](WorldPresent &t) {
         t.w()->epoch_count = 2;
         t.w()->epochs[1].wram[0x0644] = 253;
         t.w()->lines[224].epoch = 1;
       },
       false},
      {"an epoch past the captured ones", 199, [](WorldPresent &t) { t.w()->lines[210].epoch = 1; }, false},
      {"mode 1 without BG3 priority", 199, [](WorldPresent &t) { t.w()->lines[210].regs.bgmode = 1; }, false},
      {"a mosaic", 199, [](WorldPresent &t) { t.w()->lines[210].regs.mosaic = 0x10; }, false},
      {"another BG3 tilemap", 199, [](WorldPresent &t) { t.w()->lines[224].regs.bg3sc = 0x7C; }, false},
      {"BG3 off the main screen", 199, [](WorldPresent &t) { t.w()->lines[200].regs.tm = 0x13; }, false},
      {"a native pixel the HUD does not hold", 199, [](WorldPresent &t) { t.nat(1, 223) = 0x010101; }, false},
      {"a native pixel of another colour", 199, [](WorldPresent &t) { t.nat(0, 223) ^= 1; }, false},
      // Native row 199 is drawn with block 200: block 199 is still the map's.
      {"block 199 is not looked at", 199, [](WorldPresent &t) { t.w()->lines[199].epoch = 5; }, true},
      {"a row before the start is not looked at", 210,
       [](WorldPresent &t) { t.w()->lines[205].regs.bgmode = 1; }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the frame's registers, epoch numbers, native panel rows and HUD, so one case's
    // damage does not reach the next. A changed second epoch stays in memory but no longer counts,
    // since the epoch count is back to 1.
    panel_frame();
    if (c.change) c.change(*this);
    EXPECT_EQ(Mode7DestinationPanel(native_.data(), c.start), c.expected);
  }
}

TEST_F(WorldPresent, MapWithItsPanelScaledBelowIt) {
  panel_frame();
  ASSERT_EQ(draw(598, 336), 1);
  dump("mode7_panel_598x336");
  // The map's 199 native rows at the centre, from row 56.
  EXPECT_EQ(out(171, 56), pat(0, 0));
  EXPECT_EQ(out(426, 254), pat(255, 198));
  EXPECT_EQ(out(170, 100), kPicture);
  EXPECT_EQ(out(427, 100), kPicture);
  EXPECT_EQ(out(300, 55), kPicture);
  // The panel's 25 lines scaled into 37 rows from row 255 (the algorithm's
  // count; a 24-line reading would leave row 291 to the picture), at the
  // square-pixel width 384 from column 107, black beside it.
  EXPECT_EQ(out(107, 255), panel_colour(0, 199));
  EXPECT_EQ(out(108, 255), panel_colour(0, 199));
  EXPECT_EQ(out(109, 255), 0u);  // native column 1, black
  // Column 489 lies 382 into the panel, and 382 x 2 / 3 rounds down to 254, the last even and
  // therefore coloured column.
  EXPECT_EQ(out(489, 291), panel_colour(254, 223));
  EXPECT_EQ(out(107, 290), panel_colour(0, 222));
  for (int y : {255, 273, 291}) {
    EXPECT_EQ(out(0, y), 0u);
    EXPECT_EQ(out(106, y), 0u);
    EXPECT_EQ(out(491, y), 0u);
    EXPECT_EQ(out(597, y), 0u);
  }
  // The row after the panel belongs to the wide picture again, so the panel neither stretches to
  // the bottom nor blackens what is below it.
  EXPECT_EQ(out(107, 292), kPicture);
  EXPECT_EQ(out(300, 335), kPicture);
}

TEST_F(WorldPresent, MapWithoutAPanelShowsAllNativeRows) {
  // Without a usable panel the native frame keeps all 224 rows at its own size, bottom part
  // included. A 300-wide output is too narrow for the 384 columns the scaled panel needs, so it
  // takes this route even though the panel itself is intact.
  struct Case {
    const char *what;
    int width, height;
    std::function<void(WorldPresent &)> change;
  } cases[] = {
      {"a broken panel", 598, 336, [](WorldPresent &t) { t.w()->epochs[0].wram[0x0644] = 253; }},
      {"no split", 598, 336, [](WorldPresent &t) { t.w()->mode7_split_line = 0; }},
      {"narrower than the square-pixel width", 300, 336, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    panel_frame(c.width, c.height);
    if (c.change) c.change(*this);
    ASSERT_EQ(draw(c.width, c.height), 1);
    const int x0 = (c.width - 256) / 2, t = (c.height - 224) / 2;
    EXPECT_EQ(out(x0, t), pat(0, 0));
    EXPECT_EQ(out(x0, t + 210), panel_colour(0, 210));
    EXPECT_EQ(out(x0 + 1, t + 210), 0u);
    EXPECT_EQ(out(x0 + 254, t + 223), panel_colour(254, 223));
    // The picture is expected directly below and beside the native rows, which tells this route
    // from the scaled panel with its black side areas.
    EXPECT_EQ(out(x0, t + 224), kPicture);
    EXPECT_EQ(out(x0 - 1, t + 210), kPicture);
  }
}

TEST_F(WorldPresent, FilteredMapKeepsThePlaneWhereTheNativePixelIsTheRenderersOwn) {
  // A flat plane of character 0 over one epoch; the renderer's own colour
  // of each native pixel is what the filtered picture keeps, anything else
  // (a sprite, the HUD) comes from the native frame.
  panel_frame();
  // Without a split line the panel cannot be recognised, so the rows are decided by the filter
  // alone.
  w()->mode7_split_line = 0;
  w()->map_filter = 1;
  std::memcpy(&w()->snapshot, g_ppu, sizeof(Ppu));
  std::memset(w()->epochs[0].vram, 0, sizeof w()->epochs[0].vram);
  for (int i = 0; i < 256; i++) w()->epochs[0].cgram[i] = uint16_t(i * 97) & 0x7FFF;
  for (QelWorldLineBlock &b : w()->lines) {
    b.regs = PpuRegisterBlock{};
    b.regs.inidisp = 0x0F;
    b.regs.bgmode = 7;
    // In the 8.8 fixed-point matrix 256 is 1.0, and the reset above leaves the other two entries
    // at zero, so the plane is neither scaled nor turned.
    b.regs.m7a = b.regs.m7d = 256;
    b.regs.tm = 0x01;
    b.epoch = 0;
  }
  uint32_t own[256];
  ASSERT_TRUE(QelMode7NativeRow(10, own));
  // The left half repeats the renderer's own colours and the right half differs from them in a
  // single green bit, so even the smallest difference has to count as foreign.
  for (int x = 0; x < kW; x++) nat(x, 10) = x < 128 ? own[x] : own[x] ^ 0x000100;
  ASSERT_EQ(draw(598, 336), 1);
  for (int x : {0, 1, 127}) EXPECT_EQ(out(171 + x, 56 + 10), kPicture) << x;
  for (int x : {128, 200, 255}) EXPECT_EQ(out(171 + x, 56 + 10), own[x] ^ 0x000100) << x;

  // The filter off: the native frame as it is.
  w()->map_filter = 0;
  // The left half now shows native pixels where the picture showed before, so it is the filter
  // that lets the plane through.
  ASSERT_EQ(draw(598, 336), 1);
  for (int x : {0, 127, 128, 255}) EXPECT_EQ(out(171 + x, 56 + 10), nat(x, 10)) << x;
}

TEST_F(WorldPresent, CentredFieldScalesRowsAndColumns) {
  // Three source rows into five output rows of width 520 at g = 512: two
  // output columns per source column from column 4.
  std::vector<uint32_t> src(size_t(kW) * 3);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < kW; x++) src[size_t(y) * kW + x] = pat(x, y);
  // One row more than is asked for is allocated, and its sentinel shows that drawing stops after
  // the fifth row.
  std::vector<uint32_t> dst(size_t(520) * 6, 0xDEADBEEF);
  DrawCenteredField(dst.data(), 520 * 4, src.data(), 520, 512, 3, 5);
  const int rows_from[5] = {0, 0, 1, 1, 2};  // 3 x i / 5
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    const uint32_t *row = dst.data() + size_t(i) * 520;
    EXPECT_EQ(row[0], 0u);
    EXPECT_EQ(row[3], 0u);
    EXPECT_EQ(row[4], pat(0, rows_from[i]));
    EXPECT_EQ(row[5], pat(0, rows_from[i]));
    EXPECT_EQ(row[6], pat(1, rows_from[i]));
    // Column 255 ends at 4 + 2 x 255 + 1 = 515, and the four columns on either side are cleared to
    // black.
    EXPECT_EQ(row[515], pat(255, rows_from[i]));
    EXPECT_EQ(row[516], 0u);
    EXPECT_EQ(row[519], 0u);
  }
  EXPECT_EQ(dst[size_t(5) * 520], 0xDEADBEEFu);  // no sixth row
}

// ---- the HD path ----

TEST_F(WorldPresent, HdQueryRefusals) {
  // Sets every field the cases alter, so that each refusal has exactly one cause.
  auto map_frame = [this] {
    frame(598, 336, true);
    w()->mode7_plane = 1;
    w()->map_filter = 1;
    w()->plate = 0;
    QelWorldHdRecord()->available = 1;
  };
  struct Case {
    const char *what;
    int line, width, height;
    bool null_out;
    std::function<void(WorldPresent &)> change;
    bool expected;
  } cases[] = {
      {"a map frame", 0, 598, 336, false, nullptr, true},
      {"the last line", 335, 598, 336, false, nullptr, true},
      {"no output", 0, 598, 336, true, nullptr, false},
      {"no HD frame", 0, 598, 336, false, [](WorldPresent &) { QelWorldHdRecord()->available = 0; }, false},
      {"not ready", 0, 598, 336, false, [](WorldPresent &t) { t.w()->ready = 0; }, false},
      {"not the map", 0, 598, 336, false, [](WorldPresent &t) { t.w()->mode7_plane = 0; }, false},
      {"filter off", 0, 598, 336, false, [](WorldPresent &t) { t.w()->map_filter = 0; }, false},
      {"a plate", 0, 598, 336, false, [](WorldPresent &t) { t.w()->plate = 1; }, false},
      {"another width", 0, 600, 336, false, nullptr, false},
      {"another height", 0, 598, 448, false, nullptr, false},
      {"a negative line", -1, 598, 336, false, nullptr, false},
      {"a line past the height", 336, 598, 336, false, nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    map_frame();
    if (c.change) c.change(*this);
    QelWorldHdLine line{};
    // An arbitrary value that the query would not leave by itself: finding it unchanged shows that
    // a refused query writes nothing to the line.
    line.valid = 7;
    EXPECT_EQ(QelWorldHdQuery(c.line, c.width, c.height, c.null_out ? nullptr : &line), c.expected);
    if (!c.expected) {
      EXPECT_EQ(line.valid, 7);
    }
  }
}

TEST_F(WorldPresent, HdQueryFillsALineFromItsRecord) {
  frame(598, 336, true);
  w()->mode7_plane = 1;
  w()->map_filter = 1;
  w()->epoch_count = 2;
  w()->lines[40].epoch = 1;
  QelWorldHd *hd = QelWorldHdRecord();
  hd->available = 1;
  hd->level = 3;
  hd->plane_colour = 17;
  QelWorldHdRow &r = hd->rows[100];
  r = QelWorldHdRow{};
  r.used = 1;
  r.haze = 90;
  r.brightness = 12;
  r.source_line = 40;
  r.m7sel = 0x80;
  r.outside_transparent = 1;
  r.cgwsel = 0x20;
  r.cgadsub = 0x81;
  r.coldata = 0x1234;
  r.start[0] = 1.5;
  r.start[1] = -2.5;
  r.step[0] = 0.25;
  r.step[1] = 0.125;
  r.start_delta[0] = 3;
  r.start_delta[1] = 4;
  r.step_delta[0] = -0.5;
  r.step_delta[1] = 0.75;

  QelWorldHdLine line{};
  ASSERT_TRUE(QelWorldHdQuery(100, 598, 336, &line));
  EXPECT_EQ(line.valid, 1);
  EXPECT_EQ(line.haze, 90);
  EXPECT_EQ(line.brightness, 12);
  EXPECT_EQ(line.m7sel, 0x80);
  EXPECT_EQ(line.cgwsel, 0x20);
  EXPECT_EQ(line.cgadsub, 0x81);
  EXPECT_EQ(line.coldata, 0x1234);
  EXPECT_EQ(line.outside_colour, 17);
  EXPECT_EQ(line.level, 3);
  EXPECT_EQ(line.start[0], 1.5);
  EXPECT_EQ(line.start[1], -2.5);
  EXPECT_EQ(line.step[0], 0.25);
  EXPECT_EQ(line.step[1], 0.125);
  EXPECT_EQ(line.start_delta[0], 3);
  EXPECT_EQ(line.start_delta[1], 4);
  EXPECT_EQ(line.step_delta[0], -0.5);
  EXPECT_EQ(line.step_delta[1], 0.75);
  EXPECT_EQ(line.vram, w()->epochs[1].vram);
  EXPECT_EQ(line.cgram, w()->epochs[1].cgram);
  // The line points into the state's picture and its epochs instead of holding copies, so its
  // contents follow later changes to that state.
  EXPECT_EQ(line.picture_row, w()->picture + 100 * 598);

  // The plane colour is passed on only for a transparent outside; otherwise the line carries -1,
  // which no colour index can be.
  r.outside_transparent = 0;
  ASSERT_TRUE(QelWorldHdQuery(100, 598, 336, &line));
  EXPECT_EQ(line.outside_colour, -1);

  // A record naming an epoch never captured gives an empty line.
  w()->lines[40].epoch = 5;
  // A missing epoch is no refusal: the query still returns true, and the caller has to look at
  // valid before using the line's memory pointers.
  ASSERT_TRUE(QelWorldHdQuery(100, 598, 336, &line));
  EXPECT_EQ(line.valid, 0);
  EXPECT_EQ(line.vram, nullptr);

  // An unused row is empty too, with the level and its picture row.
  line.valid = 1;
  ASSERT_TRUE(QelWorldHdQuery(101, 598, 336, &line));
  EXPECT_EQ(line.valid, 0);
  EXPECT_EQ(line.level, 3);
  EXPECT_EQ(line.picture_row, w()->picture + 101 * 598);
  EXPECT_EQ(line.vram, nullptr);
}

// The haze repeats every 1536 columns, made of a 768-wide row and its mirror image. Negative
// columns wrap too, so -1 reads column 1535, which mirrors column 0.
TEST_F(WorldPresent, HazeIsTheSkysLastRow) {
  QelWorldHd *hd = QelWorldHdRecord();
  hd->haze_offset = 0;
  EXPECT_EQ(QelWorldHdHaze(0, 15), QelWorldHdHaze(1536, 15));
  EXPECT_EQ(QelWorldHdHaze(767, 0), 0u);
  EXPECT_EQ(QelWorldHdHaze(-1, 15), QelWorldHdHaze(1535, 15));
  // The second half mirrors the first.
  for (int i : {0, 1, 300, 767}) EXPECT_EQ(QelWorldHdHaze(1535 - i, 20), QelWorldHdHaze(i, 20)) << i;
  // Row 83 of the sky supplies the colour. The mask keeps the palette index within 128 entries,
  // and the top byte is dropped before comparing.
  const uint32_t full = kWorldSkyPalette[kWorldSky[83 * 768 + 300] & 0x7F] & 0xFFFFFF;
  EXPECT_EQ(QelWorldHdHaze(300, 15), full);
  // A black sample would make the dimming check below pass for any factor, so the chosen column
  // must have some colour.
  EXPECT_NE(full, 0u);
  // The offset is added to the column: 200 + 100 and 400 - 100 both land on column 300 and have to
  // give the same colour.
  hd->haze_offset = 100;
  EXPECT_EQ(QelWorldHdHaze(200, 15), full);
  hd->haze_offset = -100;
  EXPECT_EQ(QelWorldHdHaze(400, 15), full);
  // Level 7: each channel times 119/256 (7 x 256 / 15, truncated), rounded.
  hd->haze_offset = 0;
  const uint32_t dim = QelWorldHdHaze(300, 7);
  for (int shift : {0, 8, 16}) {
    const uint32_t c = (full >> shift) & 0xFF;
    // Adding 128 before the shift rounds to the nearest value: a channel of 200 gives 23,928 >> 8
    // = 93, where plain truncation would give 92.
    EXPECT_EQ((dim >> shift) & 0xFF, (c * 119 + 128) >> 8) << shift;
  }
}

}  // namespace
