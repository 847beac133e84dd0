// The audio trace's rings, drop runs, port records, statistics line and WAV
// dump. The trace is process-wide and only grows, so every check works on
// what a test added past the indices it found.
#include "host/services/trace/audio_trace.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/switches/switches.h"
#include "tests/support/test_support.h"

namespace {

// Calls the audio trace's recording hooks with made-up samples, port traffic and consume calls,
// then reads the outcome back through the statistics snapshot, the copy functions and the dumped
// files. Counters are compared as differences between two snapshots, while values that hold a
// maximum get a lower bound. Positions are running clocks whose newest value is one past the last
// entry, so it also marks where a case's own additions begin. Two cases end with a kept silent
// sample, which closes the drop run they left open. Environment settings are followed by
// switches_reload() to take effect.
AudioTraceStats stats() {
  AudioTraceStats s{};
  audio_trace_get_stats(&s);
  return s;
}

// Makes room for kAudioTraceEvents entries, then shrinks the vector to the number copied. Pass the
// events count of an earlier snapshot to get what was recorded after it.
std::vector<AudioTraceEvent> events_since(uint64_t first) {
  std::vector<AudioTraceEvent> out(kAudioTraceEvents);
  out.resize(audio_trace_copy_events(first, out.size(), out.data(), nullptr));
  return out;
}

// Keeps the recorded order, so index 0 is the earliest event of that kind.
std::vector<AudioTraceEvent> of_kind(const std::vector<AudioTraceEvent> &evs, uint8_t kind) {
  std::vector<AudioTraceEvent> out;
  for (const AudioTraceEvent &e : evs)
    if (e.kind == kind) out.push_back(e);
  return out;
}

TEST(AudioTrace, DropRunsCountConsecutiveDropsUntilSomethingElseHappens) {
  const AudioTraceStats before = stats();
  audio_trace_set_producer(1);
  // d d d | n | d d | register write | d
  const int pattern[] = {1, 1, 1, 0, 1, 1, -1, 1};
  // In the pattern 1 is a dropped sample, 0 a kept one and -1 a register write, which adds no
  // sample. Eight entries therefore give 7 samples, 6 of them dropped.
  for (int p : pattern) {
    if (p < 0) audio_trace_on_reg_write(0x4C, 0x01);
    else audio_trace_on_sample(10, -10, p, 100);
  }
  audio_trace_set_producer(0);
  const AudioTraceStats after = stats();
  EXPECT_EQ(after.frames_produced - before.frames_produced, 7u);
  // Producer numbers start at 1 in this table, so producer 1 is counted at index 0.
  EXPECT_EQ(after.produced_by_tag[0] - before.produced_by_tag[0], 7u);
  EXPECT_EQ(after.frames_dropped - before.frames_dropped, 6u);
  EXPECT_EQ(after.drop_runs - before.drop_runs, 3u);
  // The register write in the pattern is a key-on, and it also splits the last three drops into
  // runs of 2 and 1.
  EXPECT_EQ(after.key_ons - before.key_ons, 1u);
  const std::vector<AudioTraceEvent> runs = of_kind(events_since(before.events), kAudioEvDropRun);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].value, 3u);
  EXPECT_EQ(runs[1].value, 2u);
  EXPECT_EQ(runs[2].value, 1u);
  EXPECT_EQ(runs[0].clock, before.frames_produced);  // stamped with the sample clock
  // The run is stamped with its first drop: three drops and one kept sample come before it, hence
  // 4.
  EXPECT_EQ(runs[1].clock, before.frames_produced + 4);
  EXPECT_EQ(runs[0].producer, 1);
}

// One channel beyond 256 in either direction is enough, and exactly 256 is not. The -32768 row
// matters because that value has no positive 16-bit counterpart, so a magnitude worked out in 16
// bits would miss it.
TEST(AudioTrace, AudibleDropsAreThoseBeyond256) {
  struct Case {
    int16_t left, right;
    bool audible;
  } cases[] = {{-256, 0, false}, {-257, 0, true}, {256, 256, false}, {0, 257, true}, {0, -32768, true}};
  for (const Case &c : cases) {
    const uint64_t before = stats().frames_dropped_audible;
    audio_trace_on_sample(c.left, c.right, 1, 0);
    EXPECT_EQ(stats().frames_dropped_audible - before, c.audible ? 1u : 0u) << c.left << "," << c.right;
  }
  // A kept sample ends the run of drops made above, so that a later case starts its own run.
  audio_trace_on_sample(0, 0, 0, 0);
}

TEST(AudioTrace, PcmRingKeepsTheLast65536Frames) {
  // Frame i holds i on the left and -i on the right, wrapped to 16 bits, so a frame's content
  // tells its place. 70,000 frames overwrite the first 4,464 of them.
  for (int i = 0; i < 70000; i++) audio_trace_on_sample(int16_t(i), int16_t(-i), 0, 5);
  uint64_t oldest = 0, newest = 0;
  int16_t out[2 * 16];
  // Clock 0 has been overwritten, so nothing is copied, but the two bounds are still filled in.
  ASSERT_EQ(audio_trace_copy_pcm(0, 4, out, &oldest, &newest), 0u);
  EXPECT_EQ(newest - oldest, kAudioTracePcm);
  // A start that is too old is refused outright, not moved up to the oldest frame.
  EXPECT_EQ(audio_trace_copy_pcm(oldest - 1, 4, out, nullptr, nullptr), 0u);  // just too old
  ASSERT_EQ(audio_trace_copy_pcm(newest - 3, 16, out, nullptr, nullptr), 3u);  // clipped at the end
  for (int k = 0; k < 3; k++) {
    // Frames are interleaved, left then right. The first one expected is 69,997, which wraps to
    // 4,461.
    EXPECT_EQ(out[2 * k], int16_t(70000 - 3 + k));
    EXPECT_EQ(out[2 * k + 1], int16_t(-(70000 - 3 + k)));
  }
  ASSERT_EQ(audio_trace_copy_pcm(oldest, 1, out, nullptr, nullptr), 1u);
  // The oldest frame left is number 4,464 of the loop, the first one not overwritten.
  EXPECT_EQ(out[0], int16_t(70000 - 65536));
  // The newest bound is exclusive, so a copy that starts there finds no frame.
  EXPECT_EQ(audio_trace_copy_pcm(newest, 4, out, nullptr, nullptr), 0u);
  EXPECT_EQ(audio_trace_copy_pcm(newest + 1, 4, out, nullptr, nullptr), 0u);
  uint64_t samples = 0, consumed = 0;
  audio_trace_sample_clocks(&samples, &consumed);
  EXPECT_EQ(samples, newest);
  EXPECT_EQ(consumed, stats().frames_consumed);
}

TEST(AudioTrace, ConsumeRecordsTheLevelAndTheLargestRequest) {
  // A lower bound, because the trace outlives a single case and may already have seen a larger
  // request.
  EXPECT_GE(audio_trace_consume_quantum(), 534u);
  const AudioTraceStats before = stats();
  audio_trace_on_sample(1, 1, 1, 9);  // opens a drop run ...
  audio_trace_on_consume(0, 4000, 321);
  audio_trace_on_sample(1, 1, 1, 9);  // ... which the consume closed
  EXPECT_GE(audio_trace_consume_quantum(), 4000u);
  const AudioTraceStats after = stats();
  EXPECT_EQ(after.frames_consumed - before.frames_consumed, 4000u);
  EXPECT_EQ(after.consume_calls - before.consume_calls, 1u);
  // Without the consume in between, the two drops would have formed a single run.
  EXPECT_EQ(after.drop_runs - before.drop_runs, 2u);
  const std::vector<AudioTraceEvent> consumes = of_kind(events_since(before.events), kAudioEvConsume);
  ASSERT_EQ(consumes.size(), 1u);
  // The event carries the buffer level, 321, and not the 4,000 frames requested.
  EXPECT_EQ(consumes[0].value, 321u);
  // Closes the second drop run before another case begins.
  audio_trace_on_sample(0, 0, 0, 0);
}

TEST(AudioTrace, PortRecordsAndOverwrites) {
  const AudioTraceStats before = stats();
  uint64_t first_port = 0;
  // A request for zero records with no output buffer just reports the newest index, where this
  // case's records will start.
  audio_trace_copy_port_events(0, 0, nullptr, nullptr, &first_port);
  // A written 0 does not count as pending: writing over it is no overwrite.
  audio_trace_on_cpu_port_apply(1, 0);
  audio_trace_on_cpu_port_apply(1, 7);
  audio_trace_on_cpu_port_apply(1, 8);  // 7 was never read: an overwrite
  audio_trace_on_spc_port_read(1, 8);   // fresh: recorded
  audio_trace_on_spc_port_read(1, 8);   // same value, not fresh: not recorded
  audio_trace_on_cpu_port_apply(1, 9);  // the read cleared the pending mark
  audio_trace_on_spc_port_write(2, 0x55);
  audio_trace_on_spc_port_write(2, 0x55);  // unchanged: counted, not recorded
  audio_trace_on_cpu_port_read(2, 0x55);   // fresh after the SPC's write: recorded
  audio_trace_on_cpu_port_read(2, 0x55);   // not recorded
  audio_trace_on_cpu_port_write(3, 0x12);  // always recorded
  const AudioTraceStats after = stats();
  // Only 8 over 7 counts. Writing 7 replaced a 0, and 9 came after the read of 8.
  EXPECT_EQ(after.port_overwrites[1] - before.port_overwrites[1], 1u);
  // Both reads are counted, while only the fresh one is recorded; the next line checks that half.
  EXPECT_EQ(after.spc_port_reads - before.spc_port_reads, 2u);
  EXPECT_EQ(after.spc_port_reads_recorded - before.spc_port_reads_recorded, 1u);
  EXPECT_EQ(after.spc_port_writes - before.spc_port_writes, 2u);
  EXPECT_EQ(after.cpu_port_reads_recorded - before.cpu_port_reads_recorded, 1u);
  EXPECT_EQ(after.cpu_port_writes - before.cpu_port_writes, 1u);
  // Room for more than the eight records expected, so an extra one would show in the size check.
  std::vector<AudioTracePortEvent> recs(32);
  uint64_t newest = 0;
  recs.resize(audio_trace_copy_port_events(first_port, recs.size(), recs.data(), nullptr, &newest));
  const uint8_t kinds[] = {kAudioEvCpuPortApply, kAudioEvCpuPortApply, kAudioEvCpuPortApply, kAudioEvSpcPortRead,
                           kAudioEvCpuPortApply, kAudioEvSpcPortWrite, kAudioEvCpuPortRead,  kAudioEvCpuPortWrite};
  // Fatal on a mismatch, because the checks below index both lists by position.
  ASSERT_EQ(recs.size(), std::size(kinds));
  EXPECT_EQ(newest, first_port + std::size(kinds));
  for (size_t i = 0; i < recs.size(); i++) EXPECT_EQ(recs[i].kind, kinds[i]) << i;
  EXPECT_EQ(recs[3].value, 8);
  EXPECT_EQ(recs[7].port, 3);
  EXPECT_EQ(recs[0].spc_cycle, 0);  // CPU side: no cycle stamp
  // Every port record has its event twin.
  EXPECT_EQ(events_since(before.events).size(), std::size(kinds));
}

TEST(AudioTrace, DivergenceAccumulators) {
  const AudioTraceStats before = stats();
  audio_trace_on_faithful_div(-3);
  audio_trace_on_faithful_div(2);
  audio_trace_on_shadow_div(3, -4);
  // Equal fourth and fifth arguments are a match: the pair adds nothing to the sum and is not
  // captured as a mismatch.
  audio_trace_on_brr_compare(1, 2, 3, 100, 100, 0, 0);
  audio_trace_on_brr_compare(5, 6, 7, 16384, 0, 8, 9);
  const AudioTraceStats after = stats();
  EXPECT_EQ(after.faithful_div.count - before.faithful_div.count, 2u);
  // Squares are summed: 9 for -3 and 4 for 2. The largest value is kept as a magnitude, so -3
  // counts as 3.
  EXPECT_DOUBLE_EQ(after.faithful_div.sum - before.faithful_div.sum, 13.0);
  EXPECT_GE(after.faithful_div.largest, 3.0);
  // The two channels are averaged after squaring: (9 + 16) / 2 = 12.5.
  EXPECT_DOUBLE_EQ(after.shadow_div.sum - before.shadow_div.sum, 12.5);
  EXPECT_GE(after.shadow_div.largest, 4.0);
  EXPECT_DOUBLE_EQ(after.brr_compare.sum - before.brr_compare.sum, 0.25);
  ASSERT_EQ(after.first_brr_mismatch.captured, 1u);
  // The trace keeps the first mismatch of the whole process, so its details can be checked here
  // only if none had been captured before this case.
  if (!before.first_brr_mismatch.captured) {
    EXPECT_EQ(after.first_brr_mismatch.a, 5);
    EXPECT_EQ(after.first_brr_mismatch.expected, 16384);
    EXPECT_EQ(after.first_brr_mismatch.e, 9);
  }
}

// Reads a little-endian number of up to four bytes, lowest byte first: 28 7D 00 00 in hexadecimal
// gives 0x7D28, or 32,040. The caller must make sure that the bytes exist; the dump case checks
// the file size first.
uint32_t le(const std::vector<uint8_t> &b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= uint32_t(b[at + i]) << (8 * i);
  return v;
}

TEST(AudioTrace, WavDumpOfTheRecentOutput) {
  const std::string dir = testsupport::make_temp_dir();
  uint64_t end = 0;
  // The clock of the next frame; the 100 frames added below occupy end to end + 99.
  audio_trace_copy_pcm(0, 0, nullptr, nullptr, &end);
  for (int i = 0; i < 100; i++) audio_trace_on_sample(int16_t(1000 + i), int16_t(-2000 - i), 0, 0);
  // Until 65,536 frames have been produced the ring still holds clock 0, so a run of this case
  // alone gives an oldest of 0; later it moves up with the total.
  const uint64_t total = end + 100, oldest = total > 65536 ? total - 65536 : 0;
  // A start of -1 asks for the whole ring, and a max of 0 sets no limit. The fields first and
  // count are the expected results; a start past the end is brought back to the end with a count
  // of 0.
  struct Case {
    int64_t start;
    uint64_t max, first, count;
  } cases[] = {
      {int64_t(end), 0, end, 100},          // from a start to the end
      {int64_t(end + 90), 5, end + 90, 5},  // limited by max
      {int64_t(end + 500), 0, end + 100, 0},  // past the end: empty
      {-1, 0, oldest, total - oldest},      // all that the ring holds
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    // The rows share one path, so the size check also shows that a shorter dump replaces a longer
    // one completely.
    const std::string path = dir + "/out.wav";
    // Preset to 1 so that an expected 0 must have been written by the call.
    uint64_t first = 1, count = 1;
    ASSERT_EQ(audio_trace_dump_wav(path.c_str(), c.start, c.max, &first, &count), 0);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(count, c.count);
    const std::vector<uint8_t> b = testsupport::read_file(path);
    ASSERT_EQ(b.size(), 44 + 4 * c.count);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8-byte header: 100 frames make a file of 444 bytes, a value
    // of 436 here and 400 in the data chunk.
    EXPECT_EQ(le(b, 4, 4), 36 + 4 * c.count);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le(b, 16, 4), 16u);
    EXPECT_EQ(le(b, 20, 2), 1u);
    EXPECT_EQ(le(b, 22, 2), 2u);
    EXPECT_EQ(le(b, 24, 4), 32040u);
    // Bytes per second: 32,040 frames of 4 bytes, two channels of 16 bits.
    EXPECT_EQ(le(b, 28, 4), 128160u);
    EXPECT_EQ(le(b, 32, 2), 4u);
    EXPECT_EQ(le(b, 34, 2), 16u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le(b, 40, 4), 4 * c.count);
    // The frames written are the ones produced at those clocks.
    for (uint64_t k = 0; k < c.count; k++) {
      const uint64_t clock = c.first + k;
      // Frames before end came from other cases, and their content is not known here.
      if (clock < end) continue;
      ASSERT_EQ(int16_t(le(b, 44 + 4 * k, 2)), int16_t(1000 + (clock - end))) << k;
      ASSERT_EQ(int16_t(le(b, 46 + 4 * k, 2)), int16_t(-2000 - int(clock - end))) << k;
    }
  }
  // Failures report nothing dumped.
  uint64_t first = 1, count = 1;
  EXPECT_EQ(audio_trace_dump_wav("", 0, 0, &first, &count), -1);
  // Both were set to 1, so a sum of 0 shows that both were cleared.
  EXPECT_EQ(first + count, 0u);
  testing::internal::CaptureStderr();
  const std::string bad = dir + "/missing/out.wav";
  first = count = 1;
  EXPECT_EQ(audio_trace_dump_wav(bad.c_str(), 0, 0, &first, &count), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "audio_trace_dump_wav: cannot open " + bad + "\n");
  EXPECT_EQ(first + count, 0u);
  // A file that cannot take the whole dump is removed again.
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  // The hard limit stays as it was, because an ordinary process could not raise it again
  // afterwards.
  const struct rlimit small = {100, limit.rlim_max};
  // Crossing the file size limit raises SIGXFSZ, which ends the process by default; when it is
  // ignored, the write fails with an error instead.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string big = dir + "/big.wav";
  // gtest captures into a file, which the 100-byte limit binds as well, so the message has to stay
  // short.
  testing::internal::CaptureStderr();
  first = count = 1;
  // The ring holds at least the 100 frames added above, so the dump needs 444 bytes or more and
  // cannot fit into 100.
  const int rc = audio_trace_dump_wav(big.c_str(), -1, 0, &first, &count);
  // The limit and the signal handler are put back before the first assertion, since a fatal one
  // would return with both still changed.
  const int restored = setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, old_handler);
  ASSERT_EQ(restored, 0);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "audio_trace_dump_wav: write failed for " + big + "\n");
  EXPECT_EQ(first + count, 0u);
  EXPECT_FALSE(std::filesystem::exists(big));
  std::filesystem::remove_all(dir);
}

// Splits a statistics line into its numbers.
std::vector<unsigned long long> fields(const std::string &line) {
  // Reading stops at the first word that is not a number, so a malformed line comes out short and
  // fails the field count.
  std::istringstream in(line);
  std::vector<unsigned long long> out;
  unsigned long long v;
  while (in >> v) out.push_back(v);
  return out;
}

TEST(AudioTrace, StatisticsLineOncePerSecond) {
  const std::string dir = testsupport::make_temp_dir();
  const std::string path = dir + "/stats.txt";
  setenv("KESTRUNE_AUDIO_STATS", path.c_str(), 1);
  switches_reload();
  std::vector<uint64_t> clocks;
  for (int second = 0; second < 2; second++) {
    // A little over a second, so that the next sample is due to write a line.
    std::this_thread::sleep_for(std::chrono::milliseconds(1010));
    audio_trace_on_sample(0, 0, 0, 77);  // a second has passed: one line
    audio_trace_on_sample(0, 0, 0, 77);  // within the same second: none
    // Two samples were produced and the first wrote the line, so the count at that moment is one
    // less than now.
    clocks.push_back(stats().frames_produced - 1);
  }
  // Read while the switch is still on, so the lines must reach the file without waiting for it to
  // be closed.
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The header and one line for each of the two seconds.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
                      "occupancy hiwater prod_cpu prod_audio missing_frames priming");
  for (int i = 0; i < 2; i++) {
    const std::vector<unsigned long long> f = fields(lines[1 + i]);
    ASSERT_EQ(f.size(), 14u) << lines[1 + i];
    EXPECT_EQ(f[1], clocks[i]);  // the sample clock after the sample that wrote it
    EXPECT_EQ(f[8], 77u);        // the level
  }
  const std::vector<unsigned long long> a = fields(lines[1]), b = fields(lines[2]);
  // The first column is in milliseconds, and the two lines are at least one second apart.
  EXPECT_GE(b[0] - a[0], 1000u);

  // "1" sends the lines to standard error, with the header once.
  setenv("KESTRUNE_AUDIO_STATS", "1", 1);
  switches_reload();
  testing::internal::CaptureStderr();
  for (int second = 0; second < 2; second++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1010));
    audio_trace_on_sample(0, 0, 0, 1);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // The header must come first, with nothing before it; the next check searches on from position 1
  // for a second one.
  EXPECT_EQ(err.find("# ms produced"), 0u) << err;
  EXPECT_EQ(err.find("# ms produced", 1), std::string::npos) << err;
  size_t newlines = 0;
  for (char ch : err) newlines += ch == '\n';
  EXPECT_EQ(newlines, 3u) << err;
  // Turned off before the case ends, so that samples from later cases write no lines.
  unsetenv("KESTRUNE_AUDIO_STATS");
  switches_reload();
  std::filesystem::remove_all(dir);
}

}  // namespace
