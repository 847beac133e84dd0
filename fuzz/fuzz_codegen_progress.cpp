// The generator's output as the rebuild host reads it, from a hostile
// generator: every line through the progress protocol (with and without a
// progress function) and the plain-line log. Messages handed on must be
// terminated texts, fractions finite, and the kept error lines at most six
// of at most 199 bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_quiet.h"
#include "host/codegen/codegen_host.h"
#include "host/codegen/codegen_state.h"

namespace {

void check_progress(void *user, float fraction, const char *message) {
  if (!std::isfinite(fraction)) std::abort();
  if (message && std::strlen(message) >= 512) std::abort();
  ++*static_cast<int *>(user);
}

void check_kept() {
  const std::vector<std::string> kept = kestrune_codegen_step_errors();
  if (kept.size() > 6) std::abort();
  for (const std::string &line : kept)
    if (line.size() > 199) std::abort();
  if (std::strlen(kestrune_codegen_step_hint()) >= 256) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  fuzz_quiet_target_output(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the lines are fed; the rest, split at line
  // feeds, are the lines, each copied so that it ends at its terminator.
  const uint8_t mode = data[0];
  int calls = 0;
  size_t start = 1;
  while (start <= size) {
    size_t end = start;
    while (end < size && data[end] != '\n') ++end;
    const std::string line(reinterpret_cast<const char *>(data + start), end - start);
    const char *text = line.c_str();
    switch ((mode + start) % 3) {
      case 0: handle_progress_line(text, check_progress, &calls); break;
      case 1: handle_progress_line(text, nullptr, nullptr); break;
      default: step_log_line(text); break;
    }
    check_kept();
    start = end + 1;
  }
  // Only the protocol's unit is linked here, so its own forgetting stands in
  // for the host's reset.
  kestrune_codegen::step_log_clear_lines();
  return 0;
}
