// The beam-exact frame driver's parts: the strategy and reset-clock
// switches, the game's hooks and the deadlines they see, the state block and
// the snapshot preflight, the draw, and the final-bus-cycle decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/common/le.h"
#include "runtime/driver/beam_frame_driver.h"
#include "snes/ppu/ppu_raster.h"
#include "runtime/driver/beam_test_machine.h"
#include "runtime/regio/regio.h"
#include "runtime/snapshot/snapshot.h"
#include "snes/machine/snes.h"
#include "snes/machine/snes_switches.h"
#include "runtime/switches/switches.h"

namespace {

using beamtest::wram_word;

// Restores the APU master-clock mode and environment switches of a test.
class BeamDriver : public beamtest::BeamMachine {
 protected:
  void SetUp() override {
    BeamMachine::SetUp();
    saved_apu_master_ = s_apu_master;
    saved_pc_hook_ = g_interp_bridge_pc_hook;
    // Every line 1,364 clocks: the short-line rule follows this mode.
    s_apu_master = 0;
  }
  void TearDown() override {
    interp_bridge_set_pc_hook(saved_pc_hook_);
    for (const auto &[name, value] : saved_env_) {
      if (value.first)
        setenv(name.c_str(), value.second.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    switches_reload();
    s_apu_master = saved_apu_master_;
    BeamMachine::TearDown();
  }
  void set_env(const char *name, const char *value) {
    if (!saved_env_.count(name)) {
      const char *old = std::getenv(name);
      saved_env_[name] = {old != nullptr, old ? old : ""};
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
    switches_reload();
  }

 private:
  int32_t saved_apu_master_ = -1;
  InterpBridgePcHook saved_pc_hook_ = nullptr;
  std::map<std::string, std::pair<bool, std::string>> saved_env_;
};

// ---- switches ----

struct ExactCase {
  const char *value;  // null = unset
  int apu_master;
  bool exact;
};

TEST_F(BeamDriver, ExactStrategySwitchFollowsTheApuModeOnlyWhenUnset) {
  const ExactCase cases[] = {
      {nullptr, 0, false}, {nullptr, 1, true}, {"0", 1, false}, {"0", 0, false},
      {"1", 0, true},      {"", 0, false},     {"", 1, true},    {"yes", 0, true},
      {"01", 1, false},
  };
  for (const ExactCase &c : cases) {
    set_env("KESTRUNE_BEAM_EXACT", c.value);
    s_apu_master = c.apu_master;
    EXPECT_EQ(snes_beam_frame_driver_exact(), c.exact)
        << (c.value ? c.value : "(unset)") << " with APU master clock " << c.apu_master;
  }
}

// The master clock at the first instruction of the boot.
uint64_t s_first_insn_master;
void note_first_insn(uint32_t, uint8_t, uint8_t) {
  if (s_first_insn_master == ~0ull) s_first_insn_master = g_cpu.master;
}

struct ResetClockCase {
  const char *value;
  uint64_t start, first_insn;
};

TEST_F(BeamDriver, ResetClockRuleStartsTheBootAtClock186) {
  const ResetClockCase cases[] = {{"1", 100, 186}, {"1", 185, 186}, {"1", 200, 200}, {"0", 100, 100}};
  for (const ResetClockCase &c : cases) {
    set_env("KESTRUNE_RESET_CLOCK", c.value);
    use_exact(false);
    boot_beam("beam_irq");
    g_cpu.master = g_cpu.master_insn_start = c.start;
    g_snes->master_clock = c.start;
    s_first_insn_master = ~0ull;
    interp_bridge_set_pc_hook(note_first_insn);
    RtlRunFrame(0);
    interp_bridge_set_pc_hook(nullptr);
    EXPECT_EQ(s_first_insn_master, c.first_insn) << "rule " << c.value << " from " << c.start;
  }
}

// ---- hooks and deadlines ----

struct HookLog {
  std::vector<std::pair<uint64_t, bool>> frames;
  int nmis = 0, irqs = 0, nmi_entered = 0, slices = 0;
  bool override_nmi = false;
  uint64_t current_end = 0;
  // Deadlines seen by instructions: at the frame end (IRQ handlers) or 12
  // clocks past it (slices), one clock ahead (single-clock slices), or
  // before the frame end (slices and NMI handlers cut at a refresh
  // position).
  int at_refresh = 0, unexplained = 0;
  uint64_t max_refresh_ahead = 0;
} s_log;

const SnesBeamFrameHooks kHooks = {
    [](uint64_t end, bool booting) {
      s_log.frames.push_back({end, booting});
      s_log.current_end = end;
    },
    [](bool nmi) { (nmi ? s_log.nmis : s_log.irqs)++; },
    [](bool nmi) { s_log.nmi_entered += nmi ? 1 : 0; },
    [](uint64_t) { return s_log.override_nmi; },
    [] {
      s_log.slices++;
      return false;
    },
};

void note_deadlines(uint32_t, uint8_t, uint8_t) {
  uint64_t deadline = 0, hard = 0;
  snes_beam_frame_driver_deadlines(&deadline, &hard);
  if (!deadline) return;
  const uint64_t end = s_log.current_end;
  if (deadline == g_cpu.master + 1 || deadline == end || deadline == end + 12) return;
  if (deadline < end && hard >= deadline) {
    s_log.at_refresh++;
    s_log.max_refresh_ahead = std::max(s_log.max_refresh_ahead, deadline - g_cpu.master);
  } else {
    s_log.unexplained++;
  }
}

TEST_F(BeamDriver, ExactStrategyCallsTheGamesHooks) {
  use_exact(true);
  s_log = HookLog{};
  snes_beam_frame_driver_set_hooks(&kHooks);
  boot_beam("beam_irq");
  frames(4);
  ASSERT_EQ(s_log.frames.size(), 4u);
  EXPECT_TRUE(s_log.frames[0].second) << "the first frame boots";
  // From power-on the beam stands at line 0: the frame ends 225 lines on.
  EXPECT_EQ(s_log.frames[0].first, 225u * 1364u);
  for (size_t f = 1; f < 4; f++) {
    EXPECT_FALSE(s_log.frames[f].second);
    EXPECT_EQ(s_log.frames[f].first - s_log.frames[f - 1].first, 357368u) << "frame " << f;
  }
  EXPECT_EQ(s_log.nmis, wram_word(0x20));
  EXPECT_EQ(s_log.nmi_entered, s_log.nmis);
  EXPECT_EQ(s_log.irqs, wram_word(0x24));
  EXPECT_EQ(s_log.irqs, 6 * s_log.nmis);
  EXPECT_GT(s_log.slices, 0);
}

TEST_F(BeamDriver, NmiOverrideSkipsTheFrameStartNmi) {
  use_exact(true);
  s_log = HookLog{};
  s_log.override_nmi = true;
  snes_beam_frame_driver_set_hooks(&kHooks);
  boot_beam("dma_vblank");
  frames(5);
  EXPECT_EQ(wram_word(0x20), 0);
  EXPECT_EQ(s_log.nmis, 0);
}

TEST_F(BeamDriver, HooksBelongToTheExactStrategyOnly) {
  use_exact(false);
  s_log = HookLog{};
  snes_beam_frame_driver_set_hooks(&kHooks);
  boot_beam("beam_irq");
  frames(4);
  EXPECT_TRUE(s_log.frames.empty());
  EXPECT_EQ(s_log.nmis + s_log.irqs + s_log.slices, 0);
  EXPECT_GT(wram_word(0x24), 0) << "the IRQs still ran";
}

TEST_F(BeamDriver, RefreshPositionsBoundTheSlicesWhenRefreshIsChargedAtTheBeam) {
  for (const char *refresh : {"0", "1"}) {
    set_env("KESTRUNE_REFRESH_AT_BEAM", refresh);
    use_exact(true);
    s_log = HookLog{};
    snes_beam_frame_driver_set_hooks(&kHooks);
    boot_beam("beam_irq");
    interp_bridge_set_pc_hook(note_deadlines);
    frames(4);
    interp_bridge_set_pc_hook(nullptr);
    const uint8_t lines[6] = {60, 120, 121, 122, 123, 124};
    EXPECT_EQ(std::memcmp(g_ram + 0x28, lines, 6), 0) << "refresh at beam " << refresh;
    EXPECT_EQ(s_log.unexplained, 0) << "refresh at beam " << refresh;
    if (refresh[0] == '1') {
      EXPECT_GT(s_log.at_refresh, 0);
      // The next refresh position is never more than a line away.
      EXPECT_LE(s_log.max_refresh_ahead, 1365u);
    } else {
      EXPECT_EQ(s_log.at_refresh, 0) << "slices run to the frame end";
    }
  }
}

// Single-instruction slices outside vblank stepping: the extra instruction
// owed when the slice that crossed the frame end finished its last bus
// access before the NMI point.
int s_single_slices;
void note_single_slices(uint32_t, uint8_t, uint8_t) {
  uint64_t deadline = 0;
  snes_beam_frame_driver_deadlines(&deadline, nullptr);
  if (deadline && deadline == g_cpu.master + 1) s_single_slices++;
}

TEST_F(BeamDriver, InstructionEndingJustPastTheFrameEndIsFollowedByOneMore) {
  // The boot frame's slice runs to 12 clocks past the frame end. When the
  // instruction that crossed that point ended at exactly +12, its final
  // access (8 clocks) began at +4, before the NMI point at +6: one more
  // instruction runs. Loads end every 32 clocks, so some start clock among
  // 32 consecutive ones puts an end there; ends at +14 or later owe nothing.
  use_exact(true);
  int frames_with_extra = 0;
  for (uint64_t start = 0; start < 32; start += 2) {
    boot_beam("beam_loads");
    g_cpu.master = g_cpu.master_insn_start = start;
    s_single_slices = 0;
    interp_bridge_set_pc_hook(note_single_slices);
    RtlRunFrame(0);
    interp_bridge_set_pc_hook(nullptr);
    EXPECT_LE(s_single_slices, 1) << "start " << start;
    frames_with_extra += s_single_slices;
  }
  EXPECT_GE(frames_with_extra, 1);
}

// Without a slice-done hook the exact strategy chains its one-instruction
// slices, and its slices that end at a refresh position, inside one run;
// with one they run one by one. Both must leave the console in the same
// state.
struct ChainOutcome {
  std::vector<uint8_t> wram, snapshot;
  uint64_t master = 0;
  int single_slices = 0, slices = 0;
};

const SnesBeamFrameHooks kSliceCountHooks = {nullptr, nullptr, nullptr, nullptr, [] {
                                               s_log.slices++;
                                               return false;
                                             }};

class BeamChain : public BeamDriver {
 protected:
  void run_rom(const char *rom, bool chained, int frame_count, ChainOutcome *o) {
    s_log = HookLog{};
    snes_beam_frame_driver_set_hooks(chained ? nullptr : &kSliceCountHooks);
    boot_beam(rom);
    s_single_slices = 0;
    interp_bridge_set_pc_hook(note_single_slices);
    frames(frame_count);
    interp_bridge_set_pc_hook(nullptr);
    // Where the sound unit has been caught up to between port accesses is
    // not part of what the console did: catch it up to the CPU first.
    bridge_apu_flush(&g_cpu);
    o->wram.assign(g_ram, g_ram + 0x20000);
    o->snapshot.resize(1 << 22);
    o->snapshot.resize(RtlSaveSnapshotToMemory(o->snapshot.data(), o->snapshot.size()));
    o->master = g_cpu.master;
    o->single_slices = s_single_slices;
    o->slices = s_log.slices;
    // The bus epochs count for the process, not the console, and go on from
    // one boot into the next; the image's closing checksum covers them.
    ASSERT_GT(o->snapshot.size(), 4u);
    o->snapshot.resize(o->snapshot.size() - 4);
    const uint8_t tag[4] = {'S', 'R', 'B', 'I'};
    const auto srbi = std::search(o->snapshot.begin(), o->snapshot.end(), tag, tag + 4);
    ASSERT_NE(srbi, o->snapshot.end());
    std::fill(srbi + 16, srbi + 40, 0);
  }
};

TEST_F(BeamChain, ChainedSlicesLeaveTheConsoleAsSlicesRunOneByOne) {
  // One-instruction slices in vblank with NMI off (beam_nmi_late turns NMI
  // on late inside vblank), next to IRQs, HDMA, WAI, DMA, sound and
  // coprocessor time. The sound unit is paced by the master
  // clock: paced by the guest clock it follows the host's wall clock, so two
  // boots in one process do not repeat each other anyway.
  const char *roms[] = {"beam_nmi_late", "beam_irq", "dma_hdma", "dma_vblank", "cpu_wai", "frame_poll",
                        "idle_vblank",   "apu_tone", "raster_midframe", "sa1_irq", "superfx_plot", "cpu_emu_irq"};
  use_exact(true);
  s_apu_master = 1;
  for (const char *rom : roms) {
    SCOPED_TRACE(rom);
    ChainOutcome out[2];
    run_rom(rom, false, 20, &out[0]);
    run_rom(rom, true, 20, &out[1]);
    EXPECT_GE(out[0].slices, 20) << "one by one";
    EXPECT_EQ(out[1].slices, 0);
    EXPECT_EQ(out[1].single_slices, out[0].single_slices);
    EXPECT_EQ(out[1].master, out[0].master);
    EXPECT_TRUE(out[1].wram == out[0].wram);
    ASSERT_FALSE(out[0].snapshot.empty());
    EXPECT_TRUE(out[1].snapshot == out[0].snapshot);
  }
}

TEST_F(BeamChain, LateNmiEnableInsideVblankIsTakenWhenChained) {
  use_exact(true);
  ChainOutcome out;
  run_rom("beam_nmi_late", true, 24, &out);
  // The ROM did what it is for: NMI taken late in most frames, at enable
  // points spread over vblank, after thousands of one-instruction slices.
  ASSERT_GE(wram_word(0x20), 20);
  std::set<uint16_t> spins, lines;
  for (int f = 0; f < wram_word(0x20); f++) {
    spins.insert(wram_word(0x40 + 4 * f));
    lines.insert(g_ram[0x43 + 4 * f]);
    EXPECT_GE(g_ram[0x43 + 4 * f], 225) << "entry " << f << " inside vblank";
  }
  EXPECT_GE(spins.size(), 20u);
  EXPECT_GE(lines.size(), 5u);
  EXPECT_GT(out.single_slices, 1000);
}

// ---- state block ----

class BeamState : public BeamDriver {
 protected:
  // The driver's section of a snapshot: block, execution state, raster state.
  std::vector<uint8_t> save_section() {
    MemorySaveLoadStream m;
    memory_stream_open(&m, nullptr, 0, true);
    snes_beam_frame_driver_state_save(&m.base);
    std::vector<uint8_t> out(m.position);
    memory_stream_open(&m, out.data(), out.size(), true);
    snes_beam_frame_driver_state_save(&m.base);
    EXPECT_FALSE(m.failed);
    return out;
  }
  static bool load_section(std::vector<uint8_t> &bytes) {
    MemorySaveLoadStream m;
    memory_stream_open(&m, bytes.data(), bytes.size(), false);
    snes_beam_frame_driver_state_load(&m.base);
    return !m.failed && m.position == bytes.size();
  }
};

TEST_F(BeamState, BlockLayoutAndIdentity) {
  boot_beam("beam_irq");
  snes_beam_frame_driver_set_position(0x7E1234, true);
  const std::vector<uint8_t> s = save_section();
  ASSERT_EQ(s.size(), 16 + RtlExecutionStateSize() + ppu_rasterStateSize());
  const uint8_t head[16] = {'B', 'F', 'S', '1', 16, 0, 0, 0, 0x34, 0x12, 0x7E, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(s.data(), head, 16), 0);
  EXPECT_TRUE(RtlExecutionStateValid(s.data() + 16, RtlExecutionStateSize()));
  EXPECT_STREQ(snes_beam_frame_driver_state_identity(), "beam-frame-state-v1");
}

struct BlockCase {
  const char *what;
  size_t offset;
  uint32_t value;
  bool loads;
};

TEST_F(BeamState, LoadChecksTheBlockAndKeepsThePositionOnRefusal) {
  use_exact(false);
  boot_beam("beam_irq");
  frames(2);
  const std::vector<uint8_t> good = save_section();
  const BlockCase cases[] = {
      {"resume in the vector area of bank 0", 8, 0x00FFE4, false},
      {"resume in the vector area of bank $80", 8, 0x80FFFF, false},
      {"resume on a CPU register", 8, 0x004210, false},
      {"resume on a PPU register of bank $BF", 8, 0xBF2100, false},
      {"resume beyond 24 bits", 8, 0x01008000, false},
      {"resume in work RAM", 8, 0x7E1234, true},
      {"resume in low RAM", 8, 0x001000, true},
      {"resume at $40:2100 (no registers there)", 8, 0x402100, true},
      {"resume at $00:FFDF", 8, 0x00FFDF, true},
      {"not started", 8, 0, true},
      {"halted 1", 12, 1, true},
      {"halted 2", 12, 2, false},
      {"block size 17", 4, 17, false},
      {"magic BFS2", 0, 0x32534642, false},
  };
  for (const BlockCase &c : cases) {
    std::vector<uint8_t> bytes = good;
    le_store32(bytes.data() + c.offset, c.value);
    snes_beam_frame_driver_set_position(0x00BEEF, false);
    EXPECT_EQ(load_section(bytes), c.loads) << c.what;
    uint32_t pc = 0;
    bool halted = true;
    snes_beam_frame_driver_get_position(&pc, &halted);
    if (c.loads) {
      const uint32_t saved_pc = uint32_t(good[8] | good[9] << 8 | good[10] << 16);
      EXPECT_EQ(pc, c.offset == 8 ? c.value : saved_pc) << c.what;
      if (c.offset == 12) {
        EXPECT_EQ(halted, c.value == 1) << c.what;
      }
    } else {
      EXPECT_EQ(pc, 0x00BEEFu) << c.what << ": a refused block leaves the position";
      EXPECT_FALSE(halted) << c.what;
    }
  }
}

TEST_F(BeamState, TruncatedSectionFailsTheStream) {
  boot_beam("beam_irq");
  frames(1);
  std::vector<uint8_t> bytes = save_section();
  bytes.resize(16 + 100);
  snes_beam_frame_driver_set_position(0x00BEEF, false);
  EXPECT_FALSE(load_section(bytes));
  uint32_t pc = 0;
  snes_beam_frame_driver_get_position(&pc, nullptr);
  EXPECT_EQ(pc, 0x00BEEFu);
}

TEST_F(BeamState, PreflightAcceptsOnlyAWholeSnapshotOfThisDriver) {
  use_exact(false);
  info_ = beamtest::game_info();
  info_.snapshot_identity = nullptr;  // the bare payload, no guard around it
  boot("beam_irq", &info_);
  frames(3);
  std::vector<uint8_t> image(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_EQ(RtlSaveSnapshotToMemory(image.data(), image.size()), image.size());
  EXPECT_TRUE(snes_beam_frame_driver_state_preflight(image.data(), image.size()));

  const size_t block = RtlSnapshotGuestSize(nullptr);
  ASSERT_GT(block, 8u);
  auto refused = [&](const char *what, auto mutate) {
    std::vector<uint8_t> bad = image;
    mutate(bad);
    EXPECT_FALSE(snes_beam_frame_driver_state_preflight(bad.data(), bad.size())) << what;
  };
  refused("one byte short", [](std::vector<uint8_t> &b) { b.pop_back(); });
  refused("one byte over", [](std::vector<uint8_t> &b) { b.push_back(0); });
  refused("another version", [](std::vector<uint8_t> &b) { b[4] ^= 1; });
  refused("halted word 2", [&](std::vector<uint8_t> &b) { b[block + 12] = 2; });
  refused("resume on a register", [&](std::vector<uint8_t> &b) {
    b[block + 8] = 0x10;
    b[block + 9] = 0x42;
    b[block + 10] = 0x00;
  });
  refused("execution state damaged", [&](std::vector<uint8_t> &b) { b[block + 16] ^= 0xFF; });
  EXPECT_FALSE(snes_beam_frame_driver_state_preflight(image.data(), 7));
  EXPECT_FALSE(snes_beam_frame_driver_state_preflight(nullptr, image.size()));
}

// The dry run checks the picture recorder's block where it lies in the
// image: a damaged block is refused before anything is applied.
TEST_F(BeamState, DamagedRecorderBlockIsRefusedByTheDryRun) {
  use_exact(false);
  info_ = beamtest::game_info();
  info_.snapshot_identity = nullptr;  // the bare payload, so bytes can be changed
  boot("beam_irq", &info_);
  frames(3);
  std::vector<uint8_t> image(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_EQ(RtlSaveSnapshotToMemory(image.data(), image.size()), image.size());
  const size_t raster = RtlSnapshotGuestSize(nullptr) + 16 + RtlExecutionStateSize();
  ASSERT_EQ(std::memcmp(image.data() + raster, "PJR2", 4), 0);
  frames(2);
  std::vector<uint8_t> now(image.size());
  ASSERT_EQ(RtlSaveSnapshotToMemory(now.data(), now.size()), now.size());

  const size_t count_at = raster + 24 + offsetof(PpuRasterField, count);
  const size_t entry_at = raster + 24 + offsetof(PpuRasterField, entries);
  struct Damage {
    const char *what;
    size_t at;
    uint32_t value;
  };
  const Damage damages[] = {
      {"a count above the capacity", count_at, kPpuRasterEntries + 1},
      {"magic", raster, 0x32524A51},
      {"a register outside the file", entry_at + 2, 0x2134},
  };
  for (const Damage &d : damages) {
    std::vector<uint8_t> bad = image;
    if (d.at == entry_at + 2 && le_load32(bad.data() + count_at) == 0) le_store32(bad.data() + count_at, 1);
    le_store32(bad.data() + d.at, d.value);
    EXPECT_EQ(RtlLoadSnapshotFromMemory(bad.data(), bad.size()), 0) << d.what;
    EXPECT_NE(std::string(RtlSnapshotLastError()).find("chunks"), std::string::npos)
        << d.what << ": " << RtlSnapshotLastError();
    std::vector<uint8_t> after(now.size());
    ASSERT_EQ(RtlSaveSnapshotToMemory(after.data(), after.size()), after.size());
    EXPECT_TRUE(after == now) << d.what << ": the machine is as it was";
  }
  EXPECT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 1) << RtlSnapshotLastError();
}

// A load that fails part-way puts back the copy of the machine taken just
// before it. That copy leaves the recorder's slots past its counts as they
// were, here full of a longer recording from the copy of an earlier load:
// the machine must still come back exactly, and run on as it would have.
bool s_fail_apply;
void state_load_failing_late(SaveLoadStream *s, uint32_t version) {
  snes_beam_frame_driver_game_info("beam")->state_load(s, version);
  if (s_fail_apply && !RtlIsSnapshotCheckOnly()) RtlStateStreamFail(s);
}

TEST_F(BeamState, FailedLoadPutsBackTheRecorderOverStaleSlots) {
  use_exact(false);
  info_ = beamtest::game_info();
  info_.state_load = state_load_failing_late;
  boot("beam_irq", &info_);
  frames(3);
  auto save = [] {
    std::vector<uint8_t> image(RtlSaveSnapshotToMemory(nullptr, 0));
    EXPECT_EQ(RtlSaveSnapshotToMemory(image.data(), image.size()), image.size());
    return image;
  };
  const std::vector<uint8_t> image = save();
  for (int i = 0; i < 5000; i++) ppu_write(g_ppu, 0x26, uint8_t(i));
  const std::vector<uint8_t> longer = save();
  ASSERT_NE(longer, image);
  ASSERT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 1) << RtlSnapshotLastError();
  frames(1);
  const std::vector<uint8_t> before = save();
  frames(1);
  const std::vector<uint8_t> one_on = save();
  ASSERT_EQ(RtlLoadSnapshotFromMemory(before.data(), before.size()), 1) << RtlSnapshotLastError();

  s_fail_apply = true;
  EXPECT_EQ(RtlLoadSnapshotFromMemory(longer.data(), longer.size()), 0);
  s_fail_apply = false;
  EXPECT_NE(std::string(RtlSnapshotLastError()).find("put back"), std::string::npos) << RtlSnapshotLastError();
  EXPECT_EQ(save(), before);
  frames(1);
  EXPECT_EQ(save(), one_on);
  // A whole load still goes through afterwards (and applies the execution
  // state the refused one left waiting).
  EXPECT_EQ(RtlLoadSnapshotFromMemory(image.data(), image.size()), 1) << RtlSnapshotLastError();
  EXPECT_EQ(RtlApplyExecutionState(), 0);
}

// ---- draw ----

void count_line(Ppu *, int line, void *user) { static_cast<std::vector<int> *>(user)->push_back(line); }

TEST_F(BeamDriver, DrawRefusesAFieldWithoutPictureHistory) {
  boot_beam("beam_irq");
  // A fresh machine has recorded nothing.
  std::vector<int> lines;
  ::testing::internal::CaptureStderr();
  snes_beam_frame_driver_draw_ppu_frame_observed(count_line, &lines);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[snes] incomplete beam picture history; refusing a stale field\n"), std::string::npos) << err;
  EXPECT_TRUE(lines.empty());
}

TEST_F(BeamDriver, DrawReplaysLinesOneTo224InOrder) {
  boot_beam("beam_irq");
  frames(3);
  // Three fields of picture mode leave a complete field to replay.
  ASSERT_TRUE(ppu_rasterReplayReady());
  std::vector<int> lines;
  snes_beam_frame_driver_draw_ppu_frame_observed(count_line, &lines);
  ASSERT_EQ(lines.size(), 224u);
  for (int i = 0; i < 224; i++) ASSERT_EQ(lines[size_t(i)], i + 1);
}

// ---- final bus cycle ----

struct LastCycleCase {
  const char *what;
  std::vector<uint8_t> code;  // at $00:1000 (low work RAM)
  uint16_t d, s, x, y;
  uint8_t db, memsel;
  std::vector<std::pair<uint16_t, uint8_t>> ram;  // bytes of bank 0 work RAM
  uint32_t resume;
  uint32_t clocks;
};

// Expected speeds from the console's memory map: work RAM and slow ROM 8,
// $2000-$3FFF and $4200-$5FFF 6, the joypad ports $4000-$41FF 12, fast ROM
// (banks $80+ with MEMSEL set) 6.
TEST_F(BeamDriver, LastBusCycleFollowsTheInstructionsFinalAccess) {
  boot_beam("beam_irq");
  const LastCycleCase cases[] = {
      {"BRK", {0x00, 0x00}, 0, 0x1FF, 0, 0, 0, 0, {}, 0, 8},
      {"NOP", {0xEA}, 0, 0x1FF, 0, 0, 0, 0, {}, 0, 6},
      {"RTS", {0x60}, 0, 0x1FF, 0, 0, 0, 0, {}, 0, 6},
      {"PHA onto a work-RAM stack", {0x48}, 0, 0x01FE, 0, 0, 0, 0, {}, 0, 8},
      {"PLA from a stack at $21FF", {0x68}, 0, 0x21FF, 0, 0, 0, 0, {}, 0, 6},
      {"LDA #", {0xA9, 0x12}, 0, 0x1FF, 0, 0, 0, 0, {}, 0, 8},
      {"BNE taken", {0xD0, 0x10}, 0, 0x1FF, 0, 0, 0, 0, {}, 0x001012, 6},
      {"BNE not taken", {0xD0, 0x10}, 0, 0x1FF, 0, 0, 0, 0, {}, 0x001002, 8},
      {"LDA dp on the PPU", {0xA5, 0x00}, 0x2100, 0x1FF, 0, 0, 0, 0, {}, 0, 6},
      {"LDA dp,X on a joypad port", {0xB5, 0x06}, 0x4000, 0x1FF, 0x10, 0, 0, 0, {}, 0, 12},
      {"LDX dp,Y on a joypad port", {0xB6, 0x16}, 0x4000, 0x1FF, 0, 0, 0, 0, {}, 0, 12},
      {"LDA (dp)", {0xB2, 0x20}, 0, 0x1FF, 0, 0, 0, 0, {{0x20, 0x00}, {0x21, 0x42}}, 0, 6},
      {"LDA (dp) through DB $7E", {0xB2, 0x20}, 0, 0x1FF, 0, 0, 0x7E, 0, {{0x20, 0x00}, {0x21, 0x42}}, 0, 8},
      {"LDA (dp,X)", {0xA1, 0x20}, 0, 0x1FF, 2, 0, 0, 0, {{0x22, 0x16}, {0x23, 0x40}}, 0, 12},
      {"LDA (dp),Y carries into fast bank $C0",
       {0xB1, 0x20}, 0, 0x1FF, 0, 1, 0xBF, 1, {{0x20, 0xFF}, {0x21, 0xFF}}, 0, 6},
      {"LDA [dp]", {0xA7, 0x20}, 0, 0x1FF, 0, 0, 0, 0, {{0x20, 0x16}, {0x21, 0x40}, {0x22, 0x00}}, 0, 12},
      {"LDA [dp],Y carries out of bank $3F",
       {0xB7, 0x20}, 0, 0x1FF, 0, 0x2101, 0, 0, {{0x20, 0xFF}, {0x21, 0xFF}, {0x22, 0x3F}}, 0, 8},
      {"LDA sr,S", {0xA3, 0x10}, 0, 0x20F0, 0, 0, 0, 0, {}, 0, 6},
      {"LDA (sr,S),Y", {0xB3, 0x02}, 0, 0x01F0, 0, 0x16, 0, 0, {{0x1F2, 0x00}, {0x1F3, 0x40}}, 0, 12},
      {"LDA abs", {0xAD, 0x16, 0x40}, 0, 0x1FF, 0, 0, 0, 0, {}, 0, 12},
      {"LDA abs, fast ROM", {0xAD, 0x00, 0x80}, 0, 0x1FF, 0, 0, 0x80, 1, {}, 0, 6},
      {"LDA abs, slow ROM", {0xAD, 0x00, 0x80}, 0, 0x1FF, 0, 0, 0x80, 0, {}, 0, 8},
      {"LDA abs,X carries into fast bank $C0", {0xBD, 0xFF, 0xFF}, 0, 0x1FF, 1, 0, 0xBF, 1, {}, 0, 6},
      {"LDA abs,Y", {0xB9, 0x00, 0x40}, 0, 0x1FF, 0, 0x16, 0, 0, {}, 0, 12},
      {"STA abs on the DMA registers", {0x8D, 0x00, 0x43}, 0, 0x1FF, 0, 0, 0, 0, {}, 0, 6},
      {"LDA long", {0xAF, 0x00, 0x00, 0x7E}, 0, 0x1FF, 0, 0, 0, 0, {}, 0, 8},
      {"LDA long,X", {0xBF, 0x00, 0x40, 0x00}, 0, 0x1FF, 0x16, 0, 0, 0, {}, 0, 12},
      {"JMP (abs)", {0x6C, 0x15, 0x40}, 0, 0x1FF, 0, 0, 0, 0, {}, 0, 12},
      {"JMP (abs,X)", {0x7C, 0x00, 0x40}, 0, 0x1FF, 0x15, 0, 0, 0, {}, 0, 12},
  };
  const uint8_t memsel = g_memsel;
  for (const LastCycleCase &c : cases) {
    std::memset(g_ram, 0, 0x2000);
    std::memcpy(g_ram + 0x1000, c.code.data(), c.code.size());
    for (const auto &[addr, value] : c.ram) g_ram[addr] = value;
    g_cpu.D = c.d;
    g_cpu.S = c.s;
    g_cpu.X = c.x;
    g_cpu.Y = c.y;
    g_cpu.DB = c.db;
    g_memsel = c.memsel;
    EXPECT_EQ(snes_last_cycle_clocks(0x001000, c.resume), c.clocks) << c.what;
  }
  g_memsel = memsel;
}

}  // namespace
