// MSU-1 media beside the ROM, played by the game program: with KESTRUNE_MSU1
// asking for the ROM's own media, a ROM copied into a folder with
// "<name>.msu" and "<name>-1.pcm" finds the extension, reads the data file
// through the data port (work RAM, dumped by a test script) and plays the
// track into the capture's sound; without the switch it finds nothing and
// the sound stays silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/common/le.h"
#include "support/test_support.h"

namespace {

const std::string &game() { return testsupport::private_program(KESTRUNE_GAME); }

// The track's one stereo frame, repeated: distinct on each side, so the
// sound can only be the track mixed at full volume.
constexpr int16_t kLeft = 4660, kRight = -1911;
constexpr size_t kTrackFrames = 22050;  // half a second at 44,100 Hz
// Where the probe reads its second run of data bytes.
constexpr size_t kFarOffset = 0x0A5C;

std::vector<uint8_t> data_file() {
  std::vector<uint8_t> d(4096);
  for (size_t i = 0; i < d.size(); i++) d[i] = uint8_t((i * 7 + 3) ^ (i >> 8));
  return d;
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// "MSU1", loop frame 0, then the frames.
std::vector<uint8_t> track_file() {
  std::vector<uint8_t> t(8 + 4 * kTrackFrames);
  std::memcpy(t.data(), "MSU1", 4);
  le_store32(&t[4], 0);
  for (size_t i = 0; i < kTrackFrames; i++) {
    le_store16(&t[8 + 4 * i], uint16_t(kLeft));
    le_store16(&t[8 + 4 * i + 2], uint16_t(kRight));
  }
  return t;
}

TEST(GameProgram, MsuMediaBesideTheRomAreFoundReadAndPlayed) {
  const struct {
    const char *env;   // the KESTRUNE_MSU1 part of the command line
    bool found;
  } cases[] = {
      {"KESTRUNE_MSU1=1", true},
      {"KESTRUNE_MSU1=auto", true},
      {"", false},
  };
  const std::vector<uint8_t> data = data_file();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.env);
    const std::string dir = testsupport::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::filesystem::copy_file(testsupport::rom_path("msu1_probe"), dir + "/probe.sfc");
    write_file(dir + "/probe.msu", data);
    write_file(dir + "/probe-1.pcm", track_file());
    std::ofstream(dir + "/config.ini") << "[Graphics]\nRenderer = software\n";
    // The probe reports at once; the dump comes a few frames later, while
    // the track goes on playing to frame 120.
    std::ofstream(dir + "/s.txt") << "until16 0010 != 0000 300\nwait 5\ndump msu\n";
    std::string out;
    const int status = testsupport::run_command(
        "cd '" + dir + "' && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRUNE_DUMP_DIR=. " +
            c.env + " '" + game() + "' --config config.ini --rom probe.sfc --script s.txt --capture-out frames " +
            "--capture-wav out.wav --exit-at-frame 120 2>/dev/null",
        &out);
    ASSERT_EQ(status, 0) << out;
    ASSERT_NE(out.find("dump msu ok"), std::string::npos) << out;

    const std::vector<uint8_t> wram = testsupport::read_file(dir + "/msu.wram.bin");
    ASSERT_EQ(wram.size(), 131072u);
    const std::vector<uint8_t> wav = testsupport::read_file(dir + "/out.wav");
    ASSERT_GT(wav.size(), 44u);
    const size_t frames = (wav.size() - 44) / 4;
    size_t first = frames, level = 0, silent = 0;
    for (size_t i = 0; i < frames; i++) {
      const int16_t l = int16_t(le_load16(&wav[44 + 4 * i])), r = int16_t(le_load16(&wav[44 + 4 * i + 2]));
      if (l == kLeft && r == kRight) {
        if (first == frames) first = i;
        level++;
      }
      silent += l == 0 && r == 0;
    }
    if (!c.found) {
      EXPECT_EQ(le_load16(&wram[0x10]), 0xBAD1) << "no \"S-MSU1\" at $2002";
      EXPECT_EQ(silent, frames);
      continue;
    }
    EXPECT_NE(out.find("[MSU-1] enabled: base='(awaiting ROM path)'\n"), std::string::npos) << out;
    EXPECT_EQ(le_load16(&wram[0x10]), 0x600D) << "case " << le_load16(&wram[0x12]);
    EXPECT_TRUE(std::equal(&wram[0x100], &wram[0x110], data.begin())) << "the data file from offset 0";
    EXPECT_TRUE(std::equal(&wram[0x110], &wram[0x120], data.begin() + kFarOffset)) << "from the sought offset";
    EXPECT_EQ(wram[0x120], 0x01) << "track 1 opened: revision 1, neither busy nor missing";
    EXPECT_EQ(wram[0x121], 0x31) << "playing with repeat";
    // 120 frames of sound at 48,000 Hz; the track starts within the first
    // few frames and, repeating, holds its level to the end.
    EXPECT_GT(frames, 95000u);
    EXPECT_LT(first, 8 * 800u);
    EXPECT_GE(level, (frames - first) * 95 / 100) << level << " of " << frames - first << " from " << first;
  }
}

}  // namespace
