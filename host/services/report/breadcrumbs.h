// Breadcrumbs for the runtime and the machine: start-up and event lines that
// the crash report keeps (the ring itself lives with the crash report).
#pragma once
#include "host/crash/host_report.h"
