// A state loaded while the game is paused is shown at once: its picture is
// drawn again from the loaded machine by the game's own drawing (which runs
// the frame's HDMA), presented, and the machine is left exactly as the load
// left it. The game program's bring-up on SDL's dummy drivers, a test ROM
// whose picture changes every frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/entry/game_host.h"
#include "host/bringup/bringup.h"
#include "host/config/config.h"
#include "host/loop/frame_picture.h"
#include "host/services/hash/hash.h"
#include "host/video/frame_draw.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

uint32_t picture_crc() {
  return crc32_compute(HostFramePixels(), size_t(g_raster_width) * size_t(g_raster_height) * 4);
}

// The whole machine: the snapshot with the execution state a file does not
// carry (clocks, pacing, the CPU of generated code), as run-ahead keeps it.
std::vector<uint8_t> machine() {
  std::vector<uint8_t> out(static_cast<size_t>(RtlRollbackSnapshotBound()));
  out.resize(RtlRollbackSaveToMemory(out.data(), out.size()));
  return out;
}

std::vector<std::string> lines_of(const std::string &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  std::vector<std::string> out;
  std::string line;
  for (uint8_t c : b) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += char(c);
    }
  }
  return out;
}

// The CRC column of a present-log line ("present,frame,alpha,crc32,luma").
std::string crc_column(const std::string &line) {
  size_t at = 0;
  for (int i = 0; i < 3 && at != std::string::npos; i++) at = line.find(',', at) + 1;
  return line.substr(at, line.find(',', at) - at);
}

// Each ROM in a process of its own (the bring-up is the program's, once per
// run): ctest runs every case of the suite separately.
struct RedrawRom {
  const char *name;
  bool picture_moves;  // every frame's picture differs from the one before
};
void PrintTo(const RedrawRom &rom, std::ostream *os) { *os << rom.name; }
class PausedRedraw : public ::testing::TestWithParam<RedrawRom> {};

// anim_frames: the picture changes every frame through HDMA; beam_irq: a
// still picture, but the frame's drawing runs the ROM's IRQ handler, which
// counts in work RAM (drawing that was not undone would move the machine).
INSTANTIATE_TEST_SUITE_P(Roms, PausedRedraw,
                         ::testing::Values(RedrawRom{"anim_frames", true}, RedrawRom{"beam_irq", false}),
                         [](const ::testing::TestParamInfo<RedrawRom> &info) { return std::string(info.param.name); });

TEST_P(PausedRedraw, TheLoadedStatesPictureIsDrawnAndTheMachineStaysPut) {
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_FALSE(dir.empty());
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("KESTRUNE_LOG_FILE", "0", 1);
  setenv("KESTRUNE_PRESENT_LOG", (dir + "/presents.csv").c_str(), 1);
  ConfigClear();
  g_config.enable_audio = 0;
  HostSession session;
  HostBringUp(&kGameHost, testsupport::rom_path(GetParam().name).c_str(), "paused redraw", false, &session);

  // Frames as the loop runs them: the frame, its picture, the presentation.
  uint32_t frames = 0;
  auto frame = [&] {
    RtlRunFrame(0);
    CaptureSimulationFrame(++frames);
    PresentFramePicture(false, frames);
  };
  for (int i = 0; i < 6; i++) frame();
  const uint32_t saved_picture = picture_crc();
  ASSERT_EQ(RtlSaveSnapshot((dir + "/s.sav").c_str()), 1);
  const std::vector<uint8_t> at_save = machine();
  for (int i = 0; i < 6; i++) frame();
  if (GetParam().picture_moves) ASSERT_NE(picture_crc(), saved_picture) << "the ROM's picture changes every frame";
  ASSERT_FALSE(machine() == at_save);

  // Paused: the state is loaded, its picture drawn again and presented.
  ASSERT_EQ(RtlLoadSnapshot((dir + "/s.sav").c_str()), 1) << RtlSnapshotLastError();
  const std::vector<uint8_t> loaded = machine();
  const uint32_t counter = snes_frame_counter;
  const uint64_t generation = RtlStateGeneration();
  ASSERT_TRUE(RedrawFramePicture(frames));
  EXPECT_EQ(picture_crc(), saved_picture) << "the picture of the frame the state was saved after";
  EXPECT_TRUE(machine() == loaded) << "drawing left the machine as the load did";
  EXPECT_EQ(snes_frame_counter, counter);
  EXPECT_EQ(RtlStateGeneration(), generation) << "putting the machine back is no jump of emulated time";
  PresentFramePicture(false, frames);

  // Unpaused, the game goes on from the state.
  frame();
  HostBringDown(&session);
  std::filesystem::current_path(cwd);

  // What the window showed: frames 1-12, the redrawn picture with the
  // saved one's CRC, then the frame after it.
  const std::vector<std::string> log = lines_of(dir + "/presents.csv");
  ASSERT_EQ(log.size(), 1u + 12 + 1 + 1);
  EXPECT_EQ(log[0], "present,frame,alpha,crc32,luma");
  EXPECT_EQ(log[13].rfind("12,12,", 0), 0u) << log[13];
  EXPECT_EQ(crc_column(log[13]), crc_column(log[6])) << "presented as frame 6 was";
  if (GetParam().picture_moves) EXPECT_NE(crc_column(log[13]), crc_column(log[12]));
  EXPECT_EQ(log[14].rfind("13,13,", 0), 0u) << log[14];
  EXPECT_EQ(crc_column(log[14]), crc_column(log[7])) << "the game goes on from the state as it did after frame 6";
  std::filesystem::remove_all(dir);
}

}  // namespace
