// Snapshot images: sizes and layout, byte-exact round trips, and refusals
// that leave the running machine exactly as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/snapshot/snapshot_harness.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"

namespace snaptest {
namespace {

// Boots a real test ROM, saves the machine to memory and checks that an image has the expected
// layout, loads back byte for byte, and leaves the machine untouched when it is refused. The load
// tests keep an image, run on so that the live machine differs from it, and compare the state
// around the load. The runtime works from the address of info_, so a hook changed in the middle of
// a test counts from the next call on. The measured layout turns the order of the machine stream
// into offsets, which lets a test spoil one chosen field.
class SnapshotImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The battery save's survival across loads is the game's business and is
    // tested with the game; here the image must come back byte for byte.
    info_ = glue_game_info();
    info_.load_preflight = nullptr;
    info_.state_loaded = nullptr;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use a
    // null g_snes.
    ASSERT_TRUE(boot(&info_));
    run_frames(5);
  }
  // The runtime still holds the address of info_, which dies with the fixture, so the registration
  // has to go first.
  void TearDown() override { RtlRegisterGame(nullptr); }

  // Where the blocks lie in an image, from the machine stream's order: the
  // CPU record, the APU block, the DMA block, the PPU block, ...; the timing
  // block right before work RAM, the port address right after it.
  struct Layout {
    size_t dma, ppu_head, timing, wram, wram_port, tail, dsp_main, dsp_clock;
  };
  // Needs a booted machine, because it measures the live APU. The blocks up to the PPU are counted
  // forward from the start of the image and the timing block backward from work RAM; tail is where
  // the guest part ends and the game's chunks begin. The offsets fit a plain image, not one
  // wrapped with an identity.
  Layout layout() {
    MemorySaveLoadStream m;
    // Without a buffer and with no limit on size the stream only counts, so position ends up as
    // the length of the APU block.
    memory_stream_open(&m, nullptr, SIZE_MAX, true);
    apu_saveload(g_snes->apu, &m.base);
    Layout l{};
    l.dma = 8 + 24 + m.position;
    // Inside the APU block: ARAM with its I/O block (65,576), the credits
    // (4), the S-DSP's main block (33,664), 20 bytes of per-sample model,
    // then the per-clock block.
    l.dsp_main = 8 + 24 + 65576 + 4;
    // 65,612 + 33,664 + 20 puts the per-clock block at byte 99,296.
    l.dsp_clock = l.dsp_main + 33664 + 20;
    l.ppu_head = l.dma + 222;
    uint64_t wram = 0;
    l.tail = RtlSnapshotGuestLayout(nullptr, &wram);
    l.wram = size_t(wram);
    l.timing = l.wram - 96;
    l.wram_port = l.wram + 0x20000;
    return l;
  }

  GameInfo info_{};
};

TEST_F(SnapshotImage, SizeQueryHeaderAndChunks) {
  const size_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  // The 16 spare bytes show that the save returns the length of the image and not that of the
  // buffer.
  std::vector<uint8_t> buf(size + 16, 0xEE);
  ASSERT_EQ(RtlSaveSnapshotToMemory(buf.data(), buf.size()), size);
  EXPECT_EQ(std::memcmp(buf.data(), "SLTR", 4), 0);
  EXPECT_EQ(le_load32(buf.data() + 4), 12u);
  const Layout l = layout();
  EXPECT_EQ(std::memcmp(buf.data() + l.ppu_head, "PPU0", 4), 0);
  EXPECT_EQ(std::memcmp(buf.data() + l.wram, g_ram, 0x20000), 0) << "work RAM lies where the layout says";
  ASSERT_EQ(size, l.tail + 24 + 8) << "header, machine stream, QEL1, QEL2";
  EXPECT_EQ(std::memcmp(buf.data() + l.tail, "QEL1", 4), 0);
  EXPECT_EQ(std::memcmp(buf.data() + l.tail + 24, "QEL2", 4), 0);
  EXPECT_EQ(RtlSaveSnapshotToMemory(buf.data(), size - 1), 0u) << "a buffer one byte short";
}

TEST_F(SnapshotImage, SaveLoadSaveGivesIdenticalBytes) {
  const std::vector<uint8_t> a = snapshot();
  run_frames(7);
  // If the two were equal here, a load that did nothing would pass the comparison below.
  ASSERT_NE(snapshot(), a) << "the ROM changes the machine every frame";
  const uint64_t generation = RtlStateGeneration();
  ASSERT_EQ(RtlLoadSnapshotFromMemory(a.data(), a.size()), 1) << RtlSnapshotLastError();
  EXPECT_EQ(snapshot(), a);
  EXPECT_EQ(RtlStateGeneration(), generation + 1);
  // The frame hook syncs the machine to g_cpu.master after each opcode, so the two clocks must
  // agree again once a load is done.
  EXPECT_EQ(g_snes->master_clock, g_cpu.master);
}

// Makes an older image from a current one: the last byte before tail goes and the header says 11.
// The game's chunks then start one byte earlier and must still be found.
TEST_F(SnapshotImage, VersionElevenLoadsWithoutTheFieldByte) {
  std::vector<uint8_t> v12 = snapshot();
  const Layout l = layout();
  std::vector<uint8_t> v11 = v12;
  v11.erase(v11.begin() + long(l.tail) - 1);  // the field byte ends the version-12 stream
  le_store32(v11.data() + 4, 11);
  g_snes->field = 1;
  ASSERT_EQ(RtlLoadSnapshotFromMemory(v11.data(), v11.size()), 1) << RtlSnapshotLastError();
  EXPECT_EQ(g_snes->field, 0);
  // The same image has just been accepted, so the refusal below comes from the game's minimum
  // version alone.
  info_.min_snapshot_version = 12;
  const std::vector<uint8_t> before = machine_state();
  EXPECT_EQ(RtlLoadSnapshotFromMemory(v11.data(), v11.size()), 0);
  EXPECT_EQ(machine_state(), before);
}

// The offsets come in as arguments so that the lambdas in the table need no captures. A case may
// change the length of the image as well as its bytes.
struct Corruption {
  const char *name;
  std::function<void(std::vector<uint8_t> &, size_t dma, size_t ppu, size_t timing, size_t port, size_t tail)> apply;
};

// Each bad image is a copy of the good one with one thing spoilt, so a wrongly accepted load
// points to the check that let it through. Comparing the state as well catches a load that returns
// 0 after it has already written part of the machine.
TEST_F(SnapshotImage, RefusalsLeaveTheMachineUnchanged) {
  const std::vector<uint8_t> good = snapshot();
  const Layout l = layout();
  run_frames(3);  // the live machine differs from the image
  const std::vector<uint8_t> before = machine_state();
  // The loops compare digests, so a failure prints 64 hex digits and not two whole machine states.
  const std::string digest = hex_digest(before);

  using V = std::vector<uint8_t>;
  const Corruption kCases[] = {
      {"empty", [](V &v, size_t, size_t, size_t, size_t, size_t) { v.clear(); }},
      {"header only", [](V &v, size_t, size_t, size_t, size_t, size_t) { v.resize(8); }},
      {"seven bytes", [](V &v, size_t, size_t, size_t, size_t, size_t) { v.resize(7); }},
      {"wrong magic", [](V &v, size_t, size_t, size_t, size_t, size_t) { v[0] = 'X'; }},
      {"version 10", [](V &v, size_t, size_t, size_t, size_t, size_t) { le_store32(v.data() + 4, 10); }},
      {"version 13", [](V &v, size_t, size_t, size_t, size_t, size_t) { le_store32(v.data() + 4, 13); }},
      {"truncated by one byte", [](V &v, size_t, size_t, size_t, size_t, size_t) { v.pop_back(); }},
      {"truncated inside QEL1", [](V &v, size_t, size_t, size_t, size_t, size_t t) { v.resize(t + 10); }},
      {"truncated inside the machine", [](V &v, size_t, size_t, size_t, size_t, size_t) { v.resize(v.size() / 2); }},
      {"one stray byte", [](V &v, size_t, size_t, size_t, size_t, size_t) { v.push_back(0); }},
      {"a stray chunk", [](V &v, size_t, size_t, size_t, size_t, size_t) { v.insert(v.end(), {'Q', 'E', 'L', '2', 0, 0, 0, 0}); }},
      {"foreign first chunk", [](V &v, size_t, size_t, size_t, size_t, size_t t) { v[t + 3] = '9'; }},
      {"foreign second chunk", [](V &v, size_t, size_t, size_t, size_t, size_t t) { v[t + 24] = 'X'; }},
      {"emulation flag byte 2", [](V &v, size_t, size_t, size_t, size_t, size_t t) { v[t + 21] = 2; }},
      {"PPU head length", [](V &v, size_t, size_t p, size_t, size_t, size_t) { v[p + 4] ^= 1; }},
      {"DMA mode 9", [](V &v, size_t d, size_t, size_t, size_t, size_t) { v[d + 26 * 3 + 16] = 9; }},
      {"DMA unit index 4", [](V &v, size_t d, size_t, size_t, size_t, size_t) { v[d + 26 * 7 + 24] = 4; }},
      {"WRAM port outside work RAM", [](V &v, size_t, size_t, size_t, size_t w, size_t) { le_store32(v.data() + w, 0x20000); }},
      {"beam line 262", [](V &v, size_t, size_t, size_t t, size_t, size_t) { v[t + 2] = 262 & 0xFF, v[t + 3] = 262 >> 8; }},
      {"beam clock 1364", [](V &v, size_t, size_t, size_t t, size_t, size_t) { v[t] = 1364 & 0xFF, v[t + 1] = 1364 >> 8; }},
      {"VTIME of 10 bits", [](V &v, size_t, size_t, size_t t, size_t, size_t) { v[t + 23] = 0x02; }},
  };
  // These cases replace a single byte and keep the length, so an offset and a value are enough.
  struct DspCase {
    const char *name;
    size_t at;
    uint8_t value;
  };
  // Voices are 44 bytes apart, which puts the byte for voice 5 at 255 + 220 = 475 in the per-clock
  // block.
  const DspCase kDspCases[] = {
      {"S-DSP clock phase 32", l.dsp_clock + 128, 32},
      {"S-DSP echo history position 8", l.dsp_clock + 230, 8},
      {"S-DSP voice 5 buffer position 5", l.dsp_clock + 255 + 44 * 5, 5},
      {"S-DSP FIR position 8", l.dsp_main + 842, 8},
      {"S-DSP ring over-full", l.dsp_main + 33652 + 2, 0x7F},
  };
  for (const DspCase &c : kDspCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    EXPECT_EQ(RtlLoadSnapshotFromMemory(bad.data(), bad.size()), 0);
    EXPECT_EQ(hex_digest(machine_state()), digest);
  }
  for (const Corruption &c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    c.apply(bad, l.dma, l.ppu_head, l.timing, l.wram_port, l.tail);
    EXPECT_EQ(RtlLoadSnapshotFromMemory(bad.data(), bad.size()), 0);
    EXPECT_STRNE(RtlSnapshotLastError(), "");
    EXPECT_EQ(hex_digest(machine_state()), digest);
  }
  // One byte over the limit, with a whole good image at the front and zeros behind it.
  std::vector<uint8_t> huge(kSnapshotMaxFileSize + 1);
  std::memcpy(huge.data(), good.data(), good.size());
  EXPECT_EQ(RtlLoadSnapshotFromMemory(huge.data(), huge.size()), 0) << "oversized";
  EXPECT_EQ(RtlLoadSnapshotFromMemory(nullptr, 100), 0);
  EXPECT_EQ(machine_state(), before);
  ASSERT_EQ(RtlLoadSnapshotFromMemory(good.data(), good.size()), 1) << "the unspoilt image still loads";
}

// The magic follows the type of the cartridge in the machine, both when saving and when loading.
// Switching the type field is enough to get an SLP1 image out of a machine that otherwise writes
// SLTR.
TEST_F(SnapshotImage, CartridgeMagicMustMatch) {
  const std::vector<uint8_t> sltr = snapshot();
  Cart *cart = g_snes->cart;
  const uint8_t type = cart->type;
  cart->type = kCartDsp1;
  const std::vector<uint8_t> slp1 = snapshot();
  EXPECT_EQ(std::memcmp(slp1.data(), "SLP1", 4), 0);
  EXPECT_EQ(RtlLoadSnapshotFromMemory(sltr.data(), sltr.size()), 0) << "SLTR on a DSP-1 cartridge";
  // The type goes back before the next load, or the SLP1 image would match the cartridge.
  cart->type = type;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(slp1.data(), slp1.size()), 0) << "SLP1 on a plain cartridge";
  EXPECT_EQ(RtlLoadSnapshotFromMemory(sltr.data(), sltr.size()), 1);
}

const char *test_identity() { return "orvandel-test-1"; }
const char *other_identity() { return "orvandel-test-2"; }

// An identity wraps the plain image in 52 bytes: 48 in front, starting with the magic, and 4 of
// CRC at the end.
TEST_F(SnapshotImage, GuardedImagesNeedTheIdentityAndTheirCrc) {
  const std::vector<uint8_t> plain = snapshot();
  info_.snapshot_identity = test_identity;
  const std::vector<uint8_t> guarded = snapshot();
  ASSERT_EQ(guarded.size(), plain.size() + 52);
  EXPECT_EQ(std::memcmp(guarded.data(), "RSGUARD\x01", 8), 0);
  EXPECT_EQ(std::vector<uint8_t>(guarded.begin() + 48, guarded.end() - 4), plain) << "the payload is the plain image";
  run_frames(2);
  const std::vector<uint8_t> before = machine_state();  // with the identity in force
  std::vector<uint8_t> bad_crc = guarded;
  bad_crc.back() ^= 0x01;
  std::vector<uint8_t> bad_payload = guarded;
  // This is byte 200 of the payload, past the 48 bytes in front. The CRC stays as it was and no
  // longer fits.
  bad_payload[48 + 200] ^= 0x80;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(bad_crc.data(), bad_crc.size()), 0);
  EXPECT_EQ(RtlLoadSnapshotFromMemory(bad_payload.data(), bad_payload.size()), 0);
  EXPECT_EQ(RtlLoadSnapshotFromMemory(plain.data(), plain.size()), 0) << "a guarding game refuses plain images";
  info_.snapshot_identity = other_identity;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(guarded.data(), guarded.size()), 0) << "another game's identity";
  // The state below includes a snapshot, which depends on the identity, so the one in force for
  // the first capture must be back before the two are compared.
  info_.snapshot_identity = test_identity;
  EXPECT_EQ(machine_state(), before);
  EXPECT_EQ(RtlLoadSnapshotFromMemory(guarded.data(), guarded.size()), 1) << RtlSnapshotLastError();
}

// A game whose chunk reads well in the dry run and fails when applied: the
// load must put the machine back.
bool s_fail_apply;
// Reads the chunk in full before failing, so the error comes after the game's state has been read
// in. The check-only pass is let through, since an error there would refuse the image before
// anything was applied.
void flaky_state_load(SaveLoadStream *s, uint32_t version) {
  GameStateLoad(s, version);
  if (s_fail_apply && !RtlIsSnapshotCheckOnly()) RtlStateStreamFail(s);
}
bool refuse_preflight() { return false; }
bool refuse_snapshots() { return false; }

TEST_F(SnapshotImage, FailurePartWayPutsTheMachineBack) {
  const std::vector<uint8_t> image = snapshot();
  run_frames(4);
  info_.state_load = flaky_state_load;
  s_fail_apply = true;
  const std::vector<uint8_t> before = machine_state();
  EXPECT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 0);
  // The wording tells a load that was undone from one already refused in the dry run.
  EXPECT_NE(std::string(RtlSnapshotLastError()).find("put back"), std::string::npos) << RtlSnapshotLastError();
  EXPECT_EQ(machine_state(), before);
  s_fail_apply = false;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 1);
}

TEST_F(SnapshotImage, GameHooksCanRefuse) {
  const std::vector<uint8_t> image = snapshot();
  run_frames(1);
  const std::vector<uint8_t> before = machine_state();
  info_.load_preflight = refuse_preflight;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 0);
  info_.load_preflight = nullptr;
  info_.snapshot_allowed = refuse_snapshots;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 0);
  EXPECT_EQ(RtlSaveSnapshotToMemory(nullptr, 0), 0u);
  // Must be cleared before the comparison: while snapshots are refused, the save size is 0 and the
  // state would lack its image.
  info_.snapshot_allowed = nullptr;
  EXPECT_EQ(machine_state(), before);
}

TEST_F(SnapshotImage, GuestLayoutLeavesTheMachineAlone) {
  g_snes->cpu->e = 1;
  uint32_t version = 0;
  uint64_t wram = 0;
  const size_t size = RtlSnapshotGuestLayout(&version, &wram);
  EXPECT_EQ(version, 12u);
  EXPECT_EQ(g_snes->cpu->e, 1) << "measuring keeps the emulation flag";
  EXPECT_EQ(RtlSnapshotGuestSize(nullptr), size);
  EXPECT_EQ(size + 32, RtlSaveSnapshotToMemory(nullptr, 0)) << "the game's two chunks follow the guest part";
  EXPECT_GT(wram, 8u);
}

}  // namespace
}  // namespace snaptest
