// The record's lifecycle, the step (interrupts, WAI, STP, fetch), the save
// block, the process-wide counters and dumps, and the host clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "interp_harness.h"
#include "runtime/interp/interp816_clock.h"
#include "runtime/interp/interp816_opcodes.h"
#include "runtime/state/state_stream.h"

using namespace interptest;

// Exercises the interpreter's record from creation, reset and save block through single steps,
// then the parts shared by the whole process. Most tests wire an Interp816Cpu to a FlatBus with
// make_cpu, plant opcodes and vectors, call interp816_runOpcode and read back registers, memory
// and the returned cycles. Process-wide state dictates the form of the later tests: counters are
// compared as differences, switches read once are tried in child processes, and a replaced clock
// source has to be put back. The last tests hold the opcode table against the switch it stands
// for.
TEST(InterpLifecycle, InitGivesZeroedRecordWithBrkReportOn) {
  FlatBus bus;
  Interp816Cpu *cpu = interp816_init(&bus, flat_read, flat_write);
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->mem, &bus);
  EXPECT_EQ(cpu->read, flat_read);
  EXPECT_EQ(cpu->write, flat_write);
  EXPECT_EQ(cpu->read_word, nullptr);
  EXPECT_EQ(cpu->write_word, nullptr);
  EXPECT_EQ(cpu->brk_hook, 1);
  EXPECT_EQ(cpu->A | cpu->X | cpu->Y | cpu->S | cpu->PC | cpu->D, 0);
  // A new record is not yet in its power-on state: these four are 0 here, and it takes
  // interp816_reset to set them to 1.
  EXPECT_EQ(cpu->E | cpu->M | cpu->Xf | cpu->I, 0);
  interp816_free(cpu);
}

TEST(InterpLifecycle, ResetLoadsVectorAndPowerOnValues) {
  FlatBus bus;
  bus.poke16(0x00FFFC, 0x8123);
  // The word callbacks are installed on purpose, so the two byte events expected below show that
  // reset does not use them for the vector.
  Interp816Cpu cpu = make_cpu(&bus, true);
  // Every field that reset should clear starts out nonzero; otherwise the checks for 0 would pass
  // even if reset did nothing.
  cpu.A = cpu.X = cpu.Y = 0x1234;
  cpu.D = 0x55;
  cpu.DB = cpu.K = 7;
  cpu.C = cpu.Z = cpu.V = cpu.N = cpu.Dflag = 1;
  cpu.irq_wanted = cpu.nmi_wanted = cpu.waiting = cpu.stopped = 1;
  cpu.brk_hook = 0;
  bus.logging = true;
  interp816_reset(&cpu);
  EXPECT_EQ(cpu.PC, 0x8123);
  EXPECT_EQ(cpu.A | cpu.X | cpu.Y | cpu.D | cpu.K | cpu.DB, 0);
  EXPECT_EQ(cpu.S, 0x0100);
  EXPECT_EQ(cpu.C | cpu.Z | cpu.V | cpu.N | cpu.Dflag, 0);
  // The AND is 1 only if all four are set, just as the OR checks around it are 0 only if every
  // field is 0.
  EXPECT_EQ(cpu.I & cpu.Xf & cpu.M & cpu.E, 1);
  EXPECT_EQ(cpu.irq_wanted | cpu.nmi_wanted | cpu.waiting | cpu.stopped | cpu.cycles, 0);
  EXPECT_EQ(cpu.brk_hook, 0);  // the owner's choice survives
  EXPECT_NE(cpu.read_word, nullptr);
  // The reset vector is read as two bytes, low first.
  std::vector<BusEvent> want = {{Bus::Read, 0x00FFFC, 0, 0x23, false}, {Bus::Read, 0x00FFFD, 0, 0x81, false}};
  EXPECT_EQ(bus.events, want);
}

TEST(InterpLifecycle, BrkHookSwitch) {
  FlatBus bus;
  Interp816Cpu cpu = make_cpu(&bus);
  interp816_set_brk_hook_enabled(&cpu, true);
  EXPECT_EQ(cpu.brk_hook, 1);
  interp816_set_brk_hook_enabled(&cpu, false);
  EXPECT_EQ(cpu.brk_hook, 0);
  interp816_set_brk_hook_enabled(nullptr, true);  // ignored
}

TEST(InterpSaveLoad, BlockLayoutAndRoundTrip) {
  FlatBus bus;
  Interp816Cpu cpu = make_cpu(&bus);
  cpu.A = 0x1122;
  cpu.X = 0x3344;
  cpu.Y = 0x5566;
  cpu.S = 0x7788;
  cpu.PC = 0x99AA;
  cpu.D = 0xBBCC;
  cpu.K = 0xDD;
  cpu.DB = 0xEE;
  cpu.C = 1, cpu.Z = 0, cpu.V = 1, cpu.N = 1, cpu.I = 0, cpu.Dflag = 1, cpu.Xf = 0, cpu.M = 1, cpu.E = 0;
  cpu.irq_wanted = 1, cpu.nmi_wanted = 0, cpu.waiting = 1, cpu.stopped = 0, cpu.brk_hook = 1;
  cpu.cycles = 9;

  // Measuring pass: one block of 28 bytes.
  MemorySaveLoadStream measure;
  // With no buffer the stream only counts, which lets a caller learn the size before providing
  // memory.
  memory_stream_open(&measure, nullptr, 0, true);
  interp816_saveload(&cpu, &measure.base);
  EXPECT_EQ(measure.position, 28u);

  uint8_t buf[28];
  MemorySaveLoadStream out;
  memory_stream_open(&out, buf, sizeof buf, true);
  interp816_saveload(&cpu, &out.base);
  ASSERT_FALSE(out.failed);
  // Six words, low byte first (A, X, Y, S, PC, D), then K and DB, then nine flags and five state
  // bytes: 12 + 2 + 9 + 5 = 28. Changing the order of these fields changes the saved format.
  const uint8_t want[28] = {0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0x88, 0x77, 0xAA, 0x99, 0xCC, 0xBB, 0xDD, 0xEE,
                            1,    0,    1,    1,    0,    1,    0,    1,    0,    1,    0,    1,    0,    1};
  EXPECT_EQ(0, std::memcmp(buf, want, sizeof want));

  FlatBus other_bus;
  Interp816Cpu loaded = make_cpu(&other_bus, true);
  // Differs from the 9 in the saved record, so finding 3 after the load proves that cycles was
  // left alone.
  loaded.cycles = 3;
  MemorySaveLoadStream in;
  memory_stream_open(&in, buf, sizeof buf, false);
  interp816_saveload(&loaded, &in.base);
  ASSERT_FALSE(in.failed);
  // One memcmp starting at A works because the saved fields lie next to each other in the record,
  // in block order.
  EXPECT_EQ(0, std::memcmp(&loaded.A, &cpu.A, kInterp816SaveBlockSize));
  EXPECT_EQ(loaded.mem, &other_bus);  // callbacks and cycles are not part of the block
  EXPECT_NE(loaded.read_word, nullptr);
  EXPECT_EQ(loaded.cycles, 3);
}

TEST(InterpSaveLoad, ShortStreamFailsWithoutTouchingTheRecord) {
  FlatBus bus;
  Interp816Cpu cpu = make_cpu(&bus);
  // PC would sit at bytes 8 and 9 of the block, so even a partial load from these ten zero bytes
  // would turn $9000 into 0.
  uint8_t buf[10] = {};
  MemorySaveLoadStream in;
  memory_stream_open(&in, buf, sizeof buf, false);
  interp816_saveload(&cpu, &in.base);
  EXPECT_TRUE(in.failed);
  EXPECT_EQ(cpu.PC, 0x9000);
}

// ---- the step ----------------------------------------------------------------

TEST(InterpStep, StoppedRecordIdlesWithoutBusTraffic) {
  FlatBus bus;
  Interp816Cpu cpu = make_cpu(&bus);
  bus.poke(0x019000, 0xDB);  // STP
  EXPECT_EQ(interp816_runOpcode(&cpu), 3);
  bus.logging = true;
  // Not even an NMI wakes a stopped record, whereas one that is merely waiting is ended by it.
  cpu.nmi_wanted = 1;
  cpu.irq_wanted = 1;
  for (int i = 0; i < 3; i++) {
    // An idle step returns 1 so that time still passes for the caller, while cpu.cycles stays 0
    // because no instruction ran.
    EXPECT_EQ(interp816_runOpcode(&cpu), 1);
    EXPECT_EQ(cpu.cycles, 0);
  }
  EXPECT_TRUE(bus.events.empty());
  EXPECT_EQ(cpu.PC, 0x9001);
}

TEST(InterpStep, WaitingWithoutRequestIdles) {
  FlatBus bus;
  Interp816Cpu cpu = make_cpu(&bus);
  cpu.waiting = 1;
  bus.logging = true;
  EXPECT_EQ(interp816_runOpcode(&cpu), 1);
  EXPECT_EQ(cpu.cycles, 0);
  EXPECT_EQ(cpu.waiting, 1);
  EXPECT_TRUE(bus.events.empty());
}

TEST(InterpStep, NmiEndsWaitAndEntersHandler) {
  FlatBus bus;
  Interp816Cpu cpu = make_cpu(&bus);
  bus.poke16(0x00FFEA, 0x8400);
  cpu.waiting = 1;
  cpu.nmi_wanted = 1;
  cpu.I = 1;  // NMI ignores I
  cpu.Dflag = 1;
  // Leaving the wait and entering the handler happen in the same call; the 8 cycles are those of
  // the entry alone.
  EXPECT_EQ(interp816_runOpcode(&cpu), 8);
  EXPECT_EQ(cpu.cycles, 8);
  EXPECT_EQ(cpu.waiting, 0);
  EXPECT_EQ(cpu.nmi_wanted, 0);
  EXPECT_EQ(cpu.PC, 0x8400);
  EXPECT_EQ(cpu.K, 0);
  // Cleared only after the flags were pushed: the saved byte below still has the decimal bit, $20
  // + $10 + $08 + $04 = $3C, so RTI can bring it back.
  EXPECT_EQ(cpu.Dflag, 0);
  EXPECT_EQ(cpu.S, 0x1FEC);
  EXPECT_EQ(bus.peek(0x1FF0), 0x01);       // K
  EXPECT_EQ(bus.peek16(0x1FEE), 0x9000);   // PC
  EXPECT_EQ(bus.peek(0x1FED), 0x3C);       // P: M X D I
}

TEST(InterpStep, IrqWhileWaitingWithIMaskedResumesWithoutEntry) {
  FlatBus bus;
  Interp816Cpu cpu = make_cpu(&bus);
  bus.poke(0x019000, 0xE8);  // INX
  cpu.waiting = 1;
  cpu.irq_wanted = 1;
  cpu.I = 1;
  EXPECT_EQ(interp816_runOpcode(&cpu), 2);
  EXPECT_EQ(cpu.waiting, 0);
  EXPECT_EQ(cpu.irq_wanted, 1);
  EXPECT_EQ(cpu.X, 1);
  EXPECT_EQ(cpu.PC, 0x9001);
}

TEST(InterpStep, IrqTakenBeforeFetchWhenUnmasked) {
  FlatBus bus;
  Interp816Cpu cpu = make_cpu(&bus);
  bus.poke16(0x00FFEE, 0x8500);
  cpu.irq_wanted = 1;
  cpu.I = 0;
  EXPECT_EQ(interp816_runOpcode(&cpu), 8);
  EXPECT_EQ(cpu.irq_wanted, 0);
  EXPECT_EQ(cpu.PC, 0x8500);
  EXPECT_EQ(cpu.I, 1);
  EXPECT_EQ(bus.peek(0x1FED), 0x30);
}

// Emulation mode: the frame has no program-bank byte, the emulation vectors
// are used, and an interrupt's pushed P has B (bit 4) clear; RTI pulls the
// same three bytes, so S comes back exactly.
TEST(InterpStep, EmulationModeInterruptFramesBalance) {
  struct Case {
    const char *name;
    bool nmi;
    uint32_t vector;
  };
  for (Case k : {Case{"NMI", true, 0x00FFFA}, Case{"IRQ", false, 0x00FFFE}}) {
    SCOPED_TRACE(k.name);
    FlatBus bus;
    Interp816Cpu cpu = make_cpu(&bus);
    cpu.E = 1;
    cpu.K = 0;
    cpu.PC = 0x8010;
    // Two bytes above the bottom of the page's range the three pushes must wrap: $0101, $0100,
    // then $01FF, leaving S at $01FE.
    cpu.S = 0x0101;
    cpu.C = 1;
    bus.poke16(k.vector, 0x8200);
    // Decoys in the native-mode vectors: a PC of $1111 would show that the wrong table was used.
    bus.poke16(0x00FFEA, 0x1111);
    bus.poke16(0x00FFEE, 0x1111);
    bus.poke(0x008200, 0x40);  // RTI
    if (k.nmi)
      cpu.nmi_wanted = 1;
    else
      cpu.irq_wanted = 1;
    // One cycle less than the native entry's 8, in step with the program-bank byte that is not
    // pushed.
    EXPECT_EQ(interp816_runOpcode(&cpu), 7);
    EXPECT_EQ(cpu.PC, 0x8200);
    EXPECT_EQ(cpu.S, 0x01FE);  // 3 bytes, wrapped within page 1
    EXPECT_EQ(bus.peek(0x0101), 0x80);
    EXPECT_EQ(bus.peek(0x0100), 0x10);
    EXPECT_EQ(bus.peek(0x01FF), 0x21);  // M, C; bit 4 clear
    EXPECT_EQ(interp816_runOpcode(&cpu), 6);
    EXPECT_EQ(cpu.S, 0x0101);
    EXPECT_EQ(cpu.PC, 0x8010);
    EXPECT_EQ(cpu.K, 0);
    EXPECT_EQ(cpu.C, 1);
    EXPECT_EQ(cpu.I, 0);
  }
}

TEST(InterpStep, BrkAndCopReturnThroughRtiInBothModes) {
  for (uint8_t op : {0x00, 0x02})
    for (uint8_t e = 0; e < 2; e++) {
      SCOPED_TRACE(testing::Message() << "op " << int(op) << " e " << int(e));
      FlatBus bus;
      Interp816Cpu cpu = make_cpu(&bus);
      cpu.E = e;
      cpu.S = e ? 0x01F0 : 0x1FF0;
      cpu.K = 0x02;
      // Both opcodes' vectors in both modes lead to one RTI, so the test body need not work out
      // which vector applies.
      for (uint32_t v : {0xFFE4u, 0xFFE6u, 0xFFF4u, 0xFFFEu}) bus.poke16(v, 0x8300);
      bus.put(0x029000, {op, 0x00, 0xEA});
      bus.poke(0x008300, 0x40);
      interp816_runOpcode(&cpu);
      EXPECT_EQ(cpu.PC, 0x8300);
      // Native mode pushes four bytes, $1FF0 - 4 = $1FEC; emulation mode leaves out K and pushes
      // three, $01F0 - 3 = $01ED.
      EXPECT_EQ(cpu.S, e ? 0x01ED : 0x1FEC);
      interp816_runOpcode(&cpu);
      EXPECT_EQ(cpu.S, e ? 0x01F0 : 0x1FF0);
      // Emulation mode cannot leave bank 0 through RTI; native returns to K.
      EXPECT_EQ(cpu.K, e ? 0x00 : 0x02);
      // BRK and COP return past the byte after the opcode as well: $9000 + 2. The $EA planted
      // there would run next.
      EXPECT_EQ(cpu.PC, 0x9002);
    }
}

TEST(InterpStep, PcWrapsWithinTheBank) {
  FlatBus bus;
  Interp816Cpu cpu = make_cpu(&bus);
  cpu.PC = 0xFFFF;
  bus.poke(0x01FFFF, 0xEA);
  bus.poke(0x020000, 0xDB);
  interp816_runOpcode(&cpu);
  EXPECT_EQ(cpu.PC, 0x0000);
  EXPECT_EQ(cpu.K, 0x01);
  // Operands wrap too: LDA #$1234 at $01:FFFE takes its high byte from $01:0000.
  cpu.PC = 0xFFFE;
  cpu.M = 0;
  bus.put(0x01FFFE, {0xA9, 0x34});
  bus.poke(0x010000, 0x12);
  interp816_runOpcode(&cpu);
  EXPECT_EQ(cpu.A, 0x1234);
  EXPECT_EQ(cpu.PC, 0x0001);
}

TEST(InterpStep, EmulationModeBranchPageCrossCostsACycle) {
  struct Case {
    uint8_t e;
    uint16_t pc;
    uint8_t op, off;
    int cycles;
    uint16_t to;
  };
  // The page is compared from the address after the branch: $90F0 + 2 + $20 = $9112 goes from page
  // $90 to $91 and costs the extra cycle only with e = 1. An offset of $F0 is -16, so $9002 goes
  // back to $8FF2, also a crossing.
  const Case cases[] = {
      {0, 0x90F0, 0xD0, 0x20, 3, 0x9112}, {1, 0x90F0, 0xD0, 0x20, 4, 0x9112},
      {1, 0x9000, 0xD0, 0x20, 3, 0x9022}, {1, 0x9000, 0xD0, 0xF0, 4, 0x8FF2},
      {1, 0x90F0, 0x80, 0x20, 4, 0x9112}, {0, 0x90F0, 0x80, 0x20, 3, 0x9112},
      {1, 0x90FE, 0xF0, 0x20, 2, 0x9100},  // not taken: no penalty though the next opcode is in the next page
  };
  for (const Case &k : cases) {
    FlatBus bus;
    Interp816Cpu cpu = make_cpu(&bus);
    cpu.E = k.e;
    cpu.S = 0x01F0;
    cpu.PC = k.pc;
    // Makes BNE ($D0) taken and BEQ ($F0) not taken; BRA ($80) does not look at it.
    cpu.Z = 0;
    bus.put(0x010000 | k.pc, {k.op, k.off});
    EXPECT_EQ(interp816_runOpcode(&cpu), k.cycles) << std::hex << k.pc << " e" << int(k.e);
    EXPECT_EQ(cpu.PC, k.to);
  }
}

TEST(InterpStep, EmulationStackStaysInPageOne) {
  FlatBus bus;
  Interp816Cpu cpu = make_cpu(&bus);
  cpu.E = 1;
  cpu.S = 0x0100;
  cpu.A = 0x00AB;
  bus.poke(0x019000, 0x48);  // PHA
  bus.poke(0x019001, 0x68);  // PLA
  interp816_runOpcode(&cpu);
  EXPECT_EQ(bus.peek(0x0100), 0xAB);
  // The push used $0100 and S then wrapped to $01FF instead of reaching $00FF; the pull steps back
  // over the same edge.
  EXPECT_EQ(cpu.S, 0x01FF);
  cpu.A = 0;
  interp816_runOpcode(&cpu);
  EXPECT_EQ(cpu.S, 0x0100);
  EXPECT_EQ(cpu.A, 0x00AB);
}

// The 65816's own stack instructions (PLB among them) use all 16 bits of S
// while E = 1 and only then put S back in page 1; the 6502-era ones (PLA,
// PLP) wrap within page 1. Pushes start at S = $0100, pulls at S = $01FF with
// $0200/$0201 holding $11/$22 and $0100/$0101 holding $33/$44.
TEST(InterpStep, EmulationModeStackEdgesOfTheNewInstructions) {
  struct Case {
    const char *name;
    std::initializer_list<uint8_t> code;
    bool pull;
    uint16_t s_after;
    uint32_t at;     // where the pushed low byte lands (pushes)
    uint16_t value;  // pushed word, or the pulled D/DB/return PC-1
  };
  // Worked through for PEA: the high byte goes to $0100, the low byte to $00FF, and S, now $00FE,
  // is put back as $01FE. JSL pushes K first, so its word starts at $00FE. PER pushes $9003 +
  // $0010 = $9013. For the pulls, PLD reads $0200 and $0201 and S goes from $0201 to $0101.
  const Case cases[] = {
      {"PEA", {0xF4, 0x34, 0x12}, false, 0x01FE, 0x00FF, 0x1234},
      {"PEI", {0xD4, 0x40}, false, 0x01FE, 0x00FF, 0xBEEF},
      {"PER", {0x62, 0x10, 0x00}, false, 0x01FE, 0x00FF, 0x9013},
      {"PHD", {0x0B}, false, 0x01FE, 0x00FF, 0x5678},
      {"JSR (a,X)", {0xFC, 0x00, 0xA0}, false, 0x01FE, 0x00FF, 0x9002},
      {"JSL", {0x22, 0x00, 0xA0, 0x01}, false, 0x01FD, 0x00FE, 0x9003},
      {"PLD", {0x2B}, true, 0x0101, 0, 0x2211},
      {"RTL", {0x6B}, true, 0x0102, 0, 0x2211},
      {"PLB", {0xAB}, true, 0x0100, 0, 0x0011},
      {"PLA", {0x68}, true, 0x0100, 0, 0x0033},
      {"PLP", {0x28}, true, 0x0100, 0, 0x0033},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    FlatBus bus;
    Interp816Cpu cpu = make_cpu(&bus);
    cpu.E = 1;
    bus.put(0x019000, k.code);
    bus.poke16(0x0040, 0xBEEF);
    bus.poke16(0x01A000, 0xA000);  // JSR (a,X) table entry, X = 0
    // Set for PHD alone, since a nonzero D would also move the direct-page word that PEI reads
    // from $0040.
    if (k.code.begin()[0] == 0x0B) cpu.D = 0x5678;
    if (k.pull) {
      cpu.S = 0x01FF;
      bus.put(0x0200, {0x11, 0x22, 0x01});
      bus.put(0x0100, {0x33, 0x44});
    } else {
      cpu.S = 0x0100;
    }
    interp816_runOpcode(&cpu);
    EXPECT_EQ(cpu.S, k.s_after);
    if (!k.pull) {
      EXPECT_EQ(bus.peek16(k.at), k.value);
      // A low byte wrapped the 6502 way would have landed here, so the untouched 0 confirms the
      // 16-bit stack address.
      EXPECT_EQ(bus.peek(0x01FF), 0) << "wrapped into page 1";
    } else if (k.code.begin()[0] == 0x2B) {
      EXPECT_EQ(cpu.D, k.value);
    } else if (k.code.begin()[0] == 0x6B) {
      // RTL adds 1 to the pulled word, $2211 to $2212, because JSL pushes the address of its last
      // byte.
      EXPECT_EQ(cpu.PC, uint16_t(k.value + 1));
      EXPECT_EQ(cpu.K, 0x01);
    } else if (k.code.begin()[0] == 0x68) {
      EXPECT_EQ(cpu.A & 0xFF, k.value);
    } else if (k.code.begin()[0] == 0x28) {
      EXPECT_EQ(interp816_getFlags(&cpu), k.value);  // M and X stay set while E = 1
    } else {
      EXPECT_EQ(cpu.DB, k.value);
    }
  }
}

TEST(InterpStep, CountersTrackInstructionsNotInterruptsOrIdling) {
  FlatBus bus;
  Interp816Cpu cpu = make_cpu(&bus);
  cpu.K = 0x12;
  cpu.PC = 0x34F0;
  bus.put(0x1234F0, {0xEA, 0xC2, 0x30});  // NOP; REP #$30
  // The totals belong to the process and other tests add to them, so only the growth from here on
  // can be checked.
  uint64_t insns0 = interp816_insns_total(), cycles0 = interp816_cycles_total();
  uint64_t page_i0 = interp816_page_insns(0x1234), page_c0 = interp816_page_cycles(0x1234);
  interp816_runOpcode(&cpu);
  // Names the instruction just run, not the next one, even though PC has already moved on.
  EXPECT_EQ(g_interp816_cur_pc, 0x1234F0u);
  interp816_runOpcode(&cpu);
  EXPECT_EQ(g_interp816_cur_pc, 0x1234F1u);
  cpu.nmi_wanted = 1;
  interp816_runOpcode(&cpu);  // interrupt entry: not counted
  cpu.waiting = 1;
  interp816_runOpcode(&cpu);  // idle: not counted
  EXPECT_EQ(interp816_insns_total() - insns0, 2u);
  // NOP takes 2 cycles and REP 3. The 8 cycles of the interrupt entry and the idle step's 1 are
  // left out.
  EXPECT_EQ(interp816_cycles_total() - cycles0, 5u);
  // A page is the 24-bit address without its low byte: $12:34F0 and $12:34F1 both count in $1234.
  // There are 256 * 256 pages, and an index past the last reads as 0.
  EXPECT_EQ(interp816_page_insns(0x1234) - page_i0, 2u);
  EXPECT_EQ(interp816_page_cycles(0x1234) - page_c0, 5u);
  EXPECT_EQ(interp816_page_count(), 65536u);
  EXPECT_EQ(interp816_page_cycles(0x10000), 0u);
  EXPECT_EQ(interp816_page_insns(0x10000), 0u);
}

// ---- switches read once per process: each runs in a fresh child process -----

class InterpSwitches : public testing::Test {
 protected:
  // The threadsafe style runs the test binary anew for each child, so a switch that an earlier
  // test already caused to be read is read again. A plain fork would inherit the old value.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

namespace {
// BRA to itself at $00:8000: every step is the same opcode at the same PC.
void spin(FlatBus &bus, Interp816Cpu &cpu) {
  // The offset $FE is -2, which cancels the two bytes of the instruction itself: $8002 - 2 =
  // $8000.
  bus.put(0x008000, {0x80, 0xFE});
  cpu.K = 0;
  cpu.PC = 0x8000;
}
}  // namespace

// 80 steps at one sample in eight give 10, all at the same PC. The second dump must list no PC,
// since the first one empties the table.
TEST_F(InterpSwitches, PcSamplerTakesEveryEighthStep) {
  EXPECT_EXIT(
      {
        setenv("KESTRUNE_PHASE_MS", "", 1);
        FlatBus bus;
        Interp816Cpu cpu = make_cpu(&bus);
        spin(bus, cpu);
        for (int i = 0; i < 80; i++) interp816_runOpcode(&cpu);
        interp816_perf_dump();
        interp816_perf_dump();  // cleared by the first
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "\\[phase\\] top interp PCs \\(sampled 10\\):\n  \\$008000  10 \\(100\\.0%\\)\n"
      "\\[phase\\] top interp PCs \\(sampled 0\\):\n$");
}

// 640 fetches / 64 = 10 samples. The times depend on the host, so the pattern accepts any digits
// for them.
TEST_F(InterpSwitches, OpcodeTimerSamplesOneFetchInSixtyFour) {
  EXPECT_EXIT(
      {
        setenv("KESTRUNE_INTERP_OPCODE_HIST", "1", 1);
        FlatBus bus;
        Interp816Cpu cpu = make_cpu(&bus);
        spin(bus, cpu);
        for (int i = 0; i < 640; i++) interp816_runOpcode(&cpu);
        interp816_opcode_hist_dump();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "\\[opcode_hist\\] samples=10 totalhost_ns=[0-9]+\n  op=80 cnt=10 tot_ns=");
}

// Being set is not enough to turn the timer on: the value 0 keeps it off, and the dump prints just
// its header with zeros.
TEST_F(InterpSwitches, OpcodeTimerOffWithZeroValue) {
  EXPECT_EXIT(
      {
        setenv("KESTRUNE_INTERP_OPCODE_HIST", "0", 1);
        FlatBus bus;
        Interp816Cpu cpu = make_cpu(&bus);
        spin(bus, cpu);
        for (int i = 0; i < 640; i++) interp816_runOpcode(&cpu);
        interp816_opcode_hist_dump();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^\\[opcode_hist\\] samples=0 totalhost_ns=0\n$");
}

TEST_F(InterpSwitches, BrkReportsAtMostEightTimes) {
  EXPECT_EXIT(
      {
        FlatBus bus;
        Interp816Cpu cpu = make_cpu(&bus);
        bus.poke16(0x00FFE6, 0x9000);
        cpu.K = 0;
        cpu.PC = 0x9000;
        cpu.brk_hook = 1;
        bus.put(0x009000, {0x00, 0x00});
        for (int i = 0; i < 10; i++) interp816_runOpcode(&cpu);
        cpu.brk_hook = 0;
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "^(\\[brk\\] architectural BRK at \\$00:9000 \\(m=1 x=1 e=0 sp=\\$[0-9A-F]{4}\\) -- vectoring; a guest "
      "that reaches BRK is off the rails\n){8}$");
}

// The line shows the state before the jump: from is the JSR's own address, and SP is still $1FF0
// with no return address pushed. The exit code separately confirms that the jump was made.
TEST_F(InterpSwitches, JsrTraceLine) {
  EXPECT_EXIT(
      {
        setenv("KESTRUNE_JSR_AFC7_TRACE", "1", 1);
        FlatBus bus;
        Interp816Cpu cpu = make_cpu(&bus);
        cpu.A = 0x1234;
        cpu.DB = 0x7E;
        bus.put(0x019000, {0x20, 0xC7, 0xAF});
        interp816_runOpcode(&cpu);
        std::exit(cpu.PC == 0xAFC7 ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "^\\[jsr_afc7\\] from=01:9000 N=0 V=0 M=1 X=1 D=0 DB=7E A=1234 X=0000 Y=0000 SP=1FF0\n$");
}

// ---- host clock ----------------------------------------------------------------

namespace {
bool freqFails(int64_t *) { return false; }
// Reports success with a useless rate, a different case from freqFails: the clock has to check the
// value as well as the result before dividing by it.
bool freqZero(int64_t *hz) {
  *hz = 0;
  return true;
}
bool freqKHz(int64_t *hz) {
  *hz = 1000;
  return true;
}
bool counterFive(int64_t *t) {
  *t = 5;
  return true;
}
bool counterFails(int64_t *) { return false; }
}  // namespace

TEST(InterpHostClock, MonotonicNanoseconds) {
  // Null for both selects the host's own counter again, whatever an earlier test installed.
  interp816_clock_set_source_for_testing(nullptr, nullptr);
  uint64_t a = kestrune_host_now_ns();
  uint64_t b = kestrune_host_now_ns();
  EXPECT_GT(a, 0u);
  // Two calls can fall within the same tick, so equal readings are allowed.
  EXPECT_GE(b, a);
}

TEST(InterpHostClock, ScalesTheCounterAndReportsFailureAsZero) {
  interp816_clock_set_source_for_testing(freqKHz, counterFive);
  // 5 ticks at 1000 per second are 5 ms, or 5,000,000 ns.
  EXPECT_EQ(kestrune_host_now_ns(), 5000000u);
  interp816_clock_set_source_for_testing(freqFails, counterFive);
  EXPECT_EQ(kestrune_host_now_ns(), 0u);
  interp816_clock_set_source_for_testing(freqZero, counterFive);
  EXPECT_EQ(kestrune_host_now_ns(), 0u);
  interp816_clock_set_source_for_testing(freqKHz, counterFails);
  EXPECT_EQ(kestrune_host_now_ns(), 0u);
  // The source is global, so a fake left in place would give later callers a frozen or failing
  // clock.
  interp816_clock_set_source_for_testing(nullptr, nullptr);
  EXPECT_GT(kestrune_host_now_ns(), 0u);
}

// The step runs an opcode through a table of one function per opcode, each
// the switch made constant: every entry must do exactly what the switch
// does for that opcode at run time, access for access.
// The bridge's run core counts an executed instruction's cycles as they come:
// only an idle step may take none of its own.
TEST(InterpOpcodeTable, EveryInstructionTakesAtLeastTwoCycles) {
  for (int op = 0; op < 256; op++) EXPECT_GE(cyclesPerOpcode[op], 2u) << "opcode " << op;
}

TEST(InterpOpcodeTable, EveryEntryRunsItsOpcodesCaseOfTheSwitch) {
  struct Mode {
    uint8_t m, x, e;
  } modes[] = {{1, 1, 0}, {0, 0, 0}, {1, 1, 1}};
  for (int op = 0; op < 256; op++) {
    for (const Mode &mode : modes) {
      SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << op << " m" << int(mode.m) << " x"
                                      << int(mode.x) << " e" << int(mode.e));
      FlatBus table_bus, switch_bus;
      for (FlatBus *bus : {&table_bus, &switch_bus}) {
        // Neither call below fetches the opcode, so PC already stands on the first operand byte.
        bus->put(0x019000, {0x12, 0x34, 0x05});                       // operands
        // 37 is odd, so 256 consecutive addresses get 256 different values; reading from a
        // neighbouring address changes the result and shows up.
        for (uint32_t a = 0; a < 0x400; a++) bus->poke(a, uint8_t(a * 37 + 11));  // direct page, stack
        bus->poke16(0x00FFE6, 0x8100), bus->poke16(0x00FFFE, 0x8200);  // BRK vectors
        bus->logging = true;
      }
      Interp816Cpu by_table = make_cpu(&table_bus, true);
      by_table.A = 0x8001, by_table.X = mode.x ? 0x22 : 0x0122, by_table.Y = mode.x ? 0x33 : 0x0133;
      by_table.D = 0x0100, by_table.DB = 0x02, by_table.S = mode.e ? 0x01F0 : 0x02F0;
      by_table.M = mode.m, by_table.Xf = mode.x, by_table.E = mode.e;
      by_table.C = 1, by_table.brk_hook = 0;
      Interp816Cpu by_switch = by_table;
      // The copy still points at table_bus. Without its own bus the second run would see the first
      // run's writes, and both would log into one list.
      by_switch.mem = &switch_bus;
      interp816_doOpcode(&by_table, uint8_t(op));
      interp816_execute(&by_switch, uint8_t(op));
      EXPECT_EQ(std::memcmp(&by_table.A, &by_switch.A, kInterp816SaveBlockSize + 1), 0);
      // Equal registers alone would miss an access made twice or in another order; the logs also
      // compare address and value.
      EXPECT_EQ(table_bus.events, switch_bus.events);
    }
  }
}
