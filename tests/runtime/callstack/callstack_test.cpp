#include "runtime/callstack/callstack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "runtime/callstack/callstack_deps.h"
#include "runtime/cpu/cpu_state.h"

namespace {

// Runs a death/exit check in a fresh process so switches read once per
// process are read again; the style is put back for the tests that follow.
class FreshProcessStyle {
 public:
  FreshProcessStyle() : saved_(GTEST_FLAG_GET(death_test_style)) { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  ~FreshProcessStyle() { GTEST_FLAG_SET(death_test_style, saved_); }

 private:
  std::string saved_;
};

// Every test starts from an empty call record and leaves g_cpu as it found it.
class CallStack : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cpu_ = g_cpu;
    cpu_guest_scope_unwind();
    cpu_take_aot_resume(nullptr, nullptr);
    g_cpu.ret_kind = 0;
  }
  void TearDown() override {
    cpu_guest_scope_unwind();
    cpu_take_aot_resume(nullptr, nullptr);
    g_cpu = saved_cpu_;
  }
  static void push(const char *name, uint16_t s, uint8_t kind) {
    g_cpu.S = s;
    g_cpu.ret_kind = kind;
    ZazuroStackPush(name);
  }
  CpuState saved_cpu_;
};

std::string read_all(FILE *f) {
  std::string s;
  std::rewind(f);
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

TEST_F(CallStack, PushPopBookkeeping) {
  push("f0", 0x1FF0, 3);
  EXPECT_EQ(g_zazuro_yield_popped_top, -1);
  push("f1", 0x1FEB, 2);
  push("f2", 0x1FE9, 0);
  EXPECT_EQ(g_zazuro_stack_top, 3);
  EXPECT_STREQ(g_last_zazuro_func, "f2");
  EXPECT_STREQ(g_zazuro_stack[1], "f1");

  struct Want {
    int depth;
    uint16_t s;
    uint8_t kind;
  };
  for (const Want &w : {Want{0, 0x1FF0, 3}, Want{1, 0x1FEB, 2}, Want{2, 0x1FE9, 0}}) {
    uint16_t s = 0;
    uint8_t kind = 9, tail = 9;
    ASSERT_TRUE(cpu_entry_frame(w.depth, &s, &kind, &tail)) << w.depth;
    EXPECT_EQ(s, w.s);
    EXPECT_EQ(kind, w.kind);
    EXPECT_EQ(tail, 0);
  }
  EXPECT_FALSE(cpu_entry_frame(-1, nullptr, nullptr, nullptr));
  EXPECT_FALSE(cpu_entry_frame(64, nullptr, nullptr, nullptr));

  EXPECT_EQ(ZazuroStackPop(), 2);
  EXPECT_STREQ(g_last_zazuro_func, "f1");
  EXPECT_EQ(g_zazuro_yield_popped_top, 2);
  EXPECT_EQ(ZazuroStackPopYield(), 1);
  EXPECT_STREQ(g_last_zazuro_func, "f0");
  EXPECT_EQ(ZazuroStackPop(), 0);
  EXPECT_STREQ(g_last_zazuro_func, "(none)");
  EXPECT_EQ(g_zazuro_yield_popped_top, 0);

  // Popping an empty stack changes nothing but the last name.
  g_last_zazuro_func = "stale";
  g_zazuro_yield_popped_top = 7;
  EXPECT_EQ(ZazuroStackPop(), 0);
  EXPECT_EQ(g_zazuro_stack_top, 0);
  EXPECT_STREQ(g_last_zazuro_func, "(none)");
  EXPECT_EQ(g_zazuro_yield_popped_top, 7);
}

TEST_F(CallStack, InterpreterCallHasNoValidEntryS) {
  push("gen", 0x1FF0, 2);
  g_cpu.S = 0x1FE0;
  ZazuroStackPushInterpreter("interp");
  EXPECT_EQ(g_zazuro_stack_top, 2);
  EXPECT_STREQ(g_last_zazuro_func, "interp");
  EXPECT_FALSE(cpu_entry_frame(1, nullptr, nullptr, nullptr));
  EXPECT_TRUE(cpu_entry_frame(0, nullptr, nullptr, nullptr));
}

// Calls past the 64th run unrecorded; their pops leave the recorded frames
// alone, and the top slot's entry S (which each prologue overwrites) is back
// when they have all returned.
TEST_F(CallStack, CallsPastTheCapStayBalanced) {
  char names[70][8];
  for (int i = 0; i < 70; ++i) {
    std::snprintf(names[i], sizeof names[i], "f%d", i);
    push(names[i], uint16_t(0x1F00 - 2 * i), 2);
    if (g_zazuro_stack_top > 0) g_cpu_entry_s[g_zazuro_stack_top - 1] = uint16_t(0x1F00 - 2 * i);  // prologue
  }
  EXPECT_EQ(g_zazuro_stack_top, 64);
  EXPECT_STREQ(g_last_zazuro_func, "f69");
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1F00), -1) << "no skip while unrecorded calls run";
  for (int i = 69; i >= 64; --i) EXPECT_EQ(ZazuroStackPop(), 64) << i;
  EXPECT_STREQ(g_zazuro_stack[63], "f63");
  EXPECT_EQ(g_cpu_entry_s[63], 0x1F00 - 2 * 63);
  EXPECT_EQ(ZazuroStackPop(), 63);
  EXPECT_STREQ(g_last_zazuro_func, "f62");
  // Back under the cap, resolution works again: depth 0's S from depth 63.
  push("g", 0x1000, 2);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1F00), 63);
}

TEST_F(CallStack, CapAbortSwitch) {
  FreshProcessStyle fresh;
  setenv("KESTRUNE_STACK_CAP_ABORT", "1", 1);
  EXPECT_DEATH(
      {
        for (int i = 0; i < 64; ++i) push("deep", 0x1F00, 2);
        push("one_too_many", 0x1F00, 2);
      },
      "\\[zazuro-stack-cap\\] next=one_too_many depth=64\nZazuro call stack \\(64 deep\\):\n  \\[0\\] deep");
  unsetenv("KESTRUNE_STACK_CAP_ABORT");
}

// Four calls at depths 0-3 with entry S 0x1FF0, 0x1FEC, 0x1FE8, 0x1FE4.
class AncestorSkip : public CallStack {
 protected:
  void SetUp() override {
    CallStack::SetUp();
    push("d0", 0x1FF0, 2);
    push("d1", 0x1FEC, 3);
    push("d2", 0x1FE8, 2);
    push("d3", 0x1FE4, 2);
  }
  // Marks depth as entered by a tail call from depth - 1, as its prologue
  // does when it takes the inherited context; with write_entry_s the
  // prologue also stores the inherited S in its slot.
  static void make_tail(int depth, bool write_entry_s) {
    const int saved = g_zazuro_stack_top;
    g_zazuro_stack_top = depth + 1;
    cpu_tailcall_inherit_return_context(g_cpu_entry_s[depth - 1], 3);
    uint16_t s;
    uint8_t k;
    ASSERT_TRUE(cpu_take_tailcall_return_context(&s, &k));
    if (write_entry_s) g_cpu_entry_s[depth] = s;
    g_zazuro_stack_top = saved;
  }
};

TEST_F(AncestorSkip, SkipCounts) {
  struct Case {
    uint16_t return_s;
    int32_t want;
  };
  const Case cases[] = {
      {0x1FF0, 3},   // depth 0: d3 returns 3, d2 and d1 return 2 and 1, d0 returns 0 to its caller
      {0x1FEC, 2},   // depth 1
      {0x1FE8, 1},   // depth 2, the current call's caller
      {0x1FE4, -1},  // the current call itself is not searched
      {0x1234, -1},
  };
  for (const Case &c : cases) EXPECT_EQ(cpu_resolve_ancestor_skip(c.return_s), c.want) << std::hex << c.return_s;
}

TEST_F(AncestorSkip, TailFrameDoesNotCount) {
  make_tail(2, false);
  uint8_t tail = 0;
  ASSERT_TRUE(cpu_entry_frame(2, nullptr, nullptr, &tail));
  EXPECT_EQ(tail, 1);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FF0), 2);
}

// A tail-called frame carries its caller's entry S, so a return through that
// S matches the tail frame first: d3 returns 1, d2 returns 0, and d1 (whose
// tail call returns d2's result unchanged) returns 0 to d0.
TEST_F(AncestorSkip, ReturnThroughInheritedEntryS) {
  make_tail(2, true);
  EXPECT_EQ(g_cpu_entry_s[2], 0x1FEC);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FEC), 1);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FF0), 2);
}

TEST_F(AncestorSkip, NearestValidAncestorWins) {
  g_cpu_entry_s[1] = 0x1FF0;  // same S as depth 0: the nearer one matches
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FF0), 2);
  g_cpu.S = 0x1FD0;
  ZazuroStackPushInterpreter("interp");  // depth 4, S not valid
  g_cpu_entry_s[2] = 0x1FF0;
  uint16_t s;
  ASSERT_TRUE(cpu_entry_frame(2, &s, nullptr, nullptr));
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FF0), 2);  // found at depth 2: 1 + depth 4
}

TEST_F(AncestorSkip, PostReturnSkip) {
  // S after each ancestor's own return: entry S + 2 (JSR) or + 3 (JSL).
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1FF2), 3);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1FEF), 2);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1FEA), 1);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1FF0), -1);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1FE6), -1);  // the current call is not searched
}

TEST_F(CallStack, SkipNeedsTwoCalls) {
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FF0), -1);
  push("only", 0x1FF0, 2);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1FF0), -1);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1FF2), -1);
}

TEST_F(CallStack, TailCallContext) {
  push("caller", 0x1FF0, 3);
  EXPECT_FALSE(cpu_take_tailcall_return_context(nullptr, nullptr));
  EXPECT_FALSE(cpu_entry_frame(0, nullptr, nullptr, nullptr)) << "taking without an S output invalidates entry S";

  push("callee", 0x1FE0, 2);
  cpu_tailcall_inherit_return_context(0x1FF0, 3);
  uint16_t s = 0;
  uint8_t kind = 0;
  ASSERT_TRUE(cpu_take_tailcall_return_context(&s, &kind));
  EXPECT_EQ(s, 0x1FF0);
  EXPECT_EQ(kind, 3);
  uint8_t entry_kind = 0, tail = 0;
  ASSERT_TRUE(cpu_entry_frame(1, nullptr, &entry_kind, &tail));
  EXPECT_EQ(entry_kind, 3);
  EXPECT_EQ(tail, 1);
  EXPECT_FALSE(cpu_take_tailcall_return_context(&s, &kind)) << "taken once";

  // Save, consume, restore.
  cpu_tailcall_inherit_return_context(0x1234, 2);
  CpuTailcallContext rec{};
  cpu_tailcall_context_save(&rec);
  EXPECT_EQ(rec.valid, 1);
  EXPECT_EQ(rec.entry_s, 0x1234);
  EXPECT_EQ(rec.ret_kind, 2);
  ASSERT_TRUE(cpu_take_tailcall_return_context(&s, nullptr));
  cpu_tailcall_context_save(nullptr);
  cpu_tailcall_context_restore(nullptr);
  cpu_tailcall_context_restore(&rec);
  ASSERT_TRUE(cpu_take_tailcall_return_context(&s, &kind));
  EXPECT_EQ(s, 0x1234);
  EXPECT_EQ(kind, 2);
}

TEST_F(CallStack, AotResumeTakenOnce) {
  push("resumed", 0x1FE0, 0);
  cpu_arm_aot_resume(0xAB80C0DE, 0x1FF0, 3);
  uint16_t s = 0;
  uint8_t kind = 0;
  EXPECT_EQ(cpu_take_aot_resume(&s, &kind), 0x80C0DEu);
  EXPECT_EQ(s, 0x1FF0);
  EXPECT_EQ(kind, 3);
  uint8_t entry_kind = 0;
  ASSERT_TRUE(cpu_entry_frame(0, nullptr, &entry_kind, nullptr));
  EXPECT_EQ(entry_kind, 3);
  EXPECT_EQ(cpu_take_aot_resume(&s, &kind), 0u);
}

TEST_F(CallStack, InterruptDepth) {
  EXPECT_FALSE(cpu_interrupt_context_active());
  cpu_interrupt_context_enter();
  cpu_interrupt_context_enter();
  EXPECT_TRUE(cpu_interrupt_context_active());
  EXPECT_EQ(cpu_interrupt_context_leave(), 1u);
  EXPECT_EQ(cpu_interrupt_context_leave(), 0u);
  EXPECT_EQ(cpu_interrupt_context_leave(), 0u) << "never below 0";
  EXPECT_FALSE(cpu_interrupt_context_active());
}

TEST_F(CallStack, GuestScopeUnwindEmptiesStackInterruptsAndTailContext) {
  push("a", 0x1FF0, 2);
  push("b", 0x1FEE, 2);
  cpu_interrupt_context_enter();
  cpu_tailcall_inherit_return_context(0x1FF0, 2);
  cpu_arm_aot_resume(0x808000, 0x1FF0, 2);
  cpu_guest_scope_unwind();
  EXPECT_EQ(g_zazuro_stack_top, 0);
  EXPECT_FALSE(cpu_interrupt_context_active());
  uint16_t s;
  EXPECT_FALSE(cpu_take_tailcall_return_context(&s, nullptr));
  EXPECT_EQ(cpu_take_aot_resume(nullptr, nullptr), 0x808000u) << "the resume is not part of the scope";
}

struct HostProbe {
  int32_t top;
  std::string last;
  bool interrupt_active;
  bool tail_armed;
  uint32_t aot;
  uint8_t ret_kind;
};

void host_probe(void *user) {
  auto *p = static_cast<HostProbe *>(user);
  p->top = g_zazuro_stack_top;
  p->last = g_last_zazuro_func;
  p->interrupt_active = cpu_interrupt_context_active();
  CpuTailcallContext rec{};
  cpu_tailcall_context_save(&rec);
  p->tail_armed = rec.valid;
  p->aot = cpu_take_aot_resume(nullptr, nullptr);
  p->ret_kind = g_cpu.ret_kind;
  // A balanced guest call inside the callback reuses slot 0.
  g_cpu.S = 0x0100;
  g_cpu.ret_kind = 2;
  ZazuroStackPush("host_side");
  ZazuroStackPop();
}

TEST_F(CallStack, HostContextRunsEmptyAndRestores) {
  push("outer", 0x1FF0, 3);
  push("inner", 0x1FEC, 2);
  cpu_interrupt_context_enter();
  cpu_tailcall_inherit_return_context(0x1FEC, 2);
  cpu_arm_aot_resume(0x818000, 0x1FEC, 2);
  g_cpu.ret_kind = 3;

  HostProbe probe{};
  EXPECT_EQ(cpu_with_host_context(&g_cpu, host_probe, &probe), 3);
  EXPECT_EQ(probe.top, 0);
  EXPECT_EQ(probe.last, "(host)");
  EXPECT_FALSE(probe.interrupt_active);
  EXPECT_FALSE(probe.tail_armed);
  EXPECT_EQ(probe.aot, 0u);
  EXPECT_EQ(probe.ret_kind, 0);

  EXPECT_EQ(g_cpu.ret_kind, 3);
  EXPECT_EQ(g_zazuro_stack_top, 2);
  EXPECT_STREQ(g_last_zazuro_func, "inner");
  EXPECT_STREQ(g_zazuro_stack[0], "outer");
  uint16_t s = 0;
  uint8_t kind = 0;
  ASSERT_TRUE(cpu_entry_frame(0, &s, &kind, nullptr));
  EXPECT_EQ(s, 0x1FF0);
  EXPECT_EQ(kind, 3);
  EXPECT_TRUE(cpu_interrupt_context_active());
  EXPECT_EQ(cpu_take_aot_resume(nullptr, nullptr), 0x818000u);
  ASSERT_TRUE(cpu_take_tailcall_return_context(&s, &kind));
  EXPECT_EQ(s, 0x1FEC);
}

void leave_frame(void *) { ZazuroStackPush("leaked"); }
void leave_interrupt(void *) { cpu_interrupt_context_enter(); }
void leave_tail(void *) { cpu_tailcall_inherit_return_context(1, 2); }
void leave_resume(void *) { cpu_arm_aot_resume(0x808000, 1, 2); }

TEST_F(CallStack, HostContextLeftUnfinishedAborts) {
  for (CpuHostCallback cb : {leave_frame, leave_interrupt, leave_tail, leave_resume})
    EXPECT_DEATH(cpu_with_host_context(&g_cpu, cb, nullptr),
                 "\\[cpu\\] host context returned with an unfinished guest call");
}

std::string frame_array_text(uint16_t return_s) {
  FILE *f = std::tmpfile();
  zazuro_dump_frame_array(f, return_s);
  std::string s = read_all(f);
  std::fclose(f);
  return s;
}

TEST_F(CallStack, FrameArrayDump) {
  push("bank_80_8000_M1X0", 0x1FF0, 3);
  push("bank_80_9000_M0X0", 0x1FEC, 2);
  cpu_tailcall_inherit_return_context(0x1FEC, 2);
  uint16_t s;
  cpu_take_tailcall_return_context(&s, nullptr);
  g_cpu.S = 0x1FE0;
  g_cpu.ret_kind = 0;
  ZazuroStackPushInterpreter(nullptr);
  EXPECT_EQ(frame_array_text(0x1FF0),
            "    [ 2] entry_s=$1FE0 hrv=0 ?   <- innermost\n"
            "    [ 1] entry_s=$1FEC hrv=2 bank_80_9000_M0X0 (tail)\n"
            "    [ 0] entry_s=$1FF0 hrv=3 bank_80_8000_M1X0   <== MATCH\n");
  // A return S of 0 never marks a match.
  g_cpu_entry_s[0] = 0;
  EXPECT_EQ(frame_array_text(0).find("MATCH"), std::string::npos);
}

TEST_F(CallStack, StackDumpsAndDisabledBalanceAuditor) {
  push("outer", 0x1FF0, 2);
  push("inner", 0x1FEE, 2);
  testing::internal::CaptureStderr();
  ZazuroStackDump();
  ZazuroStackBalDumpStderr();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Zazuro call stack (2 deep):\n  [0] inner\n  [1] outer\n=== stack-balance auditor: disabled ===\n");
  FILE *f = std::tmpfile();
  ZazuroStackBalDumpJson(f);
  EXPECT_EQ(read_all(f), "  \"stack_balance\": [],\n  \"stack_balance_disabled\": true,\n");
  std::fclose(f);
  EXPECT_EQ(zazuro_snap_lookup(), 0);
}

// The ancestor trap is read once per process, so it runs in a child.
TEST_F(CallStack, AncestorTrapPrintsMatchingStacks) {
  FreshProcessStyle fresh;
  auto run = [] {
    push("bank_80_8000_M1X0", 0x1FF0, 2);
    push("bank_81_A000_M0X0", 0x1FEC, 2);
    push("bank_82_B000_M0X0", 0x1FE8, 2);
    snes_frame_counter = 15;
    cpu_resolve_ancestor_skip(0x1FF0);
    std::fflush(stderr);
    std::exit(0);
  };
  setenv("KESTRUNE_TRAP_ANCESTOR", ",zzz,81_A0", 1);
  EXPECT_EXIT(run(), testing::ExitedWithCode(0),
              "\\[trap-anc\\] f15 ret_s=\\$1FF0 top=3 -> skip=2\n"
              "    \\[ 2\\] entry_s=\\$1FE8 hrv=2 bank_82_B000_M0X0   <- innermost\n");
  setenv("KESTRUNE_TRAP_ANCESTOR_FRAMES", "20-30", 1);
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "^$");
  setenv("KESTRUNE_TRAP_ANCESTOR_FRAMES", "10-15", 1);
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "\\[trap-anc\\] f15");
  setenv("KESTRUNE_TRAP_ANCESTOR", "nowhere", 1);
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "^$");
  unsetenv("KESTRUNE_TRAP_ANCESTOR");
  unsetenv("KESTRUNE_TRAP_ANCESTOR_FRAMES");
}

// Functions named with the write-log prefix open the bus's scope log on push
// and close it on their pop; the log's switches are read once per process.
TEST_F(CallStack, WriteLogScopeFollowsPrefixedCalls) {
  FreshProcessStyle fresh;
  // The child re-runs this body with the parent's environment, so it takes
  // the path the parent chose.
  const char *inherited = std::getenv("KESTRUNE_WLOG");
  const std::string path = inherited ? inherited
                                     : testing::TempDir() + "callstack_wlog_" + std::to_string(getpid()) + ".txt";
  setenv("KESTRUNE_WLOG", path.c_str(), 1);
  setenv("KESTRUNE_WLOG_FUNC_PREFIX", "vram_", 1);
  auto run = [] {
    int bad = 0;
    push("bank_80_8000_M1X0", 0x1FF0, 2);
    bad |= g_wlog_aot_slot != -1;
    push("vram_upload", 0x1FEE, 2);
    bad |= (g_wlog_aot_slot != 1 || !g_wlog_active) << 1;
    push("vram_nested", 0x1FEC, 2);  // a scope is already active
    bad |= (g_wlog_aot_slot != 1) << 2;
    wlog_scope_note(0x7E, 0x1234, 0xAB, 1);
    ZazuroStackPop();
    bad |= (!g_wlog_active) << 3;
    ZazuroStackPop();
    bad |= (g_wlog_aot_slot != -1 || g_wlog_active) << 4;
    // A frame abandoned by the frame-start reset closes its scope too.
    push("vram_second", 0x1FEE, 2);
    bad |= (!g_wlog_active) << 5;
    cpu_guest_scope_unwind();
    bad |= (g_wlog_aot_slot != -1 || g_wlog_active) << 6;
    std::exit(bad);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
  unsetenv("KESTRUNE_WLOG");
  unsetenv("KESTRUNE_WLOG_FUNC_PREFIX");
  FILE *f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const std::string log = read_all(f);
  std::fclose(f);
  EXPECT_NE(log.find("# CALL 0 vram_upload "), std::string::npos) << log;
  EXPECT_NE(log.find("7E:1234=AB w1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("# EXIT "), std::string::npos) << log;
  EXPECT_EQ(log.find("vram_nested"), std::string::npos) << log;
  std::remove(path.c_str());
}

// ---- unresolved abandons ----

std::string abandon_json() {
  FILE *f = std::tmpfile();
  CpuUnresolvedAbandonDumpJson(f);
  std::string s = read_all(f);
  std::fclose(f);
  return s;
}

struct AbandonTotals {
  unsigned long long total, overflowed;
  int distinct;
};

AbandonTotals abandon_totals() {
  AbandonTotals t{};
  const std::string s = abandon_json();
  EXPECT_EQ(std::sscanf(s.c_str(),
                        "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n"
                        "    \"overflowed_hits\": %llu,",
                        &t.total, &t.distinct, &t.overflowed),
            3)
      << s;
  return t;
}

TEST_F(CallStack, UnresolvedAbandonBalancesAndAudits) {
  const AbandonTotals before = abandon_totals();
  ASSERT_LE(before.distinct, 250) << "audit already nearly full";
  const uint32_t saved_frame = snes_frame_counter;

  // S as if the abandoned call had returned: entry S + return bytes.
  struct Case {
    uint32_t site;
    uint16_t entry_s;
    uint8_t kind;
    uint16_t want_s;
  };
  const Case cases[] = {
      {0x7A1234, 0x1FE0, 2, 0x1FE2},
      {0x7A1235, 0x1FE0, 3, 0x1FE3},
      {0x7A1236, 0x1FE0, 0, 0x1FE0},
      {0x7A1237, 0xFFFF, 3, 0x0002},  // 16-bit wrap
  };
  testing::internal::CaptureStderr();
  snes_frame_counter = 7;
  for (const Case &c : cases) {
    g_cpu.S = 0x0123;
    EXPECT_EQ(cpu_unresolved_abandon_balanced(&g_cpu, c.site, c.entry_s, c.kind), 0);
    EXPECT_EQ(g_cpu.S, c.want_s) << std::hex << c.site;
  }
  snes_frame_counter = 9;
  cpu_unresolved_abandon_balanced(&g_cpu, 0xFF7A1234, 0x1FE0, 3);  // same site in 24 bits
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[unresolved-abandon] first hit site=$7A1234 frame=7 entry_s=$1FE0 hrv=2 (handler side "
                     "effects SKIPPED \xE2\x80\x94 authorize this dispatch)\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("$7A1234", err.find("$7A1234") + 1), std::string::npos) << "first hit printed once";

  std::string json = abandon_json();
  EXPECT_NE(json.find("{\"site\": \"0x7A1234\", \"hits\": 2, \"first_frame\": 7, \"last_frame\": 9, \"last_hrv\": 3}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"site\": \"0x7A1237\", \"hits\": 1, \"first_frame\": 7, \"last_frame\": 7, \"last_hrv\": 3}"),
            std::string::npos);
  EXPECT_EQ(json.substr(json.size() - 12), "\n    ]\n  },\n");
  AbandonTotals t = abandon_totals();
  EXPECT_EQ(t.total, before.total + 5);
  EXPECT_EQ(t.distinct, before.distinct + 4);

  // Legacy kind 1 restores the entry S only and warns once.
  testing::internal::CaptureStderr();
  g_cpu.S = 0x1000;
  cpu_unresolved_abandon_balanced(&g_cpu, 0x7A1300, 0x1FE0, 1);
  EXPECT_EQ(g_cpu.S, 0x1FE0);
  cpu_unresolved_abandon_balanced(&g_cpu, 0x7A1301, 0x1FE0, 1);
  err = testing::internal::GetCapturedStderr();
  const size_t legacy = err.find("[abandon_balanced] LEGACY hrv==1 seen at $7A1300 (S=$1000 entry_s=$1FE0)");
  EXPECT_NE(legacy, std::string::npos) << err;
  EXPECT_EQ(err.find("[abandon_balanced]", legacy + 1), std::string::npos);
  EXPECT_NE(abandon_json().find("\"0x7A1300\", \"hits\": 1, \"first_frame\": 9, \"last_frame\": 9, \"last_hrv\": 0}"),
            std::string::npos);

  // Fill the audit to 256 sites; later new sites count as overflowed hits.
  testing::internal::CaptureStderr();
  t = abandon_totals();
  for (uint32_t site = 0x7B0000; t.distinct < 256; ++site, ++t.distinct)
    cpu_unresolved_abandon_balanced(&g_cpu, site, 0x1FE0, 2);
  const AbandonTotals full = abandon_totals();
  cpu_unresolved_abandon_balanced(&g_cpu, 0x7C0000, 0x1FE0, 2);
  cpu_unresolved_abandon_balanced(&g_cpu, 0x7C0001, 0x1FE0, 2);
  cpu_unresolved_abandon_balanced(&g_cpu, 0x7A1234, 0x1FE0, 2);  // still counted as a known site
  testing::internal::GetCapturedStderr();
  t = abandon_totals();
  EXPECT_EQ(t.distinct, 256);
  EXPECT_EQ(t.overflowed, full.overflowed + 2);
  EXPECT_EQ(t.total, full.total + 3);
  EXPECT_EQ(abandon_json().find("0x7C0000"), std::string::npos);
  snes_frame_counter = saved_frame;
}

}  // namespace
