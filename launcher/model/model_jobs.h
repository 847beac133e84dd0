// The launcher's one background job (generate sources, rebuild, install the
// tool-chain pack, the two video-cutscene jobs) on a thread of its own while
// the window keeps drawing, the per-frame poll that collects it into the
// model, and the tool-chain update check, which also runs off the window's
// thread. The job's work is the descriptor's callbacks; the texts shown are
// the model's job fields.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherModel;

// The one job record, shared by every model. Inputs are written before the
// thread starts; fraction, progress, updated, ok and done change only under
// the job lock.
struct LauncherPrepJob {
  LauncherModel *model;  // the model that started it; null once collected
  char input[512];
  char output[512];
  char error[256];
  char progress[256];
  char zip[512];
  float fraction;  // -1: none yet, text only
  int32_t kind;    // 0 prepare, 1 rebuild, 2 tool-chain, 3 PGO, 4 timing
  int32_t mode;    // tool-chain job: 0 from the archive, 1 download, 2 update
  int32_t ok;
  int32_t done;
  int32_t updated;
};

enum LauncherJobKind : int32_t {
  kJobPrepare = 0,
  kJobRebuild = 1,
  kJobToolchain = 2,
  kJobPgo = 3,
  kJobFmvTiming = 4,
};

// The record itself, for the poll's tests; read it only through the
// operations below while a job may run.
extern LauncherPrepJob g_prep_job;

void launcher_model_start_prepare_disc(LauncherModel *model, const char *path);
void launcher_model_start_rebuild(LauncherModel *model);
void launcher_model_begin_rebuild_locked(LauncherModel *model);
void launcher_model_request_pgo_optimize(LauncherModel *model);
void launcher_model_pgo_confirm_cancel(LauncherModel *model);
void launcher_model_pgo_confirm_accept(LauncherModel *model);
void launcher_model_request_fmv_timing_optimize(LauncherModel *model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel *model);
void launcher_model_start_ensure_toolchain(LauncherModel *model);
bool launcher_model_can_advance_toolchain(const LauncherModel *model);
void launcher_model_skip_toolchain_update(LauncherModel *model);
// Every frame while a job runs or the set-up wizard is open; never waits.
void launcher_model_poll_prepare_disc(LauncherModel *model);

// The progress function handed to the callbacks; `job` is the record.
void prep_progress_cb(void *job, float fraction, const char *message);

// Whether any job runs, from any model (one job exists at a time).
bool launcher_job_busy();
// A job's callback names the child program it is waiting for (0: none), so
// that a cancel can end it. Only a call from the job's own thread counts:
// from any other thread (the update check's downloads) it does nothing.
void launcher_job_set_child(int pid);
// Asks the running job to stop: its child, when it has one, is ended by
// its process id; the job then finishes as a failure. Main thread.
void launcher_job_cancel();
// Waits for the job thread to end and joins it; the launcher calls this
// before it returns, after a cancel when the user chose one.
void launcher_job_join();

// The tool-chain update check (the descriptor's update callback, up to 15
// seconds on the network) on a thread of its own: started by the model's
// initialisation when the tool-chain step is required, collected by the
// poll below into toolchain_has_update and the two version texts.
void launcher_model_start_update_check(LauncherModel *model);
// True once the check has been collected (or none was started).
bool launcher_model_poll_update_check(LauncherModel *model);
// Joins a check still running (the launcher's exit).
void launcher_update_check_join();
