// The APU lock: the host's recursive mutex with a per-thread depth. The
// outermost unlock of an audio-producing thread lets the consumer catch up.
#include "runtime/regio/regio.h"
#include "host/services/state/host_state.h"
#include "runtime/audio/audio_output.h"
#include "runtime/rtl/rtl.h"

thread_local int g_apu_lock_depth;
thread_local bool g_audio_producer_active;
thread_local bool g_audio_producer_wait_active;

void RtlApuLock() {
  if (g_audio_mutex) g_audio_mutex->lock();
  g_apu_lock_depth++;
}

void RtlApuUnlock() {
  if (g_apu_lock_depth > 0) g_apu_lock_depth--;
  if (g_audio_mutex) g_audio_mutex->unlock();
  if (g_apu_lock_depth == 0 && g_audio_producer_active && !g_audio_producer_wait_active && !RtlSpeculativeFrame()) {
    g_audio_producer_wait_active = true;
    RtlAudioWaitForConsumer();
    g_audio_producer_wait_active = false;
  }
}
