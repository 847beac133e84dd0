// Endpoint texts and UDP port probes on this machine: ports the test holds
// read as busy and are skipped, a search never goes past 65535 nor past 32
// ports, and a probe leaves nothing open and sends nothing.
#include <dirent.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/netplay/netplay_ports.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace {

// A UDP socket bound to `port` on all addresses (0: any free port), or -1.
int hold_udp(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(uint16_t(port));
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int port_of(int fd) {
  sockaddr_in a = {};
  socklen_t n = sizeof a;
  return getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0 ? ntohs(a.sin_port) : -1;
}

// Sockets held for the length of one test.
struct Held {
  std::vector<int> fds;
  ~Held() { release(); }
  bool hold(int port) {
    const int fd = hold_udp(port);
    if (fd >= 0) fds.push_back(fd);
    return fd >= 0;
  }
  void release() {
    for (int fd : fds) close(fd);
    fds.clear();
  }
};

TEST(NetplayEndpoint, PortAfterTheLastColon) {
  struct Case {
    const char *text;
    int port;
  } cases[] = {
      {nullptr, 7777},
      {"", 7777},
      {"10.0.0.2", 7777},
      {"10.0.0.2:", 7777},
      {"10.0.0.2:0", 7777},
      {"10.0.0.2:65536", 7777},
      {"10.0.0.2:-1", 7777},
      {"10.0.0.2:abc", 7777},
      {"10.0.0.2:1", 1},
      {"10.0.0.2:65535", 65535},
      {"[::1]:9000", 9000},
      {"a:b:1234", 1234},
      {"host:80abc", 80},
      // 2^32 + 9000 and 2^64 + 9000: a conversion that wraps would read 9000.
      {"host:4294976296", 7777},
      {"host:18446744073709560616", 7777},
      {"host:99999999999999999999999999999999", 7777},
  };
  for (const Case &c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "(null)");
}

TEST(NetplayEndpoint, SetPortRewritesTheText) {
  const std::string host70(70, 'h');
  struct Case {
    std::string text;
    size_t size;
    int port, rc;
    std::string after;
  } cases[] = {
      {":7777", 96, 8000, 0, "0.0.0.0:8000"},
      {"", 96, 1, 0, "0.0.0.0:1"},
      {"10.0.0.2:7777", 96, 7778, 0, "10.0.0.2:7778"},
      {"10.0.0.2", 96, 9000, 0, "10.0.0.2:9000"},
      {"[::1]:9000", 96, 1234, 0, "[::1]:1234"},
      {host70 + ":1", 96, 2, 0, std::string(63, 'h') + ":2"},
      {"10.0.0.2:7777", 15, 65535, 0, "10.0.0.2:65535"},
      {"10.0.0.2:7777", 14, 65535, -1, "10.0.0.2:7777"},
      {"a:1", 3, 2, -1, "a:1"},
      {"a:1", 96, 0, -1, "a:1"},
      {"a:1", 96, 65536, -1, "a:1"},
  };
  for (const Case &c : cases) {
    char buffer[128] = {};
    std::snprintf(buffer, sizeof buffer, "%s", c.text.c_str());
    EXPECT_EQ(launcher_endpoint_set_port(buffer, c.size, c.port), c.rc) << c.text << " " << c.size;
    EXPECT_EQ(buffer, c.after) << c.text << " " << c.size;
  }
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 96, 80), -1);
}

TEST(NetplayPorts, HeldPortReadsBusyAndIsSkipped) {
  for (int port : {0, -1, 65536, 1 << 20}) EXPECT_EQ(launcher_udp_port_available(port), 0) << port;

  Held held;
  ASSERT_TRUE(held.hold(0));
  const int port = port_of(held.fds[0]);
  ASSERT_GT(port, 0);
  EXPECT_EQ(launcher_udp_port_available(port), 0);
  EXPECT_EQ(launcher_udp_find_free_port(port, 1), -1);
  const int next = launcher_udp_find_free_port(port, 32);
  EXPECT_NE(next, port);
  if (port < 65535 && launcher_udp_port_available(port + 1)) {
    EXPECT_EQ(next, port + 1);
  }

  held.release();
  EXPECT_EQ(launcher_udp_port_available(port), 1);
  EXPECT_EQ(launcher_udp_find_free_port(port, 1), port);
}

TEST(NetplayPorts, SearchStopsAt65535) {
  Held held;
  held.hold(65535);
  if (held.fds.empty()) {
    ASSERT_EQ(launcher_udp_port_available(65535), 0) << "neither free nor busy";
  }
  // 65535 is busy now, whoever holds it: nothing above it may be tried.
  EXPECT_EQ(launcher_udp_find_free_port(65535, 32), -1);
  held.release();
  if (launcher_udp_port_available(65535)) {
    EXPECT_EQ(launcher_udp_find_free_port(65535, 32), 65535);
  }
}

TEST(NetplayPorts, SearchTriesAtMost32Ports) {
  // Some run of 33 free ports: the first 32 held, the 33rd left free.
  Held held;
  int first = -1;
  for (int base = 40000; base < 60000 && first < 0; base += 97) {
    held.release();
    bool all = true;
    for (int p = base; p < base + 32 && all; ++p) all = held.hold(p);
    if (all && launcher_udp_port_available(base + 32)) first = base;
  }
  ASSERT_GT(first, 0) << "no run of 33 free UDP ports";
  for (int count : {32, 0, -5}) EXPECT_EQ(launcher_udp_find_free_port(first, count), -1) << count;
  EXPECT_EQ(launcher_udp_find_free_port(first, 33), first + 32);
  EXPECT_EQ(launcher_udp_find_free_port(first + 31, 2), first + 32);
}

TEST(NetplayPorts, FirstPortOutOfRangeStartsAt7777) {
  Held held;
  if (!held.hold(7777)) GTEST_SKIP() << "port 7777 is in use on this machine";
  for (int first : {0, -3, 65536}) EXPECT_EQ(launcher_udp_find_free_port(first, 1), -1) << first;
  held.release();
  for (int first : {0, -3, 65536}) EXPECT_EQ(launcher_udp_find_free_port(first, 1), 7777) << first;
}

TEST(NetplayPorts, GuestBindTakesTheFirstFreePortFrom7778) {
  char small[15] = "untouched";
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
  EXPECT_STREQ(small, "untouched");

  // Every port of 7778..7809 busy (held here, or by someone else).
  Held held;
  for (int p = 7778; p <= 7809; ++p) held.hold(p);
  char bind_text[16] = "";
  EXPECT_EQ(launcher_udp_prepare_guest_bind(bind_text, sizeof bind_text), -1);

  // One freed: that one.
  ASSERT_FALSE(held.fds.empty()) << "every port of 7778..7809 is held by another program";
  const int freed = port_of(held.fds.back());
  close(held.fds.back());
  held.fds.pop_back();
  ASSERT_EQ(launcher_udp_prepare_guest_bind(bind_text, sizeof bind_text), 0);
  EXPECT_EQ(std::string(bind_text), "0.0.0.0:" + std::to_string(freed));
}

// What a process has open, and how many UDP datagrams its network has sent.
int open_fds() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

long udp_out_datagrams() {
  std::ifstream snmp("/proc/net/snmp");
  std::string names, values;
  while (std::getline(snmp, names) && std::getline(snmp, values)) {
    if (names.rfind("Udp:", 0) != 0) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value)
      if (name == "OutDatagrams") return std::stol(value);
  }
  return -1;
}

bool loopback_up() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq r = {};
  std::snprintf(r.ifr_name, sizeof r.ifr_name, "lo");
  bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &r) == 0;
  r.ifr_flags = short(r.ifr_flags | IFF_UP);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &r) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

class NetplayProbes : public testsupport::ScratchDir {};

// In a network of its own (so no other program's traffic counts) with its
// loopback up (so a datagram to this machine would go out), a child probes
// many ports: afterwards it has no more descriptors open than before, the
// probed ports are free again, and no datagram was sent.
TEST_F(NetplayProbes, BindAndCloseSendingNothing) {
  const testsupport::ChildResult r = testsupport::run_in_child(
      [] {
        if (unshare(CLONE_NEWNET) != 0) return 77;
        if (!loopback_up()) return 78;
        const long sent = udp_out_datagrams();
        if (sent < 0) return 79;
        const int fds = open_fds();
        const int held = hold_udp(20000);
        if (held < 0) return 10;
        for (int round = 0; round < 10; ++round) {
          if (launcher_udp_find_free_port(20000, 32) != 20001) return 11;
          if (launcher_udp_find_free_port(65535, 32) != 65535) return 12;
          char text[16];
          if (launcher_udp_prepare_guest_bind(text, sizeof text) != 0 || std::strcmp(text, "0.0.0.0:7778") != 0)
            return 13;
        }
        close(held);
        if (open_fds() != fds) return 14;
        for (int p : {20000, 20001, 65535, 7778})
          if (hold_udp(p) < 0) return 15;
        if (udp_out_datagrams() != sent) return 16;
        // The count would have shown a datagram: one sent here is counted.
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(7778);
        const int sender = socket(AF_INET, SOCK_DGRAM, 0);
        if (sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) != 1) return 17;
        return udp_out_datagrams() == sent + 1 ? 0 : 18;
      },
      30, at("child.err"));
  ASSERT_TRUE(r.finished);
  if (r.exit_status == 77) GTEST_SKIP() << "no network namespace here (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

}  // namespace
