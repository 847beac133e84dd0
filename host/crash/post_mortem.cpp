#include "host/crash/post_mortem.h"
#include "host/services/state/host_state.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/crash/host_report.h"
#include "host/crash/safe_out.h"
#include "runtime/bridge/bridge_tier2.h"
#include "runtime/callstack/callstack.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/rtl/rtl.h"

namespace {

constexpr const char *kReportName = "last_run_report.json";
constexpr const char *kReportTemp = "last_run_report.json.tmp";
constexpr int kMaxFrames = 24;

// Whole reports follow one another; the owner may start another report
// inside its own (a fault while writing the exit-time one).
std::atomic<pid_t> s_dump_owner{0};
int s_dump_depth;

void dump_lock() {
  const pid_t me = pid_t(syscall(SYS_gettid));
  if (s_dump_owner.load() == me) {
    s_dump_depth++;
    return;
  }
  for (pid_t none = 0; !s_dump_owner.compare_exchange_weak(none, me); none = 0) {
    const timespec ts{0, 1000000};
    nanosleep(&ts, nullptr);
  }
  s_dump_depth = 1;
}

void dump_unlock() {
  if (--s_dump_depth == 0) s_dump_owner.store(0);
}

void (*g_game_section_fn)(FILE *);

void say_unwritten(int err) {
  char line[512];
  TextBuf(line, sizeof line).add("[post_mortem] cannot write ").add(kReportName).add(": ").add(strerrordesc_np(err)).add("\n");
  console_write(line);
}

char s_out_buf[16384];
// The runtime's section writers print into a stdio file; in signal context
// that file must already exist, so it is a memory stream over a fixed buffer
// opened in an orderly context.
char s_section_buf[128 * 1024];
char s_section_stdio_buf[4096];
FILE *s_section_file;
std::atomic<bool> s_prepared{false};

void post_mortem_atexit() { zazuro_post_mortem_dump("atexit", nullptr); }

// One writer's members, copied only when they fit whole, so that an
// overflowing writer drops out instead of breaking the document.
void section(SafeOut &out, void (*writer)(FILE *)) {
  if (!writer || !s_section_file) return;
  std::rewind(s_section_file);
  std::clearerr(s_section_file);
  writer(s_section_file);
  std::fflush(s_section_file);
  const long n = std::ftell(s_section_file);
  if (!std::ferror(s_section_file) && n > 0 && size_t(n) < sizeof s_section_buf - 1) out.put(s_section_buf, size_t(n));
}

void write_wram(SafeOut &out) {
  struct Window {
    const char *name;
    uint32_t offset, bytes;
  };
  static const Window kWindows[] = {
      {"GameMode_0100", 0x0100, 16},     {"DP_0080", 0x0080, 32},           {"DP_low_0000", 0x0000, 32},
      {"sprite_type_009E", 0x009E, 12},  {"sprite_status_14C8", 0x14C8, 12}, {"player_state_1925", 0x1925, 32},
      {"init_sig_7F8000", 0x18000, 4},
  };
  out.put("  \"wram\": {\n");
  bool first = true;
  for (const Window &w : kWindows) {
    out.put(first ? "    \"" : ",\n    \"").put(w.name).put("\": [");
    first = false;
    for (uint32_t i = 0; i < w.bytes; i++) {
      if (i) out.put(",");
      out.u64(g_ram[w.offset + i]);
    }
    out.put("]");
  }
  out.put("\n  },\n");
}

void write_zazuro_stack(SafeOut &out) {
  const int32_t top = g_zazuro_stack_top;
  out.put("  \"zazuro_stack\": {\n    \"top\": ").i64(top).put(",\n    \"last_func\": \"");
  out.put(g_last_zazuro_func ? g_last_zazuro_func : "(none)").put("\",\n    \"frames\": [");
  const int32_t shown = top < kZazuroStackCap ? top : kZazuroStackCap;
  for (int32_t i = shown - 1; i >= 0; i--) {
    out.put(i == shown - 1 ? "\"" : ",\"").escaped(g_zazuro_stack[i] ? g_zazuro_stack[i] : "?", 256).put("\"");
  }
  out.put("]\n  },\n");
}

bool read_small_file(const char *path, char *buf, size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, buf, size - 1);
  ::close(fd);
  if (n < 0) return false;
  buf[n] = 0;
  if (n > 0 && buf[n - 1] == '\n') buf[n - 1] = 0;
  return true;
}

void write_frames(SafeOut &out, const CrashFault *fault) {
  void *walk[64];
  const int n = backtrace(walk, 64);
  uint64_t pcs[kMaxFrames];
  int count = 0, start = 0;
  if (fault) {
    // The walk begins inside the handler; the interrupted function follows
    // the signal frame. Without it, the fault's own address leads.
    start = -1;
    for (int i = 0; i < n; i++)
      if (uint64_t(walk[i]) == fault->pc) {
        start = i;
        break;
      }
    if (start < 0) {
      pcs[count++] = fault->pc;
      start = 0;
    }
  }
  for (int i = start; i < n && count < kMaxFrames; i++) {
    if (!walk[i]) break;
    pcs[count++] = uint64_t(walk[i]);
  }
  for (int i = 0; i < count; i++) {
    Dl_info info{};
    const char *name = "?";
    if (dladdr(reinterpret_cast<void *>(pcs[i]), &info) && info.dli_sname) name = info.dli_sname;
    out.put(i ? ",{\"i\":" : "{\"i\":").i64(i).put(",\"pc\":").u64(pcs[i]).put(",\"name\":\"").escaped(name, 256);
    out.put("\",\"file\":\"?\",\"line\":0}");
  }
}

}  // namespace

void post_mortem_prepare() {
  if (s_prepared.exchange(true)) return;
  s_section_file = fmemopen(s_section_buf, sizeof s_section_buf, "w");
  // Its stdio buffer too is fixed, or the first write would allocate it.
  if (s_section_file) std::setvbuf(s_section_file, s_section_stdio_buf, _IOFBF, sizeof s_section_stdio_buf);
  // The first walk loads the unwinder; later walks, in a handler, must not.
  void *warm[4];
  backtrace(warm, 4);
}

void host_post_mortem_install() {
  post_mortem_prepare();
  std::atexit(post_mortem_atexit);
}

void zazuro_post_mortem_set_game_section(void (*fn)(FILE *file)) { g_game_section_fn = fn; }

void dump_all_threads_json(SafeOut &out, const CrashFault *fault) {
  const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    out.put("  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n");
    return;
  }
  const pid_t me = pid_t(syscall(SYS_gettid));
  out.put("  \"threads\": [\n");
  bool first = true;
  alignas(8) char buf[4096];
  for (;;) {
    const long got = syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (got <= 0) break;
    for (long off = 0; off < got;) {
      // struct linux_dirent64: inode u64, offset s64, record length u16, type u8, name.
      uint16_t reclen;
      std::memcpy(&reclen, buf + off + 16, sizeof reclen);
      const char *name = buf + off + 19;
      off += reclen;
      if (name[0] < '0' || name[0] > '9') continue;
      uint64_t tid = 0;
      for (const char *p = name; *p >= '0' && *p <= '9'; p++) tid = tid * 10 + uint64_t(*p - '0');
      char path[64], comm[128] = "";
      TextBuf(path, sizeof path).add("/proc/self/task/").add(name).add("/comm");
      read_small_file(path, comm, sizeof comm);
      out.put(first ? "    {\"tid\":" : ",\n    {\"tid\":").u64(tid).put(",\"name\":\"").escaped(comm, 256).put("\"");
      first = false;
      if (pid_t(tid) == me) {
        uint64_t pc = 0, sp = 0, fp = 0;
        if (fault) {
          pc = fault->pc, sp = fault->sp, fp = fault->fp;
        } else {
          pc = uint64_t(__builtin_return_address(0));
          fp = uint64_t(__builtin_frame_address(0));
          sp = uint64_t(&pc);
        }
        out.put(",\"rip\":").u64(pc).put(",\"rsp\":").u64(sp).put(",\"rbp\":").u64(fp).put(",\"frames\":[");
        write_frames(out, fault);
        out.put("]}");
      } else {
        // Other threads are named, not walked: stopping a thread that holds
        // the heap or loader lock could hang the report.
        out.put(",\"rip\":0,\"rsp\":0,\"rbp\":0,\"frames\":[]}");
      }
    }
  }
  ::close(dir);
  out.put("\n  ]\n");
}

void zazuro_post_mortem_dump(const char *reason, const CrashFault *fault) {
  dump_lock();
  const bool crash = reason && (!std::strcmp(reason, "seh") || !std::strcmp(reason, "signal"));
  if (crash) host_report_write_minidump(fault);
  // Written under a temporary name and renamed over the last report only
  // when whole: a full disk or a second fault mid-report keeps the previous
  // report rather than leaving a cut one.
  const int fd = ::open(kReportTemp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    say_unwritten(errno);
    dump_unlock();
    return;
  }
  int failed = 0;
  {
    SafeOut out(fd, s_out_buf, sizeof s_out_buf);
    char stamp[21];
    const time_t now = time(nullptr);
    if (now == time_t(-1)) {
      std::memcpy(stamp, "?", 2);
    } else {
      stamp_iso_utc(civil_from_seconds(int64_t(now)), stamp);
    }
    out.put("{\n  \"reason\": \"").escaped(reason ? reason : "unknown", 128);
    out.put("\",\n  \"timestamp\": \"").put(stamp).put("\",\n");
    host_report_dump_env(out);
    if (!fault) {
      out.put("  \"seh\": null,\n");
    } else {
      // The fault in the report's exception form: the signal stands for the
      // exception code, the interrupted instruction for its address.
      out.put("  \"seh\": {\n    \"code\": ").u64(uint64_t(fault->signal)).put(",\n    \"address\": ").u64(fault->pc);
      out.put(",\n    \"last_zazuro_func\": \"").put(g_last_zazuro_func ? g_last_zazuro_func : "(none)").put("\"");
      if (fault->access >= 0) {
        out.put(",\n    \"access\": \"").put(fault->access == 0 ? "read" : fault->access == 1 ? "write" : "execute");
        out.put("\",\n    \"fault_addr\": ").u64(fault->addr);
      }
      out.put("\n  },\n");
    }
    out.put("  \"status\": {\n    \"frame\": ").i64(int32_t(snes_frame_counter));
    out.put(",\n    \"main_cycles\": ").u64(g_main_cpu_cycles_estimate);
    out.put(",\n    \"trace_write_idx\": 0,\n    \"dbpb_write_idx\": 0\n  },\n");
    const CpuState &c = g_cpu;
    out.put("  \"cpu\": {\n    \"A\": ").u64(c.A).put(", \"X\": ").u64(c.X).put(", \"Y\": ").u64(c.Y);
    out.put(", \"S\": ").u64(c.S).put(", \"D\": ").u64(c.D).put(",\n    \"DB\": ").u64(c.DB).put(", \"PB\": ").u64(c.PB);
    out.put(", \"P\": ").u64(c.P).put(",\n    \"m_flag\": ").u64(c.M).put(", \"x_flag\": ").u64(c.Xf);
    out.put(", \"emulation\": ").u64(c.E).put("\n  },\n");
    write_wram(out);
    write_zazuro_stack(out);
    section(out, g_game_section_fn);
    section(out, ZazuroStackBalDumpJson);
    section(out, CpuUnresolvedAbandonDumpJson);
    section(out, CpuDispatchLogDumpJson);
    section(out, ppudma_dump_json);
    section(out, InterpExecutionShareDumpJson);
    out.put("  \"trace_recent\": {\"disabled\": true},\n  \"dbpb_recent\": {\"disabled\": true},\n");
    out.put("  \"scoped_tripwire\": {\"disabled\": true},\n  \"px_tripwire\": {\"disabled\": true},\n");
    dump_all_threads_json(out, fault);
    out.put("}\n");
    errno = 0;
    out.flush();
    if (!out.ok()) failed = errno ? errno : EIO;
  }
  if (!failed && ::fsync(fd) != 0) failed = errno;
  if (::close(fd) != 0 && !failed) failed = errno;
  if (!failed && ::rename(kReportTemp, kReportName) != 0) failed = errno;
  if (failed) {
    ::unlink(kReportTemp);
    say_unwritten(failed);
    dump_unlock();
    return;
  }
  if (crash || host_report_has_fatal()) {
    if (const char *copy = host_report_preserve_crash_copy(kReportName)) {
      char line[1200];
      TextBuf(line, sizeof line).add("[post_mortem] crash report preserved: ").add(copy).add("\n");
      console_write(line);
    }
  }
  dump_unlock();
}
