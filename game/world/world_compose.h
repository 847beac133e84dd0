// The game's actor list as the compose step walks it to widen culling.
#pragma once
#include <cstdint>

// Work-RAM word holding the first actor's address.
constexpr uint32_t kQelActorHead = 0x0056;
// Actors are 48-byte records at $1000 + 48 n, the last one at $1F90.
constexpr uint32_t kQelActorFirst = 0x1000;
constexpr uint32_t kQelActorLast = 0x1F90;
constexpr uint32_t kQelActorSize = 48;
// Offsets in a record: the next actor's address, the flag byte with the
// culled mark, and per axis position, extent before and extent after.
constexpr uint32_t kQelActorNext = 0x06;
constexpr uint32_t kQelActorFlags = 0x11;
constexpr uint8_t kQelActorCulled = 0x40;
constexpr uint32_t kQelActorX = 0x14, kQelActorY = 0x16;
constexpr uint32_t kQelActorXBefore = 0x18, kQelActorYBefore = 0x1A;
constexpr uint32_t kQelActorXAfter = 0x1C, kQelActorYAfter = 0x1E;
// No more records than this are walked, however the links run.
constexpr int kQelActorWalkLimit = 84;

// Where the game keeps the sprite list it builds, and its size (low table
// followed by high table).
constexpr uint32_t kQelSpriteList = 0x0422;
constexpr uint32_t kQelSpriteListBytes = 544;

// Work-RAM words: the scene id and the camera.
constexpr uint32_t kQelSceneId = 0x0644;
constexpr uint32_t kQelCameraX = 0x068A, kQelCameraY = 0x068E;

// Whether `address` names an actor record.
constexpr bool QelActorAddress(uint32_t address) {
  return address >= kQelActorFirst && address <= kQelActorLast && (address - kQelActorFirst) % kQelActorSize == 0;
}
