// Scene classification: plates, the world map's mode split, the actor
// fields, mosaic layouts with their room tests, windows and the single-layer
// scenes. Every fixture below is a layout of the stock game written out by
// hand; each is checked to pass, and then with each field it pins moved
// off by a little, to fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/world/world_classify.h"
#include "game/world/world_state.h"
#include "runtime/regio/regio.h"
#include "runtime/switches/switches.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

// Everything a layout pins, with the values every stock field frame shares.
struct Frame {
  uint16_t scene = 0;
  // Bit 0x0080 marks BG2 as world layer 0, and with it clear BG1 is. So 0x0085 and 0x0485 are
  // BG2-first layouts, 0x0005 and 0x0405 BG1-first ones.
  uint16_t layer = 0;  // $06EE
  // The defaults are full brightness with no forced blank, mode 1 with the BG3 priority bit (0x08)
  // set, and no mosaic. In MOSAIC the high nibble is the block size and the low nibble the layer
  // enables, so 0x43 is size 4 on BG1 and BG2.
  uint8_t inidisp = 0x0F, bgmode = 0x09, mosaic = 0x00;
  uint8_t bg1sc = 0x11, bg2sc = 0x19, bg3sc = 0x78, bg12nba = 0x22, bg34nba = 0x06, setini = 0;
  // Apply splits this word byte by byte: 0x00228800 gives W12SEL 0x00, W34SEL 0x88, WOBJSEL 0x22
  // and 0x00 for the byte after.
  uint32_t windows = 0;  // W12SEL, W34SEL, WOBJSEL, the byte after; low first
  uint8_t tm = 0, ts = 0, cgwsel = 0, cgadsub = 0, hdma = 0;
  uint16_t w0 = 0, w1 = 0, h0 = 0, h1 = 0;  // $0692, $0694, $0696, $0698
  // Extra work RAM words as address and value. F::Word0 to F::Word5 pick them by position, so the
  // order of this list decides what a failure message's "word 2" refers to.
  std::vector<std::pair<uint32_t, uint16_t>> words = {};
};

// The order is part of the contract: Name indexes its table with the enumerator's value, and Word0
// to Word5 must stay consecutive because Off and RoomTestRows do arithmetic on them.
enum class F {
  Scene, Layer, Inidisp, Bgmode, Mosaic, Bg1sc, Bg2sc, Bg3sc, Bg12nba, Bg34nba, Setini, Windows,
  Tm, Ts, Cgwsel, Cgadsub, Hdma, W0, W1, H0, H1, Word0, Word1, Word2, Word3, Word4, Word5,
};

const char *Name(F f) {
  // One entry for each enumerator of F, in the same order. A field added to F in the middle needs
  // its name at the same place here, or later failures are reported under the wrong register.
  static const char *const kNames[] = {"scene", "$06EE",   "INIDISP", "BGMODE", "MOSAIC", "BG1SC", "BG2SC",
                                       "BG3SC", "BG12NBA", "BG34NBA", "SETINI", "windows", "TM",   "TS",
                                       "CGWSEL", "CGADSUB", "HDMA",  "$0692",  "$0694",  "$0696", "$0698",
                                       "word 0", "word 1", "word 2", "word 3", "word 4", "word 5"};
  return kNames[int(f)];
}

// The frame with one field moved off its value. The moves are chosen so that
// no moved value lands on another accepted alternative of the stock rows.
Frame Off(Frame f, F field) {
  switch (field) {
    // A step of 1 would often reach a scene with an equal layout: 206 and 207 are both 1536 by
    // 1024, and so would both pass. A step of 2 may still reach a listed scene, but then other
    // fields disagree, as with 206 and 208 (1536 by 1280).
    case F::Scene: f.scene += 2; break;
    // Leaves bit 0x0080 alone, so the choice of world layer 0 survives this move. Tests that
    // depend on that choice set the layer word by hand.
    case F::Layer: f.layer ^= 0x0020; break;
    // Sets forced blank and keeps the brightness.
    case F::Inidisp: f.inidisp |= 0x80; break;
    // Flips the BG3 priority bit and not the mode number: 0x09 becomes 0x01, still mode 1. A test
    // that accepts any mode 1 frame needs a different spoiled value.
    case F::Bgmode: f.bgmode ^= 0x08; break;
    // Flips BG1's mosaic enable and keeps the block size, so 0x43 becomes 0x42 and 0x00 becomes
    // 0x01.
    case F::Mosaic: f.mosaic ^= 0x01; break;
    case F::Bg1sc: f.bg1sc ^= 0x20; break;
    case F::Bg2sc: f.bg2sc ^= 0x20; break;
    case F::Bg3sc: f.bg3sc ^= 0x20; break;
    case F::Bg12nba: f.bg12nba ^= 0x20; break;
    case F::Bg34nba: f.bg34nba ^= 0x20; break;
    // This is the sprite interlace bit, separate from the latched interlace flag that tests set on
    // the picture unit.
    case F::Setini: f.setini |= 0x02; break;
    // Bit 5 of W12SEL, window 1's enable for BG2. A select of 0x33 drops to 0x13, while an empty
    // one gains a BG2 window.
    case F::Windows: f.windows ^= 0x20; break;
    case F::Tm: f.tm ^= 0x20; break;
    case F::Ts: f.ts ^= 0x20; break;
    case F::Cgwsel: f.cgwsel ^= 0x20; break;
    case F::Cgadsub: f.cgadsub ^= 0x20; break;
    case F::Hdma: f.hdma ^= 0x20; break;
    // One screen width of 256 pixels. The four sizes move alone, so a row cannot turn into another
    // row that differs in two of them.
    case F::W0: f.w0 += 256; break;
    case F::W1: f.w1 += 256; break;
    case F::H0: f.h0 += 256; break;
    case F::H1: f.h1 += 256; break;
    // Handles Word0 to Word5 by their distance from Word0. The bounds-checked at() throws when a
    // test asks for a word the frame does not list, rather than writing past the vector. The flip
    // turns 256 into 0 and 0 into 256.
    default: f.words.at(int(field) - int(F::Word0)).second ^= 0x0100; break;
  }
  return f;
}

// Stores low byte first, as the console's CPU does. The address is an offset into work RAM, and
// address + 1 must lie inside it too.
void Put(uint8_t *wram, uint32_t address, uint16_t v) {
  wram[address] = uint8_t(v);
  wram[address + 1] = uint8_t(v >> 8);
}

// A machine whose picture unit and work RAM the fixtures are written into;
// the world record, the globals and the last HDMA enable are put back after.
class Classify : public ::testing::Test {
 public:
  void SetUp() override {
    *saved_ = *QelWorldStateRecord();
    saved_hdma_ = g_kestrune_last_hdmaen;
    saved_snes_ = g_snes;
    saved_ppu_ = g_ppu;
    machine_ = snes_init(ram_.data());
    // The globals are saved before this check because a fatal failure here leaves SetUp early, yet
    // googletest still runs TearDown, which writes them back.
    ASSERT_NE(machine_, nullptr);
    g_snes = machine_;
    g_ppu = machine_->ppu;
    ppu_ = machine_->ppu;
    // Both switches are cleared so that a value set in the developer's shell cannot change what
    // the tests see.
    unsetenv("QEL_WORLD_MAP_SPLIT");
    unsetenv("QEL_WORLD_SURVEY_SCENE");
    switches_reload();
    // A remembered layout can make StockActorFieldLayout accept a frame that is in no row, so one
    // left by earlier code would let a spoiled fixture pass.
    std::memset(&QelWorldStateRecord()->last_ready, 0, sizeof(QelWorldLastReady));
  }
  void TearDown() override {
    unsetenv("QEL_WORLD_MAP_SPLIT");
    unsetenv("QEL_WORLD_SURVEY_SCENE");
    switches_reload();
    // The globals are pointed back first, so they do not refer to the machine once it is freed.
    g_snes = saved_snes_;
    g_ppu = saved_ppu_;
    snes_free(machine_);
    g_kestrune_last_hdmaen = saved_hdma_;
    *QelWorldStateRecord() = *saved_;
  }

  uint8_t *wram() { return ram_.data(); }

  // Writes the frame into the registers and work RAM, starting from zero.
  void Apply(const Frame &f) {
    // Clearing everything removes words put there by the previous fixture, such as $0642. Anything
    // a test sets outside Frame, like TMW or interlace, must therefore be set after Apply.
    std::fill(ram_.begin(), ram_.end(), 0);
    ppu_->r = PpuRegisterBlock{};
    // The interlace latch lives outside the register block, so resetting the block does not clear
    // it.
    ppu_->interlace = 0;
    PpuRegisterBlock &r = ppu_->r;
    r.inidisp = f.inidisp;
    r.bgmode = f.bgmode;
    r.mosaic = f.mosaic;
    r.bg1sc = f.bg1sc;
    r.bg2sc = f.bg2sc;
    r.bg3sc = f.bg3sc;
    r.bg12nba = f.bg12nba;
    r.bg34nba = f.bg34nba;
    r.setini = f.setini;
    r.w12sel = uint8_t(f.windows);
    r.w34sel = uint8_t(f.windows >> 8);
    r.wobjsel = uint8_t(f.windows >> 16);
    r.reserved = uint8_t(f.windows >> 24);
    r.tm = f.tm;
    r.ts = f.ts;
    r.cgwsel = f.cgwsel;
    r.cgadsub = f.cgadsub;
    // The HDMA enable is a global and not part of the picture unit's registers, which is why the
    // fixture saves and restores it separately.
    g_kestrune_last_hdmaen = f.hdma;
    Put(wram(), 0x0644, f.scene);
    Put(wram(), 0x06EE, f.layer);
    Put(wram(), 0x0692, f.w0);
    Put(wram(), 0x0694, f.w1);
    Put(wram(), 0x0696, f.h0);
    Put(wram(), 0x0698, f.h1);
    // Written last, so an entry here wins over a fixed field that shares its address.
    for (auto [address, value] : f.words) Put(wram(), address, value);
  }

  // The fixture passes, and fails with each of `fields` moved off.
  template <class Test>
  void PassesAndNeighboursFail(const std::string &label, const Frame &f, const std::vector<F> &fields, Test test) {
    // The unspoiled frame is checked first. Without that, a fixture with a typing mistake would
    // fail every neighbour check for the wrong reason and look correct.
    Apply(f);
    EXPECT_TRUE(test()) << label;
    for (F field : fields) {
      // Off works on a copy of the original frame, so the moves do not add up and a wrong result
      // points at one field. The test callable takes no arguments and reads the picture unit and
      // work RAM as Apply left them.
      Apply(Off(f, field));
      EXPECT_FALSE(test()) << label << " with " << Name(field) << " off";
    }
  }

  // Owned by the fixture and handed to snes_init in SetUp, so the machine and the tests work on
  // the same bytes. It must outlive the machine, which TearDown frees.
  std::vector<uint8_t> ram_ = std::vector<uint8_t>(kSnesWramSize);
  Snes *machine_ = nullptr;
  Ppu *ppu_ = nullptr;
  Snes *saved_snes_ = nullptr;
  Ppu *saved_ppu_ = nullptr;
  uint8_t saved_hdma_ = 0;
  // A full copy of the world record, needed because tests overwrite last_ready, published_wram and
  // captured_wram in place.
  std::unique_ptr<QelWorldState> saved_ = std::make_unique<QelWorldState>();
};

// ---- plates ----

struct PlateCase {
  // The text QelWorldPlate is expected to return, compared by content and not by pointer.
  const char *reason;
  Frame frame;
  std::vector<F> any;  // fields the row leaves free
};

TEST_F(Classify, EveryPlateRowIsItsPlateAndNoNeighbourIs) {
  const char *modal = "ready_stock_modal_plate", *ending = "ready_stock_ending_plate",
             *opening = "ready_stock_opening_plate";
  // Fields not named in a row keep Frame's defaults, so BG3SC is 0x78 wherever it is not given and
  // windows are 0. Changing a default there changes these rows too.
  const std::vector<PlateCase> cases = {
      {modal, {.scene = 255, .layer = 0x0085, .mosaic = 0x03, .bg1sc = 0x04, .bg2sc = 0x0C, .tm = 0x17, .ts = 0x00,
               .cgwsel = 0x80, .cgadsub = 0x00, .hdma = 0x06}, {}},
      {modal, {.scene = 255, .layer = 0x0085, .mosaic = 0x00, .bg1sc = 0x00, .bg2sc = 0x0C, .tm = 0x17, .ts = 0x00,
               .cgwsel = 0x80, .cgadsub = 0x00, .hdma = 0x06}, {}},
      {modal, {.scene = 253, .layer = 0x0085, .mosaic = 0xF3, .bg1sc = 0x08, .bg2sc = 0x0C, .tm = 0x13, .ts = 0x11,
               .cgwsel = 0x82, .cgadsub = 0x02, .hdma = 0x02}, {}},
      {modal, {.scene = 253, .layer = 0x0085, .mosaic = 0x00, .bg1sc = 0x08, .bg2sc = 0x0C, .tm = 0x13, .ts = 0x11,
               .cgwsel = 0x82, .cgadsub = 0x02, .hdma = 0x02}, {}},
      {ending, {.scene = 247, .layer = 0x0401, .bg1sc = 0x11, .bg2sc = 0x18, .bg3sc = 0x7A, .windows = 0x33,
                .tm = 0x17, .ts = 0x02, .cgwsel = 0x02, .cgadsub = 0x83, .hdma = 0x40}, {F::Hdma}},
      {ending, {.scene = 247, .layer = 0x0401, .bg1sc = 0x11, .bg2sc = 0x18, .bg3sc = 0x78, .windows = 0x33,
                .tm = 0x00, .ts = 0x00, .cgwsel = 0x02, .cgadsub = 0x01}, {F::Hdma}},
      {ending, {.scene = 144, .layer = 0x0001, .bg1sc = 0x11, .bg2sc = 0x18, .tm = 0x17, .ts = 0x02, .cgwsel = 0x02,
                .cgadsub = 0x41, .hdma = 0x12}, {F::Hdma}},
      {ending, {.scene = 137, .layer = 0x0005, .bg1sc = 0x11, .bg2sc = 0x19, .tm = 0x11, .ts = 0x04, .cgwsel = 0x82,
                .cgadsub = 0x01}, {F::Hdma}},
      {opening, {.scene = 251, .layer = 0x0085, .bg1sc = 0x19, .bg2sc = 0x11, .tm = 0x10, .ts = 0x00,
                 .cgwsel = 0x80, .cgadsub = 0x00}, {F::Hdma}},
      {opening, {.scene = 250, .layer = 0x0005, .bg1sc = 0x11, .bg2sc = 0x19, .windows = 0x00228800, .tm = 0x01,
                 .ts = 0x04, .cgwsel = 0x82, .cgadsub = 0x41, .hdma = 0x0E}, {}},
      {opening, {.scene = 252, .layer = 0x0080, .bg1sc = 0x18, .bg2sc = 0x10, .tm = 0x16, .ts = 0x00,
                 .cgwsel = 0x80, .cgadsub = 0x03}, {F::Hdma}},
      {opening, {.scene = 143, .layer = 0x1005, .bg1sc = 0x11, .bg2sc = 0x19, .tm = 0x11, .ts = 0x01,
                 .cgwsel = 0x82, .cgadsub = 0x10}, {F::Hdma}},
      {opening, {.scene = 142, .layer = 0x1005, .bg1sc = 0x11, .bg2sc = 0x19, .tm = 0x13, .ts = 0x03,
                 .cgwsel = 0x82, .cgadsub = 0x10}, {F::Hdma}},
      {opening, {.scene = 142, .layer = 0x1005, .bg1sc = 0x11, .bg2sc = 0x19, .tm = 0x13, .ts = 0x03,
                 .cgwsel = 0x80, .cgadsub = 0x81}, {F::Hdma}},
  };
  // Every register field and the two scene words are listed; the room sizes are not, since no
  // plate row states them.
  const std::vector<F> pinned = {F::Scene, F::Layer, F::Inidisp, F::Bgmode, F::Mosaic, F::Bg1sc, F::Bg2sc, F::Bg3sc,
                                 F::Bg12nba, F::Bg34nba, F::Setini, F::Windows, F::Tm, F::Ts, F::Cgwsel, F::Cgadsub,
                                 F::Hdma};
  for (const PlateCase &c : cases) {
    const std::string label = "scene " + std::to_string(c.frame.scene);
    Apply(c.frame);
    const char *got = QelWorldPlate(ppu_, wram());
    // Fatal, since with no plate the neighbour checks below would pass without showing anything.
    ASSERT_NE(got, nullptr) << label;
    EXPECT_STREQ(got, c.reason) << label;
    for (F field : pinned) {
      if (std::find(c.any.begin(), c.any.end(), field) != c.any.end()) continue;
      // The expected answer is no plate at all, not merely another one. Rows that share a scene
      // stay apart: scene 255 has MOSAIC 0x03 and 0x00, and the moves give 0x02 and 0x01, matching
      // neither.
      Apply(Off(c.frame, field));
      EXPECT_EQ(QelWorldPlate(ppu_, wram()), nullptr) << label << " with " << Name(field) << " off";
    }
    // The latched interlace flag refuses a plate too.
    Apply(c.frame);
    ppu_->interlace = 1;
    EXPECT_EQ(QelWorldPlate(ppu_, wram()), nullptr) << label << " interlaced";
  }
}

// The accepted pairs for scene 142 are CGWSEL 0x82 with CGADSUB 0x10, and 0x80 with 0x81. Crossing
// them gives two frames whose values are each accepted alone, which catches a check that tests the
// two registers independently.
TEST_F(Classify, Scene142PairsItsColourMathSelectWithItsBlend) {
  const Frame mixed = {.scene = 142, .layer = 0x1005, .bg1sc = 0x11, .bg2sc = 0x19, .tm = 0x13, .ts = 0x03,
                       .cgwsel = 0x80, .cgadsub = 0x10};
  Apply(mixed);
  EXPECT_EQ(QelWorldPlate(ppu_, wram()), nullptr);
  Frame other = mixed;
  other.cgwsel = 0x82;
  other.cgadsub = 0x81;
  Apply(other);
  EXPECT_EQ(QelWorldPlate(ppu_, wram()), nullptr);
}

// ---- the world map's mode split ----

class WorldMap : public Classify {
 public:
  // Scene 254 with channel 6 writing BGMODE from the table at `table`:
  // 127 lines of mode 7, `c` more of mode 7, one of mode 9, end.
  void Map(uint8_t c, uint16_t table = 0x8800) {
    Put(wram(), 0x0644, 254);
    // Bit 6 enables channel 6.
    g_kestrune_last_hdmaen = 0x40;
    DmaChannel &ch = machine_->dma->channel[6];
    // Resets the whole channel, so a direction or indirect flag spoiled by the previous case does
    // not carry over.
    ch = DmaChannel{};
    // Transfer mode 0 writes one byte per transfer to one register, and B address 0x05 makes that
    // register $2105, BGMODE.
    ch.mode = 0;
    ch.bAdr = 0x05;
    // Bank $7E is the start of work RAM, so `table` serves both as the channel's address and as
    // the offset for the copy below.
    ch.aBank = 0x7E;
    ch.aAdr = table;
    // An HDMA table in direct mode: a line count, then the byte to write, repeated until a count
    // of 0. A count with bit 7 set means something else, which is why `c` stays a plain run only
    // up to 127.
    const uint8_t bytes[] = {0x7F, 0x07, c, 0x07, 0x01, 0x09, 0x00};
    std::memcpy(wram() + table, bytes, sizeof bytes);
  }
  DmaChannel &channel() { return machine_->dma->channel[6]; }
};

// The result is 127 + c - 1, capped at the 224 visible lines: 24 gives 150, 97 gives 223, 98 gives
// exactly 224, and 127 would give 253 but stays at 224. The counts just outside the accepted
// range, 23 and 128, give 0, which means no split.
TEST_F(WorldMap, LastMode7LineFollowsTheSecondRun) {
  struct Case {
    uint8_t c;
    uint16_t table;
    int lines;
  };
  const Case cases[] = {{24, 0x8800, 150}, {60, 0x8900, 186}, {97, 0x8800, 223}, {98, 0x8800, 224},
                        {127, 0x8900, 224}, {23, 0x8800, 0},  {128, 0x8800, 0}};
  for (const Case &c : cases) {
    Map(c.c, c.table);
    EXPECT_EQ(WorldMapMode7Lines(), c.lines) << "c " << int(c.c);
  }
}

TEST_F(WorldMap, AnyOtherSetUpIsNoSplit) {
  struct Case {
    const char *what;
    void (*spoil)(WorldMap *);
  };
  // The lambdas capture nothing, so they convert to plain function pointers and receive the
  // fixture as an argument. Table bytes are spoiled at $8800 to $8806, so these cases depend on
  // Map's default table address.
  const Case cases[] = {
      {"scene 253", [](WorldMap *t) { Put(t->wram(), 0x0644, 253); }},
      {"channel 6 not enabled", [](WorldMap *) { g_kestrune_last_hdmaen = 0xBF; }},
      {"transfer mode 1", [](WorldMap *t) { t->channel().mode = 1; }},
      {"indirect", [](WorldMap *t) { t->channel().indirect = 1; }},
      {"B to A", [](WorldMap *t) { t->channel().fromB = 1; }},
      {"B address $06", [](WorldMap *t) { t->channel().bAdr = 0x06; }},
      {"bank $7F", [](WorldMap *t) { t->channel().aBank = 0x7F; }},
      {"table at $8A00", [](WorldMap *t) { t->channel().aAdr = 0x8A00; }},
      {"first run 126 lines", [](WorldMap *t) { t->wram()[0x8800] = 0x7E; }},
      {"first run mode 1", [](WorldMap *t) { t->wram()[0x8801] = 0x09; }},
      {"second run mode 1", [](WorldMap *t) { t->wram()[0x8803] = 0x09; }},
      {"third run 2 lines", [](WorldMap *t) { t->wram()[0x8804] = 0x02; }},
      {"third run mode 7", [](WorldMap *t) { t->wram()[0x8805] = 0x07; }},
      {"no terminator", [](WorldMap *t) { t->wram()[0x8806] = 0x01; }},
  };
  for (const Case &c : cases) {
    Map(40);
    // Proves the split is recognised (127 + 40 - 1 = 166) before it is spoiled, so the 0 below
    // comes from the one change. Map rebuilds the scene, channel and table for each case.
    ASSERT_EQ(WorldMapMode7Lines(), 166);
    c.spoil(this);
    EXPECT_EQ(WorldMapMode7Lines(), 0) << c.what;
  }
}

// No switches_reload between the changes: the environment must take effect on the next call. Only
// the exact text "0" turns the split off; "00" leaves it on, as does an unset variable. Going back
// to "0" after "00" catches a result cached from the first read.
TEST_F(WorldMap, SplitSwitchIsReadOnEveryCall) {
  Map(40);
  EXPECT_EQ(WorldMapMode7Lines(), 166);
  setenv("QEL_WORLD_MAP_SPLIT", "0", 1);
  EXPECT_EQ(WorldMapMode7Lines(), 0);
  setenv("QEL_WORLD_MAP_SPLIT", "00", 1);
  EXPECT_EQ(WorldMapMode7Lines(), 166);
  setenv("QEL_WORLD_MAP_SPLIT", "0", 1);
  EXPECT_EQ(WorldMapMode7Lines(), 0);
  unsetenv("QEL_WORLD_MAP_SPLIT");
  EXPECT_EQ(WorldMapMode7Lines(), 166);
}

// ---- mode-7 plane ----

TEST_F(Classify, Mode7PlaneLayouts) {
  struct Case {
    const char *what;
    uint16_t scene;
    Frame frame;
    bool plane;
  };
  // The scene is left at 0 in these frames because Mode7PlaneLayout takes it as an argument and
  // does not read work RAM. The same frame can then be tried under several scenes.
  const Frame plain = {.bgmode = 0x07, .tm = 0x01};
  // This frame and the next differ in CGADSUB alone: 0x01 applies colour math to BG1, 0x10 to
  // sprites. Scene 89 accepts the first and refuses the second, so the sub-screen exception is
  // tied to the blend as well as the scene.
  const Frame dusk = {.bgmode = 0x07, .tm = 0x11, .ts = 0x01, .cgwsel = 0x82, .cgadsub = 0x01};
  const Frame haze = {.bgmode = 0x07, .tm = 0x11, .ts = 0x01, .cgwsel = 0x82, .cgadsub = 0x10};
  // MOSAIC 0x0F passes because its size nibble is 0, and 0x10 fails with size 1 even though no
  // layer is enabled. In the last case 0x200000 lands in WOBJSEL as 0x20, window 1's enable for
  // the colour window.
  std::vector<Case> cases = {
      {"mode 7, BG1 only", 10, plain, true},
      {"sprites and BG3 bits beside BG1", 10, {.bgmode = 0x07, .mosaic = 0x0F, .tm = 0x15}, true},
      {"mode 1", 10, {.bgmode = 0x09, .tm = 0x01}, false},
      {"mosaic above $0F", 10, {.bgmode = 0x07, .mosaic = 0x10, .tm = 0x01}, false},
      {"EXTBG", 10, {.bgmode = 0x07, .setini = 0x40, .tm = 0x01}, false},
      {"BG2 on the main screen", 10, {.bgmode = 0x07, .tm = 0x03}, false},
      {"no BG1", 10, {.bgmode = 0x07, .tm = 0x10}, false},
      {"sub screen outside the known scenes", 10, dusk, false},
      {"scene 89's sub screen", 89, dusk, true},
      {"scene 140's haze", 140, haze, true},
      {"scene 141's haze", 141, haze, true},
      {"scene 89 with the haze", 89, haze, false},
      {"sprite window on the colour window", 10, {.bgmode = 0x07, .windows = 0x200000, .tm = 0x01}, false},
  };
  for (const Case &c : cases) {
    Apply(c.frame);
    EXPECT_EQ(Mode7PlaneLayout(ppu_, c.scene), c.plane) << c.what;
  }
  Apply(plain);
  // Set after Apply, which would clear it. The next Apply then resets it before the scene 89
  // check.
  ppu_->interlace = 1;
  EXPECT_FALSE(Mode7PlaneLayout(ppu_, 10)) << "interlaced";
  Apply(dusk);
  // TSW has no field in Frame, so it is written straight into the registers. Scene 89 passes with
  // this same frame in the table above, which leaves the sub-screen window as the sole cause of
  // the refusal.
  ppu_->r.tsw = 0x01;
  EXPECT_FALSE(Mode7PlaneLayout(ppu_, 89)) << "scene 89 with a sub-screen window";
  Apply(haze);
  ppu_->r.w34sel = 0x02;
  EXPECT_FALSE(Mode7PlaneLayout(ppu_, 140)) << "scene 140 with a window select";
}

// ---- story sky ----

TEST_F(Classify, StorySkyAndItsField) {
  // Word0 to Word3 are $06D6, $06D8, $06DA and $06DE, and Word4 and Word5 are $068A and $068E. The
  // layout test pins the first four and the field test all six.
  const Frame sky = {.scene = 88, .layer = 0x0085, .bgmode = 0x09, .tm = 0x15, .ts = 0x11, .w0 = 512, .w1 = 512,
                     .h0 = 512, .h1 = 512, .words = {{0x06D6, 0}, {0x06D8, 0}, {0x06DA, 256}, {0x06DE, 256},
                                                      {0x068A, 0}, {0x068E, 0}}};
  // Layer is missing on purpose: Off turns 0x0085 into 0x00A5, which still has BG2 as world layer
  // 0, all that the layout asks of that word.
  const std::vector<F> layout = {F::Scene, F::W0, F::W1, F::H0, F::H1, F::Word0, F::Word1, F::Word2, F::Word3};
  PassesAndNeighboursFail("story sky", sky, layout, [&] { return StorySkyLayout(wram()); });
  // The field test is the layout plus the exact layer word, two more words and the picture
  // registers, so its list starts from the layout's.
  std::vector<F> field = layout;
  for (F f : {F::Layer, F::Word4, F::Word5, F::Bgmode, F::Tm, F::Ts, F::Windows, F::Cgwsel, F::Cgadsub})
    field.push_back(f);
  PassesAndNeighboursFail("story sky field", sky, field, [&] { return StorySkyFieldLayout(ppu_, wram()); });
  // The layout only needs BG2 as world layer 0; the field needs $0085.
  Frame other = sky;
  // 0x0081 keeps bit 0x0080 and drops 0x0004, so the layout passes and the exact comparison fails.
  // 0x0005 below loses bit 0x0080, which the layout itself refuses.
  other.layer = 0x0081;
  Apply(other);
  EXPECT_TRUE(StorySkyLayout(wram()));
  EXPECT_FALSE(StorySkyFieldLayout(ppu_, wram()));
  other.layer = 0x0005;
  Apply(other);
  EXPECT_FALSE(StorySkyLayout(wram()));
}

// ---- actor fields ----

TEST_F(Classify, StockActorFieldRows) {
  QelWorldState *w = QelWorldStateRecord();
  const std::vector<Frame> rows = {
      {.scene = 223, .layer = 0x0001, .tm = 0x17, .ts = 0x00, .cgwsel = 0x80, .cgadsub = 0xA3, .hdma = 0x06,
       .w0 = 2048, .w1 = 256, .h0 = 512, .h1 = 1024},
      {.scene = 70, .layer = 0x0005, .tm = 0x15, .ts = 0x00, .cgwsel = 0x80, .cgadsub = 0xA1, .hdma = 0x00,
       .w0 = 512, .w1 = 256, .h0 = 512, .h1 = 256},
      {.scene = 11, .layer = 0x0185, .tm = 0x17, .ts = 0x00, .cgwsel = 0x80, .cgadsub = 0x83, .hdma = 0x00,
       .w0 = 512, .w1 = 512, .h0 = 768, .h1 = 768},
  };
  const std::vector<F> pinned = {F::Scene, F::Layer, F::Bgmode, F::Mosaic, F::Windows, F::Tm, F::Ts, F::Cgwsel,
                                 F::Cgadsub, F::Hdma, F::W0, F::W1, F::H0, F::H1};
  // The published pair holds the same room as live work RAM.
  auto test = [&] {
    // Copied on every call, after Apply has changed work RAM. Otherwise a spoiled scene or size
    // would be refused for differing from the published room and the row check would go untested.
    std::memcpy(w->published_wram, wram(), sizeof w->published_wram);
    return StockActorFieldLayout(ppu_, wram());
  };
  for (const Frame &row : rows) {
    PassesAndNeighboursFail("scene " + std::to_string(row.scene), row, pinned, test);
    // Live work RAM ahead of the published pair.
    Apply(row);
    std::memcpy(w->published_wram, wram(), sizeof w->published_wram);
    // These are the ends of the two compared blocks, $068A to $06BF and $06D6 to $06EF, plus
    // $0642. The published copy is left as it was, so one changed byte in live work RAM is enough
    // for a refusal.
    for (uint32_t address : {0x068Au, 0x06BFu, 0x06D6u, 0x06EFu, 0x0642u}) {
      wram()[address] ^= 0x04;
      EXPECT_FALSE(StockActorFieldLayout(ppu_, wram())) << row.scene << " with $" << std::hex << address << " off";
      // The second flip restores the byte, so that addresses are tried one at a time.
      wram()[address] ^= 0x04;
    }
    // Just outside the pinned blocks.
    for (uint32_t address : {0x0689u, 0x06C0u, 0x06D5u, 0x06F0u}) {
      // One byte before and one after each block must be ignored. This catches a comparison whose
      // bounds are too wide, as the loop above catches one that is too narrow.
      wram()[address] ^= 0x04;
      EXPECT_TRUE(StockActorFieldLayout(ppu_, wram())) << row.scene << " with $" << std::hex << address << " off";
      wram()[address] ^= 0x04;
    }
  }
}

TEST_F(Classify, StockActorFieldRemembersTheLastReadyLayout) {
  QelWorldState *w = QelWorldStateRecord();
  // Scene 30 is in no row; a frame of it was drawn wide.
  const Frame f = {.scene = 30, .layer = 0x0005, .tm = 0x13, .ts = 0x04, .cgwsel = 0x02, .cgadsub = 0x41,
                   .hdma = 0x0A, .w0 = 256, .w1 = 256, .h0 = 256, .h1 = 256};
  // Filled by position: set flag, scene, BGMODE, MOSAIC, TM, TS, CGWSEL, CGADSUB, HDMA enable,
  // windows. The values repeat those of the frame above, so a change to one needs the same change
  // in the other.
  const QelWorldLastReady memo = {1, 30, 0x09, 0x00, 0x13, 0x04, 0x02, 0x41, 0x0A, 0};
  struct Case {
    const char *what;
    void (*spoil)(QelWorldLastReady *);
  };
  // These change the memo and leave the frame alone. Since scene 30 is in no row, a match with the
  // memo is the sole way for it to pass, and one differing field must be enough to refuse it.
  const Case cases[] = {
      {"memo clear", [](QelWorldLastReady *m) { m->set = 0; }},
      {"other scene", [](QelWorldLastReady *m) { m->scene = 31; }},
      {"other BGMODE", [](QelWorldLastReady *m) { m->bgmode = 0x01; }},
      {"other MOSAIC", [](QelWorldLastReady *m) { m->mosaic = 0x03; }},
      {"windows", [](QelWorldLastReady *m) { m->windows = 0x02; }},
      {"other TM", [](QelWorldLastReady *m) { m->tm = 0x17; }},
      {"other TS", [](QelWorldLastReady *m) { m->ts = 0x00; }},
      {"other CGWSEL", [](QelWorldLastReady *m) { m->cgwsel = 0x80; }},
      {"other CGADSUB", [](QelWorldLastReady *m) { m->cgadsub = 0x01; }},
      {"other HDMA", [](QelWorldLastReady *m) { m->hdmaen = 0x02; }},
  };
  Apply(f);
  std::memcpy(w->published_wram, wram(), sizeof w->published_wram);
  w->last_ready = memo;
  EXPECT_TRUE(StockActorFieldLayout(ppu_, wram()));
  for (const Case &c : cases) {
    // Restores the memo first, because each spoil changes the record itself.
    w->last_ready = memo;
    c.spoil(&w->last_ready);
    EXPECT_FALSE(StockActorFieldLayout(ppu_, wram())) << c.what;
  }
  // The memo does not waive the room check.
  w->last_ready = memo;
  // Makes the published width 257 where live work RAM says 256, with the memo matching in full.
  w->published_wram[0x0692] ^= 1;
  EXPECT_FALSE(StockActorFieldLayout(ppu_, wram()));
}

TEST_F(Classify, RestoredActorField) {
  QelWorldState *w = QelWorldStateRecord();
  // The restored field is compared with the captured room and not with the published one. The copy
  // keeps the two equal, so the checks that use this lambda test the layout alone.
  auto test = [&] {
    std::memcpy(w->captured_wram, wram(), sizeof w->captured_wram);
    return RestoredActorFieldLayout(ppu_, wram());
  };
  // Any mode-1 field of the captured room.
  const Frame field = {.scene = 12, .layer = 0x0005, .bgmode = 0x01, .tm = 0x17, .w0 = 512, .w1 = 512, .h0 = 512,
                       .h1 = 512};
  // BGMODE is not in the list because Off would turn 0x01 into 0x09, which is still mode 1. Mode 3
  // is tried by hand below instead.
  PassesAndNeighboursFail("mode-1 field", field, {F::Inidisp, F::Setini, F::Windows}, test);
  Frame mode3 = field;
  mode3.bgmode = 0x03;
  Apply(mode3);
  EXPECT_FALSE(test()) << "mode 3";
  Frame sized = field;
  // Size nibble 3 is refused, while 0x03 below has the same layer enables with size 0 and passes.
  // So it is the size that counts, not the enable bits.
  sized.mosaic = 0x33;
  Apply(sized);
  EXPECT_FALSE(test()) << "a mosaic size outside scene 233";
  sized.mosaic = 0x03;
  Apply(sized);
  EXPECT_TRUE(test()) << "mosaic without size";
  Frame busy = field;
  // Without this entry Apply leaves $0642 at 0, which is the value the passing frames have.
  busy.words = {{0x0642, 1}};
  Apply(busy);
  EXPECT_FALSE(test()) << "$0642 set";
  Apply(field);
  ppu_->interlace = 1;
  EXPECT_FALSE(test()) << "interlaced";

  // Scene 232 in BGMODE 9 with its sprite window.
  const Frame special = {.scene = 232, .layer = 0x0005, .bgmode = 0x09, .bg1sc = 0x10, .bg2sc = 0x18,
                         .windows = 0x300000, .tm = 0x17, .ts = 0x00, .cgwsel = 0x22, .cgadsub = 0x03, .hdma = 0x0E,
                         .w0 = 256, .w1 = 256, .h0 = 512, .h1 = 256};
  // With BGMODE 9 the frame is still mode 1, so only the window keeps the
  // neighbours out.
  PassesAndNeighboursFail("scene 232", special,
                          {F::Scene, F::Layer, F::Bg1sc, F::Bg2sc, F::Tm, F::Ts, F::Cgwsel, F::Cgadsub, F::Hdma,
                           F::W0, F::W1, F::H0, F::H1, F::Windows},
                          test);
  Frame special_mode = special;
  // 0x0B is mode 3 with the BG3 priority bit kept, so the mode number is the one thing that
  // differs from 0x09.
  special_mode.bgmode = 0x0B;
  Apply(special_mode);
  EXPECT_FALSE(test()) << "scene 232 in mode 3";

  // Scene 195's BG1 window.
  const Frame twin = {.scene = 195, .layer = 0x0085, .bgmode = 0x09, .windows = 0x02, .w0 = 768, .w1 = 512,
                      .h0 = 512, .h1 = 512};
  PassesAndNeighboursFail("scene 195", twin, {F::Scene, F::Windows, F::W0, F::W1, F::H0, F::H1}, test);
  Frame twin_bg1 = twin;
  twin_bg1.layer = 0x0405;
  Apply(twin_bg1);
  EXPECT_FALSE(test()) << "scene 195 with BG1 as world layer 0";

  // A mosaic size passes only in scene 233, as the mansion's mosaic.
  const Frame mansion = {.scene = 233, .layer = 0x0485, .bgmode = 0x09, .mosaic = 0x43, .tm = 0x15, .ts = 0x16,
                         .cgwsel = 0x02, .cgadsub = 0x21, .hdma = 0x02, .w0 = 1024, .w1 = 512, .h0 = 1024,
                         .h1 = 256};
  PassesAndNeighboursFail("scene 233", mansion, {F::Tm, F::Cgadsub, F::W0}, test);
  // Scene 234 is a mansion room too, but not restored under a mosaic.
  const Frame hall = {.scene = 234, .layer = 0x0485, .bgmode = 0x09, .mosaic = 0x43, .tm = 0x15, .ts = 0x16,
                      .cgwsel = 0x02, .cgadsub = 0x21, .hdma = 0x02, .w0 = 256, .w1 = 512, .h0 = 256, .h1 = 256};
  Apply(hall);
  // Shows that the hall is a valid mosaic room, so the refusal on the next line comes from the
  // restored field's own limit to scene 233 and not from a wrong fixture.
  EXPECT_TRUE(MansionAndArmBossMosaic(ppu_, wram()));
  EXPECT_FALSE(test());

  // The captured room must be the live one.
  Apply(field);
  // The copy is made by hand because calling test() would copy live work RAM again and wipe out
  // the changed byte.
  std::memcpy(w->captured_wram, wram(), sizeof w->captured_wram);
  w->captured_wram[0x06E0] ^= 0x10;
  EXPECT_FALSE(RestoredActorFieldLayout(ppu_, wram()));
}

// ---- mosaic ----

TEST_F(Classify, ExactMosaicRows) {
  struct Case {
    // The outcome of StockMosaicLayout should depend on each field of this frame that is not named
    // in `any`.
    Frame frame;
    std::vector<F> any;
  };
  // Scene 191's first row fills its free fields with arbitrary values (0x1234, 0x55, 0x66, 0x77)
  // to show they are really ignored. Its two rows accept a second width of 256 or 768; adding 256
  // gives 512 and 1024, so neither move reaches the other row. Scene 246 passes with size 0, so a
  // row does not need an active block size.
  const std::vector<Case> rows = {
      {{.scene = 195, .layer = 0x0485, .mosaic = 0x23, .windows = 0x02, .tm = 0x17, .ts = 0x12, .cgwsel = 0x82,
        .cgadsub = 0x41, .hdma = 0x06, .w0 = 768, .w1 = 512, .h0 = 512, .h1 = 512}, {}},
      {{.scene = 191, .layer = 0x1234, .mosaic = 0xF3, .tm = 0x15, .ts = 0x00, .cgwsel = 0x55, .cgadsub = 0x66,
        .hdma = 0x77, .w0 = 512, .w1 = 256, .h0 = 512, .h1 = 1024}, {F::Layer, F::Cgwsel, F::Cgadsub, F::Hdma}},
      {{.scene = 191, .layer = 0x0005, .mosaic = 0x13, .tm = 0x15, .ts = 0x00, .w0 = 512, .w1 = 768, .h0 = 512,
        .h1 = 1024}, {F::Layer, F::Cgwsel, F::Cgadsub, F::Hdma}},
      {{.scene = 233, .layer = 0x0485, .mosaic = 0x33, .tm = 0x15, .ts = 0x16, .cgwsel = 0x02, .cgadsub = 0x21,
        .hdma = 0x02, .w0 = 1024, .w1 = 512, .h0 = 1024, .h1 = 256}, {}},
      {{.scene = 234, .layer = 0x0485, .mosaic = 0x33, .tm = 0x15, .ts = 0x16, .cgwsel = 0x02, .cgadsub = 0x21,
        .hdma = 0x02, .w0 = 256, .w1 = 512, .h0 = 256, .h1 = 256}, {}},
      {{.scene = 227, .layer = 0x0001, .mosaic = 0x73, .tm = 0x17, .ts = 0x00, .cgwsel = 0x80, .cgadsub = 0xA3,
        .hdma = 0x06, .w0 = 1024, .w1 = 256, .h0 = 1024, .h1 = 1024}, {}},
      {{.scene = 246, .layer = 0x0405, .mosaic = 0x03, .tm = 0x15, .ts = 0x02, .cgwsel = 0x02, .cgadsub = 0x31,
        .hdma = 0x02, .w0 = 512, .w1 = 512, .h0 = 512, .h1 = 512}, {}},
  };
  const std::vector<F> pinned = {F::Scene, F::Layer, F::Bgmode, F::Mosaic, F::Windows, F::Tm, F::Ts, F::Cgwsel,
                                 F::Cgadsub, F::Hdma, F::W0, F::W1, F::H0, F::H1};
  for (const Case &c : rows) {
    std::vector<F> fields = pinned;
    // Takes the free fields out of a copy, so the next row starts again from the full list.
    for (F f : c.any) std::erase(fields, f);
    PassesAndNeighboursFail("scene " + std::to_string(c.frame.scene), c.frame, fields,
                            [&] { return StockMosaicLayout(ppu_, wram()); });
  }
}

TEST_F(Classify, LaterMosaicRules) {
  auto test = [&] { return StockMosaicLayout(ppu_, wram()); };
  // Windows 0x030033 gives W12SEL 0x33 and WOBJSEL 0x03: window 1, enabled and inverted, for BG1,
  // BG2 and sprites.
  const Frame dream = {.scene = 42, .layer = 0x0005, .mosaic = 0x53, .windows = 0x030033, .tm = 0x17, .ts = 0x00,
                       .cgwsel = 0x80, .cgadsub = 0xA3, .hdma = 0x06, .w0 = 256, .w1 = 512, .h0 = 1280, .h1 = 512};
  PassesAndNeighboursFail("dream world", dream,
                          {F::Scene, F::Layer, F::Bgmode, F::Mosaic, F::Windows, F::Tm, F::Ts, F::Cgwsel, F::Cgadsub,
                           F::Hdma, F::W0, F::W1, F::H0, F::H1},
                          test);
  const Frame coast46 = {.scene = 46, .layer = 0x0001, .mosaic = 0x53, .tm = 0x15, .ts = 0x00, .cgwsel = 0x80,
                         .cgadsub = 0xA3, .hdma = 0x06, .w0 = 768, .w1 = 512, .h0 = 512, .h1 = 512};
  PassesAndNeighboursFail("scene 46", coast46,
                          {F::Scene, F::Layer, F::Bgmode, F::Mosaic, F::Windows, F::Tm, F::Ts, F::Cgwsel, F::Cgadsub,
                           F::Hdma, F::W0, F::W1, F::H0, F::H1},
                          test);
  // Scene 45 accepts either blend. Off turns 0xA1 into 0x81 and 0x22 into 0x02, so neither spoiled
  // value is the other accepted one.
  for (uint8_t cgadsub : {0xA1, 0x22}) {
    const Frame coast45 = {.scene = 45, .layer = 0x0001, .mosaic = 0x53, .tm = 0x17, .ts = 0x00, .cgwsel = 0x80,
                           .cgadsub = cgadsub, .hdma = 0x1E, .w0 = 768, .w1 = 512, .h0 = 512, .h1 = 512};
    PassesAndNeighboursFail("scene 45", coast45,
                            {F::Scene, F::Layer, F::Bgmode, F::Mosaic, F::Windows, F::Tm, F::Ts, F::Cgwsel,
                             F::Cgadsub, F::Hdma, F::W0, F::W1, F::H0, F::H1},
                            test);
  }
  // Scene 46 requires CGADSUB 0xA3 above, and scene 45 must refuse it. Off cannot reach this value
  // from 0xA1 or 0x22, so it is tried by hand.
  Frame coast45 = {.scene = 45, .layer = 0x0001, .mosaic = 0x53, .tm = 0x17, .ts = 0x00, .cgwsel = 0x80,
                   .cgadsub = 0xA3, .hdma = 0x1E, .w0 = 768, .w1 = 512, .h0 = 512, .h1 = 512};
  Apply(coast45);
  EXPECT_FALSE(test()) << "scene 45 with CGADSUB $A3";
}

struct RoomCase {
  const char *test_name;
  // All the room tests share this signature, which lets one loop run them through a function
  // pointer.
  bool (*test)(const Ppu *, const uint8_t *);
  Frame frame;
  std::vector<F> any;
};

TEST_F(Classify, RoomTestRows) {
  // The six words fill Word0 to Word5 completely; a seventh would need a new enumerator in F and a
  // name in Name's table.
  const Frame home = {.scene = 6, .layer = 0x0005, .mosaic = 0x63, .bg1sc = 0x44, .bg2sc = 0x48, .tm = 0x17,
                      .ts = 0x00, .cgwsel = 0x80, .cgadsub = 0xA3, .hdma = 0x02, .w0 = 256, .w1 = 512, .h0 = 1280,
                      .h1 = 512, .words = {{0x068A, 0}, {0x068E, 0}, {0x06D6, 0}, {0x06D8, 0}, {0x06DA, 256},
                                           {0x06DE, 256}}};
  // The home town and mansion rows leave BG1SC and BG2SC free, while the other rows pin both
  // tilemap registers.
  const std::vector<RoomCase> cases = {
      {"HomeTownHouseMosaic", HomeTownHouseMosaic, home, {F::Bg1sc, F::Bg2sc}},
      {"HavenMosaic", HavenMosaic,
       {.scene = 230, .layer = 0x0405, .mosaic = 0x13, .bg1sc = 0x11, .bg2sc = 0x19, .tm = 0x15, .ts = 0x02,
        .cgwsel = 0x02, .cgadsub = 0x31, .hdma = 0x02, .w0 = 256, .w1 = 512, .h0 = 512, .h1 = 512}, {}},
      {"AdriftCoastMosaic", AdriftCoastMosaic,
       {.scene = 47, .layer = 0x0005, .mosaic = 0x23, .bg1sc = 0x11, .bg2sc = 0x19, .tm = 0x17, .ts = 0x00,
        .cgwsel = 0x80, .cgadsub = 0x22, .hdma = 0x06, .w0 = 256, .w1 = 512, .h0 = 256, .h1 = 512}, {}},
      {"AdriftCoastMosaic", AdriftCoastMosaic,
       {.scene = 49, .layer = 0x0005, .mosaic = 0x23, .bg1sc = 0x11, .bg2sc = 0x19, .tm = 0x17, .ts = 0x00,
        .cgwsel = 0x80, .cgadsub = 0xA3, .hdma = 0x02, .w0 = 256, .w1 = 512, .h0 = 256, .h1 = 512}, {}},
      {"MansionAndArmBossMosaic", MansionAndArmBossMosaic,
       {.scene = 233, .layer = 0x0485, .mosaic = 0x83, .bg1sc = 0x01, .bg2sc = 0x02, .tm = 0x15, .ts = 0x16,
        .cgwsel = 0x02, .cgadsub = 0x21, .hdma = 0x02, .w0 = 1024, .w1 = 512, .h0 = 1024, .h1 = 256},
       {F::Bg1sc, F::Bg2sc}},
      {"MansionAndArmBossMosaic", MansionAndArmBossMosaic,
       {.scene = 234, .layer = 0x0485, .mosaic = 0x83, .bg1sc = 0x01, .bg2sc = 0x02, .tm = 0x15, .ts = 0x16,
        .cgwsel = 0x02, .cgadsub = 0x21, .hdma = 0x02, .w0 = 256, .w1 = 512, .h0 = 256, .h1 = 256},
       {F::Bg1sc, F::Bg2sc}},
  };
  std::vector<F> pinned = {F::Scene, F::Layer, F::Bgmode, F::Mosaic, F::Windows, F::Bg1sc, F::Bg2sc, F::Tm,
                           F::Ts, F::Cgwsel, F::Cgadsub, F::Hdma, F::W0, F::W1, F::H0, F::H1};
  for (const RoomCase &c : cases) {
    std::vector<F> fields = pinned;
    for (F f : c.any) std::erase(fields, f);
    // Adds a field for each extra word the frame has, so rows without words do not ask Off for an
    // entry that is missing.
    for (size_t i = 0; i < c.frame.words.size(); i++) fields.push_back(F(int(F::Word0) + int(i)));
    const std::string label = std::string(c.test_name) + " scene " + std::to_string(c.frame.scene);
    PassesAndNeighboursFail(label, c.frame, fields, [&] { return c.test(ppu_, wram()); });
    // The mosaic layout reaches every room test.
    Apply(c.frame);
    // Checks the wiring as well as the rule: a room test that passes alone but is not consulted by
    // StockMosaicLayout would fail here.
    EXPECT_TRUE(StockMosaicLayout(ppu_, wram())) << label;
  }
}

TEST_F(Classify, RoomTransitionRows) {
  struct Row {
    uint16_t scene, layer;
    uint8_t bg1sc, bg2sc, ts, cgwsel, cgadsub, hdma;
    uint16_t w0, w1, h0, h1;
  };
  // As the game's room-transition table lists them.
  const Row rows[] = {
      {1, 0x0005, 0x11, 0x19, 0x02, 0x82, 0x01, 0x00, 768, 768, 1024, 1024},
      {50, 0x0484, 0x18, 0x11, 0x16, 0x82, 0x01, 0x02, 1280, 256, 1024, 256},
      {90, 0x0005, 0x11, 0x19, 0x00, 0x80, 0xA2, 0x06, 1024, 768, 1536, 512},
      {107, 0x0085, 0x19, 0x11, 0x12, 0x82, 0x01, 0x02, 1024, 1024, 1024, 768},
      {121, 0x0005, 0x11, 0x19, 0x00, 0x80, 0xA3, 0x02, 256, 256, 256, 256},
      {123, 0x0005, 0x11, 0x19, 0x00, 0x80, 0xA3, 0x02, 512, 512, 256, 256},
      {125, 0x0005, 0x11, 0x19, 0x00, 0x80, 0xA3, 0x02, 256, 256, 256, 256},
      {155, 0x0005, 0x11, 0x19, 0x00, 0x80, 0xA3, 0x02, 256, 256, 256, 256},
      {176, 0x0005, 0x11, 0x19, 0x02, 0x82, 0x41, 0x00, 1024, 1024, 1280, 1280},
      {169, 0x0005, 0x11, 0x19, 0x02, 0x12, 0x21, 0x00, 512, 512, 1024, 512},
      {160, 0x0005, 0x11, 0x19, 0x02, 0x12, 0x21, 0x00, 768, 512, 512, 512},
  };
  const std::vector<F> pinned = {F::Scene, F::Layer, F::Bgmode, F::Mosaic, F::Windows, F::Bg1sc, F::Bg2sc, F::Tm,
                                 F::Ts, F::Cgwsel, F::Cgadsub, F::Hdma, F::W0, F::W1, F::H0, F::H1};
  for (const Row &row : rows) {
    Frame f = {.scene = row.scene, .layer = row.layer, .mosaic = 0x43, .bg1sc = row.bg1sc, .bg2sc = row.bg2sc,
               .tm = 0x17, .ts = row.ts, .cgwsel = row.cgwsel, .cgadsub = row.cgadsub, .hdma = row.hdma,
               .w0 = row.w0, .w1 = row.w1, .h0 = row.h0, .h1 = row.h1};
    std::vector<F> fields = pinned;
    if (row.scene == 169) {
      // Scene 169 only on the way in from scene 160.
      f.words = {{0x0642, 160}};
      fields.push_back(F::Word0);
    }
    const std::string label = "scene " + std::to_string(row.scene);
    PassesAndNeighboursFail(label, f, fields, [&] { return RoomTransitionMosaic(ppu_, wram()); });
    Apply(f);
    EXPECT_TRUE(StockMosaicLayout(ppu_, wram())) << label;
  }
}

// ---- windows ----

TEST_F(Classify, ActiveWorldWindowReadsTheLayersWindowEnables) {
  struct Case {
    uint8_t tmw, tsw, w12sel, wobjsel;
    bool active;
  };
  // In W12SEL the low nibble is BG1 and the high one BG2; WOBJSEL's low nibble is sprites. Bits 1
  // and 3 of a nibble enable windows 1 and 2, bits 0 and 2 invert them. So TMW 0x01 with 0x20 is
  // inactive, as the select belongs to BG2, and 0x05 in the last case only inverts.
  const Case cases[] = {
      {0x01, 0x00, 0x02, 0x00, true},  {0x00, 0x01, 0x08, 0x00, true},  {0x01, 0x00, 0x20, 0x00, false},
      {0x02, 0x00, 0x20, 0x00, true},  {0x00, 0x02, 0x80, 0x00, true},  {0x02, 0x00, 0x0A, 0x00, false},
      {0x10, 0x00, 0x00, 0x02, true},  {0x00, 0x10, 0x00, 0x08, true},  {0x10, 0x00, 0x00, 0x20, false},
      {0x04, 0x00, 0xFF, 0xFF, false}, {0x00, 0x00, 0xFF, 0xFF, false}, {0x01, 0x00, 0x05, 0x00, false},
  };
  for (const Case &c : cases) {
    // A default frame clears all registers, so the four set below are the only window state
    // present.
    Apply({});
    ppu_->r.tmw = c.tmw;
    ppu_->r.tsw = c.tsw;
    ppu_->r.w12sel = c.w12sel;
    ppu_->r.wobjsel = c.wobjsel;
    EXPECT_EQ(ActiveWorldWindow(ppu_), c.active)
        << std::hex << "TMW " << int(c.tmw) << " TSW " << int(c.tsw) << " W12SEL " << int(c.w12sel) << " WOBJSEL "
        << int(c.wobjsel);
  }
}

TEST_F(Classify, KnownWorldWindows) {
  // TMW and TSW stay 0 in this frame, so a window can be known without being switched on for a
  // screen.
  const Frame dream = {.scene = 42, .windows = 0x030033, .ts = 0x00, .cgwsel = 0x80, .w0 = 256, .w1 = 512,
                       .h0 = 1280, .h1 = 512};
  PassesAndNeighboursFail("dream world", dream, {F::Scene, F::Windows, F::Ts, F::Cgwsel, F::W0, F::W1, F::H0, F::H1},
                          [&] { return DreamWorldWindow(ppu_, wram()); });
  // The general test must accept what DreamWorldWindow accepts; a few fields are enough here since
  // the full list was checked just above.
  PassesAndNeighboursFail("dream world", dream, {F::Scene, F::Windows, F::W0},
                          [&] { return KnownWorldWindow(ppu_, wram()); });
  const Frame twin = {.scene = 195, .layer = 0x0485, .windows = 0x02, .w0 = 768, .w1 = 512, .h0 = 512, .h1 = 512};
  PassesAndNeighboursFail("scene 195", twin, {F::Scene, F::Windows, F::W0, F::W1, F::H0, F::H1},
                          [&] { return KnownWorldWindow(ppu_, wram()); });
  Frame twin_wide = twin;
  // Clears bit 0x0080, which puts the windowed BG1 in the place of world layer 0.
  twin_wide.layer = 0x0005;
  Apply(twin_wide);
  EXPECT_FALSE(KnownWorldWindow(ppu_, wram())) << "scene 195 with BG1 as world layer 0";
  // BG1 windowed in a scene of no table: active, and not known.
  const Frame stray = {.scene = 12, .layer = 0x0005, .windows = 0x02, .w0 = 512, .w1 = 512, .h0 = 512, .h1 = 512};
  Apply(stray);
  // Needed for the window to count as active: the select bit alone enables nothing until TMW or
  // TSW applies it to a screen.
  ppu_->r.tmw = 0x01;
  EXPECT_TRUE(ActiveWorldWindow(ppu_));
  EXPECT_FALSE(KnownWorldWindow(ppu_, wram()));
}

// ---- single-layer scenes ----

TEST_F(Classify, PyramidScenesHaveNoSecondLayer) {
  struct Row {
    uint16_t scene, width, height;
  };
  // Scenes 206, 207 and 210 share one size, as do 212, 213 and 216, so a table keyed by size alone
  // would not separate them from unlisted scenes.
  const Row rows[] = {{204, 1024, 1024}, {206, 1536, 1024}, {207, 1536, 1024}, {208, 1536, 1280},
                      {209, 1280, 1536}, {210, 1536, 1024}, {211, 2048, 768},  {212, 1280, 1280},
                      {213, 1280, 1280}, {216, 1280, 1280}, {218, 1536, 256}};
  for (const Row &row : rows) {
    // The second layer's width and height stay at their default of 0, and TM 0x15 and TS 0x04 both
    // lack BG2's bit 0x02. Moving W1, H1 or $069C off 0 gives the scene a trace of a second layer,
    // and the test must refuse it.
    const Frame f = {.scene = row.scene, .layer = 0x0005, .tm = 0x15, .ts = 0x04, .w0 = row.width, .h0 = row.height,
                     .words = {{0x069C, 0}}};
    const std::string label = "scene " + std::to_string(row.scene);
    // The arguments run work RAM first and picture unit second, the reverse of the other layout
    // tests.
    auto test = [&] { return QelSceneViewAbsentPyramidSecondary(wram(), ppu_); };
    PassesAndNeighboursFail(label, f, {F::Scene, F::W0, F::H0, F::W1, F::H1, F::Word0}, test);
    struct Spoil {
      const char *what;
      void (*apply)(Frame *);
    };
    // Off flips bit 0x20 in these registers and not the bits for BG2, so the cases that matter are
    // set by hand. All of them use |= on bits the frame has clear.
    const Spoil spoils[] = {
        {"BG2 is world layer 0", [](Frame *g) { g->layer |= 0x0080; }},
        {"BG2 on the main screen", [](Frame *g) { g->tm |= 0x02; }},
        {"BG2 on the sub screen", [](Frame *g) { g->ts |= 0x02; }},
    };
    for (const Spoil &s : spoils) {
      Frame g = f;
      s.apply(&g);
      Apply(g);
      EXPECT_FALSE(test()) << label << ": " << s.what;
    }
  }
  // Lies between listed scenes and has the size of scene 204, so only the scene number can refuse
  // it.
  const Frame unlisted = {.scene = 205, .layer = 0x0005, .tm = 0x15, .w0 = 1024, .h0 = 1024};
  Apply(unlisted);
  EXPECT_FALSE(QelSceneViewAbsentPyramidSecondary(wram(), ppu_));
}

// ---- supported scenes ----

TEST_F(Classify, SupportedScenes) {
  struct Case {
    uint16_t scene;
    bool supported;
  };
  // Mostly edges: a supported scene next to its refused neighbours, such as 73 between 72 and 74,
  // or 240 against 239 and 241. A change to the supported set should come with its new edges here.
  const Case cases[] = {
      {0, false},   {1, true},    {8, true},    {9, false},   {10, true},   {20, false},  {72, false},
      {73, true},   {74, false},  {87, false},  {88, true},   {89, false},  {117, true},  {118, false},
      {119, false}, {120, true},  {128, false}, {129, false}, {132, false}, {137, false}, {139, true},
      {140, false}, {144, false}, {145, true},  {158, false}, {159, false}, {170, false}, {171, false},
      {175, false}, {191, true},  {192, false}, {194, false}, {195, true},  {202, false}, {203, false},
      {234, true},  {235, false}, {239, false}, {240, true},  {241, false}, {246, true},  {247, false},
      {255, false}, {256, false},
  };
  for (const Case &c : cases) EXPECT_EQ(QelVisualObjectsSupportsScene(c.scene), c.supported) << c.scene;
}

TEST_F(Classify, SurveySceneAddsOneSceneBelow240) {
  struct Case {
    const char *value;
    uint16_t scene;
    bool supported;
  };
  // The value must be exactly two hex digits in either case: "9", "009" and "0g" add nothing. "09"
  // adds scene 9 and not 20, and "00" adds scene 0, which is otherwise refused. "F1" is 241 and
  // stays refused, while "F0" passes because 240 is supported without the switch.
  const Case cases[] = {
      {"09", 9, true},   {"09", 20, false}, {"ef", 239, true}, {"EF", 239, true}, {"F1", 241, false},
      {"F0", 240, true}, {"9", 9, false},   {"009", 9, false}, {"0g", 0, false},  {"00", 0, true},
  };
  for (const Case &c : cases) {
    setenv("QEL_WORLD_SURVEY_SCENE", c.value, 1);
    // This switch is set through a reload, unlike the map split, which is read directly on each
    // call. TearDown unsets it and reloads once more, so the added scene does not leak into later
    // tests.
    switches_reload();
    EXPECT_EQ(QelVisualObjectsSupportsScene(c.scene), c.supported) << c.value << " scene " << c.scene;
  }
}

}  // namespace
