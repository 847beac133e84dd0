/*
 * Counts and records what passes through the audio path: the hooks update one statistics record
 * and write into fixed rings for samples, events, port accesses and snapshots. Each ring is
 * indexed by a running total modulo its size, so old entries are overwritten while the total tells
 * a reader which indexes are still held. The count of produced frames is the clock that stamps the
 * records, which lets events be matched to samples. The copy functions read totals and entries
 * under one hold of the APU lock. Produced samples also drive the periodic snapshot and, when
 * switched on, a line of text statistics.
 */
#include "host/services/trace/audio_trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/posix/platform.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"

namespace {

AudioTraceStats s_stats;
int s_producer;
AudioTraceBeamProbe s_beam_probe;
AudioTraceSpcClockProbe s_spc_probe;
int16_t s_pcm[kAudioTracePcm][2];
AudioTraceEvent s_events[kAudioTraceEvents];
AudioTracePortEvent s_port_events[kAudioTracePortEvents];
uint64_t s_port_count;
AudioTraceSnapshot s_snaps[kAudioTraceSnapshots];
int64_t s_open_drop_run = -1;  // event index of the open drop run
uint32_t s_max_consume_chunk;
uint64_t s_last_snapshot_ms;
bool s_snapshot_taken;

// Change detectors for one port. A fresh flag says that the other side has written since the last
// recorded read, so a loop polling an unchanged byte leaves one record instead of flooding the
// ring.
struct PortState {
  bool cpu_write_pending, spc_read_fresh, cpu_read_fresh;
  uint8_t spc_read_last, spc_write_last, cpu_read_last;
};
PortState s_ports[4];

// The statistics stream: read from KESTRUNE_AUDIO_STATS on first use.
enum class StatsOut { NotRead, Off, On };
StatsOut s_stats_out = StatsOut::NotRead;
FILE *s_stats_file;
bool s_stats_header;

// Registered as the reload callback. Returning to NotRead makes the next snapshot read the switch
// again, and clearing the header flag gives the newly opened stream its own header line. Standard
// error is not closed, since other code writes to it too.
void forget_stats_output() {
  if (s_stats_file && s_stats_file != stderr) std::fclose(s_stats_file);
  s_stats_file = nullptr;
  s_stats_out = StatsOut::NotRead;
  s_stats_header = false;
}

FILE *stats_stream() {
  if (s_stats_out == StatsOut::NotRead) {
    switches_on_reload(forget_stats_output);
    const char *v = switch_text(SwitchId::AudioStats);
    // Set before the open, so a path that cannot be opened is not tried again at every snapshot;
    // it stays off until the next reload.
    s_stats_out = StatsOut::Off;
    // "1" selects standard error; any other text is a file path, opened for appending.
    if (v && std::strcmp(v, "1") == 0) s_stats_file = stderr;
    else if (v) s_stats_file = std::fopen(v, "a");
    if (s_stats_file) s_stats_out = StatsOut::On;
  }
  return s_stats_out == StatsOut::On ? s_stats_file : nullptr;
}

// The events total doubles as the next index: event 16,385 goes to slot 1. The clock is the number
// of frames finished so far, so an event raised while a sample is being traced carries that
// sample's own index.
void append_event(uint8_t kind, uint8_t port, uint8_t byte, uint32_t value) {
  AudioTraceEvent &e = s_events[s_stats.events % kAudioTraceEvents];
  e = {s_stats.frames_produced, value, kind, port, byte, uint8_t(s_producer)};
  s_stats.events++;
}

void close_drop_run() { s_open_drop_run = -1; }

// One port record and one event record for a port access.
void record_port(uint8_t kind, int port, uint8_t value, bool spc_side) {
  AudioTracePortEvent &p = s_port_events[s_port_count % kAudioTracePortEvents];
  uint32_t frame = snes_frame_counter;
  uint16_t line = 0, dot = 0;
  // Without a beam probe, line and dot stay 0. The probe's frame number is discarded: both records
  // take snes_frame_counter and so agree.
  if (s_beam_probe) {
    uint32_t probe_frame = 0;
    s_beam_probe(&probe_frame, &line, &dot);
  }
  int64_t cycle = 0;
  if (spc_side) cycle = s_spc_probe ? s_spc_probe() : -1;
  p = {s_stats.frames_produced, cycle, frame, int16_t(line), dot, kind, uint8_t(port), value, 0};
  s_port_count++;
  append_event(kind, uint8_t(port), value, frame);
}

// The ring entry is stored whether or not the text stream is on. The values printed below must
// keep the order of the column names in the header line.
void take_snapshot(uint64_t now) {
  s_last_snapshot_ms = now;
  s_snapshot_taken = true;
  s_snaps[s_stats.snapshots % kAudioTraceSnapshots] = {now, s_stats.frames_produced, s_stats.frames_dropped,
                                                       s_stats.frames_consumed, s_stats.ring_level};
  s_stats.snapshots++;
  FILE *out = stats_stream();
  if (!out) return;
  if (!s_stats_header) {
    std::fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy hiwater "
               "prod_cpu prod_audio missing_frames priming\n",
               out);
    s_stats_header = true;
  }
  const AudioTraceStats &s = s_stats;
  std::fprintf(out, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n", (unsigned long long)now,
               (unsigned long long)s.frames_produced, (unsigned long long)s.frames_consumed,
               (unsigned long long)s.frames_dropped, (unsigned long long)s.frames_dropped_audible,
               (unsigned long long)s.drop_runs, (unsigned long long)s.underflows,
               (unsigned long long)s.consume_calls, s.ring_level, s.ring_high_water,
               (unsigned long long)s.produced_by_tag[0], (unsigned long long)s.produced_by_tag[1],
               (unsigned long long)s.underflow_frames, (unsigned long long)s.primings);
  // Flushed line by line, so that the statistics survive a run that ends abruptly.
  std::fflush(out);
}

// Takes the error already squared, so sqrt(sum / count) gives the root mean square, while the
// largest magnitude is kept unsquared.
void add_divergence(AudioTraceDivergence *d, double square, double magnitude) {
  d->count++;
  d->sum += square;
  d->largest = std::max(d->largest, magnitude);
}

// Oldest index still held of a ring of `size` with `total` written.
uint64_t oldest_of(uint64_t total, uint64_t size) { return total > size ? total - size : 0; }

// Copies ring entries from max(first, oldest) while below the total, under
// the APU lock; reports the oldest index held and the total.
template <typename T>
size_t copy_ring(const T *ring, uint64_t size, const uint64_t &total_ref, uint64_t first, size_t count, T *dst,
                 uint64_t *out_oldest, uint64_t *out_newest) {
  RtlApuLock();
  // The total is passed by reference so that it is read here, under the lock, and not when the
  // caller builds its arguments.
  const uint64_t total = total_ref;
  size_t n = 0;
  // A first index that is no longer held is moved up to the oldest: with 512 slots and 600
  // written, asking from 10 starts at 88. The caller needs out_oldest to know which index dst[0]
  // has. A null dst copies nothing but still gets the bounds.
  if (dst)
    for (uint64_t i = std::max(first, oldest_of(total, size)); i < total && n < count; i++) dst[n++] = ring[i % size];
  RtlApuUnlock();
  if (out_oldest) *out_oldest = oldest_of(total, size);
  if (out_newest) *out_newest = total;
  return n;
}

}  // namespace

void audio_trace_set_producer(int tag) { s_producer = tag; }
void audio_trace_set_beam_probe(AudioTraceBeamProbe probe) { s_beam_probe = probe; }
void audio_trace_set_spc_clock_probe(AudioTraceSpcClockProbe probe) { s_spc_probe = probe; }

void audio_trace_on_cpu_port_write(int port, uint8_t value) {
  s_stats.cpu_port_writes++;
  record_port(kAudioEvCpuPortWrite, port & 3, value, false);
}

// Makes the SPC's next read count as fresh, even when the byte is the same as before.
void audio_trace_on_cpu_port_apply(int port, uint8_t value) {
  PortState &p = s_ports[port & 3];
  // An overwrite is a nonzero byte replaced before the SPC read it. Applying 5 and then 7 unread
  // counts one; applying 0 and then 7 counts none, because a zero does not set the pending flag.
  if (p.cpu_write_pending) s_stats.port_overwrites[port & 3]++;
  p.cpu_write_pending = value != 0;
  p.spc_read_fresh = true;
  record_port(kAudioEvCpuPortApply, port & 3, value, false);
}

// Every read is counted and clears the pending write, but a record is made just for a fresh or
// changed value.
void audio_trace_on_spc_port_read(int port, uint8_t value) {
  PortState &p = s_ports[port & 3];
  s_stats.spc_port_reads++;
  p.cpu_write_pending = false;
  if (!p.spc_read_fresh && value == p.spc_read_last) return;
  record_port(kAudioEvSpcPortRead, port & 3, value, true);
  p.spc_read_fresh = false;
  p.spc_read_last = value;
  s_stats.spc_port_reads_recorded++;
}

bool audio_trace_on_spc_port_reads_quiet(int port, uint8_t value, uint64_t n) {
  PortState &p = s_ports[port & 3];
  // Must stay the exact opposite of the recording test in audio_trace_on_spc_port_read, and come
  // before any change of state, so that after false the caller can still report the reads one by
  // one.
  if (p.spc_read_fresh || value != p.spc_read_last) return false;
  s_stats.spc_port_reads += n;
  p.cpu_write_pending = false;
  return true;
}

// A repeated byte is counted and makes the CPU's next read fresh, but is not recorded. The last
// value starts at 0, so a first write of 0 leaves no record either.
void audio_trace_on_spc_port_write(int port, uint8_t value) {
  PortState &p = s_ports[port & 3];
  s_stats.spc_port_writes++;
  p.cpu_read_fresh = true;
  if (value == p.spc_write_last) return;
  record_port(kAudioEvSpcPortWrite, port & 3, value, true);
  p.spc_write_last = value;
}

// Unlike on the SPC side, reads that are not recorded are not counted.
void audio_trace_on_cpu_port_read(int port, uint8_t value) {
  PortState &p = s_ports[port & 3];
  if (!p.cpu_read_fresh && value == p.cpu_read_last) return;
  record_port(kAudioEvCpuPortRead, port & 3, value, false);
  s_stats.cpu_port_reads_recorded++;
  p.cpu_read_fresh = false;
  p.cpu_read_last = value;
}

void audio_trace_on_reg_write(uint8_t reg, uint8_t value) {
  append_event(kAudioEvRegWrite, reg, value, 0);
  s_stats.dsp_reg_writes++;
  // 0x4C is the S-DSP's key-on register. A write counts once however many voices its bits start,
  // and a zero starts none.
  if (reg == 0x4C && value) s_stats.key_ons++;
  close_drop_run();
}

// Stores the frame at its clock index before the clock moves, dropped or not, so the sample
// history has no gaps and frame n sits in slot n % 65,536.
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t frames_waiting) {
  s_pcm[s_stats.frames_produced % kAudioTracePcm][0] = left;
  s_pcm[s_stats.frames_produced % kAudioTracePcm][1] = right;
  if (dropped) {
    // A run stays open while nothing else is traced in between, and no
    // longer than the event ring remembers it.
    if (s_open_drop_run < 0 || s_stats.events - uint64_t(s_open_drop_run) > kAudioTraceEvents) {
      // Taken before append_event advances the total, so it names the event about to be written.
      // Later drops raise that event's value in place: three in a row leave one event with value
      // 3.
      s_open_drop_run = int64_t(s_stats.events);
      append_event(kAudioEvDropRun, 0, 0, 1);
      s_stats.drop_runs++;
    } else {
      s_events[uint64_t(s_open_drop_run) % kAudioTraceEvents].value++;
    }
    s_stats.frames_dropped++;
    // Audible means that either channel lies beyond 256 in magnitude; exactly 256 does not count.
    if (left < -256 || left > 256 || right < -256 || right > 256) s_stats.frames_dropped_audible++;
  } else {
    close_drop_run();
  }
  s_stats.frames_produced++;
  // Tag 1 counts in element 0 and tag 2 in element 1; frames under other tags appear in the
  // overall total alone.
  if (s_producer == 1 || s_producer == 2) s_stats.produced_by_tag[s_producer - 1]++;
  s_stats.ring_high_water = std::max(s_stats.ring_high_water, frames_waiting);
  s_stats.ring_level = frames_waiting;
  const uint64_t now = platform_monotonic_coarse_ms();
  // The first sample takes a snapshot at once, later ones when 1,000 ms have passed. While no
  // samples are produced there are no snapshots.
  if (!s_snapshot_taken || now - s_last_snapshot_ms >= 1000) take_snapshot(now);
}

// The event's value is what remains in the buffer, not what was taken. Closing the drop run means
// that drops on both sides of a consume call count as two runs.
void audio_trace_on_consume(uint64_t, uint32_t consumed, uint32_t left) {
  append_event(kAudioEvConsume, 0, 0, left);
  s_stats.frames_consumed += consumed;
  s_stats.consume_calls++;
  s_stats.ring_level = left;
  s_max_consume_chunk = std::max(s_max_consume_chunk, consumed);
  close_drop_run();
}

void audio_trace_on_guest_sync(int synced, uint64_t spc_cycles) {
  (synced ? s_stats.synced_spc_cycles : s_stats.other_spc_cycles) += spc_cycles;
}

int audio_trace_on_pace(int alive, int64_t credit) {
  s_stats.paced_now = alive ? 1 : 0;
  // A negative credit lowers the total through unsigned wraparound: -3 takes 3 off.
  s_stats.paced_frames += uint64_t(credit);
  s_stats.pace_calls++;
  return alive ? 1 : 0;
}

// Changes statistics without adding an event, so an open drop run continues across it.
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

// Folds the two errors into one entry: 3 and -4 add (9 + 16) / 2 = 12.5 to the sum and offer 4 as
// the largest.
void audio_trace_on_shadow_div(double a, double b) {
  add_divergence(&s_stats.shadow_div, (a * a + b * b) / 2, std::max(std::fabs(a), std::fabs(b)));
}
void audio_trace_on_faithful_div(double x) { add_divergence(&s_stats.faithful_div, x * x, std::fabs(x)); }
void audio_trace_on_echo_div(double x) { add_divergence(&s_stats.echo_div, x * x, std::fabs(x)); }

void audio_trace_on_brr_compare(uint16_t a, uint8_t b, uint8_t c, int32_t expected, int32_t actual, int32_t d,
                                int32_t e) {
  // Scaled to 16-bit full scale: a difference of 16,384 becomes 0.5. Matching pairs also raise the
  // count, with an error of 0.
  const double err = double(expected - actual) / 32768.0;
  add_divergence(&s_stats.brr_compare, err * err, std::fabs(err));
  if (expected != actual && !s_stats.first_brr_mismatch.captured)
    s_stats.first_brr_mismatch = {1, a, b, c, expected, actual, d, e};
}

void audio_trace_get_stats(AudioTraceStats *dst) {
  if (!dst) return;
  RtlApuLock();
  std::memcpy(dst, &s_stats, sizeof s_stats);
  RtlApuUnlock();
}

// Both clocks are read under one lock, so their difference is consistent.
void audio_trace_sample_clocks(uint64_t *samples, uint64_t *consumed) {
  RtlApuLock();
  if (samples) *samples = s_stats.frames_produced;
  if (consumed) *consumed = s_stats.frames_consumed;
  RtlApuUnlock();
}

uint32_t audio_trace_consume_quantum() {
  RtlApuLock();
  const uint32_t q = std::max<uint32_t>(s_max_consume_chunk, 534);
  RtlApuUnlock();
  return q;
}

uint64_t audio_trace_wall_ms() { return platform_monotonic_ms(); }
uint64_t audio_trace_wall_ns() { return platform_monotonic_ns(); }

// Unlike copy_ring, an overwritten first index is refused and not moved up, so dst[0] is frame
// `first` whenever anything is returned. With 70,000 frames produced the oldest held is 4,464:
// asking from 4,000 returns 0, and asking for 100 from 69,990 returns 10.
size_t audio_trace_copy_pcm(uint64_t first, size_t count, int16_t *dst, uint64_t *out_first_held, uint64_t *out_end) {
  RtlApuLock();
  const uint64_t end = s_stats.frames_produced;
  const uint64_t held = oldest_of(end, kAudioTracePcm);
  size_t n = 0;
  if (dst && first >= held && first <= end) {
    n = size_t(std::min<uint64_t>(end - first, count));
    for (size_t i = 0; i < n; i++) std::memcpy(dst + 2 * i, s_pcm[(first + i) % kAudioTracePcm], 4);
  }
  RtlApuUnlock();
  if (out_first_held) *out_first_held = held;
  if (out_end) *out_end = end;
  return n;
}

size_t audio_trace_copy_events(uint64_t first, size_t count, AudioTraceEvent *dst, uint64_t *out_oldest) {
  return copy_ring(s_events, kAudioTraceEvents, s_stats.events, first, count, dst, out_oldest, nullptr);
}

size_t audio_trace_copy_port_events(uint64_t first, size_t count, AudioTracePortEvent *dst, uint64_t *out_oldest,
                                    uint64_t *out_newest) {
  return copy_ring(s_port_events, kAudioTracePortEvents, s_port_count, first, count, dst, out_oldest, out_newest);
}

size_t audio_trace_copy_snaps(uint64_t first, size_t count, AudioTraceSnapshot *dst, uint64_t *out_oldest) {
  return copy_ring(s_snaps, kAudioTraceSnapshots, s_stats.snapshots, first, count, dst, out_oldest, nullptr);
}

namespace {

// Writes the low byte first whatever the machine's byte order: 32,040 (0x7D28) in four bytes
// becomes 28 7D 00 00.
void put_le(uint8_t *p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = uint8_t(v >> (8 * i));
}

int dump_failed(uint64_t *out_first, uint64_t *out_count) {
  if (out_first) *out_first = 0;
  if (out_count) *out_count = 0;
  return -1;
}

}  // namespace

// Allocates first, copies the samples under the lock, and does the file work after releasing it,
// so a slow disk does not hold up the sound side.
int audio_trace_dump_wav(const char *path, int64_t start, uint64_t max, uint64_t *out_first, uint64_t *out_count) {
  if (!path || !*path) return dump_failed(out_first, out_count);
  // The ring holds at most 65,536 frames, so 0 or a larger limit needs no bigger buffer.
  const uint64_t capacity = max >= 1 && max <= 65535 ? max : kAudioTracePcm;
  std::unique_ptr<int16_t[]> pcm(new (std::nothrow) int16_t[2 * capacity]);
  if (!pcm) {
    std::fprintf(stderr, "audio_trace_dump_wav: out of memory for %llu samples\n", (unsigned long long)capacity);
    return dump_failed(out_first, out_count);
  }
  RtlApuLock();
  const uint64_t total = s_stats.frames_produced;
  uint64_t begin = oldest_of(total, kAudioTracePcm);
  // A start that is too old moves up to the oldest frame held; one past the end is cut to the
  // total, which gives a WAV file with a header and no samples.
  if (start >= 0) begin = std::min(std::max(begin, uint64_t(start)), total);
  uint64_t n = std::min(capacity, total - begin);
  if (max != 0) n = std::min(n, max);
  for (uint64_t i = 0; i < n; i++) std::memcpy(&pcm[2 * i], s_pcm[(begin + i) % kAudioTracePcm], 4);
  RtlApuUnlock();

  uint8_t header[44];
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 100 frames make 400 data bytes and a size of
  // 436.
  put_le(header + 4, uint32_t(36 + 4 * n), 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put_le(header + 16, 16, 4);
  put_le(header + 20, 1, 2);
  put_le(header + 22, 2, 2);
  put_le(header + 24, 32040, 4);
  // Bytes per second, 32,040 frames of 4 bytes; it must change together with the rate above.
  put_le(header + 28, 128160, 4);
  put_le(header + 32, 4, 2);
  put_le(header + 34, 16, 2);
  std::memcpy(header + 36, "data", 4);
  put_le(header + 40, uint32_t(4 * n), 4);
  FILE *f = std::fopen(path, "wb");
  if (!f) {
    std::fprintf(stderr, "audio_trace_dump_wav: cannot open %s\n", path);
    return dump_failed(out_first, out_count);
  }
  std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[4 * n + 1]);
  bool ok = body != nullptr && std::fwrite(header, 1, sizeof header, f) == sizeof header;
  if (ok) {
    for (uint64_t i = 0; i < 2 * n; i++) put_le(&body[2 * i], uint16_t(pcm[i]), 2);
    ok = std::fwrite(body.get(), 1, size_t(4 * n), f) == size_t(4 * n);
  }
  // Buffered data may reach the disk only at the close, so a failure here also means an incomplete
  // file.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "audio_trace_dump_wav: write failed for %s\n", path);
    // Only a file this call made is removed: a device or pipe named as the
    // target stays.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) std::remove(path);
    return dump_failed(out_first, out_count);
  }
  // The first frame's index is on the same clock as the events, so a caller can place an event in
  // the file by subtracting it.
  if (out_first) *out_first = begin;
  if (out_count) *out_count = n;
  return 0;
}
