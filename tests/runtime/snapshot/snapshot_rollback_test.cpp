// Rollback snapshots, the execution-state record, netplay images and the
// guest-scope sandbox.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/callstack/callstack.h"
#include "runtime/snapshot/snapshot_harness.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"
#include "snes/cx4/cx4.h"
#include "snes/dsp1/dsp1.h"
#include "snes/dma/dma.h"
#include "snes/ppu/ppu.h"

namespace snaptest {
namespace {

// Exercises the images used to rewind a running machine: a plain snapshot, then the game's
// payload, the payload's 4-byte length and an execution record of fixed size that carries, among
// other things, the master clock and the frame counter. The tests check exact offsets, replay
// frames from a saved image to compare the outcome, and expect a refused load to change nothing.
// The record is also used by itself as a section, where loading and applying are two separate
// steps. The last test runs host code in the guest scope and expects the machine back as it was.
constexpr size_t kRecord = kExecutionStateRecordSize;

// Each test gets a machine of its own, four frames past reset, so the clock it saves is no longer
// zero. Tests swap rollback hooks in info_ after the boot, and the runtime picks them up through
// the registered address.
class Rollback : public ::testing::Test {
 protected:
  void SetUp() override {
    info_ = glue_game_info();
    info_.load_preflight = nullptr;
    info_.state_loaded = nullptr;
    ASSERT_TRUE(boot(&info_));
    run_frames(4);
  }
  void TearDown() override { RtlRegisterGame(nullptr); }

  // The bound is asked for on each call, because a test may have installed a hook that raises it.
  // The buffer is then cut to the length actually written.
  std::vector<uint8_t> rollback() {
    std::vector<uint8_t> buf(static_cast<size_t>(RtlRollbackSnapshotBound()));
    buf.resize(RtlRollbackSaveToMemory(buf.data(), buf.size()));
    return buf;
  }

  GameInfo info_{};
};

// This is 2^64 - 6, so adding more than 5 to it overflows.
uint64_t bound_huge() { return ~uint64_t{0} - 5; }
uint64_t bound_small() { return 100; }

TEST_F(Rollback, BoundAddsTheHooksAndSaturates) {
  EXPECT_EQ(RtlRollbackSnapshotBound(), 1067188u);
  info_.rollback_extra_bound = bound_small;
  EXPECT_EQ(RtlRollbackSnapshotBound(), 1067288u);
  // Without saturation the sum would wrap to 1,067,188 - 6 = 1,067,182, less than the bound
  // without a hook, and a buffer of that size could be too small.
  info_.rollback_extra_bound = bound_huge;
  EXPECT_EQ(RtlRollbackSnapshotBound(), ~uint64_t{0});
}

TEST_F(Rollback, LayoutIsSnapshotLengthAndRecord) {
  const std::vector<uint8_t> plain = snapshot();
  const std::vector<uint8_t> rb = rollback();
  ASSERT_EQ(rb.size(), plain.size() + 4 + kRecord);
  EXPECT_EQ(std::vector<uint8_t>(rb.begin(), rb.begin() + long(plain.size())), plain);
  // The length field comes after the payload, so with no payload it follows the snapshot directly.
  EXPECT_EQ(le_load32(rb.data() + plain.size()), 0u) << "no game payload";
  const uint8_t *rec = rb.data() + plain.size() + 4;
  EXPECT_EQ(std::memcmp(rec, "RBRS", 4), 0);
  EXPECT_EQ(le_load32(rec + 4), 8u);
  uint64_t master = 0;
  // The CPU's part starts 8 bytes into the record, behind magic and version, and the master clock
  // lies 40 bytes further on. memcpy avoids an unaligned read.
  std::memcpy(&master, rec + 8 + 40, 8);
  EXPECT_EQ(master, g_cpu.master);
  EXPECT_EQ(le_load32(rec + 16552), snes_frame_counter);
  EXPECT_EQ(RtlNetplaySnapshotHashedBytes(rb.size()), plain.size() + 4);
}

// Every byte of a rollback image is written, record gaps and zero room
// included: a buffer full of old bytes gives the same image as a clean one.
TEST_F(Rollback, ImageDoesNotDependOnWhatTheBufferHeld) {
  const std::vector<uint8_t> clean = rollback();
  // Neither fill is the zero that a fresh vector holds, so a byte the save skips shows up as a
  // difference.
  for (uint8_t fill : {uint8_t(0xFF), uint8_t(0x5A)}) {
    std::vector<uint8_t> buf(static_cast<size_t>(RtlRollbackSnapshotBound()), fill);
    ASSERT_EQ(RtlRollbackSaveToMemory(buf.data(), buf.size()), clean.size());
    buf.resize(clean.size());
    EXPECT_TRUE(buf == clean) << "over 0x" << std::hex << int(fill) << ": " << first_diffs(buf, clean);
  }
}

// A rollback keeps the live audio output ring (it is never rolled back), so
// runs are compared as netplay compares them: with the ring blanked.
std::vector<uint8_t> netplay_state() {
  std::vector<uint8_t> buf(static_cast<size_t>(RtlRollbackSnapshotBound()));
  buf.resize(RtlNetplaySnapshotToMemory(buf.data(), buf.size()));
  return buf;
}

// Both runs start from the same saved point and take six frames with the same input of 0, so a
// difference means that the image missed something the guest depends on.
TEST_F(Rollback, RunLoadRunIsDeterministic) {
  const std::vector<uint8_t> rb = rollback();
  run_frames(6);
  const std::vector<uint8_t> first = netplay_state();
  const uint64_t generation = RtlStateGeneration();
  ASSERT_EQ(RtlRollbackLoadFromMemory(rb.data(), rb.size()), 1) << RtlSnapshotLastError();
  EXPECT_EQ(RtlStateGeneration(), generation) << "a rollback is no timeline jump";
  run_frames(6);
  const std::vector<uint8_t> second = netplay_state();
  EXPECT_EQ(hex_digest(second), hex_digest(first)) << first_diffs(second, first);
}

TEST_F(Rollback, BadTrailersAreRefused) {
  const std::vector<uint8_t> rb = rollback();
  run_frames(2);
  const std::vector<uint8_t> before = machine_state();
  std::vector<uint8_t> long_payload = rb;
  // Claims a payload as long as the whole image, more than can lie in front of the trailer.
  le_store32(long_payload.data() + rb.size() - kRecord - 4, uint32_t(rb.size()));
  std::vector<uint8_t> bad_magic = rb;
  bad_magic[rb.size() - kRecord] = 'X';
  std::vector<uint8_t> bad_flag = rb;
  bad_flag[rb.size() - kRecord + 8 + 16] = 2;  // the emulation flag byte
  std::vector<uint8_t> bad_inner = rb;
  bad_inner[10] ^= 0xFF;  // inside the machine stream's CPU record: still a valid machine
  bad_inner[0] = 'Z';     // but no longer this cartridge's magic
  const std::vector<uint8_t> *kCases[] = {&long_payload, &bad_magic, &bad_flag, &bad_inner};
  for (const auto *c : kCases) {
    EXPECT_EQ(RtlRollbackLoadFromMemory(c->data(), c->size()), 0);
    EXPECT_EQ(machine_state(), before);
  }
  EXPECT_EQ(RtlRollbackLoadFromMemory(rb.data(), kRollbackTrailerSize), 0) << "nothing before the trailer";
  // The record is 18,608 bytes, and the hashed part is what comes before it: 18,609 leaves 1,
  // while 18,607 is shorter than the record and must give 0 and not wrap below zero.
  EXPECT_EQ(RtlNetplaySnapshotHashedBytes(18607), 0u);
  EXPECT_EQ(RtlNetplaySnapshotHashedBytes(18609), 1u);
}

// A game with a rollback payload that it refuses to read back.
size_t payload_save(uint8_t *buf, size_t cap) {
  // Too little room gives 0 and leaves the buffer untouched.
  if (cap < 3) return 0;
  std::memcpy(buf, "abc", 3);
  return 3;
}
bool payload_refuse(const uint8_t *, size_t) { return false; }
bool payload_accept(const uint8_t *data, size_t len) { return len == 3 && std::memcmp(data, "abc", 3) == 0; }
// An upper limit only: the hook writes 3 bytes, and 3 is the length that the image records.
uint64_t payload_bound() { return 16; }

TEST_F(Rollback, GamePayloadRefusalPutsTheMachineBack) {
  info_.rollback_extra_bound = payload_bound;
  info_.rollback_save = payload_save;
  info_.rollback_load = payload_accept;
  const std::vector<uint8_t> rb = rollback();
  // Counted from the end, because a payload in front of the length field shifts its distance from
  // the start.
  EXPECT_EQ(le_load32(rb.data() + rb.size() - kRecord - 4), 3u);
  run_frames(3);
  const std::vector<uint8_t> before = machine_state();
  info_.rollback_load = payload_refuse;
  EXPECT_EQ(RtlRollbackLoadFromMemory(rb.data(), rb.size()), 0);
  EXPECT_EQ(machine_state(), before);
  // The image still holds three payload bytes, so a missing reader has to be a refusal; skipping
  // them would lose game state without a word.
  info_.rollback_load = nullptr;
  EXPECT_EQ(RtlRollbackLoadFromMemory(rb.data(), rb.size()), 0) << "a payload nobody can read";
  EXPECT_EQ(machine_state(), before);
  info_.rollback_load = payload_accept;
  EXPECT_EQ(RtlRollbackLoadFromMemory(rb.data(), rb.size()), 1);
}

// The section is a 4-byte length followed by the record, 18,612 bytes in all. Loading it only sets
// the record aside; the apply moves it into the machine and uses it up, so an apply without a
// fresh load returns 0.
TEST_F(Rollback, ExecutionStateSectionRoundTrips) {
  EXPECT_EQ(RtlExecutionStateSize(), 18612u) << "no CX4 or DSP-1 clock";
  std::vector<uint8_t> section(RtlExecutionStateSize());
  MemorySaveLoadStream m;
  memory_stream_open(&m, section.data(), section.size(), true);
  ASSERT_TRUE(RtlSaveExecutionState(&m.base));
  ASSERT_EQ(m.position, section.size());
  EXPECT_TRUE(RtlExecutionStateValid(section.data(), section.size()));
  EXPECT_FALSE(RtlExecutionStateValid(section.data(), section.size() - 1));

  struct Flip {
    size_t at;
    uint8_t value;
  };
  // The leading 4 in each offset skips the section's length, and the rest is the position in the
  // record. The first entry spoils the magic; the others give one field a value that validation
  // must reject.
  const Flip kInvalid[] = {{4 + 0, 'X'},          {4 + 8 + 12, 1},  {4 + 8 + 14, 2},
                           {4 + 16496, 2},        {4 + 16556, 2},   {4 + 17584, 5},
                           {4 + 17616 + 6, 7},    {4 + 17616 + 5, 4}, {4 + 17616 + 37, 3}};
  for (const Flip &f : kInvalid) {
    std::vector<uint8_t> bad = section;
    bad[f.at] = f.value;
    EXPECT_FALSE(RtlExecutionStateValid(bad.data(), bad.size())) << "offset " << f.at;
  }
  // The read index lies at 64 + 16,384 = 16,448 in the record and the write index 4 bytes later.
  // Building on the stored read index makes the case work wherever the queue stands.
  std::vector<uint8_t> deep = section;
  // The queue's indices run free; a write index 1,025 past the read index
  // claims more than the 1,024-entry queue holds.
  le_store32(deep.data() + 4 + 64 + 16388, le_load32(deep.data() + 4 + 64 + 16384) + 1025);
  EXPECT_FALSE(RtlExecutionStateValid(deep.data(), deep.size()));

  const uint64_t master = g_cpu.master;
  const uint32_t frames = snes_frame_counter;
  // Moves the clock on, so the old value expected below has to come from the record.
  run_frames(2);
  EXPECT_EQ(RtlApplyExecutionState(), 0) << "nothing loaded yet";
  memory_stream_open(&m, section.data(), section.size(), false);
  ASSERT_TRUE(RtlLoadExecutionState(&m.base));
  EXPECT_EQ(RtlApplyExecutionState(), 1);
  EXPECT_EQ(g_cpu.master, master);
  EXPECT_EQ(snes_frame_counter, frames);
  // The wram field is an address in this process, so restoring the rest of g_cpu must not replace
  // it with a saved one.
  EXPECT_EQ(g_cpu.wram, g_ram) << "the live work-RAM pointer stays";
  EXPECT_EQ(RtlApplyExecutionState(), 0) << "applied once";
}

// Puts both chips on the cart by hand. Their clocks take 8 bytes each behind the record, which
// makes the section 16 bytes longer.
TEST_F(Rollback, ExecutionStateCarriesTheChipClocks) {
  const size_t plain = RtlExecutionStateSize();
  Cart *cart = g_snes->cart;
  cart->cx4 = cx4_create(nullptr, 0, nullptr, 0);
  cart->dsp1 = dsp1_create();
  EXPECT_EQ(RtlExecutionStateSize(), plain + 16);
  cx4_sync(cart->cx4, 111111);
  dsp1_sync(cart->dsp1, 222222);
  std::vector<uint8_t> section(RtlExecutionStateSize());
  MemorySaveLoadStream m;
  memory_stream_open(&m, section.data(), section.size(), true);
  ASSERT_TRUE(RtlSaveExecutionState(&m.base));
  ASSERT_EQ(m.position, section.size());
  EXPECT_EQ(le_load64(section.data() + plain), 111111u) << "the CX4's clock first";
  EXPECT_EQ(le_load64(section.data() + plain + 8), 222222u);
  cx4_sync(cart->cx4, 5);
  dsp1_sync(cart->dsp1, 6);
  memory_stream_open(&m, section.data(), section.size(), false);
  ASSERT_TRUE(RtlLoadExecutionState(&m.base));
  // The clocks are read back before the apply, so they must be in place after the load alone.
  MemorySaveLoadStream again;
  std::vector<uint8_t> resaved(section.size());
  memory_stream_open(&again, resaved.data(), resaved.size(), true);
  ASSERT_TRUE(RtlSaveExecutionState(&again.base));
  EXPECT_EQ(le_load64(resaved.data() + plain), 111111u);
  EXPECT_EQ(le_load64(resaved.data() + plain + 8), 222222u);
  // Uses up the record still waiting from the load, so none is left for a later apply to find.
  RtlApplyExecutionState();
  cx4_destroy(cart->cx4);
  dsp1_destroy(cart->dsp1);
  // The machine outlives this test and is freed at the next boot, so its cart must not keep
  // pointers to destroyed chips.
  cart->cx4 = nullptr;
  cart->dsp1 = nullptr;
}

// Cuts a current section down to the version 6 size and corrects the length in front and the
// version, which lies at byte 8 behind length and magic. Such a record brings no APU frame clock,
// so the live one has to stay.
TEST_F(Rollback, VersionSixRecordKeepsTheFrameClock) {
  std::vector<uint8_t> section(RtlExecutionStateSize());
  MemorySaveLoadStream m;
  memory_stream_open(&m, section.data(), section.size(), true);
  ASSERT_TRUE(RtlSaveExecutionState(&m.base));
  std::vector<uint8_t> v6(section.begin(), section.begin() + 4 + long(kExecutionStateRecordV6Size));
  le_store32(v6.data(), uint32_t(kExecutionStateRecordV6Size));
  le_store32(v6.data() + 8, 6);
  const uint64_t clock[4] = {11, 22, 33, 44};
  // Set after the save, so these values are not in the section and survive only if the apply
  // leaves them alone.
  std::memcpy(g_apu_frame_clock, clock, sizeof clock);
  memory_stream_open(&m, v6.data(), v6.size(), false);
  ASSERT_TRUE(RtlLoadExecutionState(&m.base));
  EXPECT_EQ(RtlApplyExecutionState(), 1);
  EXPECT_EQ(std::memcmp(g_apu_frame_clock, clock, sizeof clock), 0);
  std::vector<uint8_t> wrong = v6;
  le_store32(wrong.data(), 1234);
  memory_stream_open(&m, wrong.data(), wrong.size(), false);
  EXPECT_FALSE(RtlLoadExecutionState(&m.base));
}

TEST_F(Rollback, NetplayImageIgnoresTheOutputRing) {
  std::vector<uint8_t> a(static_cast<size_t>(RtlRollbackSnapshotBound()));
  a.resize(RtlNetplaySnapshotToMemory(a.data(), a.size()));
  // Two failed saves would both be empty and compare equal.
  ASSERT_FALSE(a.empty());
  std::vector<uint8_t> b(static_cast<size_t>(RtlRollbackSnapshotBound()));
  b.resize(RtlNetplaySnapshotToMemory(b.data(), b.size()));
  EXPECT_EQ(a, b);
}

// Lives with the host and outside the machine, so the count survives when the scope puts the
// machine back.
struct ScopeProbe {
  int calls = 0;
};
// Host code poking at everything a guest call could change.
int scribble(void *user) {
  static_cast<ScopeProbe *>(user)->calls++;
  // The XOR masks are not zero, so these values change whatever they held before.
  g_ram[0x1234] ^= 0xFF;
  g_cpu.A ^= 0x5555;
  g_cpu.master += 12345;
  snes_frame_counter += 3;
  g_snes->wram_port_addr = 0x777;
  g_snes->v = 100;
  g_snes->apu->ram[0x200] ^= 0x5A;
  g_snes->dma->channel[2].aAdr ^= 0x1111;
  g_snes->ppu->vram[0x100] ^= 0x2222;
  g_apu_frame_clock[1] += 7;
  return 42;
}

// The function's return value reaches the caller although its changes are undone. The later calls
// must return 0 without running it, for a null function, a third argument of 0 and a recorded call
// in progress, which is why the count is still 1 at the end.
TEST_F(Rollback, GuestScopePutsEverythingBack) {
  const std::vector<uint8_t> before = machine_state();
  ScopeProbe probe;
  EXPECT_EQ(RtlGuestScopeRun(scribble, &probe, 1000), 42);
  EXPECT_EQ(probe.calls, 1);
  const std::vector<uint8_t> after = machine_state();
  EXPECT_EQ(hex_digest(after), hex_digest(before)) << first_diffs(after, before);
  EXPECT_EQ(RtlGuestScopeRun(nullptr, &probe, 1000), 0);
  EXPECT_EQ(RtlGuestScopeRun(scribble, &probe, 0), 0);
  ZazuroStackPush("recorded");
  EXPECT_EQ(RtlGuestScopeRun(scribble, &probe, 1000), 0) << "a recorded generated call is in progress";
  // Pairs with the push, or the entry would stay on the call stack after this test.
  ZazuroStackPop();
  EXPECT_EQ(probe.calls, 1);
}

}  // namespace
}  // namespace snaptest
