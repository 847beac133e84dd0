/*
 * Gathers facts about the running process in fixed buffers and writes them out as the environment
 * part of a crash report. Breadcrumbs and the fatal message arrive during the run under one lock,
 * while host_report_init stores the names and the processor facts ahead of time.
 * host_report_dump_env later joins these with what it reads afresh from uname and /proc, sending
 * everything through a SafeOut. Because it may run in a signal handler, it waits for the lock only
 * briefly and then reads the ring regardless.
 */
#include "host/crash/host_report.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "host/crash/safe_out.h"
#include "platform/posix/platform.h"
#include "runtime/cpu/cpu_state.h"

namespace {

// A lock that a fatal-signal handler can give up on: the crashing thread may
// be the one holding it, so the report reads the ring without it after a
// short wait instead of hanging.
class HrLock {
 public:
  void lock() {
    while (flag_.exchange(true, std::memory_order_acquire)) sched_pause();
  }
  // Ten tries per millisecond, each followed by a 0.1 ms sleep: 200 ms means 2000 tries. Sleeps
  // can overrun, so the wait may last longer. With ms = 0 no try is made and the result is false.
  bool try_lock_for_ms(int ms) {
    for (int i = 0; i < ms * 10; i++) {
      if (!flag_.exchange(true, std::memory_order_acquire)) return true;
      sched_pause();
    }
    return false;
  }
  // The release store pairs with the acquire exchange above, so the next holder sees all that was
  // written under the lock. There is no owner check: only a thread that took the lock may call
  // this.
  void unlock() { flag_.store(false, std::memory_order_release); }

 private:
  static void sched_pause() {
    const timespec ts{0, 100000};
    nanosleep(&ts, nullptr);
  }
  std::atomic<bool> flag_{false};
};

char g_game_name[64] = "unknown";
char g_build_version[64] = "dev";
char g_output_directory[512] = ".";
char g_fatal_msg[512];
std::atomic<uint8_t> g_has_fatal{0};
HostBreadcrumb g_bc_ring[kBreadcrumbRing];
// Counts the breadcrumbs ever written, not a slot; the slot is this value modulo kBreadcrumbRing.
uint32_t g_bc_write_idx;
HrLock g_hr_mutex;
uint64_t s_time_base_ms;
bool s_time_base_taken;

// strncpy leaves no terminator when the source fills the space, hence the explicit zero. A longer
// text is cut to size - 1 characters, and size must be at least 1.
void copy_text(char *dst, size_t size, const char *src) {
  std::strncpy(dst, src, size - 1);
  dst[size - 1] = 0;
}

// Facts that need the C library's allocating functions, taken once in an
// orderly context so that a crash report only has to copy them.
struct StaticFacts {
  std::atomic<bool> ready{false};
  long cpus = 0;
  char cpu_brand[49] = "";
};
StaticFacts s_facts;

void take_static_facts() {
  if (s_facts.ready.load(std::memory_order_acquire)) return;
  s_facts.cpus = sysconf(_SC_NPROCESSORS_CONF);
#if defined(__x86_64__) || defined(__i386__)
  unsigned regs[12] = {};
  // The brand string needs extended leaves up to 0x80000004. On a processor without them the brand
  // stays empty.
  if (unsigned(__get_cpuid_max(0x80000000u, nullptr)) >= 0x80000004u) {
    for (unsigned leaf = 0; leaf < 3; leaf++)
      __get_cpuid(0x80000002u + leaf, &regs[leaf * 4], &regs[leaf * 4 + 1], &regs[leaf * 4 + 2], &regs[leaf * 4 + 3]);
    // Three leaves of four 4-byte registers give 48 bytes; the 49th byte of the array holds the
    // terminator.
    std::memcpy(s_facts.cpu_brand, regs, 48);
    s_facts.cpu_brand[48] = 0;
  }
#endif
  // Set last, with release order: a reader that sees ready as true also sees the finished count
  // and brand.
  s_facts.ready.store(true, std::memory_order_release);
}

// Windows processor-architecture codes keep the report's meaning across builds.
unsigned arch_code() {
#if defined(__x86_64__)
  return 9;
#elif defined(__aarch64__)
  return 12;
#elif defined(__i386__)
  return 0;
#else
  return 0xFFFF;
#endif
}

// "MemTotal:" and "MemAvailable:" of /proc/meminfo, in MiB, read with plain
// system calls.
void memory_mib(uint64_t *total, uint64_t *avail) {
  *total = *avail = 0;
  const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[2048];
  // One read is enough, since both wanted lines stand near the top of the file. One byte is held
  // back for the terminator that strstr needs.
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return;
  buf[n] = 0;
  auto field = [&](const char *key) -> uint64_t {
    const char *p = std::strstr(buf, key);
    if (!p) return 0;
    p += std::strlen(key);
    while (*p == ' ') p++;
    uint64_t kib = 0;
    while (*p >= '0' && *p <= '9') kib = kib * 10 + uint64_t(*p++ - '0');
    // The file counts in KiB, so 16384000 becomes 16000 MiB. A missing key has already returned 0.
    return kib >> 10;
  };
  *total = field("MemTotal:");
  *avail = field("MemAvailable:");
}

// The first three numbers of the kernel release ("6.1.0-13-amd64" -> 6.1.0).
void kernel_version(unsigned v[3]) {
  v[0] = v[1] = v[2] = 0;
  utsname u;
  if (uname(&u) != 0) return;
  const char *p = u.release;
  for (int i = 0; i < 3; i++) {
    while (*p >= '0' && *p <= '9') v[i] = v[i] * 10 + unsigned(*p++ - '0');
    // A release with fewer numbers leaves the rest at 0: "6.1-rc1" stops at the dash and gives
    // 6.1.0.
    if (*p != '.') break;
    p++;
  }
}

struct Module {
  uint64_t base, end;
  char path[512];
};
// An entry takes 528 bytes, so the table fills 132 KiB. That is more than the 64 KiB alternate
// stack a crash handler runs on, so it must not become a local variable.
Module s_modules[256];

// Mapped files of the process from /proc/self/maps, one entry per path with
// its lowest address and extent; at most 256.
int collect_modules() {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int count = 0;
  char buf[4096], line[1024];
  size_t ll = 0;
  auto take_line = [&]() {
    line[ll] = 0;
    uint64_t lo = 0, hi = 0;
    const char *p = line;
    auto hexnum = [&](uint64_t *v) {
      while ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))
        *v = (*v << 4) | uint64_t(*p <= '9' ? *p - '0' : *p - 'a' + 10), p++;
    };
    hexnum(&lo);
    if (*p++ != '-') return;
    hexnum(&hi);
    // Anonymous mappings and names such as [heap] contain no slash and are skipped.
    const char *path = std::strchr(p, '/');
    if (!path) return;
    // A file is usually mapped in several pieces. Pieces at 1000-2000 and 2000-5000 merge into
    // base 1000, end 5000.
    for (int i = 0; i < count; i++) {
      if (std::strcmp(s_modules[i].path, path) == 0) {
        if (lo < s_modules[i].base) s_modules[i].base = lo;
        if (hi > s_modules[i].end) s_modules[i].end = hi;
        return;
      }
    }
    // Tested after the search, so a full table still widens the entries it has and drops only new
    // paths.
    if (count == 256) return;
    s_modules[count].base = lo;
    s_modules[count].end = hi;
    copy_text(s_modules[count].path, sizeof s_modules[count].path, path);
    count++;
  };
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; i++) {
      if (buf[i] == '\n') {
        // The line buffer and its length outlive each read, so a line split between two reads is
        // joined before it is parsed.
        take_line();
        ll = 0;
      } else if (ll + 1 < sizeof line) {
        line[ll++] = buf[i];
      }
    }
  }
  if (ll) take_line();
  ::close(fd);
  return count;
}

}  // namespace

void host_report_init(const char *game, const char *version) {
  take_static_facts();
  if (game) copy_text(g_game_name, sizeof g_game_name, game);
  if (version) copy_text(g_build_version, sizeof g_build_version, version);
  host_report_breadcrumb("host_report: %s %s", g_game_name, g_build_version);
}

void host_report_set_output_directory(const char *path) {
  if (path && *path) copy_text(g_output_directory, sizeof g_output_directory, path);
}

const char *host_report_output_directory() { return g_output_directory; }

// Formatting happens before the lock is taken, which keeps the locked part short. Text beyond 191
// characters is cut, and a null format stores an empty line.
void host_report_breadcrumb(const char *format, ...) {
  char text[192] = "";
  if (format) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
  }
  g_hr_mutex.lock();
  const uint64_t now_ms = platform_monotonic_ms();
  if (!s_time_base_taken) {
    s_time_base_ms = now_ms;
    s_time_base_taken = true;
  }
  // The 161st breadcrumb has index 160 and lands in slot 0, replacing the oldest.
  HostBreadcrumb &slot = g_bc_ring[g_bc_write_idx % kBreadcrumbRing];
  slot.t_ms = uint32_t(now_ms - s_time_base_ms);
  std::memcpy(slot.msg, text, sizeof text);
  // Copied while locked, because another thread may reuse the slot before the line is printed.
  const uint32_t t_ms = slot.t_ms;
  g_bc_write_idx++;
  g_hr_mutex.unlock();
  std::fprintf(stderr, "[host +%u.%03us] %s\n", t_ms / 1000, t_ms % 1000, text);
  std::fflush(stdout);
  std::fflush(stderr);
}

void host_report_fatal(const char *message) {
  g_hr_mutex.lock();
  copy_text(g_fatal_msg, sizeof g_fatal_msg, message ? message : "(null)");
  g_has_fatal.store(1);
  // Must come before the breadcrumb call, which takes the same lock; the lock is not recursive, so
  // holding it here would hang.
  g_hr_mutex.unlock();
  host_report_breadcrumb("FATAL: %s", message ? message : "(null)");
}

int host_report_has_fatal() { return g_has_fatal.load(); }

// Takes no lock, so the ring may change while the caller reads it. Each output pointer may be
// null.
const HostBreadcrumb *host_report_ring_raw(uint32_t *capacity, uint32_t *entry_size, uint32_t *write_idx) {
  if (capacity) *capacity = kBreadcrumbRing;
  if (entry_size) *entry_size = sizeof(HostBreadcrumb);
  if (write_idx) *write_idx = g_bc_write_idx;
  return g_bc_ring;
}

void host_report_dump_env(SafeOut &out) {
  out.put("  \"build\": {\"game\": \"").escaped(g_game_name, 128);
  out.put("\", \"version\": \"").escaped(g_build_version, 128);
  // An ELF image carries no link time stamp; the member stays for readers of
  // the report and reads 0, as it does for an image without one.
  out.put("\", \"pe_timestamp\": 0},\n");

  unsigned kv[3];
  kernel_version(kv);
  uint64_t total = 0, avail = 0;
  memory_mib(&total, &avail);
  // Without an earlier host_report_init the report shows 0 processors and an empty brand instead
  // of gathering them now.
  const bool facts = s_facts.ready.load(std::memory_order_acquire);
  out.put("  \"os\": {\"platform\": \"linux\", \"version\": \"").u64(kv[0]).put(".").u64(kv[1]).put(".").u64(kv[2]);
  out.put("\", \"arch\": ").u64(arch_code()).put(", \"cpus\": ").i64(facts ? s_facts.cpus : 0);
  out.put(", \"cpu_brand\": \"").escaped(facts ? s_facts.cpu_brand : "", 128);
  out.put("\", \"ram_total_mb\": ").u64(total).put(", \"ram_avail_mb\": ").u64(avail).put("},\n");

  // This build presents and plays without SDL.
  out.put("  \"sdl\": {\"compiled\": \"0.0.0\", \"linked\": \"0.0.0\", \"video_driver\": \"(none)\", "
          "\"audio_driver\": \"(none)\"},\n");

  const int modules = collect_modules();
  out.put("  \"modules\": [");
  for (int i = 0; i < modules; i++) {
    out.put(i ? ",\n    {\"base\": " : "\n    {\"base\": ").u64(s_modules[i].base);
    out.put(", \"size\": ").u64(s_modules[i].end - s_modules[i].base).put(", \"path\": \"");
    out.escaped(s_modules[i].path, 1024).put("\"}");
  }
  out.put(modules ? "\n  ],\n" : "],\n");

  // The result only decides whether to unlock at the end; the ring is read either way.
  const bool locked = g_hr_mutex.try_lock_for_ms(200);
  const uint32_t written = g_bc_write_idx;
  const uint32_t n = written < kBreadcrumbRing ? written : kBreadcrumbRing;
  out.put("  \"breadcrumbs\": {\"write_idx\": ").u64(written).put(", \"events\": [");
  for (uint32_t i = 0; i < n; i++) {
    // Runs from oldest to newest. With 200 written, n is 160 and i = 0 gives slot 40, while i =
    // 159 gives 199 % 160 = 39. Since n never exceeds written, the subtraction cannot go below
    // zero.
    const HostBreadcrumb &b = g_bc_ring[(written + i - n) % kBreadcrumbRing];
    char msg[sizeof b.msg];
    std::memcpy(msg, b.msg, sizeof msg);
    // If the lock was not obtained, a writer may be halfway through the slot, so the copy gets its
    // own terminator.
    msg[sizeof msg - 1] = 0;
    out.put(i ? ",\n    {\"t_ms\": " : "\n    {\"t_ms\": ").u64(b.t_ms).put(", \"msg\": \"").escaped(msg, 384);
    out.put("\"}");
  }
  out.put("\n  ]},\n");
  if (g_has_fatal.load()) out.put("  \"fatal\": \"").escaped(g_fatal_msg, 1024).put("\",\n");
  // Unlocking without having taken the lock would release it under the thread that still holds it.
  if (locked) g_hr_mutex.unlock();
}

void host_report_dump_json(FILE *file) {
  if (!file) return;
  char buf[4096];
  SafeOut out(file, buf, sizeof buf);
  host_report_dump_env(out);
}

const char *host_report_write_minidump(const void *) { return nullptr; }

const char *host_report_preserve_crash_copy(const char *source) {
  // The returned path points here, so the next call overwrites it.
  static char path[1024];
  if (!source) return nullptr;
  char stamp[16];
  stamp_compact(civil_from_seconds(int64_t(time(nullptr))), stamp);
  TextBuf(path, sizeof path).add(g_output_directory).add("/crash_report_").add(stamp).add(".json");
  // A source that cannot be opened ends the call before any copy is started.
  const int probe = ::open(source, O_RDONLY | O_CLOEXEC);
  if (probe < 0) return nullptr;
  ::close(probe);
  return copy_file_raw(source, path) ? path : nullptr;
}

void dump_cpu_state(SafeOut &out) {
  const CpuState &c = g_cpu;
  out.put("  CpuState: A=").hex(c.A, 4, true).put(" X=").hex(c.X, 4, true).put(" Y=").hex(c.Y, 4, true);
  out.put(" S=").hex(c.S, 4, true).put(" D=").hex(c.D, 4, true).put(" DB=").hex(c.DB, 2, true);
  out.put(" PB=").hex(c.PB, 2, true).put(" P=").hex(c.P, 2, true).put(" m=").u64(c.M).put(" x=").u64(c.Xf);
  out.put(" e=").u64(c.E).put("\n");
}
