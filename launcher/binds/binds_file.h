// File access shared by the binding stores: whole-file reads, whole-file
// replacement and the cleaning of values that come from outside a file.
#pragma once
#include <cstddef>
#include <string>

// Writes `text` to a new file beside `path` and renames it over `path`, so a
// reader never sees half a file and a failed write leaves the old one whole.
// False when any step fails (the temporary file is then removed).
bool binds_write_file_atomic(const std::string &path, const std::string &text);

// `text` without its control bytes (below 0x20 and 0x7F), so that a typed
// name or a device string can neither end a line nor start a section. Null
// gives "".
std::string binds_clean_value(const char *text);

// The whole file in a new NUL-terminated buffer the caller frees with
// free(); null and a length of 0 when it cannot be opened or read.
char *read_whole(const char *path, size_t *out_len);
