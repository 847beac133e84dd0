// A machine built from a test ROM the way the runtime builds it, a small
// frame hook that runs the interpreter over the guest bus (one frame of
// master clocks, the NMI at the start of every frame after boot, resuming
// where the last frame stopped), and the state the tests compare.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/entry/game_frame.h"
#include "game/glue/glue.h"
#include "host/services/hash/hash.h"
#include "runtime/common/le.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/interp/interp816.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/state/state_stream.h"
#include "snes/machine/snes.h"
#include "support/test_support.h"

namespace snaptest {

inline uint8_t guest_read(void *, uint32_t adr) { return cpu_read8(&g_cpu, uint8_t(adr >> 16), uint16_t(adr)); }
inline void guest_write(void *, uint32_t adr, uint8_t v) { cpu_write8(&g_cpu, uint8_t(adr >> 16), uint16_t(adr), v); }

inline uint16_t vector16(uint16_t at) { return uint16_t(guest_read(nullptr, at) | guest_read(nullptr, at + 1u) << 8); }

// One frame: boot through the reset vector when nothing runs yet, else the
// NMI (when enabled) and then the guest where it stopped; the registers go
// back into g_cpu and the resume address at the end.
inline void interp_frame() {
  if (!g_snes) return;
  Interp816Cpu cpu{};
  cpu.read = guest_read;
  cpu.write = guest_write;
  uint32_t pc = g_resume_pc;
  if (pc == 0) {
    pc = vector16(0xFFFC);
    g_cpu.E = g_cpu.M = g_cpu.Xf = g_cpu.I = 1;
  } else if (g_snes->nmi_enable) {
    cpu_push_interrupt_frame_at(pc);
    pc = vector16(0xFFEA);
  }
  cpu.A = g_cpu.A;
  cpu.X = g_cpu.X;
  cpu.Y = g_cpu.Y;
  cpu.S = g_cpu.S;
  cpu.D = g_cpu.D;
  cpu.DB = g_cpu.DB;
  cpu.K = uint8_t(pc >> 16);
  cpu.PC = uint16_t(pc);
  cpu.C = g_cpu.C, cpu.Z = g_cpu.Z, cpu.V = g_cpu.V, cpu.N = g_cpu.N;
  cpu.I = g_cpu.I, cpu.Dflag = g_cpu.Dflag, cpu.Xf = g_cpu.Xf, cpu.M = g_cpu.M, cpu.E = g_cpu.E;
  const uint64_t deadline = g_cpu.master + kSnesFrameClocks;
  while (g_cpu.master < deadline && !cpu.waiting && !cpu.stopped) {
    const int cycles = interp816_runOpcode(&cpu);
    g_cpu.master += uint64_t(cycles > 0 ? cycles : 1) * 8;
    snes_sync_master_clock(g_snes, g_cpu.master);
  }
  g_cpu.A = cpu.A, g_cpu.X = cpu.X, g_cpu.Y = cpu.Y, g_cpu.S = cpu.S, g_cpu.D = cpu.D;
  g_cpu.DB = cpu.DB, g_cpu.PB = cpu.K;
  g_cpu.C = cpu.C, g_cpu.Z = cpu.Z, g_cpu.V = cpu.V, g_cpu.N = cpu.N;
  g_cpu.I = cpu.I, g_cpu.Dflag = cpu.Dflag, g_cpu.Xf = cpu.Xf, g_cpu.M = cpu.M, g_cpu.E = cpu.E;
  cpu_mirrors_to_p(&g_cpu);
  g_resume_pc = (uint32_t(cpu.K) << 16) | cpu.PC;
}

// The game's snapshot hooks with the interpreter frame above.
inline GameInfo glue_game_info() {
  GameInfo g{};
  g.title = "snaptest";
  g.save_name = "snap";
  g.run_frame = interp_frame;
  g.state_save = GameStateSave;
  g.state_load = GameStateLoad;
  g.state_loaded = GameStateLoaded;
  g.hardware_reset = GameHardwareReset;
  g.load_preflight = GameSnapshotPreflight;
  return g;
}

// Registers `info` and builds the machine from a test ROM.
inline bool boot(const GameInfo *info, const std::string &rom = "snapshot_churn") {
  const std::vector<uint8_t> image = testsupport::read_file(testsupport::rom_path(rom));
  if (image.empty()) return false;
  RtlRegisterGame(info);
  if (g_snes) snes_free(g_snes);
  g_snes = nullptr;
  g_resume_pc = 0;
  g_cpu = CpuState{};
  if (!SnesInit(image.data(), image.size())) return false;
  RtlReset(0);
  return true;
}

inline void run_frames(int n) {
  for (int i = 0; i < n; i++) RtlRunFrame(0);
}

inline std::vector<uint8_t> snapshot() {
  std::vector<uint8_t> out(RtlSaveSnapshotToMemory(nullptr, 0));
  if (!out.empty()) out.resize(RtlSaveSnapshotToMemory(out.data(), out.size()));
  return out;
}

// Everything a load could change: the snapshot image and the execution state
// (CPU clocks, frame counter, pacing, APU schedule, PPU residue).
inline std::vector<uint8_t> machine_state() {
  std::vector<uint8_t> out = snapshot();
  std::vector<uint8_t> exec(RtlExecutionStateSize());
  MemorySaveLoadStream m;
  memory_stream_open(&m, exec.data(), exec.size(), true);
  RtlSaveExecutionState(&m.base);
  out.insert(out.end(), exec.begin(), exec.end());
  return out;
}

inline std::string hex_digest(const std::vector<uint8_t> &bytes) {
  uint8_t d[32];
  sha256_compute(bytes.data(), bytes.size(), d);
  char hex[65];
  for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

// The first few differing offsets of two states, for failure messages.
inline std::string first_diffs(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  std::string out = "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ";";
  for (size_t i = 0, n = 0; i < a.size() && i < b.size() && n < 8; i++)
    if (a[i] != b[i]) out += " @" + std::to_string(i), n++;
  return out;
}

}  // namespace snaptest
