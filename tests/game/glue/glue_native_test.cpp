// The NMI-wait poll, the stock ROM test that gates the native shortcuts, and
// the plain present with its bitmap dumps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/glue/glue.h"
#include "host/services/hash/hash.h"
#include "runtime/bridge/hooks.h"
#include "runtime/interp/interp816.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "support/test_support.h"

namespace {

// A bus that answers every read from a table and logs the addresses.
struct PollBus {
  std::vector<uint32_t> reads;
  uint8_t rdnmi = 0;
};
uint8_t poll_read(void *mem, uint32_t adr) {
  auto *bus = static_cast<PollBus *>(mem);
  bus->reads.push_back(adr);
  // The code bytes read as $EA (NOP), not as the poll's real instructions, so a step that succeeds
  // has recognised its place by bank and PC, not by opcode.
  return adr == 0x804210 ? bus->rdnmi : 0xEA;
}

Interp816Cpu poll_cpu(PollBus *bus, uint8_t bank, uint16_t pc) {
  Interp816Cpu cpu{};
  cpu.mem = bus;
  cpu.read = poll_read;
  cpu.K = bank;
  cpu.PC = pc;
  // Zero initialisation leaves E at 0, so this is native mode with an 8-bit accumulator. The $12
  // in the high byte of A shows whether a load spills beyond the low byte.
  cpu.M = 1;
  cpu.A = 0x1200;
  return cpu;
}

TEST(NativePoll, LoadReadsLikeTheInstruction) {
  struct Case {
    uint8_t rdnmi;
    uint8_t z, n;
  };
  const Case kCases[] = {{0x00, 1, 0}, {0x42, 0, 0}, {0x82, 0, 1}};
  for (const Case &c : kCases) {
    PollBus bus;
    bus.rdnmi = c.rdnmi;
    Interp816Cpu cpu = poll_cpu(&bus, 0x82, 0x804D);
    EXPECT_EQ(QelNativePollStep(&cpu), 5);
    // Four instruction bytes and one data byte make the five cycles of a long absolute LDA, and
    // the PC moves by four, from $804D to $8051.
    EXPECT_EQ(bus.reads, (std::vector<uint32_t>{0x82804D, 0x82804E, 0x82804F, 0x828050, 0x804210}));
    EXPECT_EQ(cpu.PC, 0x8051);
    EXPECT_EQ(cpu.A, 0x1200 | c.rdnmi) << "only the low byte changes";
    EXPECT_EQ(cpu.Z, c.z);
    EXPECT_EQ(cpu.N, c.n);
  }
}

TEST(NativePoll, BranchLoopsUntilTheNmiFlag) {
  PollBus bus;
  Interp816Cpu cpu = poll_cpu(&bus, 0x02, 0x8051);
  cpu.N = 1;
  // A set N ends the wait: the branch falls through in two cycles. With N clear it is taken, costs
  // a third cycle and returns to the load at $804D.
  EXPECT_EQ(QelNativePollStep(&cpu), 2);
  EXPECT_EQ(cpu.PC, 0x8053);
  EXPECT_EQ(bus.reads, (std::vector<uint32_t>{0x028051, 0x028052}));
  cpu = poll_cpu(&bus, 0x42, 0x8051);
  cpu.N = 0;
  EXPECT_EQ(QelNativePollStep(&cpu), 3);
  EXPECT_EQ(cpu.PC, 0x804D);
}

TEST(NativePoll, DeclinesOutsideItsLoop) {
  PollBus bus;
  struct Case {
    const char *name;
    void (*spoil)(Interp816Cpu &);
  };
  // Each row breaks one condition of an otherwise identical CPU. Declining must leave the bus
  // alone, because on the console a read of $4210 clears the NMI flag, and a later read by the
  // instruction itself would then miss it.
  const Case kCases[] = {
      {"emulation mode", [](Interp816Cpu &c) { c.E = 1; }},
      {"16-bit accumulator", [](Interp816Cpu &c) { c.M = 0; }},
      {"bank $03", [](Interp816Cpu &c) { c.K = 0x03; }},
      {"another pc", [](Interp816Cpu &c) { c.PC = 0x804E; }},
      {"no read callback", [](Interp816Cpu &c) { c.read = nullptr; }},
  };
  for (const Case &c : kCases) {
    Interp816Cpu cpu = poll_cpu(&bus, 0xC2, 0x804D);
    c.spoil(cpu);
    bus.reads.clear();
    EXPECT_EQ(QelNativePollStep(&cpu), 0) << c.name;
    EXPECT_TRUE(bus.reads.empty()) << c.name;
  }
}

class StockRom : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = snes_init(ram_.data());
    ASSERT_NE(machine_, nullptr);
    saved_ = g_snes;
    g_snes = machine_;
    image_.resize(kStockRomBytes);
    // The shift changes the value from one 2048-byte block to the next; without it the pattern
    // would repeat every 256 bytes.
    for (size_t i = 0; i < image_.size(); i++) image_[i] = uint8_t(i * 7 + (i >> 11));
    uint8_t d[32];
    sha256_compute(image_.data(), image_.size(), d);
    // Each call writes two digits and a terminator that the next call overwrites; the last one
    // lands in hex_[64].
    for (int i = 0; i < 32; i++) std::snprintf(hex_ + 2 * i, 3, "%02x", d[i]);
  }
  void TearDown() override {
    // The global is put back before the machine it pointed to is freed.
    g_snes = saved_;
    snes_free(machine_);
  }
  bool load(uint8_t type, const std::vector<uint8_t> &image) {
    return cart_load(machine_->cart, type, image.data(), uint32_t(image.size()), 0);
  }

  std::vector<uint8_t> ram_ = std::vector<uint8_t>(kSnesWramSize);
  Snes *machine_ = nullptr;
  Snes *saved_ = nullptr;
  std::vector<uint8_t> image_;
  char hex_[65] = {};
};

TEST_F(StockRom, OnlyTheExactHiRomDumpIsStock) {
  ASSERT_TRUE(load(kCartHiRom, image_));
  EXPECT_TRUE(QelRomIsStock(hex_));
  EXPECT_FALSE(QelRomIsStock(""));
  EXPECT_FALSE(QelRomIsStock(nullptr));

  std::vector<uint8_t> patched = image_;
  patched[0x123456] ^= 1;
  ASSERT_TRUE(load(kCartHiRom, patched));
  EXPECT_FALSE(QelRomIsStock(hex_)) << "one byte differs";

  ASSERT_TRUE(load(kCartLoRom, image_));
  // The bytes and their digest are unchanged here, so the mapping has to be checked on its own.
  EXPECT_FALSE(QelRomIsStock(hex_)) << "mapped as LoROM";

  std::vector<uint8_t> longer = image_;
  longer.push_back(0);
  ASSERT_TRUE(load(kCartHiRom, longer));
  EXPECT_FALSE(QelRomIsStock(hex_)) << "a longer dump";
}

TEST_F(StockRom, AnotherRomGetsNoPollAndNoContinuations) {
  // This made-up image matches hex_ but not the ROM the shortcuts are built for, so both
  // initialisers must leave them off.
  ASSERT_TRUE(load(kCartHiRom, image_));
  QelNativePollInitialize();
  EXPECT_EQ(interp_bridge_native_rdnmi_poll_count(), 0);
  QelNativeContinuationsInitialize();
  EXPECT_FALSE(QelNativeContinuationsNmiEnabled());
}

class Present : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    // The presenter keeps state between calls, so each test starts it afresh; TearDown removes the
    // variables before its own reset.
    RtlWidescreenPresentResetForTesting();
  }
  void TearDown() override {
    for (const char *n : {"KESTRUNE_FRAME_BMP", "KESTRUNE_FRAME_BMP_FRAME", "KESTRUNE_FRAME_BMP_DIR",
                          "KESTRUNE_FRAME_BMP_START", "KESTRUNE_FRAME_BMP_STEP", "KESTRUNE_FRAME_BMP_END"})
      unsetenv(n);
    RtlWidescreenPresentResetForTesting();
    snes_frame_counter = 0;
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_;
};

TEST_F(Present, CopiesRowsIntoAWiderSurface) {
  const uint32_t picture[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
  std::vector<uint32_t> surface(5 * 2, 0xDEAD);
  RtlWidescreenPresent(surface.data(), 5 * 4, picture, 3, 2);
  EXPECT_EQ(surface, (std::vector<uint32_t>{1, 2, 3, 0xDEAD, 0xDEAD, 4, 5, 6, 0xDEAD, 0xDEAD}));
}

TEST_F(Present, NumberedDumpsFollowStartStepAndEnd) {
  setenv("KESTRUNE_FRAME_BMP_DIR", dir_.c_str(), 1);
  setenv("KESTRUNE_FRAME_BMP_START", "2", 1);
  setenv("KESTRUNE_FRAME_BMP_STEP", "3", 1);
  setenv("KESTRUNE_FRAME_BMP_END", "8", 1);
  const uint32_t picture[4] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};
  uint32_t surface[4];
  for (uint32_t frame = 0; frame <= 12; frame++) {
    snes_frame_counter = frame;
    RtlWidescreenPresent(surface, 8, picture, 2, 2);
  }
  // Start 2 and step 3 give 2, 5 and 8. Of the frames checked for no file, 0 comes before the
  // start, 3 is off the step and 11 is past the end.
  for (int n : {2, 5, 8}) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame_%06d.bmp", n);
    const std::vector<uint8_t> bmp = testsupport::read_file(dir_ + name);
    ASSERT_EQ(bmp.size(), 54u + 16u) << name;
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(bmp[2], 70);  // file size
    EXPECT_EQ(bmp[10], 54);  // data offset
    EXPECT_EQ(bmp[18], 2);   // width
    int32_t height;
    std::memcpy(&height, bmp.data() + 22, 4);
    // A negative height stores the top row first, so the pixel data can be compared with picture
    // as it stands.
    EXPECT_EQ(height, -2) << "top-down";
    EXPECT_EQ(bmp[28], 32);
    EXPECT_EQ(std::memcmp(bmp.data() + 54, picture, 16), 0);
  }
  for (int n : {0, 3, 11}) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame_%06d.bmp", n);
    EXPECT_TRUE(testsupport::read_file(dir_ + name).empty()) << name;
  }
}

TEST_F(Present, SingleDumpAtAFrame) {
  const std::string file = dir_ + "/one.bmp";
  setenv("KESTRUNE_FRAME_BMP", file.c_str(), 1);
  setenv("KESTRUNE_FRAME_BMP_FRAME", "4", 1);
  uint32_t picture[1] = {7}, surface[1];
  snes_frame_counter = 3;
  RtlWidescreenPresent(surface, 4, picture, 1, 1);
  EXPECT_TRUE(testsupport::read_file(file).empty());
  // Frame 4 itself is never presented; the first present past it writes the file, 54 bytes of
  // headers and one pixel.
  snes_frame_counter = 5;
  RtlWidescreenPresent(surface, 4, picture, 1, 1);
  EXPECT_EQ(testsupport::read_file(file).size(), 58u);
  std::remove(file.c_str());
  snes_frame_counter = 6;
  RtlWidescreenPresent(surface, 4, picture, 1, 1);
  EXPECT_TRUE(testsupport::read_file(file).empty()) << "written once";
}

}  // namespace
