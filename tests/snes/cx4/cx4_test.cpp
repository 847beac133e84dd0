// The CX4: its data ROM against an independently computed table, HG51B
// programs built by a small assembler and run through the S-CPU's register
// window, instruction costs, the cache, DMA, the clock and the saved state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/state/state_stream.h"
#include "runtime/switches/switches.h"
#include "snes/cx4/cx4_chip.h"
#include "support/test_support.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// ---- a small HG51B assembler: kind in bits 10-15, selector in 8-9 ----
constexpr uint16_t enc(uint32_t kind, uint32_t sel, uint32_t low) { return uint16_t(kind << 10 | sel << 8 | low); }
// The values are selector codes, not shift counts: codes 0 to 3 shift A left by 0, 1, 8 and 16
// before the operation uses it.
enum Shift : uint32_t { kSh0 = 0, kSh1 = 1, kSh8 = 2, kSh16 = 3 };
// Register numbers start at 0x60 in an instruction, whereas the S-CPU sees the same registers as
// three bytes each from $7F80.
constexpr uint32_t R(int n) { return 0x60u + uint32_t(n); }  // general register n
constexpr uint16_t nop() { return 0; }
constexpr uint16_t halt() { return enc(63, 0, 0); }
constexpr uint16_t jmp(uint8_t to, bool far = false) { return enc(2, far ? 2 : 0, to); }
constexpr uint16_t jz(uint8_t to) { return enc(3, 0, to); }
constexpr uint16_t call(uint8_t to) { return enc(10, 0, to); }
constexpr uint16_t ret() { return enc(15, 0, 0); }
// when is the flag value that causes the skip: skip(2, true) passes over the next word if Z is
// set, skip(2, false) if it is clear.
constexpr uint16_t skip(uint32_t flag, bool when) { return enc(9, flag, when ? 1 : 0); }  // 0 V 1 C 2 Z 3 N
constexpr uint16_t wait() { return enc(7, 0, 0); }
constexpr uint16_t ld_a(uint32_t reg) { return enc(24, 0, reg); }
constexpr uint16_t ld_mdr(uint32_t reg) { return enc(24, 1, reg); }
constexpr uint16_t ld_mar(uint32_t reg) { return enc(24, 2, reg); }
constexpr uint16_t ldi_a(uint8_t v) { return enc(25, 0, v); }
constexpr uint16_t ldi_mar(uint8_t v) { return enc(25, 2, v); }
constexpr uint16_t ldi_p(uint8_t v) { return enc(25, 3, v); }
constexpr uint16_t st_a(uint32_t reg) { return enc(56, 0, reg); }
constexpr uint16_t st_mdr(uint32_t reg) { return enc(56, 1, reg); }
// An even kind such as 32 or 36 takes a register number in low; the odd kind above it, 33 or 37,
// takes low as an immediate value.
constexpr uint16_t alu(uint32_t kind, uint32_t sh, uint32_t low) { return enc(kind, sh, low); }
// The index is 10 bits wide and runs into the selector field, so all 1024 entries are reachable.
constexpr uint16_t rdrom_imm(uint32_t index) { return uint16_t(29u << 10 | (index & 0x3FF)); }
constexpr uint16_t ram_to_reg(uint32_t byte) { return enc(26, byte, 0); }   // RAM byte = data RAM[A]
constexpr uint16_t reg_to_ram(uint32_t byte) { return enc(58, byte, 0); }   // data RAM[A] = RAM byte

constexpr uint32_t kBase = 0x008000;  // program ROM base: LoROM offset 0

// Skips the heading line, then reads hexadecimal words until one fails to parse. An unreadable
// file gives an empty table.
std::vector<uint32_t> load_table() {
  std::ifstream f(std::string(KESTRUNE_SOURCE_DIR) + "/tests/snes/cx4/cx4_data_rom.txt");
  std::vector<uint32_t> out;
  std::string line;
  std::getline(f, line);  // header
  uint32_t v;
  while (f >> std::hex >> v) out.push_back(v);
  return out;
}

// Runs the chip on ROM and RAM buffers owned by the fixture. The chip works on those buffers
// directly, which is how put() can change a program after the chip was created, so neither vector
// may be reallocated while the chip exists.
class Cx4Chip : public testing::Test {
 protected:
  void SetUp() override {
    rom.assign(0x10000, 0);
    make(0);
  }
  void TearDown() override { cx4_destroy(chip); }
  void make(uint32_t ram_size) {
    // The old chip goes first, because it still refers to the cart_ram buffer that the next line
    // may reallocate.
    cx4_destroy(chip);
    cart_ram.assign(ram_size, 0);
    chip = cx4_create(rom.data(), uint32_t(rom.size()), ram_size ? cart_ram.data() : nullptr, ram_size);
    ASSERT_NE(chip, nullptr);
    cx4_synthesize_data_rom(chip);
    clock = 1000;
    cx4_sync(chip, clock);  // the first catch-up only records the time
  }
  // Also forgets a cached copy of that page: tests rewrite ROM between runs.
  void put(uint32_t page, std::vector<uint16_t> words) {
    // The chip executes from its cache and recognises a page by its ROM address. With the old tag
    // left in place it would run the previous program instead of the new words.
    for (uint32_t &tag : chip->ctl.page_tag)
      if (tag == kBase + page * 512) tag = kCx4NoTag;
    for (size_t i = 0; i < words.size(); i++) {
      // Words are stored low byte first, 256 to a page of 512 bytes.
      rom[page * 512 + 2 * i] = uint8_t(words[i]);
      rom[page * 512 + 2 * i + 1] = uint8_t(words[i] >> 8);
    }
  }
  void reg(uint16_t r7f, uint8_t v) { cx4_write(chip, r7f, v); }
  // Each register is 24 bits, low byte first: register 1 occupies $7F83 to $7F85.
  void set_gpr(int n, uint32_t v) {
    for (int k = 0; k < 3; k++) reg(uint16_t(0x7F80 + 3 * n + k), uint8_t(v >> (8 * k)));
  }
  uint32_t gpr(int n) {
    uint32_t v = 0;
    for (int k = 0; k < 3; k++) v |= uint32_t(cx4_read(chip, uint16_t(0x7F80 + 3 * n + k))) << (8 * k);
    return v;
  }
  // Starts the program at page 0 word pc the way a game does.
  void start(uint8_t pc = 0, uint16_t page = 0) {
    // Program base and page must be in place before the write to $7F4F, which sets the first word
    // and starts the run.
    reg(0x7F49, uint8_t(kBase));
    reg(0x7F4A, uint8_t(kBase >> 8));
    reg(0x7F4B, uint8_t(kBase >> 16));
    reg(0x7F4D, uint8_t(page));
    reg(0x7F4E, uint8_t(page >> 8));
    reg(0x7F4F, pc);
  }
  // Takes S-CPU master clocks, not chip cycles: 21477272 master clocks make 20000000 cycles. The
  // clock is absolute, so the chip runs for the difference since its last catch-up.
  void advance(uint64_t master) {
    clock += master;
    cx4_sync(chip, clock);
  }
  // Runs a program to its halt with plenty of time.
  void run(std::vector<uint16_t> words) {
    put(0, std::move(words));
    start();
    // About 372000 chip cycles. A program that loops forever is caught by the check below.
    advance(400000);
    ASSERT_TRUE(chip->ctl.halted);
  }
  // Cycles one instruction at PC costs.
  int64_t cost_of_next() {
    // pending is the cycle budget that execution draws down, so starting at zero leaves the
    // negated cost of one instruction.
    chip->pending = 0;
    cx4_execute(chip);
    return -chip->pending;
  }

  std::vector<uint8_t> rom, cart_ram;
  Cx4 *chip = nullptr;
  uint64_t clock = 0;
};

}  // namespace

TEST(Cx4DataRom, EveryEntryMatchesTheExactTable) {
  const std::vector<uint32_t> table = load_table();
  ASSERT_EQ(table.size(), 1024u);
  Cx4 *chip = cx4_create(nullptr, 0, nullptr, 0);
  cx4_synthesize_data_rom(chip);
  for (uint32_t i = 0; i < 1024; i++) EXPECT_EQ(chip->data_rom[i], table[i]) << "entry " << i;
  // Literal values guard against a mistake that the table file and the synthesis might share.
  const uint32_t known[][2] = {{3, 0x2AAAAA}, {256, 0}, {257, 0x100000}, {832, 0x10000}, {896, 0xFFFFFF}};
  for (auto &k : known) EXPECT_EQ(chip->data_rom[k[0]], k[1]) << "entry " << k[0];
  // The synthesized table counts as loaded firmware; no file is needed.
  EXPECT_EQ(cx4_firmware_loaded(chip), 1);
  cx4_destroy(chip);
}

TEST(Cx4DataRom, FileCrossCheckBySize) {
  const std::string dir = testsupport::make_temp_dir();
  const std::vector<uint32_t> table = load_table();
  auto write = [&](const std::string &name, size_t size, uint32_t patch_index) {
    // Bytes beyond the table stay 0xEE, which shows whether the extra byte of the longest file is
    // ignored.
    std::vector<uint8_t> bytes(size, 0xEE);
    // Writes whole entries only: with 3071 bytes the last entry would need offset 3071, so it is
    // left out.
    for (uint32_t i = 0; i < 1024 && 3 * i + 2 < size; i++)
      for (int k = 0; k < 3; k++) bytes[3 * i + k] = uint8_t(table[i] >> (8 * k));
    // Flips the lowest bit of one entry. Index 2000 lies past the table and leaves the file
    // unpatched.
    if (patch_index < 1024 && 3 * patch_index < size) bytes[3 * patch_index] ^= 1;
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(size));
    return path;
  };
  // decides is the expected return value: true when the file is long enough to compare, whether or
  // not it matches.
  struct Row {
    size_t size;
    uint32_t patch;
    bool decides;
    const char *says;
  } rows[] = {
      {3073, 2000, true, "VERIFIED bit-exact"},    // extra bytes ignored
      {3072, 700, true, "SYNTHESIS MISMATCH"},     // the file wins
      {3071, 2000, false, "is 3071 bytes, expected 3072"},
  };
  for (const Row &r : rows) {
    Cx4 *chip = cx4_create(nullptr, 0, nullptr, 0);
    cx4_synthesize_data_rom(chip);
    const std::string path = write("d.rom", r.size, r.patch);
    CaptureStderr();
    EXPECT_EQ(cx4_verify_against_file(chip, path.c_str()), r.decides) << r.size;
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find(r.says), std::string::npos) << err;
    // After a mismatch the chip must hold the file's entry 700, not the synthesized one. In the
    // other rows patch is never reached, so the whole table must be unchanged, even after the
    // short file.
    for (uint32_t i = 0; i < 1024; i++)
      ASSERT_EQ(chip->data_rom[i], r.patch == i ? table[i] ^ 1 : table[i]) << r.size << " entry " << i;
    cx4_destroy(chip);
  }
}

TEST_F(Cx4Chip, ProgramRunsFromStartRegisterAndHaltRaisesIrqThatClearRegisterDrops) {
  set_gpr(0, 0x123456);
  // Register 0x51 reads as the constant 0xFFFFFF, so adding it subtracts 1. The second part shifts
  // 0x40 to 0x4000 before subtracting the immediate 1.
  run({ld_a(R(0)), alu(32, kSh0, 0x51), st_a(R(1)), ldi_a(0x40), alu(37, kSh8, 0x01), st_a(R(2)), halt()});
  EXPECT_EQ(gpr(1), 0x123455u);   // + 0xFFFFFF wraps to - 1
  EXPECT_EQ(gpr(2), 0x003FFFu);   // (0x40 << 8) - 1
  EXPECT_EQ(cx4_irq_pending(chip), 1);
  EXPECT_EQ(cx4_read(chip, 0x7F5E) & 0x42, 0x02);  // halted, I set
  // Bit 0 of $7F51 is what drops and disables the interrupt; writing the register with the bit
  // clear must not acknowledge it.
  reg(0x7F51, 0x00);
  EXPECT_EQ(cx4_irq_pending(chip), 1) << "bit 0 clear keeps the line";
  reg(0x7F51, 0x01);
  EXPECT_EQ(cx4_irq_pending(chip), 0);
  EXPECT_EQ(cx4_read(chip, 0x7F5E) & 0x02, 0);
  // With the IRQ disabled the next halt raises nothing.
  run({halt()});
  EXPECT_EQ(cx4_irq_pending(chip), 0);
  Cx4RunEntry ring[4];
  // Two runs were started, so two entries come back although the buffer holds four. Start numbers
  // count from 0.
  ASSERT_EQ(cx4_run_ring_copy(chip, ring, 4), 2u);
  EXPECT_EQ(ring[1].start_number, 1u);
  EXPECT_EQ(ring[1].program_rom_base, kBase);
}

TEST_F(Cx4Chip, AluResultsAndFlags) {
  // Each op runs with A = a and register 1 = operand, then the result and flags are compared.
  // Subtraction sets C when there is no borrow: 5 - 5 gives C = 1, 0 - 1 gives C = 0. In the row
  // that shifts A by 16, 3 - 0x010000 wraps to 0xFF0003.
  struct Row {
    uint16_t op;
    uint32_t a, operand, want;
    uint8_t n, z, c, v;
  } rows[] = {
      {alu(32, kSh0, R(1)), 0x7FFFFF, 0x000001, 0x800000, 1, 0, 0, 1},  // add: signed overflow
      {alu(32, kSh0, R(1)), 0xFFFFFF, 0x000001, 0x000000, 0, 1, 1, 0},  // add: carry out
      {alu(32, kSh1, R(1)), 0x400000, 0x000001, 0x800001, 1, 0, 0, 0},  // A << 1 first
      {alu(36, kSh0, R(1)), 0x000000, 0x000001, 0xFFFFFF, 1, 0, 0, 0},  // A - op: borrow clears C
      {alu(36, kSh0, R(1)), 0x000005, 0x000005, 0x000000, 0, 1, 1, 0},
      {alu(36, kSh0, R(1)), 0x800000, 0x000001, 0x7FFFFF, 0, 0, 1, 1},  // signed overflow
      {alu(34, kSh0, R(1)), 0x000001, 0x000003, 0x000002, 0, 0, 1, 0},  // op - A
      {alu(34, kSh16, R(1)), 0x000001, 0x000003, 0xFF0003, 1, 0, 0, 0},  // op - (A << 16)
      {alu(46, kSh8, R(1)), 0x0000F0, 0x00000F, 0x00F00F, 0, 0, 0, 0},   // or
      {alu(44, kSh0, R(1)), 0x00F0F0, 0x000F0F, 0x000000, 0, 1, 0, 0},   // and
      {alu(42, kSh0, R(1)), 0xFF00FF, 0x0F0F0F, 0xF00FF0, 1, 0, 0, 0},   // xor
      {alu(40, kSh0, R(1)), 0xFF00FF, 0x0F0F0F, 0x0FF00F, 0, 0, 0, 0},   // xnor
      {alu(48, 0, R(1)), 0x800000, 4, 0x080000, 0, 0, 0, 0},             // logical right
      {alu(50, 0, R(1)), 0x800000, 4, 0xF80000, 1, 0, 0, 0},             // arithmetic right
      {alu(50, 0, R(1)), 0x800001, 24, 0xFFFFFF, 1, 0, 0, 0},            // by 24: the sign
      {alu(52, 0, R(1)), 0x000001, 1, 0x800000, 1, 0, 0, 0},             // rotate
      {alu(52, 0, R(1)), 0x123456, 24, 0x123456, 0, 0, 0, 0},            // rotate by 24: unchanged
      {alu(54, 0, R(1)), 0x000001, 23, 0x800000, 1, 0, 0, 0},            // left
      {alu(54, 0, R(1)), 0x000001, 25, 0x000001, 0, 0, 0, 0},            // above 24 counts as 0
      {alu(49, 0, 8), 0x123456, 0, 0x001234, 0, 0, 0, 0},                // immediate count
      {enc(22, 1, 0), 0x123480, 0, 0xFFFF80, 1, 0, 0, 0},                // sign-extend 8
      {enc(22, 2, 0), 0x128000, 0, 0xFF8000, 1, 0, 0, 0},                // sign-extend 16
      {enc(22, 2, 0), 0xFF7000, 0, 0x007000, 0, 0, 0, 0},
  };
  for (const Row &r : rows) {
    // Rows for operations that leave C or V alone expect 0, which would fail if a flag set by the
    // previous row were still there.
    chip->r.c = chip->r.v = 0;
    set_gpr(0, r.a);
    set_gpr(1, r.operand);
    // The flags are read after the halt, so this also relies on the store and the halt leaving
    // them unchanged.
    run({ld_a(R(0)), r.op, st_a(R(2)), halt()});
    EXPECT_EQ(gpr(2), r.want) << std::hex << r.op << " a=" << r.a << " op=" << r.operand;
    EXPECT_EQ(chip->r.n, r.n) << std::hex << r.op << " a=" << r.a;
    EXPECT_EQ(chip->r.z, r.z) << std::hex << r.op << " a=" << r.a;
    EXPECT_EQ(chip->r.c, r.c) << std::hex << r.op << " a=" << r.a;
    EXPECT_EQ(chip->r.v, r.v) << std::hex << r.op << " a=" << r.a;
  }
}

TEST_F(Cx4Chip, MultiplierDataRomAndDataRam) {
  set_gpr(0, 0xFFFFFE);  // -2
  set_gpr(1, 0x000300);
  set_gpr(3, 0x000010);
  set_gpr(10, 0xD00);
  // Register 0x02 reads the low half of the product, 0x01 the high half, and 0x08 the word last
  // read from data ROM. The immediate 0x80 times 0x10 gives 0x800; taken as signed it would give
  // 0xFFF800. The first data ROM read has its index in the instruction, the second takes it from
  // A.
  run({ld_a(R(0)), alu(38, 0, R(1)), enc(24, 0, 0x02), st_a(R(4)), enc(24, 0, 0x01), st_a(R(5)),
       ld_a(R(3)), alu(39, 0, 0x80), enc(24, 0, 0x02), st_a(R(6)),
       rdrom_imm(3), enc(24, 0, 0x08), st_a(R(7)),
       ldi_a(0x10), enc(28, 0, 0), enc(24, 0, 0x08), st_a(R(8)), halt()});
  EXPECT_EQ(gpr(4), 0xFFFA00u);  // -0x600, low 24 bits
  EXPECT_EQ(gpr(5), 0xFFFFFFu);  // the sign in the high half
  EXPECT_EQ(gpr(6), 0x000800u);  // immediate taken unsigned
  EXPECT_EQ(gpr(7), 0x2AAAAAu);
  EXPECT_EQ(gpr(8), chip->data_rom[0x10]);
  // One hit each for index 3 and index 0x10, which also form the range reported below.
  EXPECT_EQ(cx4_rdrom_hits(chip), 2u);
  EXPECT_EQ(cx4_rdrom_distinct(chip), 2u);
  uint32_t lo, hi;
  cx4_rdrom_index_range(chip, &lo, &hi);
  EXPECT_EQ(lo, 3u);
  EXPECT_EQ(hi, 0x10u);

  // RAM register bytes in and out of data RAM; addresses past 3 KiB fold down by 1 KiB.
  struct Seen {
    int32_t code;
    uint32_t offset, byte, value;
    bool operator==(const Seen &) const = default;
  };
  std::vector<Seen> seen;
  // The observer receives the vector through its user pointer, so seen must outlive the writes
  // that follow.
  cx4_set_ram_write_observer(
      chip, [](void *u, int32_t code, uint32_t offset, uint32_t byte, uint32_t value) {
        static_cast<std::vector<Seen> *>(u)->push_back({code, offset, byte, value});
      },
      &seen);
  cx4_write(chip, 0x6010, 0xAB);
  cx4_write(chip, 0x6811, 0xCD);
  // Reads 0xAB from 0x010 and 0xCD from (0x08 << 8) + 0x11 = 0x811, building 0xCDAB in the RAM
  // register. Byte 1 then goes to 0x020, and byte 0 to the address in register 10, 0xD00, which
  // was set before the first program.
  run({ldi_a(0x10), ram_to_reg(0), ldi_a(0x08), alu(33, kSh8, 0x11), ram_to_reg(1),
       ldi_a(0x20), reg_to_ram(1), enc(24, 0, 0x0C), st_a(R(9)),
       ld_a(R(10)), reg_to_ram(0), halt()});
  EXPECT_EQ(gpr(9), 0x00CDABu);
  EXPECT_EQ(cx4_read(chip, 0x6020), 0xCD);
  EXPECT_EQ(cx4_read(chip, 0x6C00 - 0x400 + 0x100), 0xAB) << "data RAM at 0xD00 folds to 0x900";
  // S-CPU writes carry no code address; the chip's carry the instruction's ROM address and the whole register.
  const std::vector<Seen> want = {{-1, 0x010, 0, 0xAB},
                                  {-1, 0x811, 0, 0xCD},
                                  {int32_t(kBase + 2 * 6), 0x020, 1, 0xCDAB},
                                  {int32_t(kBase + 2 * 10), 0x900, 0, 0xCDAB}};
  EXPECT_EQ(seen, want);
}

TEST_F(Cx4Chip, CallsReturnsSkipsAndConditionalJumps) {
  // The call at word 0 runs words 6 and 7 and returns to word 1 with A = 7. The jump at word 4 is
  // taken because 0 minus the zero constant sets Z. The halts at words 5 and 8 stop a run that
  // misses the jump or the return, leaving register 1 without its 2.
  run({call(6), st_a(R(0)), ldi_a(0), alu(36, kSh0, 0x50), jz(9), halt(),
       ldi_a(7), ret(), halt(),
       ldi_a(1), alu(36, kSh0, 0x50), skip(2, true), ldi_a(2), skip(2, false), ldi_a(3), st_a(R(1)), halt()});
  EXPECT_EQ(gpr(0), 7u);
  // A == 1 (Z clear): the first skip does not skip, the second does.
  EXPECT_EQ(gpr(1), 2u);
}

TEST_F(Cx4Chip, InstructionCostsByTable) {
  struct Row {
    const char *what;
    std::vector<uint16_t> words;
    int64_t cycles;
  } rows[] = {
      {"plain", {nop()}, 1},
      {"jump taken", {jmp(5)}, 3},
      {"jump not taken", {jz(5)}, 1},
      {"call", {call(5)}, 3},
      {"skip taken", {skip(2, false)}, 2},
      {"skip not taken", {skip(2, true)}, 1},
      {"return", {ret()}, 3},
      {"wait without a bus access", {wait()}, 1},
  };
  for (const Row &r : rows) {
    put(0, r.words);
    start();
    // Fixes the outcome of the conditional rows: with Z clear, jz is not taken, skip(2, false)
    // skips and skip(2, true) does not.
    chip->r.z = 0;
    chip->pending = 0;
    // Loads the page by hand so that its 1024 cycles are measured apart from the instruction.
    cx4_cache(chip);
    ASSERT_EQ(chip->pending, -1024) << "the page comes in first: 256 words at ROM wait 3 + 1";
    EXPECT_EQ(cost_of_next(), r.cycles) << r.what;
    // These rows contain no halt, so the chip is stopped by hand before the next program is
    // started.
    chip->ctl.halted = 1;
  }
  // A bus read of MAR started by reading register 0x2E completes after ROM
  // wait + 1 cycles; "wait" lets the rest pass at once.
  rom[0x1234] = 0x5A;
  // LoROM address $00:9234 is ROM offset 0x1234, where the test byte was placed.
  set_gpr(0, 0x009234);
  put(0, {ld_mar(R(0)), ld_a(0x2E), wait(), st_mdr(R(1)), halt()});
  start();
  cx4_cache(chip);
  // Executes the load of MAR, so the next measurement covers the instruction that starts the bus
  // read.
  cx4_execute(chip);
  EXPECT_EQ(cost_of_next(), 1);
  EXPECT_TRUE(cx4_owns_bus(chip));
  // ROM wait 3 + 1. The read runs on while the chip continues, which is why starting it costs only
  // one cycle.
  EXPECT_EQ(chip->ctl.bus_countdown, 4);
  EXPECT_EQ(cost_of_next(), 1 + 3) << "wait: 1 for itself, the 3 left of the countdown";
  EXPECT_FALSE(cx4_owns_bus(chip));
  advance(1000);
  EXPECT_EQ(gpr(1), 0x5Au);
}

TEST_F(Cx4Chip, CacheLoadPagesLocksAndVectorOverride) {
  // Fills the vector area with a different value per byte. A vector fetch uses the low six bits of
  // its address on top of $7F40: $FFEA maps to $7F6A, which holds 0xAA.
  for (int k = 0; k < 32; k++) reg(uint16_t(0x7F60 + k), uint8_t(0xA0 + k));
  put(1, {ldi_a(0x11), st_a(R(0)), halt()});
  reg(0x7F49, uint8_t(kBase));
  reg(0x7F4A, uint8_t(kBase >> 8));
  reg(0x7F4D, 1);
  // This write requests a page load without starting a program, so the chip owns the bus although
  // it runs no code.
  reg(0x7F48, 0);
  EXPECT_TRUE(cx4_owns_bus(chip));
  EXPECT_EQ(cx4_read(chip, 0x7F5E) & 0xC0, 0xC0);
  EXPECT_EQ(cx4_read_vector_override(chip, 0xFFEA), 0xAA);
  EXPECT_EQ(cx4_read_vector_override(chip, 0xFFC1), 0x00) << "$7F41: DMA source";
  // 2000 master clocks are about 1860 cycles, enough for the 1024 that a page costs.
  advance(2000);
  EXPECT_FALSE(cx4_owns_bus(chip));
  // The tag is the page's ROM address: base plus one page of 512 bytes.
  EXPECT_EQ(chip->ctl.page_tag[1], kBase + 512);
  EXPECT_EQ(chip->cache[1][0], ldi_a(0x11));

  // Both pages locked: a start on an uncached page halts at once.
  reg(0x7F4C, 3);
  EXPECT_EQ(cx4_read(chip, 0x7F4C), 3);
  put(2, {ldi_a(0x22), st_a(R(0)), halt()});
  start(0, 2);
  advance(2000);
  // Register 0 must still be zero; a 0x22 would mean the uncached program ran.
  EXPECT_EQ(gpr(0), 0u);
  EXPECT_TRUE(chip->ctl.halted);
  // The locked page that holds the program still serves it.
  start(0, 1);
  advance(2000);
  EXPECT_EQ(gpr(0), 0x11u);

  // Running off page 0 continues in page 1 at P; with page 1 locked the last word still runs, then the chip halts.
  reg(0x7F4C, 0);
  // Fills all 256 words so that execution runs off the end. Word 0 sets P to 3, the ROM page to
  // continue in, and its first word stores the 0x33 loaded by the last word here.
  std::vector<uint16_t> tail(256, nop());
  tail[0] = ldi_p(3);
  tail[255] = ldi_a(0x33);
  put(4, tail);
  put(3, {st_a(R(1)), halt()});
  start(0, 4);
  advance(20000);
  EXPECT_EQ(gpr(1), 0x33u);
  // Clears the 0x33 of the first run, which would otherwise hide whether page 3 ran again.
  set_gpr(1, 0);
  reg(0x7F4C, 2);
  // Forgets both pages, so page 4 has to be loaded once more and only cache page 0 is free to take
  // it.
  chip->ctl.page_tag[0] = chip->ctl.page_tag[1] = kCx4NoTag;
  start(0, 4);
  advance(20000);
  // A shows that the last word ran; register 1 still zero shows that page 3 did not.
  EXPECT_EQ(chip->r.a, 0x33u);
  EXPECT_EQ(gpr(1), 0u);
  EXPECT_TRUE(chip->ctl.halted);
}

// A cartridge ROM or RAM access costs wait 3 + 1 cycles and a data RAM access 1, so a byte from
// ROM to data RAM costs 5. A transfer with source and target on the same external memory locks the
// chip and costs nothing. Row order matters: the third row sends on the bytes that the first put
// at $6100.
TEST_F(Cx4Chip, DmaByTable) {
  make(0x8000);
  for (int i = 0; i < 16; i++) rom[0x3000 + i] = uint8_t(0x40 + i);
  cart_ram[0x10] = 0x99;
  struct Row {
    const char *what;
    uint32_t source, target, length;
    int64_t cycles;   // bus costs, ROM and RAM wait 3
    bool locks;
  } rows[] = {
      {"ROM to data RAM", 0x00B000, 0x006100, 16, 16 * (4 + 1), false},
      {"cartridge RAM to data RAM", 0x700010, 0x006200, 1, 4 + 1, false},
      {"data RAM to cartridge RAM", 0x006100, 0x700020, 4, 4 * (1 + 4), false},
      {"ROM to ROM", 0x00B000, 0x00C000, 4, 0, true},
      {"cartridge RAM to itself", 0x700000, 0x700100, 4, 0, true},
  };
  for (const Row &r : rows) {
    for (int k = 0; k < 3; k++) reg(uint16_t(0x7F40 + k), uint8_t(r.source >> (8 * k)));
    reg(0x7F43, uint8_t(r.length));
    reg(0x7F44, uint8_t(r.length >> 8));
    reg(0x7F45, uint8_t(r.target));
    reg(0x7F46, uint8_t(r.target >> 8));
    // The highest target byte starts the transfer, so source and length have to be written before
    // it.
    reg(0x7F47, uint8_t(r.target >> 16));
    ASSERT_TRUE(cx4_owns_bus(chip)) << r.what;
    // Calls the transfer directly with an empty budget, which leaves exactly its cost in pending.
    chip->pending = 0;
    cx4_dma(chip);
    EXPECT_EQ(-chip->pending, r.cycles) << r.what;
    EXPECT_EQ(cx4_locked(chip), r.locks) << r.what;
    EXPECT_EQ(cx4_owns_bus(chip), r.locks) << r.what << ": the request stays while locked";
    if (r.locks) {
      reg(0x7F53, 0);  // unlock
      EXPECT_EQ(cx4_locked(chip), 0);
      // The unlock leaves the request standing, so it is cleared by hand before the next row sets
      // up its own.
      chip->ctl.dma_running = 0;
    }
  }
  for (int i = 0; i < 16; i++) EXPECT_EQ(cx4_read(chip, uint16_t(0x6100 + i)), 0x40 + i);
  EXPECT_EQ(cx4_read(chip, 0x6200), 0x99);
  // The fourth byte of the third row's copy, 0x43 from $6103.
  EXPECT_EQ(cart_ram[0x23], 0x43);

  // $7F47 while the chip runs keeps the target and starts nothing.
  put(0, {jmp(0)});
  start();
  advance(1000);
  reg(0x7F47, 0x12);
  EXPECT_EQ(cx4_read(chip, 0x7F47), 0x12);
  EXPECT_FALSE(cx4_owns_bus(chip));
}

TEST_F(Cx4Chip, CartridgeRamWithoutRamReadsZero) {
  // A nonzero byte at the target shows that the transfer really writes a zero and does not merely
  // leave the place alone. The fixture's default chip has no cartridge RAM.
  chip->data_ram[0x300] = 0x77;
  for (int k = 0; k < 3; k++) reg(uint16_t(0x7F40 + k), uint8_t(0x700000 >> (8 * k)));
  reg(0x7F43, 1);
  reg(0x7F45, 0x00);
  reg(0x7F46, 0x63);
  reg(0x7F47, 0x00);
  advance(1000);
  EXPECT_EQ(cx4_read(chip, 0x6300), 0);
}

TEST_F(Cx4Chip, ClockConvertsExactlyWhateverTheSplit) {
  // 253 one-cycle words and a taken jump: 256 cycles and 254 instructions a lap.
  std::vector<uint16_t> lap(254, nop());
  // The jump costs 3 cycles, bringing 253 to 256 and returning to the start.
  lap[253] = jmp(0);
  put(0, lap);
  start();
  advance(0);
  chip->pending = 0;
  cx4_cache(chip);
  const int64_t load = -chip->pending;
  // Discards the cost of the page load, so the whole time that follows goes into laps.
  chip->pending = 0;
  ASSERT_EQ(load, 1024);
  uint64_t step = 7;
  uint64_t done = 0;
  // Feeds exactly 21477272 master clocks in uneven steps of at most 100003. Rounding in any step
  // would add up over the run.
  while (done < 21477272) {
    const uint64_t n = std::min<uint64_t>(step, 21477272 - done);
    advance(n);
    done += n;
    step = step * 3 % 100003 + 1;
  }
  // The total converts to exactly 20000000 cycles, so no fraction is left over. That is 78125 full
  // laps of 254 instructions.
  EXPECT_EQ(chip->remainder, 0u);
  EXPECT_EQ(cx4_instructions_executed(chip), uint64_t(20000000 / 256) * 254);
  // A catch-up to an earlier time records it and runs nothing.
  const uint64_t before = cx4_instructions_executed(chip);
  cx4_sync(chip, clock - 5000);
  EXPECT_EQ(cx4_instructions_executed(chip), before);
  EXPECT_EQ(chip->last_clock, clock - 5000);
}

TEST_F(Cx4Chip, ResetChipStartsItsClockAtTheFirstCatchUp) {
  put(0, {jmp(0)});
  cx4_reset(chip);
  start();
  // If this first catch-up counted as elapsed time, the chip would have 50 billion master clocks
  // to work through.
  cx4_sync(chip, 50000000000ull);  // the machine has run for minutes
  EXPECT_EQ(cx4_instructions_executed(chip), 0u);
  // About a thousandth of a second, or 20000 cycles. After the page load, the 3-cycle jumps fit
  // only some 6300 times, well under the limit below.
  cx4_sync(chip, 50000000000ull + 21477272 / 1000);
  EXPECT_GT(cx4_instructions_executed(chip), 0u);
  EXPECT_LT(cx4_instructions_executed(chip), 20000u);
}

TEST_F(Cx4Chip, SuspendAndStatusBits) {
  put(0, {jmp(0)});
  start();
  advance(1000);
  // Bit 6 reports a running chip and bit 0 a suspended one.
  EXPECT_EQ(cx4_read(chip, 0x7F5E) & 0x41, 0x40);
  reg(0x7F57, 0);  // suspend for 64 cycles
  EXPECT_EQ(cx4_read(chip, 0x7F5E) & 0x01, 1);
  const uint64_t before = cx4_instructions_executed(chip);
  chip->pending = 0;
  // Just one cycle past the 64, so at most a single jump can start before the count is compared.
  advance(70);  // 65 cycles
  EXPECT_EQ(chip->ctl.suspended, 0);
  EXPECT_LT(cx4_instructions_executed(chip) - before, 2u);
  // This suspension has no end of its own: nothing runs in about 93000 cycles, until the write to
  // $7F5D resumes the chip.
  reg(0x7F55, 0);
  advance(100000);
  EXPECT_LT(cx4_instructions_executed(chip) - before, 2u);
  reg(0x7F5D, 0);
  advance(1000);
  EXPECT_GT(cx4_instructions_executed(chip) - before, 100u);
  EXPECT_EQ(cx4_read(chip, 0x7F58), 0);
  reg(0x7F50, 0x25);
  EXPECT_EQ(cx4_read(chip, 0x7F50), 0x25);
}

TEST_F(Cx4Chip, StateRoundTripsByteForByte) {
  make(0x2000);
  std::vector<uint16_t> prog;
  // Loads, an addition, a data RAM write and a jump keep registers, flags and memory changing, so
  // the state is saved in mid-program.
  for (int i = 0; i < 40; i++) prog.push_back(ldi_a(uint8_t(i * 7)));
  prog.push_back(alu(32, kSh8, 0x51));
  prog.push_back(reg_to_ram(1));
  prog.push_back(jmp(0));
  put(0, prog);
  start();
  advance(12345);
  // The first pass has no buffer and only advances position, which gives the size for the second,
  // real pass.
  auto save = [](Cx4 *c) {
    MemorySaveLoadStream m;
    memory_stream_open(&m, nullptr, 0, true);
    cx4_saveload(c, &m.base);
    cx4_saveload_clock(c, &m.base);
    std::vector<uint8_t> buf(m.position);
    memory_stream_open(&m, buf.data(), buf.size(), true);
    cx4_saveload(c, &m.base);
    cx4_saveload_clock(c, &m.base);
    return buf;
  };
  std::vector<uint8_t> a = save(chip);
  // Pins the layout to 4345 bytes. The 8 KiB of cartridge RAM are not part of it, so the second
  // chip below is given the same buffer.
  EXPECT_EQ(a.size(), 1024u + 3072 + 112 + 84 + 32 + 1 + 8 + 4 + 8);
  Cx4 *other = cx4_create(rom.data(), uint32_t(rom.size()), cart_ram.data(), uint32_t(cart_ram.size()));
  cx4_synthesize_data_rom(other);
  MemorySaveLoadStream m;
  memory_stream_open(&m, a.data(), a.size(), false);
  cx4_saveload(other, &m.base);
  cx4_saveload_clock(other, &m.base);
  // Saving again right after loading must give the same bytes, so nothing saved is lost or altered
  // on the way in.
  EXPECT_EQ(save(other), a);
  advance(54321);
  // Both chips run to the same absolute time. The restored chip continues from its loaded clock,
  // and a piece of state missing from the save could make the two differ here even though the
  // first comparison passed.
  cx4_sync(other, clock);
  EXPECT_EQ(save(other), save(chip));
  cx4_destroy(other);
}
