// Horizontal waves: the game's HDMA wave table, waves the captured lines
// repeat, lines that hold one scroll, and the rooms of the transition wave.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/world/world_rooms.h"
#include "game/world/world_state.h"
#include "runtime/regio/regio.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "world_rooms_fixture.h"

namespace {

// A machine for its DMA record; the last HDMA enable and the globals are
// put back after each test.
class StockWave : public WorldLayout {
 protected:
  // The base fixture is set up first and torn down last, so the layout helpers used by the tests
  // work for the whole life of this machine.
  void SetUp() override {
    WorldLayout::SetUp();
    // The globals are saved before the assertion below can leave SetUp early. TearDown still runs
    // after such a failure and writes these values back.
    saved_snes_ = g_snes;
    saved_ppu_ = g_ppu;
    saved_hdmaen_ = g_kestrune_last_hdmaen;
    machine_ = snes_init(ram_.data());
    ASSERT_NE(machine_, nullptr);
    g_snes = machine_;
    g_ppu = machine_->ppu;
  }
  void TearDown() override {
    // The globals go back before the machine is freed, so neither g_snes nor g_ppu is left
    // pointing into freed memory.
    g_snes = saved_snes_;
    g_ppu = saved_ppu_;
    g_kestrune_last_hdmaen = saved_hdmaen_;
    snes_free(machine_);
    WorldLayout::TearDown();
  }

 public:
  // Returns a reference through g_snes, so a row's tweak edits the machine that SetUp installed.
  DmaChannel &channel(int n) { return g_snes->dma->channel[n]; }

  // The game's set-up: indirect HDMA in mode 2 from bank $7E, A bus to B bus.
  void set_channel(int n, uint8_t b_address, uint16_t table) {
    DmaChannel &c = channel(n);
    c.bAdr = b_address;
    c.aAdr = table;
    c.aBank = 0x7E;
    // Indirect HDMA uses two banks: aBank holds the table of counts and pointers, indBank the
    // scroll words those pointers lead to.
    c.indBank = 0x7E;
    // Mode 2 sends two bytes to one register on each line, which is one whole scroll word, low
    // byte first.
    c.mode = 2;
    c.indirect = 1;
    c.fromB = 0;
  }

  // The word of table line k (0..222): it follows the camera within 8
  // pixels and repeats every 128 lines.
  uint16_t wave_word(int k) const { return uint16_t(camera_ + ((k % 128) % 17) - 8); }

  // A stock single-kind wave whose scroll words start at `e`, the captured
  // lines showing them.
  void stock(uint16_t e, uint8_t kind = 0xC0) {
    clear();
    // Drops what an earlier row did to a channel, since stock() runs once per row on the same
    // machine.
    for (DmaChannel &c : g_snes->dma->channel) c = DmaChannel{};
    e_ = e;
    g_kestrune_last_hdmaen = kind;
    set_channel(6, 0x0D, 0x8800);
    set_channel(7, 0x0F, 0x8800);
    // Each bit of the enable byte is one channel: 0xC0 is channels 7 and 6, and 0xC2 adds channel
    // 1.
    if (kind == 0xC2) set_channel(1, 0x0F, 0x8800);
    // Each entry is a count byte and a pointer. 0xFF is the repeat bit plus 127 lines, 0xE0 the
    // repeat bit plus 96, and 0 ends the table. The first run uses 127 * 2 = 254 bytes, so the
    // second pointer is e + 254: for e = 0x8900 that is 0x89FE. Together the runs cover 223 lines,
    // words 0 to 222.
    const uint8_t table[] = {0xFF, uint8_t(e), uint8_t(e >> 8), 0xE0, uint8_t(e + 254), uint8_t((e + 254) >> 8), 0};
    std::memcpy(wram() + 0x8800, table, sizeof table);
    for (int k = 0; k <= 222; k++) put(e + 2 * k, wave_word(k));
    Ppu &own = w()->render_ppu;
    own.r.bg1v = 0x0123;
    own.r.bg2v = 0x0045;
    own.r.bg1sc = 0x11;
    own.r.bg2sc = 0x19;
    own.r.bg12nba = 0x42;
    for (int i = 0; i < kQelWorldLines; i++) {
      PpuRegisterBlock &r = w()->lines[i].regs;
      // The copy has to come before the two scroll writes, because it replaces the whole block. It
      // makes every line agree with render_ppu, so a tweak to one line is the only difference.
      r = own.r;
      // The register's upper bits are not the table's.
      r.bg1h = uint16_t(0xFC00 | (wave_word(i < 222 ? i : 222) & 0x3FF));
      // The table ends after word 222, and a scroll register keeps what was last written to it, so
      // later lines show that word again.
      r.bg2h = wave_word(i < 222 ? i : 222) & 0x3FF;
    }
  }
  // Every table word and line scroll at `value`.
  void flat(uint16_t value) {
    // Needs an earlier stock() call, which sets e_; until then e_ is zero and the words would go
    // to the wrong place.
    for (int k = 0; k <= 222; k++) put(e_ + 2 * k, value);
    for (auto &l : w()->lines) l.regs.bg1h = l.regs.bg2h = value;
  }

  // Wider than the ten bits of a line's scroll: 0x0500 & 0x3FF is 0x100. Table words near 0x0500
  // therefore match the line scrolls that stock() writes only in their low ten bits.
  uint16_t camera_ = 0x0500;
  uint16_t e_ = 0;

 private:
  // Backs the machine made in SetUp, so it must not be resized while that machine exists. TearDown
  // frees the machine before this member is destroyed.
  std::vector<uint8_t> ram_ = std::vector<uint8_t>(0x20000);
  Snes *machine_ = nullptr;
  Snes *saved_snes_ = nullptr;
  Ppu *saved_ppu_ = nullptr;
  uint8_t saved_hdmaen_ = 0;
};

TEST_F(StockWave, GameTableShapeAndSetUp) {
  struct Row {
    const char *name;
    uint16_t e;
    // Goes both to stock() and to the call under test. The "other HDMA enable" row changes only
    // the global afterwards, so the two disagree.
    uint8_t kind;
    std::function<void(StockWave &)> tweak;
    bool found;
    bool held;
  };
  auto none = [](StockWave &) {};
  // The last accepted start is 0x8B42: its 223 words take 446 bytes and end just before 0x8D00,
  // while 0x8B44 would run two bytes past that. For kind 0xC2, channel 1 may read its table at
  // 0x8800 or 0x8A00, but not at 0x8C00.
  const Row rows[] = {
      {"stock", 0x8900, 0xC0, none, true, true},
      {"pointer at the last start", 0x8B42, 0xC0, none, true, true},
      {"pointer just past it", 0x8B44, 0xC0, none, false, false},
      {"pointer low byte odd", 0x8901, 0xC0, none, false, false},
      {"pointer high byte $88", 0x88F0, 0xC0, none, false, false},
      {"first run not $FF", 0x8900, 0xC0, [](StockWave &t) { t.wram()[0x8800] = 0xFE; }, false, false},
      {"second run not $E0", 0x8900, 0xC0, [](StockWave &t) { t.wram()[0x8803] = 0xE1; }, false, false},
      {"second pointer off", 0x8900, 0xC0, [](StockWave &t) { t.put(0x8804, 0x8900 + 256); }, false, false},
      {"no end byte", 0x8900, 0xC0, [](StockWave &t) { t.wram()[0x8806] = 1; }, false, false},
      {"two epochs", 0x8900, 0xC0, [](StockWave &t) { t.w()->epoch_count = 2; }, false, false},
      {"other HDMA enable", 0x8900, 0xC0, [](StockWave &) { g_kestrune_last_hdmaen = 0xC2; }, false, false},
      {"channel 6 in mode 1", 0x8900, 0xC0, [](StockWave &t) { t.channel(6).mode = 1; }, false, false},
      {"channel 7 direct", 0x8900, 0xC0, [](StockWave &t) { t.channel(7).indirect = 0; }, false, false},
      {"channel 7 from B", 0x8900, 0xC0, [](StockWave &t) { t.channel(7).fromB = 1; }, false, false},
      {"channel 6 bank $7F", 0x8900, 0xC0, [](StockWave &t) { t.channel(6).aBank = 0x7F; }, false, false},
      {"channel 7 indirect bank $7F", 0x8900, 0xC0, [](StockWave &t) { t.channel(7).indBank = 0x7F; }, false,
       false},
      {"channel 6 to BG2HOFS", 0x8900, 0xC0, [](StockWave &t) { t.channel(6).bAdr = 0x0F; }, false, false},
      {"channel 7 other table", 0x8900, 0xC0, [](StockWave &t) { t.channel(7).aAdr = 0x8A00; }, false, false},
      {"double kind", 0x8900, 0xC2, none, true, true},
      {"double kind, second table", 0x8900, 0xC2, [](StockWave &t) { t.channel(1).aAdr = 0x8A00; }, true, true},
      {"double kind, channel 1 off", 0x8900, 0xC2, [](StockWave &t) { t.channel(1).aAdr = 0x8C00; }, false, false},
      {"double kind, channel 1 to BG1HOFS", 0x8900, 0xC2, [](StockWave &t) { t.channel(1).bAdr = 0x0D; }, false,
       false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    stock(r.e, r.kind);
    r.tweak(*this);
    // Starts as the opposite of the expected value, so a found row passes only if the call really
    // writes it.
    bool held = !r.held;
    // The result is the address of the first scroll word, or 0 when there is no stock wave.
    EXPECT_EQ(StockHorizontalWave(epoch(), camera_, r.kind, &held), r.found ? r.e : 0u);
    if (r.found) {
      EXPECT_EQ(held, r.held);
    }
  }
}

TEST_F(StockWave, LinesMustShowTheTableWords) {
  struct Row {
    const char *name;
    uint8_t kind;
    uint16_t scene;
    bool second_table;
    std::function<void(StockWave &)> tweak;
    bool found;
  };
  const Row rows[] = {
      {"BG1 off on line 100", 0xC0, 0, false, [](StockWave &t) { t.w()->lines[100].regs.bg1h ^= 1; }, false},
      {"BG2 off on line 224", 0xC0, 0, false, [](StockWave &t) { t.w()->lines[224].regs.bg2h ^= 1; }, false},
      {"BG2 upper bits differ", 0xC0, 0, false, [](StockWave &t) { t.w()->lines[5].regs.bg2h |= 0x0400; }, true},
      {"BG1 vertical off", 0xC0, 0, false, [](StockWave &t) { t.w()->lines[7].regs.bg1v++; }, false},
      {"BG2 vertical off", 0xC0, 0, false, [](StockWave &t) { t.w()->lines[7].regs.bg2v++; }, false},
      {"BG1SC off", 0xC0, 0, false, [](StockWave &t) { t.w()->lines[0].regs.bg1sc = 0x19; }, false},
      {"BG2SC off", 0xC0, 0, false, [](StockWave &t) { t.w()->lines[1].regs.bg2sc = 0x11; }, false},
      {"BG12NBA off", 0xC0, 0, false, [](StockWave &t) { t.w()->lines[2].regs.bg12nba = 0; }, false},
      {"scene 245 second table, BG2 free on 223", 0xC2, 245, true,
       [](StockWave &t) { t.w()->lines[223].regs.bg2h ^= 3; }, true},
      {"scene 245 second table, BG2 free on 224", 0xC2, 245, true,
       [](StockWave &t) { t.w()->lines[224].regs.bg2h ^= 3; }, true},
      {"scene 245 second table, BG2 held on 222", 0xC2, 245, true,
       [](StockWave &t) { t.w()->lines[222].regs.bg2h ^= 3; }, false},
      {"scene 245 first table, BG2 held on 223", 0xC2, 245, false,
       [](StockWave &t) { t.w()->lines[223].regs.bg2h ^= 3; }, false},
      {"scene 244 second table, BG2 held on 223", 0xC2, 244, true,
       [](StockWave &t) { t.w()->lines[223].regs.bg2h ^= 3; }, false},
      {"scene 245 second table, BG1 held on 223", 0xC2, 245, true,
       [](StockWave &t) { t.w()->lines[223].regs.bg1h ^= 3; }, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    stock(0x8900, r.kind);
    put(0x0644, r.scene);
    // Has to follow stock(), which resets the channels and points channel 1 back at 0x8800.
    if (r.second_table) channel(1).aAdr = 0x8A00;
    r.tweak(*this);
    bool held = false;
    EXPECT_EQ(StockHorizontalWave(epoch(), camera_, r.kind, &held), r.found ? 0x8900u : 0u);
  }
}

TEST_F(StockWave, SingleKindStaysNearTheCamera) {
  stock(0x8900);
  // Line 40 and its table word 64 past the camera: still the wave.
  put(0x8900 + 80, uint16_t(camera_ + 64));
  // The line changes together with its table word (word 40 is at 0x8900 + 80), so the two still
  // agree and only the distance from the camera is tested.
  w()->lines[40].regs.bg1h = w()->lines[40].regs.bg2h = uint16_t(camera_ + 64);
  bool held = true;
  EXPECT_EQ(StockHorizontalWave(epoch(), camera_, 0xC0, &held), 0x8900u);
  // It no longer repeats every 128 lines: line 168 reads the old word.
  EXPECT_FALSE(held);
  // One pixel further than the accepted 64, on the other side: 0x0500 - 65 = 0x04BF. A single word
  // this far away rejects the whole wave.
  put(0x8900 + 80, uint16_t(camera_ - 65));
  w()->lines[40].regs.bg1h = w()->lines[40].regs.bg2h = uint16_t(camera_ - 65);
  EXPECT_EQ(StockHorizontalWave(epoch(), camera_, 0xC0, &held), 0u);
  // The double kind does not ask.
  stock(0x8900, 0xC2);
  put(0x8900 + 80, uint16_t(camera_ - 65));
  w()->lines[40].regs.bg1h = w()->lines[40].regs.bg2h = uint16_t(camera_ - 65);
  EXPECT_EQ(StockHorizontalWave(epoch(), camera_, 0xC2, &held), 0x8900u);
}

TEST_F(StockWave, TableHeldAtTheCameraIsNoWave) {
  stock(0x8900);
  flat(camera_);
  bool held = false;
  EXPECT_EQ(StockHorizontalWave(epoch(), camera_, 0xC0, &held), 0u);
  // The held flag is reported even though the call returns 0, so a caller can tell a flat table at
  // the camera from a table that does not match.
  EXPECT_TRUE(held);
  // The same held table away from the camera is the game's wave.
  flat(uint16_t(camera_ + 3));
  EXPECT_EQ(StockHorizontalWave(epoch(), camera_, 0xC0, &held), 0x8900u);
  EXPECT_TRUE(held);
}

using CapturedWave = WorldLayout;

// Lines whose layer scroll repeats every `period` lines around `base`.
void periodic(int layer, int period, uint16_t base) {
  // Gives every line the same registers, so the scroll written below is the only thing that varies
  // from line to line.
  WorldLayout::every_line([](PpuRegisterBlock &r) {
    r.bg1sc = 0x11;
    r.bg2sc = 0x19;
    r.bg12nba = 0x24;
    r.cgwsel = 0x82;
    r.cgadsub = 0x41;
    r.bg1v = 0x10;
    r.bg2v = 0x20;
  });
  for (int i = 0; i < kQelWorldLines; i++) {
    uint16_t &h = layer == 0 ? WorldLayout::w()->lines[i].regs.bg1h : WorldLayout::w()->lines[i].regs.bg2h;
    h = uint16_t(base + (i % period) / 4);
  }
  WorldLayout::w()->render_ppu.r = WorldLayout::w()->lines[0].regs;
}

TEST_F(CapturedWave, RepeatingLinesThatVaryAreAWave) {
  struct Row {
    const char *name;
    int layer, period, built_period;
    bool strict;
    std::function<void()> tweak;
    bool wave;
  };
  auto none = [] {};
  // The explicit return type hands out the line's own registers, so the tweaks edit the captured
  // lines in place.
  auto lines = [](int i) -> PpuRegisterBlock & { return WorldLayout::w()->lines[i].regs; };
  const Row rows[] = {
      {"BG1 every 64", 0, 64, 64, false, none, true},
      {"BG2 every 16", 1, 16, 16, true, none, true},
      {"all equal to line 0", 0, 64, 1, false, none, false},
      {"other period", 0, 16, 64, false, none, false},
      {"one line off the period", 0, 64, 64, false, [&] { lines(130).bg1h += 1; }, false},
      {"upper bits ignored", 0, 64, 64, false, [&] { lines(130).bg1h |= 0x0400; }, true},
      {"line 224 not looked at", 0, 64, 64, false, [&] { lines(224).bg1h += 5; }, true},
      {"BG1SC off", 0, 64, 64, false, [&] { lines(9).bg1sc = 0x19; }, false},
      {"BG2SC off for BG2", 1, 16, 16, false, [&] { lines(9).bg2sc = 0x11; }, false},
      {"BG2SC off for BG1", 0, 64, 64, false, [&] { lines(9).bg2sc = 0x11; }, true},
      {"BG12NBA off", 0, 64, 64, false, [&] { lines(9).bg12nba = 0; }, false},
      {"vertical off", 0, 64, 64, false, [&] { lines(9).bg1v += 1; }, false},
      {"other layer's vertical", 0, 64, 64, false, [&] { lines(9).bg2v += 1; }, true},
      {"colour math off, loose", 0, 64, 64, false, [&] { lines(9).cgwsel = 0; }, true},
      {"CGWSEL off, strict", 0, 64, 64, true, [&] { lines(9).cgwsel = 0; }, false},
      {"CGADSUB off, strict", 0, 64, 64, true, [&] { lines(9).cgadsub = 0; }, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    clear();
    // The largest step for period 64 is 63 / 4 = 15, so the scrolls stay within 0x3F0 to 0x3FF and
    // do not wrap past ten bits.
    periodic(r.layer, r.built_period, 0x3F0);
    r.tweak();
    EXPECT_EQ(CapturedHorizontalWave(r.layer, r.period, r.strict), r.wave);
  }
  // The lines left by the last row still repeat every 64 for BG1, so these two results come from
  // the bad layer and the zero period.
  EXPECT_FALSE(CapturedHorizontalWave(2, 64, false));
  EXPECT_FALSE(CapturedHorizontalWave(0, 0, false));
}

TEST_F(CapturedWave, HeldScrollNeedsEveryLineLikeLineZero) {
  struct Row {
    const char *name;
    std::function<void(PpuRegisterBlock &)> tweak;
    bool held;
  };
  // Unlike CapturedHorizontalWave, this check compares the scroll above its low ten bits: 0x120 ^
  // 0x400 is 0x520 and breaks the hold. BG1's vertical scroll and tilemap register do not count.
  const Row rows[] = {
      {"unchanged", [](PpuRegisterBlock &) {}, true},
      {"BG1 horizontal", [](PpuRegisterBlock &r) { r.bg1h ^= 0x400; }, false},
      {"BG2 horizontal", [](PpuRegisterBlock &r) { r.bg2h ^= 1; }, false},
      {"BG2SC", [](PpuRegisterBlock &r) { r.bg2sc ^= 1; }, false},
      {"BG12NBA", [](PpuRegisterBlock &r) { r.bg12nba ^= 1; }, false},
      {"CGWSEL", [](PpuRegisterBlock &r) { r.cgwsel ^= 2; }, false},
      {"CGADSUB", [](PpuRegisterBlock &r) { r.cgadsub ^= 1; }, false},
      {"BG1 vertical", [](PpuRegisterBlock &r) { r.bg1v ^= 1; }, true},
      {"BG1SC", [](PpuRegisterBlock &r) { r.bg1sc ^= 1; }, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    every_line([](PpuRegisterBlock &b) {
      b.bg1h = 0x120;
      b.bg2h = 0x344;
      b.bg2sc = 0x19;
      b.bg12nba = 0x24;
      b.cgwsel = 2;
      b.cgadsub = 0x31;
    });
    r.tweak(w()->lines[224].regs);
    EXPECT_EQ(CapturedHeldScroll(), r.held);
  }
}

using TransitionRooms = WorldLayout;

TEST_F(TransitionRooms, EveryRoomMatchesAndEachFieldCounts) {
  struct Row {
    uint16_t scene, layers;
    uint8_t tm, ts, cgwsel, cgadsub;
    uint16_t width, height;
  };
  const Row rows[] = {
      {102, 0x05, 0x15, 0x00, 0x80, 0xA1, 768, 512},   {120, 0x85, 0x17, 0x12, 0x82, 0x41, 1280, 1024},
      {204, 0x05, 0x15, 0x00, 0x80, 0xA1, 1024, 1024}, {207, 0x05, 0x15, 0x00, 0x80, 0xA1, 1536, 1024},
      {209, 0x05, 0x15, 0x00, 0x80, 0xA1, 1280, 1536}, {211, 0x05, 0x15, 0x00, 0x80, 0xA1, 2048, 768},
      {212, 0x05, 0x15, 0x00, 0x80, 0xA1, 1280, 1280}, {213, 0x05, 0x15, 0x00, 0x80, 0xA1, 1280, 1280},
      {215, 0x05, 0x17, 0x00, 0x80, 0xA3, 1024, 1536}, {216, 0x05, 0x15, 0x00, 0x80, 0xA1, 1280, 1280},
      {219, 0x85, 0x17, 0x00, 0x80, 0xA3, 2048, 512},  {221, 0x05, 0x15, 0x00, 0x80, 0xA1, 512, 512},
  };
  PpuRegisterBlock regs{};
  // Writes every field a Row has, so each call fully replaces the room and registers of the one
  // before, including a neighbour's wrong field.
  auto apply = [&](const Row &r) {
    put(0x0644, r.scene);
    put(0x06EE, r.layers);
    // Only the first map's size comes from the row; the second stays 512 x 512 throughout.
    maps(r.width, r.height, 512, 512);
    regs.tm = r.tm;
    regs.ts = r.ts;
    regs.cgwsel = r.cgwsel;
    regs.cgadsub = r.cgadsub;
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.scene);
    apply(r);
    EXPECT_TRUE(RoomTransitionWaveRoom(wram(), &regs));
    // Each neighbour has one field off.
    const std::function<void(Row &)> off[] = {
        [](Row &n) { n.scene ^= 0x40; },       [](Row &n) { n.layers ^= 0x80; }, [](Row &n) { n.tm ^= 0x02; },
        [](Row &n) { n.ts ^= 0x01; },    [](Row &n) { n.cgwsel ^= 0x02; }, [](Row &n) { n.cgadsub ^= 0x02; },
        [](Row &n) { n.width += 256; },  [](Row &n) { n.height -= 256; },
    };
    for (size_t f = 0; f < std::size(off); f++) {
      // A fresh copy keeps the changes from adding up. Each scene is listed once, and flipping
      // 0x40 gives a scene outside the list (102 becomes 38), so no neighbour can match another
      // row by accident.
      Row n = r;
      off[f](n);
      apply(n);
      EXPECT_FALSE(RoomTransitionWaveRoom(wram(), &regs)) << "field " << f;
    }
  }
}

}  // namespace
