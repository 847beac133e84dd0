// Audio trace: an always-on recorder of the audio path (what the S-DSP
// produced and dropped, what the consumer took, DSP register writes and the
// audio ports on both sides) for diagnosing drops, underflows and port
// timing. Hooks run under the APU lock on the thread that drives the sound
// side; readers take the lock themselves.
#pragma once
#include <cstddef>
#include <cstdint>

using AudioTraceBeamProbe = void (*)(uint32_t *out_frame, uint16_t *out_line, uint16_t *out_h);
using AudioTraceSpcClockProbe = int64_t (*)();

struct AudioTraceDivergence {
  uint64_t count;
  double sum;  // of squares, or of mean squares for the shadow comparison
  double largest;
};

struct AudioTraceStats {
  uint64_t frames_produced;  // the sample clock (first member by contract)
  uint64_t produced_by_tag[2];  // producer tags 1 and 2
  uint64_t frames_dropped;
  uint64_t drop_runs;
  uint64_t frames_dropped_audible;
  uint64_t frames_consumed;
  uint64_t fast_forward_discarded;
  uint64_t underflows;
  uint64_t primings;
  uint64_t underflow_frames;  // frames missing at underflows
  uint64_t consume_calls;
  uint64_t dsp_reg_writes;
  uint64_t key_ons;
  uint32_t ring_high_water;
  uint32_t ring_level;
  uint64_t events;
  uint64_t snapshots;
  uint64_t paced_frames;
  uint64_t pace_calls;
  uint32_t paced_now;
  uint64_t synced_spc_cycles;
  uint64_t other_spc_cycles;
  uint64_t cpu_port_writes;
  uint64_t spc_port_reads;
  uint64_t spc_port_reads_recorded;
  uint64_t spc_port_writes;
  uint64_t cpu_port_reads_recorded;
  uint64_t port_overwrites[4];
  AudioTraceDivergence shadow_div;
  AudioTraceDivergence faithful_div;
  AudioTraceDivergence brr_compare;
  struct {
    uint32_t captured;
    uint16_t a;
    uint8_t b, c;
    int32_t expected, actual, d, e;
  } first_brr_mismatch;
  AudioTraceDivergence echo_div;
};
static_assert(sizeof(AudioTraceStats) == 368, "audio trace statistics record");

// Event kinds.
enum : uint8_t {
  kAudioEvRegWrite = 1, kAudioEvDropRun, kAudioEvConsume, kAudioEvCpuPortWrite, kAudioEvSpcPortRead,
  kAudioEvSpcPortWrite, kAudioEvCpuPortRead, kAudioEvCpuPortApply,
};

struct AudioTraceEvent {
  uint64_t clock;
  uint32_t value;  // drop-run length, buffer level, or emulated frame for port kinds
  uint8_t kind;
  uint8_t port;  // or DSP register
  uint8_t byte;
  uint8_t producer;
};

struct AudioTracePortEvent {
  uint64_t clock;
  int64_t spc_cycle;  // SPC-side kinds: the probe's cycle (-1 without one); CPU-side 0
  uint32_t frame;
  int16_t line;
  uint16_t dot;
  uint8_t kind;
  uint8_t port;
  uint8_t value;
  uint8_t reserved;
};

struct AudioTraceSnapshot {
  uint64_t wall_ms;
  uint64_t samples, dropped, consumed;
  uint32_t level;
};

constexpr uint64_t kAudioTracePcm = 65536;
constexpr uint64_t kAudioTraceEvents = 16384;
constexpr uint64_t kAudioTracePortEvents = 65536;
constexpr uint64_t kAudioTraceSnapshots = 512;

// ---- hooks ----
void audio_trace_set_producer(int tag);
void audio_trace_set_beam_probe(AudioTraceBeamProbe probe);
void audio_trace_set_spc_clock_probe(AudioTraceSpcClockProbe probe);
void audio_trace_on_cpu_port_write(int port, uint8_t value);
void audio_trace_on_cpu_port_read(int port, uint8_t value);
void audio_trace_on_cpu_port_apply(int port, uint8_t value);
void audio_trace_on_spc_port_read(int port, uint8_t value);
// n reads of an SPC port, as n calls of the hook above would count them, when
// none of them records (the value is the last one recorded and no CPU write
// came since); false, with nothing counted, when the first would record.
bool audio_trace_on_spc_port_reads_quiet(int port, uint8_t value, uint64_t n);
void audio_trace_on_spc_port_write(int port, uint8_t value);
void audio_trace_on_reg_write(uint8_t reg, uint8_t value);
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t frames_waiting);
void audio_trace_on_consume(uint64_t read_before, uint32_t consumed, uint32_t left);
void audio_trace_on_guest_sync(int synced, uint64_t spc_cycles);
// Records whether the consumer was alive and the frames credited; returns
// the flag as 0 or 1.
int audio_trace_on_pace(int alive, int64_t credit);
void audio_trace_on_output_underflow(uint32_t level, uint32_t missing);
void audio_trace_on_output_priming(uint32_t level);
void audio_trace_on_fast_forward_discard(uint32_t frames, uint32_t level);
void audio_trace_on_shadow_div(double a, double b);
void audio_trace_on_faithful_div(double x);
void audio_trace_on_echo_div(double x);
void audio_trace_on_brr_compare(uint16_t a, uint8_t b, uint8_t c, int32_t expected, int32_t actual, int32_t d,
                                int32_t e);

// ---- readers ----
void audio_trace_get_stats(AudioTraceStats *dst);
void audio_trace_sample_clocks(uint64_t *samples, uint64_t *consumed);
// The largest consume request seen, at least 534.
uint32_t audio_trace_consume_quantum();
uint64_t audio_trace_wall_ms();
uint64_t audio_trace_wall_ns();
// Stereo frames [first, first + n) of the PCM history (left, right per
// frame), clipped to what was produced; 0 when `first` is no longer held or
// not yet produced. Reports the held span [first_held, end).
size_t audio_trace_copy_pcm(uint64_t first, size_t count, int16_t *dst, uint64_t *out_first_held, uint64_t *out_end);
size_t audio_trace_copy_events(uint64_t first, size_t count, AudioTraceEvent *dst, uint64_t *out_oldest);
size_t audio_trace_copy_port_events(uint64_t first, size_t count, AudioTracePortEvent *dst, uint64_t *out_oldest,
                                    uint64_t *out_newest);
size_t audio_trace_copy_snaps(uint64_t first, size_t count, AudioTraceSnapshot *dst, uint64_t *out_oldest);
// Writes up to `max` (0: no limit) recent frames from `start` (negative: the
// oldest held) as a 32,040 Hz stereo WAV file; 0, or -1 on failure.
int audio_trace_dump_wav(const char *path, int64_t start, uint64_t max, uint64_t *out_first, uint64_t *out_count);
