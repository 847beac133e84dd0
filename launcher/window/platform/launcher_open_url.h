// Opening a web address in the desktop's browser, and a folder in its file
// manager.
#pragma once

// True for an http:// or https:// address (scheme in any case) with
// something after the scheme and no spaces or control characters.
bool launcher_url_openable(const char *url);
// Hands an openable address to xdg-open, run as a child with the address as
// its single argument (no shell). False for any other address or when the
// child cannot be started; the browser's own outcome is not waited for.
bool launcher_open_url(const char *url);
// Hands a folder path to xdg-open the same way, for the file manager; false
// for a null or empty path or when the child cannot be started.
bool launcher_open_folder(const char *path);
