/*
 * Runs the desktop's dialog program to pick a game file, a folder, a save name or a filtered file,
 * and copies the chosen path into the caller's buffer. Each pick empties that buffer before the
 * dialog opens, so a cancelled or failed one leaves an empty string there. A path is copied only
 * for a Chosen outcome, cut to the buffer's size if need be. The filtered pick goes further: it
 * tells a missing dialog program from a cancel, and checks the stored path against the patterns.
 */
#include "launcher/window/platform/launcher_pickers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/entry/launcher_entry.h"
#include "launcher/files/file_listing.h"
#include "platform/posix/platform_filedialog.h"

namespace {

LauncherMessageBoxFn s_message_box = nullptr;

// A null and an empty title both give the fallback. Only the fallback goes through the text
// lookup; a caller's own title is shown as given.
const char *title_or(const char *title, const char *fallback) {
  return title && title[0] ? title : launcher_i18n_text(fallback);
}

bool usable(char *buf, size_t size) {
  if (!buf || size == 0) return false;
  buf[0] = 0;
  return true;
}

// The answer as far as it fits, always terminated.
void store(const std::string &path, char *buf, size_t size) {
  // `size - 1` cannot wrap, because usable() has already turned away a size of 0. With a size of
  // 8, a 10-byte path keeps its first 7 bytes and the terminator goes to index 7.
  const size_t n = path.size() < size - 1 ? path.size() : size - 1;
  std::memcpy(buf, path.data(), n);
  buf[n] = 0;
}

bool chosen(PlatformDialogOutcome outcome, const std::string &path, char *buf, size_t size) {
  if (outcome != PlatformDialogOutcome::Chosen) return false;
  store(path, buf, size);
  return true;
}

}  // namespace

bool launcher_native_file_picker_available() {
  const char *x11 = std::getenv("DISPLAY"), *wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display.
  const bool display = (x11 && x11[0]) || (wayland && wayland[0]);
  return display && platform_dialog_program_available();
}

bool launcher_pick_rom(char *buf, size_t size) {
  if (!usable(buf, size)) return false;
  std::string path;
  const PlatformDialogOutcome outcome =
      platform_dialog_open_file(launcher_i18n_text("Select game file"), "", nullptr, 0, nullptr, &path);
  return chosen(outcome, path, buf, size);
}

bool launcher_pick_folder(const char *title, char *buf, size_t size) {
  if (!usable(buf, size)) return false;
  std::string path;
  return chosen(platform_dialog_folder(title_or(title, "Select folder"), "", &path), path, buf, size);
}

bool launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                             char *buf, size_t size) {
  if (!usable(buf, size)) return false;
  std::string path;
  // A negative count is passed on as 0.
  const PlatformDialogOutcome outcome =
      platform_dialog_save_file(title_or(title, "Save file"), "", patterns, count > 0 ? count : 0, description, &path);
  return chosen(outcome, path, buf, size);
}

int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                           char *buf, size_t size) {
  if (!usable(buf, size)) return -1;
  const char *caption = title_or(title, "Select file");
  // With null patterns or a count of 0 or less, the dialog gets no patterns to count and the check
  // after the choice is skipped, so any chosen file is accepted.
  const bool filtered = patterns && count > 0;
  std::string path;
  const PlatformDialogOutcome outcome =
      platform_dialog_open_file(caption, "", patterns, filtered ? count : 0, description, &path);
  // Tested before chosen(), which gives false for this outcome just as it does for a cancel.
  if (outcome == PlatformDialogOutcome::NoProgram) return -1;
  if (!chosen(outcome, path, buf, size)) return 0;
  // The check reads the stored text, so a truncated answer is judged as
  // what the caller receives.
  if (filtered && !picker_extension_accepted(buf, patterns, count)) {
    (s_message_box ? s_message_box : launcher_pickers_sdl_message_box)(
        caption, launcher_i18n_text("That file type is not allowed for this picker.\nPlease choose a file matching "
                                    "the filter (for PlayStation discs, select the .cue sheet)."));
    // The refused path is already in the buffer by now, so it has to be emptied again.
    buf[0] = 0;
    return 0;
  }
  return 1;
}

bool launcher_pick_file(const char *title, const char *const *patterns, int count, const char *description, char *buf,
                        size_t size) {
  return launcher_try_pick_file(title, patterns, count, description, buf, size) == 1;
}

void launcher_pickers_set_message_box(LauncherMessageBoxFn fn) { s_message_box = fn; }
