/*
 * Shows file pickers and a warning box by running zenity, or kdialog when zenity cannot be run,
 * and reading the chosen path from the program's standard output. Each entry point builds an
 * argument list per program, since their options and filter syntax differ, and passes it to
 * run_dialog, which reduces the child's result to one of three outcomes. The open, folder and save
 * pickers share run_picker; platform_open_file_dialog builds its own lists and also checks that
 * the answer is a regular file. Calls block until the dialog closes.
 */
#include "platform/posix/platform_filedialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/platform_spawn.h"

namespace {

// NotInstalled is the one outcome that makes a caller try the other program.
enum class Run { NotInstalled, Cancelled, Chosen };

// Runs the program with its standard output collected.
Run run_dialog(const std::vector<std::string> &args, std::string *answer) {
  PlatformSpawnOptions options;
  options.capture_output = true;
  PlatformSpawnResult result;
  const bool ran = platform_spawn(args, options, &result);
  *answer = result.output;
  // platform_spawn sets not_found for an exit code of 127 too, so a wrapper that could not start
  // the real program also leads to the fallback.
  if (result.not_found) return Run::NotInstalled;
  // A non-zero exit, a signal or a failed start for lack of memory all end up as Cancelled, so no
  // second dialog opens after them.
  return ran && result.exit_code == 0 ? Run::Chosen : Run::Cancelled;
}

// Turns "*.sfc;*.smc" into "*.sfc *.smc", the separator used in both programs' filters; null gives
// an empty string.
std::string spaced(const char *patterns) {
  std::string s = patterns ? patterns : "";
  for (char &c : s)
    if (c == ';') c = ' ';
  return s;
}

}  // namespace

void platform_warning_box(const char *title, const char *text) {
  const std::string caption = title ? title : "", body = text ? text : "";
  std::string answer;
  // The exit code of the box is ignored: only a zenity that could not be run brings up kdialog, so
  // the user does not see the warning twice.
  if (run_dialog({"zenity", "--warning", "--no-markup", "--title=" + caption, "--text=" + body}, &answer) ==
      Run::NotInstalled)
    run_dialog({"kdialog", "--title", caption, "--sorry", body}, &answer);
}

bool platform_open_file_dialog(const char *title, const PlatformFileFilter *filters, int count, char *out,
                               size_t size) {
  if (!out || size == 0) return false;
  // From here on, a false return leaves an empty string in the caller's buffer.
  out[0] = 0;
  const std::string caption = title ? title : "";
  std::vector<std::string> zenity = {"zenity", "--file-selection", "--title=" + caption};
  std::string kfilter;
  for (int i = 0; filters && i < count; i++) {
    // The two filter forms are mirrored: zenity takes "name | globs" in one argument per filter,
    // kdialog takes "globs|name" with all filters in one argument, split by newlines.
    zenity.push_back("--file-filter=" + std::string(filters[i].name ? filters[i].name : "") + " | " +
                     spaced(filters[i].patterns));
    if (!kfilter.empty()) kfilter += "\n";
    kfilter += spaced(filters[i].patterns) + "|" + (filters[i].name ? filters[i].name : "");
  }
  std::vector<std::string> kdialog = {"kdialog", "--title", caption, "--getopenfilename", ".", kfilter};

  std::string answer;
  Run r = run_dialog(zenity, &answer);
  if (r == Run::NotInstalled) {
    answer.clear();
    r = run_dialog(kdialog, &answer);
  }
  if (r != Run::Chosen) return false;
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  struct stat st;
  // The size test counts the terminator, so an answer of 259 characters needs a buffer of 260. The
  // path must fit whole; it is never cut.
  if (answer.empty() || answer.size() + 1 > size || stat(answer.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  std::memcpy(out, answer.c_str(), answer.size() + 1);
  return true;
}

namespace {

enum class DialogKind { Open, Folder, Save };

// Zenity reads a start folder only when it is absolute, and a '/' at the
// end marks it as a folder rather than a file to preselect.
std::string absolute_folder(const std::string &start) {
  std::string dir = start;
  if (dir.empty() || dir[0] != '/') {
    char cwd[4096];
    const std::string here = getcwd(cwd, sizeof cwd) ? cwd : ".";
    // With a working directory of /home/u, "roms" becomes "/home/u/roms", and "." or an empty
    // start becomes "/home/u". The slash is added below.
    dir = dir.empty() || dir == "." ? here : here + "/" + dir;
  }
  if (dir.back() != '/') dir += '/';
  return dir;
}

// GTK matches file-filter globs by case, but the picker's check that
// follows does not: "*.sfc" becomes "*.[sS][fF][cC]" so that GAME.SFC is
// listed in zenity's dialog too.
std::string case_blind_glob(const std::string &glob) {
  std::string out;
  for (char c : glob) {
    // The cast matters because tolower and toupper are undefined for negative values, which bytes
    // of UTF-8 text can have where char is signed.
    const char lo = char(std::tolower(static_cast<unsigned char>(c))), up = char(std::toupper(static_cast<unsigned char>(c)));
    if (lo != up) {
      out += '[';
      out += lo;
      out += up;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

PlatformDialogOutcome run_picker(DialogKind kind, const char *title, const char *start,
                                 const char *const *patterns, int count, const char *description,
                                 std::string *path) {
  std::string answer;
  if (path) path->clear();
  const std::string caption = title ? title : "", folder = start && *start ? start : ".";
  std::string globs, gtk_globs;
  for (int i = 0; patterns && i < count; i++) {
    if (!patterns[i] || !patterns[i][0]) continue;
    // Both lists grow in step: globs keeps the caller's spelling for kdialog and the label, while
    // gtk_globs holds the bracketed form for zenity alone.
    if (!globs.empty()) globs += ' ', gtk_globs += ' ';
    globs += patterns[i];
    gtk_globs += case_blind_glob(patterns[i]);
  }
  const std::string label = description && *description ? description : globs;

  std::vector<std::string> zenity = {"zenity", "--file-selection", "--title=" + caption};
  if (kind == DialogKind::Folder) zenity.push_back("--directory");
  if (kind == DialogKind::Save) {
    zenity.push_back("--save");
    zenity.push_back("--confirm-overwrite");
  }
  zenity.push_back("--filename=" + absolute_folder(folder));
  // A folder picker gets no filter, and neither does a pattern list whose entries were all null or
  // empty.
  if (kind != DialogKind::Folder && !globs.empty()) zenity.push_back("--file-filter=" + label + " | " + gtk_globs);

  const char *option = kind == DialogKind::Open   ? "--getopenfilename"
                       : kind == DialogKind::Save ? "--getsavefilename"
                                                  : "--getexistingdirectory";
  // kdialog takes the folder as a plain argument: one that starts with '-'
  // would read as an option.
  std::vector<std::string> kdialog = {"kdialog", "--title", caption, option, platform_path_argument(folder)};
  if (kind != DialogKind::Folder && !globs.empty()) kdialog.push_back(globs + "|" + label);

  Run r = run_dialog(zenity, &answer);
  // Cancelling in zenity is a final answer; kdialog runs only if zenity could not.
  if (r == Run::NotInstalled) r = run_dialog(kdialog, &answer);
  if (r == Run::NotInstalled) return PlatformDialogOutcome::NoProgram;
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  // A successful exit with nothing printed counts as cancelled, so Chosen always comes with a
  // non-empty path.
  if (r != Run::Chosen || answer.empty()) return PlatformDialogOutcome::Cancelled;
  if (path) *path = answer;
  return PlatformDialogOutcome::Chosen;
}

}  // namespace

bool platform_dialog_program_available() {
  return platform_program_on_path("zenity") || platform_program_on_path("kdialog");
}

PlatformDialogOutcome platform_dialog_open_file(const char *title, const char *start, const char *const *patterns,
                                                int count, const char *description, std::string *path) {
  return run_picker(DialogKind::Open, title, start, patterns, count, description, path);
}

PlatformDialogOutcome platform_dialog_folder(const char *title, const char *start, std::string *path) {
  return run_picker(DialogKind::Folder, title, start, nullptr, 0, nullptr, path);
}

PlatformDialogOutcome platform_dialog_save_file(const char *title, const char *start, const char *const *patterns,
                                                int count, const char *description, std::string *path) {
  return run_picker(DialogKind::Save, title, start, patterns, count, description, path);
}
