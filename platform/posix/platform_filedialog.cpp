#include "platform/posix/platform_filedialog.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

enum class Run { NotInstalled, Cancelled, Chosen };

// Runs the program with its standard output on a pipe and collects it.
Run run_dialog(const std::vector<std::string> &args, std::string *answer) {
  int fds[2];
  if (pipe(fds) != 0) return Run::Cancelled;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    return Run::NotInstalled;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      answer->append(buf, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return Run::Cancelled;
  // A shell's "command not found" when the spawn could not tell.
  if (WEXITSTATUS(status) == 127) return Run::NotInstalled;
  return WEXITSTATUS(status) == 0 ? Run::Chosen : Run::Cancelled;
}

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
  if (run_dialog({"zenity", "--warning", "--no-markup", "--title=" + caption, "--text=" + body}, &answer) ==
      Run::NotInstalled)
    run_dialog({"kdialog", "--title", caption, "--sorry", body}, &answer);
}

bool platform_open_file_dialog(const char *title, const PlatformFileFilter *filters, int count, char *out,
                               size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  const std::string caption = title ? title : "";
  std::vector<std::string> zenity = {"zenity", "--file-selection", "--title=" + caption};
  std::string kfilter;
  for (int i = 0; filters && i < count; i++) {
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
  if (answer.empty() || answer.size() + 1 > size || stat(answer.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  std::memcpy(out, answer.c_str(), answer.size() + 1);
  return true;
}
