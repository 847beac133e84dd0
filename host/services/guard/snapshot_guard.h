// Envelope that binds a snapshot image to the game's identity text:
//   0  "RSGUARD" + version 0x01        (8 bytes)
//   8  payload length, u64 LE          (8 bytes)
//   16 identity, NUL-padded            (32 bytes)
//   48 payload                         (len bytes)
//   48+len CRC-32 of bytes 0..47+len   (4 bytes, LE)
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/state/state_stream.h"

constexpr size_t kSnapshotGuardHead = 48;
constexpr size_t kSnapshotGuardOverhead = 52;  // head + trailing CRC
constexpr size_t kSnapshotGuardIdentityBytes = 32;
// Magic and version read as one little-endian 64-bit value.
constexpr uint64_t kSnapshotGuardMagic = 0x0144524155475352ull;

// True for a non-null identity of 1 to 31 characters.
bool snes_snapshot_guard_identity_valid(const char *identity);

// Wraps the payload already placed at buffer + 48; returns the total size
// (len + 52) or 0 on refusal. A null buffer only asks for the size. `zeros`
// lists runs of the payload (positions from its start, in order) that the
// caller wrote as zeros: the CRC steps over them without reading them.
size_t snes_snapshot_guard_finish(uint8_t *buffer, size_t capacity, size_t len, const char *identity,
                                  const StateZeroRuns *zeros = nullptr);

// True when the image may be loaded; *payload / *payload_len then name the
// snapshot inside (the whole image when unguarded and identity is null).
// Nothing is written to the outputs on refusal.
bool snes_snapshot_guard_open(const uint8_t *image, size_t size, const char *identity,
                              const uint8_t **payload, size_t *payload_len);
