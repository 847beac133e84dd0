// Keeps the battery save on disk without writing it every frame: a save the
// game changed is written once it has stayed the same for 30 passes (a
// failed write is tried again, after 30 passes and then ever longer waits),
// and a jump of emulated time (state load, reset) first writes the save as
// it was before the jump.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct SramFlushOps {
  bool (*write_save)();                                     // the live save to its file
  bool (*write_image)(const uint8_t *data, size_t size);    // an older image to the same file
  void (*log)(const char *line);
};

constexpr int kSramQuietPasses = 30;

struct SramAutoFlushState {
  std::vector<uint8_t> copy;
  bool has_copy = false;
  uint64_t generation = 0;
  int quiet = -1;  // passes since the last change or failed write; -1: nothing unwritten
  int failed = 0;  // failed writes in a row
};

// Quiet passes before the next write after `failed` failed writes in a row:
// 30 for the first write and its first retry, then doubled for each further
// failure, at most 64 times as long.
int SramFlushWait(int failed);

void SramAutoFlushWith(SramAutoFlushState *state, const uint8_t *save, int64_t size, uint64_t generation,
                       const SramFlushOps &ops);
// The machine's battery save, written through the runtime.
void SramAutoFlush(SramAutoFlushState *state);
