// POSIX sockets stand in for Winsock here: there is no library to start,
// and a socket is closed with close().
#include "launcher/netplay/netplay_ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxPort = 65535;
constexpr int kProbeCount = 32;
constexpr int kFirstGuestPort = kDefaultNetplayPort + 1;
constexpr size_t kHostPartMax = 63;

bool in_port_range(long port) { return port >= 1 && port <= kMaxPort; }

}  // namespace

int launcher_udp_port_available(int port) {
  if (!in_port_range(port)) return 0;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // No SO_REUSEADDR: a port another socket holds must read as taken.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
  ::close(fd);
  return bound ? 1 : 0;
}

int launcher_udp_find_free_port(int first, int count) {
  if (count <= 0) count = kProbeCount;
  if (!in_port_range(first)) first = kDefaultNetplayPort;
  for (int port = first; count > 0 && port <= kMaxPort; ++port, --count)
    if (launcher_udp_port_available(port)) return port;
  return -1;
}

int launcher_udp_prepare_guest_bind(char *buffer, size_t size) {
  if (!buffer || size < 16) return -1;
  const int port = launcher_udp_find_free_port(kFirstGuestPort, kProbeCount);
  if (port < 0) return -1;
  const int n = std::snprintf(buffer, size, "0.0.0.0:%d", port);
  return n > 0 && size_t(n) < size ? 0 : -1;
}

int launcher_endpoint_port(const char *text) {
  if (!text) return kDefaultNetplayPort;
  const char *colon = std::strrchr(text, ':');
  if (!colon || !colon[1]) return kDefaultNetplayPort;
  // Range-checked: a digit run too long for a long reads as out of range,
  // never as a wrapped value.
  errno = 0;
  const long port = std::strtol(colon + 1, nullptr, 10);
  if (errno == ERANGE || !in_port_range(port)) return kDefaultNetplayPort;
  return int(port);
}

int launcher_endpoint_set_port(char *text, size_t size, int port) {
  if (size < 4 || !text || !in_port_range(port)) return -1;
  // The text is read no further than its buffer, terminated or not.
  const size_t length = strnlen(text, size);
  size_t host_length = length;
  for (size_t i = length; i > 0; --i)
    if (text[i - 1] == ':') {
      host_length = i - 1;
      break;
    }
  if (host_length > kHostPartMax) host_length = kHostPartMax;
  char host[kHostPartMax + 1];
  std::memcpy(host, text, host_length);
  host[host_length] = '\0';
  char result[kHostPartMax + 1 + 8];
  const int n = std::snprintf(result, sizeof result, "%s:%d", host_length ? host : "0.0.0.0", port);
  if (n < 0 || size_t(n) >= size) return -1;
  std::memcpy(text, result, size_t(n) + 1);
  return 0;
}
