// What plug-ins and the host ask the mod runtime about the packages of the
// run: whether a feature is on, an option's value and a package's folder.
// Each answers 0 before the runtime has started; texts go into the caller's
// buffer, always terminated.
#pragma once
#include <cstdint>

// 1 when the feature of the package's selected version is on.
int snes_mod_runtime_feature_enabled_c(const char *package_id, const char *feature_id);
// 1 with the option's current value in `buffer`, cut to `size` - 1 bytes.
int snes_mod_runtime_feature_option_value_c(const char *package_id, const char *feature_id, const char *option_id,
                                            char *buffer, uint32_t size);
// 1 with the folder of the package's `version` (null or empty: the selected
// one) in `buffer`; 0 and an empty buffer when the folder does not fit.
int snes_mod_runtime_package_root_c(const char *package_id, const char *version, char *buffer, uint32_t size);

// The coverage capture's switch, which the built-in coverage package's
// feature stands for: the selection is handed to `set_selection` and the
// capture's answer from `enabled` is the feature's state. Registered by the
// runtime's coverage code, which sits above this library; until then the
// feature's own selection counts.
using SnesModCoverageSelectFn = void (*)(int selected);
using SnesModCoverageEnabledFn = int (*)();
// Whether the capture is offered as a mod feature at all (the launcher lists
// the built-in package then, even while it is off).
using SnesModCoverageExposedFn = int (*)();
void snes_mod_runtime_set_coverage_hooks(SnesModCoverageSelectFn set_selection, SnesModCoverageEnabledFn enabled,
                                         SnesModCoverageExposedFn exposed);

// The capture's text naming where its switch came from (a launch option, the
// environment, the configuration), shown beside the built-in feature's
// state in the launcher. Registered beside the hooks above; until then the
// text is empty.
using SnesModCoverageSourceFn = const char *(*)();
void snes_mod_runtime_set_coverage_source_hook(SnesModCoverageSourceFn source);
