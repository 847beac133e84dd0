// The crash drill: a fatal stop or a real fault on the 120th pass of the main
// loop, so that the crash paths can be exercised on a running game.
#include <cstring>
#include <sys/mman.h>

#include "host/crash/host_report.h"
#include "runtime/switches/switches.h"

// The host's fatal stop (records the message, tells the user, exits 1).
[[noreturn]] void Die(const char *format, ...) __attribute__((format(printf, 1, 2)));

namespace {
constexpr unsigned kDrillPass = 120;
int s_armed = -1;
unsigned s_passes;
char s_mode[128];
}  // namespace

void host_report_crash_test_tick() {
  if (s_armed < 0) {
    const char *mode = switch_text(SwitchId::CrashTest);
    s_armed = mode && *mode ? 1 : 0;
    if (s_armed) {
      std::strncpy(s_mode, mode, sizeof s_mode - 1);
      s_mode[sizeof s_mode - 1] = 0;
    }
  }
  if (!s_armed || ++s_passes < kDrillPass) return;
  if (s_passes > kDrillPass) return;
  host_report_breadcrumb("KESTRUNE_CRASH_TEST firing (mode=%s)", s_mode);
  if (!std::strcmp(s_mode, "die")) Die("%s", "KESTRUNE_CRASH_TEST=die drill");
  // Any other mode: a write to a page that allows no access, a real memory
  // fault (and no undefined behaviour that a checking build would stop at
  // first) that takes the fault handler's path.
  void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  volatile int *target = page == MAP_FAILED ? nullptr : static_cast<volatile int *>(page);
  *target = 0x4B;
}
