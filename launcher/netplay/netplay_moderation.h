// The player's own moderation list: account ids of other players that this
// player ignores (their chat is hidden) or blocks (hidden everywhere, and
// the matchmaker is asked not to pair them), kept in one process-wide store
// and in "moderation.ini". The account id is the only key; the label beside
// it is a readable name for the file and the list dialog, never compared.
// Everything here runs on the launcher's UI thread, without locks.
#pragma once
#include <cstddef>

constexpr int kModerationMaxEntries = 512;
constexpr size_t kModerationIdSize = 40;     // at most 39 characters
constexpr size_t kModerationLabelSize = 64;  // at most 63 characters

enum ModerationLevel {
  kModerationNone = 0,  // never stored
  kModerationIgnored = 1,
  kModerationBlocked = 2,
};

// Empties the list, points it at "moderation.ini" in `dir` (null or empty:
// "."), marks it loaded and reads the file when there is one. Always 0.
int zazuro_moderation_load(const char *dir);
// Rewrites the whole file: 0 done, -1 when nothing was loaded yet or the
// file cannot be written (the list in memory stays as it is).
int zazuro_moderation_save();

// The id's level; 0 for a null or empty id or one not listed.
int zazuro_moderation_level(const char *id);
// 1 for level 1 or 2.
int zazuro_moderation_is_ignored(const char *id);
// 1 for level 2.
int zazuro_moderation_is_blocked(const char *id);

// Adds, changes (a null or empty label keeps the old one) or, with level 0,
// removes the id's entry, then saves. A new id when 512 are listed, or
// level 0 for an id not listed, changes and writes nothing. Removal moves
// the last entry into the freed place.
void zazuro_moderation_set(const char *id, const char *label, int level);

int zazuro_moderation_count();
// 0 when `index` is not in 0..count-1; else fills the non-null outputs
// (buffers only when their size is non-zero, cut to fit) and returns 1.
int zazuro_moderation_get(int index, char *id, size_t id_size, char *label, size_t label_size, int *level);

// The blocked ids in list order joined by ";", written into `buffer` (may be
// null) as far as whole ids fit; returns the length of the full text
// without its terminator, whatever fitted.
int zazuro_moderation_blocked_list(char *buffer, size_t size);
