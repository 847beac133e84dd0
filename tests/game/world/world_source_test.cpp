// The scene source: how far the scene on screen has a layout the wide view
// (world mode) or the preview knows, and the key that names that layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "game/world/world_classify.h"
#include "game/world/world_services.h"
#include "runtime/switches/switches.h"
#include "snes/ppu/ppu.h"

namespace {

// Builds a synthetic scene in work RAM and picture-unit registers, spoils single details of it and
// checks which support level the wide-view reader and the preview reader give. The fixture writes
// a good field before each test; a test may then change words or registers and calls World or
// Preview, which return the filled record and leave the reader's own result in last_ok_. At level
// 4 the record carries a layout key, which the tests work out again with their own hash. Words go
// into RAM low byte first, as the 65816 stores them.
void Put(uint8_t *wram, uint32_t address, uint16_t v) {
  wram[address] = uint8_t(v);
  wram[address + 1] = uint8_t(v >> 8);
}

// The members are public because the case table's lambdas reach them through a plain Source
// pointer, which protected access would not allow from a derived test class.
class Source : public ::testing::Test {
 public:
  void SetUp() override {
    // The variable has to go before the reload, so that the switches are read again without it.
    unsetenv("QEL_WORLD_SURVEY_SCENE");
    switches_reload();
    Field();
  }
  void TearDown() override { switches_reload(); }

  // Scene 12, a two-layer field: world layer 0 is BG1 with a 512 x 256 map
  // and its tilemap at $1000, world layer 1 is BG2 with 256 x 512 at $1800;
  // both take their characters from $2000. Camera at (100, 20).
  void Field() {
    // Everything is cleared first, so calling this again inside a test wipes out whatever an
    // earlier case changed.
    std::fill(ram_.begin(), ram_.end(), 0);
    *ppu_ = Ppu{};
    Put(w(), 0x0644, 12);
    Put(w(), 0x0AD4, 2);
    Put(w(), 0x068A, 100);
    Put(w(), 0x068E, 20);
    Put(w(), 0x06EE, 0x0005);
    Put(w(), 0x0692, 512);
    Put(w(), 0x0696, 256);
    // In these layouts this word equals width x height / 256: 512 x 256 / 256 = 512. The 1024 x
    // 1024 scene further down has 4096 by the same sum.
    Put(w(), 0x069A, 512);
    Put(w(), 0x069E, 0xA000);
    Put(w(), 0x06AE, 0x2000);
    Put(w(), 0x06BE, 0x1000);
    // Layer 1 keeps each value two bytes after layer 0's: width at $0692 and $0694, height at
    // $0696 and $0698, and so on to the tilemap at $06BE and $06C0.
    Put(w(), 0x0694, 256);
    Put(w(), 0x0698, 512);
    Put(w(), 0x069C, 512);
    Put(w(), 0x06A0, 0xC000);
    Put(w(), 0x06B0, 0x2800);
    Put(w(), 0x06C0, 0x1800);
    // The low three bits select mode 1; bit 3 is the BG3 priority bit. The mode 3 case uses 0x0B,
    // which keeps that bit and changes the mode alone.
    ppu_->r.bgmode = 0x09;
    ppu_->r.bg1sc = 0x11;
    ppu_->r.bg2sc = 0x19;
    ppu_->r.bg12nba = 0x22;
    ppu_->r.tm = 0x17;
  }

  QelSceneSource World(bool flag = false, uint32_t size = 131072) {
    QelSceneSource s;
    // Filled with 0xCC so that a field the reader leaves unwritten shows up as garbage instead of
    // a lucky zero.
    std::memset(&s, 0xCC, sizeof s);
    last_ok_ = QelSceneViewReadWorldSource(w(), size, ppu_.get(), flag, &s);
    return s;
  }
  QelSceneSource Preview(bool flag = false) {
    QelSceneSource s;
    std::memset(&s, 0xCC, sizeof s);
    last_ok_ = QelSceneViewReadSource(w(), 131072, ppu_.get(), flag, &s);
    return s;
  }

  uint8_t *w() { return ram_.data(); }
  std::vector<uint8_t> ram_ = std::vector<uint8_t>(131072);
  std::unique_ptr<Ppu> ppu_ = std::make_unique<Ppu>();
  bool last_ok_ = false;
};

// Mixes one whole 32-bit word per step, not one byte, with unsigned wrap-around. The order of the
// words counts, so swapping the two layers gives another key.
uint32_t Fnv1a(std::initializer_list<uint32_t> values) {
  uint32_t h = 2166136261u;
  for (uint32_t v : values) {
    h ^= v;
    h *= 16777619u;
  }
  return h;
}

TEST_F(Source, KnownFieldReachesLevelFourWithItsKey) {
  const QelSceneSource s = World();
  EXPECT_TRUE(last_ok_);
  EXPECT_EQ(s.support, 4);
  EXPECT_EQ(s.scene_id, 12);
  EXPECT_EQ(s.scene_word2, 2);
  EXPECT_EQ(s.camera_x, 100);
  EXPECT_EQ(s.camera_y, 20);
  EXPECT_EQ(s.map_w, 512);
  EXPECT_EQ(s.map_h, 256);
  EXPECT_EQ(s.secondary_absent, 0);
  // Layer 0 (BG1): 512, 256, $A000 = 40960, $2000 = 8192, (BG1SC $11 & $FC)
  // << 8 = $1000 = 4096, index 0, character nibble 2 x 4096 = 8192. Layer 1
  // (BG2): 256, 512, $C000 = 49152, $2800 = 10240, ($19 & $FC) << 8 = $1800 =
  // 6144, index 1, nibble 2 x 4096 = 8192. FNV-1a of these fourteen words,
  // worked out beside the code, is $38A939D4.
  const uint32_t key = Fnv1a({512, 256, 40960, 8192, 4096, 0, 8192, 256, 512, 49152, 10240, 6144, 1, 8192});
  // The fixed number guards the helper itself: a mistake made alike here and in the reader would
  // still miss it.
  EXPECT_EQ(key, 0x38A939D4u);
  EXPECT_EQ(s.layout_key, key);
  // The preview knows scene 12 as well, and gives the same key.
  const QelSceneSource p = Preview();
  EXPECT_TRUE(last_ok_);
  EXPECT_EQ(p.support, 4);
  EXPECT_EQ(p.layout_key, key);
}

TEST_F(Source, KeyFollowsTheLayerThatIsWorldLayerZero) {
  // The same maps with BG2 as world layer 0.
  Put(w(), 0x06EE, 0x0085);
  Put(w(), 0x06BE, 0x1800);
  Put(w(), 0x06C0, 0x1000);
  // BG1 keeps character nibble 2 and BG2 gets 5, so a reader that takes the nibble by world layer
  // instead of by background gives a different key. World layer 0 is now BG2, hence 5 x 4096 =
  // 20480 in the first half of the key.
  ppu_->r.bg12nba = 0x52;
  const QelSceneSource s = World();
  EXPECT_EQ(s.support, 4);
  const uint32_t key = Fnv1a({512, 256, 40960, 8192, 6144, 1, 5 * 4096, 256, 512, 49152, 10240, 4096, 0, 2 * 4096});
  EXPECT_EQ(s.layout_key, key);
}

TEST_F(Source, SupportLevels) {
  struct Case {
    const char *what;
    void (*spoil)(Source *);
    int world, preview;
  };
  // The camera cases follow from the 512 x 256 map. The wide view accepts x from -128 to 512 - 128
  // = 384 and y up to 256 - 96 = 160. The preview needs the whole 256 x 224 screen inside the map,
  // so it ends at x = 256 and y = 32.
  const Case cases[] = {
      {"known field", [](Source *) {}, 4, 4},
      {"scene 9, no visual objects", [](Source *t) { Put(t->w(), 0x0644, 9); }, 1, 1},
      {"scene 2, not in the preview", [](Source *t) { Put(t->w(), 0x0644, 2); }, 4, 1},
      {"scene 1", [](Source *t) { Put(t->w(), 0x0644, 1); }, 4, 4},
      {"mode 3", [](Source *t) { t->ppu_->r.bgmode = 0x0B; }, 3, 3},
      {"layer flag $06EF bit 3", [](Source *t) { t->w()[0x06EF] = 0x08; }, 3, 3},
      {"layer-0 width 600", [](Source *t) { Put(t->w(), 0x0692, 600); }, 3, 3},
      {"layer-0 byte map elsewhere", [](Source *t) { Put(t->w(), 0x069E, 0xA100); }, 3, 3},
      {"layer-0 tile table elsewhere", [](Source *t) { Put(t->w(), 0x06AE, 0x2100); }, 3, 3},
      {"layer-0 map bytes off", [](Source *t) { Put(t->w(), 0x069A, 256); }, 3, 3},
      {"layer-0 16 x 16 characters", [](Source *t) { t->ppu_->r.bgmode |= 0x10; }, 3, 3},
      {"layer-0 tilemap 64 wide", [](Source *t) { t->ppu_->r.bg1sc = 0x13; }, 3, 3},
      {"layer-0 tilemap elsewhere", [](Source *t) { Put(t->w(), 0x06BE, 0x1400); }, 3, 3},
      {"layer-1 byte map elsewhere", [](Source *t) { Put(t->w(), 0x06A0, 0xA000); }, 3, 3},
      {"layer-1 height 0", [](Source *t) { Put(t->w(), 0x0698, 0); Put(t->w(), 0x069C, 0); }, 3, 3},
      {"layer-1 16 x 16 characters", [](Source *t) { t->ppu_->r.bgmode |= 0x20; }, 3, 3},
      {"layer-1 tilemap elsewhere", [](Source *t) { Put(t->w(), 0x06C0, 0x1C00); }, 3, 3},
      {"camera x 300", [](Source *t) { Put(t->w(), 0x068A, 300); }, 4, 3},
      {"camera x 385", [](Source *t) { Put(t->w(), 0x068A, 385); }, 3, 3},
      {"camera x -128", [](Source *t) { Put(t->w(), 0x068A, uint16_t(-128)); }, 4, 3},
      {"camera x -129", [](Source *t) { Put(t->w(), 0x068A, uint16_t(-129)); }, 3, 3},
      {"camera y 160", [](Source *t) { Put(t->w(), 0x068E, 160); }, 4, 3},
      {"camera y 161", [](Source *t) { Put(t->w(), 0x068E, 161); }, 3, 3},
      {"camera (256, 32)", [](Source *t) { Put(t->w(), 0x068A, 256); Put(t->w(), 0x068E, 32); }, 4, 4},
  };
  for (const Case &c : cases) {
    Field();
    c.spoil(this);
    const QelSceneSource s = World();
    EXPECT_EQ(s.support, c.world) << c.what << " (world)";
    // Without the flag, only level 4 counts as success. This has to be checked before Preview
    // runs, because that call overwrites last_ok_.
    EXPECT_EQ(last_ok_, c.world == 4) << c.what << " (world)";
    if (s.support < 4) EXPECT_EQ(s.layout_key, 0u) << c.what;
    const QelSceneSource p = Preview();
    EXPECT_EQ(p.support, c.preview) << c.what << " (preview)";
  }
}

// With the flag set, a known scene succeeds at level 2 and the layout is not looked at, so no key
// is made.
TEST_F(Source, FlagStopsAtTheSceneCheck) {
  ppu_->r.bgmode = 0x0B;  // would stop at level 3
  const QelSceneSource s = World(true);
  EXPECT_TRUE(last_ok_);
  EXPECT_EQ(s.support, 2);
  EXPECT_EQ(s.scene_id, 12);
  EXPECT_EQ(s.layout_key, 0u);
  // An unlisted scene fails even with the flag: level 1 and a false result.
  Put(w(), 0x0644, 9);
  EXPECT_EQ(World(true).support, 1);
  EXPECT_FALSE(last_ok_);
}

TEST_F(Source, ShortOrMissingInputsLeaveAnEmptySource) {
  // One byte short of the full 128 KiB of work RAM. The zeros expected below must come from the
  // reader, since World filled the record with 0xCC.
  const QelSceneSource s = World(false, 131071);
  EXPECT_FALSE(last_ok_);
  EXPECT_EQ(s.support, 0);
  EXPECT_EQ(s.scene_id, 0);
  EXPECT_EQ(s.camera_x, 0);
  QelSceneSource t;
  std::memset(&t, 0xCC, sizeof t);
  EXPECT_FALSE(QelSceneViewReadWorldSource(w(), 131072, nullptr, false, &t));
  EXPECT_EQ(t.support, 0);
  EXPECT_EQ(t.scene_id, 0);
}

TEST_F(Source, PyramidSceneMayLackItsSecondLayer) {
  // Scene 204: one 1024 x 1024 layer on BG1, BG2 nowhere on screen.
  Put(w(), 0x0644, 204);
  Put(w(), 0x068A, 0);
  Put(w(), 0x068E, 0);
  Put(w(), 0x0692, 1024);
  Put(w(), 0x0696, 1024);
  Put(w(), 0x069A, 4 * 1024);
  Put(w(), 0x0694, 0);
  Put(w(), 0x0698, 0);
  Put(w(), 0x069C, 0);
  // Bit 1, BG2, is clear on the main screen, and Field left the sub screen empty, so the missing
  // second layer is accepted.
  ppu_->r.tm = 0x15;
  QelSceneSource s = World();
  EXPECT_EQ(s.support, 4);
  EXPECT_EQ(s.secondary_absent, 1);
  // With BG2 on the sub screen the second layer must be there.
  ppu_->r.ts = 0x02;
  s = World();
  EXPECT_EQ(s.support, 3);
  EXPECT_EQ(s.secondary_absent, 0);
}

}  // namespace
