#include "host/crash/crash_handlers.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ucontext.h>
#include <unistd.h>

#include "host/crash/host_report.h"
#include "host/crash/post_mortem.h"
#include "host/crash/safe_out.h"
#include "host/log/host_logs.h"
#include "runtime/callstack/callstack.h"

namespace {

constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kAltStackBytes = 64 * 1024;

// The installing thread's alternate stack; a thread's own stack is not
// usable once it overflowed, so the handler needs another.
alignas(16) char s_main_altstack[kAltStackBytes];
volatile sig_atomic_t s_exit_status = 1;

void on_time_limit(int) {
  console_write("\n*** crash report ran out of time; ending the process ***\n");
  _exit(s_exit_status);
}

const char *crash_copy_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
  }
}

// Registers and the kind of access of the interrupted context.
void fill_fault(CrashFault *f, int sig, const siginfo_t *info, const void *context) {
  std::memset(f, 0, sizeof *f);
  f->signal = sig;
  f->access = -1;
  f->addr = uint64_t(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
  const ucontext_t *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
  if (uc) {
    f->pc = uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
    f->sp = uint64_t(uc->uc_mcontext.gregs[REG_RSP]);
    f->fp = uint64_t(uc->uc_mcontext.gregs[REG_RBP]);
  }
  if (sig == SIGSEGV || sig == SIGBUS) {
    // Page-fault error code: bit 4 instruction fetch, bit 1 write.
    const uint64_t err = uc ? uint64_t(uc->uc_mcontext.gregs[REG_ERR]) : 0;
    f->access = (err & 0x10) ? 2 : (err & 0x2) ? 1 : 0;
  }
#else
  (void)uc;
  if (sig == SIGSEGV || sig == SIGBUS) f->access = 0;
#endif
}

void print_zazuro_stack() {
  char buf[1024];
  SafeOut out(2, buf, sizeof buf);
  const int32_t top = g_zazuro_stack_top;
  out.put("Zazuro call stack (").i64(top).put(" deep):\n");
  const int32_t shown = top < kZazuroStackCap ? top : kZazuroStackCap;
  for (int32_t i = shown - 1; i >= 0; i--)
    out.put("  [").i64(i).put("] ").put(g_zazuro_stack[i] ? g_zazuro_stack[i] : "?").put("\n");
}

// Abort and the faults share one path. An abort is the program stopping
// itself, so its report ("signal") carries no fault record; a fault's report
// ("seh") names the instruction and the address.
void crash_handler(int sig, siginfo_t *info, void *context) {
  s_exit_status = 128 + sig;
  signal(SIGALRM, on_time_limit);
  alarm(kCrashReportTimeLimitSeconds);
  {
    char buf[1024];
    console_write("");
    SafeOut out(2, buf, sizeof buf);
    out.put("\n*** CRASH (signal ").i64(sig).put(") in zazuro func: ");
    out.put(g_last_zazuro_func ? g_last_zazuro_func : "(unknown)").put(" ***\n");
    if (sig == SIGSEGV || sig == SIGBUS) {
      CrashFault f;
      fill_fault(&f, sig, info, context);
      out.put("    access violation: ").put(f.access == 0 ? "read" : f.access == 1 ? "write" : "execute");
      out.put(" at 0x").hex(f.addr, 1, false).put("\n");
    }
    dump_cpu_state(out);
  }
  print_zazuro_stack();
  if (sig == SIGABRT) {
    zazuro_post_mortem_dump("signal", nullptr);
  } else {
    CrashFault f;
    fill_fault(&f, sig, info, context);
    zazuro_post_mortem_dump("seh", &f);
  }
  HostLogs_OnCrash(crash_copy_name(sig));
  _exit(128 + sig);
}

}  // namespace

void host_crash_thread_altstack(void *stack, size_t size) {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  stack_t st{};
  st.ss_sp = stack;
  st.ss_size = size;
  sigaltstack(&st, nullptr);
}

void host_crash_install() {
  post_mortem_prepare();
  host_crash_thread_altstack(s_main_altstack, sizeof s_main_altstack);
  struct sigaction sa{};
  sa.sa_sigaction = crash_handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  // One crash at a time: a second fatal signal on another thread waits for
  // the report lock; on this thread it would end the process at once.
  for (int sig : kFatalSignals) sigaddset(&sa.sa_mask, sig);
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}
