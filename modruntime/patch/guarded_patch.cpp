/*
 * Swaps short byte runs in memory and puts them back, comparing the target with the bytes it
 * should hold. Two flags in each record carry its state: applied, and suspended for a patch whose
 * expected bytes are back for the time being. The single-patch calls move one record between these
 * states; the group calls walk a registry of record addresses. A depth counter lets suspensions
 * nest, so the writes happen at the outermost suspend and its matching resume.
 */
#include "modruntime/patch/guarded_patch.h"

#include <cstring>

namespace Kestrune {
namespace {

// Slots 0 to s_registered - 1 are filled without gaps or repeats; the loops below rely on that and
// test no slot for null.
GuardedPatch *s_registry[kGuardedPatchRegistrySize];
uint32_t s_registered = 0;
uint32_t s_suspend_depth = 0;

// The length bound keeps the comparisons and copies inside the 256-byte arrays of the record.
bool valid(const GuardedPatch *patch) {
  return patch && patch->target && patch->length >= 1 && patch->length <= kGuardedPatchMaxLength;
}

bool holds(const GuardedPatch *patch, const uint8_t *bytes) {
  return std::memcmp(patch->target, bytes, patch->length) == 0;
}

void write(GuardedPatch *patch, const uint8_t *bytes) { std::memcpy(patch->target, bytes, patch->length); }

// True while the replacement should be in the target; a suspended patch is applied but not active.
bool active(const GuardedPatch *patch) { return patch->applied && !patch->suspended; }

}  // namespace
}  // namespace Kestrune

using namespace Kestrune;

int32_t guarded_patch_init(GuardedPatch *patch, const char *name, uint8_t *target, size_t length,
                           const uint8_t *expected, const uint8_t *replacement) {
  if (!patch) return GUARDED_PATCH_INVALID;
  // Cleared before the arguments are checked, so a refused record has a null target and the other
  // calls reject it. The target's bytes are not compared until the patch is applied or verified.
  std::memset(patch, 0, sizeof *patch);
  int32_t status = GUARDED_PATCH_INVALID;
  if (target && expected && replacement && length >= 1 && length <= kGuardedPatchMaxLength) {
    patch->name = name ? name : "guarded_patch";
    patch->target = target;
    patch->length = length;
    std::memcpy(patch->expected, expected, length);
    std::memcpy(patch->replacement, replacement, length);
    status = GUARDED_PATCH_OK;
  }
  patch->last_status = status;
  return status;
}

int32_t guarded_patch_apply(GuardedPatch *patch) {
  if (!valid(patch)) return GUARDED_PATCH_INVALID;
  int32_t status = GUARDED_PATCH_OK;
  // Answered from the flags alone; whether the replacement is still in place is left to verify.
  if (active(patch)) {
    status = GUARDED_PATCH_ALREADY_APPLIED;
  } else if (!holds(patch, patch->expected)) {
    patch->mismatch_count++;
    status = GUARDED_PATCH_EXPECTED_MISMATCH;
  } else {
    // A suspended patch lands here too: its target holds the expected bytes.
    write(patch, patch->replacement);
    // Clearing suspended makes a later group resume pass this patch by. A resume does not raise
    // apply_count; this path does.
    patch->applied = 1;
    patch->suspended = 0;
    patch->apply_count++;
  }
  patch->last_status = status;
  return status;
}

int32_t guarded_patch_revert(GuardedPatch *patch) {
  if (!valid(patch)) return GUARDED_PATCH_INVALID;
  int32_t status = GUARDED_PATCH_OK;
  // A suspended patch also gets this answer: its expected bytes are already back, and its flags
  // stay as they are.
  if (!active(patch)) {
    status = GUARDED_PATCH_NOT_APPLIED;
  } else {
    // Someone else changed the bytes: still put the original back, but say so.
    if (!holds(patch, patch->replacement)) {
      patch->mismatch_count++;
      status = GUARDED_PATCH_PATCH_MISMATCH;
    }
    write(patch, patch->expected);
    patch->applied = 0;
    patch->suspended = 0;
  }
  patch->last_status = status;
  return status;
}

// Writes nothing to the target. The flags decide which bytes should be there: the replacement for
// an active patch, the expected bytes for one that is off or suspended.
int32_t guarded_patch_verify(GuardedPatch *patch) {
  if (!valid(patch)) return GUARDED_PATCH_INVALID;
  const bool on = active(patch);
  int32_t status = GUARDED_PATCH_OK;
  if (!holds(patch, on ? patch->replacement : patch->expected)) {
    patch->mismatch_count++;
    status = on ? GUARDED_PATCH_PATCH_MISMATCH : GUARDED_PATCH_EXPECTED_MISMATCH;
  }
  patch->last_status = status;
  return status;
}

int32_t guarded_patch_register(GuardedPatch *patch) {
  if (!valid(patch)) return GUARDED_PATCH_INVALID;
  // Looked for before the size check, so a patch that is already registered gets 0 even when all
  // 64 slots are taken.
  for (uint32_t i = 0; i < s_registered; i++)
    if (s_registry[i] == patch) return GUARDED_PATCH_OK;
  if (s_registered >= kGuardedPatchRegistrySize) return GUARDED_PATCH_REGISTRY_FULL;
  s_registry[s_registered++] = patch;
  return GUARDED_PATCH_OK;
}

uint32_t guarded_patch_unregister(GuardedPatch *patch) {
  for (uint32_t i = 0; i < s_registered; i++) {
    if (s_registry[i] != patch) continue;
    // With A, B, C registered, removing A leaves C, B. Removing the last entry copies it onto
    // itself before the slot is cleared. The patch's bytes and flags are not touched.
    s_registry[i] = s_registry[s_registered - 1];
    s_registry[--s_registered] = nullptr;
    break;
  }
  return s_registered;
}

void guarded_patch_suspend_all() {
  // Counted even when nothing is written: a second suspend raises the depth from 1 to 2 and
  // returns, and the first resume then only lowers it to 1.
  if (s_suspend_depth++ > 0) return;
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch *patch = s_registry[i];
    if (!active(patch)) continue;
    if (!holds(patch, patch->replacement)) {
      patch->mismatch_count++;
      patch->last_status = GUARDED_PATCH_PATCH_MISMATCH;
    }
    // Written even after a mismatch, which is counted but does not keep the patch out of the
    // suspension.
    write(patch, patch->expected);
    // applied stays 1; together with this flag it tells the resume which patches to bring back.
    patch->suspended = 1;
  }
}

void guarded_patch_resume_all() {
  // A resume without a suspend returns before the decrement, so the unsigned depth cannot wrap
  // below 0.
  if (s_suspend_depth == 0 || --s_suspend_depth > 0) return;
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch *patch = s_registry[i];
    if (!patch->applied || !patch->suspended) continue;
    if (holds(patch, patch->expected)) {
      write(patch, patch->replacement);
      patch->suspended = 0;
      patch->last_status = GUARDED_PATCH_OK;
    } else {
      // The bytes changed while suspended: leave them as found and stay off.
      patch->mismatch_count++;
      patch->last_status = GUARDED_PATCH_EXPECTED_MISMATCH;
      patch->applied = 0;
      patch->suspended = 0;
    }
  }
}

void guarded_patch_revert_all() {
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch *patch = s_registry[i];
    // A suspended patch needs no write, as its expected bytes went back at the suspend; clearing
    // its flags below keeps a resume from applying it again.
    if (active(patch) && valid(patch)) {
      if (holds(patch, patch->replacement)) {
        patch->last_status = GUARDED_PATCH_OK;
      } else {
        patch->mismatch_count++;
        patch->last_status = GUARDED_PATCH_PATCH_MISMATCH;
      }
      write(patch, patch->expected);
    }
    patch->applied = 0;
    patch->suspended = 0;
  }
  // Resumes still owed by earlier suspends now find depth 0 and do nothing.
  s_suspend_depth = 0;
}

uint32_t guarded_patch_registered_count() { return s_registered; }

GuardedPatch *guarded_patch_registered_at(uint32_t index) {
  return index < s_registered ? s_registry[index] : nullptr;
}

// Takes the status as unsigned, so a negative value becomes a large number and reads "unknown".
const char *guarded_patch_status_name(uint32_t status) {
  switch (status) {
    case GUARDED_PATCH_OK: return "ok";
    case GUARDED_PATCH_ALREADY_APPLIED: return "already-applied";
    case GUARDED_PATCH_NOT_APPLIED: return "not-applied";
    case GUARDED_PATCH_EXPECTED_MISMATCH: return "expected-mismatch";
    case GUARDED_PATCH_PATCH_MISMATCH: return "patch-mismatch";
    case GUARDED_PATCH_INVALID: return "invalid";
    case GUARDED_PATCH_REGISTRY_FULL: return "registry-full";
    default: return "unknown";
  }
}
