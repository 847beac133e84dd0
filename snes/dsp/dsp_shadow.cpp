// DSP shadow verifier: the floating-point mix and the window judge.
#include "snes/dsp/dsp_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/switches/switches.h"
#include "snes/dsp/dsp.h"

namespace {

// Each frame closes 0.75% of the gap to the new magnitude, a time constant of about 133 frames.
constexpr float kEnvelopeRate = 0.0075f;
constexpr double kSilentLevel = 0.002;
constexpr uint32_t kMaxLag = 56;  // history entries; lags 0, 2, ... 56
constexpr uint32_t kCalibrationOffers = 6;

// Cubic through p0..p2 with the fourth point repeating p2, half scale: the
// calibration takes the level difference out.
double cubic(double p0, double p1, double p2, double t) {
  const double p3 = p2;
  // The curve meets p1 at t = 0 and p2 at t = 1, both halved: points 0, 1000, 2000 give 500 and
  // then 1000.
  return 0.25 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                 (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
}

double mean_of(const float (*h)[2], uint32_t from, uint32_t n, int ch) {
  double s = 0;
  for (uint32_t i = 0; i < n; i++) s += h[from + i][ch];
  return s / n;
}

// Variance of every integer history value, both channels together.
double history_variance(const float (*h)[2]) {
  double s = 0;
  for (uint32_t i = 0; i < kShadowHistory; i++) s += double(h[i][0]) + double(h[i][1]);
  const double m = s / (2.0 * kShadowHistory);
  double v = 0;
  for (uint32_t i = 0; i < kShadowHistory; i++)
    for (int c = 0; c < 2; c++) v += (h[i][c] - m) * (h[i][c] - m);
  return v / (2.0 * kShadowHistory);
}

// Pearson correlation of integer entries 56..1,023 with shadow entries
// shifted back by `lag`, averaged over the channels that vary; false when
// neither does.
bool lag_correlation(const DspShadow *sh, uint32_t lag, double *out) {
  // Each lag compares the same 968 pairs, which keeps the shadow index inside the window: lag 56
  // reads shadow entries 0..967, lag 0 reads 56..1,023.
  const uint32_t n = kShadowHistory - kMaxLag;
  double sum = 0;
  int used = 0;
  for (int c = 0; c < 2; c++) {
    const double mx = mean_of(sh->intHistory, kMaxLag, n, c);
    const double my = mean_of(sh->shadowHistory, kMaxLag - lag, n, c);
    double vx = 0, vy = 0, cov = 0;
    for (uint32_t i = 0; i < n; i++) {
      const double dx = sh->intHistory[kMaxLag + i][c] - mx;
      const double dy = sh->shadowHistory[kMaxLag - lag + i][c] - my;
      vx += dx * dx;
      vy += dy * dy;
      cov += dx * dy;
    }
    vx /= n;
    vy /= n;
    cov /= n;
    // A flat channel would divide by zero, so a sound on one side only is judged by that side
    // alone.
    if (vx > 1e-12 && vy > 1e-12) {
      sum += cov / std::sqrt(vx * vy);
      used++;
    }
  }
  if (!used) return false;
  *out = sum / used;
  return true;
}

double window_correlation(const DspShadow *sh) {
  // Steady loudness has no shape to compare; full correlation leaves the verdict to the level
  // ratio.
  if (history_variance(sh->intHistory) <= 1e-10) return 1.0;
  bool any = false;
  double best = 0;
  for (uint32_t lag = 0; lag <= kMaxLag; lag += 2) {
    double r;
    if (!lag_correlation(sh, lag, &r)) continue;
    // The first usable lag is taken whatever its sign, so a window with only negative correlations
    // reports the largest of them, not 0.
    if (!any || r > best) best = r;
    any = true;
  }
  return any ? best : 0.0;
}

double window_level(const float (*h)[2]) {
  return (mean_of(h, 0, kShadowHistory, 0) + mean_of(h, 0, kShadowHistory, 1)) / 2.0;
}

// Offers a window's level ratio for calibration; true when the window was
// taken for it (no verdict then).
bool calibrate(DspShadow *sh, double corr, double ratio) {
  if (sh->calibrated || sh->calibrationCount >= kCalibrationOffers) return false;
  // A ratio within 15% of 1 needs no correction and goes on to the normal verdict, as does a
  // window too dissimilar to measure a gain from.
  if (corr < 0.7 || ratio < 0.2 || ratio > 5.0 || (ratio >= 0.85 && ratio <= 1.15)) return false;
  // The fourth offer overwrites the first, so the agreement test covers the latest three ratios.
  // After six offers without agreement the gain stays as it is.
  sh->calibrationRatios[sh->calibrationCount % 3] = float(ratio);
  sh->calibrationCount++;
  if (sh->calibrationCount >= 3) {
    const double m = (double(sh->calibrationRatios[0]) + sh->calibrationRatios[1] + sh->calibrationRatios[2]) / 3.0;
    bool close = true;
    for (float r : sh->calibrationRatios) close = close && std::fabs(r - m) <= 0.1 * m;
    if (close) {
      // Ratios of 1.9, 2.0 and 2.1 have mean 2.0 and lie within 0.2 of it, so a gain of 1 becomes
      // 0.5.
      double gain = sh->gainCorrection / m;
      gain = gain < 0.25 ? 0.25 : (gain > 4.0 ? 4.0 : gain);
      sh->gainCorrection = float(gain);
      sh->calibrated = 1;
      sh->strikes = 0;
    }
  }
  return true;
}

// Ends trust and leaves the reason in the message for dsp_shadow_process to print. The calibrated
// gain is kept, so regaining trust needs no new calibration.
void fall_back(DspShadow *sh, double corr, double ratio) {
  std::snprintf(sh->message, sizeof sh->message,
                "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", corr, ratio);
  sh->trusted = 0;
  sh->goodWindows = 0;
  sh->strikes = 0;
  sh->requiredGood = sh->requiredGood * 2 > kShadowMaxRequired ? kShadowMaxRequired : sh->requiredGood * 2;
  sh->fallbacks++;
}

int clamp_trunc16(double v) {
  // The range is tested before the conversion because converting an out-of-range double to int is
  // undefined.
  if (v <= -32768.0) return -32768;
  if (v >= 32767.0) return 32767;
  return int(v);  // toward zero
}

}  // namespace

// Leaves the verifier disarmed: dsp_shadow_process only passes the integer frame through until
// armed is set, as dsp_shadow_create does.
void shadow_verifier_init(DspShadow *sh) {
  std::memset(sh, 0, sizeof *sh);
  sh->gainCorrection = 1.0f;
  sh->requiredGood = 1;
}

// Null, whether switched off or out of memory, makes dsp_cycle skip the shadow altogether.
// Otherwise the caller owns the result and releases it with dsp_shadow_free.
DspShadow *dsp_shadow_create() {
  if (!switch_on(SwitchId::AudioShadow)) return nullptr;
  DspShadow *sh = static_cast<DspShadow *>(std::malloc(sizeof(DspShadow)));
  if (!sh) return nullptr;
  shadow_verifier_init(sh);
  sh->armed = 1;
  std::fprintf(stderr,
               "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
  return sh;
}

void dsp_shadow_free(DspShadow *sh) { std::free(sh); }

// Smooths both mixes every frame, stores every 64th result, and judges once 1,024 entries are in,
// which is every 65,536 frames. The smoothed levels carry over from one window to the next.
int shadow_verifier_judge(DspShadow *sh, float intL, float intR, float shadowL, float shadowR) {
  sh->intEnvL += (std::fabs(intL) - sh->intEnvL) * kEnvelopeRate;
  sh->intEnvR += (std::fabs(intR) - sh->intEnvR) * kEnvelopeRate;
  sh->shadowEnvL += (std::fabs(shadowL) - sh->shadowEnvL) * kEnvelopeRate;
  sh->shadowEnvR += (std::fabs(shadowR) - sh->shadowEnvR) * kEnvelopeRate;
  if (++sh->decimation < kShadowDecimation) return 0;
  sh->decimation = 0;
  // The count is also the write index, so each path out of a full window must reset it or the next
  // store would run past the arrays.
  const uint32_t at = sh->historyCount++;
  sh->intHistory[at][0] = sh->intEnvL;
  sh->intHistory[at][1] = sh->intEnvR;
  sh->shadowHistory[at][0] = sh->shadowEnvL;
  sh->shadowHistory[at][1] = sh->shadowEnvR;
  if (sh->historyCount < kShadowHistory) return 0;

  const double level = window_level(sh->intHistory);
  // A near-silent window counts neither for nor against the shadow, and leaving here also keeps
  // the ratio below from dividing by zero.
  if (level < kSilentLevel) {
    sh->historyCount = 0;
    return 0;
  }
  const double ratio = window_level(sh->shadowHistory) / level;
  const double corr = window_correlation(sh);
  sh->historyCount = 0;
  sh->lastCorrelation = float(corr);
  sh->lastLevelRatio = float(ratio);
  // A window used for calibration changes neither the good-window count nor, unless it completes
  // the calibration, the strikes.
  if (calibrate(sh, corr, ratio)) return 0;

  const bool level_ok = ratio >= 0.55 && ratio <= 1.6;
  const bool good = corr >= 0.5 && level_ok;
  sh->lowCorrelation = (level_ok && corr < 0.5) ? 1 : 0;
  // Isolated failures are forgiven: bad, good, bad leaves one strike, while bad, bad, good, bad,
  // bad reaches three and falls back.
  if (sh->trusted) {
    if (!good) {
      if (++sh->strikes >= 3) fall_back(sh, corr, ratio);
    } else if (sh->strikes > 0) {
      sh->strikes--;
    }
  } else if (good) {
    if (++sh->goodWindows >= sh->requiredGood) {
      sh->trusted = 1;
      sh->strikes = 0;
      sh->goodWindows = 0;
    }
  } else {
    sh->goodWindows = 0;
  }
  return good ? 1 : 2;
}

// Must run after all voices have had their turn, since it reads their current envelopes, pitch
// counters and sample buffers. The outputs are set first, so every early exit still yields a valid
// frame.
void dsp_shadow_process(DspShadow *sh, const Dsp *dsp, int intL, int intR, int *outL, int *outR) {
  *outL = intL;
  *outR = intR;
  if (!sh || !sh->armed) return;
  double L = 0, R = 0;
  for (const DspVoice &v : dsp->voice) {
    double s;
    if (v.noiseOn) {
      s = dsp->noise;
    } else {
      // The top four bits pick the sample and the next eight the fraction: 0x2800 gives k = 2 and
      // t = 0.5, halfway between buffer[4] and buffer[5]. At k = 15 the last read is buffer[18],
      // the final entry a block decode fills.
      const int k = v.pitchCounter >> 12;
      const double t = ((v.pitchCounter >> 4) & 255) / 256.0;
      s = cubic(v.buffer[k + 1], v.buffer[k + 2], v.buffer[k + 3], t);
    }
    const double out = v.envelope / 2048.0 * s;
    // The divisors match the integer mix's shifts, but these sums are not clamped per voice, so a
    // mix that saturates there can differ in level here.
    L += out * v.volumeL / 64.0;
    R += out * v.volumeR / 64.0;
  }
  const double shadowL = dsp->masterVolL / 128.0 * sh->gainCorrection * L;
  const double shadowR = dsp->masterVolR / 128.0 * sh->gainCorrection * R;
  // The integer frame is judged even while the shadow is being output, so divergence is still
  // noticed. The verdict lands in trusted, read below, and takes effect on this same frame.
  shadow_verifier_judge(sh, float(intL / 32768.0), float(intR / 32768.0), float(shadowL / 32768.0),
                        float(shadowR / 32768.0));
  if (sh->message[0]) {
    std::fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", sh->message);
    // Clearing the text makes each fall-back print once.
    sh->message[0] = 0;
  }
  if (sh->trusted) {
    *outL = clamp_trunc16(shadowL);
    *outR = clamp_trunc16(shadowR);
  }
}
