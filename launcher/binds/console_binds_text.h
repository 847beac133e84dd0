// Key names and line handling shared by the console binding stores.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The scancode a key name stands for: SDL's name of a scancode, else one of
// the usual short names ("esc", "lshift"...); 0 for an empty or unknown
// name. `psx_names` also admits lalt, ralt, none, mouse1..mouse5, lmb, mmb
// and rmb (mouse buttons are 513..517).
int console_key_from_name(const char *name, bool psx_names);

// SDL's name of a scancode, "Mouse1".."Mouse5" for 513..517 when
// `mouse_names`, else "None".
std::string console_key_name(int code, bool mouse_names);

// The lines of a file as its readers see them: split at line feeds, each cut
// at a NUL byte and to `max_chars` characters.
std::vector<std::string> console_read_lines(const char *path, size_t max_chars);

// The lines of a file as its writers keep them: split at line feeds, one
// carriage return before a line feed dropped, no extra empty last line.
// Empty for a missing file; `exists` tells the two apart.
std::vector<std::string> console_file_lines(const char *path, bool *exists);

// The lines joined, each followed by a line feed.
std::string console_join_lines(const std::vector<std::string> &lines);

// Blanks and tabs only: the INI writers' idea of white space.
size_t console_skip_blanks(const std::string &s, size_t i);
// `s` without leading blanks and tabs and trailing blanks, tabs, carriage
// returns and line feeds.
std::string console_trim(const std::string &s);
std::string console_lower(std::string s);

// `line` from `at` starts with `key` (exact case) followed by optional blanks
// or tabs and "=".
bool console_key_line(const std::string &line, size_t at, const std::string &key);

// The name of a "[name]" header line (to "]" or the end of the line), after
// leading blanks and tabs; false when the line is not a header.
bool console_header_name(const std::string &line, std::string *name);

// A decimal integer, optional sign; trailing text ignored. False when there
// is no digit or the number leaves the 32-bit range.
bool console_parse_int(const char *text, int *out);
