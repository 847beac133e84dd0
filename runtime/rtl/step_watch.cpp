#include "runtime/rtl/step_watch.h"

uint32_t g_step_watch;
