// Test bed for the bridge: the machine built from the bridge_core test ROM,
// a few hand-written generated functions that stand for bytes of that ROM
// (written to the generated-code contract: naming, prologue, per-instruction
// order, calls, returns and result codes), and the dispatch table that
// registers them through the active-program selection.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/cpu/cpu_state.h"
#include "runtime/dispatch/dispatch_types.h"

namespace bridgegen {

// Entry addresses in the bridge_core ROM (bank $00; see bridge_core.s).
constexpr uint32_t kSum = 0x008100;
constexpr uint32_t kLongRoutine = 0x008120;
constexpr uint32_t kWaiRoutine = 0x008140;
constexpr uint32_t kIrqHandler = 0x008160;
constexpr uint32_t kSpin = 0x008180;
constexpr uint32_t kJslCaller = 0x0081A0;
constexpr uint32_t kJslCallee = 0x008200;
constexpr uint32_t kLoopCaller = 0x008220;
constexpr uint32_t kLoopCallee = 0x008240;
constexpr uint32_t kLoopTop = 0x008243;
constexpr uint32_t kLoopEnd = 0x00824F;
constexpr uint32_t kGapCaller = 0x008280;
constexpr uint32_t kGapCallee = 0x0082A0;
constexpr uint32_t kGapPlain = 0x0082C0;
constexpr uint32_t kSkipCaller = 0x008300;
constexpr uint32_t kSkipOuter = 0x008320;
constexpr uint32_t kSkipMiddle = 0x008340;
constexpr uint32_t kSkipInner = 0x008360;
constexpr uint32_t kCapCaller = 0x008380;
constexpr uint32_t kCapCallee = 0x0083A0;
constexpr uint32_t kWriteLoop = 0x0083C0;
constexpr uint32_t kReadLoop = 0x0083D0;

// What the generated functions saw (instrumentation only; not guest state).
struct GenLog {
  int entries[8];           // per function, in the order of the table below
  int32_t skip_outer_fallback;  // what skip_outer's JSR got from its fallback
  int32_t gap_fallback;         // what gap_callee's JSR got from its fallback
  int32_t cap_fallback;         // what cap_callee's JSR got from its fallback
  void (*on_jsl_callee)();      // called as jsl_callee's body starts, when set
};
extern GenLog g_gen_log;
enum GenIndex { kGenJslCallee, kGenLoopCallee, kGenGapCallee, kGenSkipOuter, kGenSkipInner, kGenCapCallee };

// The test program's dispatch table (sorted) and its size.
const DispatchEntry *gen_table();
uint32_t gen_table_count();

// Machine state a run leaves behind, for comparing two runs.
struct MachineState {
  uint16_t A, X, Y, S, D;
  uint8_t DB, P, E;
  uint64_t master, cycles;
  std::vector<uint8_t> wram;
  bool operator==(const MachineState &o) const {
    return A == o.A && X == o.X && Y == o.Y && S == o.S && D == o.D && DB == o.DB && P == o.P && E == o.E &&
           master == o.master && cycles == o.cycles && wram == o.wram;
  }
};
MachineState capture_state();

// The machine is built once per test program from the ROM; every test starts
// from native mode, 16-bit registers, S = $1F00, D = 0, DB = 0, the clock at
// a frame start and the test program selected.
class BridgeBed : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Pushes a return address as JSR (2 bytes, pc of the last byte) or JSL
  // (3 bytes) would, so that the routine's return ends a plain run.
  void push_return(uint32_t ret_pc24, bool long_frame);
  uint16_t wram16(uint16_t addr) const;
  void select_test_program(bool on);
};

}  // namespace bridgegen
