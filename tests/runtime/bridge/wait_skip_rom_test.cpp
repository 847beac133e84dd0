// The skip through wait loops, and the beam-exact slices' left-out
// idle-slot check, against step-by-step interpretation with every check, on
// the wait-loop test ROMs and on ROMs whose loops repeat a state: the
// machine state, picture, sound, work RAM, bus and step counters and the run
// core's records of recent steps and transfers of every frame must be the
// same with the switch on and off, under both frame drivers and after a snapshot
// load in the middle of the run; and under the beam-exact driver the skip
// must have run each wait ROM's loop shape, so that the comparison is not
// one of two identical step-by-step runs. The run core's deferred time is
// held to the same on ROMs that touch every kind of reader of it (registers,
// DMA and HDMA, IRQs, the sound ports, both sound-unit pacings).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/bridge/bridge_state.h"
#include "runtime/bridge/wait_skip.h"
#include "runtime/interp/interp816.h"
#include "runtime/regio/regio.h"
#include "runtime/driver/beam_frame_driver.h"
#include "runtime/driver/driver_test_machine.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/state/state_stream.h"
#include "snes/apu/apu.h"
#include "snes/dsp/dsp.h"
#include "snes/machine/machine_fixture.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_hires_m7.h"
#include "support/test_support.h"
#include "runtime/switches/switches.h"

namespace {

constexpr int kFrames = 90;
constexpr int kSaveAt = 37;

// One frame as the tests compare it: digests of the machine's state stream,
// the picture drawn, the samples made during the frame and work RAM, and what
// the run's bus and step counters moved by since power-on (the skip stands in
// for the interpreter's reads and steps, so it moves them alike). The dynamic
// progress epoch is no count: it moves when a read finds the value cache
// (which outlives a machine) holding another value.
struct Frame {
  std::string state, picture, sound, wram;
  std::vector<uint64_t> counters;
  std::string steps, transfers;  // the run core's records
  bool operator==(const Frame &) const = default;
};

std::vector<uint64_t> counters_now() {
  return {bridge_volatile_read_epoch(), bridge_continuous_read_epoch(), bridge_idle_live_epoch(),
          g_main_cpu_cycles_estimate, g_apu_pace_cycles_estimate, g_interp_bridge_steps, interp816_insns_total()};
}
std::vector<uint64_t> s_counters_at_boot;

std::string digest(const void *data, size_t n) {
  uint8_t d[32];
  sha256_compute(static_cast<const uint8_t *>(data), n, d);
  return std::string(reinterpret_cast<const char *>(d), 32);
}

std::string state_digest() {
  MemorySaveLoadStream measure;
  memory_stream_open(&measure, nullptr, 0, true);
  snes_saveload(g_snes, &measure.base);
  std::vector<uint8_t> bytes(measure.position);
  MemorySaveLoadStream out;
  memory_stream_open(&out, bytes.data(), bytes.size(), true);
  snes_saveload(g_snes, &out.base);
  EXPECT_FALSE(out.failed);
  // The CPU clock and cycle count are not all in the machine's stream.
  bytes.insert(bytes.end(), reinterpret_cast<const uint8_t *>(&g_cpu.master),
               reinterpret_cast<const uint8_t *>(&g_cpu.master) + sizeof g_cpu.master);
  bytes.insert(bytes.end(), reinterpret_cast<const uint8_t *>(&g_cpu.cycles),
               reinterpret_cast<const uint8_t *>(&g_cpu.cycles) + sizeof g_cpu.cycles);
  return digest(bytes.data(), bytes.size());
}

// The run core's records of recent steps and of control transfers, emptied
// at power-on (they outlive a machine).
std::string steps_digest() {
  std::vector<uint64_t> words{g_itrace_recent_n};
  const uint64_t kept = std::min<uint64_t>(g_itrace_recent_n, kInterpRecentCapacity);
  for (uint64_t i = g_itrace_recent_n - kept; i < g_itrace_recent_n; i++) {
    const InterpRecentStep &e = g_itrace_recent[i % kInterpRecentCapacity];
    words.push_back(uint64_t(e.pc24) << 32 | e.frame);
    words.push_back(uint64_t(e.S) << 8 | e.opcode);
  }
  return digest(words.data(), words.size() * sizeof words[0]);
}

std::string transfers_digest() {
  const uint64_t total = interp_bridge_edge_total();
  std::vector<uint64_t> words{total};
  for (uint64_t i = total > kInterpEdgeCapacity ? total - kInterpEdgeCapacity : 0; i < total; i++) {
    InterpEdgeRecord e{};
    if (!interp_bridge_edge_get(i, &e)) continue;
    words.push_back(uint64_t(e.from_pc24) << 32 | e.to_pc24);
    words.push_back(uint64_t(e.first_frame) << 32 | e.last_frame);
    words.push_back(uint64_t(e.count) << 32 | uint64_t(e.S) << 16 | uint64_t(e.kind) << 8 | e.opcode);
  }
  return digest(words.data(), words.size() * sizeof words[0]);
}

Frame run_frame(uint32_t input) {
  RtlRunFrame(input);
  const uint32_t width = 256 + 2 * g_ppu->side_max;
  std::vector<uint32_t> main(size_t(width) * 240, 0), sub(size_t(width) * 240, 0);
  PpuBeginDrawing(g_ppu, main.data(), width * 4, 0);
  PpuBindHiresSurface(g_ppu, sub.data(), width * 4);
  if (g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  PpuBeginDrawing(g_ppu, nullptr, 0, 0);
  std::vector<int16_t> samples;
  Dsp *dsp = g_snes->apu ? g_snes->apu->dsp : nullptr;
  if (dsp) {
    const uint32_t n = dsp_available(dsp);
    samples.resize(size_t(n) * 2);
    const int got = n ? dsp_getSamples(dsp, samples.data(), int(n)) : 0;
    samples.resize(size_t(got > 0 ? got : 0) * 2);
  }
  Frame f;
  f.state = state_digest();
  main.insert(main.end(), sub.begin(), sub.end());
  f.picture = digest(main.data(), main.size() * 4);
  f.sound = digest(samples.data(), samples.size() * 2);
  f.wram = digest(g_ram, sizeof g_ram);
  f.counters = counters_now();
  for (size_t i = 0; i < f.counters.size(); i++) f.counters[i] -= s_counters_at_boot[i];
  f.steps = steps_digest();
  f.transfers = transfers_digest();
  return f;
}

struct WaitRom {
  const char *name;
  // The shape the skip runs under the beam-exact driver; kCount: none (the
  // driver already halts a CPU in WAI up to the next interrupt).
  WaitSkipShape shape;
  // False for the ROMs that are here for the slices' left-out idle-slot
  // check (their loops repeat a state: a work-RAM flag wait behind an IRQ,
  // RDNMI and HVBJOY polls) or for a CPU that counts in a register while a
  // sound program plays: their pictures need not change every frame.
  bool wait_rom = true;
  // NMI off, and the loop waits through vblank without reading RDNMI: the
  // beam-exact driver runs that part of the frame in one-instruction slices,
  // and the skip goes on from one into the next.
  bool chained = false;
  // False where, under the beam-exact driver, the idle-slot check of the
  // run with the switch off finds the loop's state repeating and ends its
  // slices there: the driver starts the next one at once (a polling loop
  // runs on for real), so the machine is the same, but each such slice
  // enters the loop afresh, noting an entry where the other run notes the
  // loop's back edge.
  bool same_transfers = true;
  // Pad 1's buttons for a frame (RtlRunFrame's input word); none where null.
  uint32_t (*input)(int frame) = nullptr;
};

// B, nothing, A, nothing, frame by frame: each frame ends one of the pad
// poll ROM's waits.
uint32_t b_then_a(int frame) {
  constexpr uint32_t kB = 0x001, kA = 0x100;
  return frame % 4 == 0 ? kB : frame % 4 == 2 ? kA : 0;
}

constexpr WaitRom kRoms[] = {
    {"wait_spin_music", WaitSkipShape::kSpin, true, false, false},
    {"wait_spin_irq", WaitSkipShape::kSpin, true, true, false},
    {"wait_count_irq", WaitSkipShape::kCounter, true, true},
    {"wait_pad_poll", WaitSkipShape::kPoll, true, true, false, b_then_a},
    {"wait_vblank_poll", WaitSkipShape::kPoll, true, false, false},
    {"wait_apu_port", WaitSkipShape::kApuPoll, true, true},
    {"wait_hdma_vblank", WaitSkipShape::kPoll},
    {"wait_wai_loop", WaitSkipShape::kCount},
    {"wait_apu_port_irq", WaitSkipShape::kApuPoll},
    {"idle_waitloop", WaitSkipShape::kCount, false},
    {"frame_poll", WaitSkipShape::kCount, false, false, false},
    {"rdnmi_tight", WaitSkipShape::kCount, false, false, false},
    {"apu_tone", WaitSkipShape::kCounter, false},
    {"dsp_combo", WaitSkipShape::kCounter, false},
};

enum class Driver { kBeam, kGeneric };

struct Case {
  WaitRom rom;
  Driver driver;
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.rom.name << (c.driver == Driver::kBeam ? " (beam-exact driver)" : " (generic driver)");
}

// Cases come in runs of `variants` per ROM (drivers, sound-unit pacings).
// Under a sanitizer, which makes a machine run several times slower, each
// ROM runs under one of them, the next ROM under the next: every ROM and
// every variant still runs, and the code a sanitizer watches is the same in
// the others. (The full matrix is the plain build's.)
template <class T>
std::vector<T> one_variant_a_rom_under_sanitizers(const std::vector<T> &all, size_t variants) {
  if (!KESTRUNE_SANITIZED) return all;
  std::vector<T> out;
  for (size_t i = 0; i < all.size(); i++)
    if (i % variants == (i / variants) % variants) out.push_back(all[i]);
  return out;
}

std::vector<Case> all_cases() {
  std::vector<Case> out;
  for (const WaitRom &r : kRoms)
    for (Driver d : {Driver::kBeam, Driver::kGeneric}) out.push_back({r, d});
  return one_variant_a_rom_under_sanitizers(out, 2);
}

// Runs a test ROM from power-on under a frame driver and a sound-unit
// pacing (the master clock is what snes-headless runs a test ROM with).
class RomRunner {
 public:
  RomRunner() {
    rdnmi_beam_ = snes_rdnmi_beam_enabled();
    snes_set_rdnmi_beam_enabled(true);
  }
  ~RomRunner() {
    RtlApuUseMasterClock(false, 0);
    snes_beam_frame_driver_reset();
    snes_generic_frame_driver_reset();
    snes_set_rdnmi_beam_enabled(rdnmi_beam_);
    switches_reload();
    drivertest::free_machine();
  }

  // Every frame of a run from power-on, then the frames after kSaveAt once
  // more after loading the snapshot taken there.
  struct Run {
    std::vector<Frame> frames, reloaded;
  };
  Run run(const char *name, Driver driver, bool master_clock = true, uint32_t (*input)(int) = nullptr) {
    Run r;
    boot(name, driver, master_clock);
    const auto input_of = [input](int f) { return input ? input(f) : 0u; };
    std::vector<uint8_t> image;
    for (int f = 0; f < kFrames && !::testing::Test::HasFatalFailure(); f++) {
      r.frames.push_back(run_frame(input_of(f)));
      if (f + 1 == kSaveAt) {
        image.resize(RtlSaveSnapshotToMemory(nullptr, 0));
        EXPECT_EQ(RtlSaveSnapshotToMemory(image.data(), image.size()), image.size());
      }
    }
    EXPECT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 1) << RtlSnapshotLastError();
    for (int f = kSaveAt; f < kFrames; f++) r.reloaded.push_back(run_frame(input_of(f)));
    return r;
  }

 private:
  void boot(const char *name, Driver driver, bool master_clock) {
    rom_ = testsupport::read_file(testsupport::rom_path(name));
    ASSERT_FALSE(rom_.empty()) << name;
    drivertest::free_machine();
    RtlApuUseMasterClock(master_clock, 0);
    g_kestrune_last_hdmaen = 0;
    snes_beam_frame_driver_reset();
    snes_generic_frame_driver_reset();
    if (driver == Driver::kBeam)
      RtlRegisterGame(snes_beam_frame_driver_game_info("wait-skip"));
    else
      RtlRegisterGame(snes_generic_frame_driver_game_info("wait-skip"));
    ASSERT_NE(SnesInit(rom_.data(), rom_.size()), nullptr);
    switches_reload();
    s_counters_at_boot = counters_now();
    interp_bridge_records_reset();
  }

  std::vector<uint8_t> rom_;
  bool rdnmi_beam_ = true;
};

class WaitSkipRom : public ::testing::TestWithParam<Case> {
 protected:
  using Run = RomRunner::Run;
  Run run() { return runner_.run(GetParam().rom.name, GetParam().driver, true, GetParam().rom.input); }
  RomRunner runner_;
};

uint64_t skipped(WaitSkipShape shape) {
  return shape == WaitSkipShape::kCount ? 0 : bridge_wait_skip_instructions(shape);
}
uint64_t skipped_all() {
  return skipped(WaitSkipShape::kSpin) + skipped(WaitSkipShape::kPoll) + skipped(WaitSkipShape::kApuPoll) +
         skipped(WaitSkipShape::kCounter);
}

void expect_same(const std::vector<Frame> &on, const std::vector<Frame> &off, int first, const char *what,
                 bool compare_counters = true, bool compare_transfers = true) {
  ASSERT_EQ(on.size(), off.size()) << what;
  for (size_t i = 0; i < on.size(); i++) {
    const int f = first + int(i);
    EXPECT_EQ(on[i].state, off[i].state) << what << ": state, frame " << f;
    EXPECT_EQ(on[i].picture, off[i].picture) << what << ": picture, frame " << f;
    EXPECT_EQ(on[i].sound, off[i].sound) << what << ": sound, frame " << f;
    ASSERT_EQ(on[i].wram, off[i].wram) << what << ": work RAM, frame " << f;
    if (!compare_counters) continue;
    // Read epochs, catch-up estimates, steps and interpreted instructions.
    EXPECT_EQ(on[i].counters, off[i].counters) << what << ": bus and step counters, frame " << f;
    EXPECT_EQ(on[i].steps, off[i].steps) << what << ": recent steps, frame " << f;
    if (compare_transfers) {
      EXPECT_EQ(on[i].transfers, off[i].transfers) << what << ": control transfers, frame " << f;
    }
  }
}

TEST_P(WaitSkipRom, EveryFrameIsTheSameWithTheSkipOnAndOffAndAfterALoad) {
  const Case &c = GetParam();
  const uint64_t all_before = skipped_all(), shape_before = skipped(c.rom.shape);
  const uint64_t chained_before = bridge_wait_skip_chained_slices();
  const uint64_t counted_before = bridge_wait_skip_counted_instructions();
  const Run on = run();
  const uint64_t all_on = skipped_all() - all_before, shape_on = skipped(c.rom.shape) - shape_before;
  const uint64_t chained_on = bridge_wait_skip_chained_slices() - chained_before;
  const uint64_t counted_on = bridge_wait_skip_counted_instructions() - counted_before;
  ASSERT_EQ(on.frames.size(), size_t(kFrames));

  if (c.rom.wait_rom) {
    // The ROM's work shows frame by frame, so equal runs are no accident.
    int changes = 0;
    for (int f = 1; f < kFrames; f++)
      changes += on.frames[f].picture != on.frames[f - 1].picture && on.frames[f].wram != on.frames[f - 1].wram;
    EXPECT_GE(changes, kFrames / 2) << "picture and work RAM change every frame";
  }
  // Where the skip runs and which loop it took.
  if (c.driver == Driver::kBeam && c.rom.shape != WaitSkipShape::kCount) {
    EXPECT_GT(shape_on, uint64_t(kFrames) * 100) << "the skip ran the ROM's wait loop";
    EXPECT_GT(counted_on, uint64_t(kFrames) * 100) << "whole passes of it ran at once";
    if (c.rom.chained) {
      EXPECT_GT(chained_on, uint64_t(kFrames) * 100) << "the skip went on across vblank's slices";
    }
  } else if (c.rom.wait_rom || c.driver == Driver::kGeneric) {
    EXPECT_EQ(all_on, 0u) << "no skip outside the beam-exact driver or for WAI";
  }
  // The beam-exact driver resumes a snapshot exactly: the frames after the
  // load are the frames of the run that went straight on.
  if (c.driver == Driver::kBeam)
    expect_same(on.reloaded, std::vector<Frame>(on.frames.begin() + kSaveAt, on.frames.end()), kSaveAt,
                "after the load", false);

  machinetest::ScopedEnv env{{"KESTRUNE_NO_WAIT_SKIP", "1"}};
  const uint64_t off_before = skipped_all();
  const Run off = run();
  EXPECT_EQ(skipped_all(), off_before) << "the switch turns the skip off";
  const bool transfers = c.rom.same_transfers || c.driver == Driver::kGeneric;
  expect_same(on.frames, off.frames, 0, "skip on and off", true, transfers);
  expect_same(on.reloaded, off.reloaded, kSaveAt, "skip on and off, after the load", true, transfers);
}

INSTANTIATE_TEST_SUITE_P(WaitRoms, WaitSkipRom, ::testing::ValuesIn(all_cases()), [](const auto &info) {
  return std::string(info.param.rom.name) + (info.param.driver == Driver::kBeam ? "_beam" : "_generic");
});

// The counting spins of wait_count_irq run whole passes at once: what its
// IRQ handler logs at each IRQ must be what a frame of the loop it sent the
// CPU to leaves, by the loop's arithmetic at its widths (the ROM's four
// loops, in turn from IRQ to IRQ). An IRQ may land inside a pass: the
// registers its earlier steps move are then one step ahead of the last
// one's. That also holds the frame drivers to resuming where the handler's
// RTI went, since the handler picks the next loop by changing its return
// address and P.
class CountingSpinRom : public ::testing::TestWithParam<Driver> {
 protected:
  RomRunner runner_;
};

struct CountStep {
  int reg;  // 0 A, 1 X, 2 Y
  int delta;
};
struct CountLoop {
  const char *name;
  bool narrow_a, narrow_index;
  std::vector<CountStep> body;
};

TEST_P(CountingSpinRom, EachFrameLeavesTheRegistersAsItsLoopCounts) {
  const CountLoop loops[] = {
      {"count_a", true, false, {{0, 1}, {1, 1}}},
      {"count_b", false, true, {{2, -1}, {0, -1}}},
      {"count_c", false, false, {{1, 1}, {2, 1}}},
      {"count_d", true, true, {{1, -1}, {0, -1}, {2, 1}}},
  };
  (void)runner_.run("wait_count_irq", GetParam());
  const auto word = [](uint32_t a) { return uint16_t(g_ram[a] | g_ram[a + 1] << 8); };
  const uint16_t irqs = word(0x20);
  ASSERT_GE(irqs, kFrames - 1) << "an IRQ a frame";
  const auto logged = [&](int k) {
    const uint32_t at = 0x100 + 6 * uint32_t(k & 31);
    return std::array<uint16_t, 3>{word(at), word(at + 2), word(at + 4)};
  };
  for (int k = irqs - 31; k < irqs; k++) {
    const CountLoop &loop = loops[k % 4];
    SCOPED_TRACE(std::string(loop.name) + ", IRQ " + std::to_string(k));
    std::array<uint16_t, 3> was = logged(k - 1);
    const std::array<uint16_t, 3> now = logged(k);
    // The RTI into an 8-bit index loop dropped the index registers' high bytes.
    if (loop.narrow_index) was[1] &= 0xFF, was[2] &= 0xFF;
    const auto mask = [&](int reg) { return (reg == 0 ? loop.narrow_a : loop.narrow_index) ? 0xFF : 0xFFFF; };
    const auto steps = [&](const CountStep &c) { return (now[c.reg] - was[c.reg]) * c.delta & mask(c.reg); };
    const CountStep &last = loop.body.back();
    const int n = steps(last);
    if (mask(last.reg) == 0xFFFF) EXPECT_GT(n, 1000) << "a frame of passes";
    bool counted[3] = {};
    for (const CountStep &c : loop.body) {
      counted[c.reg] = true;
      const int m = mask(c.reg), got = steps(c);
      EXPECT_TRUE(got == (n & m) || got == ((n + 1) & m)) << "register " << c.reg << ": " << got << " of " << n;
    }
    for (int reg = 0; reg < 3; reg++)
      if (!counted[reg]) EXPECT_EQ(now[reg], was[reg]) << "register " << reg;
    if (loop.narrow_a) EXPECT_EQ(now[0] >> 8, was[0] >> 8) << "the accumulator's high byte";
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, CountingSpinRom, ::testing::Values(Driver::kBeam, Driver::kGeneric),
                         [](const auto &info) { return info.param == Driver::kBeam ? "beam" : "generic"; });

// The run core's deferred time (refresh, the beam's quiet steps and the
// sound unit's pending time, made real at the next register access or call
// out of the step loop) against making it real at every step. The ROMs: a
// CPU-bound one and a tone, general and HDMA transfers, beam IRQs and raster
// DMA, a snapshot of sound and sprites, a sound-port handshake cut by NMIs
// and IRQs, and an HDMA wait; each under both drivers and both pacings of
// the sound unit (the guest clock's catch-up rounds by how its time is
// split, and DMA time charged by the beam's catch-up is refresh's to charge).
struct DeferredCase {
  const char *rom;
  Driver driver;
  bool master_clock;
};

void PrintTo(const DeferredCase &c, std::ostream *os) {
  *os << c.rom << (c.driver == Driver::kBeam ? " (beam-exact driver" : " (generic driver")
      << (c.master_clock ? ", master clock)" : ", guest clock)");
}

std::string case_name(const ::testing::TestParamInfo<DeferredCase> &info) {
  return std::string(info.param.rom) + (info.param.driver == Driver::kBeam ? "_beam" : "_generic") +
         (info.param.master_clock ? "_master" : "_guest");
}

// Both runs of a case, frame by frame and after their loads.
void expect_runs_same(const RomRunner::Run &a, const RomRunner::Run &b, const std::string &what) {
  expect_same(a.frames, b.frames, 0, what.c_str());
  expect_same(a.reloaded, b.reloaded, kSaveAt, (what + ", after the load").c_str());
}

std::vector<DeferredCase> deferred_cases() {
  std::vector<DeferredCase> out;
  for (const char *rom : {"interp_bench", "apu_tone", "dma_hdma", "dma_raster", "beam_irq", "snapshot_av",
                          "wait_apu_port_irq", "wait_hdma_vblank"}) {
    for (Driver d : {Driver::kBeam, Driver::kGeneric})
      for (bool master : {true, false}) out.push_back({rom, d, master});
  }
  return one_variant_a_rom_under_sanitizers(out, 4);
}

class DeferredTimeRom : public ::testing::TestWithParam<DeferredCase> {
 protected:
  RomRunner runner_;
};

TEST_P(DeferredTimeRom, EveryFrameIsTheSameAsWithTheTimeMadeRealAtEveryStep) {
  const DeferredCase &c = GetParam();
  // Under the guest clock a process's first power-on does not repeat itself
  // in the next one (the pacing's catch-up keeps host-side state from machine
  // to machine), whichever way the time is made real: the two compared runs
  // both come after one.
  if (!c.master_clock) (void)runner_.run(c.rom, c.driver, c.master_clock);
  const RomRunner::Run deferred = runner_.run(c.rom, c.driver, c.master_clock);
  machinetest::ScopedEnv env{{"KESTRUNE_NO_DEFERRED_TIME", "1"}};
  const RomRunner::Run stepped = runner_.run(c.rom, c.driver, c.master_clock);
  expect_runs_same(deferred, stepped, "deferred and per-step time");
}

INSTANTIATE_TEST_SUITE_P(Roms, DeferredTimeRom, ::testing::ValuesIn(deferred_cases()), case_name);

// The beam-exact driver's slices chained inside one run (the one-instruction
// slices of vblank with NMI off, and the slices that end at each line's
// refresh position, across which a wait loop keeps what it learned of its
// passes) against every slice run on its own, as they run where a
// slice-done hook watches each one: frame by frame, with the run core's
// records, after a load and under both pacings of the sound unit (under the
// guest clock each chain catches the unit up as the end of a run does).
std::vector<DeferredCase> chain_cases() {
  std::vector<DeferredCase> out;
  for (const char *rom : {"interp_bench", "dma_raster", "snapshot_av", "wait_vblank_poll", "wait_count_irq",
                          "wait_apu_port_irq", "wait_hdma_vblank"})
    for (bool master : {true, false}) out.push_back({rom, Driver::kBeam, master});
  return one_variant_a_rom_under_sanitizers(out, 2);
}

class ChainedSlicesRom : public ::testing::TestWithParam<DeferredCase> {
 protected:
  ~ChainedSlicesRom() override { snes_beam_frame_driver_set_hooks(nullptr); }
  RomRunner runner_;
};

bool count_the_slice() { return false; }

TEST_P(ChainedSlicesRom, EveryFrameIsTheSameAsWithEachSliceRunOnItsOwn) {
  const DeferredCase &c = GetParam();
  if (!c.master_clock) (void)runner_.run(c.rom, c.driver, c.master_clock);  // see DeferredTimeRom
  const RomRunner::Run chained = runner_.run(c.rom, c.driver, c.master_clock);
  static const SnesBeamFrameHooks watching{nullptr, nullptr, nullptr, nullptr, count_the_slice};
  snes_beam_frame_driver_set_hooks(&watching);
  const RomRunner::Run alone = runner_.run(c.rom, c.driver, c.master_clock);
  snes_beam_frame_driver_set_hooks(nullptr);
  expect_runs_same(chained, alone, "chained and lone slices");
}

INSTANTIATE_TEST_SUITE_P(Roms, ChainedSlicesRom, ::testing::ValuesIn(chain_cases()), case_name);

// Paced by the master clock, the beam-exact driver lets the sound unit's
// pending time grow further between flushes than the threshold switch says
// (its floor): where the flushes inside its slices fall must show nowhere.
// Against flushes a million clocks apart (almost none inside a slice), for
// music, a spin over music, port handshakes cut by interrupts, a CPU-bound
// ROM and an HDMA wait.
class ApuFlushFloorRom : public ::testing::TestWithParam<const char *> {
 protected:
  RomRunner runner_;
};

TEST_P(ApuFlushFloorRom, EveryFrameIsTheSameAsWithFlushesFarApart) {
  const RomRunner::Run floor = runner_.run(GetParam(), Driver::kBeam);
  machinetest::ScopedEnv env{{"KESTRUNE_LLE_APU_FLUSH_THRESH", "1000000"}};
  const RomRunner::Run far = runner_.run(GetParam(), Driver::kBeam);
  expect_runs_same(floor, far, "the driver's flush floor and flushes far apart");
}

INSTANTIATE_TEST_SUITE_P(Roms, ApuFlushFloorRom,
                         ::testing::Values("apu_tone", "dsp_combo", "wait_spin_music", "wait_apu_port",
                                           "wait_apu_port_irq", "interp_bench", "wait_hdma_vblank"));

}  // namespace

namespace {

// The quiet passes take a read as quiet by its clock alone, from the range
// the sound unit's bound gives: a read at the range's last clock goes quiet,
// one at its end does not, nor one before its start.
TEST(WaitSkipQuietReads, TheClockRangeIsWhereAReadGoesQuiet) {
  RtlApuUseMasterClock(true, 0);
  const std::vector<uint8_t> rom = testsupport::read_file(testsupport::rom_path("wait_apu_port"));
  ASSERT_FALSE(rom.empty());
  drivertest::free_machine();
  snes_beam_frame_driver_reset();
  RtlRegisterGame(snes_beam_frame_driver_game_info("wait-skip"));
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  for (int f = 0; f < 20; f++) RtlRunFrame(0);

  rtl_apu_quiet_reads_forget();
  rtl_apu_quiet_reads_begin();
  ASSERT_TRUE(rtl_apu_quiet_reads_armed());
  // Reads that run the unit, until one finds its program waiting for a tick.
  uint64_t from = 0, to = 0;
  bool found = false;
  for (int i = 0; i < 2000 && !found; i++) {
    g_cpu.master += 37;
    (void)ReadReg(0x2140);
    found = rtl_apu_quiet_reads_clock_range(&from, &to);
  }
  ASSERT_TRUE(found) << "the sound program waits for its timer most of the time";
  EXPECT_GT(to, g_cpu.master) << "the range reaches past the last read";
  const uint64_t reads = rtl_apu_armed_reads();
  rtl_apu_quiet_read_repeat(from - 1);
  EXPECT_EQ(rtl_apu_armed_reads(), reads) << "before the range";
  rtl_apu_quiet_read_repeat(to);
  EXPECT_EQ(rtl_apu_armed_reads(), reads) << "at the range's end";
  rtl_apu_quiet_read_repeat(to - 1);
  EXPECT_EQ(rtl_apu_armed_reads(), reads + 1) << "at the range's last clock";

  rtl_apu_quiet_reads_end();
  rtl_apu_quiet_reads_forget();
  RtlApuUseMasterClock(false, 0);
  snes_beam_frame_driver_reset();
  drivertest::free_machine();
}

}  // namespace
