// The widescreen margins of the normal view against recorders of the picture
// unit and the shadow map: a small mode-1 field in work RAM whose metatile
// maps hold art where each case puts it, and the margins, HUD split and
// shadow-map feed the frame set-up and the lines ask for. Then the stand-in
// field ROM through the game's own draw hook with the host's 342-wide frame.
#include "game/world/world_widescreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game/entry/game_frame.h"
#include "game/entry/game_host.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/services/state/host_state.h"
#include "host/video/frame_draw.h"
#include "host/video/present.h"
#include "runtime/driver/driver_test_machine.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_widescreen.h"
#include "snes/wsmap/wsmap.h"
#include "support/test_support.h"
#include "world_field_fixture.h"
#include "world_machine_fixture.h"

namespace {

// Every call the margins made, in order.
struct Call {
  std::string op;
  std::vector<int> args;
};

struct Recorder {
  int side = 0;
  bool active[2] = {true, true};
  uint64_t stats[2][kWsStatCount] = {};
  bool forward = false;  // also run the real picture-unit and shadow-map calls
  std::vector<Call> calls;

  void note(const char *op, std::vector<int> args) { calls.push_back({op, std::move(args)}); }
  std::vector<Call> of(const std::string &op) const {
    std::vector<Call> out;
    for (const Call &c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
};
Recorder s_rec;

const QelWsCalls &real() { return QelWidescreenDefaultCalls(); }

void rec_side_space(Ppu *ppu, int left, int right, int hint) {
  s_rec.note("side", {left, right, hint});
  if (s_rec.forward) {
    real().set_side_space(ppu, left, right, hint);
  } else {
    ppu->side_left = uint16_t(left);
    ppu->side_right = uint16_t(right);
  }
}
void rec_hud_split(Ppu *ppu, uint8_t rows, uint8_t l, uint8_t r) {
  s_rec.note("split", {rows, l, r});
  if (s_rec.forward) real().set_hud_split(ppu, rows, l, r);
}
uint8_t rec_always(Ppu *ppu, uint8_t on) {
  s_rec.note("always", {on});
  return s_rec.forward ? real().set_hud_always_visible(ppu, on) : 0;
}
void rec_clip(Ppu *ppu, uint8_t layer, uint8_t top, uint8_t bottom, uint8_t mode, uint16_t l, uint16_t r) {
  s_rec.note("clip", {layer, top, bottom, mode, l, r});
  if (s_rec.forward) real().set_clip_band(ppu, layer, top, bottom, mode, l, r);
}
int rec_side(const Ppu *ppu) { return s_rec.forward ? real().side_space(ppu) : s_rec.side; }
void rec_reset() {
  s_rec.note("reset", {});
  if (s_rec.forward) real().shadow_reset();
}
void rec_world(int layer, int32_t x, int32_t y) {
  s_rec.note("world", {layer, x, y});
  if (s_rec.forward) real().shadow_set_world(layer, x, y);
}
void rec_scroll(int layer, int32_t x, int32_t y) {
  s_rec.note("scroll", {layer, x, y});
  if (s_rec.forward) real().shadow_set_scroll(layer, x, y);
}
void rec_retain(int layer, int flag) {
  s_rec.note("retain", {layer, flag});
  if (s_rec.forward) real().shadow_set_retain_history(layer, flag);
}
void rec_blank(int layer, uint32_t entry) {
  s_rec.note("blank", {layer, int(entry)});
  if (s_rec.forward) real().shadow_set_blank_tile(layer, entry);
}
int rec_frame(const Ppu *ppu, int value) {
  s_rec.note("frame", {value});
  return s_rec.forward ? real().shadow_frame(ppu, value) : 0;
}
bool rec_active(int layer) {
  if (s_rec.forward) return real().shadow_layer_active(layer);
  return layer >= 0 && layer < 2 && s_rec.active[layer];
}
void rec_prefill(int layer, int x, int y, uint16_t e) {
  s_rec.note("prefill", {layer, x, y, e});
  if (s_rec.forward) real().shadow_prefill_tile(layer, x, y, e);
}
void rec_force(int layer, int x, int y, uint16_t e) {
  s_rec.note("force", {layer, x, y, e});
  if (s_rec.forward) real().shadow_force_tile(layer, x, y, e);
}
void rec_stats(int layer, uint64_t *out) {
  if (s_rec.forward) return real().shadow_margin_stats(layer, out);
  std::copy(s_rec.stats[layer], s_rec.stats[layer] + kWsStatCount, out);
}

constexpr QelWsCalls kRecorders = {rec_side_space, rec_hud_split, rec_always,  rec_clip,   rec_side,
                                   rec_reset,      rec_world,     rec_scroll,  rec_retain, rec_blank,
                                   rec_frame,      rec_active,    rec_prefill, rec_force,  rec_stats};

// Characters of the fixture: 0 is blank (all of VRAM starts zero), 5 is art.
constexpr uint16_t kArt = 5;

class Widescreen : public worldtest::WorldMachine {
 public:
  void SetUp() override {
    WorldMachine::SetUp();
    saved_ws_ = *QelWidescreenStateRecord();
    *QelWidescreenStateRecord() = QelWsState{0, 0, 0, 0, 0, 256, {}, 0, 0};
    *QelWidescreenCalls() = kRecorders;
    s_rec = Recorder{};
    unsetenv("QEL_WS_LOG");
    clear_machine();
    field();
  }
  void TearDown() override {
    unsetenv("QEL_WS_LOG");
    *QelWidescreenCalls() = QelWidescreenDefaultCalls();
    *QelWidescreenStateRecord() = saved_ws_;
    WorldMachine::TearDown();
  }

  uint16_t word_at(uint32_t a) const { return uint16_t(ram_[a] | ram_[a + 1] << 8); }
  // Every character of a character base draws something.
  void fill_chars(int nibble) {
    std::fill(g_ppu->vram + nibble * 4096, g_ppu->vram + nibble * 4096 + 1024 * 16, 0x0101);
  }
  void put(uint32_t a, uint16_t v) {
    ram_[a] = uint8_t(v);
    ram_[a + 1] = uint8_t(v >> 8);
  }
  // The plain 512 x 512 field, both layers blank and both at camera (cam, 0).
  void field(int32_t cam = 200) {
    for (const worldtest::Word &w : worldtest::kPlainField) put(w.address, w.value);
    worldtest::plain_registers(regs());
    std::fill(g_ppu->vram, g_ppu->vram + 0x8000, 0);
    // Metatile 1 of each layer's table shows the art character four times.
    for (uint32_t table : {0x2000u, 0x2800u})
      for (int q = 0; q < 4; q++) put(table + 8 + 2 * q, kArt);
    // Character 5 of the BG1/BG2 character base ($2000 words) draws.
    g_ppu->vram[0x2000 + 16 * kArt] = 0x00FF;
    camera(cam);
  }
  void camera(int32_t cam, int32_t cam_y = 0) {
    put(0x068A, uint16_t(cam));
    put(0x068C, uint16_t(cam));
    put(0x068E, uint16_t(cam_y));
    put(0x0690, uint16_t(cam_y));
    regs().bg1h = regs().bg2h = uint16_t(cam & 0x3FF);
    regs().bg1v = regs().bg2v = uint16_t(cam_y & 0x3FF);
  }
  // Metatile 1 over map pixels [x0, x1) x [y0, y1) of world layer k.
  void paint(int k, int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint8_t metatile = 1) {
    const uint32_t map = k ? 0xC000 : 0xA000;
    const uint32_t width = word_at(k ? 0x0694 : 0x0692);
    for (int32_t y = y0; y < y1; y += 16)
      for (int32_t x = x0; x < x1; x += 16)
        ram_[map + ((y & 0xF0) | ((x >> 4) & 0xF)) + (x & ~0xFF) + (y >> 8) * (width / 256) * 256] = metatile;
  }
  // The margins of the frame set-up: its one side-space call.
  std::vector<int> frame_sides() {
    const std::vector<Call> sides = s_rec.of("side");
    return sides.empty() ? std::vector<int>{} : sides.front().args;
  }
  std::vector<int> line_sides(int line) {
    s_rec.calls.clear();
    QelWidescreenBeforeLine(line);
    const std::vector<Call> sides = s_rec.of("side");
    return sides.size() == 1 ? sides.front().args : std::vector<int>{};
  }
  void draw() {
    s_rec.calls.clear();
    QelWidescreenBeforeDraw();
  }
  QelWsState *ws() { return QelWidescreenStateRecord(); }

 private:
  QelWsState saved_ws_{};
};

TEST_F(Widescreen, SideSpaceZeroAsksNothingAndLogsNothing) {
  setenv("QEL_WS_LOG", "1", 1);
  paint(0, 0, 512, 0, 512);
  s_rec.side = 0;
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 61; frame++) {
    QelWidescreenBeginFrame();
    s_rec.calls.clear();
    QelWidescreenBeforeDraw();
    for (int line = 0; line < 225; line++) QelWidescreenBeforeLine(line);
    EXPECT_TRUE(s_rec.calls.empty()) << "frame " << frame << ": " << s_rec.calls.front().op;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ws()->map_frame, 0);
}

TEST_F(Widescreen, ModeSevenLinesGetTheWholeSide) {
  // The status-bar signature does not split a mode-7 picture.
  const uint32_t hud = uint32_t(regs().bg3sc >> 2) * 1024 + 32;
  g_ppu->vram[hud + 11] = g_ppu->vram[hud + 20] = 239;
  g_ppu->vram[hud + 15] = 30;
  for (int side : {16, 43, 64}) {
    SCOPED_TRACE(side);
    s_rec.side = side;
    regs().bgmode = 0x07;
    draw();
    EXPECT_EQ(frame_sides(), (std::vector<int>{side, side, 0}));
    ASSERT_EQ(s_rec.of("split").size(), 1u);
    EXPECT_EQ(s_rec.of("split")[0].args, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(ws()->map_frame, 0);
    for (int line : {0, 1, 100, 224}) EXPECT_EQ(line_sides(line), (std::vector<int>{side, side, 0})) << line;
  }
}

// Layer 0 holds art from x = art_from to the map's right edge on every row.
TEST_F(Widescreen, TheFrameReachesAsFarAsTheArtAndStopsAtTheMapEdge) {
  const struct {
    int32_t cam, side, art_from;
    int left, right;
  } kCases[] = {
      {200, 64, 160, 40, 56},  // art ends 40 left of the picture; the map ends 56 right of it
      {200, 32, 160, 32, 32},  // both limited by the side space
      {0, 64, 0, 0, 64},       // the map's left edge
      {256, 64, 0, 64, 0},     // the map's right edge
      {100, 64, 96, 4, 64},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << "cam " << c.cam << " side " << c.side << " art from " << c.art_from);
    field(c.cam);
    std::fill(ram_.begin() + 0xA000, ram_.begin() + 0xA400, 0);
    paint(0, c.art_from, 512, 0, 512);
    s_rec.side = c.side;
    draw();
    EXPECT_EQ(ws()->map_frame, 1);
    EXPECT_EQ(frame_sides(), (std::vector<int>{c.left, c.right, 0}));
    EXPECT_EQ(ws()->art_left, c.cam - c.left);
    // Every line of this even room takes the frame's margins.
    for (int line : {0, 100, 223}) EXPECT_EQ(line_sides(line), (std::vector<int>{c.left, c.right, 0})) << line;
  }
}

TEST_F(Widescreen, MeasureArtFindsTheOutermostArtColumnOfEitherLayer) {
  const struct {
    int layer;
    int32_t art_from, art_to;  // art of that layer, other layer blank
    int32_t art_left, art_right;
  } kCases[] = {
      {0, 160, 512, 160, 512},
      {0, 176, 480, 176, 480},  // right art ends at 480: 24 beyond the picture
      {1, 144, 496, 144, 496},  // far layer alone, side 64 reaches 136
      {0, 0, 512, 136, 512},    // art everywhere: the side space is the limit
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << "layer " << c.layer << " art " << c.art_from << ".." << c.art_to);
    field(200);
    std::fill(ram_.begin() + 0xA000, ram_.begin() + 0xA400, 0);
    std::fill(ram_.begin() + 0xC000, ram_.begin() + 0xC400, 0);
    paint(c.layer, c.art_from, c.art_to, 0, 512);
    s_rec.side = 64;
    draw();
    MeasureArt(200, 64, 512);
    EXPECT_EQ(ws()->art_left, c.art_left);
    EXPECT_EQ(ws()->art_right, c.art_right);
  }
}

// The frame's left margin is 40 (art from 160 on the top rows); the rows
// below hold other art around the left edge column x = 200.
TEST_F(Widescreen, ABlankEdgeKeepsTheFrameMarginAndArtAtTheEdgeTrimsIt) {
  const struct {
    int layer;
    int32_t x0, x1;  // art of the band's rows
    int left;
  } kCases[] = {
      {0, 176, 192, 40},  // edge blank: the frame's margin
      {0, 176, 512, 24},  // art at the edge: trimmed to the art at 176
      {0, 192, 512, 8},
      {1, 176, 512, 24},  // the far layer's art counts the same
      {0, 208, 512, 40},  // art only right of the edge: edge blank
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << "layer " << c.layer << " art " << c.x0 << ".." << c.x1);
    field(200);
    std::fill(ram_.begin() + 0xA000, ram_.begin() + 0xA400, 0);
    std::fill(ram_.begin() + 0xC000, ram_.begin() + 0xC400, 0);
    paint(0, 160, 512, 0, 64);
    paint(c.layer, c.x0, c.x1, 128, 192);
    s_rec.side = 64;
    draw();
    ASSERT_EQ(frame_sides(), (std::vector<int>{40, 56, 0}));
    EXPECT_EQ(line_sides(20), (std::vector<int>{40, 56, 0})) << "a top row";
    const std::vector<int> sides = line_sides(150);
    ASSERT_EQ(sides.size(), 3u);
    EXPECT_EQ(sides[0], c.left);
    EXPECT_EQ(LineMargin(150, 200, 40, 0, true), c.left);
  }
  // Edge art with nothing beyond it: no margin.
  field(208);
  std::fill(ram_.begin() + 0xA000, ram_.begin() + 0xA400, 0);
  paint(0, 160, 512, 0, 64);
  paint(0, 208, 512, 128, 192);
  s_rec.side = 64;
  draw();
  EXPECT_EQ(LineMargin(150, 208, 48, 0, true), 0);
  EXPECT_EQ(LineMargin(150, 208, 0, 0, true), 0);
}

// A far layer that repeats across the screen: where world layer 0 shows
// nothing on a line, the line's margins reach the map's edges as far as the
// far layer's art does, which the frame's measurement leaves out.
TEST_F(Widescreen, AWrappedFarLayerBehindABlankLineTakesTheWholeMap) {
  put(0x0694, 256);
  put(0x069C, 512);
  std::fill(ram_.begin() + 0xA000, ram_.begin() + 0xA400, 0);
  paint(0, 160, 512, 0, 64);
  paint(1, 0, 256, 0, 512);
  s_rec.side = 64;
  draw();
  ASSERT_EQ(ws()->map_frame, 1);
  ASSERT_EQ(frame_sides(), (std::vector<int>{40, 56, 0}));
  EXPECT_EQ(line_sides(20), (std::vector<int>{40, 56, 0})) << "layer 0 covers the native columns";
  EXPECT_EQ(line_sides(150), (std::vector<int>{64, 56, 0})) << "layer 0 blank: the far layer";
  // Not repeating (its map wider than its tilemap), the far layer counts
  // only through its own art at the edges.
  put(0x0694, 512);
  put(0x069C, 1024);
  paint(1, 0, 512, 0, 512);
  draw();
  EXPECT_EQ(line_sides(150), (std::vector<int>{64, 56, 0}));
  std::fill(ram_.begin() + 0xC000, ram_.begin() + 0xC400, 0);
  paint(1, 176, 512, 0, 512);
  draw();
  EXPECT_EQ(line_sides(150), (std::vector<int>{24, 56, 0}));
}

TEST_F(Widescreen, TheStatusBarSignatureSplitsTheHud) {
  const struct {
    uint16_t at11, at15, at20;
    bool centred, split;
  } kCases[] = {
      {239, 30, 239, false, true},
      {0x2C00 | 239, 0x3C00 | 30, 0x2000 | 239, false, true},  // the character number alone counts
      {238, 30, 239, false, false},
      {239, 31, 239, false, false},
      {239, 30, 240, false, false},
      {239, 30, 239, true, false},  // the centred HUD stays in the native columns
      {0, 0, 0, true, false},
  };
  paint(0, 0, 512, 0, 512);
  s_rec.side = 43;
  const uint32_t row = uint32_t(regs().bg3sc >> 2) * 1024 + 32;
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << c.at11 << "/" << c.at15 << "/" << c.at20 << " centred " << c.centred);
    g_ppu->vram[row + 11] = c.at11;
    g_ppu->vram[row + 15] = c.at15;
    g_ppu->vram[row + 20] = c.at20;
    QelWidescreenSetPreviewCenteredHud(c.centred);
    draw();
    ASSERT_EQ(s_rec.of("split").size(), 1u);
    ASSERT_EQ(s_rec.of("always").size(), 1u);
    EXPECT_EQ(s_rec.of("split")[0].args, c.split ? (std::vector<int>{32, 88, 168}) : (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(s_rec.of("always")[0].args, (std::vector<int>{c.split ? 1 : 0}));
    const std::vector<Call> clip = s_rec.of("clip");
    if (c.centred) {
      ASSERT_EQ(clip.size(), 1u);
      EXPECT_EQ(clip[0].args, (std::vector<int>{2, 0, 224, 2, 0, 256}));
    } else {
      EXPECT_TRUE(clip.empty());
    }
  }
  QelWidescreenSetPreviewCenteredHud(0);
}

TEST_F(Widescreen, TheFrameSetUpFeedsTheShadowMapAndClearsTheMargins) {
  paint(0, 0, 512, 0, 512);
  s_rec.side = 43;
  std::vector<uint32_t> buffer(342 * 240, 0xFFFFFFFF);
  g_ppu->pixels = buffer.data();
  g_ppu->pitch = 342 * 4;
  QelWidescreenBeginFrame();
  EXPECT_EQ(s_rec.of("reset").size(), 1u);
  draw();
  EXPECT_TRUE(s_rec.of("reset").empty()) << "the first draw of a frame keeps the map";
  EXPECT_EQ(ws()->map_frame, 1);
  EXPECT_EQ(ws()->map_scene, 100);
  // Both layers set up at their scroll pairs with their blank character 0.
  const std::vector<Call> world = s_rec.of("world"), blank = s_rec.of("blank"), frame = s_rec.of("frame");
  ASSERT_EQ(world.size(), 2u);
  EXPECT_EQ(world[0].args, (std::vector<int>{0, 200, 0}));
  EXPECT_EQ(world[1].args, (std::vector<int>{1, 200, 0}));
  ASSERT_EQ(blank.size(), 2u);
  EXPECT_EQ(blank[0].args, (std::vector<int>{0, 0}));
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_EQ(frame[0].args, (std::vector<int>{0}));
  for (int row = 0; row < 240; row++) {
    for (int x = 0; x < 342; x++) {
      const bool margin = x < 43 || x >= 299;
      ASSERT_EQ(buffer[size_t(row) * 342 + x] == 0, margin) << row << "," << x;
    }
  }
  // A second draw of the same simulated frame starts the map over.
  draw();
  EXPECT_EQ(s_rec.of("reset").size(), 1u);

  // A line prefills the columns around the picture from the metatile map
  // and forces the two native edge tiles from the game's tilemap.
  g_ppu->vram[0x1000 + 2 * 32 + ((200 >> 3) & 31)] = 0x1234;
  g_ppu->vram[0x1000 + 2 * 32 + ((455 >> 3) & 31)] = 0x0567;
  line_sides(16);
  const std::vector<Call> prefill = s_rec.of("prefill"), force = s_rec.of("force");
  std::vector<int> bg1_columns;
  for (const Call &c : prefill)
    if (c.args[0] == 0) {
      bg1_columns.push_back(c.args[1]);
      EXPECT_EQ(c.args[2], 2);
      EXPECT_EQ(c.args[3], kArt);
    }
  ASSERT_FALSE(bg1_columns.empty());
  EXPECT_EQ(bg1_columns.front(), (200 - 43) / 8);
  EXPECT_EQ(bg1_columns.back(), (200 + 43 + 263) / 8 - 1);
  ASSERT_EQ(force.size(), 4u);
  EXPECT_EQ(force[0].args, (std::vector<int>{0, 25, 2, 0x1234}));
  EXPECT_EQ(force[1].args, (std::vector<int>{0, 56, 2, 0x0567}));
  g_ppu->pixels = nullptr;
}

// The two native edge tiles come from the game's own tilemap on every line
// of a map frame, also below the map, where the metatile map has no tiles to
// prefill.
TEST_F(Widescreen, EveryLineForcesBothEdgeTilesFromTheTilemap) {
  const struct {
    int line;
    int32_t y;  // world row of world layer 0 on that line
    bool prefills;
  } kCases[] = {
      {100, 400, true},
      {211, 511, true},   // the map's last row
      {212, 512, false},  // the first row below it
      {224, 524, false},
  };
  s_rec.side = 43;
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line);
    clear_machine();
    field(200);
    camera(200, 300);
    paint(0, 0, 512, 0, 512);
    const uint32_t row = 0x1000 + uint32_t((c.y >> 3) & 31) * 32;
    g_ppu->vram[row + (25 & 31)] = 0x1234;
    g_ppu->vram[row + (56 & 31)] = 0x0567;
    QelWidescreenBeginFrame();
    draw();
    ASSERT_EQ(ws()->map_frame, 1);
    line_sides(c.line);
    ASSERT_EQ(ws()->map_frame, 1);
    std::vector<std::vector<int>> bg1_forced;
    for (const Call &f : s_rec.of("force"))
      if (f.args[0] == 0) bg1_forced.push_back(f.args);
    EXPECT_EQ(bg1_forced, (std::vector<std::vector<int>>{{0, 25, c.y / 8, 0x1234}, {0, 56, c.y / 8, 0x0567}}));
    bool bg1_prefilled = false;
    for (const Call &p : s_rec.of("prefill")) bg1_prefilled = bg1_prefilled || p.args[0] == 0;
    EXPECT_EQ(bg1_prefilled, c.prefills);
  }
}

TEST_F(Widescreen, ALineDropsTheMapForTheRestOfTheFrame) {
  const struct {
    const char *change;
    void (*apply)(Widescreen *t);
    std::vector<int> sides;  // of the changed line
  } kCases[] = {
      {"scene", [](Widescreen *t) { t->put(0x0644, 101); }, {0, 0, 0}},
      {"mode 3", [](Widescreen *t) { t->regs().bgmode = 0x03; }, {0, 0, 0}},
      {"mode 7", [](Widescreen *t) { t->regs().bgmode = 0x07; }, {43, 43, 0}},
      {"map width", [](Widescreen *t) { t->put(0x0692, 768); }, {0, 0, 0}},
      {"byte map", [](Widescreen *t) { t->put(0x069E, 0xA100); }, {0, 0, 0}},
      {"tilemap", [](Widescreen *t) { t->regs().bg1sc = 0x14; }, {0, 0, 0}},
      {"layer word", [](Widescreen *t) { t->put(0x06EE, 0x0085); }, {0, 0, 0}},
      {"scroll above the map", [](Widescreen *t) { t->regs().bg1v = 1000; }, {0, 0, 0}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.change);
    clear_machine();
    field(200);
    paint(0, 0, 512, 0, 512);
    s_rec.side = 43;
    QelWidescreenBeginFrame();
    draw();
    ASSERT_EQ(ws()->map_frame, 1);
    ASSERT_EQ(line_sides(99), (std::vector<int>{43, 43, 0}));
    const uint16_t scene = 100;
    const PpuRegisterBlock before = regs();
    std::vector<uint8_t> wram(ram_.begin(), ram_.begin() + 0x800);
    c.apply(this);
    EXPECT_EQ(line_sides(100), c.sides);
    EXPECT_EQ(s_rec.of("reset").size(), 1u);
    EXPECT_TRUE(s_rec.of("prefill").empty());
    EXPECT_EQ(ws()->map_frame, 0);
    // Put back, the next line still goes without the map.
    regs() = before;
    std::copy(wram.begin(), wram.end(), ram_.begin());
    EXPECT_EQ(word_at(0x0644), scene);
    EXPECT_EQ(line_sides(101), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(s_rec.of("prefill").empty());
    EXPECT_TRUE(s_rec.of("reset").empty());
  }
}

// Each rule of a usable layer, passed at its limit and failed one step past.
TEST_F(Widescreen, UsableLayersFollowTheGamesLayouts) {
  struct Case {
    const char *name;
    int layer;
    std::vector<worldtest::Word> words;
    uint8_t bgmode, bg1sc, bg2sc;
    bool usable;
  };
  const uint8_t m = 0x09, s1 = 0x10, s2 = 0x18;
  const std::vector<Case> kCases = {
      {"plain", 0, {}, m, s1, s2, true},
      {"width 256", 0, {{0x0692, 256}, {0x069A, 512}}, m, s1, s2, true},
      {"width 511", 0, {{0x0692, 511}, {0x069A, 512}}, m, s1, s2, false},
      {"width 24,576 at height 256", 0, {{0x0692, 24576}, {0x0696, 256}, {0x069A, 24576}}, m, s1, s2, true},
      {"24,832 bytes", 0, {{0x0692, 24832}, {0x0696, 256}, {0x069A, 24832}}, m, s1, s2, false},
      {"height 8,192", 0, {{0x0692, 768}, {0x0696, 8192}, {0x069A, 24576}}, m, s1, s2, true},
      {"height 8,448", 0, {{0x0692, 256}, {0x0696, 8448}, {0x069A, 8448}}, m, s1, s2, false},
      {"height 255", 0, {{0x0696, 255}, {0x069A, 0}}, m, s1, s2, false},
      {"bytes 1,023", 0, {{0x069A, 1023}}, m, s1, s2, false},
      {"bytes 1,025", 0, {{0x069A, 1025}}, m, s1, s2, false},
      {"byte map $A001", 0, {{0x069E, 0xA001}}, m, s1, s2, false},
      {"table $2001", 0, {{0x06AE, 0x2001}}, m, s1, s2, false},
      {"layer 1's addresses", 0, {{0x069E, 0xC000}, {0x06AE, 0x2800}}, m, s1, s2, false},
      {"16 x 16 characters", 0, {}, uint8_t(m | 0x10), s1, s2, false},
      {"BG2's 16 x 16 characters", 0, {}, uint8_t(m | 0x20), s1, s2, true},
      {"two screens down", 0, {}, m, uint8_t(s1 | 2), s2, false},
      {"two screens across", 0, {}, m, uint8_t(s1 | 1), s2, true},
      {"tilemap $1400", 0, {{0x06BE, 0x1400}}, m, s1, s2, false},
      {"layer 1 plain", 1, {}, m, s1, s2, true},
      {"layer 1 16,384 bytes", 1, {{0x0694, 8192}, {0x0698, 512}, {0x069C, 16384}}, m, s1, s2, true},
      {"layer 1 16,640 bytes", 1, {{0x0694, 8320}, {0x0698, 512}, {0x069C, 16640}}, m, s1, s2, false},
      {"layer 1 byte map $C100", 1, {{0x06A0, 0xC100}}, m, s1, s2, false},
      {"layer 1 table $2000", 1, {{0x06B0, 0x2000}}, m, s1, s2, false},
      {"layer 1 16 x 16 characters", 1, {}, uint8_t(m | 0x20), s1, s2, false},
      {"layer 1 tilemap $1C00", 1, {{0x06C0, 0x1C00}}, m, s1, s2, false},
      {"layer 1 on BG1", 1, {{0x06EE, 0x0085}, {0x06BE, 0x1800}, {0x06C0, 0x1000}}, m, s1, s2, true},
  };
  s_rec.side = 43;
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    clear_machine();
    field(200);
    for (const worldtest::Word &w : c.words) put(w.address, w.value);
    regs().bgmode = c.bgmode;
    regs().bg1sc = c.bg1sc;
    regs().bg2sc = c.bg2sc;
    draw();
    EXPECT_EQ(ws()->map_layers[c.layer].usable, c.usable ? 1 : 0);
    // Without world layer 0 there is no shadow map.
    if (c.layer == 0 && !c.usable) {
      EXPECT_EQ(ws()->map_frame, 0);
    }
  }
}

TEST_F(Widescreen, OnlyAPlainFieldFrameUsesTheMap) {
  const struct {
    const char *name;
    void (*apply)(Widescreen *t);
    bool map;
    std::vector<int> sides;
  } kCases[] = {
      {"plain", [](Widescreen *) {}, true, {43, 43, 0}},
      {"scene 8", [](Widescreen *t) { t->put(0x0644, 8); }, false, {0, 0, 0}},
      {"scene 239", [](Widescreen *t) { t->put(0x0644, 239); }, true, {43, 43, 0}},
      {"scene 240", [](Widescreen *t) { t->put(0x0644, 240); }, false, {0, 0, 0}},
      {"flag bit 3", [](Widescreen *t) { t->ram_[0x06EF] = 0x08; }, false, {0, 0, 0}},
      {"flag bit 2", [](Widescreen *t) { t->ram_[0x06EF] = 0x04; }, true, {43, 43, 0}},
      {"mode 2", [](Widescreen *t) { t->regs().bgmode = 0x02; }, false, {0, 0, 0}},
      {"no blank on a drawn far layer", [](Widescreen *t) { t->regs().bg12nba = 0x32; t->fill_chars(3); }, false,
       {0, 0, 0}},
      {"no blank on a hidden far layer",
       [](Widescreen *t) {
         t->regs().bg12nba = 0x32;
         t->fill_chars(3);
         t->regs().tm = 0x15;
       },
       true, {43, 43, 0}},
      {"BG1 not active in the shadow map", [](Widescreen *) { s_rec.active[0] = false; }, false, {43, 43, 0}},
      {"BG2 not active in the shadow map", [](Widescreen *) { s_rec.active[1] = false; }, false, {0, 0, 0}},
  };
  s_rec.side = 43;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    clear_machine();
    field(200);
    paint(0, 0, 512, 0, 512);
    s_rec.active[0] = s_rec.active[1] = true;
    c.apply(this);
    draw();
    EXPECT_EQ(ws()->map_frame, c.map ? 1 : 0);
    EXPECT_EQ(frame_sides(), c.sides);
  }
}

TEST_F(Widescreen, TheLogLineOfTheFrameSetUp) {
  paint(0, 160, 512, 0, 512);
  s_rec.side = 64;
  const uint64_t stats[2][kWsStatCount] = {{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 3, 4}, {0, 0, 0, 0, 6, 9, 0, 0, 0, 0, 4, 5}};
  std::copy(&stats[0][0], &stats[0][0] + 2 * kWsStatCount, &s_rec.stats[0][0]);
  s_rec.active[1] = true;
  const std::string line =
      "[qel_ws] cam=200 wram=200 hs=200 bounds=512 -> L=40 R=56 cur=40/56 map=1 active=1/1 prefill=5/6 raw=7/9\n";

  testing::internal::CaptureStderr();
  draw();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "unset: no line";

  setenv("QEL_WS_LOG", "1", 1);
  // The first set-up with the map turns it on; then every 60th.
  const struct {
    int draws;
    int lines;
  } kSteps[] = {{1, 1}, {58, 0}, {1, 1}, {59, 0}, {1, 1}};
  for (const auto &step : kSteps) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < step.draws; i++) draw();
    std::string want;
    for (int i = 0; i < step.lines; i++) want += line;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), want) << step.draws << " draws";
  }

  // The map going off prints at once.
  put(0x0644, 8);
  put(0x068A, 0xFFF0);
  regs().bg1h = 0x3F0;
  testing::internal::CaptureStderr();
  draw();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[qel_ws] cam=-16 wram=-16 hs=1008 bounds=512 -> L=0 R=0 cur=0/0 map=0 active=1/1 prefill=5/6 raw=7/9\n");
}

// The stand-in field ROM through the game's own hooks with the world
// renderer off: the host prepares a 342-wide frame with 43 pixels a side and
// the margins reach the map's art, which fills every row of both layers out
// to the map's edges.
class WidescreenFieldRom : public ::testing::Test {
 protected:
  void SetUp() override {
    *saved_ = *QelWorldStateRecord();
    saved_ws_ = *QelWidescreenStateRecord();
    rom_ = testsupport::read_file(testsupport::rom_path("world_field"));
    ASSERT_EQ(rom_.size(), 2u << 20);
    QelWorldState *w = QelWorldStateRecord();
    w->decided = 1;
    w->enabled = 0;
    w->audit_file = nullptr;
    drivertest::free_machine();
    RtlRegisterGame(&kGameInfo);
    ASSERT_NE(SnesInit(rom_.data(), rom_.size()), nullptr);
    g_resume_pc = 0;
    saved_game_ = g_game;
    g_game = &kGameHost;
    g_host_view.widescreen = 1;
    *QelWidescreenCalls() = kRecorders;
    s_rec = Recorder{};
    s_rec.forward = true;
  }
  void TearDown() override {
    *QelWidescreenCalls() = QelWidescreenDefaultCalls();
    g_host_view.widescreen = 0;
    g_game = saved_game_;
    drivertest::free_machine();
    *QelWorldStateRecord() = *saved_;
    *QelWidescreenStateRecord() = saved_ws_;
  }

  std::vector<uint8_t> rom_;
  const GameHostDescriptor *saved_game_ = nullptr;
  QelWsState saved_ws_{};
  std::unique_ptr<QelWorldState> saved_ = std::make_unique<QelWorldState>();
};

TEST_F(WidescreenFieldRom, TheMarginsReachTheMapsArt) {
  int frames_checked = 0, wide_left = 0, wide_right = 0;
  for (int f = 0; f < 300; f++) {
    PreparePpuFrame();
    ASSERT_EQ(g_snes_width, 342);
    ASSERT_EQ(g_ws_extra, 43);
    ASSERT_EQ(g_ppu->side_max, 43);
    QelWidescreenBeginFrame();
    RtlRunFrame(0);
    const int32_t cam = g_ppu->r.bg1h & 0x3FF, far = g_ppu->r.bg2h & 0x3FF;
    s_rec.calls.clear();
    g_rtl_game_info->draw_ppu_frame();
    if (f < 3) continue;
    SCOPED_TRACE(testing::Message() << "frame " << f << " camera " << cam);
    ASSERT_EQ(QelWidescreenStateRecord()->map_frame, 1);
    const std::vector<Call> sides = s_rec.of("side");
    ASSERT_EQ(sides.size(), 1u + 225u) << "the set-up and every line";
    const int left = std::min(cam, 43), right = std::clamp(256 - cam, 0, 43);
    EXPECT_EQ(sides[0].args, (std::vector<int>{left, right, 0}));
    // The far layer's sky and hills reach every column of its map; the
    // ground (map rows 176..255, lines 144..223) every column of layer 0's.
    // Elsewhere the left margin ends where the far layer's map begins.
    for (int line = 0; line < 225; line++) {
      const std::vector<int> &got = sides[1 + line].args;
      ASSERT_EQ(got[1], right) << "line " << line;
      if ((line >= 144 && line < 224) || far >= left)
        ASSERT_EQ(got[0], left) << "line " << line;
      else
        ASSERT_TRUE(got[0] >= far && got[0] <= left) << "line " << line << ": " << got[0];
    }
    // The margins show the map: no black column inside them on a ground row.
    const uint32_t *px = HostFramePixels();
    for (int row : {150, 200, 220}) {
      for (int x = 43 - left; x < 43; x++) ASSERT_NE(px[size_t(row) * 342 + x] & 0xFFFFFF, 0u) << row << "," << x;
      for (int x = 299; x < 299 + right; x++)
        ASSERT_NE(px[size_t(row) * 342 + x] & 0xFFFFFF, 0u) << row << "," << x;
      for (int x = 0; x < 43 - left; x++) ASSERT_EQ(px[size_t(row) * 342 + x], 0u) << row << "," << x;
      for (int x = 299 + right; x < 342; x++) ASSERT_EQ(px[size_t(row) * 342 + x], 0u) << row << "," << x;
    }
    frames_checked++;
    wide_left += left == 43;
    wide_right += right == 43;
  }
  EXPECT_GT(frames_checked, 250);
  EXPECT_GT(wide_left, 0);
  EXPECT_GT(wide_right, 0);
}

}  // namespace
