// The scope write log and the address watch, with the watch's halt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/bus/guest_bus.h"
#include "runtime/callstack/callstack.h"
#include "runtime/rtl/rtl.h"
#include "snes/machine/snes.h"
#include "support/test_support.h"
#include "runtime/switches/switches.h"

namespace {

const char *const kSwitches[] = {"KESTRUNE_WLOG",          "KESTRUNE_WLOG_MAXCALLS", "KESTRUNE_WLOG_ADDR",
                                 "KESTRUNE_WLOG_ADDR_CAP", "KESTRUNE_WLOG_STATE",    "KESTRUNE_WLOG_ADDR_HALT"};

// Both logs read their switches once; the tests put them back to "not read".
void forget_logs() {
  if (g_wlog_fp) std::fclose(g_wlog_fp);
  g_wlog_fp = nullptr;
  g_wlog_inited = false;
  g_wlog_configured = -1;
  g_wlog_max_calls = 3;
  g_wlog_calls = 0;
  g_wlog_active = false;
  g_wlog_scope_open = false;
  g_wlog_scope_wrote = 0;
  if (g_wlog_addr_fp) std::fclose(g_wlog_addr_fp);
  g_wlog_addr_fp = nullptr;
  g_wlog_addr_enabled = -1;
  g_wlog_addr_lo = 0xFFFF;
  g_wlog_addr_hi = 0;
  g_wlog_addr_n = 0;
  g_wlog_addr_cap = 2000000;
  g_wlog_addr_state = false;
  g_wlog_halt_off = -1;
  g_wlog_halt_min = 0;
}

std::string slurp(const std::string &path) {
  const auto bytes = testsupport::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

class WriteLog : public testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    for (const char *s : kSwitches) unsetenv(s);
    switches_reload();
    forget_logs();
    saved_cpu = g_cpu;
    saved_func = g_last_zazuro_func;
    saved_snes = g_snes;
    saved_frame = snes_frame_counter;
    saved_pc = g_interp_wlog_pc24;
    g_snes = nullptr;
    wram.assign(0x20000, 0);
    cpu_state_init(&g_cpu, wram.data());
    g_cpu.A = 0x1234;
    g_cpu.X = 0x0056;
    g_cpu.Y = 0x0078;
    g_cpu.M = 1;
    g_cpu.Xf = 0;
    g_cpu.DB = 0x7E;
    g_cpu.PB = 0x80;
    g_last_zazuro_func = "fnX";
    snes_frame_counter = 7;
    g_interp_wlog_pc24 = 0x81BEEF;
  }
  void TearDown() override {
    forget_logs();
    for (const char *s : kSwitches) unsetenv(s);
    switches_reload();
    g_cpu = saved_cpu;
    g_last_zazuro_func = saved_func;
    g_snes = saved_snes;
    snes_frame_counter = saved_frame;
    g_interp_wlog_pc24 = saved_pc;
    g_interp_recent_dump_hook = nullptr;
    std::filesystem::remove_all(dir);
  }
  std::string path(const char *name) { return dir + "/" + name; }
  void watch(const char *window, const char *file = "watch.txt") {
    setenv("KESTRUNE_WLOG_ADDR", (std::string(window) + ":" + path(file)).c_str(), 1);
    switches_reload();
  }

  std::string dir;
  std::vector<uint8_t> wram;
  CpuState saved_cpu{};
  const char *saved_func = nullptr;
  Snes *saved_snes = nullptr;
  uint32_t saved_frame = 0;
  uint32_t saved_pc = 0;
};

}  // namespace

TEST_F(WriteLog, ScopesLogTheirWritesUpToTheMaximum) {
  setenv("KESTRUNE_WLOG", path("scope.txt").c_str(), 1);
  switches_reload();
  setenv("KESTRUNE_WLOG_MAXCALLS", "2", 1);
  switches_reload();
  EXPECT_EQ(g_wlog_configured, -1);
  ASSERT_TRUE(wlog_scope_available());
  EXPECT_EQ(g_wlog_configured, 1);

  wlog_scope_enter("vram_payload_handler_M1");
  cpu_write8(&g_cpu, 0x7E, 0x0100, 0x12);
  cpu_write16(&g_cpu, 0x00, 0x0200, 0x3456);
  g_cpu.A = 0xAAAA;
  wlog_scope_exit();
  wlog_scope_enter("quiet");  // writes nothing: not counted, not printed
  wlog_scope_exit();
  EXPECT_EQ(g_wlog_calls, 1);
  wlog_scope_enter("second");
  cpu_write8(&g_cpu, 0x7F, 0xFFFF, 0x01);
  wlog_scope_exit();
  EXPECT_EQ(g_wlog_calls, 2);
  EXPECT_FALSE(wlog_scope_available());
  wlog_scope_enter("third");  // past the maximum: inactive
  cpu_write8(&g_cpu, 0x7E, 0x0000, 0x02);
  wlog_scope_exit();
  wlog_scope_exit();  // no scope open: nothing

  EXPECT_EQ(slurp(path("scope.txt")),
            "# CALL 0 vram_payload_handler_M1 A=1234 X=0056 Y=0078 M=1 Xf=0 DB=7E PB=80\n"
            "7E:0100=12 w1\n"
            "00:0200=3456 w2\n"
            "# EXIT 0 A=AAAA X=0056 Y=0078 M=1 Xf=0 DB=7E\n"
            "# CALL 1 second A=AAAA X=0056 Y=0078 M=1 Xf=0 DB=7E PB=80\n"
            "7F:FFFF=01 w1\n"
            "# EXIT 1 A=AAAA X=0056 Y=0078 M=1 Xf=0 DB=7E\n");
}

TEST_F(WriteLog, ScopeLogIsOffWithoutItsFile) {
  EXPECT_FALSE(wlog_scope_available());
  EXPECT_EQ(g_wlog_configured, 0);
  wlog_scope_enter("x");
  EXPECT_FALSE(g_wlog_active);
  forget_logs();
  setenv("KESTRUNE_WLOG", (dir + "/missing/dir/log.txt").c_str(), 1);
  switches_reload();
  EXPECT_FALSE(wlog_scope_available());
  EXPECT_EQ(g_wlog_configured, 0);
}

TEST_F(WriteLog, WatchLogsEveryWriteInItsWindow) {
  watch("1E70:1E7F");
  cpu_write8(&g_cpu, 0x7E, 0x1E6F, 0x01);
  EXPECT_EQ(g_wlog_addr_enabled, 1);
  cpu_write8(&g_cpu, 0x7E, 0x1E70, 0x02);
  cpu_write8(&g_cpu, 0x00, 0x1E7F, 0x03);
  cpu_write16(&g_cpu, 0x7F, 0x1E75, 0xABCD);
  cpu_write8(&g_cpu, 0x7E, 0x1E80, 0x04);
  wlog_addr_note_direct(0x11E73, 0x55, "dma");
  wlog_addr_note_direct(0x01E74, 0x66, nullptr);
  EXPECT_EQ(g_wlog_addr_n, 5u);
  EXPECT_EQ(slurp(path("watch.txt")),
            "f7      7E:1E70=02 w1 fnX\n"
            "f7      00:1E7F=03 w1 fnX\n"
            "f7      7F:1E75=ABCD w2 fnX\n"
            "f7      7F:1E73=55 w1 fnX via=dma\n"
            "f7      7E:1E74=66 w1 fnX\n");
}

TEST_F(WriteLog, WordWriteThatWrapsIsLoggedAgainAsBytes) {
  watch("0:FFFF");
  setenv("KESTRUNE_WLOG", path("scope.txt").c_str(), 1);
  switches_reload();
  wlog_scope_enter("wrap");
  cpu_write16(&g_cpu, 0x7E, 0xFFFF, 0xBEEF);
  wlog_scope_exit();
  EXPECT_EQ(wram[0xFFFF], 0xEF);
  EXPECT_EQ(wram[0x0000], 0xBE);
  EXPECT_EQ(slurp(path("watch.txt")),
            "f7      7E:FFFF=BEEF w2 fnX\n"
            "f7      7E:FFFF=EF w1 fnX\n"
            "f7      7E:0000=BE w1 fnX\n");
  const std::string scope = slurp(path("scope.txt"));
  EXPECT_NE(scope.find("7E:FFFF=BEEF w2\n7E:FFFF=EF w1\n7E:0000=BE w1\n"), std::string::npos) << scope;
}

TEST_F(WriteLog, WatchStopsPrintingAtTheCap) {
  struct Row {
    const char *text;
    uint64_t cap;
  } rows[] = {{"2", 2}, {"0x10", 16}, {"010", 8}};
  for (const auto &r : rows) {
    forget_logs();
    watch("0:FFFF");
    setenv("KESTRUNE_WLOG_ADDR_CAP", r.text, 1);
    switches_reload();
    wlog_addr_lazy();
    EXPECT_EQ(g_wlog_addr_cap, r.cap) << r.text;
  }
  forget_logs();
  watch("0:FFFF", "capped.txt");
  setenv("KESTRUNE_WLOG_ADDR_CAP", "2", 1);
  switches_reload();
  for (int i = 0; i < 3; i++) cpu_write8(&g_cpu, 0x7E, uint16_t(i), uint8_t(i));
  EXPECT_EQ(g_wlog_addr_n, 3u);
  EXPECT_EQ(slurp(path("capped.txt")), "f7      7E:0000=00 w1 fnX\nf7      7E:0001=01 w1 fnX\n");
}

TEST_F(WriteLog, StateOptionAppendsRegistersAndDirectPage) {
  watch("1E70:1E7F");
  setenv("KESTRUNE_WLOG_STATE", "", 1);
  switches_reload();
  g_cpu.D = 0x0100;
  g_cpu.S = 0x01F0;
  wram[0x134] = 0x34;
  wram[0x135] = 0x12;
  wram[0x136] = 0xAB;
  wram[0x138] = 0x01;
  wram[0x13C] = 0x02;
  wram[0x13E] = 0x03;
  wram[0x142] = 0x42;
  wram[0x146] = 0x46;
  wram[0x14A] = 0x4A;
  wram[0x14E] = 0x4E;
  wram[0x152] = 0x52;
  wram[0x153] = 0x53;
  wram[0x154] = 0x54;
  wram[0x155] = 0x55;
  wram[0x156] = 0x56;
  wram[0x157] = 0x57;
  cpu_write8(&g_cpu, 0x7E, 0x1E71, 0x9A);
  EXPECT_EQ(g_cpu.open_bus, 0x9A);  // the diagnostic's own reads leave no trace
  EXPECT_EQ(slurp(path("watch.txt")),
            "f7      7E:1E71=9A w1 fnX A=1234 X=0056 Y=0078 S=01F0 D=0100 DB=7E M=1 Xf=0 IPC=81BEEF p34=AB1234 "
            "p38=0001 p3C=0002 p3E=0003 p42=42 p46=46 p4A=4A p4E=4E p52=52 p53=53 p54=5554 p56=56 p57=57\n");
}

TEST_F(WriteLog, WatchStaysOffWithoutAUsableSwitch) {
  cpu_write8(&g_cpu, 0x7E, 0x0000, 0x01);
  EXPECT_EQ(g_wlog_addr_enabled, 0);
  forget_logs();
  setenv("KESTRUNE_WLOG_ADDR", "1E70", 1);
  switches_reload();
  cpu_write8(&g_cpu, 0x7E, 0x1E70, 0x01);
  EXPECT_EQ(g_wlog_addr_enabled, 0);
  EXPECT_EQ(g_wlog_addr_n, 0u);
  forget_logs();
  setenv("KESTRUNE_WLOG_ADDR", "1E70:1E7F:", 1);
  switches_reload();
  cpu_write8(&g_cpu, 0x7E, 0x1E70, 0x01);
  EXPECT_EQ(g_wlog_addr_enabled, 0);
  // The machine's own work-RAM hook may call in before any CPU write.
  forget_logs();
  setenv("KESTRUNE_WLOG_ADDR_HALT", "1E74:0", 1);
  switches_reload();
  wlog_addr_note_direct(0x1E74, 0xFF, "dma");
  EXPECT_EQ(g_wlog_addr_n, 0u);
}

TEST_F(WriteLog, HaltArmsOnlyOnItsByte) {
  watch("1E70:1E7F");
  setenv("KESTRUNE_WLOG_ADDR_HALT", "1E74:80", 1);
  switches_reload();
  wlog_addr_lazy();
  EXPECT_EQ(g_wlog_halt_off, 0x1E74);
  EXPECT_EQ(g_wlog_halt_min, 0x80u);
  cpu_write16(&g_cpu, 0x7E, 0x1E73, 0x7F00);  // high byte $7F is below the minimum
  cpu_write8(&g_cpu, 0x7E, 0x1E74, 0x7F);
  cpu_write8(&g_cpu, 0x7F, 0x1E74, 0xFF);  // $7F:1E74 is offset $11E74
  cpu_write8(&g_cpu, 0x40, 0x1E74, 0xFF);  // not work RAM
  cpu_write16(&g_cpu, 0x7E, 0x1E72, 0xFFFF);  // neither byte lands on $1E74
  cpu_write8(&g_cpu, 0x7E, 0x1E75, 0xFF);
  EXPECT_EQ(g_wlog_addr_n, 6u);
}

using WriteLogDeathTest = WriteLog;

TEST_F(WriteLogDeathTest, HaltOnTheHighByteOfAWordStore) {
  watch("1E70:1E7F");
  setenv("KESTRUNE_WLOG_ADDR_HALT", "1E74:80", 1);
  switches_reload();
  g_interp_recent_dump_hook = [](int count, FILE *f) { std::fprintf(f, "recent-dump %d\n", count); };
  EXPECT_EXIT(cpu_write16(&g_cpu, 0x7E, 0x1E73, 0x8000), testing::ExitedWithCode(42),
              "\\[wlog_addr\\] HALT: write of 80 to g_ram\\[1E74\\] at frame=7 func=fnX IPC=81BEEF -- exiting for "
              "post-mortem\nrecent-dump 512\n");
  cpu_write16(&g_cpu, 0x7E, 0x1E73, 0x7F00);  // the same store of $7F00 goes on
  EXPECT_EQ(wram[0x1E74], 0x7F);
}

TEST_F(WriteLogDeathTest, HaltOnTheLowByteAndThroughTheLowMirror) {
  watch("1E70:1E7F");
  setenv("KESTRUNE_WLOG_ADDR_HALT", "1E74:80", 1);
  switches_reload();
  EXPECT_EXIT(cpu_write8(&g_cpu, 0x7E, 0x1E74, 0x80), testing::ExitedWithCode(42), "write of 80 to g_ram\\[1E74\\]");
  EXPECT_EXIT(cpu_write8(&g_cpu, 0x80, 0x1E74, 0xC3), testing::ExitedWithCode(42), "write of C3 to g_ram\\[1E74\\]");
}

TEST_F(WriteLogDeathTest, NoHaltBeyondTheCap) {
  watch("1E70:1E7F");
  setenv("KESTRUNE_WLOG_ADDR_HALT", "1E74:0", 1);
  switches_reload();
  setenv("KESTRUNE_WLOG_ADDR_CAP", "1", 1);
  switches_reload();
  cpu_write8(&g_cpu, 0x7E, 0x1E70, 0x01);
  cpu_write8(&g_cpu, 0x7E, 0x1E74, 0xFF);
  EXPECT_EQ(wram[0x1E74], 0xFF);
}
