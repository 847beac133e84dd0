// What the interpreter asks of its owner's bus: which callbacks, in which
// order, with which addresses, and how declined fast paths fall back.
#include <gtest/gtest.h>

#include "interp_harness.h"

using namespace interptest;

namespace {

// Compares the exact list of bus events caused by one interpreter step with a list written out by
// hand. The four builders spell the expected events, and Rig ties a logging FlatBus to an
// interpreter and hands back what one opcode did. A test puts code at $01:9000 and data where the
// addressing should land, then compares whole vectors, so a wrong order, address or value, or a
// missing access, fails. The block-move test instead runs several steps and judges them by
// registers and memory.
BusEvent R(uint32_t a, uint8_t v) { return {Bus::Read, a, 0, v, false}; }
BusEvent W(uint32_t a, uint8_t v) { return {Bus::Write, a, 0, v, false}; }
// Both addresses are given because the second byte is not always at lo + 1: it can wrap to the
// start of the bank.
BusEvent RW(uint32_t lo, uint32_t hi, uint16_t v) { return {Bus::ReadWord, lo, hi, v, false}; }
// hf is true when the high byte has to be stored first, as in a read-modify-write, and false for a
// plain store such as STA.
BusEvent WW(uint32_t lo, uint32_t hi, uint16_t v, bool hf) { return {Bus::WriteWord, lo, hi, v, hf}; }

struct Rig {
  FlatBus bus;
  Interp816Cpu cpu;
  // Member order matters: bus has to exist before make_cpu takes its address, and cpu keeps
  // pointing at it afterwards.
  explicit Rig(bool fast) : cpu(make_cpu(&bus, fast)) {
    cpu.M = 0;
    cpu.DB = 0x7E;
  }
  std::vector<BusEvent> step() {
    bus.events.clear();
    bus.logging = true;
    interp816_runOpcode(&cpu);
    bus.logging = false;
    return bus.events;
  }
};

}  // namespace

TEST(InterpBus, SixteenBitReadModifyWriteWritesHighByteFirst) {
  Rig rig(false);
  rig.bus.put(0x019000, {0x0E, 0x00, 0x20});  // ASL $2000
  rig.bus.poke16(0x7E2000, 0x4001);
  // $4001 shifted left is $8002, so $80 goes to $7E:2001 before $02 goes to $7E:2000, the reverse
  // of the read order.
  std::vector<BusEvent> want = {R(0x019000, 0x0E), R(0x019001, 0x00), R(0x019002, 0x20), R(0x7E2000, 0x01),
                                R(0x7E2001, 0x40), W(0x7E2001, 0x80),  W(0x7E2000, 0x02)};
  EXPECT_EQ(rig.step(), want);
}

TEST(InterpBus, SixteenBitReadModifyWriteOffersFastPathsWithHighFirst) {
  Rig rig(true);
  rig.bus.put(0x019000, {0x0E, 0x00, 0x20});
  rig.bus.poke16(0x7E2000, 0x4001);
  std::vector<BusEvent> want = {R(0x019000, 0x0E), R(0x019001, 0x00), R(0x019002, 0x20),
                                RW(0x7E2000, 0x7E2001, 0x4001), WW(0x7E2000, 0x7E2001, 0x8002, true)};
  EXPECT_EQ(rig.step(), want);
  EXPECT_EQ(rig.bus.peek16(0x7E2000), 0x8002);
}

TEST(InterpBus, DeclinedFastPathsFallBackToBytesInOrder) {
  Rig rig(true);
  // A refused offer is still logged, so the list shows each RW or WW followed by the byte accesses
  // that replace it.
  rig.bus.accept_read_word = false;
  rig.bus.accept_write_word = false;
  rig.bus.put(0x019000, {0x0E, 0x00, 0x20});
  rig.bus.poke16(0x7E2000, 0x4001);
  std::vector<BusEvent> want = {R(0x019000, 0x0E),
                                R(0x019001, 0x00),
                                R(0x019002, 0x20),
                                RW(0x7E2000, 0x7E2001, 0xFFFF),
                                R(0x7E2000, 0x01),
                                R(0x7E2001, 0x40),
                                WW(0x7E2000, 0x7E2001, 0x8002, true),
                                W(0x7E2001, 0x80),
                                W(0x7E2000, 0x02)};
  EXPECT_EQ(rig.step(), want);

  // A declined store writes low then high.
  rig.cpu.A = 0xBEEF;
  rig.bus.put(0x019003, {0x8D, 0x10, 0x20});  // STA $2010
  std::vector<BusEvent> store = {R(0x019003, 0x8D), R(0x019004, 0x10), R(0x019005, 0x20),
                                 WW(0x7E2010, 0x7E2011, 0xBEEF, false), W(0x7E2010, 0xEF), W(0x7E2011, 0xBE)};
  EXPECT_EQ(rig.step(), store);
}

TEST(InterpBus, OperandBytesAreFetchedSinglyButImmediateWordsUseTheFastPath) {
  Rig rig(true);
  rig.bus.put(0x019000, {0xA9, 0x34, 0x12});  // LDA #$1234
  std::vector<BusEvent> want = {R(0x019000, 0xA9), RW(0x019001, 0x019002, 0x1234)};
  EXPECT_EQ(rig.step(), want);
  EXPECT_EQ(rig.cpu.PC, 0x9003);
  // Immediate at the end of the bank: the high byte comes from the bank's start.
  rig.cpu.PC = 0xFFFE;
  rig.bus.put(0x01FFFE, {0xA9, 0x78});
  rig.bus.poke(0x010000, 0x56);
  std::vector<BusEvent> wrap = {R(0x01FFFE, 0xA9), RW(0x01FFFF, 0x010000, 0x5678)};
  EXPECT_EQ(rig.step(), wrap);
}

TEST(InterpBus, PointersAreReadAsWordsInBankZero) {
  Rig rig(true);
  rig.cpu.D = 0xFF00;
  rig.bus.put(0x019000, {0xB2, 0xFF});  // LDA ($FF)
  rig.bus.poke(0x00FFFF, 0x00);
  rig.bus.poke(0x000000, 0x30);         // pointer $3000, high byte wrapped to $00:0000
  rig.bus.poke16(0x7E3000, 0x1111);
  // $FF00 + $FF is $FFFF, and the pointer's second byte stays in bank 0 instead of coming from
  // $01:0000.
  std::vector<BusEvent> want = {R(0x019000, 0xB2), R(0x019001, 0xFF), RW(0x00FFFF, 0x000000, 0x3000),
                                RW(0x7E3000, 0x7E3001, 0x1111)};
  EXPECT_EQ(rig.step(), want);
}

TEST(InterpBus, WordOperandsCarryIntoTheNextBank) {
  Rig rig(true);
  rig.cpu.X = 0;
  rig.bus.put(0x019000, {0xBD, 0xFF, 0xFF});  // LDA $FFFF,X with DB = $7E
  rig.bus.poke(0x7EFFFF, 0x22);
  rig.bus.poke(0x7F0000, 0x11);
  // A data word does leave its bank: the byte after $7E:FFFF is $7F:0000, where a pointer or an
  // immediate would wrap.
  std::vector<BusEvent> want = {R(0x019000, 0xBD), R(0x019001, 0xFF), R(0x019002, 0xFF),
                                RW(0x7EFFFF, 0x7F0000, 0x1122)};
  EXPECT_EQ(rig.step(), want);
}

TEST(InterpBus, InterruptVectorsUseTheReadFastPath) {
  Rig rig(true);
  rig.bus.poke16(0x00FFEA, 0x8123);
  rig.cpu.nmi_wanted = 1;
  rig.cpu.PC = 0x9000;
  // The entry takes a whole step and fetches no opcode: $01, then $9000 high byte first, then the
  // flags go down from $1FF0 before the vector is read.
  std::vector<BusEvent> want = {W(0x1FF0, 0x01), W(0x1FEF, 0x90), W(0x1FEE, 0x00), W(0x1FED, 0x10),
                                RW(0x00FFEA, 0x00FFEB, 0x8123)};
  EXPECT_EQ(rig.step(), want);
}

TEST(InterpBus, StackTrafficIsByteWise) {
  Rig rig(true);
  rig.bus.put(0x019000, {0x20, 0x00, 0xA0});  // JSR $A000
  // JSR pushes the address of its own last byte, $9002, high byte first, and offers no word write
  // even with the fast paths present.
  std::vector<BusEvent> want = {R(0x019000, 0x20), R(0x019001, 0x00), R(0x019002, 0xA0), W(0x1FF0, 0x90),
                                W(0x1FEF, 0x02)};
  EXPECT_EQ(rig.step(), want);
}

TEST(InterpBus, BlockMoveResumesAfterAnInterruptBetweenBytes) {
  Rig rig(false);
  rig.cpu.Xf = 0;
  // The count is one less than the bytes to move: 2 moves three bytes, one per step, and leaves A
  // at $FFFF.
  rig.cpu.A = 2;
  rig.cpu.X = 0x1000;
  rig.cpu.Y = 0x2000;
  rig.bus.put(0x019000, {0x54, 0x7E, 0x7D});  // MVN $7D -> $7E
  rig.bus.put(0x7D1000, {0xA1, 0xA2, 0xA3});
  rig.bus.poke16(0x00FFEA, 0x8000);
  rig.bus.poke(0x008000, 0x40);               // RTI
  interp816_runOpcode(&rig.cpu);              // first byte
  rig.cpu.nmi_wanted = 1;
  EXPECT_EQ(interp816_runOpcode(&rig.cpu), 8);
  EXPECT_EQ(rig.bus.peek16(0x1FEE), 0x9000);  // the frame returns to the MVN itself
  interp816_runOpcode(&rig.cpu);              // RTI
  EXPECT_EQ(rig.cpu.PC, 0x9000);
  EXPECT_EQ(rig.cpu.K, 0x01);
  // The NMI cost no progress: these two steps move the second and third bytes, and only then does
  // PC pass the three-byte MVN.
  interp816_runOpcode(&rig.cpu);
  interp816_runOpcode(&rig.cpu);
  EXPECT_EQ(rig.cpu.PC, 0x9003);
  EXPECT_EQ(rig.cpu.A, 0xFFFF);
  EXPECT_EQ(rig.bus.peek(0x7E2000), 0xA1);
  EXPECT_EQ(rig.bus.peek(0x7E2001), 0xA2);
  EXPECT_EQ(rig.bus.peek(0x7E2002), 0xA3);
}
