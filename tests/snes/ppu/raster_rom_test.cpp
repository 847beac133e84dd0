// Raster record and replay against a running program: the test ROM changes
// PPU registers and memories all through the frame; while the interpreter
// runs it, the test notes the PPU state each time the beam enters a line.
// The replay of the completed field must then give, before each drawn line
// n, exactly the state the beam saw when it entered line n.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "runtime/interp/interp816.h"
#include "runtime/state/state_stream.h"
#include "snes/cart/cart.h"
#include "snes/machine/machine_fixture.h"
#include "snes/ppu/ppu_raster.h"
#include "support/test_support.h"

namespace {

uint8_t bus_read(void *mem, uint32_t adr) { return snes_read(static_cast<Snes *>(mem), adr); }
void bus_write(void *mem, uint32_t adr, uint8_t v) { snes_write(static_cast<Snes *>(mem), adr, v); }

uint64_t fnv(const void *data, size_t size, uint64_t h = 0xCBF29CE484222325ull) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// What a replay must reproduce. Register mode: the register block and the
// write-twice latches. Picture mode adds the memories and the port latches
// and flags that recorded accesses move.
struct LineState {
  PpuRegisterBlock r;
  uint8_t scroll_prev, scroll_prev2, m7_prev;
  uint64_t memories;
  uint16_t vram_addr, vram_read_buf;
  uint8_t cgram_addr, cgram_second, cgram_latch;
  uint8_t oam_addr, oam_high, oam_second, oam_latch;
  uint8_t odd_field, mosaic_start_line;
  bool seen;
};

LineState observe(const Ppu *ppu, bool picture) {
  LineState s;
  std::memset(&s, 0, sizeof s);
  s.r = ppu->r;
  s.scroll_prev = ppu->scroll_prev;
  s.scroll_prev2 = ppu->scroll_prev2;
  s.m7_prev = ppu->m7_prev;
  if (picture) {
    s.memories = fnv(ppu->vram, sizeof ppu->vram, fnv(ppu->oam_high_table, sizeof ppu->oam_high_table,
                                                        fnv(ppu->oam, sizeof ppu->oam, fnv(ppu->cgram, sizeof ppu->cgram))));
    s.vram_addr = ppu->vram_addr;
    s.vram_read_buf = ppu->vram_read_buf;
    s.cgram_addr = ppu->cgram_addr;
    s.cgram_second = ppu->cgram_second;
    s.cgram_latch = ppu->cgram_latch;
    s.oam_addr = ppu->oam_addr;
    s.oam_high = ppu->oam_high;
    s.oam_second = ppu->oam_second;
    s.oam_latch = ppu->oam_latch;
    s.odd_field = ppu->odd_field;
    s.mosaic_start_line = ppu->mosaic_start_line;
  }
  s.seen = true;
  return s;
}

::testing::AssertionResult same(const LineState &a, const LineState &b) {
  if (std::memcmp(&a, &b, sizeof a) == 0) return ::testing::AssertionSuccess();
  auto r = ::testing::AssertionFailure();
  const uint8_t *x = reinterpret_cast<const uint8_t *>(&a.r), *y = reinterpret_cast<const uint8_t *>(&b.r);
  for (size_t i = 0; i < sizeof a.r; i++)
    if (x[i] != y[i]) r << "register byte " << i << ": " << int(x[i]) << " vs " << int(y[i]) << "; ";
  if (a.memories != b.memories) r << "memories differ; ";
  if (a.vram_addr != b.vram_addr || a.vram_read_buf != b.vram_read_buf) r << "VRAM port differs; ";
  if (a.cgram_addr != b.cgram_addr || a.cgram_second != b.cgram_second) r << "CGRAM port differs; ";
  if (a.oam_addr != b.oam_addr || a.oam_second != b.oam_second || a.oam_high != b.oam_high) r << "OAM port differs; ";
  if (a.odd_field != b.odd_field) r << "odd field differs; ";
  return r;
}

class RasterRom : public machinetest::MachineTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    if (cpu_) interp816_free(cpu_);
    ppu_rasterReset();
    MachineTest::TearDown();
  }

  bool picture() const { return GetParam(); }

  void boot() {
    rom_ = testsupport::read_file(testsupport::rom_path("raster_midframe"));
    ASSERT_FALSE(rom_.empty());
    ASSERT_TRUE(snes_loadRom(snes, rom_.data(), rom_.size()));
    snes_reset(snes, true);
    // The PPU's line steps run as the beam passes, so the recorder sees the
    // frame-start marker in picture mode.
    snes_set_ppu_beam_enabled(snes, picture());
    cpu_ = interp816_init(snes, bus_read, bus_write);
    interp816_reset(cpu_);
    if (picture())
      ppu_rasterBeginPicture(snes->ppu);
    else
      ppu_rasterBegin(snes->ppu);
  }

  // Runs the program until `boundaries` field boundaries have passed and the
  // beam then reaches `stop_line`. The live states of the field completed
  // last go to `completed_`.
  void run(int boundaries, uint32_t stop_line) {
    std::vector<LineState> frame(225);
    int passed = 0;
    uint32_t line = snes->v;
    const uint64_t limit = snes->master_clock + uint64_t(boundaries + 2) * kSnesFrameClocks;
    while (snes->master_clock < limit) {
      const int cycles = interp816_runOpcode(cpu_);
      g_cpu.master = snes->master_clock + uint64_t(cycles > 0 ? cycles : 1) * 8;
      snes_sync_master_clock(snes, g_cpu.master);
      if (snes->v == line) continue;
      ASSERT_EQ(snes->v, (line + 1) % kSnesLinesPerFrame) << "the beam skipped a line";
      line = snes->v;
      if (line < 225) frame[line] = observe(snes->ppu, picture());
      if (line == 225) {
        completed_ = frame;
        frame.assign(225, LineState{});
        passed++;
      }
      if (passed >= boundaries && line == stop_line) return;
    }
    FAIL() << "the program did not reach the stop line";
  }

  // Replays the field to replay and checks every drawn line.
  void check_replay() {
    ASSERT_TRUE(ppu_rasterReplayReady());
    const LineState live = observe(snes->ppu, picture());
    ppu_rasterRenderBegin(snes->ppu);
    int matched = 0;
    for (int n = 1; n <= 224; n++) {
      ppu_rasterApplyLine(snes->ppu, n - 1);
      ASSERT_TRUE(completed_[n].seen) << n;
      EXPECT_TRUE(same(observe(snes->ppu, picture()), completed_[n])) << "before drawing line " << n;
      matched++;
    }
    ppu_rasterRenderEnd(snes->ppu);
    EXPECT_EQ(matched, 224);
    EXPECT_TRUE(same(observe(snes->ppu, picture()), live)) << "after the replay";
  }

  std::vector<uint8_t> save() {
    std::vector<uint8_t> block(kPpuRasterStateSize);
    MemorySaveLoadStream s;
    memory_stream_open(&s, block.data(), block.size(), true);
    EXPECT_TRUE(ppu_rasterStateSave(&s.base));
    return block;
  }

  bool load(std::vector<uint8_t> &block) {
    MemorySaveLoadStream s;
    memory_stream_open(&s, block.data(), block.size(), false);
    return ppu_rasterStateLoad(&s.base);
  }

  std::vector<uint8_t> rom_;
  Interp816Cpu *cpu_ = nullptr;
  std::vector<LineState> completed_;
};

TEST_P(RasterRom, ReplayReproducesEveryLine) {
  boot();
  run(2, 100);
  // The program really changes the picture from line to line.
  std::set<uint8_t> windows;
  std::set<int16_t> matrices;
  for (int n = 1; n <= 224; n++) {
    windows.insert(completed_[n].r.wh0);
    matrices.insert(completed_[n].r.m7a);
  }
  EXPECT_GT(windows.size(), 200u);
  EXPECT_GT(matrices.size(), 200u);
  check_replay();
  // A second replay of the same field gives the same lines.
  check_replay();
}

TEST_P(RasterRom, SavedStateRoundTrips) {
  boot();
  run(2, 100);
  std::vector<uint8_t> block = save();
  ASSERT_TRUE(ppu_rasterStateValid(block.data(), block.size()));
  const std::vector<LineState> truth = completed_;
  // The recorder moves on by a field, then the saved one comes back.
  run(1, 100);
  ASSERT_TRUE(load(block));
  EXPECT_EQ(save(), block);
  completed_ = truth;
  check_replay();
  // Into a disarmed recorder as well.
  ppu_rasterReset();
  ASSERT_FALSE(ppu_rasterReplayReady());
  ASSERT_TRUE(load(block));
  check_replay();
}

INSTANTIATE_TEST_SUITE_P(Modes, RasterRom, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Picture" : "Register");
                         });

}  // namespace
