// Where the game's persistent files live (the save root, the quick-slot root,
// slot names) and the crash-safe writes of the battery save and the
// snapshot slots.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int kQuickSaveSlot = 12;

// ---- roots and names ----
// Roots are kept at full length (a root cut short would name another folder).
void RtlSetSaveRoot(const char *path);
void RtlSetQuickSaveRoot(const char *path);
const char *RtlSaveRoot();
const char *RtlQuickSaveRoot();
void RtlEnsureSaveDir();
// The slot's file name, truncated to `size`; returns the untruncated length.
int RtlSaveSlotPath(int slot, char *buffer, size_t size);
// The same, whole: a caller that opens the file takes this one, so that a
// long save root never ends in a cut name.
std::string savefile_slot_path(int slot);
int RtlSramFilePath(char *buffer, size_t size);
// A slot as the user sees it: "slot 01" for slot 0 (the number plus one, as
// the browser and the key prompts count) and "quick slot" for the quick
// slot. File names keep the plain number.
std::string savefile_slot_label(int slot);

// ---- battery save ----
void RtlReadSram();
bool RtlWriteSram();
bool RtlTryWriteSram();
// Publishes the image at `path` through "<path>.tmp"; the file it replaces
// becomes "<path>.bak" only once the new one is in place, and when that file
// was longer than `length` its bytes past `length` are kept. False (with one
// line on standard error naming the file and the reason) leaves both files.
bool RtlWriteSramImage(const char *path, const uint8_t *data, size_t length);
void RtlMigrateLegacySram(const char *title);

// ---- file operations ----
// Every file step of the crash-safe writes and of the battery-save read goes
// through this table, so that a test can stop the sequence at any step.
struct SavefileOps {
  FILE *(*open)(const char *path, const char *mode);
  size_t (*write)(const void *data, size_t size, FILE *file);
  size_t (*read)(void *data, size_t size, FILE *file);
  bool (*sync)(FILE *file);  // flush the stream and commit its data to the disk
  int (*close)(FILE *file);
  bool (*rename)(const char *from, const char *to);  // atomic replace
  bool (*link)(const char *from, const char *to);    // second name, the first stays
  bool (*remove)(const char *path);
  bool (*exists)(const char *path);
  bool (*sync_dir)(const char *dir);
};
const SavefileOps *savefile_default_ops();
// Null restores the default table.
void savefile_set_ops(const SavefileOps *ops);
const SavefileOps *savefile_ops();

// Writes `path` whole through "<path>.tmp": write, commit to the disk, then
// rename over `path`, so that a reader sees either the old or the new file.
// Failures print "Failed fopen for save: %s\n" or "Save write error: %s\n" to
// standard output and leave the old file in place.
bool savefile_write_replace(const char *path, const uint8_t *data, size_t length);
// Reads a whole file of 1 to `max_size` bytes into a fresh buffer (caller
// frees with std::free); null when missing, empty, larger or unreadable.
uint8_t *savefile_read_whole(const char *path, size_t max_size, size_t *out_size);
