// The beam's HDMA walker: direct and indirect tables, the repeat flag, a
// table enabled in mid-frame, termination, and the clocks of each step.
#include <gtest/gtest.h>

#include <vector>

#include "snes/machine/machine_fixture.h"

namespace machinetest {
namespace {

constexpr uint8_t kNone = 0xEE;  // marker: nothing was written on that line

class HdmaTest : public MachineTest {
 protected:
  void put(uint32_t wram, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) ram_[wram++ & 0x1FFFF] = b;
  }
  void channel(int ch, uint8_t control, uint8_t b_adr, uint32_t table24, uint8_t ind_bank = 0x7E) {
    const uint16_t base = uint16_t(0x4300 | (ch << 4));
    snes_write(snes, base + 0, control);
    snes_write(snes, base + 1, b_adr);
    snes_write(snes, base + 2, uint8_t(table24));
    snes_write(snes, base + 3, uint8_t(table24 >> 8));
    snes_write(snes, base + 4, uint8_t(table24 >> 16));
    snes_write(snes, base + 7, ind_bank);
  }
  // Runs `lines` HDMA lines and returns, per line, what reached WH0/WH1
  // ($2126/$2127) and the clocks the line cost.
  struct Line {
    uint8_t wh0, wh1;
    uint32_t clocks;
  };
  std::vector<Line> run_lines(int lines) {
    std::vector<Line> out;
    for (int i = 0; i < lines; i++) {
      snes->ppu->r.wh0 = kNone;
      snes->ppu->r.wh1 = kNone;
      const uint32_t c = dma_doHdmaWithClocks(snes->dma);
      out.push_back({snes->ppu->r.wh0, snes->ppu->r.wh1, c});
    }
    return out;
  }
};

TEST_F(HdmaTest, DirectTableWithAndWithoutRepeat) {
  // $83: three lines, each with its own byte. $03: one byte, held two more
  // lines. Then the end of the table.
  put(0x0400, {0x83, 0x10, 0x11, 0x12, 0x03, 0x20, 0x00});
  channel(0, 0x00, 0x26, 0x7E0400);
  snes_writeReg(snes, 0x420C, 0x01);
  EXPECT_EQ(dma_initHdmaWithClocks(snes->dma), 8u + 18u);
  const std::vector<Line> got = run_lines(8);
  const uint8_t expect[8] = {0x10, 0x11, 0x12, 0x20, kNone, kNone, kNone, kNone};
  for (int i = 0; i < 8; i++) EXPECT_EQ(got[i].wh0, expect[i]) << "line " << i;
  // A transferring line: 8 for the channel, 8 per byte, 18 overhead; held
  // lines only the channel; a terminated table costs nothing.
  EXPECT_EQ(got[0].clocks, 8u + 8u + 18u);
  EXPECT_EQ(got[4].clocks, 8u + 18u);
  EXPECT_EQ(got[6].clocks, 0u);
  EXPECT_TRUE(snes->dma->channel[0].terminated);
}

TEST_F(HdmaTest, IndirectTableReadsItsDataThroughTheIndirectBank) {
  // Mode 1 (two registers) through pointers into bank $7F.
  put(0x0500, {0x02, 0x00, 0x90, 0x81, 0x10, 0x90, 0x00});
  put(0x19000, {0xA0, 0xA1, 0xA2, 0xA3});
  put(0x19010, {0xB0, 0xB1});
  channel(2, 0x41, 0x26, 0x7E0500, 0x7F);
  snes_writeReg(snes, 0x420C, 0x04);
  EXPECT_EQ(dma_initHdmaWithClocks(snes->dma), 24u + 18u);
  const std::vector<Line> got = run_lines(4);
  EXPECT_EQ(got[0].wh0, 0xA0);
  EXPECT_EQ(got[0].wh1, 0xA1);
  EXPECT_EQ(got[1].wh0, kNone);  // count 2 without repeat: held
  EXPECT_EQ(got[2].wh0, 0xB0);
  EXPECT_EQ(got[2].wh1, 0xB1);
  EXPECT_EQ(got[3].wh0, kNone);
  // Line 1 ends the first entry and loads an indirect one: 16 more clocks.
  EXPECT_EQ(got[0].clocks, 8u + 16u + 18u);
  EXPECT_EQ(got[1].clocks, 8u + 16u + 18u);
  EXPECT_EQ(snes->dma->channel[2].size, 0x9012);
}

TEST_F(HdmaTest, ChannelEnabledMidFrameLoadsOnItsNextLineOnly) {
  put(0x0600, {0x81, 0x33, 0x81, 0x44, 0x00});
  channel(1, 0x00, 0x27, 0x7E0600);
  EXPECT_EQ(dma_initHdmaWithClocks(snes->dma), 0u);  // nothing enabled at frame start
  run_lines(2);
  snes_writeReg(snes, 0x420C, 0x02);
  const std::vector<Line> got = run_lines(3);
  EXPECT_EQ(got[0].wh1, kNone);  // the table loads; nothing moves
  EXPECT_EQ(got[0].clocks, 8u + 18u);
  EXPECT_EQ(got[1].wh1, 0x33);
  EXPECT_EQ(got[2].wh1, 0x44);
  EXPECT_EQ(dma_hdma_pending_init_get(snes->dma), 0);
}

TEST_F(HdmaTest, EmptyTableTerminatesAtFrameStart) {
  put(0x0700, {0x00, 0x55});
  channel(3, 0x00, 0x26, 0x7E0700);
  snes_writeReg(snes, 0x420C, 0x08);
  dma_initHdmaWithClocks(snes->dma);
  EXPECT_TRUE(snes->dma->channel[3].terminated);
  const std::vector<Line> got = run_lines(2);
  EXPECT_EQ(got[0].wh0, kNone);
  EXPECT_EQ(got[0].clocks, 0u);
}

TEST_F(HdmaTest, HdmaNeverReadsTheBBusWhateverTheDirectionBit) {
  put(0x0800, {0x01, 0x66, 0x00});
  ram_[0x0900] = 0x99;
  channel(0, 0x80, 0x26, 0x7E0800);  // direction bit says B to A
  snes_writeReg(snes, 0x420C, 0x01);
  dma_initHdma(snes->dma);
  const std::vector<Line> got = run_lines(1);
  EXPECT_EQ(got[0].wh0, 0x66);
  EXPECT_EQ(ram_[0x0801], 0x66);
}

TEST_F(HdmaTest, PrimingWritesTheFirstLineButMovesNoChannel) {
  put(0x0400, {0x82, 0x10, 0x11, 0x00});
  channel(0, 0x00, 0x26, 0x7E0400);
  snes_writeReg(snes, 0x420C, 0x01);
  dma_initHdma(snes->dma);
  const DmaChannel before = snes->dma->channel[0];
  snes->ppu->r.wh0 = kNone;
  dma_primeHdmaFirstLine(snes->dma);
  EXPECT_EQ(snes->ppu->r.wh0, 0x10);
  EXPECT_EQ(snes->dma->channel[0].tableAdr, before.tableAdr);
  EXPECT_EQ(snes->dma->channel[0].repCount, before.repCount);
  EXPECT_EQ(run_lines(1)[0].wh0, 0x10);
}

TEST_F(HdmaTest, MasterEstimatePerFrame) {
  EXPECT_EQ(dma_hdmaMasterEstimate(snes->dma), 0u);
  channel(0, 0x00, 0x26, 0x7E0400);  // mode 0 direct: 16 per line
  channel(1, 0x43, 0x26, 0x7E0400);  // mode 3 indirect: 8 + 32 + 16 per line
  snes_writeReg(snes, 0x420C, 0x03);
  EXPECT_EQ(dma_hdmaMasterEstimate(snes->dma), (16u + 56u) * 224u + 4160u);
}

// The beam runs the walker itself at H = 1,104 of each visible line and the
// clocks it took push the beam on past the CPU's target.
// HDMA and a general DMA share a channel's registers, the count being HDMA's
// indirect data address; HDMA wins the channel: the general transfer on it
// ends at frame start and on every line HDMA runs it, but not once its
// table has ended.
TEST_F(HdmaTest, HdmaTakesAChannelFromAGeneralDma) {
  put(0x0400, {0x01, 0x10, 0x00});  // one line, then the end
  put(0x0410, {0x00});              // ended at once
  struct Step {
    const char *what;
    uint16_t table;    // channel 0's table in bank $7E
    bool load_before;  // the frame-start set-up ran before the DMA started
    bool frame_start;  // what runs during the DMA: the set-up, else a line
    bool dma_after;
  };
  const Step kSteps[] = {
      {"frame start", 0x0400, false, true, false},
      {"a transferring line", 0x0400, true, false, false},
      {"a table enabled in mid-frame, loaded on the line", 0x0400, false, false, false},
      {"an ended table", 0x0410, true, false, true},
  };
  for (const Step &st : kSteps) {
    SCOPED_TRACE(st.what);
    channel(0, 0x00, 0x26, 0x7E0000 | st.table);
    channel(1, 0x00, 0x27, 0x7E0400);
    dma_startDma(snes->dma, 0x00, true);
    dma_startDma(snes->dma, 0x03, true);  // HDMA on channels 0 and 1
    if (st.load_before) dma_initHdma(snes->dma);
    snes->dma->channel[0].size = snes->dma->channel[2].size = 100;
    dma_startDma(snes->dma, 0x05, false);  // general DMA on channels 0 and 2
    snes->dma->channel[0].offIndex = 2;    // in the middle of a unit
    if (st.frame_start)
      dma_initHdma(snes->dma);
    else
      dma_doHdma(snes->dma);
    EXPECT_EQ(snes->dma->channel[0].dmaActive, st.dma_after ? 1 : 0);
    EXPECT_EQ(snes->dma->channel[0].offIndex, st.dma_after ? 2 : 0) << "an ended transfer starts its next unit afresh";
    EXPECT_EQ(snes->dma->channel[2].dmaActive, 1) << "a channel without HDMA keeps its transfer";
  }
}

// A line's HDMA costs 18 clocks beyond its channels when it interrupts the
// CPU, but 8 when it interrupts a general DMA: the unit is already off the
// CPU's bus (measured on the reference as about 10 clocks a line).
TEST_F(HdmaTest, LineDuringAGeneralDmaSkipsTheSwitchFromTheCpu) {
  put(0x0400, {0x83, 0x10, 0x11, 0x12, 0x00});
  channel(0, 0x00, 0x26, 0x7E0400);
  dma_startDma(snes->dma, 0x01, true);
  dma_initHdma(snes->dma);
  EXPECT_EQ(dma_doHdmaWithClocks(snes->dma), 8u + 8u + 18u);
  snes->dma->dmaBusy = 1;  // a general DMA on another channel is running
  EXPECT_EQ(dma_doHdmaWithClocks(snes->dma), 8u + 8u + 8u);
  snes->dma->dmaBusy = 0;
  EXPECT_EQ(dma_doHdmaWithClocks(snes->dma), 8u + 8u + 18u);
}

TEST_F(HdmaTest, BeamRunsTheTablesAndChargesTheirClocks) {
  put(0x0400, {0x02, 0x10, 0x01, 0x20, 0x00});
  channel(0, 0x00, 0x26, 0x7E0400);
  move_beam_to(261, 1300);
  snes_writeReg(snes, 0x420C, 0x01);
  const uint64_t start = snes->master_clock;
  snes_sync_master_clock(snes, start + 64 + 1104);  // frame start, then line 0's HDMA point
  EXPECT_EQ(snes->v, 0);
  EXPECT_EQ(snes->ppu->r.wh0, 0x10);
  // Table set-up (8 + 18) and line 0's transfer (8 + 8 + 18) on top.
  EXPECT_EQ(snes->master_clock, start + 64 + 1104 + 26 + 34);
  EXPECT_EQ(snes->h, 1104 + 26 + 34);
  snes_sync_master_clock(snes, snes->master_clock + 2 * 1364);
  EXPECT_EQ(snes->v, 2);
  EXPECT_EQ(snes->ppu->r.wh0, 0x20);
}

}  // namespace
}  // namespace machinetest
