// The tool-chain update check off the window's thread: the host's answer
// can take up to 15 seconds on the network, and the window draws meanwhile.
// The check writes only into its own record; the poll hands the answer to
// the model that asked.
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_jobs.h"
#include "launcher/model/model_text.h"

using launcher_text::copy_text;

namespace {

struct UpdateCheck {
  std::mutex lock;
  std::thread thread;
  const LauncherModel *model = nullptr;  // the asker; null once collected or when none was started
  bool done = false;                     // under the lock
  int answer = 0;
  char local[64] = {};
  char remote[64] = {};
};

UpdateCheck g_check;

void check_main(int (*update)(char *, size_t, char *, size_t)) {
  char local[64] = {};
  char remote[64] = {};
  const int answer = update(local, sizeof local, remote, sizeof remote);
  local[sizeof local - 1] = remote[sizeof remote - 1] = '\0';
  std::lock_guard<std::mutex> hold(g_check.lock);
  g_check.answer = answer;
  copy_text(g_check.local, local);
  copy_text(g_check.remote, remote);
  g_check.done = true;
}

}  // namespace

void launcher_model_start_update_check(LauncherModel *model) {
  if (!model || !model->toolchain_update) return;
  // One check at a time: an earlier one (another model's, never collected)
  // is waited for, since its thread may still be on the network.
  launcher_update_check_join();
  {
    std::lock_guard<std::mutex> hold(g_check.lock);
    g_check.model = model;
    g_check.done = false;
    g_check.answer = 0;
    g_check.local[0] = g_check.remote[0] = '\0';
  }
  try {
    g_check.thread = std::thread(check_main, model->toolchain_update);
  } catch (const std::system_error &) {
    // Without a thread no update is offered, as when the host finds none.
    std::lock_guard<std::mutex> hold(g_check.lock);
    g_check.model = nullptr;
  }
}

bool launcher_model_poll_update_check(LauncherModel *model) {
  if (!model) return true;
  int answer = 0;
  char local[64];
  char remote[64];
  {
    std::lock_guard<std::mutex> hold(g_check.lock);
    if (g_check.model != model) return true;
    if (!g_check.done) return false;
    answer = g_check.answer;
    copy_text(local, g_check.local);
    copy_text(remote, g_check.remote);
    g_check.model = nullptr;
  }
  // Done was its last step: the join only waits for its return.
  if (g_check.thread.joinable()) g_check.thread.join();
  if (answer) {
    model->toolchain_has_update = true;
    copy_text(model->toolchain_local_version, local);
    copy_text(model->toolchain_remote_version, remote);
    // The wizard opens on the tool-chain page when an update is offered;
    // the answer arrives late, so the page moves now, unless a job runs or
    // the update was already set aside.
    if (model->setup_open && !model->job_running && !model->toolchain_update_skipped) model->setup_page = 0;
  } else {
    if (local[0]) copy_text(model->toolchain_local_version, local);
    if (remote[0]) copy_text(model->toolchain_remote_version, remote);
  }
  return true;
}

void launcher_update_check_join() {
  if (g_check.thread.joinable()) g_check.thread.join();
}
