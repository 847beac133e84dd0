// Guarded byte patches: a short run of bytes is replaced only where the
// expected bytes are found, and can be put back. Every operation compares
// before it writes and answers with a GuardedPatchStatus. A process-wide
// registry of up to 64 patches suspends, resumes and reverts them as a group.
//
// The registry keeps only the addresses of the records: a registered record
// must outlive its registration (unregister it before it goes away).
// Main thread only; nothing takes a lock.
#pragma once
#include <cstddef>
#include <cstdint>

enum GuardedPatchStatus : int32_t {
  GUARDED_PATCH_OK = 0,
  GUARDED_PATCH_ALREADY_APPLIED = 1,
  GUARDED_PATCH_NOT_APPLIED = 2,
  GUARDED_PATCH_EXPECTED_MISMATCH = 3,
  GUARDED_PATCH_PATCH_MISMATCH = 4,
  GUARDED_PATCH_INVALID = 5,
  GUARDED_PATCH_REGISTRY_FULL = 6,
};

constexpr size_t kGuardedPatchMaxLength = 256;
constexpr uint32_t kGuardedPatchRegistrySize = 64;

// Owned by the caller. `name` is not copied.
struct GuardedPatch {
  const char *name;
  uint8_t *target;
  size_t length;  // 1 to 256
  uint8_t expected[kGuardedPatchMaxLength];
  uint8_t replacement[kGuardedPatchMaxLength];
  int32_t applied;    // applied, possibly suspended
  int32_t suspended;  // applied, but its expected bytes are back during a group suspension
  uint32_t apply_count;
  uint32_t mismatch_count;  // comparisons in any operation that found other bytes
  int32_t last_status;
};

// Zeroes the record, then fills it: 0, or 5 (record left zeroed) when an
// argument is missing or the length is outside 1 to 256. A null name
// becomes "guarded_patch".
int32_t guarded_patch_init(GuardedPatch *patch, const char *name, uint8_t *target, size_t length,
                           const uint8_t *expected, const uint8_t *replacement);
// Apply, revert and verify answer 5 for an invalid record without touching it.
int32_t guarded_patch_apply(GuardedPatch *patch);
int32_t guarded_patch_revert(GuardedPatch *patch);
int32_t guarded_patch_verify(GuardedPatch *patch);

// 0 (also when already registered), 5 for an invalid record, 6 when full.
int32_t guarded_patch_register(GuardedPatch *patch);
// Removal moves the last entry into the freed slot, so the order changes.
// Returns the number registered afterwards.
uint32_t guarded_patch_unregister(GuardedPatch *patch);
// Suspensions nest: only the outermost suspend and its matching resume act.
void guarded_patch_suspend_all();
void guarded_patch_resume_all();
// Puts every registered patch's expected bytes back and ends any
// suspension; the patches stay registered.
void guarded_patch_revert_all();
uint32_t guarded_patch_registered_count();
// Null when `index` is not below the count.
GuardedPatch *guarded_patch_registered_at(uint32_t index);
const char *guarded_patch_status_name(uint32_t status);
