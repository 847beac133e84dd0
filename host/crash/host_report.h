// The host's black box: the last 160 breadcrumbs with their time offsets,
// the one fatal message, the environment block of the crash report, crash
// copies of finished reports and the crash drill. Breadcrumbs and the fatal
// message may come from any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

class SafeOut;

constexpr int kBreadcrumbRing = 160;

struct HostBreadcrumb {
  uint32_t t_ms;  // milliseconds since the first breadcrumb of the process
  char msg[192];  // at most 191 characters
};

// Names the game and the build in reports and leaves "host_report: %s %s".
void host_report_init(const char *game, const char *version);
// Folder of crash-report copies (the run log points it at its own folder);
// a null or empty path keeps the old one. Starts as ".".
void host_report_set_output_directory(const char *path);
const char *host_report_output_directory();
// Stores the line in the ring and prints "[host +%u.%03us] %s" to standard
// error, then flushes standard output and error.
void host_report_breadcrumb(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Records the fatal message ("(null)" for none) and leaves "FATAL: %s".
void host_report_fatal(const char *message);
int host_report_has_fatal();
// The ring itself, with its capacity, entry size and write count.
const HostBreadcrumb *host_report_ring_raw(uint32_t *capacity, uint32_t *entry_size, uint32_t *write_idx);
// The environment block as JSON object members, each ending with ",\n".
void host_report_dump_json(FILE *file);
void host_report_dump_env(SafeOut &out);
// This platform has no minidump writer: always null.
const char *host_report_write_minidump(const void *fault);
// Copies a finished report to "crash_report_%s.json" (UTC stamp) in the
// output folder; its path (a static buffer) or null.
const char *host_report_preserve_crash_copy(const char *source);
// The crash drill, once per main-loop pass: KESTRUNE_CRASH_TEST fires on the
// 120th pass, "die" through Die, anything else through a real fault.
void host_report_crash_test_tick();

// The guest CPU line "  CpuState: ..." as the handlers print it.
void dump_cpu_state(SafeOut &out);
