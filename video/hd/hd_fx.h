// The HD post effects' parameters: what HD packs' "fx" lines set and what
// the frame drawing asks before applying the effects.
#pragma once

struct HdFxParams {
  float tiltshift;        // 0..1
  float focus_center;     // 0..1
  float focus_width;      // 0..1
  float bloom;            // 0..2
  float bloom_threshold;  // 0..1
  float vignette;         // 0..1
  float contrast;         // 0.5..2
  float saturation;       // 0..2
};

// The process-wide parameters (defaults on first use).
HdFxParams *HdFx_Params();
void HdFx_Defaults(HdFxParams *p);
// Stores the named parameter clamped into its range; false for an unknown
// name (names are case-sensitive).
bool HdFx_Set(HdFxParams *p, const char *name, float value);
// Any effect would change a picture.
bool HdFx_Active();

#include <cstdint>

// Applies the active effects in place to an XRGB frame (pitches in pixels);
// the emissive map, when given, is an XRGB image of the same size that adds
// to the glow. Frames below 16 pixels in either direction are left alone.
void HdFx_Apply(uint32_t *pixels, int width, int height, int pitch, const uint32_t *emissive, int emissive_pitch);

namespace hdfx_detail {
// The same effects with every band run on the calling thread, so tests can
// hold the threaded result against it.
void ApplyInline(uint32_t *pixels, int width, int height, int pitch, const uint32_t *emissive, int emissive_pitch);
}  // namespace hdfx_detail
