/*
 * Keeps the latest breadcrumb lines in a fixed ring shared by all threads. A writer stamps and
 * formats its line on its own stack and holds the lock just for the copy into the ring; a reader
 * copies lines out under the same lock, oldest first.
 */
#include "host/services/report/breadcrumbs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/posix/platform.h"

namespace {
std::mutex s_lock;
char s_ring[kBreadcrumbLines][kBreadcrumbChars + 1];
int s_next;
int s_count;
uint64_t s_origin_ms = platform_monotonic_ms();
}  // namespace

void host_report_breadcrumb(const char *format, ...) {
  char text[kBreadcrumbChars + 1];
  uint64_t ms = platform_monotonic_ms() - s_origin_ms;
  int head = std::snprintf(text, sizeof text, "[%llu.%03llu] ", (unsigned long long)(ms / 1000),
                           (unsigned long long)(ms % 1000));
  if (head < 0) head = 0;
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text + head, sizeof text - head, format, ap);
  va_end(ap);
  std::lock_guard<std::mutex> g(s_lock);
  std::memcpy(s_ring[s_next], text, sizeof text);
  s_next = (s_next + 1) % kBreadcrumbLines;
  if (s_count < kBreadcrumbLines) s_count++;
}

int host_report_breadcrumbs_copy(char (*out)[kBreadcrumbChars + 1], int max_lines) {
  std::lock_guard<std::mutex> g(s_lock);
  int n = s_count < max_lines ? s_count : max_lines;
  // The oldest line's slot; adding the ring size keeps the operand from going negative. In a full
  // ring s_next - s_count + size equals s_next, the slot overwritten next.
  int first = (s_next - s_count + kBreadcrumbLines) % kBreadcrumbLines;
  // When fewer lines are asked for than held, the oldest are passed over.
  int skip = s_count - n;
  for (int i = 0; i < n; i++) std::memcpy(out[i], s_ring[(first + skip + i) % kBreadcrumbLines], kBreadcrumbChars + 1);
  return n;
}
