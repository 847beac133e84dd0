/*
 * Holds the one table of GL function pointers and fills it in a single step: GlApiLoad looks up
 * every name into a local table and copies it to `gl` only when none is missing.
 */
#include "video/gl/gl_api.h"

#include <cstdio>

GlApi gl;

bool GlApiLoad(void *(*lookup)(const char *name), const char **missing) {
  GlApi loaded = {};
  bool ok = true;
#define KESTRUNE_GL_LOAD(type, name)                                      \
  loaded.name = reinterpret_cast<type>(lookup("gl" #name));               \
  if (!loaded.name && ok) {                                               \
    ok = false;                                                           \
    if (missing) *missing = "gl" #name;                                   \
  }
  // A miss does not stop the look-ups, but `ok` lets only the first one set `missing`.
  KESTRUNE_GL_FUNCTIONS(KESTRUNE_GL_LOAD)
#undef KESTRUNE_GL_LOAD
  if (ok) gl = loaded;
  return ok;
}
