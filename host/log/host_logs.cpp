#include "host/log/host_logs.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "host/crash/crash_handlers.h"
#include "host/crash/host_report.h"
#include "host/crash/safe_out.h"
#include "host/services/paths/exe_paths.h"
#include "platform/posix/platform.h"
#include "platform/posix/platform_lock.h"
#include "platform/posix/platform_paths.h"
#include "runtime/switches/switches.h"

namespace {

constexpr const char *kUncleanText =
    "The previous session did not end cleanly (a crash, a hang, or the\n"
    "game was closed by force). Its log is previous-session.log.\n";
constexpr int kMirrorPollMs = 25;
// Runs that find the folder's log held by a live instance take
// "drevik-zazuro.2.log" to "drevik-zazuro.9.log": a fixed set, so that
// folders do not fill up with one log per instance ever started.
constexpr int kLastLogSlot = 9;
// The in-game launcher's restart starts the new process before the old one
// has written its last lines and let go of its log.
constexpr int kPredecessorWaitMs = 5000;

char s_dir[1024];
char s_log[1100];
char s_flag[1100];  // empty for a run that writes a numbered log
// The run log's lock, kept until the process ends; the kernel lets go of it
// then, however the process ends.
int s_lock = -1;
int s_mirror_fd = -1;
int s_follow = -1;
pthread_mutex_t s_drain_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_t s_thread;
bool s_thread_running;
std::atomic<bool> s_stop{false};
std::atomic<bool> s_active{false};
alignas(16) char s_mirror_altstack[64 * 1024];
// Seconds east of UTC when the log opened: crash copies are named in local
// time, and a signal handler cannot ask the C library for the time zone.
long s_utc_offset;

bool join_path(char *out, size_t size, const char *dir, const char *name) {
  TextBuf t(out, size);
  t.add(dir).add("/").add(name);
  return t.len + 1 < size;
}

// Copies what the log gained since the last call to the console. In a crash
// the lock may belong to the thread that crashed; the copy then goes ahead
// without it after a short wait.
void Drain(bool crashing) {
  if (s_follow < 0 || s_mirror_fd < 0) return;
  bool locked = false;
  if (!crashing) {
    locked = pthread_mutex_lock(&s_drain_lock) == 0;
  } else {
    for (int i = 0; i < 200 && !locked; i++) {
      locked = pthread_mutex_trylock(&s_drain_lock) == 0;
      if (!locked) {
        const timespec ts{0, 1000000};
        nanosleep(&ts, nullptr);
      }
    }
  }
  char block[4096];
  for (;;) {
    const ssize_t n = ::read(s_follow, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A console that went away (a closed pipe) only loses the copy.
    write_all(s_mirror_fd, block, size_t(n));
  }
  if (locked) pthread_mutex_unlock(&s_drain_lock);
}

void *MirrorThread(void *) {
  pthread_setname_np(pthread_self(), "log-mirror");
  host_crash_thread_altstack(s_mirror_altstack, sizeof s_mirror_altstack);
  while (!s_stop.load()) {
    Drain(false);
    const timespec ts{0, kMirrorPollMs * 1000000L};
    nanosleep(&ts, nullptr);
  }
  return nullptr;
}

void AtExit() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (s_thread_running) {
    s_stop.store(true);
    pthread_join(s_thread, nullptr);
    s_thread_running = false;
  }
  Drain(false);
  if (s_flag[0]) ::unlink(s_flag);
}

void run_log_path(char *out, size_t size, const char *dir, int slot) {
  if (slot == 1) {
    join_path(out, size, dir, "drevik-zazuro.log");
    return;
  }
  char name[32];
  TextBuf(name, sizeof name).add("drevik-zazuro.").num(uint64_t(slot)).add(".log");
  join_path(out, size, dir, name);
}

// A console that is one of the folder's run logs (a restarted run inherits
// its predecessor's streams) cannot take the mirror: copied into its own log
// the copy is read again without end, and into another run's log it mixes
// the two.
bool console_is_a_run_log(const char *dir) {
  char path[1100];
  for (int slot = 1; slot <= kLastLogSlot; slot++) {
    run_log_path(path, sizeof path, dir, slot);
    if (platform_fd_is_file(2, path)) return true;
  }
  return false;
}

// A run whose console is the log it wants was started by that log's holder,
// which is exiting: it waits for it instead of moving to a log of its own.
PlatformLock lock_run_log(const char *path, int *handle) {
  PlatformLock got = platform_try_lock_file(path, handle);
  if (got != PlatformLock::Held || !platform_fd_is_file(2, path)) return got;
  for (int waited = 0; got == PlatformLock::Held && waited < kPredecessorWaitMs; waited += 10) {
    const timespec ts{0, 10 * 1000000L};
    nanosleep(&ts, nullptr);
    got = platform_try_lock_file(path, handle);
  }
  return got;
}

bool probe_writable(const char *dir) {
  char probe[1100];
  if (!join_path(probe, sizeof probe, dir, ".probe")) return false;
  const int fd = ::open(probe, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = write_all(fd, "probe", 5);
  ::close(fd);
  ::unlink(probe);
  return ok;
}

// The per-user folder of the application's own data, then "logs" in it.
bool preference_logs_dir(const char *display_name, char *out, size_t size) {
  char base[1024];
  if (!platform_user_data_dir(base, sizeof base)) return false;
  TextBuf t(out, size);
  t.add(base).add("/drevik-zazuro/").add(display_name && *display_name ? display_name : "game").add("/logs");
  return t.len + 1 < size && platform_make_dirs(out);
}

void write_text_file(const char *path, const char *text) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  write_all(fd, text, std::strlen(text));
  ::close(fd);
}

}  // namespace

void CopyFile(const char *source, const char *destination) { copy_file_raw(source, destination); }

const char *HostLogs_Dir() { return s_active.load() ? s_dir : nullptr; }

void HostLogs_Init(const char *display_name, const char *version) {
  if (!switch_on(SwitchId::LogFile)) return;
  char dir[1024];
  if (!kestrune_exe_dir_path("logs", dir, sizeof dir)) TextBuf(dir, sizeof dir).add("logs");
  platform_make_dir(dir);
  if (!probe_writable(dir)) {
    char pref[1024];
    if (preference_logs_dir(display_name, pref, sizeof pref)) std::memcpy(dir, pref, sizeof dir);
  }
  std::memcpy(s_dir, dir, sizeof s_dir);
  run_log_path(s_log, sizeof s_log, s_dir, 1);
  const bool had_log = platform_file_exists(s_log);
  // Only the holder of the folder's log may keep it, report on the run
  // before it or own the marker: while another instance runs, its log is
  // live and its marker says nothing about a past run.
  char held[1100] = "";
  if (lock_run_log(s_log, &s_lock) == PlatformLock::Held) {
    std::memcpy(held, s_log, sizeof held);
    int slot = 2;
    for (; slot <= kLastLogSlot; slot++) {
      run_log_path(s_log, sizeof s_log, s_dir, slot);
      if (lock_run_log(s_log, &s_lock) == PlatformLock::Taken) break;
    }
    if (slot > kLastLogSlot) {
      s_log[0] = 0;
      std::fprintf(stderr,
                   "[log] every run log in %s is held by another running instance; "
                   "this run logs to the console only\n",
                   s_dir);
      return;
    }
  }
  char path[1100];
  char marker[1100] = "";
  if (!held[0]) {
    join_path(path, sizeof path, s_dir, "previous-session.log");
    if (had_log) CopyFile(s_log, path);
    join_path(marker, sizeof marker, s_dir, "session-active.flag");
    if (platform_file_exists(marker)) {
      join_path(path, sizeof path, s_dir, "unclean-previous.log");
      write_text_file(path, kUncleanText);
    }
  }

  std::fflush(stdout);
  std::fflush(stderr);
  if (fcntl(2, F_GETFD) != -1 && !console_is_a_run_log(s_dir)) s_mirror_fd = fcntl(2, F_DUPFD_CLOEXEC, 3);
  const int log = ::open(s_log, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0 || (log != 2 && dup2(log, 2) < 0)) {
    if (log > 2) ::close(log);
    if (s_mirror_fd >= 0) ::close(s_mirror_fd);
    s_mirror_fd = -1;
    return;
  }
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  if (log == 1 || dup2(log, 1) >= 0) std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (log > 2) ::close(log);

  if (s_mirror_fd >= 0) {
    s_follow = ::open(s_log, O_RDONLY | O_CLOEXEC);
    if (s_follow >= 0) s_thread_running = pthread_create(&s_thread, nullptr, MirrorThread, nullptr) == 0;
    // Named from here too, so that a report made at once already sees the name.
    if (s_thread_running) pthread_setname_np(s_thread, "log-mirror");
  }

  std::memcpy(s_flag, marker, sizeof s_flag);
  if (s_flag[0]) write_text_file(s_flag, "");
  std::atexit(AtExit);
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  s_utc_offset = local.tm_gmtoff;
  s_active.store(true);
  host_report_set_output_directory(s_dir);

  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(stderr, "==== %s | build %s | %s | %s ====\n", display_name ? display_name : "drevik-zazuro",
               version ? version : "dev", "Linux", when);
  std::fprintf(stderr, "logs: %s\n", s_dir);
  if (held[0]) std::fprintf(stderr, "[log] %s is held by another running instance; this run logs to %s\n", held, s_log);
}

void HostLogs_OnCrash(const char *reason) {
  if (!s_active.load()) return;
  char line[1400];
  TextBuf(line, sizeof line).add("\n==== CRASH (").add(reason ? reason : "?").add("): copied to ").add(s_dir).add(
      "/crash-latest.log ====\n");
  console_write(line);
  Drain(true);
  char path[1100];
  join_path(path, sizeof path, s_dir, "crash-latest.log");
  copy_file_raw(s_log, path);
  char stamp[16], name[32];
  stamp_compact(civil_from_seconds(int64_t(time(nullptr)) + s_utc_offset), stamp);
  TextBuf(name, sizeof name).add("crash-").add(stamp).add(".log");
  join_path(path, sizeof path, s_dir, name);
  copy_file_raw(s_log, path);
  join_path(path, sizeof path, s_dir, "crash-latest-report.json");
  copy_file_raw("last_run_report.json", path);
  if (s_flag[0]) ::unlink(s_flag);
}
