/*
 * Turns text, numbers and times into bytes in fixed buffers and hands them to a descriptor or a
 * stdio file. SafeOut gathers pieces in the caller's buffer, and flush empties it into the sink
 * when it fills or the object ends. The number writers build digits backwards in a small stack
 * array and pass the finished run to put. The time stamps start from civil_from_seconds, whose
 * fields the two stamp functions lay out at fixed positions.
 */
#include "host/crash/safe_out.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

size_t json_escape(const char *in, char *out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  size_t n = 0;
  static const char kHex[] = "0123456789abcdef";
  for (const unsigned char *s = reinterpret_cast<const unsigned char *>(in ? in : ""); *s; s++) {
    // The longest escape takes 6 bytes, so with capacity 16 the last one starts at 9 or lower and
    // ends at 15, leaving room for the terminator. Capacities below 6 are tested first because the
    // unsigned subtraction would wrap.
    if (capacity < 6 || n >= capacity - 6) break;
    const unsigned char c = *s;
    if (c == '\t' || c == '\n' || c == '\r') {
      out[n++] = '\\';
      out[n++] = c == '\t' ? 't' : c == '\n' ? 'n' : 'r';
    } else if (c == '"' || c == '\\') {
      out[n++] = '\\';
      out[n++] = char(c);
    } else if (c < 32) {
      out[n++] = '\\';
      out[n++] = 'u';
      out[n++] = '0';
      out[n++] = '0';
      out[n++] = kHex[c >> 4];
      out[n++] = kHex[c & 15];
    } else {
      out[n++] = char(c);
    }
  }
  out[n] = 0;
  return n;
}

CivilTime civil_from_seconds(int64_t seconds) {
  int64_t days = seconds / 86400, rem = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a step down: -1 gives day 0 and rem
  // -1, which become day -1 and 86399, that is 23:59:59.
  if (rem < 0) {
    rem += 86400;
    days--;
  }
  // Days to civil date (era-based, valid for the proleptic Gregorian calendar).
  days += 719468;
  // Years are counted from 1 March here, which puts the leap day last. Day 0 of 1970 becomes
  // 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, hence 1 January, and the final month test
  // lifts 1969 to 1970.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = int(doy - (153 * mp + 2) / 5 + 1);
  t.month = int(mp < 10 ? mp + 3 : mp - 9);
  t.year = int(yoe + era * 400 + (t.month <= 2));
  t.hour = int(rem / 3600);
  t.minute = int(rem / 60 % 60);
  t.second = int(rem % 60);
  return t;
}

namespace {
// Fills exactly n places from the right with leading zeros and no terminator; higher digits are
// dropped.
void digits(char *out, int v, int n) {
  for (int i = n - 1; i >= 0; i--) {
    out[i] = char('0' + v % 10);
    v /= 10;
  }
}
}  // namespace

void stamp_compact(const CivilTime &t, char out[16]) {
  digits(out, t.year, 4);
  digits(out + 4, t.month, 2);
  digits(out + 6, t.day, 2);
  out[8] = '_';
  digits(out + 9, t.hour, 2);
  digits(out + 11, t.minute, 2);
  digits(out + 13, t.second, 2);
  out[15] = 0;
}

void stamp_iso_utc(const CivilTime &t, char out[21]) {
  digits(out, t.year, 4);
  out[4] = '-';
  digits(out + 5, t.month, 2);
  out[7] = '-';
  digits(out + 8, t.day, 2);
  out[10] = 'T';
  digits(out + 11, t.hour, 2);
  out[13] = ':';
  digits(out + 14, t.minute, 2);
  out[16] = ':';
  digits(out + 17, t.second, 2);
  out[19] = 'Z';
  out[20] = 0;
}

bool write_all(int fd, const void *bytes, size_t n) {
  const char *p = static_cast<const char *>(bytes);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A result of zero counts as failure too, since retrying without progress could loop forever.
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool copy_file_raw(const char *from, const char *to) {
  const int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  char block[8192];
  bool ok = true;
  for (;;) {
    const ssize_t r = ::read(in, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (!write_all(out, block, size_t(r))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  ::close(out);
  return ok;
}

SafeOut &SafeOut::put(const char *bytes, size_t n) {
  while (n > 0) {
    // flush empties the buffer even when the write fails, so this loop keeps advancing; it needs a
    // capacity above zero.
    if (len_ == cap_) flush();
    size_t take = cap_ - len_ < n ? cap_ - len_ : n;
    std::memcpy(buf_ + len_, bytes, take);
    len_ += take;
    bytes += take;
    n -= take;
  }
  return *this;
}

SafeOut &SafeOut::put(const char *text) { return put(text, std::strlen(text)); }

SafeOut &SafeOut::u64(uint64_t v) {
  char tmp[24];
  int i = sizeof tmp;
  do {
    tmp[--i] = char('0' + v % 10);
    v /= 10;
  } while (v);
  return put(tmp + i, sizeof tmp - i);
}

SafeOut &SafeOut::i64(int64_t v) {
  if (v < 0) {
    put("-", 1);
    // Negating as unsigned also works for the lowest int64_t, whose magnitude has no signed form.
    return u64(uint64_t(0) - uint64_t(v));
  }
  return u64(uint64_t(v));
}

SafeOut &SafeOut::hex(uint64_t v, int digits_min, bool upper) {
  const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[20];
  int i = sizeof tmp;
  do {
    tmp[--i] = set[v & 15];
    v >>= 4;
  } while ((v || int(sizeof tmp) - i < digits_min) && i > 0);
  return put(tmp + i, sizeof tmp - i);
}

SafeOut &SafeOut::escaped(const char *text, size_t capacity) {
  char tmp[1024];
  if (capacity > sizeof tmp) capacity = sizeof tmp;
  const size_t n = json_escape(text, tmp, capacity);
  return put(tmp, n);
}

void SafeOut::flush() {
  if (len_ == 0) return;
  if (file_) {
    if (std::fwrite(buf_, 1, len_, file_) != len_) ok_ = false;
  } else if (fd_ >= 0) {
    if (!write_all(fd_, buf_, len_)) ok_ = false;
  }
  // The bytes are dropped whether or not the write succeeded, and ok_ stays false from the first
  // failure on.
  len_ = 0;
}

TextBuf &TextBuf::add(const char *text) {
  if (!cap) return *this;
  for (; text && *text && len + 1 < cap; text++) p[len++] = *text;
  p[len] = 0;
  return *this;
}

TextBuf &TextBuf::num(uint64_t v) {
  char tmp[24];
  int i = sizeof tmp - 1;
  tmp[i] = 0;
  do {
    tmp[--i] = char('0' + v % 10);
    v /= 10;
  } while (v);
  return add(tmp + i);
}

void console_write(const char *text) {
  if (ftrylockfile(stdout) == 0) {
    fflush_unlocked(stdout);
    funlockfile(stdout);
  }
  if (ftrylockfile(stderr) == 0) {
    fflush_unlocked(stderr);
    funlockfile(stderr);
  }
  write_all(2, text, std::strlen(text));
}
