// The DSP-1's command-level engine (dormant unless its flag is set): the
// exchange of command, parameters and results with its busy time, refusals
// with the access ring, commands worked out by hand, and its saved state.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/state/state_stream.h"
#include "snes/dsp1/dsp1_chip.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Drives the engine as a CPU would: address 0 carries data bytes, address 1 returns the status,
// and time passes only when a test calls later(). The helpers all act on the chip and clock
// members, so a test that swaps in another chip can go on using them.
class Dsp1Hle : public testing::Test {
 protected:
  void SetUp() override {
    chip = dsp1_create();
    chip->hle = 1;
    dsp1_reset(chip);
    dsp1_sync(chip, clock);
  }
  void TearDown() override { dsp1_destroy(chip); }
  // The default pause outlasts the busy time of the commands run here, which is why the helpers
  // can expect RQM straight after it.
  void later(uint64_t master = 2000) {
    clock += master;
    dsp1_sync(chip, clock);
  }
  bool rqm() { return dsp1_read(chip, 1) & 0x80; }
  // The low byte goes first, and both bytes are sent at the same clock value.
  void word(uint16_t w) {
    dsp1_write(chip, 0, uint8_t(w));
    dsp1_write(chip, 0, uint8_t(w >> 8));
  }
  // Sends a command with a pause before every transfer, then reads `out` words.
  std::vector<uint16_t> command(uint8_t c, std::vector<uint16_t> params, int out) {
    later();
    dsp1_write(chip, 0, c);
    for (uint16_t p : params) {
      later();
      EXPECT_TRUE(rqm());
      word(p);
    }
    // With out at 0 this returns right after the last parameter, which suits commands expected to
    // be refused.
    return results(out);
  }
  std::vector<uint16_t> results(int out) {
    std::vector<uint16_t> r;
    for (int i = 0; i < out; i++) {
      later();
      EXPECT_TRUE(rqm()) << "result " << i;
      // The low byte is read in its own statement because each read consumes a byte and the
      // operands of | have no fixed order of evaluation.
      const uint8_t lo = dsp1_read(chip, 0);
      r.push_back(uint16_t(lo | dsp1_read(chip, 0) << 8));
    }
    return r;
  }

  // A write among the results stops the raster command after its last word.
  void stop_raster() {
    // A raster line has four result words. The write and the read below use up the two bytes of
    // the first, and the three words written afterwards use up the rest.
    later();
    dsp1_write(chip, 0, 0);  // consumes the first byte
    EXPECT_EQ(dsp1_read(chip, 1) & 0x80, 0x80);
    dsp1_read(chip, 0);
    for (int i = 0; i < 3; i++) word(0);
    later();
  }

  Dsp1 *chip = nullptr;
  uint64_t clock = 1000;
};

}  // namespace

// Values are fractions of 32768. Multiply gives 0x4000 x 0x2000 >> 15 = 0x1000. Rotating by 0
// gives 0x3FFF rather than 0x4000, as a factor of 0x7FFF falls just short of 1. The sum of squares
// is doubled and returned low word first: 2 x (2^28 + 2^28) = 0x40000000. Range subtracts the last
// square: (2^28 - 2^26) >> 15 = 0x1800.
TEST_F(Dsp1Hle, CommandsWorkedOutByHand) {
  // An inverse comes back as a fraction and a power of two: for 0.75, 0x5556 is about 0.6667, and
  // times 2^1 that is 1.3333. For -0.5, 0xC000 is -0.5, and times 2^2 that is -2.
  struct Row {
    const char *what;
    uint8_t command;
    std::vector<uint16_t> params, want;
  } rows[] = {
      {"multiply", 0x00, {0x4000, 0x2000}, {0x1000}},
      {"multiply, negative", 0x00, {0xC000, 0x4000}, {0xE000}},
      {"multiply, bit 0 set", 0x20, {0x4000, 0x2000}, {0x1001}},
      {"rotate by 0", 0x04, {0x0000, 0x4000}, {0x0000, 0x3FFF}},
      {"rotate by a quarter turn", 0x04, {0x4000, 0x4000}, {0x3FFF, 0x0000}},
      {"sum of squares", 0x08, {0x4000, 0x4000, 0x0000}, {0x0000, 0x4000}},
      {"range", 0x18, {0x4000, 0x0000, 0x0000, 0x2000}, {0x1800}},
      {"inverse of 0.75", 0x10, {0x6000, 0x0000}, {0x5556, 0x0001}},
      {"inverse of 0.5", 0x10, {0x4000, 0x0000}, {0x7FFF, 0x0001}},
      {"inverse of -0.5", 0x10, {0xC000, 0x0000}, {0xC000, 0x0002}},
      {"inverse of 0.25", 0x10, {0x2000, 0x0000}, {0x7FFF, 0x0002}},
      {"inverse of 0", 0x10, {0x0000, 0x0005}, {0x7FFF, 47}},
      {"distance of 0.5", 0x28, {0x4000, 0x0000, 0x0000}, {0x3FFF}},
      {"distance of 0", 0x28, {0x0000, 0x0000, 0x0000}, {0x0000}},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(command(r.command, r.params, int(r.want.size())), r.want) << r.what;
    later();
    EXPECT_TRUE(rqm()) << r.what << ": ready for the next command";
    EXPECT_EQ(dsp1_read(chip, 1) & 0x04, 0x04) << r.what << ": back to 8-bit transfers";
  }
  // Five rows of the table use command 0x10.
  EXPECT_EQ(dsp1_command_count(chip, 0x10), 5u);
  EXPECT_FALSE(dsp1_hle_failed(chip));
}

TEST_F(Dsp1Hle, BusyTimeHoldsRqmAndBackToBackAccessesCountSixCycles) {
  EXPECT_TRUE(rqm()) << "reset leaves the engine ready";
  dsp1_write(chip, 0, 0x00);
  EXPECT_EQ(dsp1_read(chip, 1) & 0x84, 0x00) << "16-bit parameters, busy";
  later(3);  // 1 DSP cycle: still busy
  EXPECT_FALSE(rqm());
  // Thirteen master clocks after the command byte the engine is ready again.
  later(10);
  EXPECT_TRUE(rqm());
  dsp1_write(chip, 0, 0x00);
  EXPECT_EQ(dsp1_read(chip, 1) & 0x10, 0x10) << "DRS after the first byte";
  dsp1_write(chip, 0, 0x40);
  EXPECT_FALSE(rqm());
  // No catch-up between accesses: each access lets 6 cycles pass first.
  word(0x2000);
  EXPECT_FALSE(rqm()) << "multiply is busy for 4 cycles";
  // The 6 cycles this read lets pass exceed the 4 of the multiply, so the low byte of 0x1000 is
  // already there although RQM was clear a moment ago.
  EXPECT_EQ(dsp1_read(chip, 0), 0x00) << "the access itself frees the result";
  EXPECT_EQ(dsp1_read(chip, 0), 0x10);
  // A command without parameters runs at once.
  later();
  dsp1_write(chip, 0, 0x80);
  // Bit 0x04 stays set, since no 16-bit parameters follow this command.
  EXPECT_EQ(dsp1_read(chip, 1) & 0x84, 0x04);
  later();
  EXPECT_TRUE(rqm());
}

TEST_F(Dsp1Hle, RefusalsStopTheEngineAndPrintTheRing) {
  // Puts a known history in the ring: the command at clock 3000, the parameters at 5000 and 7000,
  // the result at 9000. The refused byte then arrives at 11000.
  command(0x00, {0x1234, 0x0100}, 1);
  later();
  CaptureStderr();
  dsp1_write(chip, 0, 0x55);
  const std::string err = GetCapturedStderr();
  EXPECT_TRUE(dsp1_hle_failed(chip));
  EXPECT_EQ(dsp1_hle_failed_command(chip), 0x55);
  EXPECT_NE(err.find("[dsp1-host] master=3000 W=00 sr=84 phase=0 command=00 input_byte=0 output_byte=0\n"),
            std::string::npos)
      << err;
  // Each entry shows the engine as the access found it.
  EXPECT_NE(err.find("master=11000 W=55 sr=84 phase=0 command=00 input_byte=4 output_byte=2\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("[dsp1] HLE stopped on unsupported or invalid command 55;"), std::string::npos) << err;
  // The status reads made through rqm() leave no entries, so the count is 7 + 1 + 1.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 9) << "the multiply's 7 accesses, the refused byte, the stop";
  dsp1_write(chip, 0, 0x00);
  EXPECT_EQ(dsp1_read(chip, 1) & 0x80, 0) << "a stopped engine ignores everything";

  // Commands that refuse their input.
  struct Row {
    uint8_t command;
    std::vector<uint16_t> params;
  } rows[] = {
      {0x0A, {0x0010}},                                      // raster before a set-up
      {0x06, {1, 2, 3}},                                     // projection before a set-up
      {0x02, {0, 0, 0, 0, 0, 0, 0x3801}},                    // tilt out of range
      {0x28, {0x8000, 0x8000, 0x8000}},                      // a sum of squares past 31 bits
  };
  // The reset gives each row a running engine; command() would otherwise fail its RQM check before
  // the first parameter. In the last row, three squares of -32768 add up to 3 x 2^30 =
  // 3,221,225,472, above the 31-bit limit of 2,147,483,647.
  for (const Row &r : rows) {
    dsp1_reset(chip);
    CaptureStderr();
    command(r.command, r.params, 0);
    GetCapturedStderr();
    EXPECT_TRUE(dsp1_hle_failed(chip)) << int(r.command);
  }
}

TEST_F(Dsp1Hle, RasterRunsOnLineByLineUntilTheCpuWrites) {
  const std::vector<uint16_t> setup = {0x0000, 0x0000, 0x0100, 0x0200, 0x0400, 0x0000, 0x1000};
  command(0x02, setup, 4);
  EXPECT_FALSE(dsp1_hle_failed(chip));
  const std::vector<uint16_t> line5 = command(0x0A, {5}, 4);
  const std::vector<uint16_t> line6 = results(4);  // no write: line 6 follows by itself
  stop_raster();
  EXPECT_EQ(dsp1_read(chip, 1) & 0x04, 0x04) << "back to commands after the stop";
  EXPECT_EQ(command(0x0A, {6}, 4), line6);
  stop_raster();
  EXPECT_EQ(command(0x0A, {5}, 4), line5);
  // Without this, an engine returning the same words for every line would pass the comparisons
  // above.
  EXPECT_NE(line5, line6);
  stop_raster();
  command(0x06, {0x0100, 0x0200, 0x0300}, 3);
  EXPECT_FALSE(dsp1_hle_failed(chip)) << "projection after a set-up";
}

// Calls the timing function on a hand-built state, without a chip. The 0x02 rows vary the
// command's own p0 and p5, while the 0x06 rows combine p0 and p1 with the kept values.
// Neighbouring inputs pin the limits: with kept_p0 at 2048, p1 = 2831 takes 336 cycles and 2832
// takes 334.
TEST(Dsp1HleBusy, SetUpAndProjectionTimesByTable) {
  struct Row {
    uint8_t command;
    int16_t p0, p1, kept_p0, kept_p5;
    int16_t p5;
    uint16_t busy;
  } rows[] = {
      {0x02, 3808, 0, 0, 0, int16_t(0x8000), 505}, {0x02, 3808, 0, 0, 0, 192, 517}, {0x02, 3808, 0, 0, 0, 5, 521},
      {0x02, 2176, 0, 0, 0, 0, 529},               {0x02, 2048, 0, 0, 0, 0, 483},   {0x02, 7, 0, 0, 0, 0, 503},
      {0x06, 1072, 0, 3808, 192, 0, 327},          {0x06, 1000, 0, 3808, int16_t(0x8000), 0, 339},
      {0x06, 10, 0, 3808, 1, 0, 334},              {0x06, 3808, 0, 3808, int16_t(0x8000), 0, 321},
      {0x06, 3808, 3024, 3808, 1, 0, 298},         {0x06, 3808, 3000, 3808, 1, 0, 338},
      {0x06, 3808, 2640, 3808, 192, 0, 342},       {0x06, 3808, 2832, 3808, 192, 0, 346},
      {0x06, 3808, 2000, 3808, 192, 0, 344},       {0x06, 3680, 0x80, 3808, 192, 0, 351},
      {0x06, 3680, 0x00, 3808, 192, 0, 353},       {0x06, 3680, 0, 3808, int16_t(0x8000), 0, 353},
      {0x06, 3680, 0, 3808, 1, 0, 356},            {0x06, 2000, 0, 3808, 1, 0, 338},
      {0x06, 0, 2831, 2048, 0, 0, 336},            {0x06, 0, 2832, 2048, 0, 0, 334},
      {0x06, 0, 0, 7, 0, 0, 338},                  {0x0A, 0, 0, 0, 0, 0, 130},
      {0x28, 0, 0, 0, 0, 0, 65},
  };
  for (const Row &r : rows) {
    Dsp1HleState s{};
    s.command = r.command;
    s.params[0] = r.p0;
    s.params[1] = r.p1;
    s.params[5] = r.p5;
    s.kept_p0 = r.kept_p0;
    s.kept_p5 = r.kept_p5;
    EXPECT_EQ(dsp1_hle_busy(s), r.busy) << int(r.command) << " " << r.p0 << " " << r.p1;
  }
}

// Saves between the two parameters of an inverse, so the restored engine must remember the
// command, the first parameter and its place in the exchange.
TEST_F(Dsp1Hle, StateRoundTripsMidCommand) {
  later();
  dsp1_write(chip, 0, 0x10);
  later();
  word(0x6000);
  auto save = [](Dsp1 *d) {
    // The buffer has the exact size of the saved state, 716 bytes; a change to the layout shows up
    // in the position check below.
    std::vector<uint8_t> buf(512 + 88 + 8 + 4 + 104);
    MemorySaveLoadStream m;
    memory_stream_open(&m, buf.data(), buf.size(), true);
    dsp1_saveload(d, &m.base);
    EXPECT_EQ(m.position, buf.size());
    return buf;
  };
  std::vector<uint8_t> a = save(chip);
  Dsp1 *other = dsp1_create();
  other->hle = 1;
  MemorySaveLoadStream m;
  memory_stream_open(&m, a.data(), a.size(), false);
  dsp1_saveload(other, &m.base);
  // The clock fields are set by hand so that the next sync measures elapsed time from the same
  // point as the original chip.
  other->last_clock = chip->last_clock;
  other->clock_started = 1;
  EXPECT_EQ(save(other), a);
  // After the swap the helpers drive the restored chip and TearDown frees it, which leaves the
  // original to be destroyed at the end of this test.
  std::swap(chip, other);
  later();
  word(0x0000);
  // The right answer needs 0x6000 from before the save and the exponent word sent after the load.
  EXPECT_EQ(results(2), (std::vector<uint16_t>{0x5556, 0x0001}));
  dsp1_destroy(other);
}
