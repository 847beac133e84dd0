// The APU lock: the host's recursive mutex with a per-thread depth. The
// outermost unlock of an audio-producing thread lets the consumer catch up.
#include "runtime/regio/regio.h"
#include "host/services/state/host_state.h"
#include "runtime/audio/audio_output.h"
#include "runtime/rtl/rtl.h"

thread_local int g_apu_lock_depth;
thread_local bool g_audio_producer_active;
thread_local bool g_audio_producer_wait_active;

namespace {
// The mutex this thread's outermost lock took. The host may install or
// replace g_audio_mutex while a thread holds the lock; nested locks and every
// unlock go to the mutex actually held, so no unlock can release a mutex its
// lock never took, nor leave the taken one locked.
thread_local std::recursive_mutex *s_held_mutex;
}  // namespace

void RtlApuLock() {
  std::recursive_mutex *m = g_apu_lock_depth > 0 ? s_held_mutex : g_audio_mutex;
  if (m) m->lock();
  if (g_apu_lock_depth++ == 0) s_held_mutex = m;
}

void RtlApuUnlock() {
  // An unlock without a lock has nothing to release.
  if (g_apu_lock_depth <= 0) return;
  std::recursive_mutex *m = s_held_mutex;
  if (--g_apu_lock_depth == 0) s_held_mutex = nullptr;
  if (m) m->unlock();
  if (g_apu_lock_depth == 0 && g_audio_producer_active && !g_audio_producer_wait_active && !RtlSpeculativeFrame()) {
    g_audio_producer_wait_active = true;
    RtlAudioWaitForConsumer();
    g_audio_producer_wait_active = false;
  }
}
