// The raster effects the wide redraw recognises, each reached through the
// whole redraw from a captured plain field changed into the effect's stock
// layout, beside a neighbour one field off that misses it (or meets the
// refusal the effect names); and the wall's band rows across a wide row.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "game/world/world_render.h"
#include "game/world/world_state.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "world_render_fixture.h"

namespace {

using namespace worldtest::render;

// The actor slot of the parallax controller: the only actor of the list,
// hidden so that it draws nothing.
constexpr uint16_t kController = 0x1000;
constexpr uint16_t kHeldBoth = 0xEA26, kVerticalOnly = 0xEAB4;
constexpr uint16_t kOne = 0x0101;  // ratio 1/1
// The held flag of the 1:1 controller lives in the layer word's high byte.
constexpr uint16_t kHeld = 0x0400;

class RenderEffects : public Render {
 public:
  void scene(uint16_t id, uint16_t layer_word, uint16_t w0, uint16_t w1, uint16_t h0, uint16_t h1) {
    publish(0x0644, id);
    publish(0x06EE, layer_word);
    publish(0x0692, w0);
    publish(0x0694, w1);
    publish(0x0696, h0);
    publish(0x0698, h1);
  }

  void controller(uint16_t handler, uint16_t h_ratio, uint16_t v_ratio) {
    publish(0x0056, kController);
    publish(0x0058, kController);
    publish(kController + 0, handler);
    publish(kController + 2, 0x0040);
    publish(kController + 4, 0);
    publish(kController + 6, 0);
    publish(kController + 0x14, h_ratio);
    publish(kController + 0x16, v_ratio);
    for (uint8_t *ram : rams()) {
      ram[kController + 0x11] = 0x20;  // hidden
      ram[kController + 0x13] = 0x10;
    }
  }

  // Line i's horizontal scroll of a BG: the camera on line 0 and every
  // `period` lines after, a few pixels off in between.
  void wave(bool bg2, int period) {
    for (int i = 0; i < kQelWorldLines; i++) {
      const uint16_t h = uint16_t(kCameraX + (i % period ? 1 + (i % period) % 5 : 0));
      (bg2 ? w()->lines[i].regs.bg2h : w()->lines[i].regs.bg1h) = h;
    }
  }

  // The published work RAM and every epoch's copy.
  std::vector<uint8_t *> rams() {
    std::vector<uint8_t *> out{w()->published_wram};
    for (QelWorldEpoch &e : w()->epochs) out.push_back(e.wram);
    return out;
  }

  // The stock wave's indirect table at $8800 pointing at the words at `e`.
  void indirect_table(uint16_t e) {
    const uint16_t second = uint16_t(e + 254);
    const uint8_t t[7] = {0xFF, uint8_t(e), uint8_t(e >> 8), 0xE0, uint8_t(second), uint8_t(second >> 8), 0};
    for (uint8_t *ram : rams()) std::memcpy(ram + 0x8800, t, sizeof t);
  }

  static void hdma_channel(DmaChannel &c, uint8_t b_address, uint16_t table) {
    c = DmaChannel{};
    c.bAdr = b_address;
    c.aAdr = table;
    c.aBank = 0x7E;
    c.indBank = 0x7E;
    c.mode = 2;
    c.indirect = true;
    c.fromB = false;
  }

  // A band table of scene 43's kind in the cartridge image: `heights`
  // rows each, every band following its scroll word at the camera.
  void band_table(const std::vector<uint16_t> &heights) {
    const uint16_t pointer = 0x9000;
    rom_[0x1CC0A] = uint8_t(pointer);
    rom_[0x1CC0B] = uint8_t(pointer >> 8);
    uint8_t *t = &rom_[0x10000 + pointer];
    const uint8_t head[5] = {0x00, 0x10, 0x7E, 0x4F, 8};
    std::memcpy(t, head, sizeof head);
    for (size_t k = 0; k < heights.size(); k++) {
      uint8_t *b = t + 5 + 8 * k;
      const uint16_t count = uint16_t(0x10000 - heights[k]), address = uint16_t(0x0720 + 2 * k);
      const uint8_t band[8] = {uint8_t(count), uint8_t(count >> 8), uint8_t(address), uint8_t(address >> 8), 0, 0, 0, 0};
      std::memcpy(b, band, sizeof band);
    }
  }
};

struct EffectCase {
  const char *what;
  std::function<void(RenderEffects &)> change;
  const char *reason;
  bool result;
};

void run(RenderEffects &t, const EffectCase &c) {
  SCOPED_TRACE(c.what);
  t.capture(kNativeW, kNativeH);
  if (c.change) c.change(t);
  EXPECT_EQ(RenderWorld(), c.result);
  EXPECT_STREQ(t.w()->reason, c.reason);
}

// ---- the wave and heat effects of the captured lines ----

TEST_F(RenderEffects, CapturedLineEffectsReachTheirWords) {
  const auto town = [](RenderEffects &t) {
    t.scene(50, 0x0085 | kHeld, 512, 256, 512, 256);
    t.controller(kHeldBoth, 0, 0);
    t.wave(false, 64);
  };
  const auto cliff = [](RenderEffects &t) {
    t.scene(29, 0x0085, 768, 512, 1536, 1536);
    t.controller(kVerticalOnly, 0, kOne);
    t.every_line([](PpuRegisterBlock &r) {
      r.bg1sc = 0x19;
      r.bg2sc = 0x11;
      r.tm = 0x17;
      r.ts = 0x12;
      r.bgmode = 0x09;
      r.cgwsel = 0x82;
      r.cgadsub = 0x41;
    });
    t.wave(false, 16);
  };
  const auto mansion = [](RenderEffects &t) {
    t.scene(233, 0x0085 | kHeld, 1024, 512, 1024, 256);
    t.controller(kHeldBoth, 0, 0);
    t.every_line([](PpuRegisterBlock &r) {
      r.bg1sc = 0x11;
      r.cgwsel = 0x02;
      r.cgadsub = 0x21;
    });
    t.wave(false, 64);
  };
  const auto desert = [](RenderEffects &t) {
    t.scene(195, 0x0085, 768, 512, 512, 512);
    t.every_line([](PpuRegisterBlock &r) { r.w12sel = 0x02; });
    t.wave(true, 64);
  };
  const auto village = [](RenderEffects &t) {
    t.scene(172, 0x0005, 512, 512, 512, 512);
    t.wave(false, 32);
  };
  const EffectCase cases[] = {
      {"the town wave", town, "ready_town_wave", true},
      {"the town wave's controller not held",
       [&](RenderEffects &t) {
         town(t);
         t.publish(0x06EE, 0x0085);
       },
       "unsupported_town_wave", false},
      {"the town wave on 16 x 16 characters",
       [&](RenderEffects &t) {
         town(t);
         t.every_line([](PpuRegisterBlock &r) { r.bgmode |= 0x10; });
       },
       "unsupported_town_wave", false},
      {"the cliff mist", cliff, "ready_cliff_mist", true},
      {"the cliff mist under a far layer that follows across",
       [&](RenderEffects &t) {
         cliff(t);
         t.controller(0xEAA3, kOne, kOne);
       },
       "ready", true},
      {"the cliff mist repeating every 32 lines",
       [&](RenderEffects &t) {
         cliff(t);
         t.wave(false, 32);
       },
       "ready", true},
      {"the water wave", [](RenderEffects &t) {
         t.scene(95, 0x0085, 512, 512, 512, 512);
         t.wave(true, 8);
       },
       "ready_water_wave", true},
      {"the water wave's layers of two sizes", [](RenderEffects &t) {
         t.scene(95, 0x0085, 512, 256, 512, 512);
         t.wave(true, 8);
       },
       "ready_legacy_raster_effect", true},
      {"the water wave of scene 91", [](RenderEffects &t) {
         t.scene(91, 0x0005, 256, 768, 1024, 512);
         t.wave(false, 8);
       },
       "ready_water_wave", true},
      {"scene 91 repeating every 16 lines", [](RenderEffects &t) {
         t.scene(91, 0x0005, 256, 768, 1024, 512);
         t.wave(false, 16);
       },
       "ready_legacy_raster_effect", true},
      {"the desert heat", desert, "ready_desert_heat", true},
      {"the desert heat without its window",
       [&](RenderEffects &t) {
         desert(t);
         t.every_line([](PpuRegisterBlock &r) { r.w12sel = 0; });
       },
       "ready_legacy_raster_effect", true},
      {"the village heat", village, "ready_village_heat", true},
      {"the village heat with its vertical scroll replayed as well",
       [&](RenderEffects &t) {
         village(t);
         for (int i = 0; i < kQelWorldLines; i++) t.w()->lines[i].regs.bg1v = uint16_t(kCameraY + (i % 32 == 7));
       },
       "ready_village_heat", true},
      {"the village heat changing its characters mid-frame",
       [&](RenderEffects &t) {
         village(t);
         t.w()->lines[200].regs.bg12nba = 0x23;
       },
       "ready_legacy_raster_effect", true},
      {"the mansion fog", mansion, "ready_mansion_fog", true},
      {"the mansion fog without its colour math",
       [&](RenderEffects &t) {
         mansion(t);
         t.every_line([](PpuRegisterBlock &r) { r.cgadsub = 0x31; });
       },
       "unsupported_mansion_fog", false},
  };
  for (const EffectCase &c : cases) run(*this, c);
}

// ---- the starfields ----

TEST_F(RenderEffects, StarfieldsReachTheirWords) {
  const auto haven = [](RenderEffects &t) {
    t.scene(230, 0x0405, 256, 512, 512, 512);
    t.every_line([](PpuRegisterBlock &r) {
      r.bg1sc = 0x11;
      r.bg2sc = 0x19;
      r.tm = 0x15;
      r.ts = 0x02;
      r.cgwsel = 2;
      r.cgadsub = 0x31;
    });
  };
  const auto tower = [](RenderEffects &t) {
    t.scene(242, 0x0405, 512, 512, 512, 512);
    t.every_line([](PpuRegisterBlock &r) {
      r.bg2sc = 0x19;
      r.cgwsel = 2;
      r.cgadsub = 0x31;
    });
    t.wave(true, 64);
  };
  const EffectCase cases[] = {
      {"the haven starfield's wave",
       [&](RenderEffects &t) {
         haven(t);
         g_kestrune_last_hdmaen = 2;
         t.wave(true, 64);
       },
       "ready_haven_starfield", true},
      {"the haven starfield's wave held still",
       [&](RenderEffects &t) {
         haven(t);
         g_kestrune_last_hdmaen = 2;
       },
       "ready", true},
      {"the haven starfield waving with no HDMA",
       [&](RenderEffects &t) {
         haven(t);
         t.wave(true, 64);
       },
       "ready", true},
      {"the comet starfield", [](RenderEffects &t) { t.comet_starfield(0); }, "ready_comet_starfield", true},
      {"the comet starfield with a sub screen",
       [](RenderEffects &t) {
         t.comet_starfield(0);
         t.every_line([](PpuRegisterBlock &r) { r.ts = 0x02; });
       },
       "ready", true},
      {"the tower starfield", tower, "ready_tower_starfield", true},
      {"the tower starfield without BG2 on either screen",
       [&](RenderEffects &t) {
         tower(t);
         t.every_line([](PpuRegisterBlock &r) { r.tm = 0x15; });
       },
       "unsupported_tower_starfield", false},
      {"the tower starfield without an authored window",
       [&](RenderEffects &t) {
         tower(t);
         t.publish(0x06DA, 200);
       },
       "unsupported_tower_starfield", false},
      {"the tower starfield's window gone on a later epoch",
       [&](RenderEffects &t) {
         tower(t);
         QelWorldState *w = t.w();
         std::memcpy(&w->epochs[1], &w->epochs[0], sizeof w->epochs[0]);
         w->epochs[1].wram[0x06DA] = 200;
         w->epochs[1].wram[0x06DB] = 0;
         w->epoch_count = 2;
         for (int l = 100; l < kQelWorldLines; l++) w->lines[l].epoch = 1;
       },
       "unsupported_authored_window", false},
  };
  for (const EffectCase &c : cases) run(*this, c);
}

// ---- the game's own wave tables ----

TEST_F(RenderEffects, WaveTablesOfWorkRamReachTheirWords) {
  // Scene 102 of the room-transition rooms with the single wave on
  // channels 6 and 7; its table words follow the captured lines.
  const auto transition = [](RenderEffects &t) {
    t.scene(102, 0x0005, 768, 512, 512, 512);
    t.every_line([](PpuRegisterBlock &r) {
      r.tm = 0x15;
      r.ts = 0;
      r.cgwsel = 0x80;
      r.cgadsub = 0xA1;
    });
    const uint16_t e = 0x8900;
    t.indirect_table(e);
    for (int i = 0; i < kQelWorldLines; i++) {
      const uint16_t h = uint16_t(kCameraX + (i % 8 ? 3 : 0));
      if (i <= 222) t.publish(e + 2u * i, h);
      t.w()->lines[i].regs.bg1h = t.w()->lines[i].regs.bg2h = uint16_t(kCameraX + (std::min(i, 222) % 8 ? 3 : 0));
    }
    hdma_channel(g_snes->dma->channel[6], 0x0D, 0x8800);
    hdma_channel(g_snes->dma->channel[7], 0x0F, 0x8800);
    g_kestrune_last_hdmaen = 0xC0;
  };
  // Scene 245's victory: channel 1 alone reading the second table, which
  // the compose point left holding four runs the epoch no longer shows.
  const auto victory = [](RenderEffects &t) {
    t.scene(245, 0x0405, 512, 512, 512, 512);
    t.indirect_table(0x8900);
    hdma_channel(g_snes->dma->channel[1], 0x0F, 0x8A00);
    g_kestrune_last_hdmaen = 2;
    for (int k = 0; k < 4; k++) {
      uint8_t *entry = t.w()->published_wram + 0x8A00 + 3 * k;
      entry[0] = 0xC0;
      entry[1] = 0x00;
      entry[2] = 0x8B;
    }
  };
  const EffectCase cases[] = {
      {"the stock transition wave", transition, "ready_stock_transition_wave", true},
      {"the transition wave's table not enabled",
       [&](RenderEffects &t) {
         transition(t);
         g_kestrune_last_hdmaen = 0;
       },
       "ready_legacy_raster_effect", true},
      {"the transition wave in a room of another size",
       [&](RenderEffects &t) {
         transition(t);
         t.publish(0x0692, 1024);
       },
       "ready_legacy_raster_effect", true},
      {"the tower victory setup", victory, "ready_tower_victory_setup", true},
      {"the victory table already in the epoch",
       [&](RenderEffects &t) {
         victory(t);
         t.w()->epochs[0].wram[0x8A00] = 0xC0;
       },
       "unsupported_tower_starfield", false},
      {"the victory frame with a line of another BG1 scroll",
       [&](RenderEffects &t) {
         victory(t);
         t.w()->lines[40].regs.bg1h = kCameraX + 1024;
       },
       "unsupported_tower_starfield", false},
      {"the victory frame with BG2 off by a whole 1,024",
       [&](RenderEffects &t) {
         victory(t);
         t.w()->lines[40].regs.bg2h = kCameraX + 1024;
       },
       "ready_tower_victory_setup", true},
  };
  for (const EffectCase &c : cases) run(*this, c);
}

// ---- the authored window pan, the band plane and the words before any ----

TEST_F(RenderEffects, PanBandsAndFieldWordsReachTheirWords) {
  const auto bands = [](RenderEffects &t, std::vector<uint16_t> heights) {
    t.scene(43, 0x0005, 512, 512, 512, 512);
    t.band_table(heights);
  };
  const EffectCase cases[] = {
      // A window below the camera's top cannot hold the view: it pans.
      {"the authored window pan", [](RenderEffects &t) { t.publish(0x06D8, 256); }, "ready_authored_window_pan",
       true},
      {"an authored window that holds the view", [](RenderEffects &t) { t.publish(0x06D8, 0); }, "ready", true},
      {"the band plane of ten bands",
       [&](RenderEffects &t) { bands(t, {48, 48, 48, 48, 48, 48, 48, 48, 48, 80}); }, "ready_band_plane", true},
      {"nine bands without a flat head", [&](RenderEffects &t) { bands(t, {48, 48, 48, 48, 48, 48, 48, 48, 128}); },
       "ready", true},
      {"ten bands short of the total height",
       [&](RenderEffects &t) { bands(t, {48, 48, 48, 48, 48, 48, 48, 48, 48, 48}); }, "ready", true},
      {"the adrift ocean", [](RenderEffects &t) { t.scene(47, 0x0005, 256, 512, 256, 512); }, "ready", true},
      {"the adrift ocean on a taller map", [](RenderEffects &t) { t.scene(47, 0x0005, 256, 512, 512, 512); },
       "unsupported_adrift_ocean", false},
      // Scene 228's room is the native view on 512 x 512 layers; a row
      // drawn from an epoch whose map is another size has no room.
      {"a bounded room", [](RenderEffects &t) { t.publish(0x0644, 228); }, "ready", true},
      {"a bounded room gone on a later epoch",
       [](RenderEffects &t) {
         t.publish(0x0644, 228);
         QelWorldState *w = t.w();
         std::memcpy(&w->epochs[1], &w->epochs[0], sizeof w->epochs[0]);
         w->epochs[1].wram[0x0693] = 0x01;  // $0692 = 256
         w->epoch_count = 2;
         for (int l = 100; l < kQelWorldLines; l++) w->lines[l].epoch = 1;
       },
       "unsupported_room_window", false},
      {"a story-sky field", [](RenderEffects &t) { t.w()->story_sky_field = 1; }, "ready_story_sky_field", true},
      {"a restored actor field",
       [](RenderEffects &t) {
         t.w()->actor_field = 1;
         t.w()->restored_actors = 1;
       },
       "ready_restored_actor_field", true},
      {"scene 85 keeps its raster effect plain",
       [](RenderEffects &t) {
         t.publish(0x0644, 85);
         t.w()->lines[150].regs.bg1v = kCameraY + 2;
       },
       "ready", true},
      {"scene 86 does not", [](RenderEffects &t) {
         t.publish(0x0644, 86);
         t.w()->lines[150].regs.bg1v = kCameraY + 2;
       },
       "ready_legacy_raster_effect", true},
  };
  for (const EffectCase &c : cases) run(*this, c);
}

// ---- the wall ----

// The wall's bands across a wide row: each band takes its scroll at the
// camera plus the band's own shift between the camera and the view's x, so
// a band at the camera's pace continues the native line and a slower one
// lags. Camera (128, 96) in a 598 x 336 picture: mx 171, view x -43.
TEST_F(RenderEffects, WallBandsShiftByTheirOwnRatio) {
  QelWorldState *rec = w();
  still_lines();
  rec->bands.controller = QelParallaxController{0, kOne, 0, 1, 1};
  QelParallaxBands &wall = rec->bands.wall;
  wall.valid = 1;
  wall.scene = 130;
  wall.camera_x = kCameraX;
  wall.layer_width = 256;
  wall.total_height = 768;
  wall.scale = 1;
  wall.band_count = 3;
  // Rows 0..199 at the camera's pace (16/1 in sixteenths), 200..399 at
  // half of it, 400..767 at a quarter; bases in sixteenths.
  wall.bands[0] = {0, 200, 0x0110, 16 * 5};
  wall.bands[1] = {200, 400, 0x0108, 16 * 40};
  wall.bands[2] = {400, 768, 0x0104, 16 * 300};

  QelRenderFrame f = wide_frame(130);
  struct Case {
    const char *what;
    int n, x0;
    int32_t h;
  } cases[] = {
      // V + 1 = 96 + n + 1. At the camera's pace the shift is view x -
      // camera x = -mx: the native line continued.
      {"a native row in the fast band", 10, 0, 5 - 171},
      {"the second chunk of that row", 10, 224, 5 + 224 - 171},
      {"above the picture", -50, 0, 5 - 171},
      // Half pace: floor(floor(-43 x 8) / 16) - 128 x 8 / 16 = -22 - 64.
      {"a native row in the half band", 150, 0, 40 - 86},
      // Quarter pace: floor(-172 / 16) - 128 x 4 / 16 = -11 - 32.
      {"below the picture in the quarter band", 310, 448, 300 + 448 - 43},
      // Row -3 lies in no band: the controller's rule stands (ratio 0:
      // fixed across).
      {"above the wall", -100, 0, 128},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int l = std::clamp(c.n, 0, kNativeH - 1) + 1;
    int32_t h = 0, v = 0;
    QelRenderRowScroll(&f, 1, c.n, c.x0, rec->lines[l].regs, &h, &v);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(v, kCameraY + c.n) << "the wall follows the view down";
  }
  // World layer 0 takes none of it.
  int32_t h = 0, v = 0;
  QelRenderRowScroll(&f, 0, 150, 0, rec->lines[151].regs, &h, &v);
  EXPECT_EQ(h, kCameraX - 171);
}

}  // namespace
