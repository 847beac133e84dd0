// The generate step against a fake generator: outcomes and their texts, the
// log and the error stream, the progress protocol (directly and through the
// child's pipe), the command line as one value per argument, and the
// launcher's own job path from a phase event to the chained rebuild.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/codegen/codegen_host.h"
#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_jobs.h"
#include "tests/host/codegen/codegen_fixture.h"

namespace codegen_test {
namespace {

// Runs the generate step and compares what comes back through each channel: the return value, the
// two text buffers, the error stream, the log and the progress callback. Progress calls are copied
// into a vector of this struct, so a test can compare the whole sequence after the step has
// returned. The CodegenGenerate tests select a scenario first and then call generate(), the
// CodegenProgressLine tests hand single lines straight to the host, and the last test polls a
// launcher model until its job ends.
struct Call {
  float fraction;
  std::string message;  // "(null)" for a null message
};

// `user` must be the address of a std::vector<Call>. A null message is stored as visible text
// because a std::string cannot be built from a null pointer, and the tables can then expect it
// like any other value.
void record(void *user, float fraction, const char *message) {
  static_cast<std::vector<Call> *>(user)->push_back({fraction, message ? message : "(null)"});
}

class CodegenGenerate : public CodegenTest {
 protected:
  void SetUp() override {
    CodegenTest::SetUp();
    // An ASSERT in the base SetUp leaves only that function, so without this check the rest would
    // run on a half-built fixture.
    if (HasFatalFailure()) return;
    ZazuroLauncherCSpec spec;
    // generate() needs a wired host: after a reset the same call ends with "Local codegen tools
    // are not available."
    ASSERT_TRUE(apply(&spec));
    rom_ = at("game.sfc");
  }
  // One generate with the error stream captured.
  int generate(std::vector<Call> *calls = nullptr) {
    // googletest allows one capture of a stream at a time, so a test must not hold its own stderr
    // capture open around generate().
    testing::internal::CaptureStderr();
    // Without a vector both the function and its user pointer are null, which is the mode without
    // progress. The buffers belong to the fixture and hold the result of the latest call only.
    const int ok = host_prepare_generate(rom_.c_str(), out_, sizeof out_, err_, sizeof err_,
                                         calls ? record : nullptr, calls);
    stderr_ = testing::internal::GetCapturedStderr();
    return ok;
  }
  std::string rom_;
  char out_[512] = {};
  char err_[256] = {};
  std::string stderr_;
};

TEST_F(CodegenGenerate, OutcomesTheirTextsAndTheLog) {
  const std::string log = log_path();
  // 15 bytes of text and 150 x make 165: over the 120 that the error text shows of a line, but
  // under the 199 that a kept line may have. The same line is therefore expected cut in err_ and
  // whole in the kept list.
  const std::string fault8 = "error: fault 8 " + std::string(150, 'x');
  const struct Row {
    const char *scenario;
    int ok;
    // err_ has room for 255 bytes and a terminator. The eight_errors text takes 176 without the
    // log's path (35 + 120 + 1 + 14 + 6), so a path over 79 bytes would no longer fit and the
    // exact comparison would fail.
    std::string error;  // exact
    // Six lines are kept at most, the oldest dropping out first: of eight faults, 3 to 8 remain
    // here while the log has them all. "giving up" is logged but does not count as an error line.
    std::vector<std::string> kept;
    std::vector<std::string> logged;  // lines in the log after the banner
  } rows[] = {
      {"plain", 1, "", {}, {"reading banks", "wrote 3 files"}},
      {"wrong_dump", 0, "ROM verification failed (wrong dump).", {}, {"checking the ROM"}},
      {"eight_errors",
       0,
       // The newest line first, each cut to 120 bytes in the text.
       "kestrune generate failed (exit 2).\n" + fault8.substr(0, 120) + "\nerror: fault 7\nLog: " + log,
       {"error: fault 3", "error: fault 4", "error: fault 5", "error: fault 6", "error: fault 7", fault8},
       {"error: fault 1", "error: fault 2", "error: fault 3", "error: fault 4", "error: fault 5", "error: fault 6",
        "error: fault 7", fault8, "giving up"}},
      {"dirty",
       0,
       "kestrune generate failed (exit 1).\n"
       "Files in this folder are dated in the future (zip from another time zone). In this folder run: find . "
       "-exec touch {} +\nLog: " + log,
       {},
       {"ninja: warning: still dirty after 100 tries"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.scenario);
    scenario(row.scenario);
    // The rows append to one log, so its size before the run marks where this row's part begins.
    const size_t log_before = testsupport::read_text(log).size();
    EXPECT_EQ(generate(), row.ok);
    EXPECT_EQ(std::string(err_), row.error);
    // Success hands back the ROM path as it was given; a failure leaves the output empty.
    EXPECT_EQ(std::string(out_), row.ok ? rom_ : "");
    EXPECT_EQ(kestrune_codegen_step_errors(), row.kept);
    // Only the dirty row may leave a hint; in the others it has to be empty, also after a failure.
    EXPECT_EQ(std::string(kestrune_codegen_step_hint()).empty(), std::string(row.scenario) != "dirty");

    std::string expected_log = "\n==== kestrune generate ====\n";
    for (const std::string &line : row.logged) expected_log += line + "\n";
    EXPECT_EQ(testsupport::read_text(log).substr(log_before), expected_log);
    // The error stream has a program prefix before the banner and indents the child's lines, while
    // the log holds both bare. That is why the two are checked with different texts.
    EXPECT_NE(stderr_.find("kestrune-codegen: ==== kestrune generate ====\n"), std::string::npos) << stderr_;
    for (const std::string &line : row.logged) EXPECT_NE(stderr_.find("  " + line + "\n"), std::string::npos);
  }
  // The failure told on the error stream too, oldest kept line first.
  scenario("eight_errors");
  // Run again because stderr_ still holds the output of the table's last row, "dirty".
  generate();
  EXPECT_NE(stderr_.find("kestrune-codegen: kestrune generate failed (exit 2)\n"
                         "kestrune-codegen:   error: fault 3\n"),
            std::string::npos)
      << stderr_;
  // The error stream shows the long line whole; the cut to 120 bytes applies to the error text
  // alone.
  EXPECT_NE(stderr_.find("kestrune-codegen:   " + fault8 + "\nkestrune-codegen: full log: " + log + "\n"),
            std::string::npos);
}

TEST_F(CodegenGenerate, RefusalsBeforeAnyChildRuns) {
  EXPECT_EQ(host_prepare_generate("", out_, sizeof out_, err_, sizeof err_, nullptr, nullptr), 0);
  EXPECT_STREQ(err_, "No ROM selected.");
  // The empty ROM name was refused while the host was still wired. The reset takes the wiring
  // away, so the next call has a ROM and fails for the tools instead.
  kestrune_codegen_host_reset();
  EXPECT_EQ(host_prepare_generate(rom_.c_str(), out_, sizeof out_, err_, sizeof err_, nullptr, nullptr), 0);
  EXPECT_STREQ(err_, "Local codegen tools are not available.");
  // A run writes its banner to the log, so an absent log shows that neither refusal got that far.
  EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(CodegenGenerate, PhaseEventsAndOddLinesThroughThePipe) {
  scenario("phases");
  std::vector<Call> calls;
  ASSERT_EQ(generate(&calls), 1) << err_;
  // A fraction of -1 goes with calls that bring no usable number, such as log messages. The order
  // counts, since the entries are compared one by one.
  const std::vector<Call> want = {
      {0.02f, "Starting kestrune generate\u2026"},
      {0.25f, "Decoding banks"},
      {0.5f, "emit"},     // no message: the phase names it
      {0.75f, "Linking"},  // a blank before the number
      {-1.0f, "(null)"},   // "pct" not a number, no message nor phase
      {-1.0f, "note one"},
      {-1.0f, "error: bad bank"},
      {1.0f, "Generate complete"},
  };
  // This has to be an ASSERT, because the loop indexes `calls` by the size of `want`.
  ASSERT_EQ(calls.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(calls[i].fraction, want[i].fraction);
    EXPECT_EQ(calls[i].message, want[i].message);
  }
  const std::string log = testsupport::read_text(log_path());
  // Phase events leave nothing in the log, event messages are logged as their bare text, and plain
  // output is logged without a progress call: "windows line" stands here but not in `want`.
  EXPECT_EQ(log, "\n==== kestrune generate ====\nnote one\nerror: bad bank\nwindows line\n" + std::string(1023, 'L') +
                     "\nlast line without a line feed\n");
  EXPECT_EQ(kestrune_codegen_step_errors(), std::vector<std::string>{"error: bad bank"});
}

TEST_F(CodegenGenerate, TheCommandLineIsOneValuePerArgument) {
  // The leading dash looks like an option, and an unquoted shell command would change or split the
  // rest, so any detour through a shell or a joined string would show up as a different argument.
  const std::string rom = "-rom with 'single' \"double\" $HOME `x` and ; | & > <.sfc";
  const struct Row {
    const char *what;
    // Null and empty differ here: null gives the default zazuro/funcs.h, while an empty string
    // drops --funcs-h altogether.
    const char *funcs_h;
    int cfg_roots;
    // A checksum left null, or an empty CRC, drops its option from the command line.
    const char *crc, *sha;
    std::vector<std::string> tail;  // after the ROM
  } rows[] = {
      {"defaults", nullptr, 0, nullptr, nullptr,
       {"--cfg-dir", "zazuro", "--out-dir", "src/gen", "--funcs-h", "zazuro/funcs.h", "--json-progress"}},
      {"everything", "inc/f.h", 1, "1234abcd", "00ff",
       {"--cfg-dir", "zazuro", "--out-dir", "src/gen", "--funcs-h", "inc/f.h", "--cfg-roots", "--expected-crc32",
        "1234abcd", "--expected-sha256", "00ff", "--json-progress"}},
      {"no header", "", 0, "", nullptr, {"--cfg-dir", "zazuro", "--out-dir", "src/gen", "--json-progress"}},
  };
  scenario("argv");
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    KestruneCodegenHostConfig config = base_config();
    config.funcs_h = row.funcs_h;
    config.cfg_roots = row.cfg_roots;
    config.expected_crc32 = row.crc;
    config.expected_sha256 = row.sha;
    ZazuroLauncherCSpec spec;
    ASSERT_TRUE(apply(&spec, config));
    // The generator runs in the project root: a ROM named relative to the
    // launcher's working folder arrives in full, still as one value.
    const std::string rom_in_full = std::filesystem::current_path().string() + "/" + rom;
    std::vector<std::string> argv = {root_ + "/kestrune/kestrune_cli.py", "generate", "--project-root", root_,
                                     "--rom", rom_in_full};
    argv.insert(argv.end(), row.tail.begin(), row.tail.end());
    std::string json = "[";
    for (size_t i = 0; i < argv.size(); i++) {
      json += i ? "," : "";
      json += "\"";
      // Quotes and backslashes are the only characters escaped, so "double" is written as
      // \"double\". That is enough for these values, which hold no control characters; a new one
      // that does would need more.
      for (char c : argv[i]) json += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
      json += "\"";
    }
    put("expected_argv.json", json + "]");
    rom_ = rom;
    EXPECT_EQ(generate(), 1) << err_ << "\n" << stderr_;
    // The launcher gets back the relative name it passed, although the child received the full
    // path.
    EXPECT_EQ(std::string(out_), rom);
  }
}

TEST(CodegenProgressLine, EventsByTable) {
  kestrune_codegen_host_reset();
  const struct Row {
    const char *line;
    bool with_fn;
    // The number is passed on without clamping, so -2 arrives as -2, while a missing number or nan
    // becomes -1. A phase event makes a call even with no text at all; a log event without a
    // message makes none.
    std::vector<Call> calls;
    std::vector<std::string> kept;  // error lines kept afterwards
  } rows[] = {
      {"plain text", true, {}, {}},
      {"{\"event\":\"phase\",\"phase\":\"p\",\"pct\":0.3}", true, {{0.3f, "p"}}, {}},
      {"{\"event\":\"phase\",\"message\":\"m\",\"phase\":\"p\",\"pct\":-2}", true, {{-2.0f, "m"}}, {}},
      {"{\"event\":\"phase\",\"pct\":nan}", true, {{-1.0f, "(null)"}}, {}},
      {"{\"event\":\"phase\"}", false, {}, {}},
      {"{\"event\":\"log\",\"message\":\"fatal: x\"}", true, {{-1.0f, "fatal: x"}}, {"fatal: x"}},
      {"{\"event\":\"error\",\"message\":\"fatal: y\"}", false, {}, {}},  // JSON ignored without a function
      {"{\"event\":\"log\"}", true, {}, {}},
      {"{\"event\": \"phase\",\"phase\":\"spaced\"}", true, {}, {}},  // a blank: no member
      {"{oops", true, {}, {}},
      {"ld: undefined reference to `f'", false, {}, {"ld: undefined reference to `f'"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.line);
    // Kept error lines last until a reset, so without this one row's errors would appear in the
    // next row's list.
    kestrune_codegen_host_reset();
    std::vector<Call> calls;
    testing::internal::CaptureStderr();
    handle_progress_line(row.line, row.with_fn ? record : nullptr, &calls);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(calls.size(), row.calls.size());
    for (size_t i = 0; i < calls.size(); i++) {
      EXPECT_FLOAT_EQ(calls[i].fraction, row.calls[i].fraction);
      EXPECT_EQ(calls[i].message, row.calls[i].message);
    }
    EXPECT_EQ(kestrune_codegen_step_errors(), row.kept);
  }
}

TEST(CodegenProgressLine, KeptLinesAreCutAndTheHintSetOnce) {
  kestrune_codegen_host_reset();
  testing::internal::CaptureStderr();
  // 306 bytes go in and 199 are kept. The two ninja lines set the hint but do not join the error
  // list, which therefore stays at one entry.
  step_log_line(("error " + std::string(300, 'x')).c_str());
  step_log_line("ninja: still dirty after 100 tries");
  step_log_line("still dirty after 100 tries, again");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(kestrune_codegen_step_errors().size(), 1u);
  EXPECT_EQ(kestrune_codegen_step_errors()[0].size(), 199u);
  EXPECT_EQ(std::string(kestrune_codegen_step_hint()),
            "Files in this folder are dated in the future (zip from another time zone). In this folder run: find . "
            "-exec touch {} +");
  EXPECT_NE(err.find("  ninja: still dirty after 100 tries\n"), std::string::npos);
  // The kept line and the hint are state of the whole process and would otherwise be visible to
  // later tests.
  kestrune_codegen_host_reset();
}

// The launcher's own job path: the descriptor as apply wired it, a prepare
// started from the model, the generator's phase reaching job_status while
// it runs, then the chained rebuild writing the script and asking for the
// relaunch.
class CodegenJobPath : public CodegenTest {
 protected:
  void TearDown() override {
    // The held generator goes on once this file exists. It is written before the joins so that a
    // test which stopped early does not leave them waiting for a child that never ends.
    put("go", "");
    launcher_job_join();
    launcher_update_check_join();
    CodegenTest::TearDown();
  }
};

TEST_F(CodegenJobPath, PhaseReachesTheStatusLineThenTheChainSchedulesTheRebuild) {
  ZazuroLauncherCSpec spec;
  ASSERT_TRUE(apply(&spec));
  scenario("hold");
  const std::string rom = at("game.sfc");
  ASSERT_TRUE(testsupport::write_text(rom, std::string(512 * 1024, '\0')));
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &spec, nullptr);
  launcher_update_check_join();
  testing::internal::CaptureStderr();
  launcher_model_start_prepare_disc(m.get(), rom.c_str());
  ASSERT_TRUE(m->job_running);
  EXPECT_STREQ(m->job_status, "Generating sources\u2026");

  // Both loops share this one deadline, so the second gets whatever the first left of the 20
  // seconds and a stuck job fails the test instead of hanging it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::string(m->job_status) != "Decoding banks" && std::chrono::steady_clock::now() < until) {
    launcher_model_poll_prepare_disc(m.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_STREQ(m->job_status, "Decoding banks");
  EXPECT_FLOAT_EQ(m->job_fraction, 0.5f);
  // The generator is still held at this point, so the phase must have come through during the run
  // and not when the output was collected at the end.
  EXPECT_TRUE(m->job_running);
  put("go", "");
  // One loop covers the generate and the chained rebuild. job_running must therefore stay set
  // across the change from one to the other, or the loop would end before the script is written.
  while (m->job_running && std::chrono::steady_clock::now() < until) {
    launcher_model_poll_prepare_disc(m.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(m->job_running);
  EXPECT_STREQ(m->job_error, "");
  EXPECT_STREQ(m->job_status, "Build complete \u2014 restarting\u2026");
  const std::string script = build_dir() + "/zazuro_deferred_rebuild.sh";
  // The path to relaunch is the script's and not the program's, because the program is started by
  // the script after the build.
  EXPECT_EQ(std::string(m->relaunch_exe), script);
  EXPECT_EQ(m->result, 3);  // relaunch
  EXPECT_EQ(testsupport::read_text(script), kestrune_codegen_helper_script());
  struct stat st;
  ASSERT_EQ(stat(script.c_str(), &st), 0);
  // The mask removes the file type bits, leaving the permissions alone to compare.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

}  // namespace
}  // namespace codegen_test
