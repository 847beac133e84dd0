// The DSP-1: firmware images built by a micro-assembler, the instruction
// formats and ALU flags, the data-register handshake with the S-CPU, the
// clock and the saved state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/state/state_stream.h"
#include "runtime/switches/switches.h"
#include "snes/dsp1/dsp1_chip.h"
#include "support/test_support.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// ---- micro-assembler ----
struct OpFields {
  // Zero in a field means no destination, no ALU function and no pointer step, so an initialiser
  // names just the fields that matter. Source 0 is still a real source, sTRB.
  uint32_t dst = 0, src = 0, alu = 0, acc = 0, psel = 0, dpl = 0, dphm = 0, rpdec = 0;
};
// From the top: type in bits 23-22, psel 21-20, alu 19-16, acc 15, dpl 14-13, dphm 12-9, rpdec 8,
// src 7-4, dst 3-0. Nothing is masked, so a value too wide for its field would spill into its
// neighbour. OP({.dst = dK, .src = sDRNF}) gives 9 << 4 | 10 = 0x00009A.
uint32_t op_word(uint32_t type, const OpFields &f) {
  return type << 22 | f.psel << 20 | f.alu << 16 | f.acc << 15 | f.dpl << 13 | f.dphm << 9 | f.rpdec << 8 |
         f.src << 4 | f.dst;
}
uint32_t OP(const OpFields &f) { return op_word(0, f); }
uint32_t RT(const OpFields &f) { return op_word(1, f); }
// The condition starts at bit 13 and the 11-bit target at bit 2. JP(kRqmSet, 0) is 0x800000 |
// 0x17C000 = 0x97C000, the very word that opens the echo firmware.
uint32_t JP(uint32_t cond, uint32_t target) { return 2u << 22 | cond << 13 | (target & 0x7FF) << 2; }
// The immediate fills bits 21-6 and the destination bits 3-0: LD(0x1234, dA) is 0xC00000 | 0x48D00
// | 1 = 0xC48D01.
uint32_t LD(uint32_t imm, uint32_t dst) { return 3u << 22 | (imm & 0xFFFF) << 6 | dst; }

// An enumerator's position is its code in the instruction word, here and in the next two enums.
// Inserting or reordering one changes the programs that the tests build.
enum Dst { dNone, dA, dB, dTR, dDP, dRP, dDR, dSR, dSO, dSO2, dK, dKLrom, dLKram, dL, dTRB, dMEM };
enum Src { sTRB, sA, sB, sTR, sDP, sRP, sROM, sSGN, sDR, sDRNF, sSR, sSI, sSI2, sK, sL, sMEM };
enum Fn { fNone, fOr, fAnd, fXor, fSub, fAdd, fSbb, fAdc, fDec, fInc, fCmp, fShr1, fShl1, fShl2, fShl4, fXchg };
constexpr uint32_t kAlways = 0x100, kCall = 0x140, kRqmSet = 0x0BE, kRqmClear = 0x0BC;

// An 8,192-byte image: program words from 0, data ROM words from 6,144.
std::vector<uint8_t> image(const std::vector<uint32_t> &program, const std::vector<uint16_t> &rom, bool little) {
  // Unused space stays zero. 2,048 program words of three bytes take the first 6,144 bytes and
  // 1,024 data words of two bytes the rest, so a longer program would run into the data ROM.
  std::vector<uint8_t> out(kDsp1FirmwareSize, 0);
  for (size_t i = 0; i < program.size(); i++) {
    const uint32_t w = program[i];
    const uint8_t b[3] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)};
    // 0x97C000 is stored as 00 C0 97 in little-endian order and as 97 C0 00 in big-endian order.
    for (int k = 0; k < 3; k++) out[3 * i + size_t(k)] = little ? b[k] : b[2 - k];
  }
  for (size_t j = 0; j < rom.size(); j++) {
    out[6144 + 2 * j] = little ? uint8_t(rom[j]) : uint8_t(rom[j] >> 8);
    out[6145 + 2 * j] = little ? uint8_t(rom[j] >> 8) : uint8_t(rom[j]);
  }
  return out;
}

std::string write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete before the caller hands its path to the loader.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// The echo firmware: takes a word from the S-CPU, adds 0x1111 and the
// product K x L (K = the word, L = data ROM[0]) in M, hands back the sum,
// and waits for it to be read.
std::vector<uint32_t> echo_program() {
  // Word 3 reads through sDRNF because the sDR source would raise RQM at once, before the sum is
  // in DR. Word 9 relies on the move happening before the ALU writes A, so TR receives the sum
  // without the product.
  return {
      0x97C000,                                   // 0: jump to 0 while RQM is set (also the layout mark)
      LD(0x0000, dDR),                            // 1: DR = 0, RQM = 1: ready for a word
      JP(kRqmSet, 2),                             // 2: wait for the S-CPU's word
      OP({.dst = dK, .src = sDRNF}),              // 3: K = word
      LD(0x0000, dRP),                            // 4: RP = 0
      OP({.dst = dKLrom, .src = sK}),             // 5: K = K, L = data ROM[0]
      LD(0x1111, dB),                             // 6: B = 0x1111 (the multiplier settles)
      OP({.dst = dNone, .src = sK, .alu = fAdd, .psel = 1}),   // 7: A = 0 + K
      OP({.dst = dNone, .src = sB, .alu = fAdd, .psel = 1}),   // 8: A += B
      OP({.dst = dTR, .src = sA, .alu = fAdd, .psel = 2}),     // 9: TR = A; A += M
      OP({.dst = dDR, .src = sA}),                // 10: DR = A, RQM = 1
      JP(kRqmSet, 11),                            // 11: wait until read
      JP(kAlways, 12),                            // 12: stay
  };
}

class Dsp1Chip : public testing::Test {
 protected:
  void SetUp() override {
    chip = dsp1_create();
    ASSERT_NE(chip, nullptr);
  }
  void TearDown() override { dsp1_destroy(chip); }
  // Installs a little-endian image and starts the chip's clock. A failed load leaves just this
  // helper, not the calling test, because ASSERT returns from the function it stands in.
  void install(const std::vector<uint32_t> &program, const std::vector<uint16_t> &rom = {}) {
    const std::string path = write_file(dir + "/fw.rom", image(program, rom, true));
    // The loader reports on stderr even when it succeeds; the capture keeps that line out of the
    // test output.
    CaptureStderr();
    ASSERT_EQ(dsp1_load_firmware_file(chip, path.c_str()), 1);
    GetCapturedStderr();
    // The first catch-up sets the starting point and runs no instruction, so later advances are
    // measured from 5000.
    clock = 5000;
    dsp1_sync(chip, clock);
  }
  // dsp1_sync takes an absolute clock, not a difference, hence the running total. 100 master
  // clocks are worth 100 x 7600000 / 21477272, about 35 instructions.
  void advance(uint64_t master) {
    clock += master;
    dsp1_sync(chip, clock);
  }
  // Runs words from PC 0 one at a time (no clock).
  void run_words(const std::vector<uint32_t> &words) {
    // Words left by an earlier, longer program stay in memory past the new ones, so a program
    // should not run on beyond its own end.
    for (size_t i = 0; i < words.size(); i++) chip->program[i] = words[i];
    chip->r.pc = 0;
    // One step is made per word given, not per word passed. With {call 2, jump 9, return} the
    // steps run words 0, 2 and 1, and PC ends at 9.
    for (size_t i = 0; i < words.size(); i++) dsp1_step(chip);
  }
  // Port 1 is the status and port 0 the data. The tests look at bit 0x80 (RQM), 0x10 (DRS, half of
  // a 16-bit transfer done) and 0x04 (DRC, 8-bit transfers).
  uint8_t status() { return dsp1_read(chip, 1); }

  Dsp1 *chip = nullptr;
  std::string dir = testsupport::make_temp_dir();
  uint64_t clock = 0;
};

}  // namespace

TEST_F(Dsp1Chip, FirmwareImagesBySizeAndLayout) {
  // The first word is the layout mark. The second reads differently in the two byte orders, so it
  // shows that the whole program was converted and not just the mark.
  const std::vector<uint32_t> prog = {0x97C000, LD(0x1234, dA)};
  struct Row {
    const char *what;
    std::vector<uint8_t> bytes;
    int loads;
    const char *says;
  } rows[] = {
      {"little-endian", image(prog, {0xBEEF}, true), 1, "(ares firmware byte order)"},
      {"big-endian", image(prog, {0xBEEF}, false), 1, "(reversed firmware byte order)"},
      {"one byte short", std::vector<uint8_t>(8191, 0), 0, "is 8191 bytes, expected 8192 - ignoring"},
      {"one byte long", std::vector<uint8_t>(8193, 0), 0, "is 8193 bytes, expected 8192 - ignoring"},
  };
  for (const Row &r : rows) {
    // A new chip for each row keeps firmware loaded by an earlier row from hiding a refusal in a
    // later one.
    Dsp1 *d = dsp1_create();
    const std::string path = write_file(dir + "/img.rom", r.bytes);
    CaptureStderr();
    EXPECT_EQ(dsp1_load_firmware_file(d, path.c_str()), r.loads) << r.what;
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find(r.says), std::string::npos) << r.what << ": " << err;
    EXPECT_EQ(dsp1_firmware_loaded(d), r.loads) << r.what;
    if (r.loads) {
      EXPECT_EQ(d->program[0], 0x97C000u) << r.what;
      EXPECT_EQ(d->program[1], LD(0x1234, dA)) << r.what;
      EXPECT_EQ(d->data_rom[0], 0xBEEF) << r.what;
    }
    dsp1_destroy(d);
  }
  // Without the mark the top bits of the first word decide.
  std::vector<uint8_t> be = image({LD(0x1234, dA)}, {}, false);
  // The word 0xC48D01 is stored as C4 8D 01. Read in the wrong order it would be 0x018DC4, whose
  // top two bits are 00 instead of 11.
  const std::string path = write_file(dir + "/be.rom", be);
  CaptureStderr();
  ASSERT_EQ(dsp1_load_firmware_file(chip, path.c_str()), 1);
  GetCapturedStderr();
  EXPECT_EQ(chip->program[0], LD(0x1234, dA));
}

TEST_F(Dsp1Chip, FirmwareSearchNamesWhatItTried) {
  // The environment belongs to the whole process, so the switches are reloaded after each change
  // and the variable is removed at the end; otherwise later tests would search this path too.
  setenv("KESTRUNE_DSP1_ROM", (dir + "/none.rom").c_str(), 1);
  switches_reload();
  CaptureStderr();
  EXPECT_EQ(dsp1_load_firmware(chip, "/games/kart.sfc"), 0);
  std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("[dsp1] implementation=LLE (build-fixed)"), std::string::npos);
  EXPECT_NE(err.find("requires an 8192-byte DSP-1 firmware image"), std::string::npos);
  // The message has to name the path from the environment, the default names and the path built
  // from the game's own directory.
  for (const char *p : {"/none.rom", "dsp1b.rom, dsp1.rom, dsp1.bin, firmware/dsp1b.rom", "/games/dsp1.bin"})
    EXPECT_NE(err.find(p), std::string::npos) << p << " in " << err;
  // Without firmware the chip counts time and never runs.
  CaptureStderr();
  // Three catch-ups must leave exactly one line on stderr, so the notice about absent firmware
  // does not repeat as time goes on.
  dsp1_sync(chip, 1000);
  dsp1_sync(chip, 100000);
  dsp1_sync(chip, 200000);
  err = GetCapturedStderr();
  EXPECT_EQ(dsp1_instructions_executed(chip), 0u);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

  write_file(dir + "/good.rom", image(echo_program(), {}, true));
  setenv("KESTRUNE_DSP1_ROM", (dir + "/good.rom").c_str(), 1);
  switches_reload();
  CaptureStderr();
  // A null game path is accepted here, since the image is found through the environment.
  EXPECT_EQ(dsp1_load_firmware(chip, nullptr), 1);
  EXPECT_NE(GetCapturedStderr().find("good.rom (ares firmware byte order)"), std::string::npos);
  unsetenv("KESTRUNE_DSP1_ROM");
  switches_reload();
}

TEST_F(Dsp1Chip, HandshakeWithTheCpuThroughTheDataRegister) {
  install(echo_program(), {0x2000});
  EXPECT_EQ(status() & 0x80, 0) << "RQM clear at reset";
  // About 35 instructions are ample to reach the wait loop at word 2, where the firmware spins
  // until RQM falls.
  advance(100);
  EXPECT_EQ(status() & 0x80, 0x80) << "the firmware asks for a word";
  EXPECT_EQ(status() & 0x04, 0) << "16-bit transfers";
  // The low byte goes first: 0x34 and then 0x02 make the word 0x0234. RQM has to stay set between
  // the two, or the S-CPU would take the transfer as finished.
  dsp1_write(chip, 0, 0x34);
  EXPECT_EQ(status() & 0x90, 0x90) << "first byte: DRS set, RQM still set";
  dsp1_write(chip, 0, 0x02);
  EXPECT_EQ(status() & 0x90, 0x00);
  advance(100);
  ASSERT_EQ(status() & 0x80, 0x80) << "the result waits";
  // 0x0234 + 0x1111 + (0x0234 x 0x2000 >> 15) = 0x1345 + 0x8D
  EXPECT_EQ(dsp1_read(chip, 0), 0xD2);
  EXPECT_EQ(status() & 0x90, 0x90);
  EXPECT_EQ(dsp1_read(chip, 0), 0x13);
  EXPECT_EQ(status() & 0x90, 0x00) << "the second byte clears RQM and DRS";
  // TR holds 0x0234 + 0x1111 without the product 0x8D, which shows that the move in word 9 took A
  // before the addition.
  EXPECT_EQ(chip->r.tr, 0x1345);
  advance(100);
  EXPECT_EQ(chip->r.pc, 12);
  // A write to the status register changes nothing and is not counted.
  const uint64_t writes = dsp1_host_writes(chip);
  // Comparing the whole register block catches a change in any register, not just in the status.
  const Dsp1Regs before = chip->r;
  dsp1_write(chip, 1, 0xFF);
  EXPECT_EQ(std::memcmp(&before, &chip->r, sizeof before), 0);
  EXPECT_EQ(dsp1_host_writes(chip), writes);
}

TEST_F(Dsp1Chip, EightBitModeCountsCommands) {
  // Loading SR with 0x0400 turns on 8-bit transfers, so one byte completes a transfer. The DR load
  // then raises RQM, and word 2 holds the program until the host has written.
  install({LD(0x0400, dSR), LD(0x00AA, dDR), JP(kRqmSet, 2), OP({.dst = dA, .src = sDR}), JP(kAlways, 4)});
  advance(50);
  EXPECT_EQ(status() & 0x84, 0x84);
  dsp1_write(chip, 0, 0x1A);
  EXPECT_EQ(dsp1_command_count(chip, 0x1A), 1u);
  EXPECT_EQ(chip->r.dr, 0x001A);
  // No time passes between the two writes, so the firmware has not yet read 0x1A; the second byte
  // replaces it, and A receives 0x1B.
  dsp1_write(chip, 0, 0x1B);  // RQM now clear: a parameter, not a command
  EXPECT_EQ(dsp1_command_count(chip, 0x1B), 0u);
  advance(50);
  EXPECT_EQ(chip->r.a, 0x001B);
  EXPECT_EQ(status() & 0x80, 0x80) << "the DR source with RQM set raised it again";
  EXPECT_EQ(dsp1_read(chip, 0), 0x1B);
  EXPECT_EQ(status() & 0x80, 0);
}

TEST_F(Dsp1Chip, AluResultsAndFlagsByTable) {
  // q is the accumulator before, p the operand and r the result. S1 copies S0 while the old OV1 is
  // clear and keeps its value while it is set. The shifts by 2 and 4 bring in ones: 0x0001 becomes
  // 0x0007 and 0x001F.
  struct Row {
    uint32_t fn;
    uint16_t q, p;
    uint8_t other_carry, old_ov1, old_s1;
    uint16_t r;
    uint8_t ov0, ov1, z, c, s0, s1;
  } rows[] = {
      {fAdd, 0x7FFF, 0x0001, 0, 0, 0, 0x8000, 1, 1, 0, 0, 1, 1},
      {fAdd, 0xFFFF, 0x0001, 0, 0, 0, 0x0000, 0, 0, 1, 1, 0, 0},
      {fAdd, 0x7FFF, 0x0001, 0, 1, 0, 0x8000, 1, 0, 0, 0, 1, 0},  // second overflow: OV1 = (S0 == S1)
      {fSub, 0x0000, 0x0001, 0, 0, 0, 0xFFFF, 0, 0, 0, 1, 1, 1},
      {fSub, 0x8000, 0x0001, 0, 0, 0, 0x7FFF, 1, 1, 0, 0, 0, 0},
      {fSbb, 0x0005, 0x0002, 1, 0, 0, 0x0002, 0, 0, 0, 0, 0, 0},
      {fSbb, 0x0005, 0x0002, 0, 0, 0, 0x0003, 0, 0, 0, 0, 0, 0},
      {fAdc, 0xFFFF, 0x0000, 1, 0, 0, 0x0000, 0, 0, 1, 1, 0, 0},
      {fInc, 0x7FFF, 0x0000, 0, 0, 0, 0x8000, 1, 1, 0, 0, 1, 1},
      {fDec, 0x0000, 0x1234, 0, 0, 0, 0xFFFF, 0, 0, 0, 1, 1, 1},
      {fOr, 0x0F00, 0x00F0, 0, 1, 1, 0x0FF0, 0, 0, 0, 0, 0, 1},   // old OV1 keeps S1
      {fAnd, 0x0F00, 0x00F0, 0, 0, 0, 0x0000, 0, 0, 1, 0, 0, 0},
      {fXor, 0xFFFF, 0x00FF, 0, 0, 0, 0xFF00, 0, 0, 0, 0, 1, 1},
      {fCmp, 0x00FF, 0x0000, 0, 0, 0, 0xFF00, 0, 0, 0, 0, 1, 1},
      {fShr1, 0x8001, 0x0000, 0, 0, 0, 0xC000, 0, 0, 0, 1, 1, 1},
      {fShl1, 0x4001, 0x0000, 1, 0, 0, 0x8003, 0, 0, 0, 0, 1, 1},
      {fShl1, 0x8000, 0x0000, 0, 0, 0, 0x0000, 0, 0, 1, 1, 0, 0},
      {fShl2, 0x0001, 0x0000, 0, 0, 0, 0x0007, 0, 0, 0, 0, 0, 0},
      {fShl4, 0x0001, 0x0000, 0, 0, 0, 0x001F, 0, 0, 0, 0, 0, 0},
      {fXchg, 0x1234, 0x0000, 0, 0, 0, 0x3412, 0, 0, 0, 0, 0, 0},
  };
  for (const Row &r : rows) {
    std::memset(&chip->r, 0, sizeof chip->r);
    chip->r.a = r.q;
    chip->r.tr = r.p;
    // An operation on A takes its carry from B's flags: fSbb with 5, 2 and a carry of 1 gives 2,
    // and without the carry 3.
    chip->r.flags[1][kDsp1C] = r.other_carry;
    chip->r.flags[0][kDsp1C] = r.other_carry ^ 1;  // A's own carry must not count
    chip->r.flags[0][kDsp1Ov1] = r.old_ov1;
    chip->r.flags[0][kDsp1S1] = r.old_s1;
    run_words({OP({.src = sTR, .alu = r.fn, .psel = 1})});
    const uint8_t *f = chip->r.flags[0];
    EXPECT_EQ(chip->r.a, r.r) << "fn " << r.fn << " q " << std::hex << r.q;
    EXPECT_EQ(f[kDsp1Ov0], r.ov0) << "fn " << r.fn << " q " << std::hex << r.q;
    EXPECT_EQ(f[kDsp1Ov1], r.ov1) << "fn " << r.fn << " q " << std::hex << r.q;
    EXPECT_EQ(f[kDsp1Z], r.z) << "fn " << r.fn << " q " << std::hex << r.q;
    EXPECT_EQ(f[kDsp1C], r.c) << "fn " << r.fn << " q " << std::hex << r.q;
    EXPECT_EQ(f[kDsp1S0], r.s0) << "fn " << r.fn << " q " << std::hex << r.q;
    EXPECT_EQ(f[kDsp1S1], r.s1) << "fn " << r.fn << " q " << std::hex << r.q;
  }
  // On B: the operand from M, and A's carry as c.
  std::memset(&chip->r, 0, sizeof chip->r);
  chip->r.b = 10;
  chip->r.flags[0][kDsp1C] = 1;
  chip->r.k = 0x4000;
  chip->r.l = 0x0008;  // M = 4
  // The LD without a destination gives the multiplier one instruction to turn K and L into M:
  // 0x4000 x 8 >> 15 = 4. The OP after it then gives 10 - 4 - 1 = 5.
  run_words({LD(0, dNone), OP({.alu = fSbb, .acc = 1, .psel = 2})});
  EXPECT_EQ(chip->r.b, 10 - 4 - 1);
}

TEST_F(Dsp1Chip, InstructionFormatsByTable) {
  // Both memories lie outside the register block, so they survive the clearing before each row. DP
  // = 0x07 with bit 0x40 added gives the address 0x47.
  chip->data_rom[0x155] = 0xD00D;
  chip->data_ram[0x47] = 0x4747;
  // The member pointer names the one register that a row checks after its words have run.
  struct Row {
    const char *what;
    std::vector<uint32_t> words;
    uint16_t Dsp1Regs::*field;
    uint16_t want;
  } rows[] = {
      {"LD A", {LD(0xABCD, dA)}, &Dsp1Regs::a, 0xABCD},
      {"LD DP keeps 8 bits", {LD(0x1234, dDP)}, &Dsp1Regs::dp, 0x34},
      {"LD RP keeps 10 bits", {LD(0xFFFF, dRP)}, &Dsp1Regs::rp, 0x3FF},
      {"LD SO", {LD(0x0042, dSO2)}, &Dsp1Regs::so, 0x42},
      {"K, then L from data ROM[RP]", {LD(0x155, dRP), LD(7, dKLrom)}, &Dsp1Regs::l, 0xD00D},
      {"L, then K from data RAM[DP | 0x40]", {LD(0x07, dDP), LD(7, dLKram)}, &Dsp1Regs::k, 0x4747},
      {"data RAM[DP]", {LD(0x47, dDP), OP({.dst = dA, .src = sMEM})}, &Dsp1Regs::a, 0x4747},
      {"data ROM[RP]", {LD(0x155, dRP), OP({.dst = dB, .src = sROM})}, &Dsp1Regs::b, 0xD00D},
      {"sign constant with S1 clear", {OP({.dst = dA, .src = sSGN})}, &Dsp1Regs::a, 0x8000},
      {"DP low nibble up", {LD(0x1F, dDP), OP({.dpl = 1})}, &Dsp1Regs::dp, 0x10},
      {"DP low nibble down", {LD(0x10, dDP), OP({.dpl = 2})}, &Dsp1Regs::dp, 0x1F},
      {"DP low nibble cleared, high XOR", {LD(0x37, dDP), OP({.dpl = 3, .dphm = 5})}, &Dsp1Regs::dp, 0x60},
      {"no DP step when DP is the destination", {OP({.dst = dDP, .src = sTRB, .dpl = 1, .dphm = 1})},
       &Dsp1Regs::dp, 0x00},
      {"RP decrement wraps", {OP({.rpdec = 1})}, &Dsp1Regs::rp, 0x3FF},
      {"no RP step when RP is the destination", {LD(9, dA), OP({.dst = dRP, .src = sA, .rpdec = 1})},
       &Dsp1Regs::rp, 9},
      {"multiplier: M", {LD(0x4000, dK), LD(0x4000, dL)}, &Dsp1Regs::m, 0x2000},
      {"multiplier: N", {LD(0x4001, dK), LD(0xC000, dL)}, &Dsp1Regs::n, 0x8000},
      {"status word on the bus", {LD(0x6783, dSR), OP({.dst = dA, .src = sSR})}, &Dsp1Regs::a, 0x6783},
      {"call, return to the word after it", {JP(kCall, 2), JP(kAlways, 9), RT({})}, &Dsp1Regs::pc, 9},
      {"jump to SO", {LD(0x0802 | 4, dSO), JP(0x000, 0)}, &Dsp1Regs::pc, 6},
      {"zero of A set: taken", {JP(0x08A, 40)}, &Dsp1Regs::pc, 40},
      {"zero of A clear: not taken", {JP(0x088, 40)}, &Dsp1Regs::pc, 1},
      {"DP low nibble is 0: taken", {JP(0x0B0, 40)}, &Dsp1Regs::pc, 40},
      {"DP low nibble not 15: taken", {JP(0x0B3, 40)}, &Dsp1Regs::pc, 40},
      {"unknown condition: nothing", {JP(0x0C0, 40)}, &Dsp1Regs::pc, 1},
      {"RQM as before the instruction", {JP(kRqmClear, 40)}, &Dsp1Regs::pc, 40},
  };
  for (const Row &r : rows) {
    std::memset(&chip->r, 0, sizeof chip->r);
    // With everything else zero, the Z flag of A is set so that the two jumps on it can tell taken
    // from not taken.
    chip->r.flags[0][kDsp1Z] = 1;
    run_words(r.words);
    EXPECT_EQ(chip->r.*r.field, r.want) << r.what;
  }
  // The SR load keeps RQM and drops DRS once 8-bit mode was on.
  std::memset(&chip->r, 0, sizeof chip->r);
  chip->r.rqm = 1;
  chip->r.drs = 1;
  run_words({LD(0x0400, dSR)});
  EXPECT_EQ(chip->r.rqm, 1);
  EXPECT_EQ(chip->r.drs, 1) << "DRC was 0 before the load";
  // The registers are not cleared in between: this load finds DRC on from the one before, and that
  // drops DRS.
  run_words({LD(0x0000, dSR)});
  EXPECT_EQ(chip->r.drs, 0);
  // OP with the DR source raises RQM; a jump on RQM in the same cycle sees the old value.
  std::memset(&chip->r, 0, sizeof chip->r);
  run_words({OP({.src = sDR})});
  EXPECT_EQ(chip->r.rqm, 1);
}

TEST_F(Dsp1Chip, ClockConvertsExactlyWhateverTheSplit) {
  // A jump to itself makes the instruction count depend on time alone.
  install({JP(kAlways, 0)});
  uint64_t step = 11, done = 0;
  while (done < 21477272) {
    // The last slice is cut so that the total is exactly 21,477,272 clocks. That is worth a whole
    // 7,600,000 instructions, so a fraction lost at any split would show in the count or the
    // remainder.
    const uint64_t n = std::min<uint64_t>(step, 21477272 - done);
    advance(n);
    done += n;
    step = step * 7 % 90001 + 1;
  }
  EXPECT_EQ(dsp1_instructions_executed(chip), 7600000u);
  EXPECT_EQ(chip->remainder, 0u);
  // A clock that steps back runs nothing, but the chip takes it as its new reference.
  dsp1_sync(chip, clock - 100);
  EXPECT_EQ(dsp1_instructions_executed(chip), 7600000u);
  EXPECT_EQ(chip->last_clock, clock - 100);
}

TEST_F(Dsp1Chip, ResetChipStartsItsClockAtTheFirstCatchUp) {
  install({JP(kAlways, 0)});
  // install() has already started the clock. Without the reset, the next catch-up would try to run
  // the whole distance to 90000000000.
  dsp1_reset(chip);
  dsp1_sync(chip, 90000000000ull);
  EXPECT_EQ(dsp1_instructions_executed(chip), 0u);
  dsp1_sync(chip, 90000000000ull + 21477272);
  EXPECT_EQ(dsp1_instructions_executed(chip), 7600000u);
}

TEST_F(Dsp1Chip, StateRoundTripsByteForByte) {
  install(echo_program(), {0x2000});
  // The state is taken halfway through a 16-bit transfer, after the low byte, so the pending half
  // must survive the round trip.
  advance(100);
  dsp1_write(chip, 0, 0x34);
  auto save = [](Dsp1 *d) {
    MemorySaveLoadStream m;
    // The first pass has no buffer and just measures the length; the second writes into a buffer
    // of that size.
    memory_stream_open(&m, nullptr, 0, true);
    dsp1_saveload(d, &m.base);
    dsp1_saveload_clock(d, &m.base);
    std::vector<uint8_t> buf(m.position);
    memory_stream_open(&m, buf.data(), buf.size(), true);
    dsp1_saveload(d, &m.base);
    dsp1_saveload_clock(d, &m.base);
    return buf;
  };
  const std::vector<uint8_t> a = save(chip);
  EXPECT_EQ(a.size(), 512u + 76 + 6 + 6 + 8 + 4 + 104 + 8);
  Dsp1 *other = dsp1_create();
  // The saved state is 724 bytes and does not hold the firmware, so program and data ROM must be
  // in place before the restored chip can go on.
  std::memcpy(other->program, chip->program, sizeof chip->program);
  std::memcpy(other->data_rom, chip->data_rom, sizeof chip->data_rom);
  other->firmware_loaded = 1;
  MemorySaveLoadStream m;
  memory_stream_open(&m, const_cast<uint8_t *>(a.data()), a.size(), false);
  dsp1_saveload(other, &m.base);
  dsp1_saveload_clock(other, &m.base);
  EXPECT_EQ(save(other), a);
  // Both chips get the missing high byte and the same clock. Equal states afterwards show that
  // nothing affecting the run was left out.
  for (Dsp1 *d : {chip, other}) {
    dsp1_write(d, 0, 0x02);
    dsp1_sync(d, clock + 300);
  }
  EXPECT_EQ(save(other), save(chip));
  EXPECT_EQ(dsp1_read(other, 0), 0xD2);
  dsp1_destroy(other);
}
