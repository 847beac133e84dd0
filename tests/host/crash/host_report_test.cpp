// The report's building blocks in process: the escaping rule, the civil-time
// stamps, and the breadcrumb ring as the environment block shows it.
#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <regex>
#include <set>
#include <thread>
#include <string>

#include "host/crash/host_report.h"
#include "host/crash/safe_out.h"
#include "tests/host/crash/diag_child.h"

namespace {

// The buffer is exactly capacity bytes, and the returned length must index a terminating zero, so
// it stays below capacity. Building the result from that length makes the comparisons cover the
// length as well as the text.
std::string escape(const std::string &in, size_t capacity) {
  std::vector<char> out(capacity);
  const size_t n = json_escape(in.c_str(), out.data(), capacity);
  EXPECT_EQ(out[n], 0);
  return std::string(out.data(), n);
}

TEST(ReportEscape, FollowsTheOneRuleAndCutsBeforeTheLastSixBytes) {
  struct Row {
    std::string in;
    size_t capacity;
    std::string out;
  };
  const Row rows[] = {
      {"a\tb\"c\x01", 64, "a\\tb\\\"c\\u0001"},
      {"line\r\nback\\slash", 64, "line\\r\\nback\\\\slash"},
      {"\x1f\x7f", 64, "\\u001f\x7f"},
      {"caf\xc3\xa9", 64, "caf\xc3\xa9"},  // UTF-8 passes unchanged
      {std::string(20, 'a'), 16, std::string(10, 'a')},
      // At 9 bytes the escaper may still start a six-byte escape.
      {std::string(9, 'a') + "\x01" + "zz", 16, std::string(9, 'a') + "\\u0001"},
      {"abc", 6, ""},
  };
  for (const Row &r : rows) EXPECT_EQ(escape(r.in, r.capacity), r.out) << r.in;
}

TEST(ReportTime, CivilTimeAgreesWithTheCLibrary) {
  // The fixed seed gives the same samples on every run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  // The picked values sit on calendar edges: the epoch and the second before it, 29 February and 1
  // March 2000, the first day of 2100, and the last day of the leap year 1968.
  std::vector<int64_t> samples = {0, -1, 951782400, 951868800, 4102444800, 1700000000, -86400 * 366};
  // The cast comes before the subtraction, so the result can be negative: samples run from
  // -2000000000 to 5999999999, roughly the years 1906 to 2160.
  for (int i = 0; i < 2000; i++) samples.push_back(int64_t(rng() % 8000000000ull) - 2000000000);
  for (int64_t s : samples) {
    const time_t t = time_t(s);
    tm ref{};
    ASSERT_NE(gmtime_r(&t, &ref), nullptr);
    const CivilTime c = civil_from_seconds(s);
    // The two output buffers have no spare byte: the compact stamp is 8 + 1 + 6 characters and a
    // terminator, 16 in all, and the ISO stamp is 20 and a terminator.
    char want[32], got[16], iso_want[32], iso[21];
    std::strftime(want, sizeof want, "%Y%m%d_%H%M%S", &ref);
    std::strftime(iso_want, sizeof iso_want, "%Y-%m-%dT%H:%M:%SZ", &ref);
    stamp_compact(c, got);
    stamp_iso_utc(c, iso);
    ASSERT_STREQ(got, want) << s;
    ASSERT_STREQ(iso, iso_want) << s;
  }
}

std::string env_block() {
  FILE *f = tmpfile();
  host_report_dump_json(f);
  std::fflush(f);
  // Reading starts at the file position, which the dump left at the end.
  std::rewind(f);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

TEST(ReportBreadcrumbs, TheRingKeepsTheLast160OldestFirstAndCutsLongLines) {
  uint32_t cap = 0, size = 0, before = 0;
  // The counter covers the whole process, so earlier tests may have moved it; later checks are
  // relative to this value.
  host_report_ring_raw(&cap, &size, &before);
  EXPECT_EQ(cap, 160u);
  EXPECT_EQ(size, sizeof(HostBreadcrumb));
  // With the long line below this makes 200 breadcrumbs, 40 more than the ring holds, so crumbs 1
  // to 40 are overwritten.
  for (int i = 1; i <= 199; i++) host_report_breadcrumb("crumb %d", i);
  host_report_breadcrumb("%s", std::string(300, 'x').c_str());

  // The block is a run of members; braces around it make one object.
  diag::Json doc;
  std::string text = env_block();
  text.insert(text.begin(), '{');
  ASSERT_GE(text.size(), 3u);
  // The block ends in a comma because more members normally follow it; that comma and the newline
  // are cut off before the closing brace is added.
  ASSERT_EQ(text.substr(text.size() - 2), ",\n");
  ASSERT_TRUE(diag::JsonParser(text.substr(0, text.size() - 2) + "}").parse(&doc)) << text;
  const diag::Json &bc = *doc.get("breadcrumbs");
  // The index is the running total of breadcrumbs, not a position wrapped to the ring size.
  EXPECT_EQ(bc.get("write_idx")->num, double(before + 200));
  const auto &events = bc.get("events")->arr;
  ASSERT_EQ(events.size(), 160u);
  // The oldest survivor is crumb 41 at index 0, and crumb 199 lands at index 158, just before the
  // long line.
  for (int i = 0; i < 159; i++) ASSERT_EQ(events[i].get("msg")->str, "crumb " + std::to_string(41 + i));
  EXPECT_EQ(events[159].get("msg")->str, std::string(191, 'x'));
  for (size_t i = 1; i < events.size(); i++) EXPECT_GE(events[i].get("t_ms")->num, events[i - 1].get("t_ms")->num);
  // Comparing whole vectors fixes the order of the members too, so a new or moved member must be
  // entered here.
  EXPECT_EQ(doc.keys(), (std::vector<std::string>{"build", "os", "sdl", "modules", "breadcrumbs"}));
  EXPECT_EQ(doc.get("os")->get("platform")->str, "linux");
  // The test program itself is among the mapped modules.
  bool self = false;
  // This matches part of a path, so it depends on the test program's name containing "test_host".
  for (const auto &m : doc.get("modules")->arr) self |= m.get("path")->str.find("test_host") != std::string::npos;
  EXPECT_TRUE(self);
}

TEST(ReportBreadcrumbs, ThePrintedOffsetIsTheStoredOneInSecondsAndMilliseconds) {
  ::testing::internal::CaptureStderr();
  host_report_breadcrumb("offset probe A");
  // More than a second passes, so the second offset has a nonzero seconds part, which the pattern
  // at the end demands.
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  host_report_breadcrumb("offset probe B");
  const std::string err = ::testing::internal::GetCapturedStderr();
  uint32_t written = 0;
  const HostBreadcrumb *ring = host_report_ring_raw(nullptr, nullptr, &written);
  // The counter points one past the newest entry: at 162, the newest is in slot 1 and the one
  // before it in slot 0.
  const HostBreadcrumb &a = ring[(written - 2) % kBreadcrumbRing], &b = ring[(written - 1) % kBreadcrumbRing];
  ASSERT_STREQ(b.msg, "offset probe B");
  EXPECT_GE(b.t_ms - a.t_ms, 1050u);
  char want[64];
  // An offset of 1234 ms prints as +1.234s; the padding keeps 1050 from appearing as +1.50s.
  std::snprintf(want, sizeof want, "[host +%u.%03us] offset probe B\n", b.t_ms / 1000, b.t_ms % 1000);
  EXPECT_NE(err.find(want), std::string::npos) << err;
  EXPECT_TRUE(std::regex_search(err, std::regex(R"(\[host \+[1-9]\d*\.\d{3}s\] offset probe B\n)"))) << err;
}

TEST(ReportBreadcrumbs, ThreadsLeavingBreadcrumbsAtOnceLoseAndTearNone) {
  uint32_t before = 0;
  host_report_ring_raw(nullptr, nullptr, &before);
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([t] {
      // Each thread repeats its own letter, so a message mixed from two threads shows a wrong
      // character in its tail.
      const std::string tail(120, char('a' + t));
      for (int i = 0; i < 40; i++) host_report_breadcrumb("thread %d crumb %02d %s", t, i, tail.c_str());
    });
  for (auto &th : threads) th.join();
  ::testing::internal::GetCapturedStderr();
  uint32_t after = 0;
  const HostBreadcrumb *ring = host_report_ring_raw(nullptr, nullptr, &after);
  // Four threads times 40 breadcrumbs is exactly one lap of the ring, so none overwrites another
  // and the slots from the old counter onwards hold them all.
  ASSERT_EQ(after - before, 160u);
  std::set<std::string> seen;
  for (uint32_t i = 0; i < 160; i++) {
    const std::string msg = ring[(before + i) % kBreadcrumbRing].msg;
    int t = -1, n = -1;
    ASSERT_EQ(std::sscanf(msg.c_str(), "thread %d crumb %d", &t, &n), 2) << msg;
    EXPECT_EQ(msg.substr(msg.size() - 120), std::string(120, char('a' + t))) << "torn: " << msg;
    // "thread 2 crumb 07" is 17 characters; the two-digit crumb number keeps that width constant,
    // so the set counts distinct thread and crumb pairs.
    seen.insert(msg.substr(0, 17));
  }
  EXPECT_EQ(seen.size(), 160u);
}

}  // namespace
