// A bounded, non-blocking trace writer: the producing thread copies CSV rows
// into a fixed ring and a writer thread appends them to numbered segment
// files ("<base>-001.csv", ...), keeping only the newest segments.
#pragma once
#include <cstddef>
#include <cstdint>

struct SnesTraceWriter;

constexpr size_t kTraceRingBytes = 4194304;
constexpr size_t kTraceRowMax = 8192;

// Null when any argument is null or zero, the base path is 2,048 characters
// or longer, memory runs out or the thread cannot start.
SnesTraceWriter *SnesTraceWriterOpen(const char *base_path, const char *header, uint64_t segment_bytes,
                                     uint32_t segments_kept);
// True when the row was queued; false (leaving the first error in place) on
// a full ring, an empty or oversized row, an earlier error or a closing writer.
bool SnesTraceWriterWrite(SnesTraceWriter *writer, const void *row, size_t length);
// The first error's text, or null.
const char *SnesTraceWriterError(SnesTraceWriter *writer);
// Drains the ring, closes the files and frees the writer; the error text or null.
const char *SnesTraceWriterClose(SnesTraceWriter *writer);
