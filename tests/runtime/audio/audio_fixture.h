// A machine whose S-DSP ring the test fills by hand, with the audio output
// back at its initial state.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/services/trace/audio_trace.h"
#include "runtime/audio/audio_output.h"
#include "runtime/rtl/rtl.h"
#include "snes/apu/apu.h"
#include "snes/dsp/dsp.h"
#include "snes/dsp/dsp_internal.h"
#include "snes/machine/snes.h"

namespace audiotest {

class AudioFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_snes) {
      ASSERT_NE(SnesInit(nullptr, 0), nullptr);
    }
    ASSERT_NE(g_snes->apu, nullptr);
    if (!g_snes->apu->dsp) {
      own_ = dsp_init(g_snes->apu->ram);
      g_snes->apu->dsp = own_;
    }
    dsp_ = g_snes->apu->dsp;
    dsp_reset(dsp_);
    RtlSetAudioOutputRate(32040);
    restart();
  }

  // Back to the state after a console reset, with the reset's fade-out (of a
  // silent held sample) already played.
  void restart() {
    rtl_audio_output_reset();
    std::vector<int16_t> out(2 * 64);
    RtlRenderAudio(out.data(), 64, 2);
  }
  void TearDown() override {
    if (own_) {
      g_snes->apu->dsp = nullptr;
      dsp_free(own_);
    }
  }

  // Frames of a constant level.
  void push_level(int count, int16_t l, int16_t r) {
    for (int i = 0; i < count; i++) dsp_ring_push(dsp_, l, r);
  }
  // Tops the ring up to exactly `level` frames of a constant level.
  void fill_to(uint32_t level, int16_t l = 1000, int16_t r = -1000) {
    while (dsp_available(dsp_) < level) dsp_ring_push(dsp_, l, r);
  }
  std::vector<int16_t> render(int frames) {
    std::vector<int16_t> out(size_t(2 * frames), 12345);
    RtlRenderAudio(out.data(), frames, 2);
    return out;
  }
  static AudioTraceStats stats() {
    AudioTraceStats s{};
    audio_trace_get_stats(&s);
    return s;
  }

  Dsp *dsp_ = nullptr;
  Dsp *own_ = nullptr;
};

}  // namespace audiotest
