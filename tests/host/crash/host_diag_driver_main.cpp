// A stand-in entry point for the run log and the crash handlers: it sets them
// up in the entry point's order, leaves known guest state behind, runs a few
// main-loop passes with the crash drill, and then ends the way it is told.
//   host_diag_driver MODE [PASSES]
//   MODE: clean, hang, segv, abort, overflow, stall (a crash whose report
//   never finishes), or drill (only KESTRUNE_CRASH_TEST decides).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "host/crash/crash_handlers.h"
#include "host/crash/host_report.h"
#include "host/crash/post_mortem.h"
#include "host/log/host_logs.h"
#include "runtime/callstack/callstack.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/rtl/rtl.h"

// The host's fatal stop as the crash report expects it; weak, so that the
// host's own one takes its place wherever both are linked.
[[noreturn]] __attribute__((weak)) void Die(const char *format, ...) {
  char message[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  host_report_fatal(message);
  std::fprintf(stderr, "Error: %s\n", message);
  std::exit(1);
}

namespace {

char s_out_buf[4096], s_err_buf[4096];

// Deep enough to overflow any thread stack; the depth bound only keeps the
// compiler from treating it as endless.
int recurse_deep(int depth) {
  volatile char pad[512];
  pad[0] = char(depth);
  if (depth > (1 << 30)) return pad[0];
  return recurse_deep(depth + 1) + pad[0];
}

// A write to a page that allows no access: a real memory fault at a known
// address, which the report should name.
void fault_on_guard_page() {
  void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  host_report_breadcrumb("driver: faulting at %llu", (unsigned long long)(uintptr_t)page);
  *static_cast<volatile int *>(page) = 1;
}

void stall_forever(FILE *) {
  for (;;) pause();
}

}  // namespace

int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : "clean";
  const int passes = argc > 2 ? std::atoi(argv[2]) : 3;

  host_crash_install();
  HostLogs_Init("Diag Game", "1.2.3");
  host_post_mortem_install();
  std::setvbuf(stdout, s_out_buf, _IOFBF, sizeof s_out_buf);
  std::setvbuf(stderr, s_err_buf, _IOFBF, sizeof s_err_buf);
  host_report_init("Diag Game", "1.2.3");

  g_cpu.A = 0x1234;
  g_cpu.X = 0x0042;
  g_cpu.DB = 0x7E;
  for (int i = 0; i < 16; i++) g_ram[0x100 + i] = uint8_t(i + 1);
  const uint8_t sig[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  std::memcpy(&g_ram[0x18000], sig, 4);
  g_zazuro_stack[0] = "FuncOuter";
  g_zazuro_stack[1] = "FuncInner";
  g_zazuro_stack_top = 2;
  g_last_zazuro_func = "FuncInner";

  std::printf("driver: standard output reaches the log\n");
  host_report_breadcrumb("driver: start-up done, mode %s", mode);
  for (int pass = 0; pass < passes; pass++) host_report_crash_test_tick();

  if (!std::strcmp(mode, "hang")) {
    host_report_breadcrumb("driver: looping");
    for (;;) pause();
  }
  if (!std::strcmp(mode, "segv")) fault_on_guard_page();
  if (!std::strcmp(mode, "abort")) std::abort();
  if (!std::strcmp(mode, "overflow")) return recurse_deep(0);
  if (!std::strcmp(mode, "stall")) {
    zazuro_post_mortem_set_game_section(stall_forever);
    fault_on_guard_page();
  }
  host_report_breadcrumb("driver: clean exit");
  return 0;
}
