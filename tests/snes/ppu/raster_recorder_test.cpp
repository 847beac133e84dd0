// Raster recorder on the machine's own PPU: what is recorded in each mode,
// the line stamps, replay, the hand-out of HDMAEN, the saved block and its
// validation, and the debug dump.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/state/state_stream.h"
#include "snes/machine/machine_fixture.h"
#include "snes/ppu/ppu_raster.h"

namespace {

constexpr size_t kHeader = 24;

// The recorder's saved block, read through its stored layout.
struct Block {
  std::vector<uint8_t> bytes;

  uint32_t word(size_t offset) const {
    uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
  }
  void set_word(size_t offset, uint32_t v) { std::memcpy(bytes.data() + offset, &v, 4); }
  size_t field_at(int f) const { return kHeader + size_t(f) * sizeof(PpuRasterField); }
  uint32_t count(int f) const { return word(field_at(f) + offsetof(PpuRasterField, count)); }
  uint32_t dropped(int f) const { return word(field_at(f) + offsetof(PpuRasterField, dropped)); }
  size_t entry_at(int f, uint32_t k) const {
    return field_at(f) + offsetof(PpuRasterField, entries) + size_t(k) * sizeof(PpuRasterEntry);
  }
  PpuRasterEntry entry(int f, uint32_t k) const {
    PpuRasterEntry e;
    std::memcpy(&e, bytes.data() + entry_at(f, k), sizeof e);
    return e;
  }
  void set_entry(int f, uint32_t k, const PpuRasterEntry &e) { std::memcpy(bytes.data() + entry_at(f, k), &e, sizeof e); }
  int current() const { return int(word(8)); }
  // Registers of the current field's entries, in order.
  std::vector<uint16_t> regs() const {
    std::vector<uint16_t> out;
    for (uint32_t k = 0; k < count(current()); k++) out.push_back(entry(current(), k).reg);
    return out;
  }
};

Block save_block(bool expect_ok = true) {
  Block b;
  b.bytes.assign(kPpuRasterStateSize, 0xEE);
  MemorySaveLoadStream s;
  memory_stream_open(&s, b.bytes.data(), b.bytes.size(), true);
  EXPECT_EQ(ppu_rasterStateSave(&s.base), expect_ok);
  return b;
}

bool load_block(const Block &b) {
  MemorySaveLoadStream s;
  memory_stream_open(&s, const_cast<uint8_t *>(b.bytes.data()), b.bytes.size(), false);
  return ppu_rasterStateLoad(&s.base);
}

std::string dump() {
  std::vector<char> buf(1 << 16);
  const size_t n = ppu_rasterDebugDump(buf.data(), buf.size());
  return std::string(buf.data(), n);
}

bool contains(const std::vector<uint16_t> &v, uint16_t reg) {
  for (uint16_t r : v)
    if (r == reg) return true;
  return false;
}

// A VRAM word stored through the data ports, as the guest stores it.
void store_vram_word(Ppu *ppu, uint16_t address, uint16_t value) {
  ppu_write(ppu, 0x15, 0x80);
  ppu_write(ppu, 0x16, uint8_t(address));
  ppu_write(ppu, 0x17, uint8_t(address >> 8));
  ppu_write(ppu, 0x18, uint8_t(value));
  ppu_write(ppu, 0x19, uint8_t(value >> 8));
}

class RasterRecorder : public machinetest::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ppu_rasterReset();
  }
  void TearDown() override {
    ppu_setGuestScope(false);
    g_ppu_wlog_src = 0;
    ppu_rasterReset();
    MachineTest::TearDown();
  }
  Ppu *ppu() { return snes->ppu; }
};

TEST_F(RasterRecorder, LinesAreStampedFromTheStartOfVblank) {
  struct Row {
    uint32_t line;
    uint16_t time;
  };
  // Line 225 opens the vertical blank (time 0); the visible lines follow
  // from time 37 and line 224 closes the field at time 261.
  const Row rows[] = {{225, 0}, {261, 36}, {0, 37}, {100, 137}, {224, 261}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.line);
    ppu_rasterReset();
    move_beam_to(row.line, 40);
    ppu_rasterBegin(ppu());
    ppu_write(ppu(), 0x26, 0x5A);
    const Block b = save_block();
    ASSERT_EQ(b.count(b.current()), 1u);
    const PpuRasterEntry e = b.entry(b.current(), 0);
    EXPECT_EQ(e.time, row.time);
    EXPECT_EQ(e.reg, 0x2126);
    EXPECT_EQ(e.value, 0x5A);
    // The dump turns the time back into the line.
    EXPECT_NE(dump().find("{\"l\":" + std::to_string(row.line) + ",\"r\":\"0x2126\",\"v\":\"0x5A\"}"),
              std::string::npos);
  }
}

TEST_F(RasterRecorder, RegisterModeLeavesOutTheMemoryPorts) {
  struct Row {
    uint8_t reg;
    bool in_register_mode;
  };
  const Row rows[] = {{0x00, true},  {0x02, true},  {0x04, false}, {0x0D, true},  {0x14, true},
                      {0x15, false}, {0x16, false}, {0x17, false}, {0x18, false}, {0x19, false},
                      {0x1A, true},  {0x1B, true},  {0x20, true},  {0x21, false}, {0x22, false},
                      {0x23, true},  {0x32, true},  {0x33, true}};
  for (int picture = 0; picture < 2; picture++) {
    ppu_rasterReset();
    move_beam_to(10, 0);
    if (picture)
      ppu_rasterBeginPicture(ppu());
    else
      ppu_rasterBegin(ppu());
    for (const Row &row : rows) ppu_write(ppu(), row.reg, 0x01);
    ppu_write(ppu(), 0x34, 0x01);  // beyond the register file: ignored
    ppu_read(ppu(), 0x39);
    ppu_read(ppu(), 0x3C);
    snes_write(snes, 0x420C, 0x00);
    const std::vector<uint16_t> regs = save_block().regs();
    for (const Row &row : rows)
      EXPECT_EQ(contains(regs, uint16_t(0x2100 + row.reg)), picture || row.in_register_mode)
          << "picture " << picture << " register $21" << std::hex << int(row.reg);
    EXPECT_FALSE(contains(regs, 0x2134));
    EXPECT_EQ(contains(regs, 0xA139), picture == 1);
    EXPECT_FALSE(contains(regs, 0xA13C));
    EXPECT_TRUE(contains(regs, 0x420C));
  }
}

TEST_F(RasterRecorder, RecordsNothingOutsideItsScope) {
  Ppu *other = ppu_init();
  ppu_reset(other);
  move_beam_to(30, 0);
  ppu_rasterBeginPicture(ppu());
  ppu_write(other, 0x00, 0x01);  // not the machine's PPU
  g_ppu_wlog_src = 3;            // the replay's own writes
  ppu_write(ppu(), 0x00, 0x02);
  g_ppu_wlog_src = 0;
  ppu_setGuestScope(true);
  ppu_write(ppu(), 0x00, 0x03);
  ppu_rasterRecord(0x420C, 30, 1);
  ppu_setGuestScope(false);
  ppu_write(ppu(), 0x00, 0x04);  // the one that counts
  const Block b = save_block();
  ASSERT_EQ(b.count(b.current()), 1u);
  EXPECT_EQ(b.entry(b.current(), 0).value, 0x04);
  ppu_rasterReset();
  ppu_write(ppu(), 0x00, 0x05);  // disarmed
  const Block off = save_block();
  EXPECT_EQ(off.word(12), 0u);
  EXPECT_EQ(off.count(0) + off.count(1), 0u);
  ppu_free(other);
}

TEST_F(RasterRecorder, ReplayWithoutACompletedFieldUsesTheFieldBeingRecorded) {
  ppu_write(ppu(), 0x00, 0x0F);
  move_beam_to(10, 0);
  ppu_rasterBegin(ppu());
  move_beam_to(20, 0);
  ppu_write(ppu(), 0x00, 0x05);
  move_beam_to(30, 0);
  ppu_write(ppu(), 0x00, 0x08);
  ASSERT_TRUE(ppu_rasterReplayReady());
  ppu_rasterRenderBegin(ppu());
  EXPECT_EQ(ppu()->r.inidisp, 0x0F);
  ppu_rasterApplyLine(ppu(), 19);
  EXPECT_EQ(ppu()->r.inidisp, 0x0F);
  ppu_rasterApplyLine(ppu(), 20);  // before drawing line 21, the write on line 20 is in
  EXPECT_EQ(ppu()->r.inidisp, 0x05);
  ppu_rasterApplyLine(ppu(), 30);
  EXPECT_EQ(ppu()->r.inidisp, 0x08);
  ppu_write(ppu(), 0x00, 0x01);  // replaying: not recorded
  ppu_rasterRenderEnd(ppu());
  EXPECT_EQ(ppu()->r.inidisp, 0x08);
  EXPECT_EQ(save_block().regs().size(), 2u);
}

TEST_F(RasterRecorder, RenderEndBringsBackTheLiveRegisters) {
  // A write on line 224 closes the completed field; the replay of lines 1
  // to 224 applies entries up to line 223 only, so the live state must come
  // from the live picture, not from the replayed entries.
  move_beam_to(230, 0);
  ppu_write(ppu(), 0x00, 0x0F);
  ppu_write(ppu(), 0x0D, 0x34);
  ppu_rasterBegin(ppu());
  move_beam_to(224, 0);
  ppu_write(ppu(), 0x00, 0x03);
  ppu_write(ppu(), 0x0D, 0x12);
  ppu_write(ppu(), 0x0D, 0x01);
  move_beam_to(100, 0);  // through the boundary: that field is now the completed one
  const Ppu live = *ppu();
  ppu_rasterRenderBegin(ppu());
  EXPECT_EQ(ppu()->r.inidisp, 0x0F);
  for (int line = 0; line < 224; line++) ppu_rasterApplyLine(ppu(), line);
  EXPECT_EQ(ppu()->r.inidisp, 0x0F);
  ppu_rasterRenderEnd(ppu());
  EXPECT_EQ(0, std::memcmp(&ppu()->r, &live.r, sizeof live.r));
  EXPECT_EQ(ppu()->r.inidisp, 0x03);
  EXPECT_EQ(ppu()->r.bg1h, 0x112);
  EXPECT_EQ(ppu()->scroll_prev, live.scroll_prev);
  EXPECT_EQ(ppu()->scroll_prev2, live.scroll_prev2);
  EXPECT_EQ(ppu()->m7_prev, live.m7_prev);
}

TEST_F(RasterRecorder, HandsOutTheLastReplayedHdmaenOnce) {
  snes_set_hdma_beam_enabled(snes, false);  // the enabled channels would move the beam
  move_beam_to(10, 0);
  ppu_rasterBegin(ppu());
  move_beam_to(50, 0);
  snes_write(snes, 0x420C, 0x03);
  move_beam_to(60, 0);
  snes_write(snes, 0x420C, 0x00);
  move_beam_to(61, 0);
  snes_write(snes, 0x420C, 0x07);
  uint8_t v = 0xEE;
  EXPECT_FALSE(ppu_rasterTakeHdmaen(&v));
  ppu_rasterRenderBegin(ppu());
  ppu_rasterApplyLine(ppu(), 49);
  EXPECT_FALSE(ppu_rasterTakeHdmaen(&v));
  ppu_rasterApplyLine(ppu(), 50);
  ASSERT_TRUE(ppu_rasterTakeHdmaen(&v));
  EXPECT_EQ(v, 0x03);
  EXPECT_FALSE(ppu_rasterTakeHdmaen(&v));
  ppu_rasterApplyLine(ppu(), 70);
  ASSERT_TRUE(ppu_rasterTakeHdmaen(&v));
  EXPECT_EQ(v, 0x07);
  ppu_rasterRenderEnd(ppu());
}

TEST_F(RasterRecorder, FieldsAlternateAtTheBoundary) {
  move_beam_to(10, 0);
  ppu_rasterBegin(ppu());
  ppu_write(ppu(), 0x26, 1);
  move_beam_to(230, 0);
  ppu_write(ppu(), 0x26, 2);
  Block b = save_block();
  EXPECT_EQ(b.current(), 1);
  EXPECT_EQ(b.word(16), 1u);
  ASSERT_EQ(b.count(0), 1u);
  EXPECT_EQ(b.entry(0, 0).value, 1);
  ASSERT_EQ(b.count(1), 1u);
  EXPECT_EQ(b.entry(1, 0).value, 2);
  move_beam_to(100, 0);
  move_beam_to(230, 0);  // one more field: field 0 is recorded afresh
  b = save_block();
  EXPECT_EQ(b.current(), 0);
  EXPECT_EQ(b.count(0), 0u);
  EXPECT_EQ(b.count(1), 1u);
  // The completed field starts from the registers as they were at its boundary.
  ppu_rasterRenderBegin(ppu());
  EXPECT_EQ(ppu()->r.wh0, 1);
  ppu_rasterApplyLine(ppu(), 231);
  EXPECT_EQ(ppu()->r.wh0, 2);
  ppu_rasterRenderEnd(ppu());
}

// Picture mode renders the field's memories and gives the guest its own
// back, whether the render found them equal to the live ones (nothing
// stored since the field began), stored to them itself, found the live ones
// changed, or replays a field loaded from a saved block whose counters
// happen to equal the live ones.
TEST_F(RasterRecorder, PictureRenderGivesBackTheGuestsMemories) {
  const auto store_vram_word0 = [&](uint16_t value) { store_vram_word(ppu(), 0, value); };
  move_beam_to(5, 0);
  store_vram_word0(0x1111);
  move_beam_to(10, 0);
  ppu_rasterBeginPicture(ppu());
  const uint32_t field_gen = ppu()->vram_gen;
  move_beam_to(100, 0);

  // Unchanged since the field began; a store during the render is undone.
  ppu_rasterRenderBegin(ppu());
  EXPECT_EQ(ppu()->vram[0], 0x1111);
  store_vram_word0(0x2222);
  ASSERT_EQ(ppu()->vram[0], 0x2222);
  ppu_rasterRenderEnd(ppu());
  EXPECT_EQ(ppu()->vram[0], 0x1111);
  EXPECT_EQ(ppu()->vram_gen, field_gen);

  // Changed since: the render starts from the field's copy.
  store_vram_word0(0x3333);
  ppu_rasterRenderBegin(ppu());
  EXPECT_EQ(ppu()->vram[0], 0x1111);
  ppu_rasterRenderEnd(ppu());
  EXPECT_EQ(ppu()->vram[0], 0x3333);

  // A loaded field counts as another timeline's, even with the same counter.
  move_beam_to(230, 0);  // the first field is complete: it is the one replayed
  const Block saved = save_block();
  store_vram_word0(0x4444);
  ppu()->vram_gen = field_gen;
  ASSERT_TRUE(load_block(saved));
  ppu_rasterRenderBegin(ppu());
  EXPECT_EQ(ppu()->vram[0], 0x1111);
  ppu_rasterRenderEnd(ppu());
  EXPECT_EQ(ppu()->vram[0], 0x4444);
}

// A field slot taken again holds the memories as they are at its new start,
// whether or not they changed since the slot's last start.
TEST_F(RasterRecorder, ARestartedFieldHoldsTheLiveMemories) {
  const auto store_vram_word0 = [&](uint16_t value) { store_vram_word(ppu(), 0, value); };
  const auto next_field = [&] {
    move_beam_to(100, 0);
    move_beam_to(230, 0);
  };
  const auto rendered_word0 = [&] {
    ppu_rasterRenderBegin(ppu());
    const uint16_t w = ppu()->vram[0];
    ppu_rasterRenderEnd(ppu());
    return w;
  };
  // Each render below replays the slot that is not being recorded, after a
  // store of the live field, so it draws from the slot's own copy.
  move_beam_to(5, 0);
  store_vram_word0(0x1111);
  move_beam_to(10, 0);
  ppu_rasterBeginPicture(ppu());  // slot 0: 0x1111
  move_beam_to(230, 0);            // slot 1: 0x1111
  move_beam_to(240, 0);
  store_vram_word0(0x2222);
  next_field();  // slot 0: changed since its last start
  store_vram_word0(0x3333);
  next_field();  // slot 1: changed since its last start
  EXPECT_EQ(rendered_word0(), 0x2222);
  next_field();  // slot 0: changed since its last start
  next_field();  // slot 1: unchanged since its last start, only the rest is taken
  store_vram_word0(0x4444);
  EXPECT_EQ(rendered_word0(), 0x3333);
  next_field();  // slot 0: changed
  store_vram_word0(0x5555);
  EXPECT_EQ(rendered_word0(), 0x3333);
  EXPECT_EQ(ppu()->vram[0], 0x5555);
}

TEST_F(RasterRecorder, AFullFieldCountsDropsAndBlocksPictureReplay) {
  for (int picture = 0; picture < 2; picture++) {
    SCOPED_TRACE(picture);
    ppu_rasterReset();
    move_beam_to(20, 0);
    picture ? ppu_rasterBeginPicture(ppu()) : ppu_rasterBegin(ppu());
    for (uint32_t i = 0; i < kPpuRasterEntries + 5; i++) ppu_write(ppu(), 0x26, uint8_t(i));
    EXPECT_FALSE(ppu_rasterReplayReady());
    if (picture) {
      save_block(false);
      ppu_write(ppu(), 0x00, 0x0A);
      ppu_rasterRenderBegin(ppu());  // gives up: the live registers stay
      EXPECT_EQ(ppu()->r.inidisp, 0x0A);
      ppu_rasterApplyLine(ppu(), 100);
      EXPECT_EQ(ppu()->r.inidisp, 0x0A);
    } else {
      const Block b = save_block(true);
      EXPECT_EQ(b.count(b.current()), kPpuRasterEntries);
      EXPECT_EQ(b.dropped(b.current()), 5u);
    }
  }
}

TEST_F(RasterRecorder, SavedBlockIsCheckedBeforeItLoads) {
  move_beam_to(20, 0);
  ppu_rasterBegin(ppu());
  ppu_write(ppu(), 0x26, 0x11);
  ppu_write(ppu(), 0x2C, 0x01);
  move_beam_to(240, 0);
  ppu_write(ppu(), 0x26, 0x22);
  const Block good = save_block();
  ASSERT_TRUE(ppu_rasterStateValid(good.bytes.data(), good.bytes.size()));
  EXPECT_FALSE(ppu_rasterStateValid(good.bytes.data(), good.bytes.size() - 1));
  EXPECT_FALSE(ppu_rasterStateValid(nullptr, good.bytes.size()));

  struct Row {
    const char *what;
    void (*mutate)(Block &);
    bool valid;
  };
  const Row rows[] = {
      {"magic", [](Block &b) { b.bytes[0] = 'X'; }, false},
      {"size word", [](Block &b) { b.set_word(4, 921719); }, false},
      {"current field 2", [](Block &b) { b.set_word(8, 2); }, false},
      {"armed 2", [](Block &b) { b.set_word(12, 2); }, false},
      {"completed 2", [](Block &b) { b.set_word(16, 2); }, false},
      {"picture mode 2", [](Block &b) { b.set_word(20, 2); }, false},
      {"count above the capacity",
       [](Block &b) { b.set_word(b.field_at(0) + offsetof(PpuRasterField, count), kPpuRasterEntries + 1); }, false},
      {"time 262", [](Block &b) { b.set_entry(0, 0, PpuRasterEntry{262, 0x2126, 0, 0}); }, false},
      {"time 261", [](Block &b) { b.set_entry(0, 0, PpuRasterEntry{261, 0x2126, 0, 0}); }, true},
      {"VRAM data in register mode", [](Block &b) { b.set_entry(0, 1, PpuRasterEntry{50, 0x2118, 0, 0}); }, false},
      {"CGRAM data in register mode", [](Block &b) { b.set_entry(1, 0, PpuRasterEntry{50, 0x2122, 0, 0}); }, false},
      {"read marker in register mode", [](Block &b) { b.set_entry(0, 0, PpuRasterEntry{50, 0xA139, 0, 0}); }, false},
      {"VRAM data in picture mode",
       [](Block &b) {
         b.set_word(20, 1);
         b.set_entry(0, 1, PpuRasterEntry{50, 0x2118, 0, 0});
       },
       true},
      {"field start in picture mode",
       [](Block &b) {
         b.set_word(20, 1);
         b.set_entry(0, 1, PpuRasterEntry{50, 0x2000, 0, 0});
       },
       true},
      {"drops in picture mode",
       [](Block &b) {
         b.set_word(20, 1);
         b.set_word(b.field_at(1) + offsetof(PpuRasterField, dropped), 1);
       },
       false},
      {"drops in register mode", [](Block &b) { b.set_word(b.field_at(1) + offsetof(PpuRasterField, dropped), 1); },
       true},
      {"register outside the file", [](Block &b) { b.set_entry(0, 0, PpuRasterEntry{50, 0x2134, 0, 0}); }, false},
      {"an entry beyond the count", [](Block &b) { b.set_entry(0, 5, PpuRasterEntry{300, 0x2118, 0, 0}); }, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Block b = good;
    row.mutate(b);
    EXPECT_EQ(ppu_rasterStateValid(b.bytes.data(), b.bytes.size()), row.valid);
    if (!row.valid) {
      EXPECT_FALSE(load_block(b));
      EXPECT_EQ(save_block().bytes, good.bytes);  // the recorder is as it was
    }
  }
  // A short stream loads nothing.
  Block shorter = good;
  shorter.bytes.resize(1000);
  EXPECT_FALSE(load_block(shorter));
  EXPECT_EQ(save_block().bytes, good.bytes);
}

TEST_F(RasterRecorder, SavedBlockRoundTripsAndZeroesUnusedSlots) {
  move_beam_to(20, 0);
  ppu_rasterBeginPicture(ppu());
  for (int i = 0; i < 10; i++) ppu_write(ppu(), 0x22, uint8_t(i));
  ppu_read(ppu(), 0x3B);
  move_beam_to(226, 0);
  snes_write(snes, 0x420C, 0x01);
  const Block first = save_block();
  EXPECT_EQ(std::memcmp(first.bytes.data(), "PJR2", 4), 0);
  EXPECT_EQ(first.word(4), kPpuRasterStateSize);
  EXPECT_EQ(first.word(12), 1u);
  EXPECT_EQ(first.word(20), 1u);
  // Slots past each field's count are zero, whatever the fields held before.
  for (int f = 0; f < 2; f++) {
    const size_t from = first.entry_at(f, first.count(f)), to = first.field_at(f) + sizeof(PpuRasterField);
    bool zero = true;
    for (size_t i = from; i < to; i++) zero = zero && first.bytes[i] == 0;
    EXPECT_TRUE(zero) << "field " << f;
  }
  ppu_rasterReset();
  ASSERT_TRUE(load_block(first));
  EXPECT_EQ(save_block().bytes, first.bytes);
  // Disarmed: only the header words, zero fields.
  ppu_rasterReset();
  const Block off = save_block();
  EXPECT_EQ(off.word(12), 0u);
  for (size_t i = kHeader; i < off.bytes.size(); i++)
    if (off.bytes[i]) {
      ADD_FAILURE() << "byte " << i << " of a disarmed block is not zero";
      break;
    }
  // No save while a replay runs.
  ASSERT_TRUE(load_block(first));
  ppu_rasterRenderBegin(ppu());
  save_block(false);
  ppu_rasterRenderEnd(ppu());
}

// The block goes straight into a memory stream and is read in place from
// one; a file stream and a measuring stream see the same bytes and size. A
// load keeps only each field's counted entries: what the recorder held past
// them never shows again.
TEST_F(RasterRecorder, EveryStreamFormCarriesTheSameBlock) {
  move_beam_to(20, 0);
  ppu_rasterBegin(ppu());
  for (int i = 0; i < 12; i++) ppu_write(ppu(), 0x26, uint8_t(i));
  const Block longer = save_block();
  ppu_rasterReset();
  move_beam_to(20, 0);
  ppu_rasterBegin(ppu());
  for (int i = 0; i < 3; i++) ppu_write(ppu(), 0x27, uint8_t(i));
  const Block shorter = save_block();
  ASSERT_EQ(shorter.count(shorter.current()), 3u);

  MemorySaveLoadStream measure;
  memory_stream_open(&measure, nullptr, SIZE_MAX, true);
  ASSERT_TRUE(ppu_rasterStateSave(&measure.base));
  EXPECT_EQ(measure.position, size_t(kPpuRasterStateSize));

  FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  FileSaveLoadStream out;
  file_stream_open(&out, file, true);
  ASSERT_TRUE(ppu_rasterStateSave(&out.base));
  EXPECT_FALSE(RtlStateStreamFailed(&out.base));
  Block through_file;
  through_file.bytes.resize(kPpuRasterStateSize + 1);
  std::rewind(file);
  EXPECT_EQ(std::fread(through_file.bytes.data(), 1, through_file.bytes.size(), file), size_t(kPpuRasterStateSize));
  through_file.bytes.resize(kPpuRasterStateSize);
  EXPECT_EQ(through_file.bytes, shorter.bytes);

  // The longer recording loaded, then the shorter one from the file.
  ASSERT_TRUE(load_block(longer));
  std::rewind(file);
  FileSaveLoadStream in;
  file_stream_open(&in, file, false);
  ASSERT_TRUE(ppu_rasterStateLoad(&in.base));
  std::fclose(file);
  EXPECT_EQ(save_block().bytes, shorter.bytes);
  // And from memory over the longer one again; the next write lands after
  // the third entry with nothing of the longer recording behind it.
  ASSERT_TRUE(load_block(longer));
  ASSERT_TRUE(load_block(shorter));
  ppu_write(ppu(), 0x28, 0x5A);
  const Block next = save_block();
  const int f = next.current();
  ASSERT_EQ(next.count(f), 4u);
  EXPECT_EQ(next.entry(f, 3).reg, 0x2128);
  for (int k = 0; k < 3; k++) EXPECT_EQ(next.entry(f, uint32_t(k)).reg, 0x2127);
  for (size_t i = next.entry_at(f, 4); i < next.field_at(f) + sizeof(PpuRasterField); i++)
    if (next.bytes[i]) {
      ADD_FAILURE() << "byte " << i << " past the count is not zero";
      break;
    }
}

// The room a save declares as zeros is zero in the block, so a digest may
// step over it; a copy that skips the unread part of it (over bytes left from
// anything) loads back the same recorder. Disarmed, only the field being
// recorded, and both fields: an unused field's head is read back, so only
// slots past a count may be skipped.
TEST_F(RasterRecorder, CopyWithoutTheUnusedSlotsLoadsTheSameRecorder) {
  struct Row {
    const char *what;
    bool arm, second_field;
  };
  const Row rows[] = {{"disarmed", false, false}, {"one field", true, false}, {"both fields", true, true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Another recording first, so stale bytes would differ from the real ones.
    ppu_rasterReset();
    move_beam_to(20, 0);
    ppu_rasterBeginPicture(ppu());
    for (int i = 0; i < 300; i++) ppu_write(ppu(), 0x22, uint8_t(i));
    move_beam_to(230, 0);
    for (int i = 0; i < 300; i++) ppu_write(ppu(), 0x18, uint8_t(i));
    const Block stale = save_block();

    ppu_rasterReset();
    if (row.arm) {
      move_beam_to(20, 0);
      ppu_rasterBegin(ppu());
      ppu_write(ppu(), 0x26, 0x11);
      if (row.second_field) {
        move_beam_to(230, 0);
        ppu_write(ppu(), 0x27, 0x22);
      }
    }
    const Block real = save_block();
    Block copy = stale;
    StateZeroRuns runs{};
    MemorySaveLoadStream m;
    memory_stream_open(&m, copy.bytes.data(), copy.bytes.size(), true);
    m.zero_runs = &runs;
    m.skip_unread_zeros = 1;
    ASSERT_TRUE(ppu_rasterStateSave(&m.base));
    ASSERT_EQ(m.position, size_t(kPpuRasterStateSize));
    ASSERT_GT(runs.count, 0u);
    for (size_t r = 0; r < runs.count; r++)
      for (size_t i = runs.run[r].at; i < runs.run[r].at + runs.run[r].length; i++)
        ASSERT_EQ(real.bytes[i], 0) << "listed byte " << i;
    EXPECT_NE(copy.bytes, real.bytes);  // the stale slots are still there

    ASSERT_TRUE(load_block(stale));
    ASSERT_TRUE(load_block(copy));
    EXPECT_EQ(save_block().bytes, real.bytes);
  }
}

TEST_F(RasterRecorder, DumpNamesBothFields) {
  EXPECT_EQ(dump(), "{\"armed\":0,\"have_completed\":0,"
                    "\"completed\":{\"count\":0,\"dropped\":0,\"base\":{\"inidisp\":\"0x00\",\"tm\":\"0x00\","
                    "\"tmw\":\"0x00\",\"cgadsub\":\"0x00\",\"bg1h\":0,\"bg1v\":0},\"entries\":[]},"
                    "\"recording\":{\"count\":0,\"dropped\":0,\"base\":{\"inidisp\":\"0x00\",\"tm\":\"0x00\","
                    "\"tmw\":\"0x00\",\"cgadsub\":\"0x00\",\"bg1h\":0,\"bg1v\":0},\"entries\":[]}}");
  ppu_write(ppu(), 0x2C, 0x11);
  move_beam_to(10, 0);
  ppu_rasterBegin(ppu());
  ppu_write(ppu(), 0x00, 0x8F);
  ppu_write(ppu(), 0x2C, 0x13);
  const std::string d = dump();
  EXPECT_NE(d.find("\"recording\":{\"count\":2,\"dropped\":0,\"base\":{\"inidisp\":\"0x00\",\"tm\":\"0x11\","),
            std::string::npos);
  EXPECT_NE(d.find("\"entries\":[{\"l\":10,\"r\":\"0x2100\",\"v\":\"0x8F\"},{\"l\":10,\"r\":\"0x212C\",\"v\":\"0x13\"}]"),
            std::string::npos);
  // Small buffers are cut, never overrun, and stay terminated.
  for (size_t size : {size_t(1), size_t(16), size_t(100), size_t(300), size_t(400)}) {
    std::vector<char> buf(size + 8, '#');
    const size_t n = ppu_rasterDebugDump(buf.data(), size);
    EXPECT_LT(n, size);
    EXPECT_EQ(buf[n], '\0');
    for (size_t i = size; i < buf.size(); i++) EXPECT_EQ(buf[i], '#');
  }
}

}  // namespace
