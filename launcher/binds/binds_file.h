// File helpers shared by the binding stores: whole-file reads, values made
// safe to write, and a replace that never leaves a half-written file.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>

// Reads the whole file into a new NUL-terminated buffer the caller frees with
// free(); null and *out_len 0 when it cannot be opened. out_len may be null.
char *read_whole(const char *path, size_t *out_len);

// `text` without its control bytes (below 0x20 and 0x7F), so a value that came
// from outside a file (a typed name, a device name) can neither end its own
// line nor open a section of its own. Null gives an empty text.
std::string binds_clean_value(const char *text);

// Replaces the file at `path` with exactly `text`: the bytes go to a temporary
// file beside it, which is then renamed over the old one. False when any step
// fails; the old file is then left as it was.
bool binds_write_file_atomic(const std::string &path, const std::string &text);

// The temporary name binds_write_file_atomic writes `path` through.
std::string binds_temp_path(const std::string &path);

// Calls fn(start, n) for each line of text[0, len) without its line feed
// (a carriage return before it stays for the caller to judge); a final line
// feed makes no extra empty line. fn returns false to stop early.
template <typename Fn>
void binds_for_each_line(const char *text, size_t len, Fn fn) {
  size_t pos = 0;
  while (pos < len) {
    const char *start = text + pos;
    const char *nl = static_cast<const char *>(std::memchr(start, '\n', len - pos));
    const size_t n = nl ? size_t(nl - start) : len - pos;
    pos += n + (nl ? 1 : 0);
    if (!fn(start, n)) return;
  }
}
