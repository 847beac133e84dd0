// Comparing the local effective mod set with a host's, adopting the host's
// set, and bracketing such a change as a temporary selection that is put
// back afterwards. Status codes: 0 equal (or adopted and saved), 1 a package
// missing, 2 a version missing, 3 a feature, option or value unavailable or
// the selections differ (or no set, or a failed adoption), 4 the local set
// is too long to compare. Messages go bounded and terminated into a
// non-null buffer of non-zero size.
#pragma once
#include <cstdint>

int snes_mod_runtime_check_set_c(const char *host_set, char *message, uint32_t size);
int snes_mod_runtime_adopt_set_c(const char *host_set, char *message, uint32_t size);
// 1 when a temporary selection is in force (already, or from now on).
int snes_mod_runtime_begin_temporary_c();
void snes_mod_runtime_end_temporary_c();
