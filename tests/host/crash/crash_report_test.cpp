// Crash handling and the post-mortem report through whole runs: an orderly
// exit, the crash drill's fatal stop, real faults and an abort, and a crash
// report that never finishes.
#include <gtest/gtest.h>

#include "tests/host/crash/diag_child.h"
#include "tests/support/test_support.h"

namespace {

using diag::Json;
using diag::Outcome;
using diag::Sandbox;
using diag::read_file;
namespace fs = std::filesystem;

// A missing key or a value of another kind gives a text naming the key, so a failed comparison
// says which member was absent.
std::string str(const Json &j, const char *key) {
  const Json *v = j.get(key);
  return v && v->kind == Json::String ? v->str : "<missing " + std::string(key) + ">";
}

// -1 stands for a missing or non-numeric member; the fixed values expected in this file are not
// negative, so it cannot match one of them.
double num(const Json &j, const char *key) {
  const Json *v = j.get(key);
  return v && v->kind == Json::Number ? v->num : -1;
}

// A missing array gives an empty list, which then fails the comparison of contents or size.
std::vector<double> numbers(const Json *arr) {
  std::vector<double> out;
  if (arr)
    for (const Json &v : arr->arr) out.push_back(v.num);
  return out;
}

// The message must match exactly. A report without breadcrumbs counts as not having it.
bool has_breadcrumb(const Json &report, const std::string &msg) {
  const Json *bc = report.get("breadcrumbs");
  const Json *events = bc ? bc->get("events") : nullptr;
  if (!events) return false;
  for (const Json &e : events->arr)
    if (str(e, "msg") == msg) return true;
  return false;
}

// Members every report carries, in file order, with the guest state that the
// driver left behind.
void expect_common(const Json &r) {
  const std::vector<std::string> order = {"reason", "timestamp", "build", "os", "sdl", "modules", "breadcrumbs",
                                          "seh", "status", "cpu", "wram", "zazuro_stack", "stack_balance",
                                          "unresolved_abandons", "dispatch_log", "execution_share", "trace_recent",
                                          "dbpb_recent", "scoped_tripwire", "px_tripwire", "threads"};
  const std::vector<std::string> keys = r.keys();
  // Walks the keys once and moves on when the next expected name turns up. Extra members in
  // between are allowed, but a missing or misplaced one stops at, and order[at] names it. The
  // message is evaluated on failure alone, when at is still a valid index.
  size_t at = 0;
  for (const std::string &k : keys)
    if (at < order.size() && k == order[at]) at++;
  EXPECT_EQ(at, order.size()) << "members missing or out of order; stopped before " << order[at];
  EXPECT_EQ(keys.back(), "threads");
  EXPECT_TRUE(std::regex_match(str(r, "timestamp"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  const Json &build = *r.get("build");
  EXPECT_EQ(str(build, "game"), "Diag Game");
  EXPECT_EQ(str(build, "version"), "1.2.3");
  const Json &cpu = *r.get("cpu");
  EXPECT_EQ(num(cpu, "A"), 0x1234);
  EXPECT_EQ(num(cpu, "X"), 0x42);
  EXPECT_EQ(num(cpu, "DB"), 0x7E);
  const Json &wram = *r.get("wram");
  EXPECT_EQ(numbers(wram.get("GameMode_0100")),
            (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(numbers(wram.get("init_sig_7F8000")), (std::vector<double>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(numbers(wram.get("DP_0080")).size(), 32u);
  const Json &stack = *r.get("zazuro_stack");
  EXPECT_EQ(num(stack, "top"), 2);
  ASSERT_EQ(stack.get("frames")->arr.size(), 2u);
  // Frames are listed innermost first, and top is the depth. The text log checked further down
  // prints the same order but numbers the frames from the outermost, [1] before [0].
  EXPECT_EQ(stack.get("frames")->arr[0].str, "FuncInner");
  EXPECT_EQ(stack.get("frames")->arr[1].str, "FuncOuter");
  EXPECT_TRUE(has_breadcrumb(r, "host_report: Diag Game 1.2.3"));
  // Every thread is listed by id and name; the mirror thread is one of them.
  bool mirror = false, main_thread = false;
  for (const Json &t : r.get("threads")->arr) {
    mirror |= str(t, "name") == "log-mirror";
    // Linux limits a thread name to 15 characters, so host_diag_driver appears without its last
    // letter.
    main_thread |= str(t, "name") == "host_diag_drive" && !t.get("frames")->arr.empty();
  }
  EXPECT_TRUE(mirror);
  EXPECT_TRUE(main_thread);
}

TEST(CrashReport, AnOrderlyExitWritesAnAtexitReportWithoutCopies) {
  Sandbox box;
  const Outcome o = box.run({"clean"});
  EXPECT_EQ(o.code, 0);
  Json r;
  ASSERT_TRUE(box.report(&r)) << read_file(box.root() / "last_run_report.json");
  expect_common(r);
  EXPECT_EQ(str(r, "reason"), "atexit");
  // seh is present with a JSON null, whereas fatal must be absent altogether: get returns a
  // pointer for the first and nullptr for the second.
  EXPECT_EQ(r.get("seh")->kind, Json::Null);
  EXPECT_EQ(r.get("fatal"), nullptr);
  EXPECT_TRUE(box.logs_named("crash").empty());
}

TEST(CrashReport, TheDrillFiresOnThe120thPassAndDieKeepsAFatalReport) {
  struct Row {
    const char *passes;
    int code;
  };
  // One pass short of the threshold, then exactly on it.
  for (const Row row : {Row{"119", 0}, Row{"120", 1}}) {
    SCOPED_TRACE(row.passes);
    Sandbox box;
    box.env("KESTRUNE_CRASH_TEST", "die");
    const Outcome o = box.run({"drill", row.passes});
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.code, row.code);
    Json r;
    ASSERT_TRUE(box.report(&r));
    expect_common(r);
    // The fatal stop also ends through the atexit report, so reason is the same in both rows and
    // the fatal member tells them apart.
    EXPECT_EQ(str(r, "reason"), "atexit");
    if (row.code == 0) {
      EXPECT_EQ(r.get("fatal"), nullptr);
      EXPECT_TRUE(box.logs_named("crash_report_").empty());
      continue;
    }
    EXPECT_EQ(str(r, "fatal"), "KESTRUNE_CRASH_TEST=die drill");
    EXPECT_TRUE(has_breadcrumb(r, "KESTRUNE_CRASH_TEST firing (mode=die)"));
    EXPECT_TRUE(has_breadcrumb(r, "FATAL: KESTRUNE_CRASH_TEST=die drill"));
    const auto copies = box.logs_named("crash_report_");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::regex_match(copies[0].filename().string(), std::regex(R"(crash_report_\d{8}_\d{6}\.json)")));
    // The preserved copy must equal the last report byte for byte.
    EXPECT_EQ(read_file(copies[0]), read_file(box.root() / "last_run_report.json"));
    const std::string log = read_file(box.logs() / "drevik-zazuro.log");
    EXPECT_NE(log.find("Error: KESTRUNE_CRASH_TEST=die drill\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[post_mortem] crash report preserved: " + copies[0].string()), std::string::npos);
    EXPECT_FALSE(fs::exists(box.logs() / "session-active.flag"));
  }
}

TEST(CrashReport, FatalSignalsLeaveAReportCrashCopiesAndNoMarker) {
  struct Row {
    const char *mode;
    const char *drill;  // KESTRUNE_CRASH_TEST, or empty
    // Shell-style status of 128 plus the signal number: 128 + 11 = 139 for SIGSEGV and 128 + 6 =
    // 134 for SIGABRT. The child exits with this code itself instead of being ended by the signal,
    // which is why exited is asserted below.
    int status;
    const char *reason;
    const char *copy_name;
  };
  const Row rows[] = {
      {"segv", "", 139, "seh", "SIGSEGV"},
      {"overflow", "", 139, "seh", "SIGSEGV"},  // only reachable on the alternate stack
      {"drill", "fault", 139, "seh", "SIGSEGV"},
      {"abort", "", 134, "signal", "SIGABRT"},
  };
  for (const Row &row : rows) {
#if KESTRUNE_TSAN
    // The thread checker's own signal wrapper cannot run once the stack has
    // overflowed (it hangs or dies before the handler), so that row needs an
    // unchecked build.
    if (std::string(row.mode) == "overflow") continue;
#endif
    SCOPED_TRACE(std::string(row.mode) + " " + row.drill);
    Sandbox box;
    // An empty value removes the variable from the child, so rows without a drill run with it
    // unset.
    box.env("KESTRUNE_CRASH_TEST", row.drill);
    // 130 lies beyond the 120th pass, on which the drill fires.
    const Outcome o = box.run({row.mode, "130"});
    ASSERT_TRUE(o.exited) << "signal " << o.signal;
    EXPECT_EQ(o.code, row.status);
    Json r;
    ASSERT_TRUE(box.report(&r)) << read_file(box.root() / "last_run_report.json");
    expect_common(r);
    EXPECT_EQ(str(r, "reason"), row.reason);
    const Json *seh = r.get("seh");
    if (std::string(row.reason) == "seh") {
      ASSERT_EQ(seh->kind, Json::Object);
      EXPECT_EQ(num(*seh, "code"), 11);
      EXPECT_EQ(str(*seh, "last_zazuro_func"), "FuncInner");
      EXPECT_EQ(str(*seh, "access"), "write");
      if (std::string(row.mode) == "segv") {
        // The driver names the page it writes to in a breadcrumb.
        std::string page;
        // rfind at position 0 tests for a prefix. The prefix is 20 characters long, so substr(20)
        // leaves just the address.
        for (const Json &e : r.get("breadcrumbs")->get("events")->arr)
          if (str(e, "msg").rfind("driver: faulting at ", 0) == 0) page = str(e, "msg").substr(20);
        ASSERT_FALSE(page.empty());
        EXPECT_EQ(num(*seh, "fault_addr"), std::stod(page));
      }
      // The faulting thread's walk starts at the faulting instruction.
      bool found = false;
      for (const Json &t : r.get("threads")->arr) {
        // The faulting thread is recognised by its instruction pointer. Its first frame must be
        // that same address, so the walk begins at the fault and not inside the signal handler.
        // The walk is limited to 24 frames.
        if (num(t, "rip") != num(*seh, "address")) continue;
        found = true;
        ASSERT_FALSE(t.get("frames")->arr.empty());
        EXPECT_EQ(num(t.get("frames")->arr[0], "pc"), num(*seh, "address"));
        EXPECT_LE(t.get("frames")->arr.size(), 24u);
      }
      EXPECT_TRUE(found);
    } else {
      EXPECT_EQ(seh->kind, Json::Null);
    }
    if (*row.drill) {
      EXPECT_TRUE(has_breadcrumb(r, "KESTRUNE_CRASH_TEST firing (mode=fault)"));
    }
    // The run log's crash copies.
    const std::string latest = read_file(box.logs() / "crash-latest.log");
    EXPECT_NE(latest.find(std::string("==== CRASH (") + row.copy_name + "): copied to " + box.logs().string() +
                          "/crash-latest.log ===="),
              std::string::npos)
        << latest;
    EXPECT_NE(latest.find("  CpuState: A=1234 X=0042 Y=0000 S=0000 D=0000 DB=7E PB=00 P=00 m=0 x=0 e=0\n"),
              std::string::npos);
    EXPECT_NE(latest.find("Zazuro call stack (2 deep):\n  [1] FuncInner\n  [0] FuncOuter\n"), std::string::npos);
    // The digit after the hyphen leaves out crash-latest.log and crash-latest-report.json, and the
    // hyphen itself leaves out the crash_report_ copies, which are counted separately.
    EXPECT_EQ(box.logs_named("crash-2").size(), 1u);
    EXPECT_EQ(read_file(box.logs() / "crash-latest-report.json"), read_file(box.root() / "last_run_report.json"));
    EXPECT_EQ(box.logs_named("crash_report_").size(), 1u);
    EXPECT_FALSE(fs::exists(box.logs() / "session-active.flag"));
    // The console saw the crash through the mirror's last drain.
    EXPECT_NE(o.console.find("*** CRASH (signal "), std::string::npos);
  }
}

TEST(CrashReport, AReportThatNeverFinishesEndsWithinTheTimeLimit) {
  Sandbox box;
  const auto t0 = std::chrono::steady_clock::now();
  // The 40 seconds lie well above the expected end, so the child has to stop by itself rather than
  // be killed by wait.
  const Outcome o = box.run({"stall"}, 40);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_FALSE(o.timed_out);
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.code, 139);
  // The lower bound shows that the report really ran until its time limit; the upper one that the
  // limit was enforced. The status is still that of the fault, 128 + 11.
  EXPECT_GE(took, 9.0);
  EXPECT_LT(took, 20.0);
  EXPECT_NE(read_file(box.logs() / "drevik-zazuro.log").find("crash report ran out of time"), std::string::npos);
}

}  // namespace
