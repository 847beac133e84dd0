// For targets whose code reports every refused input on its own output:
// libFuzzer closes the target's standard output and error (-close_fd_mask=3)
// and keeps writing its own reports and the sanitizers' to a copy of the
// error stream, so a finding or a timeout still shows in the log.
#pragma once
#include <vector>

inline void fuzz_quiet_target_output(int *argc, char ***argv) {
  static std::vector<char *> args(*argv, *argv + *argc);
  static char quiet[] = "-close_fd_mask=3";
  args.push_back(quiet);
  args.push_back(nullptr);
  *argc = int(args.size()) - 1;
  *argv = args.data();
}
