// Generated dispatch, RAM-routine guard and AOT-resume tables. This build
// carries no generated program: the dispatch table is empty, so every guest
// instruction runs on the interpreter. Regenerated, never edited by hand.
#include "src/gen/gen_program.h"

// One all-zero record keeps the array non-empty; the count says there is none.
const DispatchEntry g_dispatch_table[1] = {};
const uint32_t g_dispatch_table_count = 0;
const RamRoutineGuard g_ram_routine_guards[1] = {{0xFFFFFFFFu, 0, 0}};
const uint32_t g_ram_routine_guard_count = 1;
const AotResumeRecord g_aot_resume_table[1] = {{0xFFFFFFFFu, 0, nullptr}};
const uint32_t g_aot_resume_count = 0;
