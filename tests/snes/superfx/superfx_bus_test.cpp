// The SuperFX from the S-CPU's side: the register window, the IRQ on STOP,
// the bus patterns while the GSU owns ROM or RAM, the catch-up's clock
// rules, the save state, the cartridge's map type 3, and the arming of the
// job log, PC hooks and replays.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/bridge/bridge_bus.h"
#include "runtime/state/state_stream.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "superfx_fixture.h"

using gsutest::Gsu;

namespace {

TEST(GsuWindow, RegisterReadsAndWriteMasks) {
  struct Row {
    uint16_t write;
    uint8_t value;
    uint16_t read;
    uint8_t want;
  } rows[] = {
      {0x3000, 0x34, 0x3000, 0x34}, {0x3001, 0x12, 0x3001, 0x12}, {0x301C, 0xCD, 0x301C, 0xCD},
      {0x3034, 0xFF, 0x3034, 0x7F}, {0x3030, 0x16, 0x3030, 0x16}, {0x3040, 0x55, 0x3040, 0x00},
      {0x3037, 0xFF, 0x3037, 0x00}, {0x3038, 0x12, 0x3038, 0x00}, {0x3000, 0, 0x303B, 0x04},
      {0x3000, 0, 0x3036, 0x00},    {0x3000, 0, 0x303C, 0x00},    {0x3105, 0x99, 0x3105, 0x99},
      {0x32FF, 0x42, 0x32FF, 0x42},
  };
  for (const Row &r : rows) {
    Gsu g;
    g.io(r.write, r.value);
    EXPECT_EQ(superfx_cpu_read_io(g.chip, r.read), r.want) << std::hex << r.write << " " << r.read;
  }
  Gsu g;
  g.io(0x3037, 0xFF);
  g.io(0x3039, 0xFF);
  g.io(0x303A, 0xFF);
  g.io(0x3033, 0xFF);
  EXPECT_EQ(g.chip->reg.cfgr, 0xA0);
  EXPECT_EQ(g.chip->reg.clsr, 1);
  EXPECT_EQ(g.chip->reg.scmr, 0x3F);
  EXPECT_EQ(g.chip->reg.bramr, 1);
  // Writing the last byte of a 16-byte line marks the line loaded.
  g.io(0x310E, 1);
  EXPECT_EQ(g.chip->reg.cache_valid[0], 0);
  g.io(0x310F, 1);
  EXPECT_EQ(g.chip->reg.cache_valid[0], 1);
}

TEST(GsuIrq, StopRaisesItAndReading3031ClearsIt) {
  for (uint8_t cfgr : {0x00, 0x80}) {
    SCOPED_TRACE(int(cfgr));
    Cart *cart = cart_init(nullptr);
    std::vector<uint8_t> rom(0x10000, 0);
    const std::vector<uint8_t> prog = gsuasm::assemble("IBT R3,#9; STOP; NOP");
    std::copy(prog.begin(), prog.end(), rom.begin());
    ASSERT_TRUE(cart_load(cart, kCartSuperFx, rom.data(), uint32_t(rom.size()), 0x8000));
    cart_sync_coprocessors(cart, 100);
    cart_write(cart, 0x00, 0x3037, cfgr);
    cart_write(cart, 0x00, 0x301E, 0x00);
    cart_write(cart, 0x00, 0x301F, 0x80);
    EXPECT_FALSE(bridge_coprocessor_irq_pending(cart));
    cart_sync_coprocessors(cart, 100000);
    EXPECT_EQ(cart_read(cart, 0x00, 0x3006), 9);
    const bool raised = cfgr == 0;
    EXPECT_EQ(bridge_coprocessor_irq_pending(cart), raised);
    EXPECT_EQ(cart_read(cart, 0x00, 0x3030) & 0x20, 0);  // GO clear
    EXPECT_EQ(bridge_coprocessor_irq_pending(cart), raised);
    EXPECT_EQ(cart_read(cart, 0x00, 0x3031), raised ? 0x80 : 0x00);
    EXPECT_FALSE(bridge_coprocessor_irq_pending(cart));
    EXPECT_EQ(cart_read(cart, 0x00, 0x3031), 0x00);
    cart_free(cart);
  }
}

TEST(GsuBusOwnership, RonAndRanWhileRunning) {
  Gsu g;
  for (size_t i = 0; i < g.rom.size(); i++) g.rom[i] = uint8_t(0xE0 | (i & 15));
  g.ram[0x20] = 0x77;
  g.put_rom("loop: BRA loop; NOP");
  g.io(0x303A, 0x18);  // RON and RAN
  g.start(0x00, 0x8000);
  g.run(500);
  ASSERT_TRUE(superfx_is_running(g.chip));
  const uint8_t pattern[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
  for (uint32_t o = 0x1230; o < 0x1240; o++) EXPECT_EQ(superfx_cpu_read_rom(g.chip, o, 0x33), pattern[o & 15]);
  EXPECT_EQ(superfx_cpu_read_ram(g.chip, 0x20, 0x5D), 0x5D);
  // Without RON and RAN the S-CPU sees the memory even while the GSU runs.
  g.io(0x303A, 0x00);
  EXPECT_EQ(superfx_cpu_read_rom(g.chip, 0x123A, 0x33), 0xEA);
  EXPECT_EQ(superfx_cpu_read_ram(g.chip, 0x20, 0x5D), 0x77);
  // And with them once the GSU is stopped.
  g.io(0x303A, 0x18);
  g.io(0x3030, 0x00);
  EXPECT_EQ(superfx_cpu_read_rom(g.chip, 0x123A, 0x33), 0xEA);
  EXPECT_EQ(superfx_cpu_read_ram(g.chip, 0x20, 0x5D), 0x77);
}

TEST(GsuBusOwnership, NoGamePakRamReadsZeroAndDropsWrites) {
  Gsu g(0);
  superfx_cpu_write_ram(g.chip, 0x1234, 0x55);
  EXPECT_EQ(superfx_cpu_read_ram(g.chip, 0x1234, 0xEE), 0);
  // The GSU's own stores and plots go nowhere either.
  g.put_rom("IWT R1,#$0010; IWT R0,#$BEEF; STW (R1); LDW (R1); IBT R0,#1; COLOR; PLOT; RPIX; STOP; NOP");
  g.start(0x00, 0x8000);
  g.run();
  ASSERT_FALSE(superfx_is_running(g.chip));
  EXPECT_EQ(g.r(0), 0);
  EXPECT_EQ(superfx_ram_peek(g.chip, 0x10), 0);
}

TEST(GsuClock, FirstCatchUpStartsTheClockAndShortOnesWait) {
  std::vector<uint8_t> rom(0x8000, 0), ram(0x8000, 0);
  const std::vector<uint8_t> prog = gsuasm::assemble("loop: INC R1; BRA loop; NOP");
  std::copy(prog.begin(), prog.end(), rom.begin());
  SuperFx *chip = superfx_create(rom.data(), 0x8000, ram.data(), 0x8000);
  ASSERT_NE(chip, nullptr);
  // Long after power-on: nothing of the time before is owed.
  superfx_sync(chip, 50000000);
  EXPECT_EQ(chip->reg.budget, 0);
  EXPECT_EQ(chip->reg.last_clock, 50000000u);
  superfx_cpu_write_io(chip, 0x301E, 0x00);
  superfx_cpu_write_io(chip, 0x301F, 0x80);
  // Fewer than 6 clocks run nothing and stay in the budget.
  superfx_sync(chip, 50000005);
  EXPECT_EQ(chip->reg.budget, 5);
  EXPECT_EQ(superfx_reg(chip, 15), 0x8000);
  superfx_sync(chip, 50000006);
  EXPECT_NE(superfx_reg(chip, 15), 0x8000);
  // A catch-up to an earlier clock only takes it.
  superfx_sync(chip, 10);
  EXPECT_EQ(chip->reg.last_clock, 10u);
  EXPECT_EQ(chip->reg.budget, 0);
  // After a reset the first catch-up starts the clock again.
  superfx_reset(chip);
  EXPECT_EQ(superfx_cpu_read_io(chip, 0x303B), 4);
  EXPECT_EQ(chip->reg.pipeline, 0x01);
  superfx_sync(chip, 90000000);
  EXPECT_EQ(chip->reg.budget, 0);
  superfx_sync(chip, 90000600);
  EXPECT_LE(chip->reg.budget, 5);
  superfx_destroy(chip);
  superfx_destroy(nullptr);
}

// Runs the job to its end and returns its registers and RAM.
std::vector<uint8_t> finish(Gsu &g) {
  g.run();
  std::vector<uint8_t> out(g.ram);
  for (int n = 0; n < 16; n++) {
    out.push_back(uint8_t(g.r(n)));
    out.push_back(uint8_t(g.r(n) >> 8));
  }
  out.push_back(uint8_t(g.sfr()));
  return out;
}

TEST(GsuState, SaveAndLoadMidProgram) {
  // A plotting loop with stores and ROM-buffer reads: plenty of state in
  // flight (pixel caches, buffered writes, the ROM buffer) at any moment.
  const char *program =
      "IBT R2,#0; IWT R12,#200; IWT R13,#$800B; IWT R14,#$8000;"
      "loop: GETC; MOVE R1,R12; PLOT; INC R14; WITH R3; ADD R1; SM R3,($0400); LOOP; INC R2;"
      "RPIX; STOP; NOP";
  Gsu g;
  for (size_t i = 0; i < g.rom.size(); i++) g.rom[i] = uint8_t(i * 7 + 3);
  g.put_rom(program);
  g.io(0x303A, 0x01);
  g.start(0x00, 0x8000);
  g.run(1500);
  ASSERT_TRUE(superfx_is_running(g.chip));
  std::vector<uint8_t> state(1024);
  MemorySaveLoadStream out;
  memory_stream_open(&out, state.data(), state.size(), true);
  superfx_saveload(g.chip, &out.base);
  ASSERT_FALSE(out.failed);
  EXPECT_EQ(out.position, sizeof(SuperFxRegs));
  const std::vector<uint8_t> ram_at_save = g.ram;
  const uint64_t clock_at_save = g.clock;
  const std::vector<uint8_t> straight = finish(g);
  ASSERT_FALSE(superfx_is_running(g.chip));

  g.ram = ram_at_save;
  g.clock = clock_at_save;
  MemorySaveLoadStream in;
  memory_stream_open(&in, state.data(), out.position, false);
  superfx_saveload(g.chip, &in.base);
  ASSERT_FALSE(in.failed);
  EXPECT_TRUE(superfx_is_running(g.chip));
  EXPECT_EQ(g.chip->insn_addr, uint32_t(g.r(15) - 1));
  EXPECT_EQ(finish(g), straight);
}

TEST(GsuCart, MapTypeThreeRoutesEveryWindow) {
  std::vector<uint8_t> rom(0x20000);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i ^ (i >> 8) ^ (i >> 16));
  Cart *cart = cart_init(nullptr);
  ASSERT_TRUE(cart_load(cart, kCartSuperFx, rom.data(), uint32_t(rom.size()), 0x20000));
  ASSERT_NE(cart->superfx, nullptr);
  struct Row {
    uint8_t bank;
    uint16_t address;
    uint32_t rom_offset;
  } rom_rows[] = {
      {0x00, 0x8000, 0x00000}, {0x01, 0x9234, 0x09234}, {0x83, 0xFFFF, 0x1FFFF},
      {0x40, 0x1234, 0x01234}, {0x41, 0x0007, 0x10007}, {0xC0, 0x8123, 0x08123}, {0x5F, 0x0000, 0x10000},
  };
  for (const Row &r : rom_rows)
    EXPECT_EQ(cart_read(cart, r.bank, r.address), rom[r.rom_offset]) << std::hex << int(r.bank) << ":" << r.address;
  struct RamRow {
    uint8_t bank;
    uint16_t address;
    uint32_t ram_offset;
  } ram_rows[] = {
      {0x70, 0x0010, 0x00010}, {0x71, 0x0010, 0x10010}, {0xF0, 0xFFFF, 0x0FFFF},
      {0xF1, 0x0001, 0x10001}, {0x00, 0x6020, 0x00020}, {0xBF, 0x7FFF, 0x01FFF},
  };
  uint8_t v = 1;
  for (const RamRow &r : ram_rows) {
    cart_write(cart, r.bank, r.address, v);
    EXPECT_EQ(cart->sram[r.ram_offset], v) << std::hex << int(r.bank) << ":" << r.address;
    EXPECT_EQ(cart_read(cart, r.bank, r.address), v);
    v++;
  }
  // The register window in both system halves; not in banks with bit 6.
  cart_write(cart, 0x80, 0x3000, 0x5A);
  EXPECT_EQ(cart_read(cart, 0x3F, 0x3000), 0x5A);
  EXPECT_EQ(cart_read(cart, 0x00, 0x303B), 4);
  EXPECT_EQ(cart_read(cart, 0x00, 0x2000), 0);
  EXPECT_EQ(cart_getRomPtr(cart, 0x00, 0x8000), nullptr);

  // Reset brings the chip to power-on; the save state carries it after the
  // battery RAM for stream versions above 8 only.
  cart_reset(cart);
  EXPECT_EQ(cart_read(cart, 0x00, 0x3000), 0);
  const uint32_t version = snes_saveload_get_version();
  for (uint32_t ver : {8u, 12u}) {
    SCOPED_TRACE(ver);
    snes_saveload_set_version(ver);
    MemorySaveLoadStream measure;
    memory_stream_open(&measure, nullptr, 0, true);
    cart_saveload(cart, &measure.base);
    EXPECT_EQ(measure.position, 0x20000u + (ver > 8 ? sizeof(SuperFxRegs) : 0));
  }
  snes_saveload_set_version(version);
  cart_free(cart);
}

// Nothing in the program turns the hooks, replays or widescreen on; these
// check that they arm and disarm as asked.
void count_hook(SuperFx *, uint32_t pc24, void *user, const SuperFxPcHook *) {
  static_cast<std::vector<uint32_t> *>(user)->push_back(pc24);
}
void redirect_hook(SuperFx *chip, uint32_t, void *, const SuperFxPcHook *) { superfx_hook_redirect(chip, 0x8006); }
int arm_present(void *user, SuperFx *, uint8_t *) {
  ++*static_cast<int *>(user);
  return 0;
}

TEST(GsuDormant, JobLogHooksAndReplaysArm) {
  Gsu g;
  // LINK-free program: INC R1 at $8000, INC R2 at $8001, then STOP at $8006.
  g.put_rom("INC R1; INC R2; INC R3; INC R4; INC R5; INC R6; STOP; NOP");
  std::vector<uint32_t> seen;
  EXPECT_EQ(superfx_set_pc_hook(g.chip, 0x008001, count_hook, &seen), 1);
  EXPECT_EQ(superfx_set_pc_hook(g.chip, 0x008002, redirect_hook, nullptr), 1);
  EXPECT_EQ(superfx_set_pc_hook(g.chip, 0x008004, count_hook, &seen), 1);
  EXPECT_EQ(g.chip->hook_count, 3);
  EXPECT_EQ(superfx_set_pc_hook(g.chip, 0x008004, nullptr, nullptr), 1);
  EXPECT_EQ(g.chip->hook_count, 2);
  EXPECT_EQ(superfx_set_pc_hook(nullptr, 0x008004, count_hook, nullptr), 0);
  const uint64_t go_clock = g.clock;
  g.start(0x00, 0x8000);
  g.run();
  ASSERT_FALSE(superfx_is_running(g.chip));
  EXPECT_EQ(seen, std::vector<uint32_t>{0x008001});
  // The redirect at $8002 skipped INC R3 to R6.
  EXPECT_EQ(g.r(1), 1);
  EXPECT_EQ(g.r(2), 1);
  EXPECT_EQ(g.r(3), 0);
  EXPECT_EQ(g.r(6), 0);
  superfx_clear_pc_hooks(g.chip);
  EXPECT_EQ(g.chip->hook_count, 0);

  SuperFxJob jobs[2] = {};
  ASSERT_EQ(superfx_job_log(jobs, 1), 1u);
  EXPECT_EQ(jobs[0].pc24, 0x008000u);
  EXPECT_EQ(jobs[0].start_master, go_clock);
  EXPECT_GT(jobs[0].stop_master, jobs[0].start_master);
  EXPECT_EQ(superfx_job_log(jobs, 0), 0u);

  EXPECT_EQ(superfx_get_enhancement_mode(g.chip), 0);
  superfx_set_enhancement_mode(g.chip, 7);
  EXPECT_EQ(superfx_get_enhancement_mode(g.chip), 0);
  // Widescreen needs its mode; in mode 1 it clamps and allocates.
  superfx_set_widescreen(g.chip, 64, 0, 0x8000, 0x10, 0x12, 200);
  EXPECT_EQ(g.chip->wide.extra, 0);
  superfx_set_enhancement_mode(g.chip, 1);
  superfx_set_widescreen(g.chip, 400, 0, 0x8000, 0x10, 0x12, 200);
  EXPECT_EQ(g.chip->wide.extra, kSuperFxWideMaxExtra);
  EXPECT_EQ(g.chip->wide.rows, kSuperFxWideMaxRows);
  EXPECT_NE(g.chip->wide.pixels, nullptr);
  const uint16_t zero[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  superfx_set_widescreen_replay_zero_words(g.chip, zero, 10);
  EXPECT_EQ(g.chip->wide.zero_count, kSuperFxWideZeroWords);
  EXPECT_EQ(superfx_get_widescreen_frame(g.chip, nullptr, nullptr, nullptr, nullptr), 0);
  superfx_set_widescreen(g.chip, 0, 0, 0x8000, 0x10, 0x12, 200);
  EXPECT_EQ(g.chip->wide.capture_armed, 0);

  // Snapshot replays run only in mode 2 and never over the chip's own RAM.
  std::vector<uint8_t> other(g.ram.size());
  SuperFx *copy = static_cast<SuperFx *>(std::calloc(1, sizeof(SuperFx)));
  EXPECT_FALSE(superfx_replay_snapshot(g.chip, other.data(), copy));
  superfx_set_enhancement_mode(g.chip, 2);
  EXPECT_FALSE(superfx_replay_snapshot(g.chip, g.ram.data(), copy));
  const SuperFxPcHook no_callback{0x8000, nullptr, nullptr};
  EXPECT_FALSE(superfx_replay_snapshot_with_hooks(g.chip, other.data(), copy, &no_callback, 1));
  EXPECT_TRUE(superfx_replay_snapshot(g.chip, other.data(), copy));
  std::free(copy);

  // The presentation replay arms at GO of the matching job, through its callback.
  int asked = 0;
  superfx_set_presentation_replay(g.chip, 0x00, 0x8000, arm_present, &asked, 1);
  ASSERT_NE(g.chip->present, nullptr);
  g.start(0x00, 0x8000);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(g.chip->present->armed, 0);
  g.run();
  superfx_set_enhancement_mode(g.chip, 0);
  EXPECT_EQ(g.chip->present->armed, 0);
}

TEST(GsuDormant, WidescreenReplayRedrawsTheJobWider) {
  Gsu g;
  // The job plots R12 pixels of colour 1 on row 0 from x = the word at
  // $10; the words at $10 and $12 are its left and right bounds (0, 15).
  g.put_rom("LM R1,($0010); LM R12,($0012); IBT R2,#0; IBT R0,#1; COLOR; IWT R13,#$8010; "
            "PLOT; LOOP; NOP; RPIX; STOP; NOP");
  g.ram[0x12] = 15;
  superfx_set_enhancement_mode(g.chip, 1);
  superfx_set_widescreen(g.chip, 8, 0x00, 0x8000, 0x10, 0x12, 4);
  g.start(0x00, 0x8000);
  EXPECT_EQ(g.chip->wide.capture_armed, 1);
  EXPECT_EQ(g.chip->wide.width, 15 + 2 * 8 + 1);
  g.run();
  ASSERT_FALSE(superfx_is_running(g.chip));
  // The console's own picture: x 0-14 (2bpp, 128 lines: x 8-15 is the
  // character 16 rows on).
  EXPECT_EQ(g.ram[0], 0xFF);
  EXPECT_EQ(g.ram[256], 0xFE);
  // The replay ran over a copy with the bounds moved to 8 and 31.
  EXPECT_EQ(g.ram[0x10], 0);
  EXPECT_EQ(g.chip->wide.last_ok, 1);
  superfx_latch_widescreen_frame(g.chip);
  const uint8_t *pixels = nullptr, *coverage = nullptr;
  uint16_t width = 0;
  uint8_t rows = 0;
  ASSERT_EQ(superfx_get_widescreen_frame(g.chip, &pixels, &coverage, &width, &rows), 1);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(rows, 4);
  for (int x = 0; x < 32; x++) {
    EXPECT_EQ(pixels[x], x >= 8 ? 1 : 0) << x;
    EXPECT_EQ(coverage[x], x >= 8 ? 1 : 0) << x;
    EXPECT_EQ(pixels[800 + x], 0) << x;
  }
}

}  // namespace
