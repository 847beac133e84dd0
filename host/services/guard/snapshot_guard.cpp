#include "host/services/guard/snapshot_guard.h"

#include <cstring>

#include "host/services/hash/hash.h"
#include "runtime/common/le.h"

namespace {

// The identity as it sits in the head: its text, then NULs to 32 bytes.
void padded_identity(const char *identity, uint8_t out[kSnapshotGuardIdentityBytes]) {
  std::memset(out, 0, kSnapshotGuardIdentityBytes);
  std::memcpy(out, identity, std::strlen(identity));
}

// CRC register over head and payload; the listed zero runs are stepped over
// arithmetically. A run out of order or past the payload ends the list: the
// rest is read like any other bytes.
uint32_t guarded_crc(const uint8_t *buffer, size_t len, const StateZeroRuns *zeros) {
  uint32_t crc = crc32_update(0xFFFFFFFFu, buffer, kSnapshotGuardHead);
  const uint8_t *payload = buffer + kSnapshotGuardHead;
  size_t done = 0;
  for (size_t i = 0; zeros && i < zeros->count && i < StateZeroRuns::kRoom; ++i) {
    const StateZeroRun &run = zeros->run[i];
    if (run.at < done || run.at > len || run.length > len - run.at) break;
    crc = crc32_zeros(crc32_update(crc, payload + done, run.at - done), run.length);
    done = run.at + run.length;
  }
  return ~crc32_update(crc, payload + done, len - done);
}

}  // namespace

bool snes_snapshot_guard_identity_valid(const char *identity) {
  if (!identity || !identity[0]) return false;
  // Bounded scan: the text must end within the first 31 characters.
  for (size_t i = 1; i < kSnapshotGuardIdentityBytes; ++i)
    if (!identity[i]) return true;
  return false;
}

size_t snes_snapshot_guard_finish(uint8_t *buffer, size_t capacity, size_t len, const char *identity,
                                  const StateZeroRuns *zeros) {
  if (!snes_snapshot_guard_identity_valid(identity)) return 0;
  if (len > SIZE_MAX - kSnapshotGuardOverhead) return 0;
  const size_t total = len + kSnapshotGuardOverhead;
  if (!buffer) return total;
  if (capacity < total) return 0;
  le_store64(buffer, kSnapshotGuardMagic);
  le_store64(buffer + 8, uint64_t(len));
  padded_identity(identity, buffer + 16);
  le_store32(buffer + kSnapshotGuardHead + len, guarded_crc(buffer, len, zeros));
  return total;
}

bool snes_snapshot_guard_open(const uint8_t *image, size_t size, const char *identity,
                              const uint8_t **payload, size_t *payload_len) {
  if (!image || !payload || !payload_len) return false;
  if (size > 7 && le_load64(image) == kSnapshotGuardMagic) {
    if (!snes_snapshot_guard_identity_valid(identity) || size < kSnapshotGuardOverhead) return false;
    // Compare against size - 52 so a crafted length near 2^64 cannot wrap.
    const uint64_t stored_len = le_load64(image + 8);
    if (stored_len != uint64_t(size - kSnapshotGuardOverhead)) return false;
    uint8_t want[kSnapshotGuardIdentityBytes];
    padded_identity(identity, want);
    if (std::memcmp(image + 16, want, sizeof want) != 0) return false;
    if (le_load32(image + size - 4) != crc32_compute(image, size - 4)) return false;
    *payload = image + kSnapshotGuardHead;
    *payload_len = size - kSnapshotGuardOverhead;
    return true;
  }
  if (identity) return false;  // a game that guards its snapshots refuses plain images
  *payload = image;
  *payload_len = size;
  return true;
}
