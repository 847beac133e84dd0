#include "host/services/trace/audio_trace.h"

#include <cstring>

#include "platform/posix/platform.h"
#include "runtime/regio/regio.h"

namespace {
constexpr uint64_t kPcmHistory = 65536;
AudioTraceStats s_stats;
AudioTraceBeamProbe s_beam_probe;
AudioTraceSpcClockProbe s_spc_probe;
int16_t s_pcm[kPcmHistory][2];
uint8_t s_cpu_port_last[4];
bool s_cpu_port_unread[4];
uint8_t s_spc_port_last[4];
bool s_in_drop_run;
}  // namespace

void audio_trace_set_producer(int tag) { s_stats.producer_tag = uint32_t(tag); }
void audio_trace_set_beam_probe(AudioTraceBeamProbe probe) { s_beam_probe = probe; }
void audio_trace_set_spc_clock_probe(AudioTraceSpcClockProbe probe) { s_spc_probe = probe; }

void audio_trace_on_cpu_port_write(int port, uint8_t value) {
  s_stats.cpu_port_writes++;
  (void)port;
  (void)value;
}

void audio_trace_on_cpu_port_read(int port, uint8_t value) {
  port &= 3;
  if (value != s_spc_port_last[port]) s_stats.cpu_port_reads_recorded++;
}

void audio_trace_on_cpu_port_apply(int port, uint8_t value) {
  port &= 3;
  s_stats.port_applies++;
  if (s_cpu_port_unread[port]) s_stats.port_overwrites++;
  s_cpu_port_unread[port] = true;
  s_cpu_port_last[port] = value;
}

void audio_trace_on_spc_port_read(int port, uint8_t value) {
  port &= 3;
  if (s_cpu_port_unread[port] || value != s_cpu_port_last[port]) s_stats.spc_port_reads_recorded++;
  s_cpu_port_unread[port] = false;
}

void audio_trace_on_spc_port_write(int port, uint8_t value) {
  port &= 3;
  if (value != s_spc_port_last[port]) s_stats.spc_port_writes_recorded++;
  s_spc_port_last[port] = value;
}

void audio_trace_on_reg_write(uint8_t reg, uint8_t value) {
  s_stats.dsp_reg_writes++;
  if (reg == 0x4C && value) s_stats.key_ons++;
}

void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t frames_waiting) {
  uint64_t n = s_stats.frames_produced++;
  s_pcm[n % kPcmHistory][0] = left;
  s_pcm[n % kPcmHistory][1] = right;
  s_stats.produced_by_tag[s_stats.producer_tag ? 1 : 0]++;
  if (dropped) {
    s_stats.frames_dropped++;
    if (left || right) s_stats.frames_dropped_audible++;
    if (!s_in_drop_run) s_stats.drop_runs++;
    s_in_drop_run = true;
  } else {
    s_in_drop_run = false;
  }
  s_stats.ring_level = frames_waiting;
  if (frames_waiting > s_stats.ring_high_water) s_stats.ring_high_water = frames_waiting;
}

void audio_trace_on_consume(uint64_t, uint32_t consumed, uint32_t left) {
  s_stats.consume_calls++;
  s_stats.frames_consumed += consumed;
  s_stats.ring_level = left;
}

void audio_trace_on_guest_sync(int flag, uint64_t spc_cycles) { s_stats.guest_sync_cycles[flag ? 1 : 0] += spc_cycles; }

int audio_trace_on_pace(int alive, int64_t credit) {
  s_stats.last_pace_alive = alive ? 1 : 0;
  s_stats.pace_credit_total += credit;
  s_stats.pace_calls++;
  return alive ? 1 : 0;
}

void audio_trace_on_output_underflow(uint32_t level, uint32_t missing) {
  s_stats.underflows++;
  s_stats.underflow_frames += missing;
  s_stats.ring_level = level;
}

void audio_trace_on_output_priming(uint32_t level) {
  s_stats.primings++;
  s_stats.ring_level = level;
}

void audio_trace_on_fast_forward_discard(uint32_t frames, uint32_t level) {
  s_stats.fast_forward_discarded += frames;
  s_stats.ring_level = level;
}

void audio_trace_get_stats(AudioTraceStats *dst) {
  if (!dst) return;
  RtlApuLock();
  std::memcpy(dst, &s_stats, sizeof s_stats);
  RtlApuUnlock();
}

size_t audio_trace_copy_pcm(uint64_t first, size_t count, int16_t *dst, uint64_t *out_first_held, uint64_t *out_end) {
  uint64_t end = s_stats.frames_produced;
  uint64_t held = end > kPcmHistory ? end - kPcmHistory : 0;
  if (out_first_held) *out_first_held = held;
  if (out_end) *out_end = end;
  if (first < held || first + count > end || !dst) return 0;
  for (size_t i = 0; i < count; i++) {
    dst[2 * i] = s_pcm[(first + i) % kPcmHistory][0];
    dst[2 * i + 1] = s_pcm[(first + i) % kPcmHistory][1];
  }
  return count;
}

uint64_t audio_trace_wall_ms() { return platform_monotonic_ms(); }
