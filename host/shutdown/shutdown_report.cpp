/*
 * Turns the counters and timings of a finished run into log lines and a CSV file. RunTotalLines
 * and ProfileLines only return text through the shared format helper and leave the logging to the
 * caller; WriteFrameTimingFile writes its file itself.
 */
#include "host/shutdown/shutdown_report.h"

#include <cstdarg>
#include <cstdio>

namespace {
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  // vsnprintf cuts longer text to 511 characters and still terminates it.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}
}  // namespace

std::vector<std::string> RunTotalLines(const RunTotals &t) {
  const double seconds = t.end - t.start;
  // 600 frames in 10 seconds give 60 fps; an end not after the start gives 0 instead of a division
  // by zero.
  const double fps = t.end > t.start ? t.frames / seconds : 0;
  // A negative start or a clock that ran backwards is reported as -1, which no real duration can
  // be.
  const double cpu = t.cpu_start < 0 || t.cpu_start > t.cpu_end ? -1 : t.cpu_end - t.cpu_start;
  return {format("exit: %s after %u frames", t.exit_reason, t.frames),
          format("video totals: simulations=%u presentations=%llu seconds=%.3f", t.frames,
                 (unsigned long long)t.presentations, seconds),
          format("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "HLE", seconds, fps,
                 cpu)};
}

std::vector<std::string> ProfileLines(const HostStageTiming *timings, uint32_t first_frame, uint32_t frames,
                                      double window_seconds) {
  std::vector<std::string> lines;
  lines.push_back(format("video profile window: first=%u last=%u seconds=%.6f presentations=%u", first_frame, frames,
                         window_seconds, timings[kStageUploadPresent].count));
  for (int i = 0; i < kHostStages; i++) {
    const HostStageTiming &s = timings[i];
    // A stage that never ran has count 0, so its mean is printed as 0 without dividing.
    lines.push_back(format("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
                           kHostStageNames[i], s.count, s.total * 1000, s.count ? s.total * 1000 / s.count : 0.0,
                           s.longest * 1000, s.longest_frame));
  }
  return lines;
}

bool WriteFrameTimingFile(const char *path, const FrameTimingRow *rows, size_t count, double profile_start) {
  FILE *f = path ? std::fopen(path, "w") : nullptr;
  if (!f) return false;
  std::fputs("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,"
             "hook_ms,events_ms,wait_ms\n",
             f);
  for (size_t i = 0; i < count; i++) {
    const FrameTimingRow &r = rows[i];
    std::fprintf(f, "%u,%.9f,%.6f", r.frame, r.present_seconds - profile_start, r.guest_periods);
    // The nine stage columns of the header, guest_ms to wait_ms, must match the order and number
    // of these values.
    for (double s : r.stage_seconds) std::fprintf(f, ",%.6f", s * 1000);
    std::fputc('\n', f);
  }
  // Buffered rows may reach the disk only here, so a failing close also counts as a failed write.
  return std::fclose(f) == 0;
}
