// The one background job: its record and lock, the thread, the start
// operations with their guards and texts, and the poll that hands a
// finished job to its model (including the generate → rebuild → relaunch
// chain). The tool-chain decisions of the set-up wizard live here too,
// since they either settle the step or start a job.
#include "launcher/model/model_jobs.h"

#include <signal.h>
#include <sys/types.h>

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_setup.h"
#include "launcher/model/model_text.h"

using launcher_text::copy_bounded;
using launcher_text::copy_text;
using launcher_text::copy_text_or;

LauncherPrepJob g_prep_job;

namespace {

// Guards the record's fraction, progress, updated, ok and done, its
// collection, and everything below. A function-local static would do as
// well; a namespace-scope mutex is constant-initialised, so it exists
// before any thread could want it.
std::mutex g_prep_lock;
// The record is held from a start until its model collects it (or the
// launcher gives it up in launcher_job_join): a start from any model is
// refused meanwhile, so an uncollected result is never overwritten.
bool g_job_held = false;
bool g_cancel_requested = false;
int g_child_pid = 0;
// Not detached: a finished thread is joined before the next start and at
// the launcher's exit, so no thread outlives the callbacks' buffers.
std::thread g_job_thread;
// The thread running the job: only a child started on it is the job's
// (the update check's downloads run on another thread and are not).
std::thread::id g_job_thread_id;

void prep_thread_main(LauncherPrepJob *job) {
  {
    std::lock_guard<std::mutex> hold(g_prep_lock);
    g_job_thread_id = std::this_thread::get_id();
  }
  job->output[0] = '\0';
  job->error[0] = '\0';
  int result = 0;
  const char *missing = nullptr;
  LauncherModel *m = job->model;  // written before the thread began; only its callbacks are read
  ZazuroLauncherCJobFn fn = nullptr;
  switch (job->kind) {
    case kJobRebuild:
      fn = m->rebuild;
      missing = "No rebuild callback.";
      break;
    case kJobPgo:
      fn = m->pgo;
      missing = "No PGO optimize callback.";
      break;
    case kJobFmvTiming:
      fn = m->fmv_timing;
      missing = "No FMV timing optimize callback.";
      break;
    case kJobToolchain:
      break;
    default:
      fn = m->prepare_to_output ? m->prepare_to_output : m->prepare;
      missing = "No prepare callback.";
      break;
  }
  if (job->kind == kJobToolchain) {
    if (m->toolchain_ensure) {
      result = m->toolchain_ensure(job->mode, job->zip[0] ? job->zip : nullptr, job->error, sizeof job->error,
                                   prep_progress_cb, job);
      if (result) copy_text(job->output, "ok");
    } else {
      copy_text(job->error, "No toolchain ensure callback.");
    }
  } else if (fn) {
    result = fn(job->input, job->output, sizeof job->output, job->error, sizeof job->error, prep_progress_cb, job);
  } else {
    copy_text(job->error, missing);
  }
  job->output[sizeof job->output - 1] = '\0';
  job->error[sizeof job->error - 1] = '\0';

  std::lock_guard<std::mutex> hold(g_prep_lock);
  // A cancelled job fails whatever its callback answered: the child it
  // waited for was ended, so whatever it left is incomplete.
  if (g_cancel_requested) {
    result = 0;
    if (!job->error[0]) copy_text(job->error, "Cancelled.");
  }
  g_child_pid = 0;
  g_job_thread_id = std::thread::id();
  job->ok = result != 0;
  job->done = 1;
}

// The common start: the record filled, the model's job fields set and the
// thread made. False when refused or when the thread could not be made.
bool start_job(LauncherModel *m, int32_t kind, const char *input, int32_t mode, const char *zip, const char *title,
               const char *status) {
  if (m->job_running) return false;
  {
    std::lock_guard<std::mutex> hold(g_prep_lock);
    if (g_job_held) return false;
    g_job_held = true;
  }
  // The previous thread set done and let go of the lock before its job
  // could be collected; all that is left of it is its return.
  if (g_job_thread.joinable()) g_job_thread.join();
  {
    std::lock_guard<std::mutex> hold(g_prep_lock);
    std::memset(&g_prep_job, 0, sizeof g_prep_job);
    g_prep_job.model = m;
    g_prep_job.fraction = -1.0f;
    g_prep_job.kind = kind;
    copy_text(g_prep_job.input, input);
    if (kind == kJobToolchain) {
      g_prep_job.mode = mode;
      copy_text(g_prep_job.zip, zip);
    }
    g_cancel_requested = false;
    g_child_pid = 0;
  }
  m->job_running = true;
  m->job_phase = 0.0f;
  m->job_fraction = -1.0f;
  m->job_error[0] = '\0';
  copy_text(m->job_title, title);
  copy_text(m->job_status, status);
  try {
    g_job_thread = std::thread(prep_thread_main, &g_prep_job);
  } catch (const std::system_error &) {
    {
      std::lock_guard<std::mutex> hold(g_prep_lock);
      g_prep_job.model = nullptr;
      g_job_held = false;
    }
    m->job_running = false;
    copy_text(m->job_error, "Failed to start prepare thread.");
    m->job_status[0] = '\0';
    return false;
  }
  return true;
}

// The BIOS change that waited for a build: the build stands, so the change
// is kept and remembered in the sidecars.
void commit_uncommitted_bios(LauncherModel *m) {
  if (!m->bios_uncommitted) return;
  m->bios_uncommitted = false;
  m->bios_pending_path[0] = '\0';
  lm_persist_setup_sidecars(m);
}

struct BuildTexts {
  const char *done_label;
  const char *done, *restarting, *failed;
};

BuildTexts build_texts(const LauncherModel *m, int32_t kind) {
  switch (kind) {
    case kJobPgo:
      return {m->pgo_done_text, "FMV optimize complete.", "FMV optimize complete \u2014 restarting\u2026",
              "FMV optimize failed."};
    case kJobFmvTiming:
      return {m->fmv_timing_done_text, "FMV timing applied.", "FMV timing applied \u2014 restarting\u2026",
              "FMV timing apply failed."};
    default:
      return {m->rebuild_done_text, "Build complete.", "Build complete \u2014 restarting\u2026", "Rebuild failed."};
  }
}

void post_toolchain(LauncherModel *m, bool ok, const char *error) {
  m->job_title[0] = '\0';
  if (ok) {
    m->toolchain_is_ready = true;
    m->toolchain_has_update = false;
    m->toolchain_update_skipped = false;
    m->setup_page = 1;
    m->job_error[0] = '\0';
    copy_text(m->job_status, "Build tools ready \u2014 continue with BIOS and disc.");
  } else {
    m->job_status[0] = '\0';
    copy_text_or(m->job_error, error, "Toolchain install failed.");
  }
}

void post_build(LauncherModel *m, int32_t kind, const char *output) {
  const BuildTexts t = build_texts(m, kind);
  copy_text(m->relaunch_exe, output);
  commit_uncommitted_bios(m);
  m->setup_regen_mark = false;
  lm_persist_setup_sidecars(m);
  m->built = true;
  m->job_error[0] = '\0';
  if (m->auto_restart_after_build) {
    copy_text(m->job_status, t.restarting);
    m->result = kResultRelaunch;
  } else {
    copy_text_or(m->job_status, t.done_label, t.done);
  }
}

// True when the chain went on with a rebuild.
bool post_prepare(LauncherModel *m, const char *output) {
  launcher_model_set_rom(m, output);
  m->job_error[0] = '\0';
  if (m->auto_build_after_prepare && m->rebuild) {
    launcher_model_begin_rebuild_locked(m);
    // The rebuild's own status would hide that the generate step finished.
    if (m->job_running) copy_text_or(m->job_status, m->prepare_done_text, "Sources ready \u2014 starting build\u2026");
    return true;
  }
  commit_uncommitted_bios(m);
  m->setup_regen_mark = false;
  m->built = true;
  copy_text_or(m->job_status, m->prepare_done_text, "Disc ready.");
  return false;
}

void post_job_failure(LauncherModel *m, int32_t kind, const char *error) {
  lm_bios_revert_uncommitted(m);
  const char *fallback = kind == kJobPrepare ? "Disc prepare failed." : build_texts(m, kind).failed;
  m->job_status[0] = '\0';
  copy_text_or(m->job_error, error, fallback);
  if (m->setup_regen_mark || m->sources_required) {
    m->setup_open = true;
    m->setup_page = 1;
  }
  m->setup_regen_mark = false;
}

}  // namespace

void prep_progress_cb(void *job, float fraction, const char *message) {
  auto *j = static_cast<LauncherPrepJob *>(job);
  if (!j) return;
  std::lock_guard<std::mutex> hold(g_prep_lock);
  j->fraction = fraction;
  if (message && *message) copy_text(j->progress, message);
  j->updated = 1;
}

void launcher_model_start_prepare_disc(LauncherModel *model, const char *path) {
  if (!model || !path || !*path) return;
  if (!model->prepare_to_output && !model->prepare) return;
  if (model->job_running || launcher_job_busy()) return;
  if (!model->rom_path[0] || std::strcmp(model->rom_path, path) != 0) launcher_model_set_rom(model, path);
  lm_persist_setup_sidecars(model);
  start_job(model, kJobPrepare, path, 0, nullptr, "",
            model->prepare_status_text[0] ? model->prepare_status_text : "Preparing disc image\u2026");
}

void launcher_model_start_rebuild(LauncherModel *model) {
  if (!model || model->job_running || !model->rebuild) return;
  if (!model->rom_path[0]) {
    copy_text(model->job_error, "Select a ROM before rebuilding.");
    return;
  }
  if (launcher_job_busy()) return;
  model->job_title[0] = '\0';
  launcher_model_begin_rebuild_locked(model);
}

void launcher_model_begin_rebuild_locked(LauncherModel *model) {
  if (!model) return;
  // The title stays: a chained rebuild keeps the generate step's dialog.
  char title[sizeof model->job_title];
  copy_text(title, model->job_title);
  start_job(model, kJobRebuild, model->rom_path, 0, nullptr, title,
            model->rebuild_status_text[0] ? model->rebuild_status_text : "Building game\u2026");
}

void launcher_model_request_pgo_optimize(LauncherModel *model) {
  if (model && !model->job_running && model->pgo) model->pgo_confirm_pending = true;
}

void launcher_model_pgo_confirm_cancel(LauncherModel *model) {
  if (model) model->pgo_confirm_pending = false;
}

void launcher_model_pgo_confirm_accept(LauncherModel *model) {
  if (!model || model->job_running || !model->pgo) return;
  model->pgo_confirm_pending = false;
  if (!model->rom_path[0]) {
    copy_text(model->job_error, "Select a disc image before optimizing FMV.");
    return;
  }
  start_job(model, kJobPgo, model->rom_path, 0, nullptr, "Optimize FMV Playback",
            model->pgo_status_text[0] ? model->pgo_status_text
                                      : "Optimizing FMV (instrument \u2192 train \u2192 rebuild)\u2026");
}

void launcher_model_request_fmv_timing_optimize(LauncherModel *model) {
  if (model && !model->job_running && model->fmv_timing) model->fmv_timing_confirm_pending = true;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel *model) {
  if (model) model->fmv_timing_confirm_pending = false;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel *model) {
  if (!model || model->job_running || !model->fmv_timing) return;
  model->fmv_timing_confirm_pending = false;
  if (!model->rom_path[0]) {
    copy_text(model->job_error, "Select a disc image before applying FMV timing.");
    return;
  }
  start_job(model, kJobFmvTiming, model->rom_path, 0, nullptr, "Apply FMV Timing Opt",
            model->fmv_timing_status_text[0] ? model->fmv_timing_status_text
                                             : "Regenerating sources and rebuilding\u2026");
}

void launcher_model_start_ensure_toolchain(LauncherModel *model) {
  if (!model || model->job_running || launcher_job_busy()) return;
  LauncherModel *m = model;
  if (!m->toolchain_required) {
    m->toolchain_is_ready = true;
    m->setup_page = 1;
    return;
  }
  const bool update = m->toolchain_has_update && !m->toolchain_update_skipped;
  bool work;
  if (m->toolchain_has_update) {
    if (m->toolchain_is_ready)
      work = !m->toolchain_update_skipped;
    else
      work = !m->toolchain_ready || !m->toolchain_ready() || !m->toolchain_update_skipped;
  } else {
    work = !m->toolchain_is_ready && !(m->toolchain_ready && m->toolchain_ready());
  }
  if (!work) {
    m->toolchain_is_ready = true;
    m->setup_page = 1;
    m->job_error[0] = '\0';
    copy_text(m->job_status, "Using existing portable toolchain.");
    return;
  }
  if (!m->toolchain_ensure) {
    copy_text(m->job_error, "Toolchain install is not available in this build.");
    return;
  }
  const bool ready_kept = m->toolchain_is_ready && (!m->toolchain_has_update || m->toolchain_update_skipped);
  if (!ready_kept && !m->download_allowed && !m->toolchain_archive[0]) {
    copy_text(m->job_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    return;
  }
  const int32_t mode = !m->download_allowed ? 0 : update ? 2 : 1;
  const char *status = mode == 0   ? "Installing toolchain from zip\u2026"
                       : mode == 2 ? "Downloading toolchain update\u2026"
                                   : "Downloading portable cmake/clang\u2026";
  start_job(m, kJobToolchain, "", mode, mode == 0 ? m->toolchain_archive : "",
            update ? "Updating build tools\u2026" : "Installing build tools\u2026", status);
}

bool launcher_model_can_advance_toolchain(const LauncherModel *model) {
  if (!model || !model->toolchain_required) return true;
  if (model->job_running) return false;
  return (model->toolchain_is_ready && (!model->toolchain_has_update || model->toolchain_update_skipped)) ||
         model->download_allowed || model->toolchain_archive[0];
}

void launcher_model_skip_toolchain_update(LauncherModel *model) {
  if (!model || !model->toolchain_required || !model->toolchain_is_ready || !model->toolchain_has_update) return;
  model->toolchain_update_skipped = true;
  model->setup_page = 1;
  model->job_error[0] = '\0';
  copy_text(model->job_status, "Keeping current toolchain \u2014 continue with BIOS and disc.");
}

void launcher_model_poll_prepare_disc(LauncherModel *model) {
  if (!model || !model->job_running) return;
  model->job_phase += 0.02f;
  if (model->job_phase > 1.0f) model->job_phase = 0.0f;

  int32_t kind = 0;
  bool ok = false;
  char output[sizeof g_prep_job.output];
  char error[sizeof g_prep_job.error];
  {
    std::lock_guard<std::mutex> hold(g_prep_lock);
    if (g_prep_job.model != model) return;
    if (g_prep_job.updated) {
      if (g_prep_job.fraction >= 0.0f) model->job_fraction = g_prep_job.fraction;
      if (g_prep_job.progress[0]) copy_bounded(model->job_status, sizeof model->job_status, g_prep_job.progress);
      g_prep_job.updated = 0;
    }
    if (!g_prep_job.done) return;
    kind = g_prep_job.kind;
    ok = g_prep_job.ok != 0;
    copy_bounded(output, sizeof output, g_prep_job.output);
    copy_bounded(error, sizeof error, g_prep_job.error);
    g_prep_job.model = nullptr;
    g_job_held = false;
  }
  model->job_running = false;
  model->job_fraction = -1.0f;
  if (kind == kJobToolchain) {
    post_toolchain(model, ok, error);
    return;
  }
  // A callback that answers success without naming what it made has made
  // nothing usable.
  if (!ok || !output[0]) {
    post_job_failure(model, kind, error);
    return;
  }
  if (kind == kJobPrepare)
    post_prepare(model, output);
  else
    post_build(model, kind, output);
}

bool launcher_job_busy() {
  std::lock_guard<std::mutex> hold(g_prep_lock);
  return g_job_held;
}

void launcher_job_set_child(int pid) {
  std::lock_guard<std::mutex> hold(g_prep_lock);
  if (!g_job_held || std::this_thread::get_id() != g_job_thread_id) return;
  g_child_pid = pid;
  // A cancel that came before the child was started ends it at once.
  if (pid > 0 && g_cancel_requested) kill(pid_t(pid), SIGTERM);
}

void launcher_job_cancel() {
  std::lock_guard<std::mutex> hold(g_prep_lock);
  if (!g_job_held || g_prep_job.done) return;
  g_cancel_requested = true;
  // Under the lock: the job thread forgets the child under it too, so the
  // id cannot name a process that has been reaped and reused meanwhile,
  // as long as the callback clears it once the child has been waited for.
  if (g_child_pid > 0) kill(pid_t(g_child_pid), SIGTERM);
}

void launcher_job_join() {
  if (g_job_thread.joinable()) g_job_thread.join();
  // The launcher is returning and its model with it: a result nobody will
  // collect no longer holds the record.
  std::lock_guard<std::mutex> hold(g_prep_lock);
  g_prep_job.model = nullptr;
  g_job_held = false;
}
