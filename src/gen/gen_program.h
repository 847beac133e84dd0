// The generated program's tables as the runtime sees them.
#pragma once
#include <cstdint>

#include "runtime/dispatch/dispatch_types.h"

extern const DispatchEntry g_dispatch_table[];
extern const uint32_t g_dispatch_table_count;
extern const RamRoutineGuard g_ram_routine_guards[];
extern const uint32_t g_ram_routine_guard_count;
extern const AotResumeRecord g_aot_resume_table[];
extern const uint32_t g_aot_resume_count;
