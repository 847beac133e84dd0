/*
 * Holds one process-wide set of effect parameters and changes it by name. A table ties each name
 * to a struct member and its range, so HdFx_Set finds, clamps and stores without a branch per
 * parameter.
 */
#include "video/hd/hd_fx.h"

#include <cstddef>
#include <cstring>

namespace {

struct Field {
  const char *name;
  float HdFxParams::*member;
  float lo, hi;
};

const Field kFields[] = {
    {"tiltshift", &HdFxParams::tiltshift, 0, 1},
    {"focus_center", &HdFxParams::focus_center, 0, 1},
    {"focus_width", &HdFxParams::focus_width, 0, 1},
    {"bloom", &HdFxParams::bloom, 0, 2},
    {"bloom_threshold", &HdFxParams::bloom_threshold, 0, 1},
    {"vignette", &HdFxParams::vignette, 0, 1},
    {"contrast", &HdFxParams::contrast, 0.5f, 2},
    {"saturation", &HdFxParams::saturation, 0, 2},
};

}  // namespace

// Values follow the struct's field order and leave the effects neutral, so HdFx_Active is false
// until something is set.
void HdFx_Defaults(HdFxParams *p) { *p = HdFxParams{0, 0.55f, 0.18f, 0, 0.75f, 0, 1, 1}; }

HdFxParams *HdFx_Params() {
  static HdFxParams params = [] {
    HdFxParams p;
    HdFx_Defaults(&p);
    return p;
  }();
  return &params;
}

bool HdFx_Set(HdFxParams *p, const char *name, float value) {
  if (!p || !name) return false;
  for (const Field &f : kFields) {
    if (std::strcmp(name, f.name) != 0) continue;
    // A NaN stays out: it is neither below the minimum nor above the maximum.
    p->*f.member = !(value >= f.lo) ? f.lo : (value < f.hi ? value : f.hi);
    return true;
  }
  return false;
}

bool HdFx_Active() {
  const HdFxParams *p = HdFx_Params();
  // The focus and threshold fields are left out, since they only shape effects switched on by
  // tiltshift or bloom.
  return p->tiltshift > 0 || p->bloom > 0 || p->vignette > 0 || p->contrast != 1 || p->saturation != 1;
}
