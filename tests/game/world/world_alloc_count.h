// Counts the test program's heap allocations while armed, for the checks
// that a frame of the world renderer allocates nothing.
#pragma once
#include <cstddef>

// Under a sanitizer the allocator is the sanitizer's own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WORLDTEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define WORLDTEST_SANITIZED 1
#endif
#endif
#ifndef WORLDTEST_SANITIZED
#define WORLDTEST_SANITIZED 0
#endif

namespace worldtest {
// Every C allocation is counted (malloc, calloc, realloc, and operator new
// through them); under a sanitizer only operator new.
constexpr bool kCountsCAllocations = !WORLDTEST_SANITIZED;

// Starts counting from zero.
void start_counting_allocations();
// Stops counting; the allocations seen since the start.
size_t stop_counting_allocations();
}  // namespace worldtest
