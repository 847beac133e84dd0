/*
 * Keeps two process-wide flags that start false; each mark function sets only its own flag, and
 * nothing here clears either.
 */
#include "video/gl/gl_services.h"

namespace {
bool s_hd_refused;
bool s_hd_fallback;
}

bool kestrune_opengl_hd_refused() { return s_hd_refused; }
void kestrune_opengl_mark_hd_refused() { s_hd_refused = true; }
bool kestrune_opengl_hd_fallback() { return s_hd_fallback; }
void kestrune_opengl_mark_hd_fallback() { s_hd_fallback = true; }
