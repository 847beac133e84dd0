// The BIOS choice and its confirmation, the first-run wizard's decisions and
// the sidecar files that remember the chosen media. A BIOS that the build
// does not contain needs a regenerate-and-rebuild before it can be used, so
// a change to one is held as "uncommitted" until the build that needs it
// stands, and is reverted when that build fails.
#include "launcher/model/model_setup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/services/paths/exe_paths.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_discs.h"
#include "launcher/model/model_jobs.h"
#include "launcher/model/model_media.h"
#include "launcher/model/model_text.h"
#include "launcher/profile/launcher_profile.h"

using launcher_text::ascii_lower;
using launcher_text::copy_bounded;
using launcher_text::copy_text;
using launcher_text::copy_text_or;

namespace {

constexpr size_t kSidecarPathMax = 1099;
constexpr size_t kDiscListMax = 4159;
constexpr size_t kAbsolutePathMax = 259;
constexpr size_t kExePathLimit = 260;

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_absolute(const char *path) {
  return is_separator(path[0]) || (path[0] && path[1] == ':' && is_separator(path[2]));
}

// The path prefixed with the working folder when relative. A path that
// would not fit in 259 bytes that way stays as given: a cut one would name
// another file.
std::string absolute_form(const char *path) {
  if (!path || !*path) return std::string();
  if (is_absolute(path)) return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string out = std::string(cwd) + "/" + path;
  return out.size() > kAbsolutePathMax ? std::string(path) : out;
}


bool has_line_break(const std::string &s) { return s.find_first_of("\r\n") != std::string::npos; }

bool has_prepare(const LauncherModel *m) { return m->prepare || m->prepare_to_output; }

bool uses_discs(const LauncherModel *m) { return m->profile && m->profile->disc_verdicts; }

bool disc_accepted(const LauncherModel *m) {
  const int verdict = m->disc_identity.identified;
  return verdict != 0 && verdict != 3;
}

bool rom_file_sized(const LauncherModel *m) { return m->rom_present && std::strcmp(m->rom_size_label, "--") != 0; }

bool disc_set(const LauncherModel *m) { return launcher_model_disc_count(m) >= 2; }

bool every_disc_opens(const LauncherModel *m) {
  const int n = launcher_model_disc_count(m);
  for (int i = 0; i < n; ++i)
    if (!launcher_model_disc_ready(m, i)) return false;
  return true;
}

void store_bios_path(LauncherModel *m, const std::string &path) { copy_text(m->settings.bios_path, path.c_str()); }

// The end of every BIOS choice that takes effect at once.
void finish_bios_choice(LauncherModel *m) {
  m->bios_uncommitted = false;
  m->bios_pending_path[0] = '\0';
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

bool regen_applies(const LauncherModel *m) {
  return m->setup_offered && m->bios_required && m->settings.bios_path[0] && m->bios_needs_regen;
}

// folder/name as lm_write_sidecar_in_dir names it; false when too long.
bool sidecar_file(const char *folder, const char *name, std::string &out) {
  if (!name || !*name) return false;
  out.clear();
  if (folder && *folder) {
    out = folder;
    if (!is_separator(out.back())) out += '/';
  }
  out += name;
  return out.size() <= kSidecarPathMax;
}

// Writes the lines, each followed by a line feed, through a temporary file
// in the same folder that is then renamed over the sidecar, so a failed
// write leaves the old text whole. A line holding CR or LF would read back
// as another path: then nothing is written. No lines deletes the file.
bool write_sidecar_lines(const char *folder, const char *name, const std::vector<std::string> &lines) {
  std::string path;
  if (!sidecar_file(folder, name, path)) return false;
  if (lines.empty()) return std::remove(path.c_str()) == 0 || errno == ENOENT;
  for (const std::string &line : lines)
    if (has_line_break(line)) return false;
  const std::string temp = path + ".tmp";
  FILE *f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (const std::string &line : lines) {
    ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size();
    ok = ok && std::fputc('\n', f) != EOF;
  }
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

std::vector<std::string> one_line(const std::string &value) {
  return value.empty() ? std::vector<std::string>() : std::vector<std::string>{value};
}


// The running executable's folder (with its separator); empty when its
// path cannot be read or has 260 bytes or more, past the classic path limit
// of the Windows file calls the ports are built for.
std::string exe_folder() {
  char exe[1024];
  char dir[1024];
  if (!kestrune_exe_path(exe, sizeof exe) || std::strlen(exe) >= kExePathLimit) return std::string();
  if (!kestrune_exe_dir_path("", dir, sizeof dir)) return std::string();
  return dir;
}

// The folder of the program a build made. A build that hands back a start
// script rather than the program itself names no folder the program reads
// its sidecars from, so none is used then.
std::string built_exe_folder(const LauncherModel *m) {
  const std::string exe = m->relaunch_exe;
  if (exe.empty() || launcher_text::ends_with_ci(exe, ".sh")) return std::string();
  const size_t sep = exe.find_last_of("/\\");
  if (sep == std::string::npos) return std::string();
  return exe.substr(0, sep + 1);
}

}  // namespace

// ---- BIOS -------------------------------------------------------------------

void launcher_model_set_bios_path(LauncherModel *model, const char *path) {
  if (!model) return;
  store_bios_path(model, absolute_form(path));
  model->bios_confirm_open = false;
  finish_bios_choice(model);
}

void launcher_model_request_bios_path(LauncherModel *model, const char *path) {
  if (!model) return;
  LauncherModel *m = model;
  const std::string want = absolute_form(path);
  if (want.empty() && !m->settings.bios_path[0]) return;
  if (lps_streq_ci(want.c_str(), m->settings.bios_path)) return;
  if (!m->bios_check) {
    store_bios_path(m, want);
    finish_bios_choice(m);
    return;
  }
  ZazuroLauncherCBiosCheck r{};
  const bool answered = m->bios_check(want.c_str(), &r) != 0;
  char message[sizeof r.message + 1];
  if (answered) {
    copy_bounded(message, sizeof message, r.message, sizeof r.message);
  } else {
    r.usable = 0;
    r.needs_regen = want.empty() ? 0 : 1;
    copy_text(message, "BIOS verification failed.");
  }
  if (want.empty() || !r.needs_regen) {
    if (r.usable) {
      store_bios_path(m, want);
      finish_bios_choice(m);
    } else {
      copy_text(m->bios_status, message);
    }
    return;
  }
  copy_text(m->bios_pending_path, want.c_str());
  copy_text_or(m->bios_status, message,
               "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
               "OpenBIOS).");
  if (!m->setup_open) {
    m->bios_confirm_open = true;
    return;
  }
  // Inside the wizard the next step is the regeneration itself, so the
  // choice shows at once; the path to go back to is the last committed one.
  if (!m->bios_uncommitted) copy_text(m->bios_previous_path, m->settings.bios_path);
  store_bios_path(m, want);
  m->bios_uncommitted = true;
  char shown[sizeof m->bios_status];
  copy_text(shown, m->bios_status);
  launcher_model_refresh_bios_status(m);
  if (!m->bios_status[0]) copy_text(m->bios_status, shown);
}

void launcher_model_bios_confirm_accept(LauncherModel *model) {
  if (!model || model->job_running) return;
  model->bios_confirm_open = false;
  copy_text(model->bios_previous_path, model->settings.bios_path);
  copy_text(model->settings.bios_path, model->bios_pending_path);
  model->bios_uncommitted = true;
  launcher_model_refresh_bios_status(model);
  lm_bios_kick_generate(model);
}

void launcher_model_bios_confirm_cancel(LauncherModel *model) {
  if (!model) return;
  model->bios_confirm_open = false;
  model->bios_pending_path[0] = '\0';
  if (model->setup_regen_mark) {
    model->setup_regen_mark = false;
    model->setup_open = true;
  }
  launcher_model_refresh_bios_status(model);
}

void lm_bios_kick_generate(LauncherModel *model) {
  if (!model || model->job_running) return;
  LauncherModel *m = model;
  if (!m->setup_offered) {
    lm_bios_revert_uncommitted(m);
    m->setup_regen_mark = false;
    return;
  }
  m->setup_open = false;
  m->bios_confirm_open = false;
  m->bios_play_prompt_open = false;
  if (m->toolchain_required) {
    if (m->toolchain_ready && m->toolchain_ready() > 0) m->toolchain_is_ready = true;
    if (!m->toolchain_is_ready) {
      if (m->setup_regen_mark || m->sources_required) {
        m->setup_open = true;
        m->setup_page = 0;
        m->setup_regen_mark = false;
      } else {
        m->setup_regen_mark = false;
        lm_bios_revert_uncommitted(m);
      }
      return;
    }
  }
  if (m->rom_present && m->rom_path[0] && has_prepare(m)) {
    lm_persist_setup_sidecars(m);
    const std::string rom = m->rom_path;
    launcher_model_start_prepare_disc(m, rom.c_str());
    return;
  }
  lm_bios_revert_uncommitted(m);
  m->setup_open = true;
  m->setup_page = 1;
  m->setup_regen_mark = false;
}

void lm_bios_revert_uncommitted(LauncherModel *model) {
  if (!model || !model->bios_uncommitted) return;
  copy_text(model->settings.bios_path, model->bios_previous_path);
  model->bios_uncommitted = false;
  model->bios_pending_path[0] = '\0';
  launcher_model_refresh_bios_status(model);
  lm_persist_setup_sidecars(model);
}

void launcher_model_bios_play_cancel(LauncherModel *model) {
  if (model) model->bios_play_prompt_open = false;
}

void launcher_model_bios_play_use_openbios(LauncherModel *model) {
  if (!model) return;
  model->bios_play_prompt_open = false;
  launcher_model_request_bios_path(model, "");
}

void launcher_model_bios_play_generate(LauncherModel *model) {
  if (!model || model->job_running) return;
  model->bios_play_prompt_open = false;
  lm_bios_kick_generate(model);
}

// ---- The first-run wizard's decisions ---------------------------------------

bool launcher_model_setup_media_confirm_only(const LauncherModel *model) {
  return model && model->setup_offered && !model->sources_required && has_prepare(model);
}

bool launcher_model_setup_needs_bios_regen(const LauncherModel *model) {
  return model && model->setup_offered && model->bios_required && model->bios_needs_regen;
}

const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *model) {
  if (!model || !regen_applies(model)) return nullptr;
  if (model->job_running) return "Wait for the current job to finish";
  if (!has_prepare(model)) return "Generate is unavailable (project/SDK not found)";
  if (!rom_file_sized(model)) return "Select a disc image first";
  if (disc_set(model) && !every_disc_opens(model)) return "Locate every disc of the set first";
  if (uses_discs(model) && !disc_accepted(model)) return "Disc image not accepted";
  return nullptr;
}

bool launcher_model_can_start_bios_regen(const LauncherModel *model) {
  return model && regen_applies(model) && !launcher_model_setup_bios_regen_blocker(model);
}

void launcher_model_setup_start_bios_regen(LauncherModel *model) {
  if (!launcher_model_can_start_bios_regen(model)) return;
  if (model->setup_open) model->setup_regen_mark = true;
  lm_bios_kick_generate(model);
}

bool launcher_model_can_finish_setup(const LauncherModel *model) {
  if (!model || model->job_running) return false;
  if (!model->rom_present || !model->rom_path[0]) return false;
  if (model->bios_required && !model->bios_verified) return false;
  if (disc_set(model) && !every_disc_opens(model)) return false;
  if (model->sources_required && !model->built) return false;
  if (uses_discs(model)) {
    if (!disc_accepted(model)) return false;
    if (model->netplay_usable && model->disc_identity.value_a == 0) return false;
  }
  return true;
}

void launcher_model_finish_setup(LauncherModel *model) {
  if (!launcher_model_can_finish_setup(model)) return;
  lm_persist_setup_sidecars(model);
  model->setup_open = false;
  model->job_status[0] = '\0';
  model->job_error[0] = '\0';
}

// The disc's identity number is the record's value after the disc number
// and count, its name the title.
bool launcher_model_netplay_disc_ok(const LauncherModel *model) {
  if (!model || !model->netplay_usable) return false;
  if (!uses_discs(model)) return true;
  const LauncherDiscIdentity &id = model->disc_identity;
  return model->rom_present && id.identified == 1 && id.value_a != 0 && id.title[0];
}

// ---- Sidecars -----------------------------------------------------------------

bool lm_write_sidecar_in_dir(const char *folder, const char *name, const char *value) {
  return write_sidecar_lines(folder, name, one_line(value ? value : ""));
}

bool lm_cache_candidate_path(const char *folder, const char *name, char *out, size_t out_size) {
  if (!out || out_size == 0) return false;
  out[0] = '\0';
  if (!name) return false;
  const size_t len = std::strlen(name);
  const bool own_path =
      std::strchr(name, '/') || std::strchr(name, '\\') || (len >= 3 && name[1] == ':') || !folder || !*folder;
  const std::string path = own_path ? std::string(name) : std::string(folder) + "/" + name;
  if (path.empty() || path.size() > 1023 || path.size() >= out_size) return false;
  copy_bounded(out, out_size, path.c_str());
  return true;
}

void lm_persist_setup_sidecars(LauncherModel *model) {
  if (!model) return;
  LauncherModel *m = model;
  const std::string rom = m->rom_path;
  const std::string bios = m->bios_required ? m->settings.bios_path : "";
  std::vector<std::string> disc_lines = one_line(rom);
  const int discs = launcher_model_disc_count(m);
  if (discs >= 2 && launcher_model_discs_ready_count(m) > 0) {
    std::vector<std::string> lines;
    size_t joined = 0;
    for (int i = 0; i < discs; ++i) {
      lines.emplace_back(launcher_model_disc_path(m, i));
      joined += lines.back().size() + (i ? 1 : 0);
    }
    if (joined <= kDiscListMax) disc_lines = lines;
  }
  auto write_all = [&](const char *folder) {
    write_sidecar_lines(folder, m->rom_sidecar_name[0] ? m->rom_sidecar_name : "rom.cfg", one_line(rom));
    write_sidecar_lines(folder, "disc.cfg", disc_lines);
    write_sidecar_lines(folder, "bios.cfg", one_line(bios));
  };
  write_all(nullptr);
  const std::string beside = exe_folder();
  if (!beside.empty()) write_all(beside.c_str());
  const std::string built = built_exe_folder(m);
  if (!built.empty()) write_all(built.c_str());

  if (discs >= 2 && m->disc_set_notify) {
    const char *paths[kLauncherMaxDiscs];
    for (int i = 0; i < discs; ++i) paths[i] = launcher_model_disc_path(m, i);
    m->disc_set_notify(m->sidecar_user, paths, discs, bios.c_str());
  } else if (m->sidecar_notify) {
    m->sidecar_notify(m->sidecar_user, rom.c_str(), bios.c_str());
  }
}
