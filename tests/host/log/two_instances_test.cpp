// Two runs of the game program in one folder: a second instance started
// while the first is live writes a log of its own and leaves the first's log,
// the previous run's copy and the unclean-exit marker alone; a run whose
// console is the folder's run log (the in-game launcher's restart hands its
// streams on that way) waits for the holder and does not copy the log into
// itself.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path.string());
  return std::string(b.begin(), b.end());
}

bool eventually(const std::function<bool()> &cond, double seconds = 30) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

// Banner lines: one per run that wrote into the text.
int banners(const std::string &log) {
  int n = 0;
  for (size_t at = 0; (at = log.find("==== ", at)) != std::string::npos; at += 5)
    if ((at == 0 || log[at - 1] == '\n') && log.compare(at, 12, "==== CRASH (") != 0) n++;
  return n;
}

// A log for a failure message: a runaway one is cut.
std::string shown(const std::string &log) {
  if (log.size() <= 4096) return log;
  return log.substr(0, 4096) + "\n... (" + std::to_string(log.size()) + " bytes)";
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A copy of the game program in a folder of its own, so that its logs start
// from nothing, and its runs on SDL's dummy drivers with the run log on.
class Folder {
 public:
  Folder() {
    dir_ = testsupport::make_temp_dir();
    program_ = dir_ / fs::path(KESTRUNE_GAME).filename();
    fs::copy_file(KESTRUNE_GAME, program_);
  }
  // A test that stops early does not leave its runs behind.
  ~Folder() {
    for (const pid_t pid : live_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  fs::path log(const std::string &name) const { return dir_ / "logs" / name; }
  fs::path at(const std::string &name) const { return dir_ / name; }

  // Starts a run of `frames` frames whose console (both streams) appends to
  // the file `console`.
  pid_t start(int frames, const fs::path &console) {
    const std::string program = program_.string(), rom = testsupport::rom_path("boot_lorom");
    const std::string count = std::to_string(frames), out = console.string(), dir = dir_.string();
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd < 0 || chdir(dir.c_str()) != 0) _exit(120);
      dup2(fd, 1);
      dup2(fd, 2);
      // A log that is copied into itself would fill the disk; past the cap
      // the run ends by SIGXFSZ instead.
      const rlimit cap{64u << 20, 64u << 20};
      setrlimit(RLIMIT_FSIZE, &cap);
      unsetenv("KESTRUNE_LOG_FILE");
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      execl(program.c_str(), program.c_str(), "--rom", rom.c_str(), "--exit-at-frame", count.c_str(),
            static_cast<char *>(nullptr));
      _exit(121);
    }
    live_.push_back(pid);
    return pid;
  }
  // The exit status, or -1 for a run that did not end by itself in time
  // (it is killed) or ended by a signal.
  int finish(pid_t pid, double seconds = 60) {
    live_.erase(std::remove(live_.begin(), live_.end(), pid), live_.end());
    int status = 0;
    if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static bool running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
  }
  int run(int frames, const fs::path &console) { return finish(start(frames, console)); }
  // Waits until a new run has started its main loop, writing into `log`
  // (which held `old` before it).
  static bool in_main_loop(const fs::path &log, const std::string &old) {
    return eventually([&] {
      const std::string text = read_text(log);
      return text != old && has(text, "entering main loop");
    });
  }

 private:
  fs::path dir_, program_;
  std::vector<pid_t> live_;
};

TEST(RunLog, ASecondInstanceLogsApartAndLeavesTheLiveSessionAlone) {
  Folder f;
  const fs::path main_log = f.log("drevik-zazuro.log"), own_log = f.log("drevik-zazuro.2.log");
  ASSERT_EQ(f.run(10, f.at("before.txt")), 0);
  const std::string before = read_text(main_log);
  ASSERT_TRUE(has(before, "ran 10 frames")) << before;

  const pid_t first = f.start(480, f.at("first.txt"));
  ASSERT_TRUE(Folder::in_main_loop(main_log, before));
  const std::string first_so_far = read_text(main_log);
  ASSERT_EQ(read_text(f.log("previous-session.log")), before);

  ASSERT_EQ(f.run(30, f.at("second.txt")), 0);
  ASSERT_TRUE(Folder::running(first)) << "the first run ended before the second: nothing was shared";

  // The second said where it went, on its console and in its own log.
  const std::string said = "[log] " + main_log.string() + " is held by another running instance; this run logs to " +
                           own_log.string() + "\n";
  EXPECT_TRUE(has(read_text(f.at("second.txt")), said)) << shown(read_text(f.at("second.txt")));
  const std::string second_log = read_text(own_log);
  EXPECT_EQ(banners(second_log), 1) << shown(second_log);
  EXPECT_TRUE(has(second_log, said)) << shown(second_log);
  EXPECT_TRUE(has(second_log, "ran 30 frames")) << shown(second_log);

  // The first's log was neither emptied, nor kept as the previous run's, nor
  // written into by the second.
  const std::string live = read_text(main_log);
  EXPECT_EQ(live.compare(0, first_so_far.size(), first_so_far), 0) << shown(live);
  EXPECT_EQ(banners(live), 1) << shown(live);
  EXPECT_FALSE(has(live, "ran 30 frames")) << shown(live);
  EXPECT_FALSE(has(live, "held by another")) << shown(live);
  EXPECT_EQ(read_text(f.log("previous-session.log")), before);
  // Nothing calls the live session unclean, and its marker is still there.
  EXPECT_FALSE(fs::exists(f.log("unclean-previous.log")));
  EXPECT_TRUE(fs::exists(f.log("session-active.flag")));

  ASSERT_EQ(f.finish(first), 0);
  const std::string first_log = read_text(main_log);
  EXPECT_TRUE(has(first_log, "ran 480 frames")) << shown(first_log);
  EXPECT_FALSE(has(first_log, "ran 30 frames")) << shown(first_log);
  EXPECT_FALSE(fs::exists(f.log("session-active.flag")));

  // Once the first is gone the folder's log is free again for the next run,
  // which keeps the first's as the previous one and finds nothing unclean.
  ASSERT_EQ(f.run(10, f.at("third.txt")), 0);
  EXPECT_FALSE(has(read_text(f.at("third.txt")), "held by another"));
  EXPECT_EQ(read_text(f.log("previous-session.log")), first_log);
  EXPECT_TRUE(has(read_text(main_log), "ran 10 frames"));
  EXPECT_FALSE(fs::exists(f.log("unclean-previous.log")));
  EXPECT_EQ(read_text(own_log), second_log) << "only a run that finds the folder's log held writes a numbered one";
}

TEST(RunLog, ARunWhoseConsoleIsTheRunLogTakesItOverWithoutCopyingItIntoItself) {
  struct Case {
    const char *name;
    int holder_frames;  // a live run holding the log when the second starts; 0 for none
  } cases[] = {{"alone", 0}, {"started while its holder ends", 150}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    const fs::path main_log = f.log("drevik-zazuro.log");
    ASSERT_EQ(f.run(10, f.at("before.txt")), 0);
    const std::string before = read_text(main_log);
    pid_t holder = -1;
    if (c.holder_frames) {
      holder = f.start(c.holder_frames, f.at("holder.txt"));
      ASSERT_TRUE(Folder::in_main_loop(main_log, before));
    }
    // The console appends to the very log the run is going to write.
    EXPECT_EQ(f.run(30, main_log), 0) << "a log copied into itself grows until the run is killed";
    const std::string previous = read_text(f.log("previous-session.log"));
    if (c.holder_frames) {
      EXPECT_EQ(f.finish(holder), 0);
      EXPECT_TRUE(has(previous, "ran " + std::to_string(c.holder_frames) + " frames")) << shown(previous);
    } else {
      // What the program prints before its log opens lands on its console,
      // the old log, and stays with it.
      EXPECT_EQ(previous.compare(0, before.size(), before), 0) << shown(previous);
    }
    EXPECT_EQ(banners(previous), 1) << shown(previous);
    EXPECT_FALSE(has(previous, "ran 30 frames")) << "the previous run's log got the next run's lines";
    const std::string log = read_text(main_log);
    EXPECT_LT(log.size(), 64u * 1024u);
    EXPECT_EQ(banners(log), 1) << shown(log);
    EXPECT_TRUE(has(log, "ran 30 frames")) << shown(log);
    EXPECT_FALSE(has(log, "held by another")) << shown(log);
    EXPECT_FALSE(fs::exists(f.log("drevik-zazuro.2.log")));
    EXPECT_FALSE(fs::exists(f.log("unclean-previous.log")));
    EXPECT_FALSE(fs::exists(f.log("session-active.flag")));
  }
}

}  // namespace
