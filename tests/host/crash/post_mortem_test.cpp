// The post-mortem writer called in process: the zazuroiled-call stack beyond
// its 64 recorded names, a game section in its place, a section too large for
// the report's fixed buffer, and a report file that cannot be written.
#include <gtest/gtest.h>

#include <unistd.h>

#include "host/crash/post_mortem.h"
#include "runtime/callstack/callstack.h"
#include "support/full_disk.h"
#include "tests/host/crash/diag_child.h"

namespace {

namespace fs = std::filesystem;

// Runs the writer with a scratch folder as the working directory.
class PostMortem : public ::testing::Test {
 protected:
  // The report is written under a relative name, so changing the working directory is what keeps
  // it inside the scratch folder. The previous directory and the global call stack are saved
  // first, because tests overwrite both.
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/kestrune_pm_XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = fs::current_path();
    fs::current_path(dir_);
    saved_top_ = g_zazuro_stack_top;
    std::memcpy(saved_names_, g_zazuro_stack, sizeof saved_names_);
    post_mortem_prepare();
  }
  // Undoes the process-wide state: a section callback left set would show up in later reports. The
  // working directory is restored before the scratch folder is deleted.
  void TearDown() override {
    zazuro_post_mortem_set_game_section(nullptr);
    g_zazuro_stack_top = saved_top_;
    std::memcpy(g_zazuro_stack, saved_names_, sizeof saved_names_);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // Returns false when the text is not valid JSON, so callers assert on it before looking at
  // members.
  bool report(diag::Json *out) {
    const std::string text = diag::read_file(dir_ / "last_run_report.json");
    return diag::JsonParser(text).parse(out);
  }
  fs::path dir_, old_;
  int32_t saved_top_ = 0;
  const char *saved_names_[kZazuroStackCap] = {};
};

TEST_F(PostMortem, ADeepCallStackListsItsLast64NamesInnermostFirst) {
  // The global stack keeps only pointers to these names, and TearDown resets it after the test
  // body has returned, so the names are static.
  static char names[kZazuroStackCap][16];
  for (int i = 0; i < kZazuroStackCap; i++) {
    std::snprintf(names[i], sizeof names[i], "Func%02d", i);
    g_zazuro_stack[i] = names[i];
  }
  // An empty slot inside the recorded range must come out as "?" and not shorten the list.
  g_zazuro_stack[5] = nullptr;
  // The depth may exceed the 64 recorded names: the report gives 70 as the top but lists only what
  // was stored.
  g_zazuro_stack_top = 70;
  zazuro_post_mortem_dump("test", nullptr);
  diag::Json r;
  ASSERT_TRUE(report(&r));
  const diag::Json &stack = *r.get("zazuro_stack");
  EXPECT_EQ(stack.get("top")->num, 70);
  const auto &frames = stack.get("frames")->arr;
  ASSERT_EQ(frames.size(), 64u);
  EXPECT_EQ(frames[0].str, "Func63");
  EXPECT_EQ(frames[63].str, "Func00");
  // Innermost first means that name n is at index 63 - n, so the empty slot 5 appears at index 58.
  EXPECT_EQ(frames[63 - 5].str, "?");
  EXPECT_EQ(r.get("reason")->str, "test");
}

TEST_F(PostMortem, AGameSectionFollowsTheStackAndAnOversizedOneIsLeftOut) {
  g_zazuro_stack_top = 0;
  // A section writes its own complete member, including the trailing comma and newline, since it
  // is placed in the middle of the report object.
  zazuro_post_mortem_set_game_section([](FILE *f) { std::fprintf(f, "  \"game\": {\"room\": 12},\n"); });
  zazuro_post_mortem_dump("test", nullptr);
  diag::Json r;
  ASSERT_TRUE(report(&r));
  const auto keys = r.keys();
  const auto at = std::find(keys.begin(), keys.end(), "zazuro_stack");
  ASSERT_NE(at, keys.end());
  ASSERT_NE(at + 1, keys.end());
  EXPECT_EQ(*(at + 1), "game");
  EXPECT_EQ(r.get("game")->get("room")->num, 12);
  // The depth decides what is listed, so a top of 0 gives no frames whatever the name slots hold.
  EXPECT_TRUE(r.get("zazuro_stack")->get("frames")->arr.empty());

  zazuro_post_mortem_set_game_section([](FILE *f) {
    std::fprintf(f, "  \"game\": \"");
    for (int i = 0; i < 200000; i++) std::fputc('x', f);
    std::fprintf(f, "\",\n");
  });
  zazuro_post_mortem_dump("test", nullptr);
  diag::Json cut;
  ASSERT_TRUE(report(&cut)) << "the report stays valid JSON";
  // The section is dropped whole, not cut mid-string, which would leave an unclosed quote; the
  // member checked next shows that the rest survives.
  EXPECT_EQ(cut.get("game"), nullptr);
  EXPECT_NE(cut.get("execution_share"), nullptr);
}

TEST_F(PostMortem, AReportThatCannotBeWrittenSaysWhy) {
  // A directory under the report's name makes the write fail even for root, which permission bits
  // would not stop.
  fs::create_directory(dir_ / "last_run_report.json");
  ::testing::internal::CaptureStderr();
  zazuro_post_mortem_dump("test", nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[post_mortem] cannot write last_run_report.json: Is a directory\n");
  // A failed write must leave no temporary file behind.
  EXPECT_FALSE(fs::exists(dir_ / "last_run_report.json.tmp"));
}

// On a full disk the previous report stays whole (not cut to nothing) and
// the failure is said; with room again the next report replaces it.
TEST_F(PostMortem, AFullDiskKeepsThePreviousReport) {
  testsupport::FullDisk disk;
  KESTRUNE_NEED_FULL_DISK(disk);
  // The relative report name now resolves to the small disk, not the scratch folder.
  fs::current_path(disk.dir());
  zazuro_post_mortem_dump("earlier", nullptr);
  const std::string earlier = diag::read_file(disk.at("last_run_report.json"));
  ASSERT_NE(earlier.find("\"reason\": \"earlier\""), std::string::npos);
  ASSERT_TRUE(disk.fill());
  ::testing::internal::CaptureStderr();
  zazuro_post_mortem_dump("later", nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[post_mortem] cannot write last_run_report.json: No space left on device\n");
  EXPECT_EQ(diag::read_file(disk.at("last_run_report.json")), earlier);
  EXPECT_FALSE(fs::exists(disk.at("last_run_report.json.tmp")));
  // Frees the space taken by the fill, so the same call can now succeed.
  disk.drain();
  zazuro_post_mortem_dump("later", nullptr);
  diag::Json r;
  ASSERT_TRUE(diag::JsonParser(diag::read_file(disk.at("last_run_report.json"))).parse(&r));
  EXPECT_EQ(r.get("reason")->str, "later");
  // Leaves the disk before its object is destroyed at the end of this body, which happens before
  // TearDown runs.
  fs::current_path(dir_);
}

}  // namespace
