// Hostile endpoint texts through the port reader and the port rewriter.
// Input: one byte for the rewriter's buffer size, two for the port, then
// the text. The port read is always a usable port; a rewrite that succeeds
// reads back as the port it wrote behind the host part it kept, and one that
// fails leaves the text as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/netplay/netplay_ports.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const size_t buffer_size = data[0];
  const int port = int(data[1]) << 8 | data[2];
  const std::string text(reinterpret_cast<const char *>(data + 3), size - 3);
  const std::string c_text = text.c_str();  // as far as its first NUL

  const int read = launcher_endpoint_port(c_text.c_str());
  require(read >= 1 && read <= 65535);

  // The rewriter's buffer holds the text, cut and terminated to its size.
  std::vector<char> buffer(buffer_size + 1, '\0');
  if (buffer_size) {
    const size_t n = std::min(c_text.size(), buffer_size - 1);
    std::memcpy(buffer.data(), c_text.data(), n);
  }
  const std::string before = buffer.data();
  const int rc = launcher_endpoint_set_port(buffer.data(), buffer_size, port);
  const std::string after = buffer.data();
  if (rc != 0) {
    require(rc == -1);
    require(after == before);
    return 0;
  }
  require(buffer_size >= 4 && port >= 1 && port <= 65535);
  require(after.size() < buffer_size);
  require(launcher_endpoint_port(after.c_str()) == port);
  const size_t colon = before.rfind(':');
  std::string host = colon == std::string::npos ? before : before.substr(0, colon);
  if (host.size() > 63) host.resize(63);
  if (host.empty()) host = "0.0.0.0";
  require(after == host + ":" + std::to_string(port));
  return 0;
}
