// Counts the test program's heap allocations while armed, for the checks
// that a frame of the world renderer allocates nothing.
#pragma once
#include <cstddef>

#include "support/test_support.h"

namespace worldtest {
// Every C allocation is counted (malloc, calloc, realloc, and operator new
// through them); under a sanitizer, whose allocator is its own, only
// operator new.
constexpr bool kCountsCAllocations = !KESTRUNE_SANITIZED;

// Starts counting from zero.
void start_counting_allocations();
// Stops counting; the allocations seen since the start.
size_t stop_counting_allocations();
}  // namespace worldtest
