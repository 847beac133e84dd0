// libFuzzer target: mutated snapshots through the loaders. The input is used
// raw, or as edits of a real snapshot (so that the fuzzer reaches past the
// header into the machine stream and the game's chunks), or as a rollback
// image or an execution-state section, or as a snapshot file (bare, or in
// the envelope that binds a file to its ROM). Every input must load or be
// refused, and a refusal must leave the machine exactly as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <string>
#include <unistd.h>

#include "game/glue/glue.h"
#include "host/services/guard/snapshot_guard.h"
#include "host/services/hash/hash.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/state/state_stream.h"

namespace {

GameInfo s_info;
std::vector<uint8_t> s_good;      // snapshot of the baseline machine
std::vector<uint8_t> s_rollback;  // rollback snapshot of the same
std::vector<uint8_t> s_exec;      // execution-state section of the same
std::vector<uint8_t> s_bound;     // the same snapshot as a ROM-bound file
std::string s_file;               // where file-form inputs are written
uint32_t s_good_crc;

std::vector<uint8_t> take_snapshot() {
  std::vector<uint8_t> out(RtlSaveSnapshotToMemory(nullptr, 0));
  out.resize(RtlSaveSnapshotToMemory(out.data(), out.size()));
  return out;
}

uint32_t state_crc() {
  const std::vector<uint8_t> now = take_snapshot();
  uint8_t exec[32768];
  MemorySaveLoadStream m;
  memory_stream_open(&m, exec, sizeof exec, true);
  RtlSaveExecutionState(&m.base);
  return crc32_compute(now.data(), now.size()) ^ (crc32_compute(exec, m.position) * 31u);
}

void back_to_baseline() {
  RtlRollbackLoadFromMemory(s_rollback.data(), s_rollback.size());
  RtlLoadSnapshotFromMemory(s_good.data(), s_good.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  s_info.title = "fuzz";
  s_info.state_save = GameStateSave;
  s_info.state_load = GameStateLoad;
  s_info.state_loaded = GameStateLoaded;
  s_info.load_preflight = GameSnapshotPreflight;
  RtlRegisterGame(&s_info);
  if (!SnesInit(nullptr, 0)) return 0;
  for (int i = 0; i < 0x20000; i++) g_ram[i] = uint8_t(i * 13 + (i >> 8));
  s_good = take_snapshot();
  s_rollback.resize(size_t(RtlRollbackSnapshotBound()));
  s_rollback.resize(RtlRollbackSaveToMemory(s_rollback.data(), s_rollback.size()));
  s_exec.resize(RtlExecutionStateSize());
  MemorySaveLoadStream m;
  memory_stream_open(&m, s_exec.data(), s_exec.size(), true);
  RtlSaveExecutionState(&m.base);
  s_bound.resize(s_good.size() + kSnapshotGuardOverhead);
  std::memcpy(s_bound.data() + kSnapshotGuardHead, s_good.data(), s_good.size());
  s_bound.resize(snes_snapshot_guard_finish(s_bound.data(), s_bound.size(), s_good.size(),
                                            "rom-sha256:00000000000000000000"));
  s_file = "/tmp/fuzz_snapshot_" + std::to_string(getpid()) + ".sav";
  s_good_crc = state_crc();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (s_good.empty() || size == 0) return 0;
  const uint8_t mode = data[0] & 3;
  const bool as_file = (data[0] & 4) && mode < 2;
  const uint8_t *rest = data + 1;
  const size_t n = size - 1;
  std::vector<uint8_t> image;
  if (mode == 0) {
    image.assign(rest, rest + n);
  } else {
    // Edits of a real image: (16-bit offset scaled over the image, value)
    // triples; a last odd byte cuts the image there.
    image = mode == 1 ? (as_file ? s_bound : s_good) : mode == 2 ? s_rollback : s_exec;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
      const size_t at = ((size_t(rest[i]) | size_t(rest[i + 1]) << 8) * image.size()) >> 16;
      image[at] = rest[i + 2];
    }
    if (i < n) image.resize((size_t(rest[i]) * image.size()) >> 8);
  }
  int ok = 0;
  if (mode == 2) {
    ok = RtlRollbackLoadFromMemory(image.data(), image.size());
  } else if (mode == 3) {
    MemorySaveLoadStream m;
    memory_stream_open(&m, image.data(), image.size(), false);
    ok = RtlLoadExecutionState(&m.base) ? RtlApplyExecutionState() : 0;
  } else if (as_file) {
    FILE *f = std::fopen(s_file.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    std::fclose(f);
    ok = written ? RtlLoadSnapshot(s_file.c_str()) : 0;
    std::remove(s_file.c_str());
  } else {
    ok = RtlLoadSnapshotFromMemory(image.data(), image.size());
  }
  if (ok) {
    back_to_baseline();
  } else if (state_crc() != s_good_crc) {
    __builtin_trap();  // a refused image changed the machine
  }
  return 0;
}
