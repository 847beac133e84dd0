// Writing "config.ini": the built-in default text, the merge of the live
// settings into an existing file, and the migrations that trigger it.
#pragma once
#include <cstddef>
#include <string>

extern const char kDefaultConfigIniContent[];
extern const size_t kDefaultConfigIniSize;

// The default text: every key the writer keeps, each group with the comment
// a user needs; `state_menu_keys` gives the variant with the state-menu key
// defaults.
std::string ConfigDefaultTextFor(bool state_menu_keys);
// The default text as this run generates it (the state-menu key variant when
// ConfigUseStateMenuDefaults is on).
std::string ConfigDefaultText();
// Writes the default text to `path`; false when it cannot be written.
bool ConfigWriteDefaultFile(const char *path);

// Merges the live settings into `path` (null: "config.ini"): known keys are
// rewritten in place, missing ones added, everything else kept.
void WriteConfigFile(const char *path);
// The merged text without touching the disk (`old_text` null: no old file).
std::string ConfigMergeText(const char *old_text, size_t old_size);

// Rewrites the file when the reader replaced the old volume keys or the old
// dead zone; returns how many migrations ran.
int ConfigRunMigrations(const char *path);

void ConfigEnableRewindKeys();
void ConfigEnableStateMenuPadBinding();
void ConfigWriterResetSwitches();

// Writes `size` bytes to `path` through a temporary file that is flushed and
// then renamed over it; the old file stays untouched on any failure.
bool ConfigWriteFileAtomic(const char *path, const void *data, size_t size);
