// The native file and folder dialogs on desktops without the Windows ones:
// zenity, else kdialog, run as a child program with each argument passed on
// its own (no shell).
#pragma once
#include <cstddef>
#include <string>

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

// The launcher's pickers: how a dialog ended.
enum class PlatformDialogOutcome { Chosen, Cancelled, NoProgram };

// Whether zenity or kdialog is on PATH.
bool platform_dialog_program_available();

// An open-file, a folder and a save dialog, zenity first, else kdialog.
// Each starts in the folder `start` (null or "": the current one); the
// `count` patterns ("*.sfc", null and empty ones skipped; none: no filter)
// form one filter shown as `description` (null or "": the patterns). On
// Chosen, `path` holds the answer without its line end; it is left empty
// otherwise. NoProgram when neither program could be run.
PlatformDialogOutcome platform_dialog_open_file(const char *title, const char *start, const char *const *patterns,
                                                int count, const char *description, std::string *path);
PlatformDialogOutcome platform_dialog_folder(const char *title, const char *start, std::string *path);
// Asks before overwriting an existing file.
PlatformDialogOutcome platform_dialog_save_file(const char *title, const char *start, const char *const *patterns,
                                                int count, const char *description, std::string *path);
