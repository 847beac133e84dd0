// The machine-state dump: the picture's raw and BMP forms (sizes, header,
// row order, side offset), file naming with and without a folder, the
// refused names, the sound-unit buffer's overflow, and dumps of the real
// program through a test script: every file, the audio-port tables of a
// sound-unit handshake, a SuperFX job log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/diag/state_dump.h"
#include "runtime/common/le.h"
#include "runtime/state/state_stream.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

class StateDump : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_dir(); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

// A 300 x 224 picture with 22 pixels of side space: pixel (x, y) of the
// dumped part is B = x, G = y, R = 0x5A; the side columns are 0xFFFFFFFF.
std::vector<uint32_t> picture(int width, int rows, int side) {
  std::vector<uint32_t> p(size_t(width) * rows, 0xFFFFFFFFu);
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < 256; x++) p[size_t(y) * width + side + x] = 0x5A0000u | uint32_t(y) << 8 | uint32_t(x);
  return p;
}

TEST_F(StateDump, PictureFilesHaveTheirSizesHeaderAndRowOrder) {
  const int width = 300, rows = 224, side = 22;
  const std::vector<uint32_t> p = picture(width, rows, side);
  snes_state_dump(dir_.c_str(), "shot", p.data(), width * 4, side, rows, 7);

  const std::vector<uint8_t> raw = testsupport::read_file(dir_ + "/shot.fb.bgrx");
  ASSERT_EQ(raw.size(), 229376u);
  // Row 3, column 10: blue 10, green 3, red 0x5A, unused 0.
  const uint8_t *px = &raw[3 * 1024 + 10 * 4];
  EXPECT_EQ(px[0], 10);
  EXPECT_EQ(px[1], 3);
  EXPECT_EQ(px[2], 0x5A);

  const std::vector<uint8_t> bmp = testsupport::read_file(dir_ + "/shot.fb.bmp");
  ASSERT_EQ(bmp.size(), 172086u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(le_load32(&bmp[2]), 172086u);
  EXPECT_EQ(le_load32(&bmp[10]), 54u);
  EXPECT_EQ(le_load32(&bmp[14]), 40u);
  EXPECT_EQ(le_load32(&bmp[18]), 256u);
  EXPECT_EQ(int32_t(le_load32(&bmp[22])), 224);  // positive: bottom row first
  EXPECT_EQ(le_load16(&bmp[26]), 1);
  EXPECT_EQ(le_load16(&bmp[28]), 24);
  EXPECT_EQ(le_load32(&bmp[30]), 0u);
  EXPECT_EQ(le_load32(&bmp[34]), 224u * 768);
  // The first stored row is picture row 223; column 10 is blue, green, red.
  EXPECT_EQ(bmp[54 + 10 * 3], 10);
  EXPECT_EQ(bmp[54 + 10 * 3 + 1], 223);
  EXPECT_EQ(bmp[54 + 10 * 3 + 2], 0x5A);
  // The last stored row is picture row 0, with no side pixel anywhere.
  const size_t last = 54 + 223 * 768;
  EXPECT_EQ(bmp[last + 255 * 3], 255);
  EXPECT_EQ(bmp[last + 255 * 3 + 1], 0);

  const std::vector<uint8_t> info = testsupport::read_file(dir_ + "/shot.info.json");
  const std::string text(info.begin(), info.end());
  EXPECT_EQ(text.rfind("{\"frame\": 7, \"fb_width\": 256, \"fb_height\": 224, \"pixel_format\": \"BGRX8888\", "
                       "\"source\": \"kestrune\", ",
                       0),
            0u)
      << text;
}

TEST_F(StateDump, WithoutPixelsThereAreNoPictureFilesAndTheHeightIsZero) {
  snes_state_dump(dir_.c_str(), "nopic", nullptr, 0, 0, 224, 1);
  EXPECT_FALSE(fs::exists(dir_ + "/nopic.fb.bgrx"));
  EXPECT_FALSE(fs::exists(dir_ + "/nopic.fb.bmp"));
  EXPECT_EQ(fs::file_size(dir_ + "/nopic.wram.bin"), 131072u);
  const std::vector<uint8_t> info = testsupport::read_file(dir_ + "/nopic.info.json");
  EXPECT_NE(std::string(info.begin(), info.end()).find("\"fb_height\": 0,"), std::string::npos);
  // The audio tables start with their headers (their rows are whatever
  // port events this process traced).
  const std::vector<uint8_t> apu = testsupport::read_file(dir_ + "/nopic.apu-clock.tsv");
  EXPECT_EQ(std::string(apu.begin(), apu.end()).rfind("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\tapu_cycle\n", 0),
            0u);
}

TEST_F(StateDump, AnEmptyFolderWritesIntoTheCurrentDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(write_blob("", "here", ".wram.bin", "abc", 3), 0);
  fs::current_path(before);
  EXPECT_EQ(fs::file_size(dir_ + "/here.wram.bin"), 3u);
}

TEST_F(StateDump, BlobsThatCannotBeCreatedFail) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_blob((dir_ + "/missing").c_str(), "x", ".bin", "a", 1), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "state_dump: cannot open '" + dir_ + "/missing/x.bin'\n");
  // A full device: the write comes up short.
  if (fs::exists("/dev/full")) EXPECT_EQ(write_blob("/dev", "full", "", std::string(8192, 'x').data(), 8192), -1);
}

TEST_F(StateDump, NamesThatLeaveTheFolderAreRefused) {
  for (const char *name : {"../escape", "a/b", "..", "x..y", ""}) {
    testing::internal::CaptureStderr();
    EXPECT_NE(snes_state_dump(dir_.c_str(), name, nullptr, 0, 0, 0, 0), 0) << name;
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(StateDumpNameSafe(name)) << name;
  }
  EXPECT_TRUE(StateDumpNameSafe("dump.1"));
  EXPECT_FALSE(fs::exists(fs::path(dir_).parent_path() / "escape.wram.bin"));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(StateDump, TheSoundUnitBufferRefusesWhatWouldNotFit) {
  std::vector<uint8_t> buffer(kStateDumpApuBytes);
  MemorySaveLoadStream s;
  memory_stream_open(&s, buffer.data(), buffer.size(), true);
  std::vector<uint8_t> block(kStateDumpApuBytes - 10, 0x11);
  copy_apu_state(&s.base, block.data(), block.size());
  EXPECT_EQ(s.position, kStateDumpApuBytes - 10);
  EXPECT_FALSE(s.failed);
  uint8_t tail[10];
  std::memset(tail, 0x22, sizeof tail);
  copy_apu_state(&s.base, tail, sizeof tail);  // exactly fills it
  EXPECT_EQ(s.position, kStateDumpApuBytes);
  EXPECT_FALSE(s.failed);
  uint8_t one = 0x33;
  copy_apu_state(&s.base, &one, 1);
  EXPECT_TRUE(s.failed);
  EXPECT_EQ(s.position, kStateDumpApuBytes);
  EXPECT_EQ(buffer.back(), 0x22);
}

const std::string &game() { return testsupport::private_program(KESTRUNE_GAME); }

TEST_F(StateDump, TheProgramsScriptDumpWritesEveryFile) {
  std::ofstream(dir_ + "/s.txt") << "wait 30\ndump probe\nquit\n";
  const std::string cmd = "cd '" + dir_ +
                          "' && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRUNE_DUMP_DIR='" +
                          dir_ + "' '" + game() + "' --rom '" + testsupport::rom_path("script_probe") +
                          "' --config '" + dir_ + "/config.ini' --script s.txt --exit-at-frame 100 2>/dev/null";
  std::string out;
  ASSERT_EQ(testsupport::run_command(cmd, &out), 0) << out;
  EXPECT_NE(out.find("script f=30 dump probe ok\n"), std::string::npos) << out;
  const struct {
    const char *suffix;
    uintmax_t size;  // 0: any
  } files[] = {
      {".fb.bgrx", 229376}, {".fb.bmp", 172086}, {".wram.bin", 131072},    {".vram.bin", 65536},
      {".cgram.bin", 512},  {".oam.bin", 544},   {".regs.json", 0},        {".ppuw.tsv", 0},
      {".dma.tsv", 0},      {".apu.tsv", 0},     {".apu-clock.tsv", 0},    {".apu-state.bin", 0},
      {".apu-scheduler.bin", 16440},             {".info.json", 0},
  };
  for (const auto &f : files) {
    const std::string path = dir_ + "/probe" + f.suffix;
    ASSERT_TRUE(fs::exists(path)) << path;
    if (f.size) EXPECT_EQ(fs::file_size(path), f.size) << path;
    EXPECT_GT(fs::file_size(path), 0u) << path;
  }
  EXPECT_LE(fs::file_size(dir_ + "/probe.apu-state.bin"), kStateDumpApuBytes);
  EXPECT_FALSE(fs::exists(dir_ + "/probe.sram.bin"));  // the probe has no battery RAM
  // The probe counted 30 frames (29 or 30, by when the first read lands).
  const std::vector<uint8_t> wram = testsupport::read_file(dir_ + "/probe.wram.bin");
  EXPECT_NEAR(le_load16(&wram[0x102]), 30, 1);
  const std::vector<uint8_t> regs = testsupport::read_file(dir_ + "/probe.regs.json");
  const std::string text(regs.begin(), regs.end());
  EXPECT_EQ(text.rfind("{\n  \"frame\": 30,\n  \"inidisp\": ", 0), 0u) << text;
  EXPECT_NE(text.find("    {\"ch\": 7, \"mode\": "), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 6), "  ]\n}\n");
  // The frame's register writes: the header, then rows of the dumped frame.
  const std::vector<uint8_t> w = testsupport::read_file(dir_ + "/probe.ppuw.tsv");
  const std::string writes(w.begin(), w.end());
  EXPECT_EQ(writes.rfind("# frame\tline\taddr\tvalue\tsource", 0), 0u) << writes.substr(0, 200);
  const size_t row = writes.find('\n') + 1;
  if (row < writes.size()) EXPECT_EQ(writes.compare(row, 3, "30\t"), 0) << writes.substr(0, 200);
}

// The sound-unit boot handshake of apu_boot, seen in the audio-port tables:
// the boot ROM's $AA/$BB, the upload's $CC, the uploaded program's hello and
// its echoes, each access in the order it happened on either side.
TEST_F(StateDump, TheAudioTablesHoldEveryPortEventOfTheRun) {
  std::ofstream(dir_ + "/s.txt") << "until16 0010 == 600D 300\ndump apu\nquit\n";
  const std::string cmd = "cd '" + dir_ +
                          "' && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRUNE_DUMP_DIR='" +
                          dir_ + "' '" + game() + "' --rom '" + testsupport::rom_path("apu_boot") + "' --config '" +
                          dir_ + "/config.ini' --script s.txt --exit-at-frame 300 2>/dev/null";
  std::string out;
  ASSERT_EQ(testsupport::run_command(cmd, &out), 0) << out;
  const size_t done = out.find(" dump apu ok\n");
  ASSERT_NE(done, std::string::npos) << out;
  unsigned dump_frame = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + out.rfind("script f=", done), "script f=%u", &dump_frame), 1) << out;

  struct Row {
    unsigned frame, line, dot, port, value;
    std::string event;
    unsigned long long sample, cycle;
  };
  std::ifstream plain(dir_ + "/apu.apu.tsv"), clock(dir_ + "/apu.apu-clock.tsv");
  std::string p, c;
  ASSERT_TRUE(std::getline(plain, p));
  ASSERT_TRUE(std::getline(clock, c));
  EXPECT_EQ(p, "# frame\tscanline\thclock\tevent\tport\tvalue\tsample");
  EXPECT_EQ(c, "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\tapu_cycle");
  std::vector<Row> rows;
  while (std::getline(plain, p)) {
    ASSERT_TRUE(std::getline(clock, c)) << "a row missing from the clock table after " << rows.size();
    // The clock table's row is the plain one with the cycle added.
    ASSERT_EQ(c.rfind(p + "\t", 0), 0u) << p << " / " << c;
    Row r;
    char event[16];
    int used = 0;
    ASSERT_EQ(std::sscanf(p.c_str(), "%u\t%u\t%u\t%15s\t%u\t%2X\t%llu%n", &r.frame, &r.line, &r.dot, event, &r.port,
                          &r.value, &r.sample, &used),
              7)
        << p;
    EXPECT_EQ(size_t(used), p.size()) << p;
    ASSERT_EQ(std::sscanf(c.c_str() + p.size() + 1, "%llu", &r.cycle), 1) << c;
    r.event = event;
    rows.push_back(r);
  }
  EXPECT_FALSE(std::getline(clock, c)) << "an extra row in the clock table: " << c;
  ASSERT_GT(rows.size(), 100u);

  const std::set<std::string> cpu_side = {"cpu_wr", "cpu_ap", "cpu_rd"}, spc_side = {"spc_rd", "spc_wr"};
  unsigned long long last_cycle = 0;
  for (size_t i = 0; i < rows.size(); i++) {
    const Row &r = rows[i];
    SCOPED_TRACE(i);
    EXPECT_LE(r.port, 3u);
    EXPECT_LE(r.frame, dump_frame);
    EXPECT_LT(r.line, 263u);
    if (i) {
      EXPECT_GE(r.frame, rows[i - 1].frame);
      EXPECT_GE(r.sample, rows[i - 1].sample);
    }
    if (cpu_side.count(r.event)) {
      EXPECT_EQ(r.cycle, 0u) << r.event;
    } else {
      ASSERT_TRUE(spc_side.count(r.event)) << r.event;
      EXPECT_GE(r.cycle, last_cycle) << "the sound processor's clock runs on";
      last_cycle = r.cycle;
    }
  }
  EXPECT_GT(last_cycle, 0u);

  // The handshake, in order (other rows may come between). The CPU reads
  // the hello's two ports in turn, so its read of port 2 may come before or
  // after the sound processor's write of port 3: that read is checked on its
  // own.
  struct Step {
    const char *event;
    unsigned port, value;
  };
  const auto in_order = [&](const std::vector<Step> &steps) {
    size_t at = 0;
    for (const Step &s : steps) {
      while (at < rows.size() && !(rows[at].event == s.event && rows[at].port == s.port && rows[at].value == s.value))
        at++;
      EXPECT_LT(at, rows.size()) << s.event << " port " << s.port << " value " << s.value;
      at++;
    }
  };
  std::vector<Step> steps = {
      {"spc_wr", 0, 0xAA}, {"spc_wr", 1, 0xBB}, {"cpu_rd", 0, 0xAA}, {"cpu_rd", 1, 0xBB},
      {"cpu_wr", 0, 0xCC}, {"cpu_ap", 0, 0xCC}, {"spc_rd", 0, 0xCC}, {"spc_wr", 0, 0xCC}, {"cpu_rd", 0, 0xCC},
      {"spc_wr", 2, 0x5A}, {"spc_wr", 3, 0xA5}, {"cpu_rd", 3, 0xA5},
  };
  for (unsigned v : {0x00, 0x01, 0x7F, 0x80, 0xC3, 0xFF}) {
    steps.push_back({"cpu_wr", 1, v});
    steps.push_back({"spc_rd", 1, v});
    steps.push_back({"spc_wr", 1, v ^ 0xFF});
    steps.push_back({"cpu_rd", 1, v ^ 0xFF});
  }
  in_order(steps);
  in_order({{"spc_wr", 2, 0x5A}, {"cpu_rd", 2, 0x5A}, {"cpu_wr", 1, 0x00}});
}

// A SuperFX cartridge adds the GSU's job log: each job's start and stop on
// the master clock, their difference and the program counter it started at.
TEST_F(StateDump, ASuperFxCartridgeAddsTheJobLog) {
  std::ofstream(dir_ + "/s.txt") << "wait 30\ndump gsu\nquit\n";
  const std::string cmd = "cd '" + dir_ +
                          "' && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRUNE_DUMP_DIR='" +
                          dir_ + "' '" + game() + "' --rom '" + testsupport::rom_path("superfx_plot") +
                          "' --config '" + dir_ + "/config.ini' --script s.txt --exit-at-frame 100 2>/dev/null";
  std::string out;
  ASSERT_EQ(testsupport::run_command(cmd, &out), 0) << out;
  const std::vector<uint8_t> bytes = testsupport::read_file(dir_ + "/gsu.gsu.tsv");
  const std::string text(bytes.begin(), bytes.end());
  ASSERT_EQ(text.rfind("# start_master\tstop_master\tclocks\tpc24\n", 0), 0u) << text;
  unsigned long long start = 0, stop = 0;
  long long clocks = 0;
  unsigned pc = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + text.find('\n') + 1, "%llu\t%llu\t%lld\t%6X\n", &start, &stop, &clocks, &pc), 4)
      << text;
  EXPECT_GT(start, 0u);
  EXPECT_EQ(clocks, stop ? static_cast<long long>(stop - start) : -1) << text;
}

}  // namespace
