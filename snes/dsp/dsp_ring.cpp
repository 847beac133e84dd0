// The output ring: 8,192 stereo frames between the emulation thread that
// fills it and the audio thread that drains it (both under the APU lock).
#include <algorithm>
#include <cstring>

#include "host/services/trace/audio_trace.h"
#include "snes/dsp/dsp_internal.h"

namespace {
constexpr uint32_t kMask = kDspRingFrames - 1;
static_assert((kDspRingFrames & kMask) == 0, "ring size is a power of two");
}  // namespace

void dsp_ring_push(Dsp *dsp, int16_t left, int16_t right) {
  if (dsp->outputSuppressed) return;
  uint32_t waiting = dsp->ringWrite - dsp->ringRead;
  int dropped = 1;
  if (waiting < kDspRingFrames) {
    int16_t *frame = dsp->ring[dsp->ringWrite & kMask];
    frame[0] = left;
    frame[1] = right;
    dsp->ringWrite++;
    waiting++;
    dropped = 0;
  }
  audio_trace_on_sample(left, right, dropped, waiting);
}

uint32_t dsp_available(const Dsp *dsp) { return dsp ? dsp->ringWrite - dsp->ringRead : 0; }

void dsp_peek(const Dsp *dsp, uint32_t offset, int16_t *outL, int16_t *outR) {
  if (!dsp) {
    *outL = *outR = 0;
    return;
  }
  const int16_t *frame = dsp->ring[(dsp->ringRead + offset) & kMask];
  *outL = frame[0];
  *outR = frame[1];
}

void dsp_advance(Dsp *dsp, uint32_t n) {
  const uint32_t waiting = dsp_available(dsp);
  const uint32_t k = std::min(n, waiting);
  if (k == 0) return;
  const uint32_t before = dsp->ringRead;
  dsp->ringRead += k;
  audio_trace_on_consume(before, k, waiting - k);
}

int dsp_getSamples(Dsp *dsp, int16_t *dst, int count) {
  if (!dsp || !dst || count <= 0) return 0;
  const uint32_t waiting = dsp_available(dsp);
  const uint32_t k = std::min(uint32_t(count), waiting);
  if (k == 0) return 0;
  const uint32_t before = dsp->ringRead;
  // At most two spans: up to the end of the ring, then from its start.
  const uint32_t first = before & kMask;
  const uint32_t span = std::min(k, kDspRingFrames - first);
  std::memcpy(dst, dsp->ring[first], size_t(span) * 2 * sizeof(int16_t));
  if (span < k) std::memcpy(dst + 2 * span, dsp->ring[0], size_t(k - span) * 2 * sizeof(int16_t));
  dsp->ringRead += k;
  audio_trace_on_consume(before, k, waiting - k);
  return int(k);
}

uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep) {
  const uint32_t waiting = dsp_available(dsp);
  if (waiting <= keep) return 0;
  const uint32_t dropped = waiting - keep;
  dsp->ringRead += dropped;
  return dropped;
}

uint32_t dsp_output_ring_write(const Dsp *dsp) { return dsp ? dsp->ringWrite : 0; }

void dsp_output_ring_set_write(Dsp *dsp, uint32_t counter) {
  if (!dsp) return;
  const int32_t ahead = int32_t(counter - dsp->ringRead);
  // Behind the reader nothing waits; beyond a full ring the frames would be
  // stale, so the ring is taken as full.
  if (ahead < 0) counter = dsp->ringRead;
  else if (uint32_t(ahead) > kDspRingFrames) counter = dsp->ringRead + kDspRingFrames;
  dsp->ringWrite = counter;
}

void dsp_output_ring_save(const Dsp *dsp, DspOutputRingSnapshot *snap) {
  if (!dsp || !snap) return;
  std::memcpy(snap->frames, dsp->ring, sizeof snap->frames);
  snap->writeCounter = dsp->ringWrite;
  snap->readCounter = dsp->ringRead;
}

void dsp_output_ring_restore(Dsp *dsp, const DspOutputRingSnapshot *snap) {
  if (!dsp || !snap) return;
  std::memcpy(dsp->ring, snap->frames, sizeof dsp->ring);
  dsp->ringWrite = snap->writeCounter;
  dsp->ringRead = snap->readCounter;
  if (dsp->ringWrite - dsp->ringRead > kDspRingFrames) dsp->ringRead = dsp->ringWrite;
}
