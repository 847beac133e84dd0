#include "runtime/rtl/step_watch.h"

// The interpreter reads its diagnostics switches at its first step.
uint32_t g_step_watch = kStepWatchInterpDiag;
