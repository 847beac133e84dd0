// Pre-opcode hooks, idle polls, native RDNMI polls and the target file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bridge_bus_fixture.h"
#include "runtime/bridge/bridge.h"
#include "runtime/bridge/hooks.h"
#include "support/test_support.h"

namespace {

// Registers hooks, poll addresses and a target file with the bridge and checks which program
// counters they apply to. Hook callbacks write to g_log or change the CpuState, and a redirect
// they ask for comes back through the run call's result and the interpreter record. The hook and
// RDNMI tables outlive a single test, so their fixtures clear them both before and after. The last
// part runs a small routine through interp_bridge_run to show a redirect at work.
std::vector<std::string> g_log;
void hook_a(CpuState *cpu, uint32_t pc) { g_log.push_back("a@" + std::to_string(pc)); }
void hook_b(CpuState *cpu, uint32_t pc) {
  g_log.push_back("b@" + std::to_string(pc));
  cpu->A = 0x1234;
  cpu->C = 1;
}
// Changes X as well as the pc, so a test can see that register edits survive a redirect.
void hook_redirect(CpuState *cpu, uint32_t) {
  g_log.push_back("redirect");
  cpu->X = 0x55;
  interp_bridge_pre_opcode_redirect(0x829000);
}
void hook_return(CpuState *, uint32_t) { interp_bridge_pre_opcode_return(0x80A000); }

class PreOpcodeHooks : public bridgetest::BridgeMachine {
 protected:
  void SetUp() override {
    BridgeMachine::SetUp();
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    interp_bridge_pre_opcode_redirect_clear();
    g_log.clear();
  }
  void TearDown() override {
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    interp_bridge_pre_opcode_redirect_clear();
    BridgeMachine::TearDown();
  }
  // Builds a fresh record on each call, so register changes from an earlier call do not carry
  // over. The record stays in rec_ for the test to inspect, and the result is true only when a
  // hook asked for a redirect.
  bool run_at(uint32_t pc, bool *is_return = nullptr) {
    rec_ = record(pc);
    return interp_bridge_run_pre_opcode_hooks(&g_cpu, &rec_, pc, is_return);
  }
  Interp816Cpu rec_{};
};

TEST_F(PreOpcodeHooks, BankMirrorRunsTheHookButOtherBanksDoNot) {
  // The hook is registered in bank 0x00 but also fires in 0x80, which differs only in the top bit.
  // The callback receives the pc that was run, not the registered one, as the two log entries
  // show.
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x008000, hook_a));
  EXPECT_FALSE(run_at(0x808000));
  EXPECT_FALSE(run_at(0x018000));
  EXPECT_FALSE(run_at(0x008000));
  EXPECT_EQ(g_log, (std::vector<std::string>{"a@" + std::to_string(0x808000), "a@" + std::to_string(0x008000)}));
}

TEST_F(PreOpcodeHooks, SamePairOnceTwoCallbacksBothInOrder) {
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x808000, hook_b));
  // Adding the same pair again reports success but leaves the count at 1, so callers may register
  // repeatedly.
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x808000, hook_b));
  EXPECT_EQ(interp_bridge_pre_opcode_hook_count(), 1);
  // This is the mirror of 0x808000, so both callbacks match one pc and run in the order they were
  // added.
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x008000, hook_a));
  // Add refuses a null callback, whereas set treats one as a request to empty the table.
  EXPECT_FALSE(interp_bridge_add_pre_opcode_hook(0x808000, nullptr));
  EXPECT_EQ(interp_bridge_pre_opcode_hook_count(), 2);
  EXPECT_FALSE(run_at(0x808000));
  EXPECT_EQ(g_log, (std::vector<std::string>{"b@" + std::to_string(0x808000), "a@" + std::to_string(0x808000)}));
  // What the hook changed in the CpuState comes back into the record.
  EXPECT_EQ(rec_.A, 0x1234);
  EXPECT_EQ(rec_.C, 1);
}

TEST_F(PreOpcodeHooks, HookSeesTheRecordsRegisters) {
  // These are static because the lambda is passed as a plain function pointer and cannot capture
  // locals.
  static uint16_t seen_a, seen_s;
  static uint8_t seen_p;
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x808000, [](CpuState *cpu, uint32_t) {
    seen_a = cpu->A;
    seen_s = cpu->S;
    seen_p = cpu->P;
  }));
  rec_ = record(0x808000);
  rec_.A = 0xBEEF;
  rec_.S = 0x1F0;
  rec_.N = 1;
  rec_.C = 1;
  interp_bridge_run_pre_opcode_hooks(&g_cpu, &rec_, 0x808000, nullptr);
  EXPECT_EQ(seen_a, 0xBEEF);
  EXPECT_EQ(seen_s, 0x1F0);
  // The record holds its flags as separate fields, and they are packed into P before the callback
  // runs: N 0x80, M 0x20, X 0x10 and C 0x01 make 0xB1. M and X come from record(), the other two
  // are set above.
  EXPECT_EQ(seen_p, 0x80 | 0x20 | 0x10 | 0x01);
}

TEST_F(PreOpcodeHooks, RedirectMovesThePcWithoutTouchingTheBus) {
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x808000, hook_redirect));
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x808000, hook_a));
  const uint64_t reads = bridge_volatile_read_epoch(), writes = g_interp_bridge_write_epoch;
  // Starts as true so that the check below proves the call writes false for a plain redirect.
  bool is_return = true;
  EXPECT_TRUE(run_at(0x808000, &is_return));
  EXPECT_FALSE(is_return);
  // The 24-bit target 0x829000 is split into bank 0x82 and offset 0x9000.
  EXPECT_EQ(rec_.K, 0x82);
  EXPECT_EQ(rec_.PC, 0x9000);
  EXPECT_EQ(rec_.X, 0x55);
  // The hooks after the redirecting one belong to the old pc.
  EXPECT_EQ(g_log, std::vector<std::string>{"redirect"});
  EXPECT_EQ(bridge_volatile_read_epoch(), reads);
  EXPECT_EQ(g_interp_bridge_write_epoch, writes);
}

TEST_F(PreOpcodeHooks, ReturnRedirectIsMarked) {
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x808000, hook_return));
  bool is_return = false;
  EXPECT_TRUE(run_at(0x808000, &is_return));
  EXPECT_TRUE(is_return);
  EXPECT_EQ(rec_.PC, 0xA000);
}

TEST_F(PreOpcodeHooks, TableLimitAndSetOverwrite) {
  // Distinct pcs fill the table exactly; with 1024 slots they run from 0x808000 to 0x8083FF, so
  // 0x809000 below is a new entry.
  for (uint32_t i = 0; i < uint32_t(kPreOpcodeHookMax); i++)
    ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x808000 + i, hook_a));
  EXPECT_FALSE(interp_bridge_add_pre_opcode_hook(0x809000, hook_a));
  EXPECT_TRUE(interp_bridge_add_pre_opcode_hook(0x808000, hook_a));  // present already
  testing::internal::CaptureStderr();
  // Both sets are refused, yet one line is printed, naming the first pc only.
  interp_bridge_set_pre_opcode_hook(0x809000, hook_b);
  interp_bridge_set_pre_opcode_hook(0x809001, hook_b);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[interp_bridge] pre-opcode hook table full (1024); pc=$809000 ignored\n");
  // Set replaces the first hook at the pc.
  interp_bridge_set_pre_opcode_hook(0x808000, hook_b);
  EXPECT_EQ(interp_bridge_pre_opcode_hooks()[0].fn, hook_b);
  EXPECT_EQ(interp_bridge_pre_opcode_hook_count(), kPreOpcodeHookMax);
  // A null callback removes every hook.
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  EXPECT_EQ(interp_bridge_pre_opcode_hook_count(), 0);
  EXPECT_FALSE(interp_bridge_pre_opcode_maybe(0x808000));
  interp_bridge_set_pre_opcode_hook(0x808000, hook_a);
  EXPECT_EQ(interp_bridge_pre_opcode_hook_count(), 1);
}

TEST_F(PreOpcodeHooks, NativeCallerRunsOtherHooksAndKeepsRedirectState) {
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x808000, hook_a));
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x808000, hook_redirect));
  interp_bridge_pre_opcode_redirect(0x123456);  // an outer hook's redirect in progress
  uint32_t out = 0;
  bool ran = false;
  // The last argument names a callback to leave out: hook_a is registered first at this pc, but
  // only the redirect is logged. The target is handed back through out and not left in the shared
  // redirect state.
  EXPECT_TRUE(interp_bridge_run_native_pre_opcode_hooks(&g_cpu, 0x808000, &out, &ran, hook_a));
  EXPECT_TRUE(ran);
  EXPECT_EQ(out, 0x829000u);
  EXPECT_EQ(g_log, std::vector<std::string>{"redirect"});
  // The outer request must still be there after the nested run, or the outer hook's redirect would
  // be lost.
  PreOpcodeRedirect r = interp_bridge_pre_opcode_redirect_get();
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.pc24, 0x123456u);
  g_log.clear();
  // No hook matches bank 0x81, and ran must be written back to false, since it is still true from
  // the call above.
  EXPECT_FALSE(interp_bridge_run_native_pre_opcode_hooks(&g_cpu, 0x818000, &out, &ran, nullptr));
  EXPECT_FALSE(ran);
  EXPECT_EQ(interp816_opcode_hook(), 0);
}

// ---- idle polls ----

TEST(IdlePolls, EightPcsAtMost) {
  interp_bridge_clear_idle_polls();
  for (uint32_t i = 0; i < 8; i++) ASSERT_TRUE(interp_bridge_set_idle_poll(0xC08000 + i));
  // The table is full here, but the address differs from 0xC08000 only in the top bit, so it
  // counts as present and succeeds.
  EXPECT_TRUE(interp_bridge_set_idle_poll(0x408000));  // present as a mirror
  EXPECT_FALSE(interp_bridge_set_idle_poll(0xC09000));
  EXPECT_TRUE(interp_bridge_is_idle_poll(0x408003));
  EXPECT_FALSE(interp_bridge_is_idle_poll(0xC09000));
  // Clearing must drop this flag as well as the addresses, or a stale idle state would outlive
  // them.
  s_idle_poll_now = true;
  interp_bridge_clear_idle_polls();
  EXPECT_EQ(interp_bridge_idle_poll_count(), 0);
  EXPECT_FALSE(s_idle_poll_now);
}

// ---- native RDNMI polls ----

int poll_routine(Interp816Cpu *) { return 7; }
int other_routine(Interp816Cpu *) { return 5; }

class RdnmiPolls : public bridgetest::BridgeMachine {
 protected:
  void SetUp() override {
    BridgeMachine::SetUp();
    interp_bridge_clear_native_rdnmi_polls();
  }
  void TearDown() override {
    interp_bridge_clear_native_rdnmi_polls();
    BridgeMachine::TearDown();
  }
};

TEST_F(RdnmiPolls, Registration) {
  // The loop is six bytes long, so 0xFFFA is the last start that fits in a bank (0xFFFA + 5 =
  // 0xFFFF) and 0xFFFB is refused. Also refused are offsets below 0x8000, the work RAM banks 0x7E
  // and 0x7F, and values beyond 24 bits.
  struct {
    uint32_t pc;
    bool ok;
  } cases[] = {{0xC0FFFB, false}, {0xC07FFF, false}, {0xC0FFFA, true}, {0xC08000, true},
               {0x7E8000, false}, {0x7F9000, false}, {0x1000000, false}};
  for (auto c : cases) EXPECT_EQ(interp_bridge_add_native_rdnmi_poll(c.pc, poll_routine), c.ok) << std::hex << c.pc;
  EXPECT_FALSE(interp_bridge_add_native_rdnmi_poll(0xC09000, nullptr));
  EXPECT_TRUE(interp_bridge_add_native_rdnmi_poll(0xC08000, poll_routine));
  // A pc keeps its first routine; a different one is refused, not swapped in.
  EXPECT_FALSE(interp_bridge_add_native_rdnmi_poll(0xC08000, other_routine));
  // Two addresses are already held, 0xC0FFFA and 0xC08000, so six more reach the limit of eight.
  for (uint32_t i = 0; i < 6; i++) ASSERT_TRUE(interp_bridge_add_native_rdnmi_poll(0xC18000 + i, poll_routine));
  EXPECT_FALSE(interp_bridge_add_native_rdnmi_poll(0xC28000, poll_routine));
  EXPECT_EQ(interp_bridge_native_rdnmi_poll_count(), 8);
}

TEST_F(RdnmiPolls, StepRunsTheRoutineOnlyOnTheModelledLoop) {
  load_cart(kCartHiRom, 0x40000);
  // LDA $80:4210 followed by BPL. The branch offset 0xFA is -6, counted from the byte after the
  // BPL, so 6 - 6 lands on the LDA again.
  put(0xC08100, {0xAF, 0x10, 0x42, 0x80, 0x10, 0xFA});
  // Here the offset is -5, so the branch lands one byte into the LDA and this is not the polling
  // loop.
  put(0xC08200, {0xAF, 0x10, 0x42, 0x80, 0x10, 0xFB});
  ASSERT_TRUE(interp_bridge_add_native_rdnmi_poll(0xC08100, poll_routine));
  ASSERT_TRUE(interp_bridge_add_native_rdnmi_poll(0xC08200, poll_routine));
  Interp816Cpu c = record(0xC08100);
  const uint64_t insns = interp_bridge_native_poll_insns_total(), cycles = interp_bridge_native_poll_cycles_total();
  EXPECT_EQ(bridge_native_rdnmi_step(&c, 0xC08100, true), 7);
  EXPECT_EQ(bridge_native_rdnmi_step(&c, 0xC08104, true), 7);  // at the BPL
  EXPECT_EQ(interp_bridge_native_poll_insns_total(), insns + 2);
  // Each step adds the routine's result to the cycle total: 7 + 7 = 14.
  EXPECT_EQ(interp_bridge_native_poll_cycles_total(), cycles + 14);
  // Offset 2 is inside the LDA's operand, not an instruction start. A result of 0 means the
  // routine was not run, as it would have returned 7.
  EXPECT_EQ(bridge_native_rdnmi_step(&c, 0xC08102, true), 0);
  EXPECT_EQ(bridge_native_rdnmi_step(&c, 0xC08100, false), 0);
  EXPECT_EQ(bridge_native_rdnmi_step(&c, 0xC08200, true), 0);  // not the loop
  // From here one condition at a time is broken and then put back, so each 0 has a single cause.
  // With M clear the load would be 16 bits wide and no longer match the loop.
  c.M = 0;
  EXPECT_EQ(bridge_native_rdnmi_step(&c, 0xC08100, true), 0);
  c.M = 1;
  c.nmi_wanted = 1;
  EXPECT_EQ(bridge_native_rdnmi_step(&c, 0xC08100, true), 0);
  c.nmi_wanted = 0;
  snes->cart->type = kCartLoRom;
  EXPECT_EQ(bridge_native_rdnmi_step(&c, 0xC08100, true), 0);
  snes->cart->type = kCartHiRom;
}

TEST_F(RdnmiPolls, OverlayBankHidesTheLoop) {
  load_cart(kCartHiRom, 0x40000);
  put(0xA08100, {0xAF, 0x10, 0x42, 0x80, 0x10, 0xFA});
  ASSERT_TRUE(interp_bridge_add_native_rdnmi_poll(0xA08100, poll_routine));
  Interp816Cpu c = record(0xA08100);
  EXPECT_EQ(bridge_native_rdnmi_step(&c, 0xA08100, true), 7);
  std::vector<uint8_t> window(0x8000, 0);
  // Only the first opcode byte of the loop is repeated in the window; the bytes after it are zero,
  // so a match on that byte alone must not be enough.
  window.at(0x100) = 0xAF;
  cart_set_overlay_bank(snes->cart, 0, window.data());
  EXPECT_EQ(bridge_native_rdnmi_step(&c, 0xA08100, true), 0);
  // Taken off while window still exists, so the cart cannot be left pointing at a dead buffer.
  cart_set_overlay_bank(snes->cart, 0, nullptr);
}

// ---- interpreter-only target file ----

TEST(InterpTargetFile, ParsesHexLinesSortedAndSkipsOthers) {
  const std::string dir = testsupport::make_temp_dir();
  const std::string path = dir + "/targets.txt";
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("c08000\n8000\nzz\n  0x1234ab\n-5\n1c08001\n", f);
  std::fclose(f);
  ASSERT_TRUE(interp_file_targets_load_path(path.c_str()));
  // Six lines give four targets: zz is not hex, and -5 is dropped although strtoul would accept
  // the sign and wrap the value.
  EXPECT_EQ(interp_file_target_count(), 4);
  EXPECT_TRUE(rtl_aot_node_denied(0x008000));
  EXPECT_TRUE(rtl_aot_node_denied(0xC08000));
  EXPECT_TRUE(rtl_aot_node_denied(0x1234AB));
  EXPECT_TRUE(rtl_aot_node_denied(0xC08001));  // masked to 24 bits
  EXPECT_FALSE(rtl_aot_node_denied(0x808000));  // 24-bit compare
  EXPECT_TRUE(lle_bounce_target_excluded(0xC08000));
  // A failed load does not keep the earlier list: the count falls from 4 to 0.
  EXPECT_FALSE(interp_file_targets_load_path((dir + "/missing").c_str()));
  EXPECT_EQ(interp_file_target_count(), 0);
  // The file has to go first, because a directory can only be removed once it is empty.
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

}  // namespace

// ---- inside a bridge run ----

namespace {

int g_hook_runs;
void skip_store(CpuState *, uint32_t) {
  g_hook_runs++;
  interp_bridge_pre_opcode_redirect(0x808005);  // over the STA to the RTS
}

class HookInRun : public bridgetest::BridgeMachine {
 protected:
  void SetUp() override {
    BridgeMachine::SetUp();
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    load_cart(kCartLoRom, 0x8000);
    // The instructions start at offsets 0, 2, 4 and 5, so a redirect from 0x808002 to 0x808005
    // passes over the NOP too.
    put(0x808000, {0xA9, 0x01, 0x85, 0x10, 0xEA, 0x60});  // LDA #1 / STA $10 / NOP / RTS
    g_cpu.S = 0x1FD;
    // M must be 1 for this byte layout: with a 16-bit accumulator the LDA would take 0x85 as part
    // of its operand and the STA would vanish.
    g_cpu.M = g_cpu.Xf = 1;
    g_hook_runs = 0;
  }
  void TearDown() override {
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    BridgeMachine::TearDown();
  }
};

TEST_F(HookInRun, RedirectSkipsTheHookedInstruction) {
  // A run without hooks first shows that the store does happen; the cell is then cleared so that a
  // 0 after the second run proves the skip.
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x808000), 1);
  EXPECT_EQ(ram_[0x10], 1);
  ram_[0x10] = 0;
  // The RTS of the first run pulled the return address and moved S, so it is set again.
  g_cpu.S = 0x1FD;
  ASSERT_TRUE(interp_bridge_add_pre_opcode_hook(0x008002, skip_store));  // mirror of $80:8002
  EXPECT_EQ(interp_bridge_run(&g_cpu, 0x808000), 1);
  EXPECT_EQ(g_hook_runs, 1);
  EXPECT_EQ(ram_[0x10], 0);
  // The LDA ahead of the hooked pc still ran, so only the store was lost.
  EXPECT_EQ(g_cpu.A & 0xFF, 1);
}

}  // namespace
