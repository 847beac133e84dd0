// UDP port probes and endpoint texts (an address and a port joined by ":"),
// used before hosting or joining a LAN or Direct IP lobby. A probe binds an
// IPv4 UDP socket and closes it at once: it sends nothing.
#pragma once
#include <cstddef>

constexpr int kDefaultNetplayPort = 7777;

// 1 when a UDP socket can be bound to `port` (1..65535) on all local
// addresses, else 0.
int launcher_udp_port_available(int port);
// The first free port of first, first + 1, ... within `count` ports (0 or
// less: 32) and never beyond 65535; a first port outside 1..65535 starts at
// 7777. -1 when none is free.
int launcher_udp_find_free_port(int first, int count);
// Writes "0.0.0.0:%d" with the first free port of 7778..7809, the local
// bind of a guest. 0 done; -1 for a null buffer, a size below 16, no free
// port, or a text that does not fit.
int launcher_udp_prepare_guest_bind(char *buffer, size_t size);

// The port after the last ":" of `text`, or 7777 when there is none or it
// is not in 1..65535.
int launcher_endpoint_port(const char *text);
// Rewrites `text` as "host:port": the host is the text before its last ":"
// (the whole text without one), at most 63 characters, "0.0.0.0" when
// empty. 0 done; -1 for a size below 4, a null text, a port outside
// 1..65535 or a result that does not fit (the text is then unchanged).
int launcher_endpoint_set_port(char *text, size_t size, int port);
