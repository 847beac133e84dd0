// The wide redraw of a captured field frame: its admission with the refusal
// words, the reason words of the recognised effects, the chunk helpers
// (mosaic phase, window shift, tile patches), and the standing property that
// the native part of the wide picture is the frame the console drew, less
// its HUD layer. The scene is a small plain field captured through the
// raster capture itself, with a tilemap and a metatile map that agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "game/world/world_render.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/services/ovl/ovl_kit.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_extra.h"
#include "world_alloc_count.h"
#include "world_field_fixture.h"
#include "world_machine_fixture.h"
#include "world_render_fixture.h"

namespace {

using namespace worldtest::render;

// ---- the chunk helpers ----

TEST(RenderHelpers, UnwrapsNearTheCamera) {
  // The answer is the value equal to reg modulo 1024 that lies nearest the camera. Register 0 with
  // camera 600 gives 1024, which is 424 away, and not 0, which is 600 away. At exactly half a turn
  // the lower value wins: camera 512 gives 0, camera 513 gives 1024. Register bits above the low
  // ten are dropped, so 0x400 | 7 reads as 7.
  struct Case {
    uint16_t reg;
    int32_t camera, expected;
  } cases[] = {
      {0, 0, 0},          {0x3FF, 0, -1},      {5, 1029, 1029},    {0, 600, 1024},
      {0x258, 600, 600},  {0, 512, 0},         {0, 513, 1024},     {0x3FF, -128, -1},
      {0x301, 2048, 1793}, {0x2FF, 2048, 1791}, {0x400 | 7, 7, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "reg " << c.reg << " camera " << c.camera);
    const int32_t v = QelWorldUnwrap(c.reg, c.camera);
    EXPECT_EQ(v, c.expected);
    EXPECT_EQ(v & 0x3FF, c.reg & 0x3FF);
    // Together the two bounds say that the result is at most 512 from the camera on either side.
    // Both ends pass here, so which of them a tie takes is settled by the table alone.
    EXPECT_TRUE(v - c.camera <= 512 && c.camera - v < 513);
  }
}

TEST(RenderHelpers, MosaicPhaseLinesBlocksUpWithTheNativePicture) {
  // The block size is the high nibble plus one, and the phase is (chunk - mx) modulo that size,
  // taken as non-negative: for 0x33, -171 = -43 * 4 + 1 gives 1. Drawing the chunk that many
  // columns earlier puts its first column on a block edge counted from the native picture's left
  // edge.
  struct Case {
    uint8_t mosaic;
    int32_t chunk, mx, phase;
  } cases[] = {
      {0xF3, 224, 171, (224 - 171) % 16},  // size 15 from 224: drawn from 224 - ((224 - mx) mod 16)
      {0xF3, 224, 0, 0},
      {0x03, 224, 171, 0},                 // enables without a size
      {0x33, 0, 171, 1},                   // -171 mod 4
      {0x13, 448, 896, 0},
      {0xF3, 0, 896, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mosaic " << int(c.mosaic) << " chunk " << c.chunk << " mx " << c.mx);
    EXPECT_EQ(QelWorldMosaicPhase(c.mosaic, c.chunk, c.mx), c.phase);
  }
  // The phase comes from the size nibble even with no layer enabled: 53 mod 16 is 5, and 224 - 5 =
  // 219 lies 48 columns, three whole blocks, from column 171.
  EXPECT_EQ(224 - QelWorldMosaicPhase(0xF0, 224, 171), 219);
}

TEST(RenderHelpers, ShiftedWindowsStayInsideTheLineOrEmpty) {
  // Both edges move by the shift and are cut to 0..255. A window that has left the line altogether
  // must become 255, 0, because the PPU takes left greater than right as an empty window: by -101
  // the right edge of 10..100 falls at -1, and cutting it to 0 would leave column 0 covered. A
  // window that comes in empty, as 100..10 does, also comes out as 255, 0.
  struct Case {
    uint8_t left, right;
    int32_t shift;
    uint8_t out_left, out_right;
  } cases[] = {
      {10, 100, 20, 30, 120},   {10, 100, -50, 0, 50},  {10, 100, 200, 210, 255},
      {10, 100, -101, 255, 0},  {10, 100, 246, 255, 0}, {100, 10, 0, 255, 0},
      {0, 255, 0, 0, 255},      {0, 255, -300, 255, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.left) << ".." << int(c.right) << " by " << c.shift);
    uint8_t l = c.left, r = c.right;
    QelWorldShiftWindow(&l, &r, c.shift);
    EXPECT_EQ(l, c.out_left);
    EXPECT_EQ(r, c.out_right);
  }
}

// The scroll of a row outside the native picture, by the rule that applies
// first: the far layer's own scene rule or its controller, replayed
// captured lines, the game's wave table; then mosaic rows and the clamp
// above the picture. Camera (128, 96), a 598 x 336 picture.
TEST_F(Render, RowScrollTakesTheFirstRuleThatApplies) {
  // k is the layer counted from 0, n the row counted from the native picture's first, and x0 the
  // picture column where the chunk starts. The result is the map position of the chunk's first
  // pixel on that row. The margins are (598 - 256) / 2 = 171 and (336 - 224) / 2 = 56, so the
  // first case gives h = 128 + 224 - 171 = 181 and v = 96 + 10 = 106.
  struct Case {
    const char *what;
    int k, n, x0;
    std::function<void(QelRenderFrame &, QelWorldState &)> setup;
    int32_t h, v;
  } cases[] = {
      {"native row", 0, 10, 224, nullptr, 128 + 224 - 171, 96 + 10},
      {"above the picture", 1, -30, 0, nullptr, 128 - 171, 96 - 30},
      {"replayed line n mod 8",
       0, -6, 0,
       [](QelRenderFrame &f, QelWorldState &w) {
         f.period = 8;
         f.period_bgs = 1;
         w.lines[3].regs.bg1h = 133;
         w.lines[3].regs.bg1v = 99;
       },
       133 - 171, 96 - 6},
      {"replayed on another BG only", 0, -6, 0,
       [](QelRenderFrame &f, QelWorldState &w) {
         f.period = 8;
         f.period_bgs = 2;
         w.lines[3].regs.bg1h = 133;
       },
       128 - 171, 96 - 6},
      {"replayed vertically as well", 0, 230, 0,
       [](QelRenderFrame &f, QelWorldState &w) {
         f.period = 32;
         f.period_bgs = 1;
         f.period_vertical = true;
         w.lines[230 % 32 + 1].regs.bg1v = 1024 + 90;  // unwrapped near 96
       },
       128 - 171, 90 + 230},
      {"a native row keeps its own line", 0, 2, 0,
       [](QelRenderFrame &f, QelWorldState &w) {
         f.period = 8;
         f.period_bgs = 1;
         w.lines[4].regs.bg1h = 140;
         w.lines[3].regs.bg1h = 133;
       },
       133 - 171, 96 + 2},
      {"the game's wave table", 1, 230, 448,
       [](QelRenderFrame &f, QelWorldState &w) {
         f.wave_table = 0x9000;
         // The table holds words, low byte first. Row 230 takes word 103, whose 148 replaces the
         // camera's 128: h = 148 + 448 - 171 = 425. The vertical scroll is left alone.
         const uint16_t value = 148;
         w.epochs[0].wram[0x9000 + 2 * 103] = uint8_t(value);
         w.epochs[0].wram[0x9000 + 2 * 103 + 1] = uint8_t(value >> 8);
       },
       148 + 448 - 171, 96 + 230},
      {"mosaic rows on the layer", 0, 5, 0,
       [](QelRenderFrame &, QelWorldState &w) { w.lines[6].regs.mosaic = 0x31; }, 128 - 171, 96 + 5 - 1},
      {"mosaic rows above the picture", 0, -3, 0,
       [](QelRenderFrame &, QelWorldState &w) { w.lines[1].regs.mosaic = 0x31; }, 128 - 171, 96 - 3 - 1},
      {"mosaic on the other layer", 0, 5, 0,
       [](QelRenderFrame &, QelWorldState &w) { w.lines[6].regs.mosaic = 0x32; }, 128 - 171, 96 + 5},
      {"scene 85's fixed far layer", 1, 10, 224, [](QelRenderFrame &f, QelWorldState &) { f.scene = 85; },
       224 + 128, 10 + 96},
      {"scene 79's far layer at a quarter", 1, -20, 0, [](QelRenderFrame &f, QelWorldState &) { f.scene = 79; },
       -11 + 0 - 32 + 128, 10 + 36 - 24 + 96},
      {"scene 79 with a controller of half and none", 1, -20, 0,
       [](QelRenderFrame &f, QelWorldState &w) {
         // The wide view starts at map column 128 - 171 = -43 and map row 96 - 56 = 40. The
         // quarter of the case before rounds these to -11 and 10, and takes a quarter off the
         // camera's 128 and 96. Here half of -43 rounds down to -22 and the camera gives 128 - 64,
         // so h is 42. A vertical ratio of 0 adds nothing for the view's start and takes nothing
         // off: row -20 is row 36 of the wide picture, and v is 36 + 96.
         f.scene = 79;
         w.bands.controller.found = 1;
         w.bands.controller.h_ratio = 0x0201;
         w.bands.controller.v_ratio = 0;
       },
       -22 + 0 + 128 - 64, 36 + 96},
      {"scene 79's rule is the far layer's alone", 0, -20, 0,
       [](QelRenderFrame &f, QelWorldState &) { f.scene = 79; }, 128 - 171, 96 - 20},
      {"the adrift ocean above the picture", 1, -100, 0,
       [](QelRenderFrame &f, QelWorldState &) { f.adrift_ocean = true; }, 128 - 171, 0},
      {"a flat backdrop head above the picture", 1, -100, 0,
       [](QelRenderFrame &f, QelWorldState &) { f.flat_head = true; }, 128 - 171, -1},
      {"a flat backdrop head below the top", 1, -50, 0,
       [](QelRenderFrame &f, QelWorldState &) { f.flat_head = true; }, 128 - 171, 96 - 50},
  };
  // In the mosaic cases a size nibble of 3 makes blocks of 4 rows counted from row 0, so row 5
  // falls back to 4 and row -3 to -4. In the last three cases row -100 would be map row 96 - 100 =
  // -4, which the ocean holds at 0 and the flat head at -1. Row -50 is map row 46 and passes
  // unchanged.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QelWorldState *rec = w();
    still_lines();
    QelRenderFrame f = wide_frame(100);
    if (c.setup) c.setup(f, *rec);
    const int l = std::clamp(c.n, 0, kNativeH - 1) + 1;
    int32_t h = 0, v = 0;
    QelRenderRowScroll(&f, c.k, c.n, c.x0, rec->lines[l].regs, &h, &v);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(v, c.v);
  }
}

TEST_F(Render, TilePatchesStopAtTheCapAndAreRestored) {
  QelWorldState *rec = w();
  std::memset(rec->render_ppu.vram, 0, sizeof rec->render_ppu.vram);
  auto original = std::make_unique<uint16_t[]>(0x8000);
  // Multiplying by 7, an odd number, gives each of the 0x8000 words a value of its own even after
  // the cut to 16 bits, so a word put back in the wrong place cannot pass for the right one.
  for (int k = 0; k < 0x8000; k++) original[k] = uint16_t(k * 7);
  std::memcpy(rec->render_ppu.vram, original.get(), 0x10000);
  // The list has to start empty, or patches still counted in the record would use up part of the
  // cap.
  rec->patch_count = 0;
  for (int k = 0; k < kQelWorldRowPatches; k++) ASSERT_TRUE(QelRenderPatch(uint16_t(0x1000 + k), 0xBEEF));
  EXPECT_FALSE(QelRenderPatch(0x2000, 0xBEEF)) << "the 65th patch";
  EXPECT_EQ(rec->render_ppu.vram[0x2000], original[0x2000]);
  EXPECT_EQ(rec->render_ppu.vram[0x1000], 0xBEEF);
  // A full list refuses even a patch that would change nothing: word 0 already holds 0.
  EXPECT_FALSE(QelRenderPatch(0, 0));
  QelRenderRestorePatches(original.get());
  // Restoring empties the list as well, which is why the patch that follows is accepted again.
  EXPECT_EQ(rec->patch_count, 0);
  EXPECT_EQ(std::memcmp(rec->render_ppu.vram, original.get(), 0x10000), 0);
  // An index past VRAM lands inside it.
  EXPECT_TRUE(QelRenderPatch(0xFFFF, 1));
  EXPECT_EQ(rec->render_ppu.vram[0x7FFF], 1);
  QelRenderRestorePatches(original.get());
}

// ---- the reason words ----

TEST_F(Render, ReasonWordIsTheFirstFlagInTableOrder) {
  QelWorldState *rec = w();
  for (QelWorldLineBlock &b : rec->lines) plain_registers(b.regs);
  // The sky and actor words outrank the flags, so they have to be cleared before a flag's own word
  // can show.
  rec->story_sky_field = rec->actor_field = rec->restored_actors = 0;
  // Each flag alone gives its word; with every later flag set as well the
  // earliest still wins.
  for (int e = 0; e < kQelEffectCount; e++) {
    QelRenderFrame f{};
    f.scene = 100;
    f.effect[e] = true;
    EXPECT_STREQ(QelRenderReason(&f), kQelEffectReasons[e]);
    for (int later = e + 1; later < kQelEffectCount; later++) f.effect[later] = true;
    EXPECT_STREQ(QelRenderReason(&f), kQelEffectReasons[e]);
  }
  // The loop above compares the table with itself, so the words are spelled out here in the order
  // of the effects. The check below runs to kQelEffectCount and indexes this array: a new effect
  // needs its word added at the same place, or the loop reads past the end.
  const char *expected[] = {"ready_authored_window_pan", "ready_town_wave", "ready_cliff_mist",
                            "ready_water_wave", "ready_desert_heat", "ready_village_heat",
                            "ready_stock_transition_wave", "ready_tower_victory_setup", "ready_mansion_fog",
                            "ready_haven_starfield", "ready_comet_starfield", "ready_tower_starfield",
                            "ready_band_plane"};
  for (int e = 0; e < kQelEffectCount; e++) EXPECT_STREQ(kQelEffectReasons[e], expected[e]);

  // The rows fix this order: story sky, then the actor field (restored before stock), then the
  // effect flags, then the legacy raster word, then plain ready. Scenes 79 and 234 pass over the
  // legacy word.
  struct Case {
    const char *what;
    uint16_t scene;
    bool story, actor, restored, raster, flag;
    const char *reason;
  } cases[] = {
      {"nothing", 100, false, false, false, false, false, "ready"},
      {"an unexplained raster effect", 100, false, false, false, true, false, "ready_legacy_raster_effect"},
      {"scene 79 keeps ready", 79, false, false, false, true, false, "ready"},
      {"scene 234 keeps ready", 234, false, false, false, true, false, "ready"},
      {"story sky before any flag", 100, true, true, false, false, true, "ready_story_sky_field"},
      {"restored actor field", 100, false, true, true, false, true, "ready_restored_actor_field"},
      {"stock actor field", 100, false, true, false, true, true, "ready_stock_actor_field"},
      {"a flag before the legacy word", 100, false, false, false, true, true, "ready_band_plane"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (QelWorldLineBlock &b : rec->lines) plain_registers(b.regs);
    // A single line scrolled unlike the rest is enough to count as a raster effect.
    if (c.raster) rec->lines[120].regs.bg1v = 7;
    rec->story_sky_field = c.story;
    rec->actor_field = c.actor;
    rec->restored_actors = c.restored;
    QelRenderFrame f{};
    f.scene = c.scene;
    // BandPlane's word is the last in the table, so the final case shows that even the weakest
    // flag comes before the legacy word.
    f.effect[int(QelEffect::BandPlane)] = c.flag;
    EXPECT_STREQ(QelRenderReason(&f), c.reason);
  }
}

// ---- admission ----

struct RefusalCase {
  // A case alters a freshly captured 256 x 224 frame, and a null change leaves it as captured.
  // reason is the word found in the record afterwards and result is what RenderWorld returns.
  // Accepted frames carry a word that begins with ready, refused ones a word that names the cause.
  const char *what;
  std::function<void(Render &)> change;
  const char *reason;
  bool result;
};

TEST_F(Render, AdmissionRefusesWithItsWord) {
  const RefusalCase cases[] = {
      {"the plain field", nullptr, "ready", true},
      {"not armed",
       [](Render &t) { t.w()->capture_armed = 0; }, "awaiting_picture", false},
      {"no epoch", [](Render &t) { t.w()->epoch_count = 0; }, "awaiting_picture", false},
      {"a field frame taken for the mode-7 plane", [](Render &t) { t.w()->mode7_plane = 1; }, "mode7_unsupported_raster",
       false},
      {"too narrow", [](Render &t) { t.w()->width = 255; }, "awaiting_picture", false},
      {"the classroom's map elsewhere", [](Render &t) { t.publish(0x0644, 8); }, "unsupported_classroom_layout",
       false},
      {"a second epoch with other characters",
       [](Render &t) {
         QelWorldState *w = t.w();
         std::memcpy(&w->epochs[1], &w->epochs[0], sizeof w->epochs[0]);
         w->epochs[1].vram[0x2345] ^= 1;
         w->epoch_count = 2;
         for (int l = 100; l < kQelWorldLines; l++) w->lines[l].epoch = 1;
       },
       "mid_raster_character_upload", false},
      {"a second epoch with the same characters",
       [](Render &t) {
         QelWorldState *w = t.w();
         std::memcpy(&w->epochs[1], &w->epochs[0], sizeof w->epochs[0]);
         // This time a palette entry differs and the frame is still accepted, so a change of
         // colours part way down the picture is no obstacle.
         w->epochs[1].cgram[3] ^= 1;
         w->epoch_count = 2;
         for (int l = 100; l < kQelWorldLines; l++) w->lines[l].epoch = 1;
       },
       "ready", true},
      {"a camera 600 pixels off", [](Render &t) { t.publish(0x068A, kCameraX + 600); },
       "camera_publication_mismatch", false},
      {"a camera 16 pixels off in a still frame", [](Render &t) { t.publish(0x068A, kCameraX + 16); }, "ready",
       true},
      {"a camera 17 pixels off", [](Render &t) { t.publish(0x068A, kCameraX + 17); },
       "camera_publication_mismatch", false},
      {"a camera 16 off with a pair not from live work RAM",
       [](Render &t) {
         t.publish(0x068E, kCameraY - 16);
         // In a still frame a difference of 16 pixels passes and 17 does not. That allowance hangs
         // on the published pair having come from live work RAM: with the mark cleared, the same
         // 16 is a mismatch.
         t.w()->published_from_live = 0;
       },
       "camera_publication_mismatch", false},
      {"a camera past the map",
       [](Render &t) {
         t.publish(0x068A, 500);
         // The lines move along with the published camera, so the two agree and the mismatch word
         // is not what stops the frame. The native view then spans columns 500 to 756 of a map 512
         // wide.
         t.every_line([](PpuRegisterBlock &r) { r.bg1h = 500; });
       },
       "invalid_world_view", false},
      {"scene 50 without its wave", [](Render &t) { t.publish(0x0644, 50); }, "unsupported_town_wave", false},
      {"scene 233 without its fog", [](Render &t) { t.publish(0x0644, 233); }, "unsupported_mansion_fog", false},
      {"scene 47 with 512 x 512 maps", [](Render &t) { t.publish(0x0644, 47); }, "unsupported_adrift_ocean", false},
      {"scene 242 without its starfield", [](Render &t) { t.publish(0x0644, 242); }, "unsupported_tower_starfield",
       false},
      {"a bounded room of the wrong size", [](Render &t) { t.publish(0x0644, 2); }, "unsupported_room_window",
       false},
      {"no cartridge image for the actors",
       [](Render &t) { g_snes->cart->rom_size = 0x100000; }, "unsupported_visual_object", false},
      {"an actor field needs no image",
       [](Render &t) {
         g_snes->cart->rom_size = 0x100000;
         t.w()->actor_field = 1;
       },
       "ready_stock_actor_field", true},
      {"no blank character on BG1",
       [](Render &t) {
         uint16_t *vram = t.w()->epochs[0].vram;
         // A character is 16 words, so one bit set in each word of 1,024 characters leaves none of
         // them blank. The mask wraps the address inside VRAM's 0x8000 words.
         for (uint32_t k = 0; k < 1024 * 16; k++) vram[(kCharBase + k) & 0x7FFF] |= 0x0100;
       },
       "no_verified_transparent_character", false},
      {"a blank character as the 1,024th",
       [](Render &t) {
         uint16_t *vram = t.w()->epochs[0].vram;
         for (uint32_t k = 0; k < 1023 * 16; k++) vram[(kCharBase + k) & 0x7FFF] |= 0x0100;
         // Number 1,023 is the last that the ten character bits of a tilemap entry can name, so
         // the search for a blank has to reach it.
         for (uint32_t k = 1023 * 16; k < 1024 * 16; k++) vram[(kCharBase + k) & 0x7FFF] = 0;
       },
       "ready", true},
      {"the comet starfield", [](Render &t) { t.comet_starfield(0); }, "ready_comet_starfield", true},
      {"the comet starfield with a window", [](Render &t) { t.comet_starfield(0x02); }, "ready", true},
      {"the haven starfield, held",
       [](Render &t) {
         t.publish(0x0644, 230);
         t.publish(0x06EE, 0x0405);
         t.publish(0x0692, 256);
         t.every_line([](PpuRegisterBlock &r) {
           r.bg1sc = 0x11;
           r.bg2sc = 0x19;
           // Without bit 1 here BG2 is off the main screen. ts puts it on the sub screen instead,
           // and bit 1 of cgwsel makes that screen the second operand of the colour math.
           r.tm = 0x15;
           r.ts = 0x02;
           r.cgwsel = 2;
           r.cgadsub = 0x31;
         });
       },
       "ready_haven_starfield", true},
      {"a raster effect no recogniser explains",
       [](Render &t) { t.w()->lines[150].regs.bg1h = kCameraX + 3; }, "ready_legacy_raster_effect", true},
  };
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.what);
    capture(kNativeW, kNativeH);
    // Some cases shrink the image to 0x100000 bytes. Setting the size anew keeps that from
    // reaching the next case.
    g_snes->cart->rom_size = uint32_t(rom_.size());
    if (c.change) c.change(*this);
    EXPECT_EQ(RenderWorld(), c.result);
    EXPECT_STREQ(w()->reason, c.reason);
  }
}

// ---- the picture ----

TEST_F(Render, NativeSizeIsTheNativeFrame) {
  capture(kNativeW, kNativeH);
  ASSERT_TRUE(RenderWorld());
  EXPECT_STREQ(w()->reason, "ready");
  const std::vector<uint32_t> native = native_frame();
  // At 256 x 224 both margins are zero and the two buffers have the same layout, so they can be
  // compared whole.
  EXPECT_EQ(std::memcmp(w()->picture, native.data(), native.size() * 4), 0);
  EXPECT_EQ(native_mismatches(native), 0);
  // The frame shows the field, not a blank.
  EXPECT_GT(std::count_if(native.begin(), native.end(), [&](uint32_t p) { return p != native[0]; }), 1000);
}

TEST_F(Render, NativeAreaIsTheNativeFrameAtEverySize) {
  // The last size has one odd column and row to spare: its halved margins round down to 0, so the
  // native picture sits at the top left with the extra column and row after it. 2048 x 512 gives
  // margins of 896 and 144.
  struct Size {
    int width, height;
  } sizes[] = {{598, 336}, {2048, 512}, {480, 270}, {257, 225}};
  door_ = true;
  actors_ = true;
  for (const Size &s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
    capture(s.width, s.height);
    // The copy is taken after the capture and before the redraw, so a difference found later is
    // the redraw's doing.
    auto machine_vram = std::make_unique<uint16_t[]>(0x8000);
    std::memcpy(machine_vram.get(), g_ppu->vram, 0x10000);
    ASSERT_TRUE(RenderWorld()) << w()->reason;
    EXPECT_EQ(native_mismatches(native_frame()), 0);
    // Neither the machine's VRAM nor the redraw's copy keeps a patch.
    EXPECT_EQ(std::memcmp(g_ppu->vram, machine_vram.get(), 0x10000), 0);
    EXPECT_EQ(std::memcmp(w()->render_ppu.vram, w()->epochs[0].vram, 0x10000), 0);
    // The actor right of the native view lies inside all but the narrowest.
    EXPECT_EQ(w()->visual.object_count, (s.width - kNativeW) / 2 + kActors[1].x < s.width ? 3 : 2);
  }
}

// The same under a mosaic (drawn from the chunk's mosaic phase, its rows
// counted from the native picture's first) and under a window (shifted
// with the chunk on native rows).
TEST_F(Render, NativeAreaHoldsUnderMosaicAndWindows) {
  // The two widths place the chunks differently. At 598 the native picture starts at column 171,
  // so a chunk from 224 begins 53 columns into it and, with 16-pixel blocks, 5 past a block edge.
  // At 2048 it starts at 896, which is 4 * 224, and a chunk from there has phase 0.
  struct Case {
    const char *what;
    std::function<void(PpuRegisterBlock &)> change;
  } cases[] = {
      {"mosaic 15 on BG1", [](PpuRegisterBlock &r) { r.mosaic = 0xF1; }},
      {"mosaic 3 on both layers", [](PpuRegisterBlock &r) { r.mosaic = 0x33; }},
      {"window 1 on BG1",
       [](PpuRegisterBlock &r) {
         r.w12sel = 0x02;
         r.tmw = 0x01;
         r.wh0 = 40;
         r.wh1 = 180;
       }},
      {"both windows on BG2, inverted",
       [](PpuRegisterBlock &r) {
         // 0xB0 enables both windows on BG2 and inverts window 1; the two overlap in columns 90 to
         // 100. Inversion is the hard case for the shift: a window moved off a chunk becomes
         // empty, and an empty window inverted covers the whole chunk.
         r.w12sel = 0xB0;
         r.tmw = 0x02;
         r.wh0 = 10;
         r.wh1 = 100;
         r.wh2 = 90;
         r.wh3 = 250;
       }},
  };
  door_ = true;
  for (const Case &c : cases)
    for (int width : {598, 2048}) {
      SCOPED_TRACE(testing::Message() << c.what << " at " << width);
      capture(width, width == 598 ? 336 : 512);
      // The capture fills the line blocks, so the change has to be laid over them afterwards.
      every_line(c.change);
      ASSERT_TRUE(RenderWorld()) << w()->reason;
      EXPECT_EQ(native_mismatches(native_frame()), 0);
    }
}

// The actors beyond the native view are drawn as the native frame draws
// the one inside it: the same pixels at their places in the margin.
TEST_F(Render, ActorsOutsideTheNativeViewAreDrawn) {
  actors_ = true;
  capture(598, 336);
  ASSERT_TRUE(RenderWorld()) << w()->reason;
  const std::vector<uint32_t> native = native_frame();
  const int width = 598, mx = (width - kNativeW) / 2, my = (336 - kNativeH) / 2;
  const Actor &inside = kActors[0];
  // The ring's pixels; the hole shows whatever lies under each actor.
  const uint8_t ring_rows[8] = {0x3C, 0x7E, 0xE7, 0xC3, 0xC3, 0xE7, 0x7E, 0x3C};
  for (const Actor &a : kActors)
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        if (!(ring_rows[y] >> (7 - x) & 1)) continue;
        // The same actor pixel is read in two layouts. The native frame has rows of 256 and no
        // margin. The picture has rows of 598 and starts 171 columns and 56 rows earlier, so the
        // margins are added before the position becomes an index.
        const uint32_t want = native[size_t(inside.y + y) * kNativeW + inside.x + x];
        const uint32_t got = w()->picture[size_t(my + a.y + y) * width + mx + a.x + x];
        SCOPED_TRACE(testing::Message() << "actor at " << a.x << ", " << a.y << " pixel " << x << ", " << y);
        EXPECT_EQ(got, want);
      }
  // The native sprite shows: its ring is colour 7 on even rows and 5 on
  // odd ones, whatever lies beneath.
  const uint32_t even = native[size_t(inside.y) * kNativeW + inside.x + 2];
  // Row 1 of the ring is 0x7E, whose first set bit is column 1. Row 0 is 0x3C and starts at column
  // 2, where the even sample is taken.
  const uint32_t odd = native[size_t(inside.y + 1) * kNativeW + inside.x + 1];
  // Without this check and the loop below, the comparison above could also pass with no actor
  // drawn in either picture.
  EXPECT_NE(even, odd);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      if (ring_rows[y] >> (7 - x) & 1) {
        EXPECT_EQ(native[size_t(inside.y + y) * kNativeW + inside.x + x], y & 1 ? odd : even) << x << ", " << y;
      }
}

// Beyond the native picture the map continues from the game's metatiles:
// every pixel of the wide picture over the map shows what the native frame
// shows at a place of the same metatile. Off the map the tilemap wraps, but
// the picture takes the second pass there, which without BG2 is the
// backdrop alone.
TEST_F(Render, TheMapContinuesBeyondTheNativePicture) {
  main_screen_ = 0x15;
  capture(598, 336);
  ASSERT_TRUE(RenderWorld()) << w()->reason;
  const std::vector<uint32_t> native = native_frame();
  const int width = 598, height = 336, mx = (width - kNativeW) / 2, my = (height - kNativeH) / 2;
  // The fixture's map repeats: a pixel is known by its metatile and its
  // place inside it.
  auto key = [](int wx, int wy) { return (((wx >> 4) + 3 * (wy >> 4)) % 7) * 256 + (wy & 15) * 16 + (wx & 15); };
  // There are seven metatiles of 16 x 16 pixels. The first native pixel, at map 128, 96, belongs
  // to metatile (8 + 3 * 6) mod 7 = 5 and lands at entry 5 * 256. The entries are wider than a
  // colour, so -1 cannot be mistaken for one.
  std::vector<int64_t> seen(7 * 256, -1);
  for (int y = 0; y < kNativeH; y++)
    for (int x = 0; x < kNativeW; x++) seen[key(kCameraX + x, kCameraY + y)] = native[size_t(y) * kNativeW + x];
  // Each place of each metatile has to turn up in the native view, or pixels beyond it would be
  // held against -1.
  ASSERT_EQ(std::count(seen.begin(), seen.end(), -1), 0);

  const uint32_t *pic = w()->picture;
  // Picture column 0 is map column 128 - 171 = -43, off the map, so this pixel shows the backdrop.
  const uint32_t backdrop = pic[0];
  // Wrong pixels are counted and checked once at the end, as a bad picture could otherwise report
  // up to 598 * 336 = 200,928 failures.
  int on_map = 0, off_map = 0, wrong = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const int wx = kCameraX - mx + x, wy = kCameraY - my + y;
      const uint32_t p = pic[size_t(y) * width + x];
      if (wx < 0 || wy < 0 || wx >= 512 || wy >= 512) {
        off_map++;
        wrong += p != backdrop;
      } else {
        on_map++;
        wrong += int64_t(p) != seen[key(wx, wy)];
      }
    }
  // The view runs from map column -43 to 554, so 43 columns fall outside the map on each side.
  EXPECT_EQ(off_map, 2 * 43 * height);
  EXPECT_EQ(on_map, 512 * height);
  EXPECT_EQ(wrong, 0);
  // If a map colour equalled the backdrop, the check off the map could not tell a wrapped tile
  // from the backdrop.
  for (int64_t colour : seen) EXPECT_NE(colour, int64_t(backdrop));
}

TEST_F(Render, FrameEndRedrawsAnArmedFrameWithoutAllocating) {
  actors_ = true;
  capture(2048, 512);
  // Counting starts after the capture and stops before the checks, so allocations made by the test
  // itself stay out of the figure.
  worldtest::start_counting_allocations();
  QelWorldEndRaster(0, 225, 0);
  const size_t allocations = worldtest::stop_counting_allocations();
  EXPECT_EQ(w()->ready, 1);
  EXPECT_STREQ(w()->reason, "ready");
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(w()->visual.object_count, 3);

  capture(598, 336);
  // An unarmed frame must end with ready at 0, even though the capture itself is complete.
  w()->capture_armed = 0;
  QelWorldEndRaster(0, 225, 0);
  EXPECT_EQ(w()->ready, 0);
}

}  // namespace
