// The native open-file dialog on desktops without the Windows one: zenity,
// else kdialog, run as a child program with each argument passed on its own
// (no shell). Without either program the dialog counts as cancelled.
#pragma once
#include <cstddef>

struct PlatformFileFilter {
  const char *name;      // "SNES ROMs (*.sfc;*.smc)"
  const char *patterns;  // "*.sfc;*.smc"
};

// Asks for one existing file; true with its path in `out`, false when the
// user cancelled, no dialog program runs, or the answer does not fit or
// names no existing file.
bool platform_open_file_dialog(const char *title, const PlatformFileFilter *filters, int count, char *out,
                               size_t size);

// A warning message box with an OK button, through the same programs; it
// returns once the user closed it. The text is shown as plain text. Without
// either program nothing is shown.
void platform_warning_box(const char *title, const char *text);
