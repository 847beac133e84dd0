// Audio trace: counters and a PCM history of what the S-DSP produced and the
// consumer took, for diagnostics and the DSP capture.
#pragma once
#include <cstddef>
#include <cstdint>

using AudioTraceBeamProbe = void (*)(uint32_t *out_frame, uint16_t *out_line, uint16_t *out_h);
using AudioTraceSpcClockProbe = int64_t (*)();

struct AudioTraceStats {
  uint64_t frames_produced;  // stereo frames the S-DSP produced (first member by contract)
  uint64_t frames_dropped;
  uint64_t frames_dropped_audible;
  uint64_t drop_runs;
  uint64_t frames_consumed;
  uint64_t consume_calls;
  uint64_t cpu_port_writes;
  uint64_t cpu_port_reads_recorded;
  uint64_t port_applies;
  uint64_t port_overwrites;
  uint64_t spc_port_reads_recorded;
  uint64_t spc_port_writes_recorded;
  uint64_t dsp_reg_writes;
  uint64_t key_ons;
  uint64_t guest_sync_cycles[2];
  uint64_t pace_calls;
  int64_t pace_credit_total;
  uint64_t underflows;
  uint64_t underflow_frames;
  uint64_t primings;
  uint64_t fast_forward_discarded;
  uint64_t produced_by_tag[2];
  uint32_t ring_level;
  uint32_t ring_high_water;
  uint32_t last_pace_alive;
  uint32_t producer_tag;
  uint8_t reserved[160];
};
static_assert(sizeof(AudioTraceStats) == 368, "audio trace statistics record");

void audio_trace_set_producer(int tag);
void audio_trace_set_beam_probe(AudioTraceBeamProbe probe);
void audio_trace_set_spc_clock_probe(AudioTraceSpcClockProbe probe);
void audio_trace_on_cpu_port_write(int port, uint8_t value);
void audio_trace_on_cpu_port_read(int port, uint8_t value);
void audio_trace_on_cpu_port_apply(int port, uint8_t value);
void audio_trace_on_spc_port_read(int port, uint8_t value);
void audio_trace_on_spc_port_write(int port, uint8_t value);
void audio_trace_on_reg_write(uint8_t reg, uint8_t value);
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t frames_waiting);
void audio_trace_on_consume(uint64_t read_before, uint32_t consumed, uint32_t left);
void audio_trace_on_guest_sync(int flag, uint64_t spc_cycles);
int audio_trace_on_pace(int alive, int64_t credit);
void audio_trace_on_output_underflow(uint32_t level, uint32_t missing);
void audio_trace_on_output_priming(uint32_t level);
void audio_trace_on_fast_forward_discard(uint32_t frames, uint32_t level);
void audio_trace_get_stats(AudioTraceStats *dst);
// Copies stereo frames [first, first+count) of the PCM history; 0 when the
// span is no longer held. Reports the held span [first_held, end).
size_t audio_trace_copy_pcm(uint64_t first, size_t count, int16_t *dst, uint64_t *out_first_held, uint64_t *out_end);
uint64_t audio_trace_wall_ms();
