// DSP shadow verifier: beside the per-sample model's integer mix it mixes
// the same voices in floating point with cubic interpolation, keeps
// comparing the loudness envelopes of the two, and lets the shadow frame
// replace the integer one only while they agree; on divergence it falls back
// to the chip's mix, says so, and asks for longer agreement before trusting
// the shadow again. Off unless KESTRUNE_AUDIO_SHADOW is set (and not "0");
// the per-clock model never consults it.
#pragma once
#include <cstdint>

struct Dsp;

constexpr uint32_t kShadowHistory = 1024;  // decimated envelope entries per window
constexpr uint32_t kShadowDecimation = 64; // frames per history entry
constexpr uint32_t kShadowMaxRequired = 16;

struct DspShadow {
  float intEnvL, intEnvR;        // smoothed |integer frame|
  float shadowEnvL, shadowEnvR;  // smoothed |shadow frame|
  float intHistory[kShadowHistory][2];
  float shadowHistory[kShadowHistory][2];
  uint32_t historyCount;         // 0..1,024
  uint32_t decimation;           // 0..63
  uint32_t strikes;              // failed windows while trusted (good ones take one back)
  float gainCorrection;          // 1 until calibrated, then 0.25..4
  uint8_t calibrated;
  float calibrationRatios[3];
  uint32_t calibrationCount;     // ratios offered
  uint8_t trusted;               // the shadow frame is the output
  uint32_t requiredGood;         // good windows needed to trust: 1, doubling to 16
  uint32_t goodWindows;          // consecutive good windows while not trusted
  uint64_t fallbacks;
  char message[160];             // pending fall-back message, empty when none
  float lastCorrelation, lastLevelRatio;
  uint8_t lowCorrelation;        // level fine, correlation below 0.5
  uint32_t armed;
};

// Null unless KESTRUNE_AUDIO_SHADOW is set and not exactly "0".
DspShadow *dsp_shadow_create();
void shadow_verifier_init(DspShadow *sh);
void dsp_shadow_free(DspShadow *sh);

// Per-sample model, after the voice mix and before echo: out = the integer
// frame, or the shadow frame while it is trusted.
void dsp_shadow_process(DspShadow *sh, const Dsp *dsp, int intL, int intR, int *outL, int *outR);

// One frame of both mixes, each scaled to -1..1: 0 while a window collects
// (or calibrates), 1 for a good window, 2 for a bad one.
int shadow_verifier_judge(DspShadow *sh, float intL, float intR, float shadowL, float shadowR);
