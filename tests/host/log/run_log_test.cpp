// The run log through whole runs of a program that starts up as the entry
// point does: banner, console mirror, previous-run copy, unclean-exit marker,
// the switch that turns it off, and the fallback folder.
#include <gtest/gtest.h>

#include <regex>

#include "tests/host/crash/diag_child.h"

namespace {

using diag::Outcome;
using diag::Sandbox;
using diag::read_file;
namespace fs = std::filesystem;

// Each test makes a Sandbox, runs a child program in it with a scenario word such as "clean" or
// "hang", and compares the console text and the files left in the log folder with what is
// expected. Outcome tells how the child ended: by an exit code or by a signal. Runs in one sandbox
// affect each other only through files, so the order of runs matters, and a log has to be read
// before the next run replaces it. The constant is the full text expected in unclean-previous.log,
// compared by equality.
constexpr const char *kUnclean =
    "The previous session did not end cleanly (a crash, a hang, or the\n"
    "game was closed by force). Its log is previous-session.log.\n";

// Polls every 10 ms on the steady clock, which wall clock changes do not move. The last call after
// the loop catches a condition that came true during the final sleep, and gives one check even
// with a limit of 0 seconds.
bool eventually(const std::function<bool()> &cond, double seconds = 10) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

TEST(RunLog, CleanRunsStartWithTheBannerMirrorAndKeepThePreviousLog) {
  Sandbox box;
  const Outcome first = box.run({"clean"});
  ASSERT_TRUE(first.exited);
  EXPECT_EQ(first.code, 0);
  const fs::path log = box.logs() / "drevik-zazuro.log";
  const std::string text = read_file(log);
  // Only the shape of the date and time is fixed, since the values change per run. The pattern
  // stops before the folder, which is then searched for as plain text because a path may hold
  // characters special to a regex.
  const std::regex banner(R"(^==== Diag Game \| build 1\.2\.3 \| Linux \| \d{4}-\d\d-\d\d \d\d:\d\d:\d\d ====\nlogs: )");
  EXPECT_TRUE(std::regex_search(text, banner)) << text;
  EXPECT_NE(text.find("logs: " + box.logs().string() + "\n"), std::string::npos) << text;
  // The first breadcrumb sets the time base; standard output lands here too.
  EXPECT_NE(text.find("[host +0.000s] host_report: Diag Game 1.2.3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("driver: standard output reaches the log\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] driver: clean exit\n"), std::string::npos) << text;
  // The mirror copied all of it back to the console the run started from.
  EXPECT_EQ(first.console, text);
  // A clean end takes the marker away, and a first run has no earlier log to keep or report.
  EXPECT_FALSE(fs::exists(box.logs() / "session-active.flag"));
  EXPECT_FALSE(fs::exists(box.logs() / "unclean-previous.log"));
  EXPECT_FALSE(fs::exists(box.logs() / "previous-session.log"));

  const Outcome second = box.run({"clean"});
  ASSERT_TRUE(second.exited);
  EXPECT_EQ(second.code, 0);
  EXPECT_EQ(read_file(box.logs() / "previous-session.log"), text);
  EXPECT_FALSE(fs::exists(box.logs() / "unclean-previous.log"));
  EXPECT_FALSE(fs::exists(box.logs() / "session-active.flag"));
  EXPECT_TRUE(box.logs_named("crash").empty());
}

TEST(RunLog, ARunKilledFromOutsideIsReportedByTheNextRun) {
  Sandbox box;
  // The child never ends by itself in this scenario, so it is started without waiting and
  // collected by wait() after the kill.
  const pid_t pid = box.start({"hang"});
  ASSERT_GT(pid, 0);
  const fs::path log = box.logs() / "drevik-zazuro.log";
  // Seeing this line proves that the child has opened its log; a kill sent earlier could land
  // before there is anything for the next run to find.
  ASSERT_TRUE(eventually([&] { return read_file(log).find("driver: looping") != std::string::npos; }));
  EXPECT_TRUE(fs::exists(box.logs() / "session-active.flag"));
  // SIGKILL cannot be caught, so the child gets no chance to remove its marker.
  kill(pid, SIGKILL);
  const Outcome killed = box.wait(pid);
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_TRUE(fs::exists(box.logs() / "session-active.flag"));
  // Taken once the child is dead and before the next run starts, so the text is final and still
  // under its first name.
  const std::string killed_log = read_file(log);

  const Outcome next = box.run({"clean"});
  ASSERT_TRUE(next.exited);
  EXPECT_EQ(next.code, 0);
  EXPECT_EQ(read_file(box.logs() / "unclean-previous.log"), kUnclean);
  EXPECT_EQ(read_file(box.logs() / "previous-session.log"), killed_log);
  EXPECT_NE(killed_log.find("driver: looping"), std::string::npos);
  EXPECT_FALSE(fs::exists(box.logs() / "session-active.flag"));
}

TEST(RunLog, SwitchedOffLeavesOutputOnTheConsoleAndCreatesNothing) {
  Sandbox box;
  box.env("KESTRUNE_LOG_FILE", "0");
  const Outcome o = box.run({"clean"});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.code, 0);
  EXPECT_FALSE(fs::exists(box.logs()));
  EXPECT_NE(o.console.find("[host +0.000s] host_report: Diag Game 1.2.3\n"), std::string::npos) << o.console;
  EXPECT_NE(o.console.find("driver: standard output reaches the log\n"), std::string::npos);
  EXPECT_EQ(o.console.find("===="), std::string::npos) << "no banner without a log";
}

TEST(RunLog, OnlyAnExactZeroTurnsItOff) {
  // "00" is zero as a number and the words mean "off" to a reader, yet all three leave the log on.
  // Each value gets its own sandbox, so a log left by one cannot satisfy the check for another.
  for (const char *value : {"00", "false", "no"}) {
    SCOPED_TRACE(value);
    Sandbox box;
    box.env("KESTRUNE_LOG_FILE", value);
    const Outcome o = box.run({"clean"});
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(fs::exists(box.logs() / "drevik-zazuro.log"));
  }
}

TEST(RunLog, AnUnwritableFolderBesideTheProgramMovesTheLogToTheUserFolder) {
  Sandbox box;
  // A plain file named "logs" defeats the folder even for the superuser.
  { std::ofstream(box.logs()) << "not a folder"; }
  // The user data folder is pointed into the sandbox, which keeps the fallback log out of the real
  // one.
  const fs::path home = box.root() / "data-home";
  box.env("XDG_DATA_HOME", home.string());
  const Outcome o = box.run({"clean"});
  EXPECT_EQ(o.code, 0);
  const fs::path moved = home / "drevik-zazuro" / "Diag Game" / "logs";
  const std::string text = read_file(moved / "drevik-zazuro.log");
  // Searching backwards from position 0 can match only at the very start, so this is a "starts
  // with" check.
  EXPECT_EQ(text.rfind("==== Diag Game | build 1.2.3 | Linux | ", 0), 0u) << text;
  EXPECT_NE(text.find("logs: " + moved.string() + "\n"), std::string::npos) << text;
  EXPECT_EQ(read_file(box.logs()), "not a folder");
}

TEST(RunLog, AClosedConsoleDoesNotEndTheRun) {
  Sandbox box;
  const Outcome o = box.wait(box.start({"clean", "50"}, /*closed_console=*/true));
  EXPECT_TRUE(o.exited) << "ended by signal " << o.signal;
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(read_file(box.logs() / "drevik-zazuro.log").find("driver: clean exit"), std::string::npos);
}

}  // namespace
