// Where the running executable lives, and absolute forms of paths. Every
// function that fills a caller's buffer returns 1 on success and 0
// otherwise, and leaves the buffer empty on failure.
#pragma once
#include <cstddef>

// Replaces the process's own executable path in every function below when
// non-empty; nothing sets it in normal runs.
extern char g_exe_path_override[1024];
// Stores a non-empty path (cut to 1,023 characters) as the override.
void kestrune_set_exe_path(const char *path);
// The executable's full path.
int kestrune_exe_path(char *buffer, size_t size);
// The file name of the executable, without a trailing ".exe" of any case.
int kestrune_exe_basename(char *buffer, size_t size);
// The executable's directory (with its separator) followed by `name`; fails
// when the directory is unknown, "." or relative to ".", or the result does
// not fit.
int kestrune_exe_dir_path(const char *name, char *buffer, size_t size);
// The absolute form of a relative or absolute path, resolved lexically
// against the working directory (the file need not exist).
int kestrune_abspath(const char *path, char *buffer, size_t size);
