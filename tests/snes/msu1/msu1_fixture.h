// MSU-1 test fixture: a temporary folder for packs, KESTRUNE_MSU1 set per
// test, PCM track writers, the register helpers and bounded waits for the
// reader thread. The output rate is 44,100 Hz unless a test changes it, so
// the mixer hands frames through one to one.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/audio/audio_output.h"
#include "runtime/regio/regio.h"
#include "snes/msu1/msu1.h"
#include "snes/msu1/msu1_internal.h"
#include "support/test_support.h"

namespace msutest {

struct Frame {
  int16_t l, r;
};

// Status register bits.
constexpr uint8_t kBusy = 0x40, kRepeat = 0x20, kPlaying = 0x10, kMissing = 0x08, kRevision = 0x01;

class Msu1Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    RtlSetAudioOutputRate(int(kMsuSampleRate));
  }
  void TearDown() override {
    unsetenv("KESTRUNE_MSU1");
    msu1_init();
    RtlSetAudioOutputRate(32040);
    std::filesystem::remove_all(dir_);
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // Initialises with KESTRUNE_MSU1 = value (null: unset).
  bool init_with(const char *value) {
    if (value) {
      setenv("KESTRUNE_MSU1", value, 1);
    } else {
      unsetenv("KESTRUNE_MSU1");
    }
    return msu1_init();
  }
  // Initialises with base = <dir>/pack.
  void init_pack() {
    const std::string base = path("pack");
    ASSERT_TRUE(init_with(base.c_str()));
    ASSERT_TRUE(msu1_enabled());
  }

  static void write_file(const std::string &p, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr) << p;
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ASSERT_EQ(written, bytes.size()) << p;
  }
  // pack-<n>.pcm from frames, with the "MSU1" header and loop frame when asked.
  void write_track(unsigned n, const std::vector<Frame> &frames, bool header, uint32_t loop = 0) {
    std::vector<uint8_t> b;
    if (header) {
      b = {'M', 'S', 'U', '1', uint8_t(loop), uint8_t(loop >> 8), uint8_t(loop >> 16), uint8_t(loop >> 24)};
    }
    for (const Frame &f : frames) {
      b.push_back(uint8_t(f.l));
      b.push_back(uint8_t(uint16_t(f.l) >> 8));
      b.push_back(uint8_t(f.r));
      b.push_back(uint8_t(uint16_t(f.r) >> 8));
    }
    write_file(path("pack-" + std::to_string(n) + ".pcm"), b);
  }
  // Frames k = 0..n-1 with L = first + k and R = -(first + k).
  static std::vector<Frame> ramp(int n, int first) {
    std::vector<Frame> v(static_cast<size_t>(n));
    for (int k = 0; k < n; k++) v[size_t(k)] = {int16_t(first + k), int16_t(-(first + k))};
    return v;
  }

  static void select(uint16_t track) {
    msu1_write(4, uint8_t(track));
    msu1_write(5, uint8_t(track >> 8));
  }
  static uint8_t status() { return msu1_read(0); }

  // Waits (bounded, for a hung reader) until `done` holds.
  static bool wait_for(const std::function<bool()> &done) {
    for (int i = 0; i < 5000; i++) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  static uint64_t waiting() { return msu1::s_wr.load() - msu1::s_rd.load(); }
  // Selects a track and waits until the reader has opened it.
  static bool select_and_open(uint16_t track) {
    select(track);
    return wait_for([] { return !(status() & kBusy); });
  }
  // Waits until `n` frames are buffered or the track has ended.
  static bool wait_buffered(uint64_t n) {
    return wait_for([n] { return waiting() >= n || msu1::s_eof.load(); });
  }

  // Mixes `n` frames into `base` (silence by default) under the APU lock.
  static std::vector<Frame> mix(int n, int *consumed = nullptr, Frame base = {0, 0}) {
    std::vector<int16_t> out(static_cast<size_t>(2 * n));
    for (int i = 0; i < n; i++) {
      out[size_t(2 * i)] = base.l;
      out[size_t(2 * i + 1)] = base.r;
    }
    RtlApuLock();
    const int used = msu1_mix(out.data(), n);
    RtlApuUnlock();
    if (consumed) *consumed = used;
    std::vector<Frame> frames(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) frames[size_t(i)] = {out[size_t(2 * i)], out[size_t(2 * i + 1)]};
    return frames;
  }
  static std::vector<int> lefts(const std::vector<Frame> &frames) {
    std::vector<int> v;
    for (const Frame &f : frames) v.push_back(f.l);
    return v;
  }
  static std::vector<int> seq(int first, int n) {
    std::vector<int> v(static_cast<size_t>(n));
    for (int k = 0; k < n; k++) v[size_t(k)] = first + k;
    return v;
  }

  std::string dir_;
};

}  // namespace msutest
