// The visual objects: the refusals, the actor walk and its depth order, the
// replay of the game's 128 sprite slots, the player's graphics and the
// pixels of a piece. Fixtures are small actor lists and frames written the
// way the game lays them out in work RAM and ROM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "game/world/world_objects.h"
#include "runtime/switches/switches.h"
#include "snes/ppu/ppu.h"

namespace {

constexpr size_t kWram = 131072;
constexpr size_t kRom = 2097152;
// Frames live in ROM bank $C2 (image offset $20000 + address).
constexpr uint32_t kFrameBank = 0xC2;

struct ActorSpec {
  uint16_t address;
  uint16_t x, y;
  uint8_t order_flags = 0;  // +$10
  uint8_t flags = 0;        // +$11
  uint16_t frame = 0x8000;  // in bank $C2
  uint16_t tile_base = 0;   // +$0E
};

class VisualObjects : public ::testing::Test {
 public:
  void SetUp() override {
    unsetenv("QEL_WORLD_SURVEY_SCENE");
    switches_reload();
    wram_.assign(kWram, 0);
    rom_.assign(kRom, 0);
    ppu_.reset(new Ppu{});
    out_.reset(new QelVisualResult{});
    ppu_->r.bgmode = 0x09;
    put16(0x0644, 100);
    // The draw order and the fixed objects start empty.
    put16(0x13100, 0x8000);
    view_ = QelVisualView{-256, -64, 768, 352};
  }
  void TearDown() override {
    unsetenv("QEL_WORLD_SURVEY_SCENE");
    switches_reload();
  }

  void put16(uint32_t at, uint16_t v) {
    wram_[at] = uint8_t(v);
    wram_[at + 1] = uint8_t(v >> 8);
  }
  uint8_t *rom_at(uint8_t bank, uint16_t address) { return &rom_[size_t(bank & 0x3F) << 16 | address]; }

  // Links the actors in the order given, with $0056/$0058 naming the ends.
  void link(const std::vector<ActorSpec> &actors) {
    for (size_t i = 0; i < actors.size(); i++) {
      const ActorSpec &a = actors[i];
      put16(a.address + 0x04, i ? actors[i - 1].address : 0);
      put16(a.address + 0x06, i + 1 < actors.size() ? actors[i + 1].address : 0);
      put16(a.address + 0x0E, a.tile_base);
      wram_[a.address + 0x10] = a.order_flags;
      wram_[a.address + 0x11] = a.flags;
      put16(a.address + 0x14, a.x);
      put16(a.address + 0x16, a.y);
      wram_[a.address + 0x10008] = kFrameBank;
      put16(a.address + 0x1000C, a.frame);
    }
    put16(0x0056, actors.empty() ? 0 : actors.front().address);
    put16(0x0058, actors.empty() ? 0 : actors.back().address);
  }
  // A frame of pieces: (flags, x, x flipped, y, y flipped, tile word).
  struct PieceSpec {
    uint8_t flags, x, xf, y, yf;
    uint16_t tile;
  };
  void frame(uint16_t address, const std::vector<PieceSpec> &pieces) {
    uint8_t *f = rom_at(kFrameBank, address);
    f[8] = uint8_t(pieces.size());
    for (size_t i = 0; i < pieces.size(); i++) {
      const PieceSpec &p = pieces[i];
      const uint8_t record[7] = {p.flags, p.x, p.xf, p.y, p.yf, uint8_t(p.tile), uint8_t(p.tile >> 8)};
      std::memcpy(f + 9 + 7 * i, record, 7);
    }
  }
  void draw_order(const std::vector<uint16_t> &actors) {
    for (size_t i = 0; i < actors.size(); i++) put16(0x0C00 + 2 * uint32_t(i), actors[i]);
    put16(0x0C00 + 2 * uint32_t(actors.size()), 0);
  }
  // `count` fixed records, the first `aside` of them right of the native
  // picture and the rest on it, then the end mark.
  void fixed(int count, int aside = 0) {
    for (int i = 0; i < count; i++) {
      put16(0x13100 + 6 * i, i < aside ? 272 : 16);
      put16(0x13102 + 6 * i, 16);
    }
    if (count < 128) put16(0x13100 + 6 * count, 0x8000);
  }

  // The player graphic table's entry at `offset`: a sheet at bank:address.
  // The table starts with the three sheet pairs at image offset $1D974.
  void player_graphic(uint32_t offset, uint8_t bank, uint16_t address) {
    uint8_t *e = &rom_[0x1D974 + offset];
    e[0] = uint8_t(address);
    e[1] = uint8_t(address >> 8);
    e[2] = bank;
  }
  // An 8 x 8 sprite tile of one colour value at the name base 0.
  void vram_tile(int tile, int value) {
    for (int r = 0; r < 8; r++) {
      ppu_->vram[tile * 16 + r] = uint16_t((value & 1 ? 0x00FF : 0) | (value & 2 ? 0xFF00 : 0));
      ppu_->vram[tile * 16 + 8 + r] = uint16_t((value & 4 ? 0x00FF : 0) | (value & 8 ? 0xFF00 : 0));
    }
  }
  // A copy of sprite slot 0 (its first 32 words) at a ROM bus address.
  void slot_zero_at(uint8_t bank, uint16_t address) {
    for (int i = 0; i < 32; i++) {
      rom_at(bank, uint16_t(address + 2 * i))[0] = uint8_t(ppu_->vram[i]);
      rom_at(bank, uint16_t(address + 2 * i))[1] = uint8_t(ppu_->vram[i] >> 8);
    }
  }

  int32_t build() {
    const QelVisualSource source{wram_.data(), wram_.size(), rom_.data(), rom_.size(), ppu_.get(), 1};
    return QelVisualObjectsBuild(&source, &view_, out_.get());
  }
  int objects_of(uint16_t actor) const {
    int n = 0;
    for (int i = 0; i < out_->object_count; i++) n += out_->objects[i].actor == actor;
    return n;
  }

  std::vector<uint8_t> wram_, rom_;
  std::unique_ptr<Ppu> ppu_;
  std::unique_ptr<QelVisualResult> out_;
  QelVisualView view_{};
};

// One 8 x 8 piece at the actor's position.
const std::vector<VisualObjects::PieceSpec> kOnePiece = {{0, 0, 0, 0, 0, 0x0000}};

TEST_F(VisualObjects, BadArgumentsRefuseWithOne) {
  link({});
  struct Case {
    const char *name;
    size_t wram_size, rom_size;
    bool null_ppu;
    QelVisualView view;
  };
  const QelVisualView good = view_;
  const Case cases[] = {
      {"short work RAM", kWram - 1, kRom, false, good},
      {"long ROM", kWram, kRom + 1, false, good},
      {"no picture unit", kWram, kRom, true, good},
      {"width 0", kWram, kRom, false, {0, 0, 0, 224}},
      {"width 4097", kWram, kRom, false, {0, 0, 4097, 224}},
      {"height 513", kWram, kRom, false, {0, 0, 256, 513}},
      {"x past its limit", kWram, kRom, false, {2147479552, 0, 256, 224}},
      {"y past its limit", kWram, kRom, false, {0, 2147482112, 256, 224}},
  };
  for (const Case &c : cases) {
    const QelVisualSource source{wram_.data(), c.wram_size, rom_.data(), c.rom_size, c.null_ppu ? nullptr : ppu_.get(),
                                 1};
    EXPECT_EQ(QelVisualObjectsBuild(&source, &c.view, out_.get()), kQelVisualBadArguments) << c.name;
    EXPECT_EQ(out_->result, kQelVisualBadArguments) << c.name;
  }
  const QelVisualSource source{wram_.data(), kWram, rom_.data(), kRom, ppu_.get(), 1};
  EXPECT_EQ(QelVisualObjectsBuild(nullptr, &view_, out_.get()), kQelVisualBadArguments);
  EXPECT_EQ(QelVisualObjectsBuild(&source, nullptr, out_.get()), kQelVisualBadArguments);
  EXPECT_EQ(QelVisualObjectsBuild(&source, &view_, nullptr), kQelVisualBadArguments);
  // The result may not lie inside any of the buffers it is built from.
  static_assert(sizeof(QelVisualResult) < kWram);
  auto *inside = reinterpret_cast<QelVisualResult *>(wram_.data() + 64);
  EXPECT_EQ(QelVisualObjectsBuild(&source, &view_, inside), kQelVisualBadArguments);
  EXPECT_EQ(build(), kQelVisualBuilt);
}

TEST_F(VisualObjects, ScenesAndLayoutsOutsideTheRebuildAreRefused) {
  link({});
  struct Case {
    const char *name;
    uint16_t scene;
    const char *survey;  // null: unset
    int32_t result;
  };
  const Case cases[] = {
      {"a field", 100, nullptr, kQelVisualBuilt},   {"scene 9", 9, nullptr, kQelVisualUnsupportedScene},
      {"9 surveyed", 9, "09", kQelVisualBuilt},     {"one digit", 9, "9", kQelVisualUnsupportedScene},
      {"241 surveyed", 241, "F1", kQelVisualUnsupportedScene},
  };
  for (const Case &c : cases) {
    if (c.survey) setenv("QEL_WORLD_SURVEY_SCENE", c.survey, 1);
    else unsetenv("QEL_WORLD_SURVEY_SCENE");
    switches_reload();
    put16(0x0644, c.scene);
    EXPECT_EQ(build(), c.result) << c.name;
    EXPECT_EQ(out_->scene, c.scene) << c.name;
  }
  unsetenv("QEL_WORLD_SURVEY_SCENE");
  switches_reload();
  put16(0x0644, 100);

  struct Layout {
    const char *name;
    uint8_t bgmode, obsel, setini, layer_flags;
  };
  const Layout layouts[] = {
      {"mode 1", 0x09, 0x03, 0x00, 0x00},        {"mode 3", 0x03, 0x00, 0x00, 0x00},
      {"sprite sizes 1", 0x01, 0x20, 0x00, 0x00}, {"sprite interlace", 0x01, 0x00, 0x02, 0x00},
      {"layer flag bit 4", 0x01, 0x00, 0x00, 0x10},
  };
  for (const Layout &l : layouts) {
    ppu_->r.bgmode = l.bgmode;
    ppu_->r.obsel = l.obsel;
    ppu_->r.setini = l.setini;
    wram_[0x06EF] = l.layer_flags;
    EXPECT_EQ(build(), std::strcmp(l.name, "mode 1") == 0 ? kQelVisualBuilt : kQelVisualUnsupportedLayout) << l.name;
  }
  ppu_->r = PpuRegisterBlock{};
  ppu_->r.bgmode = 0x01;
  wram_[0x06EF] = 0;
  const QelVisualSource disabled{wram_.data(), kWram, rom_.data(), kRom, ppu_.get(), 0};
  EXPECT_EQ(QelVisualObjectsBuild(&disabled, &view_, out_.get()), kQelVisualUnsupportedLayout);
}

TEST_F(VisualObjects, BrokenActorListsAreUnreadable) {
  frame(0x8000, kOnePiece);
  struct Case {
    const char *name;
    void (*spoil)(VisualObjects &);
    int32_t result;
  };
  const Case cases[] = {
      {"intact", [](VisualObjects &) {}, kQelVisualBuilt},
      {"loop back to the first", [](VisualObjects &t) { t.put16(0x1060 + 6, 0x1000); }, kQelVisualUnreadable},
      {"wrong back link", [](VisualObjects &t) { t.put16(0x1030 + 4, 0x1060); }, kQelVisualUnreadable},
      {"off the record grid", [](VisualObjects &t) { t.put16(0x1000 + 6, 0x1031); }, kQelVisualUnreadable},
      {"past the last record", [](VisualObjects &t) { t.put16(0x1060 + 6, 0x1FC0); }, kQelVisualUnreadable},
      {"last actor word disagrees", [](VisualObjects &t) { t.put16(0x0058, 0x1030); }, kQelVisualUnreadable},
      {"first actor with a back link", [](VisualObjects &t) { t.put16(0x1000 + 4, 0x1060); }, kQelVisualUnreadable},
  };
  for (const Case &c : cases) {
    link({{0x1000, 16, 16}, {0x1030, 32, 16, 0, 0x20}, {0x1060, 48, 16}});
    c.spoil(*this);
    EXPECT_EQ(build(), c.result) << c.name;
    if (c.result == kQelVisualBuilt) {
      EXPECT_EQ(out_->actor_count, 3);
      EXPECT_EQ(out_->hidden_count, 1);
      EXPECT_EQ(out_->object_count, 2);
      EXPECT_EQ(objects_of(0x1030), 0) << "hidden actors are only counted";
    }
  }
}

TEST_F(VisualObjects, DepthOrderPutsFrontAndLowerActorsFirstAndKeepsListOrderOnTies) {
  frame(0x8000, kOnePiece);
  struct Case {
    const char *name;
    std::vector<ActorSpec> list;
    std::vector<uint16_t> order;
  };
  const Case cases[] = {
      {"lower on screen first", {{0x1000, 0, 40}, {0x1030, 0, 90}, {0x1060, 0, 60}}, {0x1030, 0x1060, 0x1000}},
      {"equal rows keep list order", {{0x1060, 0, 50}, {0x1000, 0, 50}, {0x1030, 0, 50}}, {0x1060, 0x1000, 0x1030}},
      {"front flag first, back flag last",
       {{0x1000, 0, 10, 0x01}, {0x1030, 0, 200}, {0x1060, 0, 5, 0x02}},
       {0x1060, 0x1030, 0x1000}},
      {"rows past 255 tie with the front flag",
       {{0x1000, 0, 300}, {0x1030, 0, 20, 0x02}},
       {0x1000, 0x1030}},
      {"the back flag ties with row 0", {{0x1000, 0, 0}, {0x1030, 0, 80, 0x01}}, {0x1000, 0x1030}},
  };
  view_ = QelVisualView{-256, -64, 768, 512};
  for (const Case &c : cases) {
    std::memset(wram_.data() + 0x1000, 0, 0x0FC0);
    link(c.list);
    ASSERT_EQ(build(), kQelVisualBuilt) << c.name;
    ASSERT_EQ(out_->object_count, int(c.order.size())) << c.name;
    for (size_t i = 0; i < c.order.size(); i++) {
      EXPECT_EQ(out_->objects[i].actor, c.order[i]) << c.name << " place " << i;
      EXPECT_EQ(out_->objects[i].order_key, uint32_t(i)) << c.name;
    }
  }
}

TEST_F(VisualObjects, TheGamesSlotCountCutsAtThe129thSlot) {
  // Ten pieces on screen; with ten more the frame's last piece lies right of
  // the native picture, where the game never spends a slot.
  std::vector<PieceSpec> ten, ten_and_aside;
  for (int i = 0; i < 10; i++) ten.push_back({0, uint8_t(8 * i), 0, 0, 0, 0});
  ten_and_aside = ten;
  ten_and_aside.push_back({0, 255, 0, 0, 0, 0});
  frame(0x8000, ten);
  frame(0x8100, ten_and_aside);
  // The player's second piece is above the picture, the rest on it.
  frame(0x8200, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 200, 0, 0}, {0, 8, 0, 0, 0, 0}, {0, 16, 0, 0, 0, 0}});
  frame(0x8300, {});
  struct Case {
    const char *name;
    int fixed_records, fixed_aside;
    uint8_t first_flags;     // +$11 of an actor with frame $8200 drawn before A (0: none)
    bool empty_frame_first;  // a hidden actor with an empty frame drawn before A
    int shown_a, shown_b;    // of A (frame $8000) and B (frame $8100)
  };
  const Case cases[] = {
      {"room for all", 100, 0, 0, false, 10, 11},
      {"A cut after 8", 120, 0, 0, false, 8, 1},
      {"records beside the picture take none", 125, 5, 0, false, 8, 1},
      {"cut inside the fixed records", 128, 0, 0, false, 0, 1},
      {"A exactly fills the slots", 118, 0, 0, false, 10, 1},
      {"player stops at its first miss", 117, 0, 0x80, false, 10, 1},
      {"other actors count every piece", 117, 0, 0x40, false, 8, 1},
      {"an empty frame cuts everything after", 0, 0, 0, true, 0, 1},
  };
  for (const Case &c : cases) {
    std::memset(wram_.data() + 0x1000, 0, 0x0FC0);
    std::memset(wram_.data() + 0x13100, 0, 6 * 128);
    fixed(c.fixed_records, c.fixed_aside);
    std::vector<ActorSpec> list = {{0x1000, 40, 40}, {0x1030, 40, 100, 0, 0, 0x8100}};
    std::vector<uint16_t> order = {0x1000, 0x1030};
    if (c.first_flags) {
      list.push_back({0x1060, 40, 160, 0, c.first_flags, 0x8200});
      order.insert(order.begin(), 0x1060);
    }
    if (c.empty_frame_first) {
      list.push_back({0x1090, 40, 160, 0, 0x20, 0x8300});
      order.insert(order.begin(), 0x1090);
    }
    link(list);
    player_graphic(0, 0xC3, 0x9000);
    draw_order(order);
    ASSERT_EQ(build(), kQelVisualBuilt) << c.name;
    EXPECT_EQ(objects_of(0x1000), c.shown_a) << c.name;
    EXPECT_EQ(objects_of(0x1030), c.shown_b) << c.name;
  }
}

TEST_F(VisualObjects, ThePieceAfterTheLastObjectOverflows) {
  struct Case {
    int pieces;
    int32_t result;
  };
  for (const Case c : {Case{128, kQelVisualBuilt}, Case{129, kQelVisualOverflow}}) {
    std::vector<PieceSpec> pieces(size_t(c.pieces), PieceSpec{0, 0, 0, 0, 0, 0});
    frame(0x8000, pieces);
    link({{0x1000, 0, 0}});
    EXPECT_EQ(build(), c.result) << c.pieces;
    EXPECT_EQ(out_->object_count, c.result == kQelVisualBuilt ? c.pieces : 0);
  }
}

TEST_F(VisualObjects, UnreadableFramesAndPieces) {
  struct Case {
    const char *name;
    uint8_t bank;
    uint16_t address;
    int32_t result;
  };
  const Case cases[] = {
      {"ROM frame", 0xC2, 0x8000, kQelVisualBuilt},
      {"work-RAM frame", 0x7E, 0x4000, kQelVisualBuilt},
      {"low half of a bank without bit 6", 0x82, 0x4000, kQelVisualUnreadable},
      {"a bank past the image's end", 0xE0, 0x8000, kQelVisualUnreadable},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> one = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    if (c.bank == 0x7E) std::memcpy(&wram_[c.address], one.data(), one.size());
    else if (c.bank < 0xE0) std::memcpy(rom_at(c.bank, c.address), one.data(), one.size());
    link({{0x1000, 0, 0}});
    wram_[0x1000 + 0x10008] = c.bank;
    put16(0x1000 + 0x1000C, c.address);
    EXPECT_EQ(build(), c.result) << c.name;
  }
}

// The pixels of one 16 x 16 piece: tile $02 solid 1 with a 5 in its top-left
// pixel and a 0 in its top-right one, $03 solid 2, $12 solid 3, $13 solid 4,
// at the name base $2000 (OBSEL 1), palette 5 of the sprites.
TEST_F(VisualObjects, OneLargePieceMapsTilesFlipsAndPalette) {
  ppu_->r.obsel = 0x01;
  uint16_t *vram = ppu_->vram;
  const uint16_t base = 0x2000;
  for (int r = 0; r < 8; r++) {
    vram[base + 0x02 * 16 + r] = 0x00FF;
    vram[base + 0x03 * 16 + r] = 0xFF00;
    vram[base + 0x12 * 16 + r] = 0xFFFF;
    vram[base + 0x13 * 16 + 8 + r] = 0x00FF;
  }
  vram[base + 0x02 * 16 + 0] = 0x00FE;      // top-right pixel of tile $02: 0
  vram[base + 0x02 * 16 + 8 + 0] = 0x0080;  // top-left pixel: 1 | 4
  for (int i = 0; i < 256; i++) ppu_->cgram[i] = uint16_t(0x7C00 | i);
  const uint16_t p5 = 128 + 5 * 16;
  struct Case {
    const char *name;
    uint16_t tile_base;  // the actor's +$0E: its flips and a palette XOR
    uint16_t tile;       // the piece's tile word
    int32_t x, row;      // in the view
    // colour values at (row, column) (0,0), (0,7), (0,8), (0,15), (15,0), (15,15)
    int v[6];
  };
  // Actor at (20, 30) with extents (4, 6), camera 0, view origin (-100, -50):
  // x 100 + 16 + 7 (13 flipped), row 50 + 24 + 2 (9 flipped).
  const Case cases[] = {
      {"upright", 0x0000, 0x0A02, 123, 76, {5, 0, 2, 2, 3, 4}},
      {"actor flipped across", 0x4000, 0x0A02, 129, 76, {2, 2, 0, 5, 4, 3}},
      {"actor flipped down", 0x8000, 0x0A02, 123, 83, {3, 3, 4, 4, 5, 2}},
      {"piece flipped both ways", 0x0000, 0xCA02, 123, 76, {4, 4, 3, 3, 2, 5}},
      {"palette through the tile base", 0x0200, 0x0802, 123, 76, {5, 0, 2, 2, 3, 4}},
  };
  const int probes[6][2] = {{0, 0}, {0, 7}, {0, 8}, {0, 15}, {15, 0}, {15, 15}};
  view_ = QelVisualView{-100, -50, 512, 300};
  for (const Case &c : cases) {
    link({{0x1000, 20, 30, 0, 0, 0x8000, c.tile_base}});
    put16(0x1000 + 0x18, 4);
    put16(0x1000 + 0x1A, 6);
    frame(0x8000, {{0x01, 7, 13, 2, 9, c.tile}});
    ASSERT_EQ(build(), kQelVisualBuilt) << c.name;
    ASSERT_EQ(out_->object_count, 1) << c.name;
    const QelVisualObject &o = out_->objects[0];
    EXPECT_EQ(o.width, 16) << c.name;
    EXPECT_EQ(o.height, 16) << c.name;
    EXPECT_EQ(o.x, c.x) << c.name;
    EXPECT_EQ(o.first_row, c.row) << c.name;
    EXPECT_EQ(o.priority, uint16_t(c.tile ^ c.tile_base)) << c.name;
    for (int k = 0; k < 6; k++) {
      const int row = probes[k][0], col = probes[k][1];
      const uint8_t want = c.v[k] ? uint8_t(p5 + c.v[k]) : 0;
      EXPECT_EQ(o.index[row][col], want) << c.name << " at " << row << "," << col;
      EXPECT_EQ(o.colour[row][col], want ? uint16_t(0xFC00 | want) : 0) << c.name << " at " << row << "," << col;
    }
  }
}

// The player's pieces come from its sheet in ROM unless the sheet in VRAM is
// stale, when they come from the slot the upload queue put them in. One
// table holds the player's graphics, and its first three entries are the
// sheets the stale test compares with: offset 0 $C3:9000 (tiles of colour
// value 1), 6 $C4:A000 (3), 12 $C5:E000 (9), 48 $C6:C000 (10); offsets 18 and
// 54 repeat the first, so that a missing range check still builds. VRAM
// slot 0 (tiles 0 and 1) holds value 2, and the queue slots 2, 4, 14, 32, 34
// and 46 values 12, 5, 6, 7, 4 and 8.
TEST_F(VisualObjects, PlayerGraphicsFollowTheSheetAndTheUploadQueue) {
  struct Copy {
    uint8_t bank;  // 0: none
    uint16_t address;
  };
  struct Case {
    const char *name;
    uint8_t from_frame_table;  // $09AF
    uint16_t table_word;       // actor + $1000E
    uint16_t second_scene;     // $0AD4
    uint8_t pending_bank;      // $06FE
    uint16_t queue[16];        // $06FF..: the first is the pending upload's address
    Copy holds[2];             // where copies of slot 0 lie
    int32_t result;
    int value;  // colour value of the piece's top-left pixel
  };
  // The piece's tile is 5, so a stale sheet's key is K + $A0. Where the
  // player's own entry is among the three, the test skips it.
  const Case cases[] = {
      // (1): nothing pending, though slot 0 holds the first entry's tiles as
      // far on as an upload at 0 would be from the player's sheet.
      {"nothing pending", 0, 0, 2, 0xC5, {0}, {{0xC3, 0xB000}}, 0, 9},
      // The frame table's graphic is never tested for staleness, nor is $0AD4 read.
      {"frame table names the second entry", 0x80, 6, 3, 0xC4, {0xA100, 0xA0A0}, {{0xC3, 0x9100}}, 0, 3},
      {"frame table names the entry at 48", 0x80, 48, 0, 0, {0}, {}, 0, 10},
      {"frame table word not a multiple of 6", 0x80, 7, 0, 0, {0}, {}, 3, 0},
      {"frame table word past 48", 0x80, 54, 0, 0, {0}, {}, 3, 0},
      {"second scene word past 2", 0, 0, 3, 0, {0}, {}, 3, 0},
      // (2): the player's own sheet is pending.
      {"own sheet pending and already in slot 0", 0, 0, 0, 0xC3, {0x9100, 0x90A0},
       {{0xC3, 0x9100}, {0xC4, 0xA100}}, 0, 1},
      {"own sheet first, slot 0 holds the second entry's tiles", 0, 0, 0, 0xC3,
       {0x9100, 1, 2, 3, 4, 5, 6, 7, 8, 0x90A0}, {{0xC4, 0xA100}}, 0, 4},
      {"own sheet second, slot 0 holds the first entry's tiles", 0, 0, 1, 0xC4, {0xA100, 0xA0A0},
       {{0xC3, 0x9100}}, 0, 12},
      {"own sheet first, slot 0 holds the third entry's tiles", 0, 0, 0, 0xC3, {0x9100, 1, 0x90A0},
       {{0xC5, 0xE100}}, 0, 5},
      {"own sheet third, slot 0 holds the first entry's tiles", 0, 0, 2, 0xC5,
       {0xE100, 1, 2, 3, 4, 5, 6, 0xE0A0}, {{0xC3, 0x9100}}, 0, 6},
      {"own sheet third, no other entry's tiles in slot 0", 0, 0, 2, 0xC5, {0xE100, 0xE0A0}, {}, 0, 9},
      {"own sheet first, no other entry's tiles in slot 0", 0, 0, 0, 0xC3, {0x9100, 0x90A0}, {}, 0, 1},
      {"stale, an empty queue entry ends the search", 0, 0, 0, 0xC3, {0x9100, 1, 2, 0, 0x90A0},
       {{0xC4, 0xA100}}, 3, 0},
      {"stale, no queue entry matches", 0, 0, 0, 0xC3,
       {0x9100, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {{0xC4, 0xA100}}, 3, 0},
      // (3): another entry's sheet is pending; the key is that entry's address.
      {"first entry pending and in slot 0", 0, 0, 1, 0xC3, {0x9100, 1, 2, 3, 4, 5, 6, 7, 0x90A0},
       {{0xC3, 0x9100}}, 0, 7},
      {"second entry pending and in slot 0", 0, 0, 0, 0xC4,
       {0xA100, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xA0A0}, {{0xC4, 0xA100}}, 0, 8},
      {"third entry pending and in slot 0", 0, 0, 0, 0xC5, {0xE100, 0xE0A0}, {{0xC5, 0xE100}}, 0, 12},
      {"the pending upload itself is slot 0", 0, 0, 0, 0xC4, {0xA0A0}, {{0xC4, 0xA0A0}}, 0, 2},
      {"pending $3FFF past the second entry", 0, 0, 0, 0xC4, {0xDFFF, 0xA0A0}, {{0xC4, 0xDFFF}}, 0, 12},
      {"pending $4000 past the second entry", 0, 0, 0, 0xC4, {0xE000, 0xA0A0}, {{0xC4, 0xE000}}, 0, 1},
      {"second entry pending, not yet in slot 0", 0, 0, 0, 0xC4, {0xA100, 0xA0A0}, {}, 0, 1},
  };
  // 64 tiles of one colour value, laid out tile after tile as the sheets are.
  const auto sheet = [this](uint8_t bank, uint16_t address, int value) {
    for (int t = 0; t < 64; t++)
      for (int r = 0; r < 8; r++) {
        uint8_t *row = rom_at(bank, uint16_t(address + 32 * t + 2 * r));
        row[0] = value & 1 ? 0xFF : 0;
        row[1] = value & 2 ? 0xFF : 0;
        row[16] = value & 4 ? 0xFF : 0;
        row[17] = value & 8 ? 0xFF : 0;
      }
  };
  for (const Case &c : cases) {
    std::memset(ppu_->vram, 0, sizeof ppu_->vram);
    vram_tile(0, 2);
    vram_tile(1, 2);
    const int slots[6][2] = {{2, 12}, {4, 5}, {14, 6}, {32, 7}, {34, 4}, {46, 8}};
    for (const auto &s : slots) vram_tile(s[0], s[1]);
    rom_.assign(kRom, 0);
    sheet(0xC3, 0x9000, 1);
    sheet(0xC4, 0xA000, 3);
    sheet(0xC5, 0xE000, 9);
    sheet(0xC6, 0xC000, 10);
    player_graphic(0, 0xC3, 0x9000);
    player_graphic(6, 0xC4, 0xA000);
    player_graphic(12, 0xC5, 0xE000);
    player_graphic(18, 0xC3, 0x9000);
    player_graphic(48, 0xC6, 0xC000);
    player_graphic(54, 0xC3, 0x9000);
    for (const Copy &h : c.holds)
      if (h.bank) slot_zero_at(h.bank, h.address);
    link({{0x1000, 40, 40, 0, 0x80, 0x8000}});
    frame(0x8000, {{0x01, 0, 0, 0, 0, 0x0005}});
    wram_[0x09AF] = c.from_frame_table;
    put16(0x1000 + 0x1000E, c.table_word);
    put16(0x0AD4, c.second_scene);
    wram_[0x06FE] = c.pending_bank;
    for (int k = 0; k < 16; k++) put16(0x06FF + 2 * k, c.queue[k]);
    ASSERT_EQ(build(), c.result) << c.name;
    if (c.result != kQelVisualBuilt) continue;
    ASSERT_EQ(out_->object_count, 1) << c.name;
    EXPECT_EQ(out_->objects[0].index[0][0], 128 + 7 * 16 + c.value) << c.name;
    EXPECT_EQ(out_->objects[0].priority & 0x0E00, 0x0E00) << c.name << ": palette 7";
  }
}

// The first boss's defeat: while the picture unit's OAM ends in a run of
// the boss's own entries, the game draws only one 8 x 8 tile for it, and the
// build stops with that tile. Its frame lies where no piece can be read, so
// any other outcome refuses the build.
TEST_F(VisualObjects, TheFirstBossDefeatEndsTheBuildWithOneTile) {
  struct Case {
    const char *name;
    uint16_t scene;
    uint8_t movement;     // $09AE
    uint16_t word0, word10;  // actor +$00 and +$10
    int run;              // OAM entries from 127 down that match
    bool before, after;   // other actors with one piece sorted before and after it
    int32_t result;
    int objects;
  };
  const Case cases[] = {
      {"scene 41", 41, 0x20, 0xDBDD, 0x0141, 8, false, false, kQelVisualBuilt, 1},
      {"scene 242, second record", 242, 0x20, 0xDF15, 0x0302, 128, false, false, kQelVisualBuilt, 1},
      {"run of one", 41, 0x20, 0xDBDD, 0x0141, 1, false, false, kQelVisualUnreadable, 0},
      {"other scene", 100, 0x20, 0xDBDD, 0x0141, 8, false, false, kQelVisualUnreadable, 0},
      {"movement bit clear", 41, 0x00, 0xDBDD, 0x0141, 8, false, false, kQelVisualUnreadable, 0},
      {"other record", 41, 0x20, 0xDBDE, 0x0141, 8, false, false, kQelVisualUnreadable, 0},
      {"not last, entries before the run", 41, 0x20, 0xDBDD, 0x0141, 8, false, true, kQelVisualUnreadable, 0},
      {"not last, the run fills the OAM", 41, 0x20, 0xDBDD, 0x0141, 128, false, true, kQelVisualBuilt, 1},
      {"not last, fewer objects before than entries", 41, 0x20, 0xDBDD, 0x0141, 126, true, true,
       kQelVisualUnreadable, 0},
      {"not last, as many objects before as entries", 41, 0x20, 0xDBDD, 0x0141, 127, true, true, kQelVisualBuilt, 2},
  };
  frame(0x8000, kOnePiece);
  for (const Case &c : cases) {
    std::memset(wram_.data() + 0x1000, 0, 0x0FC0);
    std::vector<ActorSpec> list;
    if (c.before) list.push_back({0x1060, 0, 0, 0x02});
    // The first record's +$10 puts the boss behind everything; an actor
    // behind everything after it in the list comes after it.
    list.push_back({0x1000, 110, 60, uint8_t(c.word10), uint8_t(c.word10 >> 8), 0x5955, 0x3A00 | 0x0123});
    if (c.after) list.push_back({0x1090, 0, 0, 0x01});
    link(list);
    wram_[0x1000 + 0x10008] = 0x8E;
    wram_[0x1000 + 0x02] = 0x80;
    put16(0x1000 + 0x00, c.word0);
    put16(0x1000 + 0x18, 10);
    put16(0x1000 + 0x1A, 10);
    put16(0x0644, c.scene);
    wram_[0x09AE] = c.movement;
    for (int i = 0; i < 128; i++) {
      const bool match = i >= 128 - c.run;
      ppu_->oam[2 * i] = match ? uint16_t(100 | 49 << 8) : uint16_t(i);
      ppu_->oam[2 * i + 1] = match ? 0x3A00 : 0;
    }
    ASSERT_EQ(build(), c.result) << c.name;
    ASSERT_EQ(out_->object_count, c.objects) << c.name;
    if (c.objects == 0) continue;
    const QelVisualObject &o = out_->objects[c.objects - 1];
    EXPECT_EQ(o.actor, 0x1000) << c.name;
    EXPECT_EQ(o.width, 8) << c.name;
    EXPECT_EQ(o.x, 100 + 256) << c.name;
    EXPECT_EQ(o.first_row, 50 + 64) << c.name;
    EXPECT_EQ(o.priority, 0x3B23) << c.name;
  }
}

}  // namespace
