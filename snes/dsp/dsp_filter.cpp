// Voice-mask output filter: a second S-DSP state that mixes only the voices
// in its mask, with its own echo in private RAM, and whose frames replace the
// real ones in the ring while the real voices and echo run on unchanged.
#include <cstdlib>
#include <cstring>

#include "snes/dsp/dsp_internal.h"

void dsp_filter_clear(DspOutputFilter *f) {
  Dsp *s = &f->state;
  std::memset(s, 0, sizeof *s);
  std::memset(f->ram, 0, sizeof f->ram);
  s->aram = f->ram;
  s->echoLength = 1;
  s->echoRemaining = 1;
  s->noise = int16_t(0xC000);
  dsp_clockReset(s);
}

bool dsp_set_output_voices(Dsp *dsp, uint8_t mask) {
  if (!dsp) return false;
  DspOutputFilter *f = dsp->outputFilter;
  if (!f) {
    // The clocks go on from where they are, now through the filter's table.
    dsp_clock_phase(dsp);
    f = static_cast<DspOutputFilter *>(std::malloc(sizeof(DspOutputFilter)));
    if (!f) return false;
    dsp_filter_clear(f);
    f->mask = mask;
    f->suspended = 0;
    dsp->outputFilter = f;
    dsp_clock_refresh(dsp);
    return true;
  }
  if (f->mask != mask) {
    dsp_filter_clear(f);
    f->mask = mask;
  }
  return true;
}

void dsp_suspend_output_filter(Dsp *dsp, bool flag) {
  if (dsp && dsp->outputFilter) dsp->outputFilter->suspended = flag ? 1 : 0;
}

Dsp *dsp_clock_output_filter(Dsp *dsp, uint8_t *outMask) {
  if (!dsp || !dsp_filter_active(dsp)) return nullptr;
  DspOutputFilter *f = dsp->outputFilter;
  std::memcpy(f->state.clk.regs, dsp->clk.regs, sizeof f->state.clk.regs);
  f->state.clk.eonLatch = dsp->clk.eonLatch;
  if (outMask) *outMask = f->mask;
  return &f->state;
}

void dsp_filter_sample_frame(Dsp *dsp, int *outL, int *outR) {
  DspOutputFilter *f = dsp->outputFilter;
  Dsp *s = &f->state;
  // The registers and the voices as the real unit has them this frame.
  std::memcpy(s->regs, dsp->regs, sizeof s->regs);
  std::memcpy(s->voice, dsp->voice, sizeof s->voice);
  s->masterVolL = dsp->masterVolL;
  s->masterVolR = dsp->masterVolR;
  s->echoWrites = dsp->echoWrites;
  s->echoVolL = dsp->echoVolL;
  s->echoVolR = dsp->echoVolR;
  s->echoFeedback = dsp->echoFeedback;
  s->echoStart = dsp->echoStart;
  s->echoLength = dsp->echoLength;
  std::memcpy(s->fir, dsp->fir, sizeof s->fir);
  int sumL = 0, sumR = 0;
  for (int i = 0; i < 8; i++) {
    DspVoice &v = s->voice[i];
    if (!(f->mask & (1u << i))) {
      v.output = 0;
      v.echoOn = 0;
      continue;
    }
    sumL = dsp_clamp16(sumL + (v.output * v.volumeL >> 6));
    sumR = dsp_clamp16(sumR + (v.output * v.volumeR >> 6));
  }
  int left = sumL * s->masterVolL >> 7;
  int right = sumR * s->masterVolR >> 7;
  if (left > 32767) left = 32767;
  if (right > 32767) right = 32767;
  dsp_handleEcho(s, &left, &right);
  *outL = left;
  *outR = right;
}
