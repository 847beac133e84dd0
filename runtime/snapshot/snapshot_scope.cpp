// The guest-scope sandbox: host code runs against the live guest, then every
// byte of state is put back (machine stream, the machine, DMA and PPU
// records, the execution state, the call contexts).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/bridge/bridge.h"
#include "runtime/callstack/callstack.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "runtime/rtl/watchdog.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/snapshot/snapshot_internal.h"
#include "runtime/state/state_stream.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

// All that restore_scope needs. `ppu` is allocated by save_scope and freed by RtlGuestScopeRun.
// The Snes, Dma and Ppu copies are plain bytes, so pointers inside them are kept as pointers and
// what they point at is not copied.
struct ScopeSaved {
  std::vector<uint8_t> stream;
  uint8_t record[kExecutionStateRecordSize];
  Snes snes;
  Dma dma;
  Ppu *ppu = nullptr;
  bool speculative = false;
  CpuTailcallContext tailcall{};
  const char *last_func = nullptr;
};

// True only when the walk ended exactly at `size`, so a stream of another length counts as a
// failure. The version is a global setting and is put back for other users.
bool stream_machine(uint8_t *buffer, size_t size, bool write) {
  MemorySaveLoadStream m;
  memory_stream_open(&m, buffer, size, write);
  const uint32_t version_before = snes_saveload_get_version();
  snes_saveload_set_version(kSnapshotVersion);
  snes_saveload(g_snes, &m.base);
  snes_saveload_set_version(version_before);
  return !m.failed && m.position == size;
}

// Runs the machine stream once without a buffer to learn its length, then again to write it.
// cpu->e is put back after each pass, so that saving leaves the live CPU as it was.
bool save_scope(ScopeSaved *s) {
  MemorySaveLoadStream measure;
  memory_stream_open(&measure, nullptr, SIZE_MAX, true);
  const uint8_t e_before = g_snes->cpu->e;
  snes_saveload(g_snes, &measure.base);
  g_snes->cpu->e = e_before;
  s->stream.resize(measure.position);
  if (measure.failed || !stream_machine(s->stream.data(), s->stream.size(), true)) return false;
  g_snes->cpu->e = e_before;
  exec_record_build(s->record);
  std::memcpy(&s->snes, g_snes, sizeof(Snes));
  if (g_snes->dma) std::memcpy(&s->dma, g_snes->dma, sizeof(Dma));
  if (g_snes->ppu) {
    s->ppu = static_cast<Ppu *>(std::malloc(sizeof(Ppu)));
    if (!s->ppu) return false;
    std::memcpy(s->ppu, g_snes->ppu, sizeof(Ppu));
  }
  s->speculative = RtlSpeculativeFrame();
  cpu_tailcall_context_save(&s->tailcall);
  s->last_func = g_last_zazuro_func;
  return true;
}

// The stream goes first, through the live pointers; the byte copies then put back what it does not
// carry, and the record follows. The saved pointers return too, so the callback must not free or
// replace the machine's parts. A stream failure is reported but does not stop the rest.
bool restore_scope(ScopeSaved *s) {
  const bool ok = stream_machine(s->stream.data(), s->stream.size(), false);
  std::memcpy(g_snes, &s->snes, sizeof(Snes));
  if (g_snes->dma) std::memcpy(g_snes->dma, &s->dma, sizeof(Dma));
  if (g_snes->ppu && s->ppu) std::memcpy(g_snes->ppu, s->ppu, sizeof(Ppu));
  exec_record_apply(s->record, true);
  RtlSetSpeculativeFrame(s->speculative);
  cpu_tailcall_context_restore(&s->tailcall);
  g_last_zazuro_func = s->last_func;
  return ok;
}

}  // namespace

// Refuses with 0 unless called on the guest's main thread, outside another scope and with no guest
// call or interrupt under way. A callback that returns 0 looks the same to the caller.
int RtlGuestScopeRun(RtlGuestScopeFn callback, void *user, uint32_t budget) {
  if (!callback || budget == 0 || !g_snes) return 0;
  if (!RtlIsGuestMainThread() || RtlGuestScopeActive()) return 0;
  if (g_zazuro_stack_top > 0 || cpu_interrupt_context_active() || !interp_bridge_guest_scope_idle()) return 0;

  // Static, so a single scope can exist at a time, which the RtlGuestScopeActive test above
  // upholds.
  static ScopeSaved saved;
  RtlApuLock();
  const bool kept = save_scope(&saved);
  RtlApuUnlock();
  if (!kept) {
    std::free(saved.ppu);
    saved.ppu = nullptr;
    return 0;
  }

  RtlGuestScopeBegin(budget);
  ppu_setGuestScope(true);
  RtlSetSpeculativeFrame(true);
  const int result = callback(user);
  // The scope is closed and its contexts unwound before the restore, so that the saved contexts
  // are the last to be written.
  RtlGuestScopeEnd();
  ppu_setGuestScope(false);
  interp_bridge_guest_scope_unwind();
  cpu_guest_scope_unwind();

  RtlApuLock();
  const bool restored = restore_scope(&saved);
  RtlApuUnlock();
  std::free(saved.ppu);
  saved.ppu = nullptr;
  return restored ? result : 0;
}
