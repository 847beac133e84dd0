// What the emoji unit's files and its fuzzers share.
#pragma once
#include <cstddef>
#include <cstdint>

// One UTF-8 character at `p` with `n` bytes left: its code point and byte
// length. Nothing left gives 0 and length 0; a malformed or cut character
// gives U+FFFD and length 1. Overlong forms and surrogates pass.
uint32_t emoji_utf8_decode(const unsigned char *p, size_t n, size_t *len);

// The flag sheet's loader over bytes already read, as zazuro_emoji_flags_load
// uses it once the file is in memory.
int emoji_flags_load_bytes(const unsigned char *data, size_t size);

// Why the last sheet was refused ("" after a success), for the tests and
// the log: the size checks must be told apart from a failed decode.
const char *emoji_flags_last_error();
