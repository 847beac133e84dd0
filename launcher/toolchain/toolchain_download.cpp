// Fetching release files with curl as a child program, and checking a
// downloaded file against a SHA-256 digest without holding it in memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "launcher/model/model_jobs.h"
#include "launcher/toolchain/toolchain_pack.h"
#include "platform/posix/platform_spawn.h"

namespace {

// What the URL may be fetched over: https anywhere; plain http only from
// the loopback address, where the tests' release server runs. Anything
// else (another scheme, a user name in the authority, a blank) is refused
// before curl starts.
enum class UrlKind { kRefused, kHttps, kLoopbackHttp };

UrlKind classify_url(const std::string &url) {
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return UrlKind::kRefused;
  const auto authority_of = [&](size_t scheme_length) {
    const size_t end = url.find_first_of("/?#", scheme_length);
    return url.substr(scheme_length, end == std::string::npos ? std::string::npos : end - scheme_length);
  };
  if (url.rfind("https://", 0) == 0) {
    const std::string authority = authority_of(8);
    if (authority.empty() || authority.find('@') != std::string::npos) return UrlKind::kRefused;
    return UrlKind::kHttps;
  }
  if (url.rfind("http://", 0) == 0) {
    const std::string authority = authority_of(7);
    static const char kLoopback[] = "127.0.0.1";
    const size_t n = sizeof kLoopback - 1;
    if (authority.compare(0, n, kLoopback) != 0) return UrlKind::kRefused;
    if (authority.size() == n) return UrlKind::kLoopbackHttp;
    if (authority[n] != ':' || authority.size() == n + 1) return UrlKind::kRefused;
    for (size_t i = n + 1; i < authority.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(authority[i]))) return UrlKind::kRefused;
    return UrlKind::kLoopbackHttp;
  }
  return UrlKind::kRefused;
}

// curl's own exit code for a file over the size limit, used as well when
// the limit is only seen after the transfer (an answer without a length).
constexpr unsigned long kCurlTooLarge = 63;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// SHA-256 fed a chunk at a time: whole blocks go straight to the compression,
// the remainder waits in `tail` for the next piece or the padding.
struct Sha256Stream {
  uint32_t state[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                       0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
  uint8_t tail[64] = {};
  size_t tail_size = 0;
  uint64_t total = 0;

  void add(const uint8_t *p, size_t n) {
    total += n;
    if (tail_size) {
      const size_t take = std::min(n, sizeof tail - tail_size);
      std::memcpy(tail + tail_size, p, take);
      tail_size += take;
      p += take;
      n -= take;
      if (tail_size < sizeof tail) return;
      sha256_block(state, tail);
      tail_size = 0;
    }
    for (; n >= 64; p += 64, n -= 64) sha256_block(state, p);
    std::memcpy(tail, p, n);
    tail_size = n;
  }

  void finish(uint8_t out[32]) {
    uint8_t block[128] = {};
    std::memcpy(block, tail, tail_size);
    block[tail_size] = 0x80;
    const size_t blocks = tail_size < 56 ? 1 : 2;
    const uint64_t bits = total << 3;
    for (int i = 0; i < 8; ++i) block[64 * blocks - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t b = 0; b < blocks; ++b) sha256_block(state, block + 64 * b);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(state[i] >> (24 - 8 * j));
  }
};

}  // namespace

bool toolchain_download(const std::string &url, const std::string &destination, int connect_seconds,
                        int total_seconds, uint64_t max_bytes, int retries, unsigned long *exit_code) {
  unsigned long scratch = 0;
  unsigned long &code = exit_code ? *exit_code : scratch;
  code = 1;
  const UrlKind kind = classify_url(url);
  if (kind == UrlKind::kRefused || destination.empty()) return false;

  // The file appears under its name only once curl has finished it, so a
  // cut-off transfer never looks like a download.
  std::string tmpl = destination + ".part-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  close(fd);
  const std::string temporary = name.data();

  std::vector<std::string> argv = {"curl", "--silent", "--show-error", "--fail", "--location", "--max-redirs", "5"};
  if (kind == UrlKind::kLoopbackHttp) {
    argv.insert(argv.end(), {"--proto", "=http,https", "--proto-redir", "=https"});
  } else {
    argv.insert(argv.end(), {"--proto", "=https", "--proto-redir", "=https"});
  }
  if (max_bytes > 0) argv.insert(argv.end(), {"--max-filesize", std::to_string(max_bytes)});
  if (connect_seconds > 0) argv.insert(argv.end(), {"--connect-timeout", std::to_string(connect_seconds)});
  if (total_seconds > 0) argv.insert(argv.end(), {"--max-time", std::to_string(total_seconds)});
  if (retries > 0) argv.insert(argv.end(), {"--retry", std::to_string(retries), "--retry-delay", "2"});
  argv.insert(argv.end(), {"--output", platform_path_argument(temporary), url});

  PlatformSpawnOptions options;
  options.search_path = true;
  options.on_started = [](int pid) { launcher_job_set_child(pid); };
  PlatformSpawnResult result;
  const bool started = platform_spawn(argv, options, &result);
  launcher_job_set_child(0);
  if (!started) {
    unlink(temporary.c_str());
    return false;
  }
  // Ended by a signal (a cancel): reported as a failure that did not finish.
  code = result.exit_code < 0 ? 1 : static_cast<unsigned long>(result.exit_code);
  if (code != 0) {
    unlink(temporary.c_str());
    return false;
  }
  struct stat st;
  if (stat(temporary.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    unlink(temporary.c_str());
    code = 0;
    return false;
  }
  if (max_bytes > 0 && uint64_t(st.st_size) > max_bytes) {
    unlink(temporary.c_str());
    code = kCurlTooLarge;
    return false;
  }
  if (std::rename(temporary.c_str(), destination.c_str()) != 0) {
    unlink(temporary.c_str());
    code = 0;
    return false;
  }
  return true;
}

bool toolchain_file_sha256_is(const std::string &path, const std::string &hex) {
  if (hex.size() != 64) return false;
  uint8_t want[32];
  for (size_t i = 0; i < 32; ++i) {
    const int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    want[i] = uint8_t(hi * 16 + lo);
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  Sha256Stream sha;
  std::vector<uint8_t> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    sha.add(buffer.data(), size_t(n));
  }
  close(fd);
  if (!ok) return false;
  uint8_t got[32];
  sha.finish(got);
  return std::memcmp(got, want, sizeof got) == 0;
}
