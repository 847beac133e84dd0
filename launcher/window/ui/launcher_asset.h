// Paths of the launcher's pictures and fonts, relative to the program's
// folder unless they are absolute already.
#pragma once
#include <string>

// `relative` (null reads as "") with every backslash turned into '/'.
std::string asset_slashes(const char *relative);
// Every backslash of `relative` (null reads as "") becomes '/'. A path that
// starts with '/' or with a drive letter, ':' and '/' comes back as it is;
// any other is put after `base` (its backslashes turned too), with one '/'
// between them when `relative` is not empty and `base` does not end in one.
std::string asset_join(const char *base, const char *relative);
// asset_join over the program's folder as SDL reports it.
std::string asset(const char *relative);
