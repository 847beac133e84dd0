// Self-checking DMA ROMs that once crashed the machine or hung it inside one
// guest instruction. Each runs in a child process under a wall-clock bound,
// so a hang or a stack overflow fails the case instead of the whole suite;
// the child reports the ROM's mailbox word through a pipe.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/driver/beam_frame_driver.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/rtl/rtl.h"
#include "support/test_support.h"

namespace {

constexpr uint16_t kPass = 0x600D;
constexpr int kBoundSeconds = 15;

enum class Driver { kBeam, kGeneric };

struct Outcome {
  bool finished = false;  // exited by itself within the bound
  int status = 0;         // wait status when finished
  uint16_t result = 0;    // the ROM's mailbox word ($7E:0010)
};

// Child: boot the ROM under the driver, run the frames, write the mailbox.
[[noreturn]] void child_run(const std::vector<uint8_t> &rom, Driver driver, int frames, int out_fd) {
  RtlRegisterGame(driver == Driver::kBeam ? snes_beam_frame_driver_game_info("dma-bounds")
                                          : snes_generic_frame_driver_game_info("dma-bounds"));
  if (!SnesInit(rom.data(), rom.size())) _exit(3);
  for (int f = 0; f < frames; f++) RtlRunFrame(0);
  const uint16_t word = uint16_t(g_ram[0x10] | (g_ram[0x11] << 8));
  if (write(out_fd, &word, sizeof word) != ssize_t(sizeof word)) _exit(4);
  _exit(0);
}

Outcome run_bounded(const std::string &rom_name, Driver driver, int frames) {
  Outcome out;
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
  pollfd p{fds[0], POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, kBoundSeconds * 1000);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    kill(pid, SIGKILL);  // still inside the frames: a hang
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    return out;
  }
  uint16_t word = 0;
  const bool got = read(fds[0], &word, sizeof word) == ssize_t(sizeof word);
  close(fds[0]);
  waitpid(pid, &out.status, 0);
  out.finished = true;
  if (got) out.result = word;
  return out;
}

struct Case {
  const char *rom;
  Driver driver;
  int frames;
  const char *what;
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.rom << (c.driver == Driver::kBeam ? " (beam-exact driver)" : " (generic driver)");
}

class DmaRomBounds : public ::testing::TestWithParam<Case> {};

TEST_P(DmaRomBounds, EndsInTimeAndPassesItsChecks) {
  const Case &c = GetParam();
  const Outcome o = run_bounded(c.rom, c.driver, c.frames);
  ASSERT_TRUE(o.finished) << c.rom << ": no result within " << kBoundSeconds << " s (" << c.what << ")";
  ASSERT_TRUE(WIFEXITED(o.status)) << c.rom << " died by signal " << (WIFSIGNALED(o.status) ? WTERMSIG(o.status) : 0)
                                   << " (" << c.what << ")";
  ASSERT_EQ(WEXITSTATUS(o.status), 0) << c.rom;
  EXPECT_EQ(o.result, kPass) << c.rom << ": mailbox $" << std::hex << o.result << " ($BAD0 + failed case)";
}

const Case kCases[] = {
    {"dma_abus_regs", Driver::kBeam, 6, "a DMA writing $420B through the A bus nests without end"},
    {"dma_abus_regs", Driver::kGeneric, 6, "a DMA writing $420B through the A bus nests without end"},
    {"dma_abus_self", Driver::kBeam, 3, "a DMA rewriting its own count and address never ends"},
    {"dma_abus_self", Driver::kGeneric, 3, "a DMA rewriting its own count and address never ends"},
    {"dma_hdma_share", Driver::kBeam, 4, "HDMA reloading a shared count keeps the general DMA alive"},
};

INSTANTIATE_TEST_SUITE_P(Roms, DmaRomBounds, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.rom) +
                                  (info.param.driver == Driver::kBeam ? "_beam" : "_generic");
                         });

}  // namespace
