// Formatting and output that a fatal-signal handler may use: no allocation,
// no locks, no stdio on the file-descriptor path, only write(2). The crash
// report, the run log's crash copies and the handlers' console lines all go
// through it, so the same code serves an orderly exit and a crash.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The report's one escaping rule for quoted text: TAB, LF and CR as \t \n \r,
// a double quote or backslash preceded by a backslash, other bytes below 32
// as \u00XX (lower-case hex), everything else unchanged. `capacity` counts
// the terminator; before each input byte the escaper stops when the output
// already holds capacity - 6 bytes or more, so text is cut without a marker.
// Returns the output length; the output is always terminated.
size_t json_escape(const char *in, char *out, size_t capacity);

// Broken-down civil time of a count of seconds since 1970 (proleptic
// Gregorian, no time zone), computed without the C library's time-zone lock.
struct CivilTime {
  int year, month, day, hour, minute, second;
};
CivilTime civil_from_seconds(int64_t seconds);
// "%Y%m%d_%H%M%S" of a civil time (16 bytes with the terminator).
void stamp_compact(const CivilTime &t, char out[16]);
// "%Y-%m-%dT%H:%M:%SZ" of a civil time (21 bytes with the terminator).
void stamp_iso_utc(const CivilTime &t, char out[21]);

// Buffered text output into a file descriptor (signal-safe) or a stdio file.
class SafeOut {
 public:
  SafeOut(int fd, char *buffer, size_t capacity) : fd_(fd), file_(nullptr), buf_(buffer), cap_(capacity) {}
  SafeOut(FILE *file, char *buffer, size_t capacity) : fd_(-1), file_(file), buf_(buffer), cap_(capacity) {}
  ~SafeOut() { flush(); }
  SafeOut(const SafeOut &) = delete;
  SafeOut &operator=(const SafeOut &) = delete;

  SafeOut &put(const char *text);
  SafeOut &put(const char *bytes, size_t n);
  SafeOut &u64(uint64_t v);
  SafeOut &i64(int64_t v);
  // Hexadecimal with at least `digits` digits.
  SafeOut &hex(uint64_t v, int digits, bool upper);
  // Quoted-text content escaped to `capacity` (the report's rule above).
  SafeOut &escaped(const char *text, size_t capacity);
  void flush();
  // False once a write to the sink failed.
  bool ok() const { return ok_; }

 private:
  int fd_;
  FILE *file_;
  char *buf_;
  size_t cap_;
  size_t len_ = 0;
  bool ok_ = true;
};

// write(2) of the whole block, retried on interruption and short writes;
// false when the descriptor refuses (a closed pipe, a full disk).
bool write_all(int fd, const void *bytes, size_t n);
// Copies one file into another (created anew) in 8,192-byte blocks; nothing
// happens when the source does not open. Signal-safe.
bool copy_file_raw(const char *from, const char *to);
// Bounded text assembly into a fixed buffer (always terminated; cuts).
struct TextBuf {
  char *p;
  size_t cap, len;
  TextBuf(char *buffer, size_t capacity) : p(buffer), cap(capacity), len(0) {
    if (cap) p[0] = 0;
  }
  TextBuf &add(const char *text);
  TextBuf &num(uint64_t v);
};

// Writes to standard error past its stdio buffer, after flushing what the
// standard streams' buffers hold when their locks can be had at once (the
// crashing thread may hold one), so lines stay in order without a hang.
void console_write(const char *text);
