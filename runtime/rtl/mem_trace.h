// Diagnostic per-frame memory traces: each switch names a JSON-lines file that
// receives every byte that changed since the last traced frame.
#pragma once
#include <cstdint>

// Called once per frame by RtlRunFrame.
void rtl_memory_traces_frame();
