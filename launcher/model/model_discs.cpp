/*
 * Resolves each disc of a set to one path, the user's own before the descriptor's default, and
 * keeps the model's ROM in step with the selected disc. Index checks go through valid(), so a bad
 * index or a null model gives an empty answer or no action. Readiness is not cached: each query
 * opens the file again. Autofill takes the first readable disc as a pattern, renumbers its path
 * for the missing ones and stores hits through launcher_model_set_disc_path, which also updates
 * the ROM when the selected disc is filled.
 */
#include "launcher/model/model_discs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

namespace {

using launcher_text::copy_text;

bool valid(const LauncherModel *m, int i) { return m && i >= 0 && i < launcher_model_disc_count(m); }

// Turns a missing table or path into "", but does not check the index; callers do that first.
const char *default_path(const LauncherModel *m, int i) {
  return m->discs && m->discs[i].path ? m->discs[i].path : "";
}

bool opens(const char *path) {
  if (!path || !path[0]) return false;
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}


// Every "word<sep>from" in `path` (the word without case, the number exact
// and not followed by another digit) becomes the word as written, the
// separator and `to`. Empty when nothing was replaced.
std::string renumber(const std::string &path, const char *word, const char *sep, int from, int to) {
  const std::string form = std::string(word) + sep + std::to_string(from);
  std::string out;
  bool replaced = false;
  size_t i = 0;
  while (i < path.size()) {
    bool hit = i + form.size() <= path.size();
    for (size_t k = 0; hit && k < form.size(); k++)
      hit = std::tolower(static_cast<unsigned char>(path[i + k])) == std::tolower(static_cast<unsigned char>(form[k]));
    // A following digit means a longer number: looking for disc 1 must not turn "Disc 12" into
    // "Disc 22".
    if (hit && i + form.size() < path.size() && std::isdigit(static_cast<unsigned char>(path[i + form.size()])))
      hit = false;
    if (hit) {
      // The word is taken from the path to keep its case: "GAME (DISC 1).cue" from 1 to 2 gives
      // "GAME (DISC 2).cue".
      out += path.substr(i, std::strlen(word)) + sep + std::to_string(to);
      i += form.size();
      replaced = true;
    } else {
      out += path[i++];
    }
  }
  return replaced ? out : std::string();
}

}  // namespace

int launcher_model_disc_count(const LauncherModel *model) {
  return model ? std::clamp(int(model->disc_usable), 0, kLauncherMaxDiscs) : 0;
}

// A stored -1 reads as disc 0 as soon as the set has a disc.
int launcher_model_disc_selected(const LauncherModel *model) {
  const int n = launcher_model_disc_count(model);
  if (n <= 0) return -1;
  return std::clamp(int(model->disc_selected), 0, n - 1);
}

int launcher_model_disc_number(const LauncherModel *model, int i) {
  if (!valid(model, i) || !model->discs) return 0;
  return model->discs[i].number > 0 ? model->discs[i].number : i + 1;
}

// The fallback text is written into the disc's own buffer in the model, so labels of different
// discs can be held at once.
const char *launcher_model_disc_label(LauncherModel *model, int i) {
  if (!valid(model, i)) return "";
  const char *label = model->discs ? model->discs[i].label : nullptr;
  if (label && label[0]) return label;
  std::snprintf(model->disc_labels[i], sizeof model->disc_labels[i], "Disc %d", launcher_model_disc_number(model, i));
  return model->disc_labels[i];
}

const char *launcher_model_disc_path(const LauncherModel *model, int i) {
  if (!valid(model, i)) return "";
  return model->disc_paths[i][0] ? model->disc_paths[i] : default_path(model, i);
}

const char *launcher_model_disc_suggested_name(const LauncherModel *model, int i) {
  if (!valid(model, i)) return "";
  return launcher_text::file_name_part(default_path(model, i));
}

bool launcher_model_disc_ready(const LauncherModel *model, int i) {
  return valid(model, i) && opens(launcher_model_disc_path(model, i));
}

int launcher_model_discs_ready_count(const LauncherModel *model) {
  int k = 0;
  for (int i = 0; i < launcher_model_disc_count(model); i++) k += launcher_model_disc_ready(model, i) ? 1 : 0;
  return k;
}

void launcher_model_select_disc(LauncherModel *model, int i) {
  if (!valid(model, i) || i == launcher_model_disc_selected(model)) return;
  model->disc_selected = i;
  launcher_model_set_rom(model, launcher_model_disc_path(model, i));
}

void launcher_model_set_disc_path(LauncherModel *model, int i, const char *path) {
  if (!valid(model, i)) return;
  // Declared outside the block because path points at it until the copy below.
  char converted[512] = "";
  if (path && launcher_text::ends_with_ci(path, ".sbi")) {
    const char *disc = launcher_model_disc_path(model, i);
    if (!disc[0] || !model->sbi_convert) {
      copy_text(model->job_error, "Select a supported disc first, then select its matching SBI file.");
      return;
    }
    const std::string disc_copy = disc;
    if (!model->sbi_convert(disc_copy.c_str(), path, converted, sizeof converted, model->job_error,
                            sizeof model->job_error))
      return;
    // Terminates the result whatever the callback wrote.
    converted[sizeof converted - 1] = 0;
    path = converted;
  }
  copy_text(model->disc_paths[i], path);
  // When the stored path is empty, the lookup falls back to the default path, and that becomes the
  // ROM.
  if (i == launcher_model_disc_selected(model)) {
    const std::string rom = launcher_model_disc_path(model, i);
    launcher_model_set_rom(model, rom.c_str());
  }
}

int launcher_model_autofill_sibling_discs(LauncherModel *model) {
  const int n = launcher_model_disc_count(model);
  if (n < 2) return 0;
  int found = -1;
  for (int i = 0; i < n && found < 0; i++)
    if (launcher_model_disc_ready(model, i)) found = i;
  if (found < 0) return 0;
  const std::string base = launcher_model_disc_path(model, found);
  const int from = launcher_model_disc_number(model, found);
  int filled = 0;
  for (int i = 0; i < n; i++) {
    const int to = launcher_model_disc_number(model, i);
    // An equal number would only reproduce the pattern's own path, and a readable disc keeps the
    // path it has.
    if (i == found || to == from || launcher_model_disc_ready(model, i)) continue;
    bool done = false;
    // Tries "disc 1", "disc1", "cd 1", "cd1" in that order; the first renumbered path that opens
    // wins.
    for (const char *word : {"disc", "cd"}) {
      for (const char *sep : {" ", ""}) {
        const std::string candidate = renumber(base, word, sep, from, to);
        if (candidate.empty() || candidate.size() > 511 || !opens(candidate.c_str())) continue;
        launcher_model_set_disc_path(model, i, candidate.c_str());
        filled++;
        done = true;
        break;
      }
      if (done) break;
    }
  }
  return filled;
}
