// Dispatch lookups over a selected test program: binary search, the body
// chosen by the live widths, the bank-mirror retry, the RAM guard and the
// entry reasons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/bus/guest_bus.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

namespace {

// Each body returns a number naming its own slot, 100 + 2 * M + X, so a test can tell from the
// result which one ran: the body for M 1, X 0 returns 102.
int32_t body_m0x0(CpuState *) { return 100; }
int32_t body_m0x1(CpuState *) { return 101; }
int32_t body_m1x0(CpuState *) { return 102; }
int32_t body_m1x1(CpuState *) { return 103; }
// Reports the program bank it ran with: PB $85 gives 0x1085. This shows both that a body ran and
// which bank it saw.
int32_t body_pb(CpuState *cpu) { return 0x1000 + cpu->PB; }

// A machine record holding only a cartridge, over the runtime's work RAM.
class DispatchBed : public testing::Test {
 protected:
  void SetUp() override {
    saved_snes_ = g_snes;
    snes_.cart = cart_init(&snes_);
    g_snes = &snes_;
    cpu_state_init(&cpu_, g_ram);
    // With both widths 0, the first slot of an entry is the one looked up, so tests that fill only
    // that slot need not call widths().
    cpu_.M = cpu_.Xf = 0;
    // Refusal counts outlive a single test; the tests that expect exact counts rely on starting
    // from none.
    ram_guard_notes_reset();
  }
  void TearDown() override {
    // The tables are locals of the test bodies and are gone by now, so none may stay selected for
    // the next test.
    cpu_select_program(nullptr, 0, nullptr, 0);
    g_snes = saved_snes_;
    cart_free(snes_.cart);
  }
  void load(uint8_t type) {
    rom_.assign(0x80000, 0);
    // The second term changes the pattern every 512 bytes; without it, the image would repeat
    // every 256. Offset 0 holds 0 and offset 512 holds 1.
    for (size_t i = 0; i < rom_.size(); i++) rom_[i] = uint8_t(i * 7 + (i >> 9));
    ASSERT_TRUE(cart_load(snes_.cart, type, rom_.data(), uint32_t(rom_.size()), 0));
  }
  void widths(int m, int x) {
    cpu_.M = uint8_t(m);
    cpu_.Xf = uint8_t(x);
  }

  Snes snes_{};
  CpuState cpu_{};
  std::vector<uint8_t> rom_;

 private:
  Snes *saved_snes_ = nullptr;
};

// The table is built in ascending address order, which the binary search depends on. The argument
// byte counts run from 1 to 7 and start over, so a search that lands on a neighbour returns a
// wrong count, and none equals the 0 given for a miss.
TEST_F(DispatchBed, BinarySearchFindsEveryEntryAndNothingBetween) {
  load(kCartLoRom);
  std::vector<DispatchEntry> table;
  for (uint32_t i = 0; i < 300; i++)
    table.push_back(DispatchEntry{0x858000 + i * 16, {body_m0x0, nullptr, nullptr, nullptr}, uint8_t(i % 7 + 1)});
  cpu_select_program(table.data(), uint32_t(table.size()), nullptr, 0);
  for (uint32_t i = 0; i < 300; i++) {
    const uint32_t pc = 0x858000 + i * 16;
    ASSERT_EQ(cpu_dispatch_inline_arg_bytes(pc), i % 7 + 1) << std::hex << pc;
    ASSERT_EQ(cpu_dispatch_has_entry(&cpu_, pc), 1) << std::hex << pc;
    // Entries lie 16 bytes apart, so an address 5 past one belongs to no entry.
    ASSERT_EQ(cpu_dispatch_has_entry(&cpu_, pc + 5), 0) << std::hex << pc + 5;
  }
  // These are the nearest steps outside the table: 16 bytes below the first entry, and $8592C0, 16
  // bytes above the last one at $8592B0.
  EXPECT_EQ(cpu_dispatch_has_entry(&cpu_, 0x857FF0), 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&cpu_, 0x858000 + 300 * 16), 0);
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x01858000), 1u) << "addresses are taken modulo $1000000";
}

TEST_F(DispatchBed, TheLiveWidthsChooseTheBody) {
  load(kCartLoRom);
  // The slots of an entry are ordered by 2 * M + X. The second entry fills slot 0 alone, so its
  // address is known but three width combinations have no body.
  const DispatchEntry table[] = {
      {0x808000, {body_m0x0, body_m0x1, body_m1x0, body_m1x1}, 0},
      {0x809000, {body_m0x0, nullptr, nullptr, nullptr}, 0},
  };
  cpu_select_program(table, 2, nullptr, 0);
  struct Case {
    int m, x;
    int32_t expect;
  };
  for (const Case &c : {Case{0, 0, 100}, Case{0, 1, 101}, Case{1, 0, 102}, Case{1, 1, 103}}) {
    widths(c.m, c.x);
    // Cleared first, so the 3 checked below must have been stored by this dispatch and not left by
    // the previous case.
    cpu_.ret_kind = 0;
    EXPECT_EQ(cpu_dispatch_pc_paired(&cpu_, 0x808000, 3), c.expect) << "m" << c.m << "x" << c.x;
    EXPECT_EQ(cpu_.ret_kind, 3);
  }
  // Only an M0X0 body: nothing usable while M is 1.
  widths(1, 0);
  uint64_t found0, missed0, found1, missed1;
  // Only differences between totals are checked, so earlier dispatches do not matter. The query
  // and the dispatch below both fail, yet together they add one miss.
  cpu_dispatch_found_totals(&found0, &missed0);
  EXPECT_EQ(cpu_dispatch_has_entry(&cpu_, 0x809000), 0);
  EXPECT_EQ(cpu_dispatch_pc_paired(&cpu_, 0x809000, 2), 0);
  cpu_dispatch_found_totals(&found1, &missed1);
  EXPECT_EQ(found1, found0);
  EXPECT_EQ(missed1, missed0 + 1);
  // The second argument picks the slot: 2 is the empty M1X0 slot, 0 the filled one. An address
  // with no entry gets a reason of its own.
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x809000, 2), "missing_exact_variant");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x809000, 0), "compiled_entry_available_check_policy");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x80A000, 0), "missing_entry");
}

TEST_F(DispatchBed, MirrorRetryFollowsTheCartridgeMap) {
  // No row asks for one of these addresses directly, so an entry is found only through the retry
  // in the mirror bank. The entries at $80:1234 and $C0:8206 are also there to be wrongly hit:
  // LoROM must reach neither from $00:1234 nor from $40:8206.
  const DispatchEntry table[] = {
      {0x801234, {body_pb, nullptr, nullptr, nullptr}, 0},
      {0x808206, {body_pb, nullptr, nullptr, nullptr}, 0},
      {0xC08206, {body_pb, nullptr, nullptr, nullptr}, 0},
  };
  struct Case {
    const char *what;
    uint8_t type;  // 0: no machine
    uint32_t pc;
    bool found;
  };
  const Case cases[] = {
      {"LoROM system bank, upper half", kCartLoRom, 0x008206, true},
      {"LoROM system bank, lower half", kCartLoRom, 0x001234, false},
      {"LoROM bank $40", kCartLoRom, 0x408206, false},
      {"HiROM bank $40 mirrors $C0", kCartHiRom, 0x408206, true},
      {"HiROM system bank", kCartHiRom, 0x008206, true},
      {"no ROM behind the map", kCartSa1, 0x008206, false},
      {"no machine", 0, 0x008206, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Snes *saved = g_snes;
    if (c.type == kCartSa1) {
      // Only the type field changes; the image loaded by the row before stays in place.
      snes_.cart->type = kCartSa1;  // a coprocessor map: no plain ROM pointers
    } else if (c.type) {
      load(c.type);
    } else {
      g_snes = nullptr;
    }
    cpu_select_program(table, 3, nullptr, 0);
    EXPECT_EQ(cpu_dispatch_has_entry(&cpu_, c.pc), c.found ? 1 : 0);
    // No row asks for bank $EE, so a stale PB cannot pass. For HiROM $40:8206 the body at $C0:8206
    // must return 0x1040, not 0x10C0 or 0x10EE.
    cpu_.PB = 0xEE;
    // A mirrored body runs with PB naming the bank that was asked for.
    EXPECT_EQ(cpu_dispatch_pc_from(&cpu_, c.pc, 0x1FF0, 0xFFFFFF), c.found ? int32_t(0x1000 + (c.pc >> 16)) : 0);
    // Undoes the null pointer of the row without a machine, so that it cannot reach a row added
    // after it.
    g_snes = saved;
  }
}

TEST_F(DispatchBed, PcMatchesUsesTheMirrorRule) {
  load(kCartLoRom);
  EXPECT_EQ(cpu_dispatch_pc_matches(0x008000, 0x808000), 1);
  // The mirror of a system bank lies $80 banks higher; a neighbouring bank with the same offset is
  // a different address.
  EXPECT_EQ(cpu_dispatch_pc_matches(0x008000, 0x018000), 0);
  EXPECT_EQ(cpu_dispatch_pc_matches(0x001000, 0x801000), 0) << "lower half of a system bank is work RAM or I/O";
  EXPECT_EQ(cpu_dispatch_pc_matches(0x123456, 0x123456), 1);
  load(kCartHiRom);
  EXPECT_EQ(cpu_dispatch_pc_matches(0x418000, 0xC18000), 1);
  EXPECT_EQ(dispatch_has_full_hirom_mirror(0x7E8000), 0) << "work RAM never mirrors";
}

TEST_F(DispatchBed, ReturnToAnAddressWithoutRecordCompletesTheReturn) {
  load(kCartLoRom);
  cpu_select_program(nullptr, 0, nullptr, 0);
  cpu_.S = 0x1F00;
  cpu_.PB = 0x12;
  // The stack pointer passed in is three above the current one, the size of a long return address.
  // With no entry to run, the result is 0, S takes the passed value and PB takes the bank of the
  // target, $01.
  EXPECT_EQ(cpu_dispatch_pc_from(&cpu_, 0x018000, 0x1F03, 0x008000), 0);
  EXPECT_EQ(cpu_.S, 0x1F03);
  EXPECT_EQ(cpu_.PB, 0x01);
}

TEST_F(DispatchBed, CallPushesTheReturnAddressAndEntersTheBody) {
  load(kCartLoRom);
  const DispatchEntry table[] = {{0x808000, {body_m0x0, nullptr, nullptr, nullptr}, 0}};
  cpu_select_program(table, 1, nullptr, 0);
  cpu_.S = 0x1F00;
  // The body returns without touching the guest stack, so the pushed bytes can still be inspected.
  // $9876 + 2 is $9878: the high byte goes to $1F00, the low byte to $1EFF, and S ends at $1EFE.
  EXPECT_EQ(cpu_dispatch_call_pc(&cpu_, 0x808000, 0x809876), 100);
  EXPECT_EQ(cpu_.ret_kind, 2);
  EXPECT_EQ(cpu_.S, 0x1EFE);
  EXPECT_EQ(g_ram[0x1F00], 0x98);
  EXPECT_EQ(g_ram[0x1EFF], 0x78) << "site + 2";

  cpu_.PB = 0x80;
  const DispatchEntry pb_table[] = {{0x858000, {body_pb, nullptr, nullptr, nullptr}, 0}};
  cpu_select_program(pb_table, 1, nullptr, 0);
  EXPECT_EQ(cpu_dispatch_call_pc_pushed(&cpu_, 0x858000, 0x809876, 3, nullptr), 0x1085) << "JSL: PB = target bank";
  EXPECT_EQ(cpu_.PB, 0x80) << "and put back afterwards";
  // With kind 2 the bank does not change: the body at $85:8000 still sees the caller's PB of $80.
  EXPECT_EQ(cpu_dispatch_call_pc_pushed(&cpu_, 0x858000, 0x809876, 2, nullptr), 0x1080);
}

TEST_F(DispatchBed, InterpretedProgramMissesEverything) {
  load(kCartLoRom);
  const DispatchEntry table[] = {{0x808000, {body_m0x0, nullptr, nullptr, nullptr}, 0}};
  cpu_select_program(table, 1, nullptr, 0);
  // This hit, through the mirror at $80:8000, shows that the misses below come from the change of
  // program.
  EXPECT_EQ(cpu_dispatch_has_entry(&cpu_, 0x008000), 1);
  const DispatchEntry *empty = cpu_select_interpreted_program();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->pc24, 0u);
  EXPECT_EQ(cpu_dispatch_has_entry(&cpu_, 0x808000), 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&cpu_, 0x008000), 0);
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x808000), 0u);
  EXPECT_EQ(cpu_aot_resume_fn(&cpu_, 0x808000), nullptr);
}

// ---- RAM guard ----

TEST(Fnv1a32, MatchesThePublishedVectors) {
  // With length 0 no byte is mixed in, so the result is the FNV offset basis.
  EXPECT_EQ(fnv1a32(reinterpret_cast<const uint8_t *>(""), 0), 0x811C9DC5u);
  EXPECT_EQ(fnv1a32(reinterpret_cast<const uint8_t *>("a"), 1), 0xE40C292Cu);
  EXPECT_EQ(fnv1a32(reinterpret_cast<const uint8_t *>("foobar"), 6), 0xBF9CF968u);
}

TEST_F(DispatchBed, RamGuardRefusesARoutineWhoseBytesChanged) {
  load(kCartLoRom);
  const uint8_t code[] = {0xA9, 0x34, 0x12, 0x60};
  std::memcpy(&g_ram[0x1000], code, sizeof code);
  std::memcpy(&g_ram[0x10000 + 0xFFFE], code, 2);  // a routine that wraps within bank $7F
  // The last two bytes belong at $7F:0000, work RAM offset 0x10000. The guard has to wrap the
  // 16-bit address as well, since counting straight on from 0x1FFFF would leave the 128 KB of work
  // RAM.
  std::memcpy(&g_ram[0x10000], code + 2, 2);
  const RamRoutineGuard guards[] = {
      {0x7E1000, 4, fnv1a32(code, 4)},
      {0x7FFFFE, 4, fnv1a32(code, 4)},
  };
  // The entry at $7E:2000 has a body but no guard record, which is reason enough to refuse it.
  const DispatchEntry table[] = {
      {0x7E1000, {body_m0x0, nullptr, nullptr, nullptr}, 0},
      {0x7E2000, {body_m0x0, nullptr, nullptr, nullptr}, 0},
      {0x7FFFFE, {body_m0x0, nullptr, nullptr, nullptr}, 0},
  };
  cpu_select_program(table, 3, guards, 2);
  EXPECT_EQ(cpu_dispatch_has_entry(&cpu_, 0x7E1000), 1);
  EXPECT_EQ(cpu_dispatch_has_entry(&cpu_, 0x7FFFFE), 1);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E1000, 0), "compiled_entry_available_check_policy");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, 0), "ram_guard_missing");

  // One changed operand byte, $12 to $13, alters the hash, and the entry accepted above is now
  // refused.
  g_ram[0x1002] = 0x13;  // the game rewrote the routine
  // A marker that differs from all the routine's bytes, so a guard read that went through the
  // guest bus would show.
  cpu_.open_bus = 0x5A;
  testing::internal::CaptureStderr();
  EXPECT_EQ(cpu_dispatch_has_entry(&cpu_, 0x7E1000), 0);
  const std::string msg = testing::internal::GetCapturedStderr();
  EXPECT_NE(msg.find("[ram-guard] $7E1000 live WRAM bytes no longer match"), std::string::npos) << msg;
  EXPECT_EQ(cpu_.open_bus, 0x5A) << "the guard's reads are not guest accesses";
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E1000, 0), "ram_guard_mismatch");
  EXPECT_EQ(cpu_dispatch_pc_paired(&cpu_, 0x7E1000, 2), 0);
}

TEST_F(DispatchBed, RamGuardMessagesAppearAtPowerOfTwoCounts) {
  load(kCartLoRom);
  const DispatchEntry table[] = {{0x7E3000, {body_m0x0, nullptr, nullptr, nullptr}, 0}};
  cpu_select_program(table, 1, nullptr, 0);
  for (int n = 1; n <= 9; n++) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(_ram_guard_blocks(&cpu_, 0x7E3000), 1);
    const std::string msg = testing::internal::GetCapturedStderr();
    const bool printed = msg.find("has an AOT body but no guard record") != std::string::npos;
    EXPECT_EQ(printed, n == 1 || n == 2 || n == 4 || n == 8) << "refusal " << n;
  }
  // The count takes in every refusal, including the five that printed nothing.
  EXPECT_EQ(ram_guard_note_count(0x7E3000), 9u);
  EXPECT_EQ(_ram_guard_blocks(&cpu_, 0x808000), 0) << "only work-RAM entries are guarded";
}

TEST_F(DispatchBed, NotesPast32AddressesShareTheFirstRecord) {
  load(kCartLoRom);
  testing::internal::CaptureStderr();
  // There are 32 records, so the last address finds none free. Record 0 then holds its own refusal
  // and that one, while a query for the 33rd address finds nothing.
  for (uint32_t i = 0; i < 33; i++) _ram_guard_blocks(&cpu_, 0x7E4000 + i);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ram_guard_note_count(0x7E4000), 2u) << "the 33rd address counted into record 0";
  EXPECT_EQ(ram_guard_note_count(0x7E4000 + 32), 0u);
}

// ---- tables and reports ----

TEST_F(DispatchBed, BuiltInProgramIsEmpty) {
  load(kCartLoRom);
  cpu_select_program(nullptr, 0, nullptr, 0);
  // Starting at 99 proves that the zero count below was really written.
  uint32_t count = 99, guard_count = 99;
  dispatch_active_table(&count);
  const RamRoutineGuard *g = dispatch_active_guards(&guard_count);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(guard_count, 1u);
  // The guard table is not empty but holds one record, whose address lies above the 24-bit range
  // and so matches no guest address.
  EXPECT_EQ(g[0].pc24, 0xFFFFFFFFu);
  EXPECT_EQ(cpu_dispatch_has_entry(&cpu_, 0x808000), 0);
  EXPECT_EQ(cpu_aot_resume_fn(&cpu_, 0x808000), nullptr);
}

TEST_F(DispatchBed, RomMappingMatchesThroughTheCartridge) {
  load(kCartLoRom);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x008000, 0, 4), 1);
  // LoROM maps 32 KB per bank, so $81:8000 is image offset 0x8000.
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x818000, 0x8000, 2), 1);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x008000, 1, 4), 0);
  // Lengths 5 and 0 are refused even though the address and offset agree.
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x008000, 0, 5), 0);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x008000, 0, 0), 0);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x00FFFE, uint32_t(rom_.size()) - 1, 2), 0) << "past the image end";
}

TEST(DispatchLog, IsDisabledAndSaysSo) {
  EXPECT_EQ(cpu_dispatch_log_count(), 0u);
  EXPECT_EQ(cpu_dispatch_log_at(0), nullptr);
  char buf[256] = {};
  FILE *f = fmemopen(buf, sizeof buf, "w");
  ASSERT_NE(f, nullptr);
  CpuDispatchLogDumpJson(f);
  // Closing flushes the stream into buf; the text must not be compared before this.
  std::fclose(f);
  EXPECT_STREQ(buf, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
  EXPECT_EQ(std::strlen(buf), 69u);
}

}  // namespace
