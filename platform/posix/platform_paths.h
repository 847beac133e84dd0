// Per-user folders and durable file replacement on POSIX systems: where an
// application keeps data it writes for the user (the XDG base-directory
// rules) and how a finished temporary file is put in place of the old one.
#pragma once
#include <cstddef>

// The user's data home without a trailing '/': $XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share; false when neither is usable or
// the text does not fit.
bool platform_user_data_dir(char *buf, size_t size);
// Full path of the running executable; false when it cannot be had or does
// not fit.
bool platform_exe_path(char *buf, size_t size);
// Creates a directory and every missing parent; an existing directory counts
// as success.
bool platform_make_dirs(const char *path);
// Moves `from` over `to` (replacing it) so that the new contents and the
// rename are on stable storage when it returns: the file's data is flushed,
// the rename done, then the directory entry flushed.
bool platform_replace_file_durable(const char *from, const char *to);
// Writes `size` bytes to `path` whole or not at all: through "<path>.tmp",
// flushed, then moved over `path` (platform_replace_file_durable). On
// failure the temporary file is gone, `path` is as it was, and errno holds
// the system's reason (0 when there was none).
bool platform_write_file_atomic(const char *path, const void *data, size_t size);

// The absolute form of `path`: a relative path is joined to the working
// directory, then "." and ".." segments and repeated slashes are resolved
// lexically (symbolic links are not followed and the path need not exist).
// False for a null or empty path, an unknown working directory, or a result
// that does not fit.
bool platform_full_path(const char *path, char *buf, size_t size);
// The working directory without a trailing '/' (except for the root).
bool platform_current_dir(char *buf, size_t size);
bool platform_change_dir(const char *path);
