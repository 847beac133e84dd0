// Runs a test ROM in a child process under a wall-clock bound, so that a
// hang or a crash fails one case instead of the whole suite. The child
// boots the ROM under a frame driver, runs the frames and sends back the
// whole of work RAM through a pipe.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/driver/beam_frame_driver.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "support/test_support.h"

namespace dmatest {

// The beam-exact driver with the strategy its switch picks, or forced to
// one of its two strategies; or the generic driver.
enum class Driver { kBeam, kBeamPlain, kBeamExact, kGeneric };

struct RomRun {
  bool finished = false;     // the child exited or died within the bound
  int status = 0;            // its wait status
  std::vector<uint8_t> ram;  // work RAM after the frames (empty unless it got that far)
  uint16_t word(uint32_t a) const { return ram.size() > a + 1 ? uint16_t(ram[a] | (ram[a + 1] << 8)) : 0; }
};

[[noreturn]] inline void child_run(const std::vector<uint8_t> &rom, Driver driver, int frames, int out_fd) {
  if (driver == Driver::kBeamPlain || driver == Driver::kBeamExact) {
    setenv("KESTRUNE_BEAM_EXACT", driver == Driver::kBeamExact ? "1" : "0", 1);
    switches_reload();
  }
  RtlRegisterGame(driver == Driver::kGeneric ? snes_generic_frame_driver_game_info("dma-test")
                                             : snes_beam_frame_driver_game_info("dma-test"));
  if (!SnesInit(rom.data(), rom.size())) _exit(3);
  for (int f = 0; f < frames; f++) RtlRunFrame(0);
  size_t off = 0;
  while (off < sizeof g_ram) {
    const ssize_t n = write(out_fd, g_ram + off, sizeof g_ram - off);
    if (n <= 0) _exit(4);
    off += size_t(n);
  }
  _exit(0);
}

inline RomRun run_rom_bounded(const std::string &rom_name, Driver driver, int frames, int seconds) {
  RomRun out;
  const std::vector<uint8_t> rom = testsupport::read_file(testsupport::rom_path(rom_name));
  if (rom.empty()) return out;
  int fds[2];
  if (pipe(fds) != 0) return out;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    child_run(rom, driver, frames, fds[1]);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return out;
  }
  // Read until the child closes its end; the bound covers the whole run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<uint8_t> got;
  uint8_t buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&p, 1, int(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      kill(pid, SIGKILL);  // still running: a hang
      waitpid(pid, nullptr, 0);
      close(fds[0]);
      return out;
    }
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  close(fds[0]);
  waitpid(pid, &out.status, 0);
  out.finished = true;
  if (got.size() == sizeof g_ram) out.ram = std::move(got);
  return out;
}

}  // namespace dmatest
