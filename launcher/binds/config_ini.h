// Single-key edits of INI files, keeping every other line as it is.
#pragma once

// Sets `key` in `section` of the INI file at `path` (a missing file is an
// empty one); a null value writes an empty value. Silent when the file
// cannot be written.
void launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value);
