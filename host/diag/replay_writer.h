// A bounded, non-blocking replay recorder: the producing thread queues typed
// records (begin, snapshot, raw line, frame hashes, file removal, end) in a
// 16 MiB ring and a worker thread writes the replay text, the concatenated
// snapshots and copies of the run's configuration and mod selection.
#pragma once
#include <cstddef>
#include <cstdint>

struct SnesReplayWriter;

constexpr size_t kReplayRingBytes = 16777216;
constexpr size_t kReplayBeginBytes = 20576;

SnesReplayWriter *SnesReplayWriterCreate();
// Every text must be present and within its limit (path 1,279, header 511,
// configuration and mod-selection paths 1,199, mod list 16,383 characters).
bool SnesReplayWriterBegin(SnesReplayWriter *writer, const char *path, const char *header, const char *config_path,
                           const char *mods_path, const char *mods_text);
bool SnesReplayWriterSnapshot(SnesReplayWriter *writer, const void *data, size_t length);
// A null text does nothing (and returns false).
bool SnesReplayWriterLine(SnesReplayWriter *writer, const char *text);
bool SnesReplayWriterFrame(SnesReplayWriter *writer, uint32_t frame, const void *b1, size_t n1, const void *b2,
                           size_t n2, const void *b3, size_t n3, const void *b4, size_t n4);
bool SnesReplayWriterRemove(SnesReplayWriter *writer, const char *path);
bool SnesReplayWriterEnd(SnesReplayWriter *writer);
const char *SnesReplayWriterError(SnesReplayWriter *writer);
// Drains the ring, closes the files and frees the writer; the error text or null.
const char *SnesReplayWriterDestroy(SnesReplayWriter *writer);

// Copies `source` to `destination` in 8 KiB blocks; true when the source does
// not exist or was copied whole and both files closed cleanly.
bool copy_optional(const char *source, const char *destination);
// FNV-1a over the bytes (an empty block gives the offset basis).
uint32_t ReplayFnv1a(const void *data, size_t length);
