// The reader of a package's "manifest.toml": a strict, line-by-line subset
// of TOML whose first fault ends the read with a message naming it, and the
// value check every option value goes through.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "modruntime/core/mod_model.h"

namespace Kestrune {

// Reads `manifest` into the fresh record `out` and checks it; false with the
// first fault's text in `error` (when given, and only then written).
bool read_manifest(const std::filesystem::path &manifest, Package &out, std::string *error);

// Whether `value` is a value the option takes; false with the reason (the
// option's label and why) in `error` when given.
bool validate_option_value(const Option &option, const std::string &value, std::string *error);

// The line and value rules, shared with the other readers of this format.
// The text before the first "#" outside a double-quoted string.
std::string_view strip_comment(std::string_view line);
// Without blanks (space, tab, CR, LF, VT, FF) at either end.
std::string_view trim(std::string_view text);
// A double-quoted string with the escapes \\ \" \n \r \t resolved.
bool parse_string(std::string_view raw, std::string &out);
// Exactly "true" or "false".
bool parse_bool(std::string_view raw, bool &out);
// A bare decimal with an optional sign that fits in 64 bits.
bool parse_int(std::string_view raw, int64_t &out);

}  // namespace Kestrune
