// The disc set of a multi-disc title: the descriptor's disc table with the
// user's own paths over its defaults, which discs can be read, and the
// search for a set's other discs beside the one the user picked.
#pragma once

struct LauncherModel;

// The disc table's count (0 without a model).
int launcher_model_disc_count(const LauncherModel *model);
// -1 without a model or discs; else the selected disc, kept in the table.
int launcher_model_disc_selected(const LauncherModel *model);
// The entry's number when positive, else i+1; 0 for an invalid index.
int launcher_model_disc_number(const LauncherModel *model, int i);
// The entry's label, else "Disc %d"; "" for an invalid index.
const char *launcher_model_disc_label(LauncherModel *model, int i);
// The user's path, else the default one, else "".
const char *launcher_model_disc_path(const LauncherModel *model, int i);
// The file-name part of the default path.
const char *launcher_model_disc_suggested_name(const LauncherModel *model, int i);
// Whether the disc's path opens for reading.
bool launcher_model_disc_ready(const LauncherModel *model, int i);
int launcher_model_discs_ready_count(const LauncherModel *model);
// Selects another disc and makes its path the model's ROM.
void launcher_model_select_disc(LauncherModel *model, int i);
// Stores the user's path for disc i (an ".sbi" file is first converted
// through the host's callback); the selected disc's path becomes the ROM.
void launcher_model_set_disc_path(LauncherModel *model, int i, const char *path);
// Fills the paths of missing discs from the first readable one by
// renumbering its "Disc N" / "CD N" part; how many were filled.
int launcher_model_autofill_sibling_discs(LauncherModel *model);
