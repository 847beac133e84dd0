// File helpers shared by the binding stores.
#pragma once
#include <cstddef>
#include <string>

// Replaces the file at `path` with exactly `text`: the text goes to a new
// file in the same folder, which is then renamed over the old one, so a
// failed write leaves the old file whole. False when nothing was replaced.
bool binds_write_file_atomic(const std::string &path, const std::string &text);

// `text` without its control bytes (below 0x20, and 0x7F), so that a value
// taken from outside a file can neither end its line nor start another.
// Null gives an empty text.
std::string binds_clean_value(const char *text);

// The whole file in a new NUL-terminated buffer that the caller frees with
// free(); null and a length of 0 when it cannot be read.
char *read_whole(const char *path, size_t *out_len);
