// The launcher's background job and the tool-chain update check: starts and
// their guards, progress hand-over, the poll's results and the generate →
// rebuild → relaunch chain, the tool-chain step's decisions, cancelling a
// job's child program, and the update check collected off its own thread.
// The host callbacks are fakes that can be held at a gate the test opens.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_jobs.h"
#include "platform/posix/platform_spawn.h"

namespace {

using Clock = std::chrono::steady_clock;

// A callback calls pass(n) to say it reached step n, then waits there
// until the test has opened step n.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  // High-water marks guarded by `m`: the highest step a callback has reported and the highest the
  // test has let through. Steps count from 1, so 0 means that none has been.
  int reached = 0;
  int opened = 0;

  // The step is announced before the wait, so the test can look at the callback's work while it is
  // held. A step opened in advance does not stop the caller: after open(3), pass(1), pass(2) and
  // pass(3) all return at once.
  void pass(int step) {
    std::unique_lock<std::mutex> l(m);
    reached = std::max(reached, step);
    cv.notify_all();
    cv.wait(l, [&] { return opened >= step; });
  }
  void open(int step) {
    std::lock_guard<std::mutex> l(m);
    opened = std::max(opened, step);
    cv.notify_all();
  }
  // Gives up after ten seconds and returns false, so a callback that never arrives fails the
  // test's ASSERT instead of hanging the run.
  bool wait_reached(int step) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(10), [&] { return reached >= step; });
  }
  // Call this only with no callback at the gate: one that was let through but has not woken yet
  // would find `opened` back at 0 and go on waiting.
  void reset() {
    std::lock_guard<std::mutex> l(m);
    reached = opened = 0;
  }
};

// A global because the callbacks are plain function pointers, which cannot capture a test's local
// objects.
Gate g_gate;

// What the fakes answer, set before a job starts (so the thread sees it).
struct Fake {
  // Nonzero reports success, but for the jobs that build something that is not enough: with an
  // empty `output` they still count as failed.
  int result = 1;
  std::string output = "/build/game";
  std::string error;
  bool hold = false;  // wait at step 1 before answering
};
// No lock guards it, so change it only while no job is running.
Fake g_fake;

// What the fakes were called with, read after the job was collected.
struct Seen {
  std::string callback, input, archive;
  // -1 is no mode that the tests expect of a tool-chain job, so it shows that `fake_ensure` was
  // not called.
  int mode = -1;
};
// The fakes that stop at the gate write their record before they enter it. A test that has seen
// wait_reached(1) may therefore read it while the callback is held: the gate's mutex orders the
// write before the read.
Seen g_seen;

// Shared body of the four fakes that take an input path and hand back an output path. It records
// the call first, then holds if asked, then copies out the prepared answer, cut to the caller's
// buffer sizes. The error text is written on success as well, so a case can pair result 1 with a
// message.
int answer(const char *name, const char *input, char *out, size_t out_size, char *err, size_t err_size) {
  g_seen.callback = name;
  // A std::string must not be built from a null pointer, so a null input is recorded as a visible
  // word.
  g_seen.input = input ? input : "(null)";
  if (g_fake.hold) g_gate.pass(1);
  std::snprintf(out, out_size, "%s", g_fake.output.c_str());
  std::snprintf(err, err_size, "%s", g_fake.error.c_str());
  return g_fake.result;
}

int fake_prepare(const char *in, char *out, size_t os, char *err, size_t es, ZazuroLauncherCProgressFn, void *) {
  return answer("prepare", in, out, os, err, es);
}
int fake_rebuild(const char *in, char *out, size_t os, char *err, size_t es, ZazuroLauncherCProgressFn, void *) {
  return answer("rebuild", in, out, os, err, es);
}
int fake_pgo(const char *in, char *out, size_t os, char *err, size_t es, ZazuroLauncherCProgressFn, void *) {
  return answer("pgo", in, out, os, err, es);
}
int fake_timing(const char *in, char *out, size_t os, char *err, size_t es, ZazuroLauncherCProgressFn, void *) {
  return answer("timing", in, out, os, err, es);
}
// The tool-chain callback has a mode and an archive path instead of an input, and no output
// buffer, so it cannot go through answer(). A null archive is recorded as "(null)", which the
// tests use to tell a download from an installation out of a file.
int fake_ensure(int mode, const char *archive, char *err, size_t es, ZazuroLauncherCProgressFn, void *) {
  g_seen.callback = "ensure";
  g_seen.mode = mode;
  g_seen.archive = archive ? archive : "(null)";
  if (g_fake.hold) g_gate.pass(1);
  std::snprintf(err, es, "%s", g_fake.error.c_str());
  return g_fake.result;
}

// The generate step of the chain answers at once; the rebuild it chains
// on is held.
int fake_generate_then_hold(const char *in, char *out, size_t os, char *err, size_t es, ZazuroLauncherCProgressFn,
                            void *) {
  // The output path differs from every path the test passes in, so finding /gen/game.sfc in the
  // rebuild's input shows that the generated ROM was handed on. `callback` is left alone here;
  // only the rebuild sets it.
  g_seen.input = in;
  std::snprintf(out, os, "/gen/game.sfc");
  err[0] = '\0';
  (void)es;
  return 1;
}
int fake_held_rebuild(const char *in, char *out, size_t os, char *, size_t, ZazuroLauncherCProgressFn, void *) {
  g_seen.callback = "rebuild";
  g_seen.input = in;
  // Held after recording its input and before giving an answer, so the test can examine the model
  // while the chained build is certainly unfinished.
  g_gate.pass(1);
  std::snprintf(out, os, "/build/rebuilt");
  return 1;
}

// Progress in three held steps: a fraction with text, text only, nothing.
int fake_progress(const char *, char *out, size_t os, char *, size_t, ZazuroLauncherCProgressFn progress,
                  void *user) {
  // Each report is made before its gate step. Once wait_reached(n) returns, report n has been
  // delivered and a single poll is enough to see it.
  progress(user, 0.4f, "Compiling");
  g_gate.pass(1);
  progress(user, -1.0f, "Linking");
  g_gate.pass(2);
  // Step 3 sends both forms of "no text", empty and null, with no fraction either; neither may
  // wipe out "Linking" or the 0.4.
  progress(user, -1.0f, "");
  progress(user, -1.0f, nullptr);
  g_gate.pass(3);
  std::snprintf(out, os, "/build/game");
  return 1;
}

// A rebuild that waits on a child program, as the real one waits on cmake.
int fake_sleeping_child(const char *, char *, size_t, char *err, size_t es, ZazuroLauncherCProgressFn, void *) {
  // The pid is registered from the start hook because platform_spawn does not return until the
  // child has ended, which would be too late for a cancel to find it.
  PlatformSpawnOptions options;
  options.on_started = [](int pid) {
    launcher_job_set_child(pid);
    g_gate.pass(1);  // opened by the test before it cancels: only says the child runs
  };
  PlatformSpawnResult result;
  platform_spawn({"sleep", "30"}, options, &result);
  // Takes the pid back once the child is gone, so that a later cancel has no stale number to
  // signal.
  launcher_job_set_child(0);
  // With no error set, the buffer is left as it came, which lets the test see the text the
  // launcher supplies by itself.
  if (!g_fake.error.empty()) std::snprintf(err, es, "%s", g_fake.error.c_str());
  // A child ended by a signal does not exit with 0, so a cancelled build reports failure here.
  return result.started && result.exit_code == 0;
}

// Initialised without a host spec, so the model starts with no callbacks; each test then sets just
// those it needs directly on the fields.
std::unique_ptr<LauncherModel> new_model() {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  return m;
}

// Polls until the model's job has been collected; false after 10 s.
bool collect(LauncherModel *m) {
  // The polling is what moves a finished job's result into the model, so waiting without it would
  // never end. In a generate and rebuild chain `job_running` stays true between the two, so this
  // returns after the last job of the chain.
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (m->job_running) {
    if (Clock::now() > until) return false;
    launcher_model_poll_prepare_disc(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class ModelJobs : public ::testing::Test {
 protected:
  // The gate and both records are globals that outlive a test, so each test begins by clearing
  // what the one before it left.
  void SetUp() override {
    g_gate.reset();
    g_fake = Fake{};
    g_seen = Seen{};
  }
  // Whatever a failed test left running is let go and given up.
  void TearDown() override {
    // 1000 lies above every step the fakes use (at most 3), so any held callback is let go. This
    // has to come before the join, since a callback still waiting at the gate could not finish.
    g_gate.open(1000);
    launcher_job_join();
    EXPECT_FALSE(launcher_job_busy());
  }
};

TEST_F(ModelJobs, AStartWhileAJobRunsDoesNothingFromAnyModel) {
  auto a = new_model();
  auto b = new_model();
  for (LauncherModel *m : {a.get(), b.get()}) {
    // Both models get every callback and a ROM path, so the job already in flight is the one thing
    // left that can refuse a start.
    m->rebuild = fake_rebuild;
    m->prepare_to_output = fake_prepare;
    m->pgo = fake_pgo;
    m->fmv_timing = fake_timing;
    m->toolchain_required = true;
    m->toolchain_ensure = fake_ensure;
    std::snprintf(m->rom_path, sizeof m->rom_path, "/roms/game.sfc");
  }
  g_fake.hold = true;
  launcher_model_start_rebuild(a.get());
  ASSERT_TRUE(a->job_running);
  EXPECT_STREQ(a->job_status, "Building game\u2026");
  // From here on the callback is known to be inside the gate, so the job cannot end while the
  // starts below are tried.
  ASSERT_TRUE(g_gate.wait_reached(1));
  EXPECT_TRUE(launcher_job_busy());

  // The prepare start also takes a path, so a lambda without captures adapts it to the signature
  // the other starts share.
  const struct {
    const char *what;
    void (*start)(LauncherModel *);
  } starts[] = {
      {"rebuild", launcher_model_start_rebuild},
      {"prepare", [](LauncherModel *m) { launcher_model_start_prepare_disc(m, "/roms/other.sfc"); }},
      {"pgo", launcher_model_pgo_confirm_accept},
      {"timing", launcher_model_fmv_timing_confirm_accept},
      {"tool-chain", launcher_model_start_ensure_toolchain},
  };
  for (const auto &s : starts) {
    SCOPED_TRACE(s.what);
    // The owner of the job is refused too: a prepare, for example, would have changed the status
    // to "Preparing disc image…".
    s.start(a.get());
    EXPECT_STREQ(a->job_status, "Building game\u2026");
    s.start(b.get());
    EXPECT_FALSE(b->job_running);
    EXPECT_STREQ(b->job_status, "");
    EXPECT_STREQ(b->job_error, "");
    EXPECT_STREQ(b->rom_path, "/roms/game.sfc");  // a refused prepare takes no ROM
  }
  g_gate.open(1);
  ASSERT_TRUE(collect(a.get()));
  EXPECT_EQ(g_seen.callback, "rebuild");  // the only callback that ever ran
  EXPECT_STREQ(a->job_status, "Build complete.");
  EXPECT_FALSE(launcher_job_busy());

  // Once collected, the other model may start.
  g_fake.hold = false;
  // The first model's job has been collected by now, which frees the one job slot that all models
  // share.
  launcher_model_start_rebuild(b.get());
  EXPECT_TRUE(b->job_running);
  ASSERT_TRUE(collect(b.get()));
  EXPECT_STREQ(b->job_status, "Build complete.");
}

TEST_F(ModelJobs, TextOnlyProgressKeepsTheBarsFraction) {
  auto m = new_model();
  m->rebuild = fake_progress;
  std::snprintf(m->rom_path, sizeof m->rom_path, "/roms/game.sfc");
  launcher_model_start_rebuild(m.get());
  ASSERT_TRUE(m->job_running);
  // Still -1, even if the callback has already reported 0.4: a report reaches the model only
  // through a poll, and none has been made yet.
  EXPECT_FLOAT_EQ(m->job_fraction, -1.0f);

  const struct {
    int step;
    float fraction;
    const char *status;
  } steps[] = {
      {1, 0.4f, "Compiling"},
      {2, 0.4f, "Linking"},  // -1 with a message: the text changes, the bar stays
      {3, 0.4f, "Linking"},  // empty and null messages keep the text
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.step);
    ASSERT_TRUE(g_gate.wait_reached(s.step));
    launcher_model_poll_prepare_disc(m.get());
    EXPECT_TRUE(m->job_running);
    EXPECT_FLOAT_EQ(m->job_fraction, s.fraction);
    EXPECT_STREQ(m->job_status, s.status);
    // Opened only after the checks, because the next report would otherwise overwrite the one
    // under test.
    g_gate.open(s.step);
  }
  ASSERT_TRUE(collect(m.get()));
  // Collecting the job clears the fraction again, so the last 0.4 does not stay behind on a
  // finished job.
  EXPECT_FLOAT_EQ(m->job_fraction, -1.0f);
  EXPECT_STREQ(m->job_status, "Build complete.");
}

TEST_F(ModelJobs, EmptyOutputOrFailureEndsInTheFailureText) {
  // Three kinds of failure: success claimed with no output path, the same with an error text, and
  // a plain result of 0. The callback's own text wins where there is one; otherwise the text
  // depends on the kind of job, so kJobPgo with result 0 and no error gives "FMV optimize failed."
  const struct {
    int kind;
    int result;
    const char *error, *want_error;
  } cases[] = {
      {kJobPrepare, 1, "", "Disc prepare failed."},
      {kJobRebuild, 1, "", "Rebuild failed."},
      {kJobPgo, 1, "", "FMV optimize failed."},
      {kJobFmvTiming, 1, "", "FMV timing apply failed."},
      {kJobRebuild, 1, "cmake said no", "cmake said no"},
      {kJobPgo, 0, "", "FMV optimize failed."},
      {kJobFmvTiming, 0, "training crashed", "training crashed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " error '" << c.error << "'");
    g_fake = Fake{};
    g_fake.result = c.result;
    // Empty in every case, so the rows with result 1 fail for want of a path and not because of
    // the result.
    g_fake.output = "";
    g_fake.error = c.error;
    auto m = new_model();
    m->prepare_to_output = fake_prepare;
    m->rebuild = fake_rebuild;
    m->pgo = fake_pgo;
    m->fmv_timing = fake_timing;
    m->sources_required = true;
    // A BIOS change that waited for this build goes back.
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/new.bin");
    std::snprintf(m->bios_previous_path, sizeof m->bios_previous_path, "/bios/old.bin");
    m->bios_uncommitted = true;
    std::snprintf(m->rom_path, sizeof m->rom_path, "/roms/game.sfc");
    // PGO and timing are started through the accept step of their confirmation, which does not
    // insist that a confirmation was pending.
    switch (c.kind) {
      case kJobPrepare:
        launcher_model_start_prepare_disc(m.get(), "/roms/game.sfc");
        break;
      case kJobRebuild:
        launcher_model_start_rebuild(m.get());
        break;
      case kJobPgo:
        launcher_model_pgo_confirm_accept(m.get());
        break;
      default:
        launcher_model_fmv_timing_confirm_accept(m.get());
        break;
    }
    ASSERT_TRUE(m->job_running);
    ASSERT_TRUE(collect(m.get()));
    EXPECT_STREQ(m->job_error, c.want_error);
    EXPECT_STREQ(m->job_status, "");
    EXPECT_FALSE(m->built);
    EXPECT_STREQ(m->relaunch_exe, "");
    EXPECT_EQ(m->result, kResultRunning);
    EXPECT_STREQ(m->settings.bios_path, "/bios/old.bin");
    EXPECT_FALSE(m->bios_uncommitted);
    // Source generation is required: the wizard comes back on its media page.
    EXPECT_TRUE(m->setup_open);
    EXPECT_EQ(m->setup_page, 1);
  }
}

TEST_F(ModelJobs, OnePollTurnsAFinishedGenerateIntoARunningRebuild) {
  auto m = new_model();
  m->prepare_to_output = fake_generate_then_hold;
  m->rebuild = fake_held_rebuild;
  // This flag asks for the rebuild to follow the generate. The test itself never starts a rebuild.
  m->auto_build_after_prepare = true;
  m->prepare_done_text[0] = '\0';  // the host gave an empty label: the built-in text
  m->bios_uncommitted = true;
  launcher_model_start_prepare_disc(m.get(), "/media/game.sfc");
  ASSERT_TRUE(m->job_running);
  EXPECT_STREQ(m->job_status, "Preparing disc image\u2026");
  // The model takes the source path as its ROM as soon as the prepare starts; the generated path
  // replaces it when the prepare is collected.
  EXPECT_STREQ(m->rom_path, "/media/game.sfc");

  // Every poll until the rebuild runs sees the job running: the one that
  // collects the generate starts the rebuild before it returns.
  const auto until = Clock::now() + std::chrono::seconds(10);
  // The wait goes by the status text, since `job_running` cannot show the change from one job to
  // the next: it is true on both sides of it.
  while (std::strcmp(m->job_status, "Sources ready \u2014 starting build\u2026") != 0) {
    ASSERT_LT(Clock::now(), until) << m->job_status;
    launcher_model_poll_prepare_disc(m.get());
    ASSERT_TRUE(m->job_running);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The status can change before the new job's thread has entered its callback, so the record is
  // read only after the gate has been reached.
  ASSERT_TRUE(g_gate.wait_reached(1));
  EXPECT_EQ(g_seen.callback, "rebuild");
  EXPECT_EQ(g_seen.input, "/gen/game.sfc");  // the generated ROM became the model's
  EXPECT_STREQ(m->rom_path, "/gen/game.sfc");
  EXPECT_FALSE(m->built);
  EXPECT_TRUE(m->bios_uncommitted);  // committed only once the build stands
  g_gate.open(1);
  ASSERT_TRUE(collect(m.get()));
  EXPECT_STREQ(m->job_status, "Build complete.");
  EXPECT_STREQ(m->relaunch_exe, "/build/rebuilt");
  EXPECT_TRUE(m->built);
  EXPECT_FALSE(m->bios_uncommitted);
}

TEST_F(ModelJobs, APollFromAnotherModelChangesNothing) {
  auto a = new_model();
  auto b = new_model();
  a->rebuild = fake_progress;
  std::snprintf(a->rom_path, sizeof a->rom_path, "/roms/game.sfc");
  launcher_model_start_rebuild(a.get());
  ASSERT_TRUE(g_gate.wait_reached(1));
  b->job_running = true;  // b believes it has a job: only its animation may move
  b->job_phase = 0.5f;
  auto before = std::make_unique<LauncherModel>();
  // Copied as raw bytes and not by assignment: memcmp also compares any padding between the
  // fields, which an assignment need not copy.
  std::memcpy(before.get(), b.get(), sizeof *b);
  // Opens all three steps, so the first model's job can finish while only the other model polls.
  // That gives those polls a result they could wrongly take.
  g_gate.open(3);
  for (int i = 0; i < 50; ++i) launcher_model_poll_prepare_disc(b.get());
  // The polls may have advanced the animation, so the phase is put back to its value in the
  // snapshot before the bytes are compared.
  b->job_phase = 0.5f;
  EXPECT_EQ(std::memcmp(before.get(), b.get(), sizeof *b), 0);
  ASSERT_TRUE(collect(a.get()));  // the result waited for its own model
  EXPECT_STREQ(a->job_status, "Build complete.");
  EXPECT_FLOAT_EQ(b->job_fraction, -1.0f);
}

TEST_F(ModelJobs, FinishedBuildsTextsAndTheRelaunch) {
  // Without a restart, the host's label replaces the built-in text if it is not empty. With one,
  // the label is passed over: the row with "Rebuilt!" and restart expects "Build complete —
  // restarting…".
  const struct {
    int kind;
    bool restart;
    const char *label, *want_status;
    int want_result;
  } cases[] = {
      {kJobRebuild, false, "", "Build complete.", kResultRunning},
      {kJobRebuild, false, "Rebuilt!", "Rebuilt!", kResultRunning},
      {kJobPgo, false, "", "FMV optimize complete.", kResultRunning},
      {kJobFmvTiming, false, "", "FMV timing applied.", kResultRunning},
      {kJobRebuild, true, "Rebuilt!", "Build complete \u2014 restarting\u2026", kResultRelaunch},
      {kJobPgo, true, "", "FMV optimize complete \u2014 restarting\u2026", kResultRelaunch},
      {kJobFmvTiming, true, "", "FMV timing applied \u2014 restarting\u2026", kResultRelaunch},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " restart " << c.restart);
    g_fake = Fake{};
    auto m = new_model();
    m->rebuild = fake_rebuild;
    m->pgo = fake_pgo;
    m->fmv_timing = fake_timing;
    m->auto_restart_after_build = c.restart;
    // Set beforehand so that the check at the end of the loop can show that a finished build
    // clears it.
    m->setup_regen_mark = true;
    std::snprintf(m->rebuild_done_text, sizeof m->rebuild_done_text, "%s", c.label);
    std::snprintf(m->rom_path, sizeof m->rom_path, "/roms/game.sfc");
    if (c.kind == kJobRebuild) launcher_model_start_rebuild(m.get());
    if (c.kind == kJobPgo) launcher_model_pgo_confirm_accept(m.get());
    if (c.kind == kJobFmvTiming) launcher_model_fmv_timing_confirm_accept(m.get());
    ASSERT_TRUE(collect(m.get()));
    EXPECT_EQ(g_seen.input, "/roms/game.sfc");
    EXPECT_STREQ(m->job_status, c.want_status);
    EXPECT_STREQ(m->job_error, "");
    EXPECT_EQ(m->result, c.want_result);
    // The path of the new program is kept with or without a restart; only `result` tells the two
    // apart.
    EXPECT_STREQ(m->relaunch_exe, "/build/game");
    EXPECT_TRUE(m->built);
    EXPECT_FALSE(m->setup_regen_mark);
  }
}

TEST_F(ModelJobs, ToolchainJobEndsInItsTexts) {
  const struct {
    int result;
    const char *error, *want_status, *want_error;
  } cases[] = {
      {1, "", "Build tools ready \u2014 continue with BIOS and disc.", ""},
      {0, "curl exit 22", "", "curl exit 22"},
      {0, "", "", "Toolchain install failed."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.want_error);
    g_fake = Fake{};
    g_fake.result = c.result;
    g_fake.error = c.error;
    auto m = new_model();
    m->toolchain_required = true;
    // Ready together with an offered update makes this an update job: mode 2 and the title
    // "Updating build tools…".
    m->toolchain_is_ready = true;
    m->toolchain_has_update = true;
    m->download_allowed = true;
    m->toolchain_ensure = fake_ensure;
    m->setup_page = 0;
    launcher_model_start_ensure_toolchain(m.get());
    ASSERT_TRUE(m->job_running);
    EXPECT_STREQ(m->job_title, "Updating build tools\u2026");
    ASSERT_TRUE(collect(m.get()));
    EXPECT_EQ(g_seen.mode, 2);
    EXPECT_STREQ(m->job_title, "");
    EXPECT_STREQ(m->job_status, c.want_status);
    EXPECT_STREQ(m->job_error, c.want_error);
    // Success uses up the offer and moves the wizard from page 0 to page 1. A failure leaves both
    // as they were, so the step can be tried again.
    EXPECT_EQ(m->toolchain_has_update, c.result == 0);
    EXPECT_EQ(m->setup_page, c.result ? 1 : 0);
  }
}

TEST_F(ModelJobs, EnsureToolchainDecides) {
  // The rows follow the order of the decision: is the step needed, is an update on offer, is the
  // tool chain ready, and then download or archive. "update offered" and "update skipped" differ
  // only in the skip flag: the first starts a job in mode 2 although the tool chain is ready, the
  // second goes on with what is installed.
  const struct {
    const char *what;
    bool required, ready, update, skipped, download, has_ensure;
    int ready_answer;  // -1: no ready callback
    const char *archive;
    int want_mode;  // -1: no job
    const char *want_title, *want_status, *want_error, *want_archive;
    bool want_ready;
  } cases[] = {
      {"no step", false, false, false, false, false, true, 0, "", -1, "", "", "", "", true},
      {"update offered", true, true, true, false, true, true, 1, "", 2, "Updating build tools\u2026",
       "Downloading toolchain update\u2026", "", "(null)", true},
      {"update skipped", true, true, true, true, true, true, 1, "", -1, "", "Using existing portable toolchain.", "",
       "", true},
      {"ready", true, true, false, false, false, true, 0, "", -1, "", "Using existing portable toolchain.", "", "",
       true},
      {"callback says ready", true, false, false, false, false, true, 1, "", -1, "",
       "Using existing portable toolchain.", "", "", true},
      {"auto download", true, false, false, false, true, true, 0, "", 1, "Installing build tools\u2026",
       "Downloading portable cmake/clang\u2026", "", "(null)", true},
      {"no ready callback", true, false, false, false, true, true, -1, "", 1, "Installing build tools\u2026",
       "Downloading portable cmake/clang\u2026", "", "(null)", true},
      {"archive", true, false, false, false, false, true, 0, "/dl/pack.tar.gz", 0, "Installing build tools\u2026",
       "Installing toolchain from zip\u2026", "", "/dl/pack.tar.gz", true},
      {"nothing chosen", true, false, false, false, false, true, 0, "", -1, "", "",
       "Select a cmake-clang-v1 toolchain zip, or enable automatic download.", "", false},
      {"no ensure callback", true, false, false, false, true, false, 0, "", -1, "", "",
       "Toolchain install is not available in this build.", "", false},
  };
  // Static because the ready callback is a plain function pointer: a lambda that converts to one
  // cannot capture a local, but it can read a static.
  static int ready_answer = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    g_fake = Fake{};
    g_seen = Seen{};
    ready_answer = c.ready_answer;
    auto m = new_model();
    m->toolchain_required = c.required;
    m->toolchain_is_ready = c.ready;
    m->toolchain_has_update = c.update;
    m->toolchain_update_skipped = c.skipped;
    m->download_allowed = c.download;
    m->toolchain_ensure = c.has_ensure ? fake_ensure : nullptr;
    // The unary plus turns the lambda into a function pointer, which gives both branches of the
    // conditional a common type with nullptr.
    m->toolchain_ready = c.ready_answer < 0 ? nullptr : +[] { return ready_answer; };
    std::snprintf(m->toolchain_archive, sizeof m->toolchain_archive, "%s", c.archive);
    m->setup_page = 0;
    launcher_model_start_ensure_toolchain(m.get());
    EXPECT_EQ(m->job_running, c.want_mode >= 0);
    EXPECT_STREQ(m->job_title, c.want_title);
    EXPECT_STREQ(m->job_status, c.want_status);
    EXPECT_STREQ(m->job_error, c.want_error);
    // Rows without a job are settled within the call itself. Either the step counts as ready and
    // the wizard goes to page 1, or an error is shown and it stays on page 0.
    if (c.want_mode < 0) {
      EXPECT_EQ(m->toolchain_is_ready, c.want_ready);
      EXPECT_EQ(m->setup_page, c.want_ready ? 1 : 0);
      continue;
    }
    ASSERT_TRUE(collect(m.get()));
    EXPECT_EQ(g_seen.mode, c.want_mode);
    // A download passes a null archive, recorded as "(null)"; only mode 0 hands on the chosen
    // file's path.
    EXPECT_EQ(g_seen.archive, c.want_archive);
    EXPECT_TRUE(m->toolchain_is_ready);
  }
}

TEST_F(ModelJobs, AdvanceAndSkipOnTheToolchainPage) {
  // A running job blocks the advance whatever else is set, and so does an update that is offered
  // but not skipped. Otherwise being ready, allowing the download or naming an archive is each
  // enough by itself.
  const struct {
    const char *what;
    bool required, running, ready, update, skipped, download;
    const char *archive;
    bool want_advance, want_skip;
  } cases[] = {
      {"no step", false, true, false, false, false, false, "", true, false},
      {"job runs", true, true, true, false, false, true, "", false, false},
      {"ready", true, false, true, false, false, false, "", true, false},
      {"update offered", true, false, true, true, false, false, "", false, true},
      {"update skipped", true, false, true, true, true, false, "", true, true},
      {"download", true, false, false, false, false, true, "", true, false},
      {"archive", true, false, false, false, false, false, "/p.tar.gz", true, false},
      {"nothing", true, false, false, false, false, false, "", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto m = new_model();
    m->toolchain_required = c.required;
    m->job_running = c.running;
    m->toolchain_is_ready = c.ready;
    m->toolchain_has_update = c.update;
    m->toolchain_update_skipped = c.skipped;
    m->download_allowed = c.download;
    std::snprintf(m->toolchain_archive, sizeof m->toolchain_archive, "%s", c.archive);
    EXPECT_EQ(launcher_model_can_advance_toolchain(m.get()), c.want_advance);
    // Cleared so that the skip below is judged by the update flags alone, in the "job runs" row
    // too.
    m->job_running = false;
    m->setup_page = 0;
    std::snprintf(m->job_error, sizeof m->job_error, "old");
    launcher_model_skip_toolchain_update(m.get());
    // The skip acts whenever an update is on offer, even one skipped before: the "update skipped"
    // row still moves to page 1. With no offer, nothing changes, and the "old" error stays.
    EXPECT_EQ(m->toolchain_update_skipped, c.skipped || c.want_skip);
    EXPECT_EQ(m->setup_page, c.want_skip ? 1 : 0);
    EXPECT_STREQ(m->job_status, c.want_skip ? "Keeping current toolchain \u2014 continue with BIOS and disc." : "");
    EXPECT_STREQ(m->job_error, c.want_skip ? "" : "old");
  }
  EXPECT_TRUE(launcher_model_can_advance_toolchain(nullptr));
}

TEST_F(ModelJobs, CancelEndsTheJobsChild) {
  const struct {
    const char *error, *want_error;
  } cases[] = {
      {"", "Cancelled."},
      {"cmake was stopped", "cmake was stopped"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.want_error);
    // Needed for each case: the `reached` left by the previous round would satisfy wait_reached(1)
    // before the new child had started.
    g_gate.reset();
    g_fake = Fake{};
    g_fake.error = c.error;
    auto m = new_model();
    m->rebuild = fake_sleeping_child;
    std::snprintf(m->rom_path, sizeof m->rom_path, "/roms/game.sfc");
    // Opened ahead of the start, so the callback marks the step and goes straight on to wait for
    // its child.
    g_gate.open(1);
    launcher_model_start_rebuild(m.get());
    ASSERT_TRUE(g_gate.wait_reached(1));  // the child runs and is registered
    const auto asked = Clock::now();
    launcher_job_cancel();
    ASSERT_TRUE(collect(m.get()));
    // Well short of the child's 30 s: it was ended, not waited out.
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(10));
    // A text from the callback wins over the launcher's "Cancelled.", which only fills in when the
    // callback gave none.
    EXPECT_STREQ(m->job_error, c.want_error);
    EXPECT_FALSE(m->built);
  }
  // With nothing running a cancel changes nothing.
  launcher_job_cancel();
  EXPECT_FALSE(launcher_job_busy());
}

// A child another thread names (the update check's download runs on one of
// its own) is not the job's: a cancel of the job leaves it running, and a
// cancelled job leaves nothing that ends later children.
TEST_F(ModelJobs, OnlyTheJobThreadsChildIsEndedByACancel) {
  g_fake = Fake{};
  // The job is held inside its callback without a child of its own, so the only pid the cancel
  // could wrongly signal is the one registered below from the test's thread.
  g_fake.hold = true;
  auto m = new_model();
  m->rebuild = fake_rebuild;
  std::snprintf(m->rom_path, sizeof m->rom_path, "/roms/game.sfc");
  launcher_model_start_rebuild(m.get());
  ASSERT_TRUE(g_gate.wait_reached(1));
  PlatformSpawnOptions options;
  // Lets platform_spawn return while the child is running. In exchange the test has to end and
  // reap that child itself.
  options.wait = false;
  int other = 0;
  options.on_started = [&](int pid) {
    other = pid;
    launcher_job_set_child(pid);  // from this thread: ignored
  };
  PlatformSpawnResult started;
  ASSERT_TRUE(platform_spawn({"sleep", "30"}, options, &started));
  ASSERT_GT(other, 0);
  launcher_job_cancel();
  g_gate.open(1);
  ASSERT_TRUE(collect(m.get()));
  // The fake answers with success and an output path, yet the job ends as cancelled: a cancel
  // counts even when the callback completes normally.
  EXPECT_STREQ(m->job_error, "Cancelled.");
  EXPECT_EQ(kill(pid_t(other), 0), 0) << "the other thread's child still runs";
  // A download after the cancelled job, with no job running, runs too.
  PlatformSpawnOptions later;
  later.on_started = [](int pid) { launcher_job_set_child(pid); };
  PlatformSpawnResult done;
  EXPECT_TRUE(platform_spawn({"true"}, later, &done));
  // An exit code of 0 shows that the earlier cancel was not carried over to a child started after
  // it.
  EXPECT_EQ(done.exit_code, 0);
  // The child would otherwise outlive the test by up to 30 seconds; waitpid then collects it so
  // that no zombie is left.
  kill(pid_t(other), SIGKILL);
  waitpid(pid_t(other), nullptr, 0);
}

TEST_F(ModelJobs, MissingCallbacksAndAnEmptyRomPath) {
  auto m = new_model();
  m->rebuild = fake_rebuild;
  m->pgo = fake_pgo;
  m->fmv_timing = fake_timing;
  const struct {
    void (*start)(LauncherModel *);
    // A pointer to member, so that one loop can set and check a different flag in each row; null
    // for the rebuild, which has no confirmation.
    bool LauncherModel::*pending;  // the confirmation the start closes
    const char *want;
  } cases[] = {
      {launcher_model_start_rebuild, nullptr, "Select a ROM before rebuilding."},
      {launcher_model_pgo_confirm_accept, &LauncherModel::pgo_confirm_pending,
       "Select a disc image before optimizing FMV."},
      {launcher_model_fmv_timing_confirm_accept, &LauncherModel::fmv_timing_confirm_pending,
       "Select a disc image before applying FMV timing."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.want);
    // Cleared each time, so the message checked below must come from this start and not from the
    // row before.
    m->job_error[0] = '\0';
    if (c.pending) m.get()->*c.pending = true;
    c.start(m.get());
    EXPECT_FALSE(m->job_running);
    EXPECT_STREQ(m->job_error, c.want);
    if (c.pending) EXPECT_FALSE(m.get()->*c.pending);
  }

  // The confirmations open only with their callback and no job.
  auto bare = new_model();
  // This model has no callbacks, so both requests must leave their confirmations closed.
  launcher_model_request_pgo_optimize(bare.get());
  launcher_model_request_fmv_timing_optimize(bare.get());
  EXPECT_FALSE(bare->pgo_confirm_pending);
  EXPECT_FALSE(bare->fmv_timing_confirm_pending);
  launcher_model_request_pgo_optimize(m.get());
  EXPECT_TRUE(m->pgo_confirm_pending);
  launcher_model_pgo_confirm_cancel(m.get());
  EXPECT_FALSE(m->pgo_confirm_pending);

  // Without a prepare callback a prepare does not start.
  launcher_model_start_prepare_disc(bare.get(), "/roms/game.sfc");
  EXPECT_FALSE(bare->job_running);
  EXPECT_STREQ(bare->rom_path, "");
}

// The update check's fake holds at the gate and answers from g_update.
struct UpdateAnswer {
  int newer = 1;
  const char *local = "v1.2", *remote = "1.2.1";
};
UpdateAnswer g_update;
int g_update_calls = 0;  // read once the check's thread has been joined

// The call is counted before the gate, and the versions are written after it, so a held check has
// been called but has answered nothing yet.
int fake_update(char *local, size_t ls, char *remote, size_t rs) {
  ++g_update_calls;
  g_gate.pass(1);
  std::snprintf(local, ls, "%s", g_update.local);
  std::snprintf(remote, rs, "%s", g_update.remote);
  return g_update.newer;
}

class ModelUpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override { g_gate.reset(); }
  void TearDown() override {
    // As with the jobs, the gate is opened first so that the join does not wait for a check held
    // in the fake.
    g_gate.open(1000);
    launcher_update_check_join();
  }
};

TEST_F(ModelUpdateCheck, ThePollCollectsTheAnswer) {
  // In the first row a newer version sets the flag and takes the open wizard from page 1 back to
  // page 0. In the second there is none: the page stays, and the empty remote version does not
  // overwrite "kept".
  const struct {
    int newer;
    const char *local, *remote;
    bool want_update;
    const char *want_local, *want_remote;
    int want_page;
  } cases[] = {
      {1, "v1.2", "1.2.1", true, "v1.2", "1.2.1", 0},
      {0, "v1.2", "", false, "v1.2", "kept", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.newer);
    g_gate.reset();
    g_update = UpdateAnswer{c.newer, c.local, c.remote};
    auto m = new_model();
    auto other = new_model();
    m->toolchain_update = fake_update;
    m->setup_open = true;
    m->setup_page = 1;
    std::snprintf(m->toolchain_remote_version, sizeof m->toolchain_remote_version, "kept");
    launcher_model_start_update_check(m.get());
    ASSERT_TRUE(g_gate.wait_reached(1));
    EXPECT_FALSE(launcher_model_poll_update_check(m.get()));  // still on the network
    // True means there is nothing left to wait for. A model whose check is not the one running
    // gets that answer at once and does not take the result.
    EXPECT_TRUE(launcher_model_poll_update_check(other.get()));
    EXPECT_FALSE(m->toolchain_has_update);
    g_gate.open(1);
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!launcher_model_poll_update_check(m.get())) {
      ASSERT_LT(Clock::now(), until);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(m->toolchain_has_update, c.want_update);
    EXPECT_STREQ(m->toolchain_local_version, c.want_local);
    EXPECT_STREQ(m->toolchain_remote_version, c.want_remote);
    EXPECT_EQ(m->setup_page, c.want_page);
    EXPECT_FALSE(other->toolchain_has_update);
    EXPECT_TRUE(launcher_model_poll_update_check(m.get()));  // collected once
  }
}

TEST_F(ModelUpdateCheck, InitStartsItOnlyForAReadyRequiredStep) {
  static int ready = 1;
  // A check starts only with the step required, the callback present and the tool chain ready. In
  // the second row it is not ready, so there is no check, but the wizard still opens on page 0
  // because the tools have to be installed first.
  const struct {
    bool required, with_update;
    int ready;
    bool want_check;
  } cases[] = {
      {true, true, 1, true},
      {true, true, 0, false},
      {false, true, 1, false},
      {true, false, 1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.required << c.with_update << c.ready);
    g_gate.reset();
    // Opened in advance, since this test looks at whether the check runs and has no need to hold
    // it.
    g_gate.open(1);
    g_update = UpdateAnswer{};
    g_update_calls = 0;
    ready = c.ready;
    // Value-initialised, so every callback not set below is null.
    ZazuroLauncherCSpec spec{};
    spec.setup_offered = 1;
    spec.toolchain_required = c.required;
    spec.toolchain_ready = +[] { return ready; };
    spec.toolchain_update = c.with_update ? fake_update : nullptr;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &spec, nullptr);
    // The join makes the plain counter readable from this thread and ensures that an answer, if
    // there is one, is ready for the single poll that follows.
    launcher_update_check_join();
    EXPECT_EQ(g_update_calls, c.want_check ? 1 : 0);
    EXPECT_TRUE(launcher_model_poll_update_check(m.get()));
    EXPECT_EQ(m->toolchain_has_update, c.want_check);
    // The wizard is open (no ROM) and the update now offered: its page.
    EXPECT_EQ(m->setup_page, c.want_check || (c.required && !c.ready) ? 0 : 1);
  }
}

}  // namespace
