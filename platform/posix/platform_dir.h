// Directory listing and path kinds on POSIX systems, where the original
// design used the Windows find-file functions.
#pragma once

// What a path names; false for a missing path or another kind.
bool platform_is_dir(const char *path);
bool platform_is_regular_file(const char *path);

// Calls `fn` with each entry name of the directory `path` ("." and ".."
// left out), in byte order of the names so that every system lists a folder
// the same way. False when the directory cannot be opened.
using PlatformDirEntryFn = void (*)(const char *name, void *ctx);
bool platform_list_dir(const char *path, PlatformDirEntryFn fn, void *ctx);
