// The frame's diagnostic audio outputs: the DSP capture (KESTRUNE_DSPOUT)
// against the S-DSP's own output of a sound ROM, each way the capture ends
// the process, and the DSP-register trace against the register file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/driver/driver_test_machine.h"
#include "runtime/switches/switches.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/rtl/rtl.h"
#include "snes/apu/apu.h"
#include "snes/dsp/dsp.h"
#include "snes/dsp/dsp_internal.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "support/test_support.h"

namespace {

// Death tests here run in a fresh process: the switches are read there.
struct FreshProcessStyle {
  FreshProcessStyle() : saved_(GTEST_FLAG_GET(death_test_style)) { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  ~FreshProcessStyle() { GTEST_FLAG_SET(death_test_style, saved_); }
  std::string saved_;
};

// What the wrapped frame hook adds to the generic driver's frame.
int s_extra_frames;      // stereo frames pushed straight into the S-DSP's output
bool s_bump_generation;  // a snapshot load in the middle of the frame
std::vector<std::vector<uint8_t>> s_regs_after_guest;  // DSP registers after each guest frame

void wrapped_run_frame() {
  snes_generic_frame_driver_game_info("apu_tone")->run_frame();
  for (int i = 0; i < s_extra_frames; i++) dsp_ring_push(g_snes->apu->dsp, int16_t(i), int16_t(-i));
  if (s_bump_generation) RtlBumpStateGeneration();
  const uint8_t *regs = g_snes->apu->dsp->regs;
  s_regs_after_guest.emplace_back(regs, regs + 128);
}

class FrameAudioDiagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    rom_ = testsupport::read_file(testsupport::rom_path("apu_tone"));
    ASSERT_FALSE(rom_.empty());
    info_ = *snes_generic_frame_driver_game_info("apu_tone");
    info_.run_frame = wrapped_run_frame;
    s_extra_frames = 0;
    s_bump_generation = false;
    s_regs_after_guest.clear();
  }
  void TearDown() override {
    unsetenv("KESTRUNE_DSPOUT");
    unsetenv("KESTRUNE_DSPREG_TRACE_FILE");
    switches_reload();
    RtlRegisterGame(nullptr);
    g_apu_frame_time_valid = false;
    for (uint64_t &c : g_apu_frame_clock) c = 0;
    snes_frame_counter = 0;
    snes_set_master_clock_charge_hook(nullptr);
    snes_set_wram_write_log_hook(nullptr);
    drivertest::free_machine();
    std::filesystem::remove_all(dir_);
  }

  bool boot() {
    g_cpu = CpuState{};
    RtlRegisterGame(&info_);
    if (!SnesInit(rom_.data(), rom_.size())) return false;
    snes_generic_frame_driver_reset();
    PpuBeginDrawing(g_ppu, nullptr, 0, 0);
    drain();
    return true;
  }
  // Takes what the output ring holds, as little-endian bytes.
  std::vector<uint8_t> drain() {
    std::vector<int16_t> frames(2 * kDspRingFrames);
    const int n = dsp_getSamples(g_snes->apu->dsp, frames.data(), int(kDspRingFrames));
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 2 * n; i++) {
      bytes.push_back(uint8_t(uint16_t(frames[size_t(i)])));
      bytes.push_back(uint8_t(uint16_t(frames[size_t(i)]) >> 8));
    }
    return bytes;
  }
  // Runs frames, draining the ring after each; returns everything drained.
  std::vector<uint8_t> run(int frames) {
    std::vector<uint8_t> heard;
    for (int f = 0; f < frames; f++) {
      RtlRunFrame(0);
      g_rtl_game_info->draw_ppu_frame();
      const std::vector<uint8_t> bytes = drain();
      heard.insert(heard.end(), bytes.begin(), bytes.end());
    }
    return heard;
  }

  std::string dir_;
  std::vector<uint8_t> rom_;
  GameInfo info_{};
};

TEST_F(FrameAudioDiagnostics, CaptureHoldsExactlyWhatTheDspProduced) {
  const std::string out = dir_ + "/dsp.raw";
  setenv("KESTRUNE_DSPOUT", out.c_str(), 1);
  switches_reload();
  ASSERT_TRUE(boot());
  const std::vector<uint8_t> heard = run(40);
  unsetenv("KESTRUNE_DSPOUT");
  // 17,088 SPC cycles a frame, one output frame per 32 (the first frame's
  // catch-up may run a little further).
  EXPECT_GE(heard.size() / 4, size_t(40 * 534));
  int audible = 0;
  for (size_t i = 0; i + 1 < heard.size(); i += 2) audible += (heard[i] | heard[i + 1]) != 0;
  EXPECT_GT(audible, 1000) << "the tone ROM should be heard within 40 frames";
  // Flushed at every frame's end: complete while the process still runs.
  EXPECT_TRUE(testsupport::read_file(out) == heard);
}

// Every failure prints its one line and ends the process with status 1.
TEST_F(FrameAudioDiagnostics, CaptureFailuresEndTheProcess) {
  FreshProcessStyle style;
  struct Row {
    const char *what;
    std::string path;
    int extra_frames;
    bool bump_generation;
    const char *line;
  };
  const Row rows[] = {
      {"unwritable path", dir_ + "/no/such/dir/dsp.raw", 0, false, "cannot open requested output"},
      {"full device, buffered", "/dev/full", 0, false, "sample flush failed"},
      {"full device, past the buffer", "/dev/full", 3000, false, "sample write failed"},
      {"more than 65,536 frames in one frame", dir_ + "/big.raw", 70000, false,
       "invalid epoch or overwritten sample span"},
      {"state generation changed", dir_ + "/gen.raw", 0, true, "invalid epoch or overwritten sample span"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EXIT(
        {
          setenv("KESTRUNE_DSPOUT", row.path.c_str(), 1);
          switches_reload();
          s_extra_frames = row.extra_frames;
          s_bump_generation = row.bump_generation;
          if (boot()) run(3);
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), std::string("\\[dsp_capture\\] ") + row.line + "\n");
  }
}

// Replays the trace's lines onto a register file: frame 1 lists all 128
// registers, later frames those that changed (a frame without changes has no
// lines), each with its old value; after every frame the file must be the
// registers after that frame's guest run (when the traces are taken).
std::string check_dsp_register_trace(const std::string &path, int frames) {
  FILE *f = std::fopen(path.c_str(), "r");
  if (!f) return "no trace file";
  std::vector<uint8_t> regs(128, 0);
  int checked = 0, lines_in_first = 0;
  unsigned fr, adr, old, val;
  // Frames up to `last` are complete: compare each with the register file.
  auto check_through = [&](int last) -> std::string {
    for (; checked < last; checked++)
      if (regs != s_regs_after_guest[size_t(checked)]) return "frame " + std::to_string(checked + 1) + " differs";
    return "";
  };
  int frame = 0;
  while (std::fscanf(f, "{\"f\":%u,\"adr\":\"0x%x\",\"old\":\"0x%x\",\"val\":\"0x%x\"}\n", &fr, &adr, &old,
                     &val) == 4) {
    if (int(fr) < frame || int(fr) > frames) return "frame " + std::to_string(fr) + " out of order";
    if (int(fr) != frame) {
      if (std::string e = check_through(int(fr) - 1); !e.empty()) return e;
      frame = int(fr);
    }
    if (adr >= 128) return "address " + std::to_string(adr);
    if (old != regs[adr]) return "old value of " + std::to_string(adr) + " in frame " + std::to_string(fr);
    if (frame == 1) lines_in_first++;
    regs[adr] = uint8_t(val);
  }
  const bool at_end = std::feof(f);
  std::fclose(f);
  if (!at_end) return "unparsed line";
  if (lines_in_first != 128) return "frame 1 lists " + std::to_string(lines_in_first) + " registers";
  return check_through(frames);
}

TEST_F(FrameAudioDiagnostics, DspRegisterTraceFollowsTheRegisterFile) {
  FreshProcessStyle style;
  const std::string trace = dir_ + "/dspreg.jsonl";
  EXPECT_EXIT(
      {
        setenv("KESTRUNE_DSPREG_TRACE_FILE", trace.c_str(), 1);
        switches_reload();
        if (!boot()) std::exit(3);
        run(30);  // the 30th traced frame flushes the file
        const std::string error = check_dsp_register_trace(trace, 30);
        std::fprintf(stderr, "%s\n", error.empty() ? "trace ok" : error.c_str());
        std::exit(error.empty() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "trace ok");
}

}  // namespace
