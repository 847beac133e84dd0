// Register writes and reads, keying (delays, cancels, key-off priority), the
// per-clock model's power-on state and the saved state.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "runtime/state/state_stream.h"
#include "tests/snes/dsp/dsp_fixture.h"

namespace {

using dsptest::brr_header;
using dsptest::kSample;
using dsptest::put_block;

class DspRegisters : public dsptest::DspFixture {
 protected:
  // A loud looping DC sample on source 0: every sample is 2,048.
  void loud_source() {
    int n[16];
    for (int &x : n) x = 1;
    put_block(aram_.data(), kSample, brr_header(12, 0, true, true), n);
    set_source(0, kSample, kSample);
  }

  // A fresh unit on `ram`, reset (with the output filter when `filtered`),
  // that has loaded the state dsp_ saves now.
  Dsp *saved_copy(std::vector<uint8_t> &ram, bool filtered) {
    std::vector<uint8_t> buffer(40000);
    MemorySaveLoadStream out;
    memory_stream_open(&out, buffer.data(), buffer.size(), true);
    dsp_saveload(dsp_, &out.base);
    EXPECT_FALSE(RtlStateStreamFailed(&out.base));
    Dsp *copy = dsp_init(ram.data());
    dsp_reset(copy);
    if (filtered) EXPECT_TRUE(dsp_set_output_voices(copy, 0x01));
    MemorySaveLoadStream in;
    memory_stream_open(&in, buffer.data(), out.position, false);
    dsp_saveload(copy, &in.base);
    EXPECT_FALSE(RtlStateStreamFailed(&in.base));
    return copy;
  }
};

TEST_F(DspRegisters, EndxWriteClearsWhateverTheValue) {
  for (bool perClock : {false, true}) {
    dsp_switches()->perClock = perClock ? 1 : 0;
    dsp_reset(dsp_);
    EXPECT_EQ(dsp_read(dsp_, 0x7C), perClock ? 0x00 : 0xFF);
    dsp_->regs[0x7C] = 0xA5;
    dsp_->clk.regs[0x7C] = 0xA5;
    w(0x7C, 0x5A);
    EXPECT_EQ(dsp_read(dsp_, 0x7C), 0);
    if (perClock) {
      EXPECT_EQ(dsp_->clk.regs[0x7C], 0);
      EXPECT_EQ(dsp_->clk.endxLatch, 0);
    }
  }
}

TEST_F(DspRegisters, ReadsHaveNoSideEffects) {
  w(0x2C, 0x33);
  auto before = std::make_unique<Dsp>();
  std::memcpy(before.get(), dsp_, sizeof(Dsp));
  for (int r = 0; r < 128; r++) (void)dsp_read(dsp_, uint8_t(r));
  EXPECT_EQ(std::memcmp(before.get(), dsp_, sizeof(Dsp)), 0);
  EXPECT_EQ(dsp_read(dsp_, 0x2C), 0x33);
  EXPECT_EQ(dsp_read(dsp_, 0xAC), 0x33);  // only the low seven bits select
}

TEST_F(DspRegisters, WritesDecodeIntoThePerSampleVoice) {
  w(0x15, 0x8A);  // voice 1: ADSR mode, attack 10, decay 0
  w(0x16, 0x45);  // sustain level 2, sustain rate 5
  w(0x17, 0xB3);  // GAIN: curve 1, rate 19
  w(0x12, 0x34);
  w(0x13, 0xFF);
  const DspVoice &v = dsp_->voice[1];
  EXPECT_EQ(v.gainMode, 0);
  EXPECT_EQ(v.attackPeriod, rateValues[21]);
  EXPECT_EQ(v.decayPeriod, rateValues[16]);
  EXPECT_EQ(v.sustainPeriod, rateValues[5]);
  EXPECT_EQ(v.sustainLevel, 3 * 256);
  EXPECT_EQ(v.directGain, 0);
  EXPECT_EQ(v.gainCurve, 1);
  EXPECT_EQ(v.gainPeriod, rateValues[19]);
  EXPECT_EQ(v.pitch, 0x3F34);
  w(0x7D, 0x00);
  EXPECT_EQ(dsp_->echoLength, 1);
  w(0x7D, 0x13);
  EXPECT_EQ(dsp_->echoLength, 3 * 512);
  w(0x6C, 0x7F);
  EXPECT_EQ(dsp_->mute, 1);
  EXPECT_EQ(dsp_->softReset, 0);
  EXPECT_EQ(dsp_->echoWrites, 0);
  EXPECT_EQ(dsp_->noiseRate, rateValues[31]);
}

class DspKeying : public DspRegisters {
 protected:
  void SetUp() override {
    DspRegisters::SetUp();
    dsp_switches()->perClock = 0;
    dsp_switches()->konDelay = 5;
    dsp_switches()->endxAt = 4;
    dsp_switches()->globalCounter = 1;
    dsp_reset(dsp_);
    loud_source();
    setup_voice0(0x7F);
  }
};

TEST_F(DspKeying, KeyedOnVoiceIsSilentFiveFramesThenPlaysFromItsStart) {
  // The loop address points at a silent block: a start from it would be silent.
  int silent[16] = {};
  put_block(aram_.data(), 0x3000, brr_header(0, 0, true, true), silent);
  set_source(0, kSample, 0x3000);
  dsp_->regs[0x7C] = 0xFF;
  w(0x4C, 0x01);
  dsp_cycle(dsp_);  // odd frame: keys wait
  EXPECT_EQ(dsp_->startDelay[0], 0);
  dsp_cycle(dsp_);  // even frame: key-on
  EXPECT_EQ(dsp_->startDelay[0], 5);
  EXPECT_EQ(dsp_read(dsp_, 0x7C), 0xFE);
  for (int f = 0; f < 5; f++) {
    EXPECT_EQ(dsp_->voice[0].output, 0) << f;
    dsp_cycle(dsp_);
  }
  EXPECT_EQ(dsp_->voice[0].brrAddress, kSample + 9);
  for (int f = 0; f < 8; f++) dsp_cycle(dsp_);
  EXPECT_GT(dsp_->voice[0].output, 1000);
}

TEST_F(DspKeying, ClearingTheKeyOnBitBeforeTheEvenFrameCancelsIt) {
  w(0x4C, 0x01);
  dsp_cycle(dsp_);
  w(0x4C, 0x00);
  for (int f = 0; f < 10; f++) dsp_cycle(dsp_);
  EXPECT_EQ(dsp_->startDelay[0], 0);
  EXPECT_EQ(dsp_->voice[0].brrAddress, 0);
  EXPECT_EQ(dsp_->voice[0].output, 0);
}

TEST_F(DspKeying, KeyOffWinsOverKeyOnInTheSameFrame) {
  w(0x4C, 0x01);
  w(0x5C, 0x01);
  dsp_cycle(dsp_);
  dsp_cycle(dsp_);
  EXPECT_EQ(dsp_->voice[0].state, 4);
  EXPECT_EQ(dsp_->startDelay[0], 0);
  EXPECT_EQ(dsp_->voice[0].keyOn, 1);  // still pending behind the key-off
}

TEST_F(DspKeying, EndBlockSetsEndxAtTheConfiguredSample) {
  // A one-block sample with end and loop: ENDX rises while the end block plays.
  w(0x7C, 0x00);
  w(0x4C, 0x01);
  int seenAt = -1;
  for (int f = 1; f <= 40 && seenAt < 0; f++) {
    dsp_cycle(dsp_);
    if (f == 2) w(0x4C, 0x00);
    if (dsp_read(dsp_, 0x7C) & 1) seenAt = f;
  }
  // Key-on at frame 2, first block at frame 7 with the counter at 0; one
  // sample per frame puts sample 4 of the block at frame 11.
  EXPECT_EQ(seenAt, 11);
}

TEST_F(DspRegisters, PerClockPowerOnIsMutedWithEchoWritesOff) {
  dsp_switches()->perClock = 1;
  dsp_reset(dsp_);
  EXPECT_EQ(dsp_->clk.regs[0x6C], 0xE0);
  loud_source();
  // Everything but FLG: a loud voice with echo feedback into $4000.
  w(0x5D, dsptest::kDir >> 8);
  w(0x0C, 127);
  w(0x1C, 127);
  w(0x00, 127);
  w(0x01, 127);
  w(0x03, 0x10);
  w(0x07, 0x7F);
  w(0x4D, 0x01);
  w(0x6D, 0x40);
  w(0x7D, 0x01);
  w(0x4C, 0x01);
  for (int s = 0; s < 200; s++) frame(true);
  int16_t l, r;
  bool anySound = false;
  while (dsp_available(dsp_)) {
    dsp_peek(dsp_, 0, &l, &r);
    anySound = anySound || l || r;
    dsp_advance(dsp_, 1);
  }
  EXPECT_FALSE(anySound);
  for (int a = 0x4000; a < 0x4800; a++) ASSERT_EQ(aram_[a], 0) << a;
  // The voice was keyed on all the same; with FLG written it sounds (after a
  // fresh key-on, since soft reset held its envelope at 0).
  w(0x6C, 0x00);
  w(0x4C, 0x01);
  for (int s = 0; s < 50; s++) frame(true);
  bool sound = false;
  while (dsp_available(dsp_)) {
    dsp_peek(dsp_, 0, &l, &r);
    sound = sound || l != 0;
    dsp_advance(dsp_, 1);
  }
  EXPECT_TRUE(sound);
}

// The saved state is 33,664 + 8 + 4 + 8 + 588 bytes and brings back every
// part of the record that is saved.
TEST_F(DspRegisters, SaveLoadRoundTrip) {
  loud_source();
  setup_voice0(0x60);
  w(0x4C, 0x01);
  for (int s = 0; s < 300; s++) {
    frame(true);
    dsp_cycle(dsp_);
  }
  std::vector<uint8_t> buffer(40000);
  MemorySaveLoadStream out;
  memory_stream_open(&out, buffer.data(), buffer.size(), true);
  dsp_saveload(dsp_, &out.base);
  ASSERT_FALSE(RtlStateStreamFailed(&out.base));
  EXPECT_EQ(out.position, 34272u);

  std::vector<uint8_t> aram2(0x10000);
  Dsp *copy = dsp_init(aram2.data());
  dsp_reset(copy);
  MemorySaveLoadStream in;
  memory_stream_open(&in, buffer.data(), out.position, false);
  dsp_saveload(copy, &in.base);
  ASSERT_FALSE(RtlStateStreamFailed(&in.base));
  EXPECT_EQ(std::memcmp(copy->regs, dsp_->regs, offsetof(Dsp, reserved33660) - offsetof(Dsp, regs)), 0);
  EXPECT_EQ(std::memcmp(&copy->clk, &dsp_->clk, sizeof(DspClockState)), 0);
  EXPECT_EQ(std::memcmp(copy->startDelay, dsp_->startDelay, 8), 0);
  EXPECT_EQ(std::memcmp(copy->endPending, dsp_->endPending, 8), 0);
  EXPECT_EQ(copy->rateCounter, dsp_->rateCounter);
  dsp_free(copy);
}

// Per-clock, saved between two clocks of a sample: the copy resumes at the
// same clock and goes on to give the same frames and the same audio RAM.
// With the output filter (whose own mix is not saved) it still resumes at
// that clock, through the filter's clocks.
TEST_F(DspRegisters, PerClockStateSavedMidSampleResumesAtItsClock) {
  for (const bool filtered : {false, true}) {
    dsp_switches()->perClock = 1;
    dsp_reset(dsp_);
    if (filtered) ASSERT_TRUE(dsp_set_output_voices(dsp_, 0x01));
    loud_source();
    setup_voice0(0x60);
    w(0x6C, 0x00);  // echo writes on: both copies write their audio RAM
    w(0x4C, 0x01);
    const uint32_t clocks = 40 * 32 + 13;
    for (uint32_t c = 0; c < clocks; c++) dsp_clock(dsp_);

    std::vector<uint8_t> aram2(aram_);
    Dsp *copy = saved_copy(aram2, filtered);
    EXPECT_EQ(dsp_clock_phase(copy), clocks % 32);

    const uint32_t queued = dsp_available(dsp_);
    for (uint32_t c = 0; c < 64 * 32 + 7; c++) {
      dsp_clock(dsp_);
      dsp_clock(copy);
    }
    EXPECT_EQ(dsp_clock_phase(copy), (clocks + 64 * 32 + 7) % 32);
    EXPECT_EQ(dsp_clock_phase(dsp_), dsp_clock_phase(copy));
    ASSERT_EQ(dsp_available(copy), dsp_available(dsp_));
    EXPECT_EQ(dsp_available(copy), queued + 64);
    if (!filtered) {
      bool sound = false;
      for (uint32_t k = queued; k < dsp_available(dsp_); k++) {
        int16_t l1, r1, l2, r2;
        dsp_peek(dsp_, k, &l1, &r1);
        dsp_peek(copy, k, &l2, &r2);
        ASSERT_EQ(l1, l2) << "frame " << k;
        ASSERT_EQ(r1, r2) << "frame " << k;
        sound = sound || l1 != 0;
      }
      EXPECT_TRUE(sound);
      EXPECT_TRUE(aram2 == aram_);
    }
    dsp_free(copy);
  }
}

// A state saved at any clock of the samples around a key-on, loaded into a
// fresh unit, runs on exactly as the original: nothing the clocks keep beside
// the saved state (which keys are due, which rates fire) is left behind.
TEST_F(DspRegisters, PerClockStateSavedAtAnyClockAroundAKeyOnResumesExactly) {
  dsp_switches()->perClock = 1;
  for (uint32_t at = 0; at < 4 * 32; at += 3) {
    dsp_reset(dsp_);
    loud_source();
    setup_voice0(0x60);
    w(0x14, 0);  // voice 1 on source 0 too, at the same pitch
    w(0x12, 0x00);
    w(0x13, 0x10);
    w(0x15, 0x8F);
    w(0x16, 0xE0);
    w(0x4C, 0x03);
    for (uint32_t c = 0; c < at; c++) dsp_clock(dsp_);
    std::vector<uint8_t> aram2(aram_);
    Dsp *copy = saved_copy(aram2, false);
    for (uint32_t c = 0; c < 16 * 32; c++) {
      dsp_clock(dsp_);
      dsp_clock(copy);
    }
    EXPECT_EQ(dsp_clock_phase(dsp_), dsp_clock_phase(copy)) << "saved after clock " << at;
    EXPECT_EQ(0, std::memcmp(&dsp_->clk, &copy->clk, sizeof copy->clk)) << "saved after clock " << at;
    EXPECT_NE(dsp_->clk.voice[1].envelope, 0) << "saved after clock " << at;
    dsp_free(copy);
  }
}

// The output filter object may come in the middle of a sample: the clocks
// go on from the one that was next, now through the filter's table, and the
// next frame comes out at clock 27 as before.
TEST_F(DspRegisters, OutputFilterMadeMidSampleKeepsTheClock) {
  dsp_switches()->perClock = 1;
  for (const uint32_t clocks : {1u, 13u, 26u, 27u, 31u}) {
    Dsp *d = dsp_init(aram_.data());
    dsp_reset(d);
    for (uint32_t c = 0; c < 32 + clocks; c++) dsp_clock(d);
    const uint32_t frames = dsp_available(d);
    ASSERT_TRUE(dsp_set_output_voices(d, 0x01));
    EXPECT_EQ(dsp_clock_phase(d), clocks);
    const uint32_t toFrame = (27 + 32 - clocks) % 32 + 1;  // clocks up to and with the next clock 27
    for (uint32_t c = 0; c + 1 < toFrame; c++) dsp_clock(d);
    EXPECT_EQ(dsp_available(d), frames) << "after clock " << clocks;
    dsp_clock(d);
    EXPECT_EQ(dsp_available(d), frames + 1) << "after clock " << clocks;
    dsp_free(d);
  }
}

TEST_F(DspRegisters, LoadedIndicesAreKeptInRange) {
  std::vector<uint8_t> buffer(40000, 0xFF);
  MemorySaveLoadStream in;
  memory_stream_open(&in, buffer.data(), 34272, false);
  dsp_saveload(dsp_, &in.base);
  EXPECT_LE(dsp_available(dsp_), 8192u);
  EXPECT_LT(dsp_->firPos, 8);
  EXPECT_LT(dsp_->clk.phase, 32);
  EXPECT_LT(dsp_->clk.echoHistPos, 8);
  for (const DspClockVoice &v : dsp_->clk.voice) EXPECT_LT(v.bufferPos, 12);
  // Both models run on the loaded state without leaving their buffers.
  for (int s = 0; s < 64; s++) {
    dsp_clock(dsp_);
    dsp_cycle(dsp_);
  }
}

}  // namespace
