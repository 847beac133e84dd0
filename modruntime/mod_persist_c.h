// The way a plug-in writes a setting the player changed in game back into
// the persisted selection.
#pragma once

// `enabled` 1 or more switches the feature on (with what it requires), 0
// switches it off (with what depended on it), a negative value leaves it
// alone; `option_id` and `value` both given set that option. Then
// "state.toml" is saved. 1 when every change was made and saved; a failed
// save is reported on standard error and the change stays in memory.
int snes_mod_runtime_persist_feature_c(const char *package_id, const char *feature_id, int enabled,
                                       const char *option_id, const char *value);
