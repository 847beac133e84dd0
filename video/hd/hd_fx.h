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
