// The PPU record's life cycle: state block, generation counters, rollback
// residue, reset with the host bindings kept, the write log and the
// frame-buffer binding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ppu_test_support.h"
#include "runtime/rtl/rtl.h"
#include "runtime/state/state_stream.h"
#include "runtime/switches/switches.h"

namespace ppuscene {
namespace {

// The buffer is larger than the block and is then cut to the stream position, so the vector's size
// is what ppu_saveload wrote.
std::vector<uint8_t> save(Ppu *ppu) {
  std::vector<uint8_t> buf(70000);
  MemorySaveLoadStream s;
  memory_stream_open(&s, buf.data(), buf.size(), true);
  ppu_saveload(ppu, &s.base);
  buf.resize(s.position);
  return buf;
}

void load(Ppu *ppu, std::vector<uint8_t> buf) {
  MemorySaveLoadStream s;
  memory_stream_open(&s, buf.data(), buf.size(), false);
  ppu_saveload(ppu, &s.base);
  EXPECT_FALSE(s.failed);
}

// Pins the saved layout byte by byte, then loads the block into a second PPU and compares. After
// eight header bytes come registers at 8, CGRAM at 72, OAM at 584, its high table at 1096 and VRAM
// at 1128. High-table byte 31 and VRAM word 0x7FFF are the last of their arrays, so a short copy
// would show.
TEST(PpuState, BlockLayoutAndRoundTrip) {
  PpuHolder a, b;
  Builder w{a.ppu};
  w.w(0x05, 0x09);
  w.w(0x33, 0x04);
  w.w2(0x1B, 0x1234);
  w.color(7, 0x7BCD);
  a.ppu->oam[3] = 0xBEEF;
  a.ppu->oam_high_table[31] = 0xA5;
  a.ppu->vram[0x7FFF] = 0xCAFE;
  const std::vector<uint8_t> block = save(a.ppu);
  ASSERT_EQ(block.size(), 8u + 66656u);
  EXPECT_EQ(std::memcmp(block.data(), "PPU0", 4), 0);
  EXPECT_EQ(block[4] | block[5] << 8 | block[6] << 16 | block[7] << 24, 0x10460);
  EXPECT_EQ(block[8 + 4], 0x09);                         // bgmode at register offset 4
  EXPECT_EQ(block[8 + 30] | block[8 + 31] << 8, 0x1234);  // m7a at 30
  EXPECT_EQ(block[72 + 14] | block[72 + 15] << 8, 0x7BCD);
  EXPECT_EQ(block[584 + 6] | block[584 + 7] << 8, 0xBEEF);
  EXPECT_EQ(block[1096 + 31], 0xA5);
  EXPECT_EQ(block[1128 + 0xFFFE] | block[1128 + 0xFFFF] << 8, 0xCAFE);
  load(b.ppu, block);
  EXPECT_EQ(std::memcmp(&a.ppu->r, &b.ppu->r, sizeof a.ppu->r), 0);
  EXPECT_EQ(std::memcmp(a.ppu->cgram, b.ppu->cgram, sizeof a.ppu->cgram), 0);
  EXPECT_EQ(std::memcmp(a.ppu->oam, b.ppu->oam, sizeof a.ppu->oam), 0);
  EXPECT_EQ(std::memcmp(a.ppu->vram, b.ppu->vram, sizeof a.ppu->vram), 0);
  EXPECT_EQ(b.ppu->oam_high_table[31], 0xA5);
}

// The counters report changed contents, not the fact of a load, so loading identical bytes has to
// leave them alone.
TEST(PpuState, GenerationsMoveOnlyWhenALoadChangesMemory) {
  PpuHolder a;
  a.ppu->vram[5] = 1;
  const std::vector<uint8_t> same = save(a.ppu);
  EXPECT_EQ(a.ppu->vram_gen, 0u);  // saving never bumps
  EXPECT_EQ(a.ppu->oam_gen, 0u);
  load(a.ppu, same);
  EXPECT_EQ(a.ppu->vram_gen, 0u);
  EXPECT_EQ(a.ppu->oam_gen, 0u);
  a.ppu->vram[5] = 2;
  a.ppu->vram[6] = 2;
  a.ppu->oam_high_table[0] = 1;
  load(a.ppu, same);
  EXPECT_EQ(a.ppu->vram_gen, 1u);  // once, however many words differ
  EXPECT_EQ(a.ppu->oam_gen, 1u);
  EXPECT_EQ(a.ppu->vram[5], 1);
}

// Captures the residue of one PPU, restores it into a fresh one and captures again. A field that
// the getter saves but the setter drops comes back as b's own value and breaks the byte
// comparison.
TEST(PpuState, ResidueRoundTripsEveryLatch) {
  PpuHolder a, b;
  Ppu *p = a.ppu;
  p->vram_addr = 0x1234;
  p->vram_read_buf = 0x5678;
  p->vram_incr_on_high = 1;
  p->vram_remap = 2;
  p->vram_incr = 32;
  p->cgram_addr = 0x9A;
  p->cgram_second = 1;
  p->cgram_latch = 0xBC;
  p->scroll_prev = 0x11;
  p->scroll_prev2 = 0x22;
  p->m7_prev = 0x33;
  p->mosaic_start_line = 1;
  p->ppu1_open_bus = 0x5A;
  p->ppu2_open_bus = 0xA5;
  p->m7_line_x = -123456;
  p->m7_line_y = 654321;
  p->hcount = 0x155;
  p->vcount = 0x106;
  p->hcount_second = 1;
  p->vcount_second = 1;
  p->counters_latched = 1;
  p->time_over = 1;
  p->range_over = 1;
  p->odd_field = 1;
  p->overscan = 1;
  p->interlace = 1;
  p->oam_addr = 0x77;
  p->oam_high = 1;
  p->oam_second = 1;
  p->oam_latch = 0x88;
  p->oam_history_line = 200;
  for (int i = 0; i < 128; i++) {
    p->oam_history_x[i] = int16_t(i * 3 - 200);
    p->oam_history_key[i] = 0x01000000u + uint32_t(i) * 77;
    p->oam_history_moving[i] = uint8_t(i & 3);
  }
  p->oam_history_seen[3] = 0x5A;
  PpuRollbackResidue r1, r2;
  // The 0xEE fill gives the zero check below its meaning. r2 starts uninitialised, so comparing
  // whole records also relies on the getter clearing bytes it has no field for.
  std::memset(&r1, 0xEE, sizeof r1);
  ppu_rb_residue_get(p, &r1);
  EXPECT_EQ(r1.zero1[0] | r1.zero1[1], 0);  // filled with zero first
  // The chips' bus latches sit where older records hold zeros.
  const uint8_t *raw = reinterpret_cast<const uint8_t *>(&r1);
  EXPECT_EQ(raw[14], 0x5A);
  EXPECT_EQ(raw[15], 0xA5);
  ppu_rb_residue_set(b.ppu, &r1);
  ppu_rb_residue_get(b.ppu, &r2);
  EXPECT_EQ(std::memcmp(&r1, &r2, sizeof r1), 0);
  EXPECT_EQ(b.ppu->ppu1_open_bus, 0x5A);
  EXPECT_EQ(b.ppu->ppu2_open_bus, 0xA5);
  EXPECT_EQ(b.ppu->m7_line_x, -123456);
  EXPECT_EQ(b.ppu->oam_history_x[127], 127 * 3 - 200);
  // Flag bytes read back as 0 or 1.
  r1.vram_incr_on_high = 7;
  // 0x80 and 2 have bit 0 clear, so the setter must test for non-zero; masking with 1 would turn
  // both into 0.
  r1.oam_high = 0x80;
  r1.time_over = 2;
  ppu_rb_residue_set(b.ppu, &r1);
  EXPECT_EQ(b.ppu->vram_incr_on_high, 1);
  EXPECT_EQ(b.ppu->oam_high, 1);
  EXPECT_EQ(b.ppu->time_over, 1);
  // Null pointers are ignored.
  ppu_rb_residue_get(nullptr, &r1);
  ppu_rb_residue_set(b.ppu, nullptr);
}

// Buffers, the frame's pitch and flags and the HD lookup context must survive; side space, overlay
// captures, extra objects, the line enhancer, registers and VRAM must not. No line is drawn, so
// the uninitialised arrays serve only as addresses.
TEST(PpuState, ResetKeepsBindingsAndClearsTheRest) {
  PpuHolder a;
  Ppu *p = a.ppu;
  uint32_t frame[16], m7[16], surface[16], overlay[16], emissive[16];
  int ctx;
  PpuBeginDrawing(p, frame, 64, 0x9);
  p->hires_m7_buffer = m7;
  p->hires_m7_pitch = 4;
  p->hires_surface = surface;
  p->hires_surface_pitch = 64;
  p->overlay_pixels[2] = overlay;
  p->overlay_pitch[2] = 1024;
  p->hd_emissive = emissive;
  p->hd_lookup_ctx = &ctx;
  p->side_left = p->side_max = p->extent_left = 40;
  p->overlay_captures[2].x1 = 10;
  PpuExtraObject obj{};
  p->extra_objects = &obj;
  p->extra_object_count = 1;
  p->line_enhancer_ctx = &ctx;
  p->r.bgmode = 3;
  p->vram[9] = 9;
  ppu_reset(p);
  EXPECT_EQ(p->pixels, frame);
  EXPECT_EQ(p->pitch, 64u);
  EXPECT_EQ(p->render_flags, 0x9u);
  EXPECT_EQ(p->hires_m7_buffer, m7);
  EXPECT_EQ(p->hires_surface, surface);
  EXPECT_EQ(p->overlay_pixels[2], overlay);
  EXPECT_EQ(p->overlay_pitch[2], 1024u);
  EXPECT_EQ(p->hd_emissive, emissive);
  EXPECT_EQ(p->hd_lookup_ctx, &ctx);
  EXPECT_EQ(p->side_left, 0);
  EXPECT_EQ(p->side_max, 0);
  EXPECT_EQ(p->overlay_captures[2].x1, 0);
  EXPECT_EQ(p->extra_objects, nullptr);
  EXPECT_EQ(p->line_enhancer_ctx, nullptr);
  EXPECT_EQ(p->r.bgmode, 0);
  EXPECT_EQ(p->vram[9], 0);
  EXPECT_EQ(p->vram_incr, 1);
  EXPECT_EQ(p->oam_history_on, 1);
  EXPECT_EQ(p->oam_history_line, -1);
}

// A plain memcpy must carry the whole drawing state, because render() draws its comparison picture
// from such a copy before each line.
TEST(PpuState, CopiedRecordDrawsTheSame) {
  PpuHolder a;
  Builder b{a.ppu};
  b.w(0x05, 0x01);
  b.w(0x0B, 0x02);
  uint8_t px[64];
  glyph('7', 2, 1, px);
  b.tile(0x2010, 4, px);
  b.vram_word(0x0000, 1);
  b.color(1, bgr(31, 0, 0));
  b.w(0x2C, 0x01);
  b.w(0x00, 0x0F);
  Ppu *copy = ppu_init();
  std::memcpy(copy, a.ppu, sizeof *copy);
  EXPECT_EQ(render(a.ppu), render(copy));
  ppu_free(copy);
}

// Vblank puts the OAM address back to the value written through 0x02 and 0x03. The two data writes
// move the address on first, otherwise the check could pass without a reload.
TEST(PpuState, VblankReloadsOamAddressUnlessForcedBlank) {
  PpuHolder a;
  Builder b{a.ppu};
  b.w(0x02, 0x20);
  b.w(0x03, 0x01);
  b.w(0x04, 0x11);
  b.w(0x04, 0x22);
  b.w(0x33, 0x05);
  ppu_checkOverscan(a.ppu);
  ppu_handleVblank(a.ppu);
  EXPECT_EQ(a.ppu->oam_addr, 0x20);
  EXPECT_EQ(a.ppu->oam_high, 1);
  EXPECT_EQ(a.ppu->overscan, 1);
  EXPECT_EQ(a.ppu->interlace, 1);
  // One byte of a pair leaves oam_second at 1, and bit 7 of register 0x00 forces blank. The flag
  // staying at 1 shows that the reload was skipped.
  b.w(0x04, 0x33);
  b.w(0x00, 0x80);
  ppu_handleVblank(a.ppu);
  EXPECT_EQ(a.ppu->oam_second, 1);  // untouched under forced blank
}

// The mask is read from the environment once and then cached, so a test calls switches_reload()
// before the binding that should see its value. TearDown unsets the variable before reloading,
// which keeps the mask out of later tests.
class PpuLayerMaskSwitch : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("KESTRUNE_LAYER_MASK"); }
  void TearDown() override {
    unsetenv("KESTRUNE_LAYER_MASK");
    switches_reload();
  }
};

TEST_F(PpuLayerMaskSwitch, ReadOnceAtTheFirstBinding) {
  struct Case {
    const char *value;
    uint8_t mask;
  };
  // The prefix selects the base, so 0x0F, 15 and 017 are one number, and only the low byte is
  // kept: 0x10F becomes 0x0F.
  const Case cases[] = {{"0x1F", 0x1F}, {"0x0F", 0x0F}, {"15", 0x0F}, {"017", 0x0F}, {"", 0xFF}, {"0x10F", 0x0F}};
  PpuHolder a;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // Reloading before setenv shows that the variable is read at the binding, not by the reload.
    switches_reload();
    setenv("KESTRUNE_LAYER_MASK", c.value, 1);
    PpuBeginDrawing(a.ppu, nullptr, 0, 0);
    EXPECT_EQ(g_snes_ppu_dbg_layer_mask, c.mask);
  }
  setenv("KESTRUNE_LAYER_MASK", "0x01", 1);
  PpuBeginDrawing(a.ppu, nullptr, 0, 0);
  EXPECT_EQ(g_snes_ppu_dbg_layer_mask, 0x0F);  // a later value has no effect
}

// 0x0F clears mask bit 4, the sprite bit, although register 0x2C enables sprites with 0x10.
// render() makes the first binding after the reload and so picks up the mask.
TEST_F(PpuLayerMaskSwitch, ClearedSpriteBitHidesSprites) {
  switches_reload();
  setenv("KESTRUNE_LAYER_MASK", "0x0F", 1);
  PpuHolder a;
  Builder b{a.ppu};
  b.w(0x01, 0x02);
  uint8_t px[64];
  boxed(1, 1, px);
  b.tile(0x4000, 4, px);
  b.color(129, bgr(31, 31, 31));
  // Parks the other 127 sprites below the 224 drawn rows; oam_upload sends all 128, and unplaced
  // ones would sit at (0, 0).
  for (int i = 1; i < 128; i++) b.sprite(i, 0, 240, 0, 0, false);
  b.sprite(0, 10, 10, 0, 0, false);
  b.oam_upload();
  b.w(0x2C, 0x10);
  b.w(0x00, 0x0F);
  const auto pic = render(a.ppu);
  EXPECT_EQ(pic[11 * 256 + 12], 0u);
}

// The write log is one ring for the process: each case uses frames of its own.
class PpuWriteLog : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = snes_frame_counter;
    g_ppu_wlog_src = 0;
    ppu_setGuestScope(false);
    // The log outlives a test, and a repeated run writes the same frames
    // again: earlier entries are pushed out by a frame no test reads.
    snes_frame_counter = 1;
    // 131072 is the ring's capacity, so this many entries displace everything logged before.
    for (int i = 0; i < 131072; i++) ppu_wlog_note_reg(0x2100, 0);
  }
  void TearDown() override {
    snes_frame_counter = saved_;
    g_ppu_wlog_src = 0;
    ppu_setGuestScope(false);
  }
  std::vector<PpuWlogEntry> collect(uint32_t frame, int *truncated = nullptr) {
    std::vector<PpuWlogEntry> items(256);
    items.resize(size_t(ppu_wlog_collect(frame, items.data(), 256, truncated)));
    return items;
  }
  uint32_t saved_;
  PpuHolder h;
};

// Nine writes go in and three are logged. ppu_write takes the low address byte and the log stores
// the full one, so 0x05 appears as 0x2105, while ppu_wlog_note_reg is handed the full address.
TEST_F(PpuWriteLog, LogsRegistersWithFrameLineAndSource) {
  snes_frame_counter = 9001;
  ppu_runLineState(h.ppu, 0);  // the line job stamps the log: line + 1
  ppu_runLineState(h.ppu, 40);
  ppu_write(h.ppu, 0x05, 0x03);
  g_ppu_wlog_src = 2;
  ppu_write(h.ppu, 0x2C, 0x11);
  g_ppu_wlog_src = 0;
  // Ports are never logged, nor replayed writes or guest-scope writes.
  ppu_write(h.ppu, 0x04, 1);
  ppu_write(h.ppu, 0x18, 1);
  ppu_write(h.ppu, 0x19, 1);
  ppu_write(h.ppu, 0x22, 1);
  g_ppu_wlog_src = 3;
  ppu_write(h.ppu, 0x06, 1);
  g_ppu_wlog_src = 0;
  ppu_setGuestScope(true);
  ppu_write(h.ppu, 0x07, 1);
  ppu_setGuestScope(false);
  ppu_wlog_note_reg(0x420C, 0x05);
  const auto items = collect(9001);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].reg, 0x2105);
  EXPECT_EQ(items[0].value, 0x03);
  EXPECT_EQ(items[0].line, 41);
  EXPECT_EQ(items[0].src, 0);
  EXPECT_EQ(items[1].reg, 0x212C);
  EXPECT_EQ(items[1].src, 2);
  EXPECT_EQ(items[2].reg, 0x420C);
  uint32_t frame = 0;
  int line = 0;
  EXPECT_EQ(ppu_wlog_position(&frame, &line), 41);
  EXPECT_EQ(frame, 9001u);
  EXPECT_EQ(ppu_wlog_position(nullptr, nullptr), 41);
}

// A line stamp counts only for the frame that set it. This write comes before any line of frame
// 9101 has run, so the log records 0 instead of the leftover 101.
TEST_F(PpuWriteLog, StaleLineStampRecordsLineZero) {
  snes_frame_counter = 9100;
  ppu_runLineState(h.ppu, 100);
  snes_frame_counter = 9101;
  ppu_write(h.ppu, 0x2D, 0x01);
  const auto items = collect(9101);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].line, 0);
}

TEST_F(PpuWriteLog, TailOfThePreviousFrameComesFirst) {
  snes_frame_counter = 9200;
  ppu_runLineState(h.ppu, 10);
  ppu_write(h.ppu, 0x01, 0xA1);  // frame 9200, line 11
  ppu_runLineState(h.ppu, 230);
  ppu_write(h.ppu, 0x01, 0xA2);  // after line 224: belongs to 9201
  snes_frame_counter = 9201;
  ppu_runLineState(h.ppu, 5);
  ppu_write(h.ppu, 0x01, 0xA3);
  const auto items = collect(9201);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].value, 0xA2);
  EXPECT_EQ(items[0].line, -1);
  EXPECT_EQ(items[0].frame, 9201u);
  EXPECT_EQ(items[1].value, 0xA3);
  const auto earlier = collect(9200);
  ASSERT_EQ(earlier.size(), 1u);
  EXPECT_EQ(earlier[0].value, 0xA1);
  PpuWlogEntry one;
  EXPECT_EQ(ppu_wlog_collect(9201, &one, 0, nullptr), 0);
  EXPECT_EQ(ppu_wlog_collect(9201, &one, 1, nullptr), 1);
}

// Ten writes more than the ring holds push out i = 0 to 9, so the oldest entry left is i = 10 and
// the frame is flagged as incomplete.
TEST_F(PpuWriteLog, WrappedLogReportsTruncation) {
  snes_frame_counter = 9300;
  ppu_runLineState(h.ppu, 1);
  for (int i = 0; i < 131072 + 10; i++) ppu_write(h.ppu, 0x01, uint8_t(i));
  int truncated = -1;
  std::vector<PpuWlogEntry> items(131072);
  const int n = ppu_wlog_collect(9300, items.data(), int(items.size()), &truncated);
  EXPECT_EQ(n, 131072);
  EXPECT_EQ(truncated, 1);
  EXPECT_EQ(items[0].value, uint8_t(10));  // the oldest kept write
  snes_frame_counter = 9301;
  ppu_write(h.ppu, 0x01, 0);
  // The flag depends on how far back the log reaches. Its oldest entry is now from frame 9300,
  // early enough for 9302 and the tail before it, but too late for 9299.
  collect(9302, &truncated);
  EXPECT_EQ(truncated, 0);  // everything since frame 9300 is still there
  collect(9299, &truncated);
  EXPECT_EQ(truncated, 1);
}

}  // namespace
}  // namespace ppuscene
