// Time-stamped start-up and event lines kept for crash reports.
#pragma once
#include <cstddef>

constexpr int kBreadcrumbLines = 160;
constexpr int kBreadcrumbChars = 191;

void host_report_breadcrumb(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Copies the kept lines, oldest first, into `out` (one per row); returns the count.
int host_report_breadcrumbs_copy(char (*out)[kBreadcrumbChars + 1], int max_lines);
