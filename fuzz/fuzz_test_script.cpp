// Hostile test scripts (--script) and frame-indexed input scripts
// (--input-script): the same bytes go through both readers as a file.
//
// Besides surviving, what the runner later relies on without checking again
// is checked: every entry a script reader keeps lies inside work RAM, its
// counts are in range and its delays are not negative; a refused script
// says so through the failure mark; input steps come out sorted and name a
// player 1 to 4.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_quiet.h"
#include "host/capture/headless_capture.h"
#include "host/cli/host_args.h"
#include "host/diag/state_dump.h"
#include "host/script/test_script.h"

namespace {

std::string s_file;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_entry(const ScriptEntry &e) {
  check(e.delay >= 0 && e.line >= 1);
  if (e.kind & kScriptStateSlot) {
    check((e.kind & ~(kScriptStateSlot | 0xFu)) == 0 && e.frames == 1);
  } else if (e.kind & (kScriptPoke | kScriptForcePoke)) {
    check(e.bytes && e.length > 0 && e.address < 0x20000 && e.address + uint32_t(e.length) <= 0x20000);
    check(e.frames >= 1);
  } else if (e.kind & kScriptReset) {
    check(e.frames == 1);
  } else if (e.kind & kScriptUntil) {
    check(e.width == 1 || e.width == 2);
    check(e.address + e.width <= 0x20000);
    check(e.width == 2 || e.value <= 0xFF);
    check(e.timeout >= 0 && e.checks == 0);
  } else if (e.kind & kScriptDump) {
    check(e.dump_name && StateDumpNameSafe(e.dump_name));
  } else if (e.kind & kScriptHostAction) {
    check(e.action == 0 || e.action == 73 || e.action == 74 || e.action == 79);
  } else if (e.kind & kScriptQuit) {
    check(e.kind == kScriptQuit);
  } else {
    // press or hold: pad buttons only
    check((e.kind & ~0xFFFFFFu) == 0 && e.frames >= 0);
    if (e.hold) check(e.frames >= 1 && e.frames <= 10000);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  tmpl += "/kestrune-fuzz-script-XXXXXX";
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) std::abort();
  close(fd);
  s_file = tmpl;
  // The readers report every refused line.
  fuzz_quiet_target_output(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = std::fopen(s_file.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return 0;

  LoadScript(s_file.c_str());
  check(g_script_count >= 0);
  for (int i = 0; i < g_script_count; i++) check_entry(g_script_entries[i]);
  // A script that was refused is never armed; one that was not, is.
  if (g_script_failed) check(g_script_quit);
  else if (g_script_count > 0) check(g_script_index == 0 && g_script_phase == 1);
  ScriptFree();

  HostArgs args;
  std::memset(&args, 0, sizeof args);
  args.capture_from = args.capture_to = args.exit_at_frame = -1;
  args.capture_every = 1;
  args.input_script = s_file.c_str();
  g_hc.failed = 0;
  HeadlessCapture_Configure(&args);
  if (!g_hc.failed) {
    for (size_t i = 0; i < g_hc.step_count; i++) {
      check(g_hc.steps[i].frame >= 0 && g_hc.steps[i].player >= 0 && g_hc.steps[i].player < 4);
      check((g_hc.steps[i].buttons & ~0xFFFu) == 0);
      if (i) check(cmp_step(&g_hc.steps[i - 1], &g_hc.steps[i]) <= 0);
    }
  }
  HeadlessCapture_Finish();
  return 0;
}
