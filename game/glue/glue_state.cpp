// The game's snapshot chunks and what happens around a snapshot load and a
// console reset.
//
// Chunk "QEL1" (24 bytes): magic, resume address (32-bit), A, X, Y, S, D
// (16-bit each), DB, PB, packed P, E, the CPU stopped by STP (0 or 1; older
// chunks hold 0 there), a zero byte. Chunk "QEL2" (8 bytes):
// magic, hold-to-advance state and held value (16-bit each). Both are read
// whole and checked before anything is applied, and a chunk that is cut
// short or foreign fails the stream, so a snapshot loads all or nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/enhance/enhance_services.h"
#include "game/entry/game_frame.h"
#include "game/glue/glue.h"
#include "game/world/world_gate.h"
#include "game/world/world_services.h"
#include "runtime/bridge/bridge.h"
#include "runtime/common/le.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/cpu/status_flags.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/state/state_stream.h"
#include "runtime/switches/switches.h"

namespace {

uint8_t s_battery_keep[kBatteryKeepMax];
int32_t s_battery_keep_size = -1;

bool all_blank(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i] != 0x00 && p[i] != 0xFF) return false;
  return true;
}

// A run-ahead rollback goes back to a moment of the true timeline: the
// world renderer takes back the pairing and culling it had there, where a
// user's load or a jump starts it afresh.
void timeline_jump_upkeep() {
  if (RtlIsRollbackLoad())
    QelWorldRollbackLoad();
  else
    QelWorldReset();
  QelAchievementAuditInvalidate();
}

}  // namespace

void GameStateSave(SaveLoadStream *stream) {
  uint8_t q1[kQel1ChunkSize] = {'Q', 'E', 'L', '1'};
  std::memcpy(q1 + 4, &g_resume_pc, 4);
  le_store16(q1 + 8, g_cpu.A);
  le_store16(q1 + 10, g_cpu.X);
  le_store16(q1 + 12, g_cpu.Y);
  le_store16(q1 + 14, g_cpu.S);
  le_store16(q1 + 16, g_cpu.D);
  q1[18] = g_cpu.DB;
  q1[19] = g_cpu.PB;
  q1[20] = status_pack(g_cpu);
  q1[21] = g_cpu.E;
  q1[22] = g_cpu.stopped ? 1 : 0;
  sl_bytes(stream, q1, sizeof q1);
  uint8_t q2[kQel2ChunkSize] = {'Q', 'E', 'L', '2'};
  le_store16(q2 + 4, QelHoldAdvanceStateSave());
  le_store16(q2 + 6, QelHoldAdvanceHeldSave());
  sl_bytes(stream, q2, sizeof q2);
  if (RtlIsRollbackSave()) QelWorldRollbackSave();
}

void GameStateLoad(SaveLoadStream *stream, uint32_t) {
  uint8_t q1[kQel1ChunkSize];
  sl_bytes(stream, q1, sizeof q1);
  if (RtlStateStreamFailed(stream)) return;
  if (std::memcmp(q1, "QEL1", 4) != 0 || q1[21] > 1 || q1[22] > 1) {
    RtlStateStreamFail(stream);
    return;
  }
  uint8_t q2[kQel2ChunkSize];
  bool have_q2 = false;
  const uint64_t left = RtlStateBytesRemaining(stream);
  if (left != ~uint64_t{0} && left > 0) {
    // Anything after "QEL1" must be a whole "QEL2".
    sl_bytes(stream, q2, sizeof q2);
    if (RtlStateStreamFailed(stream)) return;
    if (std::memcmp(q2, "QEL2", 4) != 0) {
      RtlStateStreamFail(stream);
      return;
    }
    have_q2 = true;
  }
  if (RtlIsSnapshotCheckOnly()) return;

  std::memcpy(&g_resume_pc, q1 + 4, 4);
  if (!RtlIsRollbackLoad()) interp_bridge_set_lle_resume_pc(g_resume_pc);
  for (HdmaLatch &latch : g_hdma_latch) latch.valid = 0;
  g_cpu.A = le_load16(q1 + 8);
  g_cpu.X = le_load16(q1 + 10);
  g_cpu.Y = le_load16(q1 + 12);
  g_cpu.S = le_load16(q1 + 14);
  g_cpu.D = le_load16(q1 + 16);
  g_cpu.DB = q1[18];
  g_cpu.PB = q1[19];
  g_cpu.P = q1[20];
  g_cpu.E = q1[21];
  g_cpu.stopped = q1[22];
  status_unpack(g_cpu, g_cpu.P);
  if (g_cpu.Xf) {
    g_cpu.X &= 0xFF;
    g_cpu.Y &= 0xFF;
  }
  if (have_q2) QelHoldAdvanceStateLoad(le_load16(q2 + 4), le_load16(q2 + 6));
  timeline_jump_upkeep();
}

bool GameSnapshotPreflight() {
  s_battery_keep_size = -1;
  if (g_sram && g_sram_size >= 1 && g_sram_size <= kBatteryKeepMax) {
    std::memcpy(s_battery_keep, g_sram, g_sram_size);
    s_battery_keep_size = int32_t(g_sram_size);
  }
  return true;
}

void GameStateLoaded(uint32_t) {
  const bool rollback = RtlIsRollbackLoad();
  if (!rollback) QelHoldAdvanceTimelineJump();
  const int32_t kept = s_battery_keep_size;
  s_battery_keep_size = -1;
  if (rollback || kept < 0 || !g_sram || uint32_t(kept) != g_sram_size) return;
  if (switch_on(SwitchId::QelStateBattery)) return;
  if (all_blank(s_battery_keep, size_t(kept))) return;
  if (std::memcmp(s_battery_keep, g_sram, size_t(kept)) != 0) {
    std::memcpy(g_sram, s_battery_keep, size_t(kept));
    std::fprintf(stderr, "[battery] kept the in-game save across a state load\n");
  }
}

// The frame driver's source carries the same hook; this definition stands
// in whichever build lacks it.
void GameHardwareReset() {
  g_resume_pc = 0;
  QelHoldAdvanceTimelineJump();
  timeline_jump_upkeep();
}

void GameSessionReset() {
  g_resume_pc = 0;
  timeline_jump_upkeep();
}
