// Small text tools shared by the configuration reader, the shader-preset
// reader and the HD-pack reader. The tokenizers work in place on a writable
// text and return pointers into it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The next line with its comment ("#" on) and surrounding blanks removed,
// or null at the end; `*cursor` moves past the line feed.
char *NextLineStripComments(char **cursor);
// The next token up to `delim`: leading blanks skipped, trailing ones kept;
// `*cursor` moves behind the delimiter or becomes null at the end. Null when
// `*cursor` is null.
char *NextDelim(char **cursor, char delim);
// Cuts `line` at its first "=" (the key loses its trailing blanks) and
// returns the value without leading blanks; null when there is no "=".
char *SplitKeyValue(char *line);
// A double-quoted string (quotes removed) or a word ending at a blank;
// `*cursor` moves to the next non-blank character.
char *NextPossiblyQuotedString(char **cursor);
// The directory part of `path` (through its last "/" or "\\") followed by
// `name`; the caller frees the result with free().
char *ReplaceFilenameWithNewPath(const char *path, const char *name);
bool StringEqualsNoCase(const char *a, const char *b);
// The position behind `prefix` when `text` begins with it, else null.
const char *StringStartsWithNoCase(const char *text, const char *prefix);
const char *SkipPrefix(const char *text, const char *prefix);
// The whole file with a terminating zero (binary), or null; the caller frees
// it with free(). `length` (optional) receives the size without the zero.
// Only a regular file of at most kTextFileLimit bytes is read: a FIFO or a
// device is refused at once instead of blocking or filling memory.
char *ReadWholeFile(const char *path, size_t *length);
// Settings, presets and shader sources are a few kilobytes each.
constexpr size_t kTextFileLimit = size_t(4) << 20;
// ReadWholeFile that says why it failed: `why` (optional) is left empty for
// a file that is not there, else gets a phrase such as "not a regular file
// ..." or "... bytes, over the limit of 4 MiB" to follow the file's name.
char *ReadTextFile(const char *path, size_t *length, std::string *why);
// "1"/"true"/"yes"/"on" -> 1, "0"/"false"/"no"/"off" -> 0 (any case); false
// and `out` untouched otherwise.
bool ParseBool(const char *text, uint8_t *out);
// Replaces a heap text slot by a copy of `text` (null clears it).
void StrSet(char **slot, const char *text);
// Base-10 reading of the leading number of `text` (blanks and a sign
// allowed), 0 when there is none, saturated to the int range; `end`
// (optional) receives the position behind the digits.
int ParseLeadingInt(const char *text, const char **end);
// Copies at most `size` - 1 characters; always terminated.
void CopyCut(char *dst, size_t size, const char *src);
