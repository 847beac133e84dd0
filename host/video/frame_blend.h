// In-place filters over 32-bit frames: the frame blend (turns every-other-
// frame flicker into steady half transparency) and the flash guard (pulls
// sudden full-screen brightness swings back toward the previous output).
#pragma once
#include <cstdint>

struct ZazuroFrameBlend;
struct ZazuroFlashGuard;

struct ZazuroFlashGuardStats {
  uint64_t frames_seen;
  uint64_t frames_limited;
  uint64_t flashes_detected;
  uint32_t largest_step;
  uint32_t cooldown_active;
};

ZazuroFrameBlend *zazuro_frame_blend_create();
void zazuro_frame_blend_destroy(ZazuroFrameBlend *blend);
void zazuro_frame_blend_reset(ZazuroFrameBlend *blend);
// A new emulated frame: blended with the previous one, then remembered
// unblended. 1 when it blended.
int zazuro_frame_blend_apply(ZazuroFrameBlend *blend, uint32_t *pixels, int width, int height, int pitch);
// The last emulated frame presented again: blended against the stored frame,
// which stays as it is.
int zazuro_frame_blend_apply_holding(ZazuroFrameBlend *blend, uint32_t *pixels, int width, int height,
                                     int pitch);

ZazuroFlashGuard *zazuro_flash_guard_create();
void zazuro_flash_guard_destroy(ZazuroFlashGuard *guard);
void zazuro_flash_guard_set_limit(ZazuroFlashGuard *guard, int limit);
int zazuro_flash_guard_get_limit(const ZazuroFlashGuard *guard);
void zazuro_flash_guard_reset(ZazuroFlashGuard *guard);
// 1 when the frame was limited.
int zazuro_flash_guard_apply(ZazuroFlashGuard *guard, uint32_t *pixels, int width, int height, int pitch);
void zazuro_flash_guard_get_stats(const ZazuroFlashGuard *guard, ZazuroFlashGuardStats *out);
