// The S-DSP: eight BRR voices with Gaussian interpolation, ADSR/GAIN
// envelopes, noise, pitch modulation and an echo unit, mixed to stereo at
// 32,040 Hz into an 8,192-frame output ring that the audio thread drains.
//
// Two models of the chip share the register file and the ring: a per-clock
// model (dsp_clock, one call per SPC cycle, the default) and a per-sample
// model (dsp_cycle, one call per 32 SPC cycles). dsp_perClock() says which
// one the APU must drive; register writes always reach both.
//
// Every ring operation is made under the APU lock by its caller.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct DspShadow;
struct DspOutputFilter;

constexpr uint32_t kDspRingFrames = 8192;

// Per-sample model voice; the layout is also the saved layout (86 bytes).
struct DspVoice {
  uint16_t pitch;          // 14 bits used
  uint16_t pitchCounter;   // 15-12 sample in block, 11-4 interpolation phase
  uint8_t pitchModulation;
  uint8_t reserved5;
  int16_t buffer[19];      // 3 samples of the previous block, 16 of this one (15-bit)
  uint8_t srcn;
  uint8_t reserved45;
  uint16_t brrAddress;     // next byte to read
  uint8_t headerFlags;     // header & 3 of the current block
  uint8_t reserved49;
  int16_t old;             // last decoded sample
  int16_t older;           // the one before
  uint8_t noiseOn;
  uint8_t reserved55;
  uint16_t attackPeriod;
  uint16_t decayPeriod;
  uint16_t sustainPeriod;
  uint16_t gainPeriod;
  uint16_t rateCounter;    // per-voice counter mode only
  uint8_t state;           // 0 attack, 1 decay, 2 sustain, 4 release
  uint8_t reserved67;
  uint16_t sustainLevel;   // (SL + 1) * 256
  uint8_t gainMode;        // ADSR1 bit 7 clear
  uint8_t gainCurve;       // GAIN bits 5-6
  uint8_t directGain;      // GAIN bit 7 clear
  uint8_t reserved73;
  uint16_t directValue;    // GAIN * 16
  uint16_t envelope;       // 0..2047
  uint8_t keyOn;
  uint8_t keyOff;
  int16_t output;
  int8_t volumeL;
  int8_t volumeR;
  uint8_t echoOn;
  uint8_t reserved85;
};
static_assert(sizeof(DspVoice) == 86, "per-sample voice layout");

// Per-clock model voice (44 bytes, saved as is).
struct DspClockVoice {
  int32_t envelope;
  int32_t hiddenEnvelope;
  int32_t interpPos;
  uint8_t envMode;         // 0 release, 1 attack, 2 decay, 3 sustain
  uint8_t reserved13;
  uint16_t brrAddress;
  uint8_t brrOffset;       // 1..7
  uint8_t konDelay;
  uint8_t envxOut;
  uint8_t bufferPos;       // 0..11
  int16_t buffer[12];      // decoded samples, doubled
};
static_assert(sizeof(DspClockVoice) == 44, "per-clock voice layout");

// Per-clock model: its own register copy, latches and voices (588 bytes,
// saved as is).
struct DspClockState {
  uint8_t regs[128];       // what the per-clock model reads
  uint8_t phase;           // 0..31, current after dsp_clock_phase
  uint8_t reserved129;
  uint16_t rateCounter;    // 30,719 down to 0
  int32_t noise;           // 15-bit shift register
  uint8_t outxLatch;
  uint8_t envxLatch;
  uint8_t endxLatch;
  uint8_t reserved139;
  int32_t voiceOutput;
  int32_t mainL;
  int32_t mainR;
  uint32_t pitch;
  uint16_t dirAddress;
  uint16_t brrNext;
  uint8_t dirLatch;
  uint8_t nonLatch;
  uint8_t pmonLatch;
  uint8_t eonLatch;
  uint8_t konLatch;
  uint8_t newKon;
  uint8_t koffLatch;
  uint8_t everyOther;
  uint8_t srcnLatch;
  uint8_t brrHeader;
  uint8_t brrByte;
  uint8_t looped;
  uint8_t adsr1Latch;
  uint8_t reserved173[3];
  int32_t echoInL;
  int32_t echoInR;
  int32_t echoOutL;
  int32_t echoOutR;
  int16_t echoHist[8][2];  // L, R
  uint16_t echoPointer;
  uint16_t echoLength;     // bytes
  uint16_t echoOffset;
  uint8_t echoHistPos;
  uint8_t esaLatch;
  uint8_t echoEnabled;
  uint8_t reserved233[3];
  DspClockVoice voice[8];
};
static_assert(sizeof(DspClockState) == 588, "per-clock state layout");

struct Dsp {
  uint8_t *aram;                 // the APU's audio RAM, not owned
  uint8_t outputSuppressed;      // speculative frames: computed, not pushed
  DspShadow *shadow;             // owned; null unless the verifier is on
  DspOutputFilter *outputFilter; // owned; null unless dsp_set_output_voices made one
  uint8_t startDelay[8];         // per-sample: samples before a keyed-on voice starts
  int32_t rateCounter;           // per-sample: 30,719 down to 0
  uint8_t endPending[8];         // per-sample: ENDX owed for the playing block
  uint32_t clkRateFires;         // per-clock: the rates that fire at the rate counter
  uint8_t clkKeysDue;            // per-clock: the voices whose key-on or key-off is taken this sample
  uint8_t clkQuiet;              // per-clock: the last whole sample was quiet and left the next one so
  void (*clkNext)(Dsp *);         // per-clock: the next clock's function, with or without the output filter
  DspClockState clk;
  // From here to the reserved tail, the layout is the saved block (33,664 bytes).
  uint8_t regs[128];             // the register file as the SPC700 reads it
  DspVoice voice[8];
  uint16_t dir;                  // DIR * 256
  uint8_t evenSample;
  uint8_t mute;
  uint8_t softReset;
  int8_t masterVolL;
  int8_t masterVolR;
  uint8_t reserved823;
  int16_t noise;
  uint16_t noiseRate;
  uint16_t noiseCounter;
  uint8_t echoWrites;
  int8_t echoVolL;
  int8_t echoVolR;
  int8_t echoFeedback;
  uint16_t echoStart;            // ESA * 256
  uint16_t echoLength;           // 4-byte frames
  uint16_t echoRemaining;
  uint16_t echoIndex;
  uint8_t firPos;
  int8_t fir[8];
  uint8_t reserved851;
  int16_t firHistL[8];
  int16_t firHistR[8];
  int16_t ring[kDspRingFrames][2];  // L, R
  uint32_t ringWrite;            // free-running
  uint32_t ringRead;             // free-running; waiting = write - read
  uint8_t reserved33660[4];
};

// The output ring with its counters, kept across snapshot loads and rollbacks.
struct DspOutputRingSnapshot {
  int16_t frames[kDspRingFrames][2];
  uint32_t writeCounter;
  uint32_t readCounter;
};
static_assert(sizeof(DspOutputRingSnapshot) == 32776, "ring snapshot layout");

// Published hardware tables.
extern const int16_t gaussValues[512];
extern const uint16_t rateValues[32];

// Lifecycle.
Dsp *dsp_init(uint8_t *aram);
void dsp_free(Dsp *dsp);
void dsp_reset(Dsp *dsp);
void dsp_saveload(Dsp *dsp, SaveLoadStream *stream);

// Register file ($00-$7F; the APU drops or masks anything above).
uint8_t dsp_read(Dsp *dsp, uint8_t reg);
void dsp_write(Dsp *dsp, uint8_t reg, uint8_t value);

// Per-sample model: one output frame per call (every 32 SPC cycles).
void dsp_cycle(Dsp *dsp);
// Per-clock model: one SPC cycle per call, or count of them in one call
// (the same result as count calls of dsp_clock). The sound unit runs its
// clocks through the batch, even an instruction's few: one jump into a
// straight run of clocks. One call per clock goes straight into its clock's
// function (which names the one after it), but its 32 targets at one call
// site are more than the host's branch prediction follows.
inline void dsp_clock(Dsp *dsp) {
  dsp->clkQuiet = 0;
  dsp->clkNext(dsp);
}
// The clock counter: dsp_clock leaves clk.phase behind, this brings it up to
// date and returns it.
uint8_t dsp_clock_phase(Dsp *dsp);
void dsp_clocks(Dsp *dsp, uint32_t count);
// KESTRUNE_DSP_PER_CLOCK (default on): which model the APU drives.
bool dsp_perClock();
void dsp_clockReset(Dsp *dsp);
void dsp_clockWrite(Dsp *dsp, uint8_t reg, uint8_t value);

// Speculative frames: computed but not put into the ring.
void dsp_set_output_suppressed(Dsp *dsp, bool flag);

// Output ring (all null-safe).
uint32_t dsp_available(const Dsp *dsp);
void dsp_peek(const Dsp *dsp, uint32_t offset, int16_t *outL, int16_t *outR);
void dsp_advance(Dsp *dsp, uint32_t n);
int dsp_getSamples(Dsp *dsp, int16_t *dst, int count);
uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep);
uint32_t dsp_output_ring_write(const Dsp *dsp);
void dsp_output_ring_set_write(Dsp *dsp, uint32_t counter);
void dsp_output_ring_save(const Dsp *dsp, DspOutputRingSnapshot *snap);
void dsp_output_ring_restore(Dsp *dsp, const DspOutputRingSnapshot *snap);

// Per-sample model pieces.
int16_t dsp_getSample(Dsp *dsp, int voice, int sampleIndex, int phase);
void dsp_decodeBrr(Dsp *dsp, int voice);
bool dsp_rateFires(Dsp *dsp, uint16_t period);
void dsp_handleGain(Dsp *dsp, int voice, bool gainCurve);
void dsp_handleEcho(Dsp *dsp, int *outL, int *outR);

// Per-clock model pieces.
void step3c(Dsp *dsp, int voice);
void echo_clock(Dsp *dsp, int clock);

// Voice-mask output filter (255 = pass all voices).
bool dsp_set_output_voices(Dsp *dsp, uint8_t mask);
void dsp_suspend_output_filter(Dsp *dsp, bool flag);
Dsp *dsp_clock_output_filter(Dsp *dsp, uint8_t *outMask);
