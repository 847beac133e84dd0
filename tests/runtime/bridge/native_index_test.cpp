// The native-instruction index: record validity, all-or-nothing batches,
// merging, grants, the two search paths on a large synthetic index, and the
// conditions under which a step runs a routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "bridge_bus_fixture.h"
#include "runtime/bridge/bridge_state.h"
#include "runtime/bridge/native.h"
#include "runtime/switches/switches.h"

namespace {

int g_calls;
// A step passes on the routine's return value as the cycles spent, and 0 means the routine
// declined. The stubs return 2, 3 and 0, so a test can tell from the result which one ran.
int routine_a(Interp816Cpu *) {
  g_calls++;
  return 2;
}
int routine_b(Interp816Cpu *) { return 3; }
int routine_decline(Interp816Cpu *) { return 0; }

// Builds a record whose length is the number of bytes listed: {0xA9, 0x05} gives length 2.
// Unlisted bytes stay zero, as validation requires for those up to index 3. Widths default to
// 8-bit (m and x both 1).
NativeInstruction ni(uint32_t pc24, std::initializer_list<uint8_t> bytes, uint8_t m = 1, uint8_t x = 1,
                     NativeInstructionFn fn = routine_a) {
  NativeInstruction r{};
  r.pc24 = pc24;
  r.m = m;
  r.x = x;
  r.length = uint8_t(bytes.size());
  std::copy(bytes.begin(), bytes.end(), r.bytes);
  r.routine = fn;
  return r;
}

// The native index and the exclusion list are global, so both are emptied before and after each
// test. The base machine is set up first and torn down last.
class NativeIndex : public bridgetest::BridgeMachine {
 protected:
  void SetUp() override {
    BridgeMachine::SetUp();
    interp_bridge_clear_native_instructions();
    interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
    g_calls = 0;
  }
  void TearDown() override {
    interp_bridge_clear_native_instructions();
    interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
    // A test may have loaded switches from a temporary environment. Its scoped variable is gone
    // once the body returns, so reloading here picks up the normal settings again.
    switches_reload();
    BridgeMachine::TearDown();
  }
};

// ---- validity ----

struct ValidityCase {
  // Printed when the case fails, since all cases share one expectation.
  const char *what;
  NativeInstruction rec;
  bool valid;
};

TEST_F(NativeIndex, RecordValidity) {
  // Each of these starts as an acceptable one-byte NOP and has a single field altered, so a
  // refusal can be put down to that field.
  NativeInstruction no_routine = ni(0x808000, {0xEA});
  no_routine.routine = nullptr;
  NativeInstruction emulation = ni(0x808000, {0xEA});
  emulation.e = 1;
  NativeInstruction wide_m = ni(0x808000, {0xEA});
  wide_m.m = 2;
  NativeInstruction big_pc = ni(0x808000, {0xEA});
  big_pc.pc24 = 0x1008000;
  NativeInstruction trailing = ni(0x808000, {0xEA});
  trailing.bytes[2] = 1;
  NativeInstruction beyond_four = ni(0x808000, {0xEA});
  beyond_four.bytes[5] = 1;  // only bytes up to 3 are checked
  // Immediate operands must fit the widths: LDA # takes two bytes with m=1 and three with m=0, and
  // LDX # follows x in the same way. An instruction also has to end within its bank: two bytes at
  // $80:FFFE finish on $80:FFFF and pass, while two bytes at $80:FFFF would spill over and are
  // refused.
  const ValidityCase cases[] = {
      {"nop", ni(0x808000, {0xEA}), true},
      {"lda #8 with m=1", ni(0x808000, {0xA9, 0x01}, 1, 1), true},
      {"lda #8 with m=0", ni(0x808000, {0xA9, 0x01}, 0, 1), false},
      {"lda #16 with m=0", ni(0x808000, {0xA9, 0x01, 0x02}, 0, 1), true},
      {"ldx #16 with x=1", ni(0x808000, {0xA2, 0x01, 0x02}, 1, 1), false},
      {"ldx #16 with x=0", ni(0x808000, {0xA2, 0x01, 0x02}, 1, 0), true},
      {"cop", ni(0x808000, {0x02, 0x00}), true},
      {"jsl", ni(0x808000, {0x22, 0x00, 0x80, 0x80}), true},
      {"crosses bank end", ni(0x80FFFF, {0xA9, 0x01}), false},
      {"ends at bank end", ni(0x80FFFE, {0xA9, 0x01}), true},
      {"bank 7E", ni(0x7E8000, {0xEA}), false},
      {"bank 7F", ni(0x7F8000, {0xEA}), false},
      {"low half", ni(0x807FFF, {0xEA}), false},
      {"wrong length", ni(0x808000, {0xEA, 0x00}), false},
      {"brk", ni(0x808000, {0x00, 0x00}), false},
      {"tcs", ni(0x808000, {0x1B}), false},
      {"mvp", ni(0x808000, {0x44, 0x7E, 0x7F}), false},
      {"jmp (a)", ni(0x808000, {0x6C, 0x00, 0x10}), false},
      {"txs", ni(0x808000, {0x9A}), false},
      {"wai", ni(0x808000, {0xCB}), false},
      {"stp", ni(0x808000, {0xDB}), false},
      {"jml [a]", ni(0x808000, {0xDC, 0x00, 0x10}), false},
      {"xce", ni(0x808000, {0xFB}), false},
      {"no routine", no_routine, false},
      {"emulation", emulation, false},
      {"m=2", wide_m, false},
      {"pc above 24 bits", big_pc, false},
      {"non-zero byte past length", trailing, false},
      {"byte past 3 ignored", beyond_four, true},
  };
  for (const ValidityCase &c : cases) EXPECT_EQ(native_instruction_metadata_valid(&c.rec), c.valid) << c.what;
}

// The table holds the length for 8-bit widths, so $A9 reads 2. interp_insn_length gives one more
// when the width that governs the immediate is 16-bit.
TEST_F(NativeIndex, OpLengthTableMatchesKnownInstructions) {
  struct {
    uint8_t op, len;
  } known[] = {{0x00, 2}, {0x02, 2}, {0x42, 2}, {0x20, 3}, {0x22, 4}, {0x5C, 4}, {0x62, 3}, {0x82, 3},
               {0xF4, 3}, {0xD4, 2}, {0x44, 3}, {0x54, 3}, {0xFC, 3}, {0x7C, 3}, {0x6B, 1}, {0xEA, 1},
               {0xA9, 2}, {0xBF, 4}, {0x9C, 3}, {0x80, 2}, {0xDC, 3}, {0x0F, 4}, {0xE2, 2}, {0xC2, 2}};
  for (auto k : known) EXPECT_EQ(k_interp_op_len[k.op], k.len) << std::hex << int(k.op);
  // $A9 follows m and $A0 follows x, so the two $A0 calls swap the widths to show that m has no
  // effect on it.
  EXPECT_EQ(interp_insn_length(0xA9, 0, 1), 3u);
  EXPECT_EQ(interp_insn_length(0xA0, 1, 0), 3u);
  EXPECT_EQ(interp_insn_length(0xA0, 0, 1), 2u);
  // Widths held as 0 or 1 read the same rows.
  for (int op = 0; op < 256; op++)
    for (uint8_t m = 0; m < 2; m++)
      for (uint8_t x = 0; x < 2; x++)
        ASSERT_EQ(interp_insn_length01(uint8_t(op), m, x), interp_insn_length(uint8_t(op), m ? 0x20 : 0, x ? 0x10 : 0))
            << std::hex << op << " m=" << int(m) << " x=" << int(x);
}

// Every opcode that does not transfer control ends one length past its
// start in the interpreter, at each pair of widths (zero operands: branches
// fall through to the next instruction, block moves do not repeat).
TEST(InterpInsnLength, AgreesWithTheInterpretersOperandFetches) {
  // The buffer covers the whole 24-bit address space, so the masked callbacks below cannot index
  // outside it.
  static std::vector<uint8_t> mem;
  mem.assign(1u << 24, 0);
  // These opcodes load a new program counter, so where they end says nothing about their length.
  // Relative branches stay in the loop, because a zero displacement lands on the next instruction
  // whether or not the branch is taken.
  static const uint8_t kTransfers[] = {0x00, 0x02, 0x20, 0x22, 0x40, 0x4C, 0x5C, 0x60, 0x6B, 0x6C, 0x7C, 0xDC, 0xFC};
  for (uint32_t op = 0; op < 256; op++) {
    if (std::find(std::begin(kTransfers), std::end(kTransfers), op) != std::end(kTransfers)) continue;
    for (uint8_t m = 0; m < 2; m++) {
      for (uint8_t x = 0; x < 2; x++) {
        // Zeroing leaves E clear, which is native mode. In emulation mode the 65816 forces 8-bit
        // widths, and the m=0 and x=0 rounds would measure nothing new.
        Interp816Cpu c{};
        c.mem = mem.data();
        c.read = [](void *p, uint32_t a) { return static_cast<uint8_t *>(p)[a & 0xFFFFFF]; };
        c.write = [](void *p, uint32_t a, uint8_t v) { static_cast<uint8_t *>(p)[a & 0xFFFFFF] = v; };
        // Code runs from bank 1 while the data bank and the zero operands point at bank 0, so no
        // store can overwrite the opcode under test.
        c.K = 0x01;
        c.PC = 0x8000;
        c.S = 0x1FF;
        c.M = m;
        c.Xf = x;
        mem[0x018000] = uint8_t(op);
        interp816_runOpcode(&c);
        // PC began at $8000, so its advance is the number of bytes the interpreter consumed. Table
        // and interpreter are thereby checked against each other, not against constants.
        EXPECT_EQ(c.PC - 0x8000u, interp_insn_length(uint8_t(op), m, x))
            << std::hex << "op $" << op << " m " << int(m) << " x " << int(x);
        // Leftover stores could turn up as pointers or data for a later opcode. Clearing 64 KiB is
        // enough and costs 1/256 of wiping the buffer in each of the 972 rounds (243 opcodes, four
        // width pairs).
        std::fill(mem.begin(), mem.begin() + 0x10000, 0);  // every store lands in bank 0
      }
    }
  }
}

// ---- batches ----

TEST_F(NativeIndex, RegistrationLimits) {
  const NativeInstruction one = ni(0x808000, {0xEA});
  // A null table is accepted with a count of zero but refused as soon as the count claims a
  // record.
  EXPECT_TRUE(interp_bridge_add_native_instructions(nullptr, 0));
  EXPECT_FALSE(interp_bridge_add_native_instructions(nullptr, 1));
  // Only one record exists behind this pointer, so the count has to be refused before the records
  // are read.
  EXPECT_FALSE(interp_bridge_add_native_instructions(&one, kNativeInstructionMax + 1));
  // Either depth counter being non-zero marks a run in progress, during which the index must not
  // change. The two are raised separately to show that each one blocks registration by itself.
  g_bridge.s_interp_bridge_depth = 1;
  EXPECT_FALSE(interp_bridge_add_native_instructions(&one, 1));
  EXPECT_EQ(interp_bridge_set_native_frame_effects_enabled(0), 1);
  g_bridge.s_interp_bridge_depth = 0;
  g_bridge.s_lle_sched_depth = 1;
  EXPECT_FALSE(interp_bridge_add_native_instructions(&one, 1));
  g_bridge.s_lle_sched_depth = 0;
  // None of the refused calls above may have left an item behind.
  EXPECT_EQ(native_index_item_count(), 0u);
  EXPECT_TRUE(interp_bridge_add_native_instructions(&one, 1));
  EXPECT_EQ(native_index_item_count(), 1u);
  // Clearing is refused while a run is active.
  g_bridge.s_interp_bridge_depth = 1;
  interp_bridge_clear_native_instructions();
  EXPECT_EQ(native_index_item_count(), 1u);
  g_bridge.s_interp_bridge_depth = 0;
}

// The WAI record in the middle is unacceptable. Its valid neighbours on both sides are dropped
// with it, and the item from the earlier batch stays.
TEST_F(NativeIndex, OneInvalidRecordRefusesTheWholeTable) {
  const NativeInstruction first[] = {ni(0x808000, {0xEA})};
  ASSERT_TRUE(interp_bridge_add_native_instructions(first, 1));
  const NativeInstruction batch[] = {ni(0x808001, {0xEA}), ni(0x808002, {0xCB}), ni(0x808003, {0xEA})};
  EXPECT_FALSE(interp_bridge_add_native_instructions(batch, 3));
  EXPECT_EQ(native_index_item_count(), 1u);
  EXPECT_EQ(native_index_lookup_search(0x808001, 1, 1), nullptr);
}

// An item's key is its address with m and x. Registering a key again with a different routine or
// different bytes is a conflict, and the whole batch is refused: $80:8005 is new and valid, yet it
// must not appear.
TEST_F(NativeIndex, ConflictingDuplicateKeyRefusesAndKeepsPreviousIndex) {
  const NativeInstruction first[] = {ni(0x808000, {0xEA}), ni(0x808001, {0xEA})};
  ASSERT_TRUE(interp_bridge_add_native_instructions(first, 2));
  const NativeInstruction other_routine[] = {ni(0x808005, {0xEA}), ni(0x808000, {0xEA}, 1, 1, routine_b)};
  EXPECT_FALSE(interp_bridge_add_native_instructions(other_routine, 2));
  // INX is a valid one-byte record in itself, so this refusal comes from the clash with the NOP
  // already held at that key.
  const NativeInstruction other_bytes[] = {ni(0x808001, {0xE8})};
  EXPECT_FALSE(interp_bridge_add_native_instructions(other_bytes, 1));
  EXPECT_EQ(native_index_item_count(), 2u);
  EXPECT_EQ(native_index_lookup_slot(0x808005, 1, 1), nullptr);
  ASSERT_NE(native_index_lookup_slot(0x808000, 1, 1), nullptr);
  EXPECT_EQ(native_index_lookup_slot(0x808000, 1, 1)->ni.routine, routine_a);
}

TEST_F(NativeIndex, SameTableTwiceMergesEveryItemAndKeepsCounters) {
  load_cart(kCartLoRom, 0x8000);
  put(0x808000, {0xEA});
  // The first and last records share an address but differ in widths, so they are separate items
  // and the total is three.
  const NativeInstruction table[] = {ni(0x808000, {0xEA}), ni(0x808001, {0xEA}), ni(0x808000, {0xEA}, 0, 0)};
  ASSERT_TRUE(interp_bridge_add_native_instructions(table, 3));
  Interp816Cpu c = record(0x808000);
  // Registration is refused while this depth is non-zero, and the table is registered again below.
  g_bridge.s_lle_sched_depth = 0;
  ASSERT_EQ(interp_bridge_native_step(&c, 0x808000, kNativeGrantContinuation, 0), 2);
  // Identical records merge into the existing items. Replacing them would reset the execution and
  // cycle counts checked below.
  ASSERT_TRUE(interp_bridge_add_native_instructions(table, 3));
  EXPECT_EQ(native_index_item_count(), 3u);
  NativeInstructionStat stats[4] = {};
  EXPECT_EQ(interp_bridge_native_instruction_stats(stats, 4), 3u);
  // Key order: (pc, m, x): $808000/00, $808000/11, $808001/11.
  EXPECT_EQ(stats[0].pc24, 0x808000u);
  EXPECT_EQ(stats[0].m, 0);
  EXPECT_EQ(stats[1].pc24, 0x808000u);
  EXPECT_EQ(stats[1].m, 1);
  EXPECT_EQ(stats[1].executions, 1u);
  EXPECT_EQ(stats[1].cycles, 2u);
  EXPECT_EQ(stats[2].pc24, 0x808001u);
  // The return value is the total number of items even when the buffer has room for fewer, so a
  // caller can learn the size it needs.
  EXPECT_EQ(interp_bridge_native_instruction_stats(stats, 1), 3u);
}

// ---- grants ----

TEST_F(NativeIndex, GrantsWithoutIndexAreRefused) {
  // RTI is an opcode that frame grants accept, so the first refusal comes from the empty index and
  // not from the instruction.
  const NativeInstruction t[] = {ni(0x808000, {0x40})};
  EXPECT_FALSE(interp_bridge_allow_native_frame_instructions(t, 1));
  EXPECT_FALSE(interp_bridge_restrict_native_instructions(t, 1, 1));
  EXPECT_FALSE(interp_bridge_allow_native_nmi_instructions(0x00800B, t, 1));
}

// The checks form one sequence over shared items: grants and scopes set by one call decide what
// later calls accept, so reordering them changes the expected results.
TEST_F(NativeIndex, GrantRules) {
  const NativeInstruction nop = ni(0x808000, {0xEA});
  const NativeInstruction rti = ni(0x808001, {0x40});
  const NativeInstruction cop = ni(0x808002, {0x02, 0x10});
  const NativeInstruction mvn = ni(0x808004, {0x54, 0x7E, 0x7F});
  const NativeInstruction jsrx = ni(0x808007, {0xFC, 0x00, 0x90});
  const NativeInstruction jmpx = ni(0x80800A, {0x7C, 0x00, 0x90});
  const NativeInstruction nop2 = ni(0x80800D, {0xEA});
  const NativeInstruction all[] = {nop, rti, cop, mvn, jsrx, jmpx, nop2};
  ASSERT_TRUE(interp_bridge_add_native_instructions(all, 7));

  // Frame grants: RTI and COP only; one bad record refuses the whole list.
  const NativeInstruction frame_bad[] = {rti, nop};
  // The RTI ahead of the NOP would qualify by itself, but the grant count must still be zero after
  // the refusal.
  EXPECT_FALSE(interp_bridge_allow_native_frame_instructions(frame_bad, 2));
  EXPECT_EQ(interp_bridge_native_frame_grants(), 0u);
  // NMI: an RTI needs its frame grant first.
  const NativeInstruction rti_only[] = {rti};
  EXPECT_FALSE(interp_bridge_allow_native_nmi_instructions(0x00800B, rti_only, 1));
  const NativeInstruction frame_ok[] = {rti, cop};
  EXPECT_TRUE(interp_bridge_allow_native_frame_instructions(frame_ok, 2));
  EXPECT_EQ(interp_bridge_native_frame_grants(), 2u);
  EXPECT_TRUE(interp_bridge_allow_native_nmi_instructions(0x00800B, rti_only, 1));

  // NMI refusals: bad entries and the opcodes that cannot run there.
  const NativeInstruction nop_only[] = {nop};
  EXPECT_FALSE(interp_bridge_allow_native_nmi_instructions(0x000B, nop_only, 1));    // bit 15 clear
  EXPECT_FALSE(interp_bridge_allow_native_nmi_instructions(0x7E800B, nop_only, 1));  // work RAM bank
  // The block move and the two indexed indirect jumps were accepted into the index above. They are
  // refused only as NMI grants.
  const NativeInstruction mvn_only[] = {mvn}, jsrx_only[] = {jsrx}, jmpx_only[] = {jmpx};
  EXPECT_FALSE(interp_bridge_allow_native_nmi_instructions(0x00800B, mvn_only, 1));
  EXPECT_FALSE(interp_bridge_allow_native_nmi_instructions(0x00800B, jsrx_only, 1));
  EXPECT_FALSE(interp_bridge_allow_native_nmi_instructions(0x00800B, jmpx_only, 1));

  // Granted to $00:800B, then restricting to scope 1 is refused; to another entry too.
  EXPECT_TRUE(interp_bridge_allow_native_nmi_instructions(0x00800B, nop_only, 1));
  // Repeating a grant for the same entry succeeds without being counted again, which is why the
  // total below is 2: the RTI and this NOP.
  EXPECT_TRUE(interp_bridge_allow_native_nmi_instructions(0x00800B, nop_only, 1));
  // An item belongs to one NMI entry at most, so a second address is refused.
  EXPECT_FALSE(interp_bridge_allow_native_nmi_instructions(0x008100, nop_only, 1));
  // Scope 1 leaves out NMI runs, which would contradict the grant just made. Scope 3 is accepted
  // because it still includes them.
  EXPECT_FALSE(interp_bridge_restrict_native_instructions(nop_only, 1, 1));
  EXPECT_TRUE(interp_bridge_restrict_native_instructions(nop_only, 1, 3));
  EXPECT_FALSE(interp_bridge_restrict_native_instructions(nop_only, 1, 2));  // scope already 3
  EXPECT_EQ(interp_bridge_native_nmi_grants(), 2u);

  // A scope-1 item cannot be granted to an NMI entry; scopes out of range are refused.
  const NativeInstruction nop2_only[] = {nop2};
  EXPECT_FALSE(interp_bridge_restrict_native_instructions(nop2_only, 1, 0));
  EXPECT_FALSE(interp_bridge_restrict_native_instructions(nop2_only, 1, 4));
  EXPECT_TRUE(interp_bridge_restrict_native_instructions(nop2_only, 1, 1));
  EXPECT_FALSE(interp_bridge_allow_native_nmi_instructions(0x00800B, nop2_only, 1));

  // A listed record must be present with the same code.
  const NativeInstruction absent[] = {ni(0x809000, {0xEA})};
  // Address, widths and bytes match an indexed item, but the routine differs, so it does not count
  // as the same code.
  const NativeInstruction changed[] = {ni(0x808000, {0xEA}, 1, 1, routine_b)};
  EXPECT_FALSE(interp_bridge_restrict_native_instructions(absent, 1, 1));
  EXPECT_FALSE(interp_bridge_restrict_native_instructions(changed, 1, 3));
}

// ---- the two search paths ----

TEST_F(NativeIndex, SlotsAndBinarySearchAgreeOnLargeIndex) {
  // The fixed seed makes mt19937 produce the same sequence on each run, so a failure can be
  // reproduced.
  std::mt19937 rng(12345);
  // The key packs the fields so that numeric order equals (pc, m, x) order: $80:8000 with m=1 and
  // x=0 becomes 0x2020002. Iterating the map therefore gives the order expected of the stats.
  std::map<uint32_t, NativeInstruction> oracle;  // key (pc << 2 | m << 1 | x)
  std::vector<NativeInstruction> table;
  static const uint8_t kOps[] = {0xEA, 0xE8, 0xA9, 0xAD, 0x22, 0xA2};
  while (table.size() < 120000) {
    uint32_t bank = 0x80 + rng() % 0x70;  // $80-$EF
    // Offsets stop at $FFEF, so even a four-byte instruction ends inside its bank.
    const uint32_t pc = bank << 16 | 0x8000 | (rng() % 0x7FF0);
    const uint8_t m = rng() & 1, x = rng() & 1;
    const uint8_t op = kOps[rng() % 6];
    const uint8_t len = uint8_t(interp_insn_length(op, m, x));
    NativeInstruction r = ni(pc, {op}, m, x, (rng() & 1) ? routine_a : routine_b);
    // ni was given only the opcode, so it set the length to 1. The real length replaces it, and
    // random operand bytes fill just that span, leaving the rest zero.
    r.length = len;
    for (int i = 1; i < len; i++) r.bytes[i] = uint8_t(rng());
    const uint32_t key = pc << 2 | uint32_t(m) << 1 | x;
    // A repeated key would probably carry other operands or another routine, and that conflict
    // would make the whole batch fail.
    if (oracle.count(key)) continue;
    oracle[key] = r;
    table.push_back(r);
  }
  // Split in two batches so merging with an existing index is exercised too.
  ASSERT_TRUE(interp_bridge_add_native_instructions(table.data(), 60000));
  ASSERT_TRUE(interp_bridge_add_native_instructions(table.data() + 60000, uint32_t(table.size() - 60000)));
  ASSERT_EQ(native_index_item_count(), oracle.size());
  EXPECT_TRUE(interp_bridge_native_instruction_index_enabled());
  for (const auto &[key, r] : oracle) {
    const NativeIndexItem *a = native_index_lookup_slot(r.pc24, r.m, r.x);
    const NativeIndexItem *b = native_index_lookup_search(r.pc24, r.m, r.x);
    ASSERT_NE(a, nullptr);
    // The pointers are compared, so both paths must reach the very same item and not merely equal
    // contents.
    ASSERT_EQ(a, b);
    ASSERT_EQ(a->ni.routine, r.routine);
    ASSERT_EQ(a->ni.length, r.length);
  }
  // Absent keys near present ones: both paths miss.
  int probes = 0;
  for (const auto &[key, r] : oracle) {
    for (uint32_t d : {1u, 2u, 3u}) {
      const uint32_t pc = (r.pc24 & 0xFF0000) | uint16_t(r.pc24 + d);
      for (uint8_t mx = 0; mx < 4; mx++) {
        const uint8_t m = mx >> 1, x = mx & 1;
        // A neighbouring address may itself have been generated, so the map decides whether a hit
        // or a miss is right.
        const bool present = oracle.count(pc << 2 | uint32_t(m) << 1 | x) != 0;
        const NativeIndexItem *a = native_index_lookup_slot(pc, m, x);
        ASSERT_EQ(a, native_index_lookup_search(pc, m, x));
        ASSERT_EQ(a != nullptr, present);
        probes++;
      }
    }
    // Each record adds 12 probes (three distances, four width pairs), so the loop ends after
    // 16,667 records.
    if (probes > 200000) break;
  }
  // Stats come out in key order.
  std::vector<NativeInstructionStat> stats(oracle.size());
  ASSERT_EQ(interp_bridge_native_instruction_stats(stats.data(), uint32_t(stats.size())), oracle.size());
  auto it = oracle.begin();
  for (size_t i = 0; i < stats.size(); i++, ++it) {
    ASSERT_EQ(stats[i].pc24, it->second.pc24);
    ASSERT_EQ(stats[i].m, it->second.m);
    ASSERT_EQ(stats[i].x, it->second.x);
  }
}

TEST_F(NativeIndex, SwitchOffUsesBinarySearchAndFindsTheSameItems) {
  // The variable has to be set before the reload reads it. The object lives until the end of the
  // body, and TearDown then reloads without it.
  machinetest::ScopedEnv env{{"KESTRUNE_NATIVE_INSTRUCTION_INDEX", "0"}};
  switches_reload();
  load_cart(kCartLoRom, 0x8000);
  // A step compares the cartridge bytes with the record, so the image must hold the same code for
  // the routine to run.
  put(0x808000, {0xEA, 0xA9, 0x05});
  const NativeInstruction t[] = {ni(0x808000, {0xEA}), ni(0x808001, {0xA9, 0x05})};
  ASSERT_TRUE(interp_bridge_add_native_instructions(t, 2));
  EXPECT_FALSE(interp_bridge_native_instruction_index_enabled());
  Interp816Cpu c = record(0x808001);
  EXPECT_EQ(interp_bridge_native_step(&c, 0x808001, kNativeGrantContinuation, 0), 2);
  // Calling the lookups directly still gives matching answers while the switch is off.
  EXPECT_EQ(native_index_lookup_search(0x808001, 1, 1), native_index_lookup_slot(0x808001, 1, 1));
}

// ---- the step ----

class NativeStep : public NativeIndex {
 protected:
  void SetUp() override {
    NativeIndex::SetUp();
    load_cart(kCartHiRom, 0x40000);
    // The bytes lie in the order of the records below: NOP at $8000, COP at $8001, RTI at $8003
    // and LDA # at $8004. Changing one means changing the other, or the code check will refuse the
    // step.
    put(0xC08000, {0xEA, 0x02, 0x10, 0x40, 0xA9, 0x07});
    put(0xA08000, {0xEA});
    const NativeInstruction t[] = {nop_, cop_, rti_, lda_, banked_};
    // A fatal failure in SetUp makes GoogleTest skip the body, so no test runs against an empty
    // index.
    ASSERT_TRUE(interp_bridge_add_native_instructions(t, 5));
  }
  int step(Interp816Cpu &c, uint32_t pc, int grant = kNativeGrantContinuation, uint32_t entry = 0) {
    return interp_bridge_native_step(&c, pc, grant, entry);
  }
  const NativeInstruction nop_ = ni(0xC08000, {0xEA});
  const NativeInstruction cop_ = ni(0xC08001, {0x02, 0x10});
  const NativeInstruction rti_ = ni(0xC08003, {0x40});
  const NativeInstruction lda_ = ni(0xC08004, {0xA9, 0x07}, 1, 1, routine_b);
  const NativeInstruction banked_ = ni(0xA08000, {0xEA});
};

TEST_F(NativeStep, RunsOnlyUnderAGrantAndWithCleanCpu) {
  Interp816Cpu c = record(0xC08000);
  // The totals carry on across tests, so only their differences are compared.
  const uint64_t before = interp_bridge_native_continuation_insns_total();
  EXPECT_EQ(step(c, 0xC08000, kNativeGrantNone), 0);
  EXPECT_EQ(step(c, 0xC08000), 2);
  EXPECT_EQ(interp_bridge_native_continuation_insns_total(), before + 1);
  EXPECT_EQ(g_interp816_cur_pc, 0xC08000u);
  // Each case starts from a fresh CPU state and alters one field. The last differs in kind: with
  // M=0 the lookup key changes, and no item was registered for those widths.
  struct {
    const char *what;
    void (*spoil)(Interp816Cpu &);
  } spoilers[] = {
      {"irq wanted", [](Interp816Cpu &r) { r.irq_wanted = 1; }},
      {"nmi wanted", [](Interp816Cpu &r) { r.nmi_wanted = 1; }},
      {"waiting", [](Interp816Cpu &r) { r.waiting = 1; }},
      {"stopped", [](Interp816Cpu &r) { r.stopped = 1; }},
      {"emulation", [](Interp816Cpu &r) { r.E = 1; }},
      {"other widths", [](Interp816Cpu &r) { r.M = 0; }},
  };
  for (auto &s : spoilers) {
    Interp816Cpu r = record(0xC08000);
    s.spoil(r);
    EXPECT_EQ(step(r, 0xC08000), 0) << s.what;
  }
  // A routine that declines counts nothing.
  interp_bridge_clear_native_instructions();
  const NativeInstruction decline[] = {ni(0xC08000, {0xEA}, 1, 1, routine_decline)};
  ASSERT_TRUE(interp_bridge_add_native_instructions(decline, 1));
  const uint64_t total = interp_bridge_native_continuation_insns_total();
  EXPECT_EQ(step(c, 0xC08000), 0);
  EXPECT_EQ(interp_bridge_native_continuation_insns_total(), total);
}

TEST_F(NativeStep, CodeCheckComparesRomBytes) {
  Interp816Cpu c = record(0xC08004);
  EXPECT_EQ(step(c, 0xC08004), 3);
  // The opcode at $C0:8004 is untouched, so the comparison has to cover the operand as well.
  put(0xC08005, {0x08});  // the operand changed (a patched ROM)
  EXPECT_EQ(step(c, 0xC08004), 0);
  // Mirrors are not the same address: $40:8000 has no item.
  Interp816Cpu m = record(0x408000);
  EXPECT_EQ(step(m, 0x408000), 0);
}

TEST_F(NativeStep, InstalledOverlayBankIsNotTheGeneratedCode) {
  Interp816Cpu c = record(0xA08000);
  EXPECT_EQ(step(c, 0xA08000), 2);
  // The overlay is filled with $EA, the very byte the record expects. A byte comparison alone
  // would pass, so the refusal has to come from noticing the installed overlay.
  std::vector<uint8_t> window(0x8000, 0xEA);
  cart_set_overlay_bank(snes->cart, 0, window.data());
  EXPECT_EQ(step(c, 0xA08000), 0);
  // The window is local to this test, so it is detached while it still exists.
  cart_set_overlay_bank(snes->cart, 0, nullptr);
}

// A frame instruction runs only when it has its grant and the switch is on. The grant by itself
// still gives 0.
TEST_F(NativeStep, FrameInstructionsNeedGrantAndSwitch) {
  Interp816Cpu c = record(0xC08001);
  EXPECT_EQ(step(c, 0xC08001), 0);
  const NativeInstruction frames[] = {cop_, rti_};
  ASSERT_TRUE(interp_bridge_allow_native_frame_instructions(frames, 2));
  EXPECT_EQ(step(c, 0xC08001), 0);
  EXPECT_EQ(interp_bridge_set_native_frame_effects_enabled(0x101), 1);  // the low byte
  EXPECT_EQ(step(c, 0xC08001), 2);
  // 0x100 is non-zero, but its low byte is 0, so this turns the switch off.
  EXPECT_EQ(interp_bridge_set_native_frame_effects_enabled(0x100), 0);
  EXPECT_EQ(step(c, 0xC08001), 0);
}

TEST_F(NativeStep, ScopesAndNmiEntries) {
  const NativeInstruction nmi_only[] = {nop_};
  // Scope 2 limits the item to NMI runs, which is why the continuation step below is refused
  // although the code and the CPU state match.
  ASSERT_TRUE(interp_bridge_restrict_native_instructions(nmi_only, 1, 2));
  ASSERT_TRUE(interp_bridge_allow_native_nmi_instructions(0x00800B, nmi_only, 1));
  Interp816Cpu c = record(0xC08000);
  EXPECT_EQ(step(c, 0xC08000, kNativeGrantContinuation), 0);
  // The grant names $00:800B, so an NMI run that began at another entry does not qualify.
  EXPECT_EQ(step(c, 0xC08000, kNativeGrantNmi, 0x008100), 0);
  const uint64_t nmi = interp_bridge_native_nmi_insns_total();
  EXPECT_EQ(step(c, 0xC08000, kNativeGrantNmi, 0x00800B), 2);
  EXPECT_EQ(interp_bridge_native_nmi_insns_total(), nmi + 1);
  // An item without an NMI entry does not run in an NMI run.
  Interp816Cpu l = record(0xC08004);
  EXPECT_EQ(step(l, 0xC08004, kNativeGrantNmi, 0x00800B), 0);
  EXPECT_EQ(step(l, 0xC08004, kNativeGrantContinuation), 3);
}

TEST_F(NativeStep, ExcludedTargetsAndOtherCartridgesStayInterpreted) {
  Interp816Cpu c = record(0xC08000);
  // Masking with $7FFFFF turns $C0:8000 into $40:8000, so the two addresses compare equal.
  const uint32_t excl[] = {0x408000};  // the 23-bit compare takes $C0:8000 too
  interp_bridge_set_lle_bounce_exclusions(excl, 1);
  EXPECT_EQ(step(c, 0xC08000), 0);
  interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
  EXPECT_EQ(step(c, 0xC08000), 2);
  // Only the cartridge type changes. The same item and bytes ran one step earlier, so the type
  // alone causes the refusal.
  snes->cart->type = kCartSdd1;
  EXPECT_EQ(step(c, 0xC08000), 0);
  snes->cart->type = kCartHiRom;
}

// ---- WRAM-copy instructions ----

int wc_routine(Interp816Cpu *) { return 3; }

// A record for code that the game copies into work RAM at base. It carries no instruction bytes:
// the index derives them from the distance between pc24 and base.
NativeWramCopyInstruction wc(uint32_t pc24, uint8_t scope = 1, uint32_t entry = 0) {
  NativeWramCopyInstruction r{};
  r.pc24 = pc24;
  r.base = 0x0402;
  r.scope = scope;
  r.nmi_entry = entry;
  r.routine = wc_routine;
  return r;
}

// The copied routine is six bytes with instructions starting at offsets 0, 1, 4 and 5. With base
// $0402, address $0404 falls inside the block move's operands and $0401 lies before the routine,
// so both are refused.
TEST_F(NativeIndex, WramCopyRecordValidity) {
  NativeWramCopyInstruction bad_offset = wc(0x800404);
  NativeWramCopyInstruction bad_bank = wc(0x400402);
  NativeWramCopyInstruction bank7e = wc(0x7E0402);
  // Scope and entry must agree: scope 1 may not name an NMI entry, and scope 3 has to.
  NativeWramCopyInstruction scope1_entry = wc(0x800402, 1, 0x00800B);
  NativeWramCopyInstruction scope3_no_entry = wc(0x830402, 3, 0);
  NativeWramCopyInstruction base_high = wc(0x801FFB);
  // The base 8187 is $1FFB, so six bytes would end at $2000, one past the low work RAM visible in
  // the system banks. The record's own address sits at offset 0, so only the base is at fault.
  base_high.base = 8187;
  NativeWramCopyInstruction below_base = wc(0x800401);
  EXPECT_TRUE(native_wram_copy_record_valid(&bank7e));
  const NativeWramCopyInstruction scope3 = wc(0x830407, 3, 0x00800B);
  EXPECT_TRUE(native_wram_copy_record_valid(&scope3));
  EXPECT_FALSE(native_wram_copy_record_valid(&bad_offset));
  EXPECT_FALSE(native_wram_copy_record_valid(&bad_bank));
  EXPECT_FALSE(native_wram_copy_record_valid(&scope1_entry));
  EXPECT_FALSE(native_wram_copy_record_valid(&scope3_no_entry));
  EXPECT_FALSE(native_wram_copy_record_valid(&base_high));
  EXPECT_FALSE(native_wram_copy_record_valid(&below_base));
}

TEST_F(NativeIndex, WramCopyRunsOnlyWhileTheCopiedRoutineIsPresent) {
  load_cart(kCartLoRom, 0x8000);
  const NativeWramCopyInstruction t[] = {wc(0x800402), wc(0x800403), wc(0x800406), wc(0x800407)};
  ASSERT_TRUE(interp_bridge_add_native_wram_copy_instructions(t, 4));
  EXPECT_EQ(interp_bridge_native_wram_copy_grants(), 4u);
  // These items are held under 16-bit widths (m=0, x=0), so the lookup and the CPU state below use
  // them too.
  const NativeIndexItem *mvn = native_index_lookup_slot(0x800403, 0, 0);
  ASSERT_NE(mvn, nullptr);
  EXPECT_EQ(mvn->ni.bytes[0], 0x54);
  EXPECT_EQ(mvn->ni.length, 3);
  EXPECT_EQ(mvn->wram_addr, 0x0402);

  Interp816Cpu c = record(0x800403, 0, 0);
  ASSERT_EQ(interp_bridge_set_native_wram_copy_enabled(1), 1);
  EXPECT_EQ(interp_bridge_native_step(&c, 0x800403, kNativeGrantContinuation, 0), 0);  // nothing copied yet
  // PHB, MVN, PLB and RTS, filling $0402 to $0407. The MVN takes three bytes starting at $0403,
  // which is the instruction stepped here.
  const uint8_t routine[] = {0x8B, 0x54, 0x7E, 0x7F, 0xAB, 0x60};
  std::copy(routine, routine + 6, ram_.begin() + 0x0402);
  const uint64_t before = interp_bridge_native_wram_copy_insns_total();
  EXPECT_EQ(interp_bridge_native_step(&c, 0x800403, kNativeGrantContinuation, 0), 3);
  EXPECT_EQ(interp_bridge_native_wram_copy_insns_total(), before + 1);
  interp_bridge_set_native_wram_copy_enabled(0);
  EXPECT_EQ(interp_bridge_native_step(&c, 0x800403, kNativeGrantContinuation, 0), 0);
  interp_bridge_set_native_wram_copy_enabled(1);
  // This byte belongs to the PLB, not to the MVN being stepped. The step is still refused, because
  // the routine has to be intact as a whole and not just at the current instruction.
  ram_[0x0406] = 0xEA;  // overwritten by something else
  EXPECT_EQ(interp_bridge_native_step(&c, 0x800403, kNativeGrantContinuation, 0), 0);
}

}  // namespace
