// The C library's own entry points do the work; counting only looks on.
#include "world_alloc_count.h"

#include <cstdlib>
#include <new>

namespace {
bool s_counting;
size_t s_allocations;
void note() {
  if (s_counting) s_allocations++;
}
}  // namespace

void worldtest::start_counting_allocations() {
  // Cleared before arming, so nothing counted earlier remains.
  s_allocations = 0;
  s_counting = true;
}

size_t worldtest::stop_counting_allocations() {
  s_counting = false;
  return s_allocations;
}

#if KESTRUNE_SANITIZED
void *operator new(size_t size) {
  note();
  // malloc may return null for size zero, but operator new must return a usable pointer, so zero
  // asks for one byte.
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
#else
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
// These replace the C library's functions for the whole program; the __libc_ names reach glibc's
// own allocator without coming back here.
void *malloc(size_t n) {
  note();
  return __libc_malloc(n);
}
void *calloc(size_t n, size_t size) {
  note();
  return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n) {
  note();
  return __libc_realloc(p, n);
}
void free(void *p) { __libc_free(p); }
}
#endif
