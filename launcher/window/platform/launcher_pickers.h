// The launcher's native file and folder dialogs (zenity, else kdialog, run
// without a shell) and the check that a chosen file fits the picker's
// filter. Modal: each call blocks the frame loop until the dialog closes.
#pragma once
#include <cstddef>

// True when a dialog program (zenity or kdialog) is on PATH and a display
// (DISPLAY or WAYLAND_DISPLAY) is set.
bool launcher_native_file_picker_available();
// "Select game file", no filter. `buf` is emptied first; false for a null
// buffer, a zero size or a cancelled dialog.
bool launcher_pick_rom(char *buf, size_t size);
// A folder; the title defaults to "Select folder".
bool launcher_pick_folder(const char *title, char *buf, size_t size);
// A file name to save to; the title defaults to "Save file".
bool launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                             char *buf, size_t size);
// -1 for a null buffer or zero size (or no dialog program could run), 0 when
// cancelled or the chosen file is refused by the patterns (the user is told
// in a message box), 1 when a file was chosen and accepted. The title
// defaults to "Select file".
int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                           char *buf, size_t size);
// True only when launcher_try_pick_file gives 1.
bool launcher_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                        char *buf, size_t size);

// The message box of a refused file: SDL's simple message box by default;
// tests put a recorder here. Null restores the default.
using LauncherMessageBoxFn = void (*)(const char *title, const char *text);
void launcher_pickers_set_message_box(LauncherMessageBoxFn fn);
// The default: SDL's simple warning message box.
void launcher_pickers_sdl_message_box(const char *title, const char *text);
