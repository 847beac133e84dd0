// Headless capture's pieces in process: the input script, the frame choice,
// the PNG and WAV files it writes (read back byte by byte, and through zlib
// where the build has it), and its failure reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/capture/headless_capture.h"
#include "host/cli/host_args.h"
#include "support/test_support.h"

#if KESTRUNE_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

// PNG stores its numbers high byte first. Each byte is widened before the shift, since a plain
// uint8_t would promote to int and a high bit shifted by 24 would land in the sign.
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// The RIFF sizes in a WAV are stored low byte first.
uint32_t le32(const uint8_t *p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// A bound of -1 is an open one: in the range cases below, a `from` of -1 begins at frame 1 and a
// `to` of -1 runs to the last frame presented.
HostArgs default_args() {
  HostArgs a{};
  a.capture_from = -1;
  a.capture_to = -1;
  a.capture_every = 1;
  a.exit_at_frame = -1;
  return a;
}

// The code under test keeps its state in the global g_hc, so every test must leave it reset. Tests
// that walk through cases call TearDown and SetUp by hand between them, which also replaces dir_:
// paths built from the old folder must be built again.
class HeadlessCapture : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // HeadlessCapture_Finish prints a summary line; it is caught and dropped here to keep it out
    // of the test log. A test may have called Finish already, so a second call has to be harmless.
    testing::internal::CaptureStdout();
    HeadlessCapture_Finish();
    testing::internal::GetCapturedStdout();
    // Reset only after Finish, which still needs the state. Without this, the failure flag, the
    // script's steps and the canvas would carry over into the next test.
    g_hc = HeadlessCaptureState{};
    std::filesystem::remove_all(dir_);
  }
  // Capture mode with a frame folder and a w x h canvas; the folder's path.
  std::string configure_frames(int w, int h) {
    HostArgs a = default_args();
    const std::string out = dir_ + "/f";
    a.capture_out = out.c_str();
    a.capture_width = w;
    a.capture_height = h;
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and this
    // function returns a string.
    EXPECT_TRUE(HeadlessCapture_Configure(&a));
    return out;
  }
  // Binary mode keeps "\r\n" as written on any platform. fputs stops at a NUL, so a script holding
  // one has to be written another way.
  std::string write(const std::string &name, const std::string &text) {
    const std::string path = dir_ + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
  }
  std::string dir_;
};

// The lines are out of order on purpose and mix tabs, lower case, spaces around '+', a trailing
// comment and a CRLF ending. A line without "P:" is for player 1; "2:-" and "3:" both release
// everything that player holds.
TEST_F(HeadlessCapture, ScriptLinesSetEachPlayersHeldButtons) {
  const std::string script = write("input.txt",
                                    "# comment line\n"
                                    "   \t  \n"
                                    "120 START\n"
                                    "300 2:A+RIGHT   # player 2\n"
                                    "301 2:-\n"
                                    "5 3:\n"
                                    "12 start+Select\n"
                                    "16\tb\tl + r\r\n"
                                    "10 2:X\n"
                                    "10 1:Y\n"
                                    "4 4:UP+DOWN+LEFT\n"
                                    "2 3:L\n");
  HostArgs a = default_args();
  a.input_script = script.c_str();
  EXPECT_FALSE(HeadlessCapture_Configure(&a)) << "a script alone does not turn capture mode on";
  EXPECT_FALSE(HeadlessCapture_Failed());
  EXPECT_TRUE(HeadlessCapture_HasInput());
  // Steps are sorted by frame, then player: frame 10's player 1 step first.
  for (size_t i = 1; i < g_hc.step_count; i++) EXPECT_LE(cmp_step(&g_hc.steps[i - 1], &g_hc.steps[i]), 0);
  // Twelve lines less the comment and the blank one. The loop above would pass on an empty list,
  // so the count is what proves that the steps were read.
  ASSERT_EQ(g_hc.step_count, 10u);
  // One bit for each button, in the order the console's pad shifts them out; twelve bits in all,
  // which is why two pads fit in one input word.
  constexpr uint16_t B = 1, Y = 2, SELECT = 4, START = 8, UP = 16, DOWN = 32, LEFT = 64, RIGHT = 128, A = 256,
                     X = 512, L = 1024, R = 2048;
  struct Probe {
    uint32_t frame;
    uint16_t p1, p2, p3, p4;
  };
  // A step holds until the same player's next one: frame 15 still has frame 12's buttons, and
  // frame 119 shows that frame 120's step does not come early.
  const Probe kProbes[] = {
      {1, 0, 0, 0, 0},
      {2, 0, 0, L, 0},
      {4, 0, 0, L, UP | DOWN | LEFT},
      {5, 0, 0, 0, UP | DOWN | LEFT},
      {10, Y, X, 0, UP | DOWN | LEFT},
      {12, START | SELECT, X, 0, UP | DOWN | LEFT},
      {15, START | SELECT, X, 0, UP | DOWN | LEFT},
      {16, B | L | R, X, 0, UP | DOWN | LEFT},
      {119, B | L | R, X, 0, UP | DOWN | LEFT},
      {120, START, X, 0, UP | DOWN | LEFT},
      {300, START, A | RIGHT, 0, UP | DOWN | LEFT},
      {301, START, 0, 0, UP | DOWN | LEFT},
  };
  for (const Probe &p : kProbes) {
    SCOPED_TRACE(p.frame);
    // Player 1 is in bits 0 to 11 and player 2 in bits 12 to 23. At frame 300, START is 8 and
    // A|RIGHT is 0x180, so the word is 0x180008. Players 3 and 4 are not in it and are read
    // through HeadlessCapture_Pad.
    EXPECT_EQ(HeadlessCapture_InputWord(p.frame), uint32_t(p.p1) | uint32_t(p.p2) << 12);
    EXPECT_EQ(HeadlessCapture_Pad(0, p.frame), p.p1);
    EXPECT_EQ(HeadlessCapture_Pad(2, p.frame), p.p3);
    EXPECT_EQ(HeadlessCapture_Pad(3, p.frame), p.p4);
    // Pads count from 0, so 4 is one past the last player and reads as nothing held.
    EXPECT_EQ(HeadlessCapture_Pad(4, p.frame), 0);
  }
}

// A line that is neither a step nor blank fails the script with one line
// naming the file and line; capture mode stays off and the run is refused.
TEST_F(HeadlessCapture, AScriptLineThatIsNoStepFailsAndNamesItsLine) {
  const struct {
    std::string text, says;  // after "capture: FILE:"
  } cases[] = {
      {"# nothing\nfoo\n", "2: expected '<frame> [P:]BUTTONS', got 'foo'"},
      {"5 9:A\n", "1: player 9 is not 1 to 4"},
      {"5 0:A\n", "1: player 0 is not 1 to 4"},
      {"10 START\n14 START FOO\n", "2: unknown button 'FOO'"},
      {"15 SELECTX y\n", "1: unknown button 'SELECTX'"},
      {"10x START\n", "1: the frame number runs into 'x'"},
      {"99999999999 A\n", "1: the frame number is above 2147483647"},
      {"301 2:- A\n", "1: '-' releases every button and takes nothing after it"},
      {"-5 A\n", "1: expected '<frame> [P:]BUTTONS', got '-5'"},
      {"10 " + std::string(5000, 'A') + "\n", "1: the line is longer than 4096 characters"},
      {std::string("10 A\0B\n", 8), "1: the line holds a NUL byte"},
  };
  for (const auto &c : cases) {
    // Cut short so that the 5,000-character case does not flood the log.
    SCOPED_TRACE(c.text.substr(0, 40));
    const std::string path = dir_ + "/bad.txt";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before Configure reads it. Writing a std::string this way also keeps its NUL.
    std::ofstream(path, std::ios::binary) << c.text;
    HostArgs a = default_args();
    a.input_script = path.c_str();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(HeadlessCapture_Configure(&a));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "capture: " + path + ":" + c.says + "\n");
    EXPECT_TRUE(HeadlessCapture_Failed());
    // The failure flag would otherwise still be set for the next case; `path` is built anew from
    // the new dir_ at the top of the loop.
    TearDown();
    SetUp();
  }
}

TEST_F(HeadlessCapture, AScriptWithoutStepsGivesNoInputAndAMissingOneFails) {
  HostArgs a = default_args();
  // The last line would be a step but for its '#', which starts a comment even after leading
  // spaces.
  const std::string empty = write("empty.txt", "# nothing\n\n  # 6 A\n");
  a.input_script = empty.c_str();
  HeadlessCapture_Configure(&a);
  EXPECT_FALSE(HeadlessCapture_HasInput());
  EXPECT_EQ(HeadlessCapture_InputWord(1000), 0u);
  EXPECT_FALSE(HeadlessCapture_Failed());
  TearDown();
  SetUp();
  // TearDown removed the old folder, so this path is built from the new one. The failure is the
  // file itself, so the message has no line number.
  const std::string missing = dir_ + "/missing.txt";
  a.input_script = missing.c_str();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(HeadlessCapture_Configure(&a));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "capture: could not read input script '" + missing + "'\n");
  EXPECT_TRUE(HeadlessCapture_Failed());
}

// The step counts from the first frame of the range, not from multiples of itself: every third
// frame up to 10 gives 1, 4, 7, 10. A step of 0 acts as 1.
TEST_F(HeadlessCapture, FrameChoiceFollowsRangeAndStep) {
  struct Case {
    int from, to, every;
    std::vector<uint32_t> want;  // among frames 1..110
  };
  const Case kCases[] = {
      {-1, 10, 3, {1, 4, 7, 10}},
      {100, -1, 2, {100, 102, 104, 106, 108, 110}},
      {5, 8, 1, {5, 6, 7, 8}},
      {105, -1, 0, {105, 106, 107, 108, 109, 110}},
      {-1, 2, 1, {1, 2}},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.to) + " " + std::to_string(c.every));
    HostArgs a = default_args();
    const std::string out = dir_ + "/frames";
    a.capture_out = out.c_str();
    a.capture_width = 4;
    a.capture_height = 2;
    a.capture_from = c.from;
    a.capture_to = c.to;
    a.capture_every = c.every;
    ASSERT_TRUE(HeadlessCapture_Configure(&a));
    std::vector<uint32_t> got;
    const uint32_t px[1] = {0x123456};
    for (uint32_t f = 1; f <= 110; f++) {
      if (HeadlessCapture_FrameWanted(f)) got.push_back(f);
      // Called for every frame, wanted or not: Present must make the same choice as FrameWanted by
      // itself, and the list of files below proves that it does.
      HeadlessCapture_Present(px, 4, 1, 1, 0, 0, 1, 1, f);
    }
    EXPECT_EQ(got, c.want);
    std::vector<uint32_t> files;
    // One frame beyond each end of the run, so that a file numbered one off is seen.
    for (uint32_t f = 0; f <= 111; f++) {
      char name[64];
      std::snprintf(name, sizeof name, "/frame_%06u.png", f);
      if (std::filesystem::exists(out + name)) files.push_back(f);
    }
    EXPECT_EQ(files, c.want);
    EXPECT_EQ(g_hc.pictures, c.want.size());
    TearDown();
    SetUp();
  }
}

// The PNG of a 1 x 1 canvas, chunk by chunk.
TEST_F(HeadlessCapture, OnePixelPngIsOneStoredBlock) {
  const std::string out = configure_frames(1, 1);
  // The pixel is 0xAARRGGBB; the top byte must not reach the file.
  const uint32_t px = 0xFFA1B2C3;
  HeadlessCapture_Present(&px, 4, 1, 1, 0, 0, 1, 1, 7);
  const std::vector<uint8_t> png = testsupport::read_file(out + "/frame_000007.png");
  const std::vector<uint8_t> want_head = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                          0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
  // Signature 8; IHDR 12 + 13; IDAT 12 around 15 bytes of data; IEND 12. The 15 are the zlib
  // header (2), the stored block's header (5), one filter byte with three colour bytes (4) and the
  // Adler-32 (4).
  ASSERT_EQ(png.size(), 8u + 25 + 12 + 15 + 12);
  EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 29), want_head);
  const uint8_t *idat = png.data() + 33;
  EXPECT_EQ(be32(idat), 15u);
  EXPECT_EQ(std::memcmp(idat + 4, "IDAT", 4), 0);
  // Adler-32 of 00 A1 B2 C3: a = 1 + 0x00 + 0xA1 + 0xB2 + 0xC3, b = sum of
  // the running a values.
  const uint32_t a1 = 1, a2 = a1 + 0xA1, a3 = a2 + 0xB2, a4 = a3 + 0xC3;
  // The sums are 1, 162, 340 and 535, so b is 1038 and the checksum is 0x040E0217. They stay far
  // below 65521, so no modulo is needed here.
  const uint32_t adler = (a1 + a2 + a3 + a4) << 16 | a4;
  // The zlib header, then a block marked final and stored, its length 4 and that length's
  // complement 0xFFFB, both low byte first, then filter byte 0 and the pixel.
  const std::vector<uint8_t> want_z = {0x78, 0x01, 0x01, 4, 0, 0xFB, 0xFF, 0, 0xA1, 0xB2, 0xC3,
                                       uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
  EXPECT_EQ(std::vector<uint8_t>(idat + 8, idat + 23), want_z);
  const uint8_t *iend = idat + 27;
  EXPECT_EQ(be32(iend), 0u);
  EXPECT_EQ(std::memcmp(iend + 4, "IEND", 4), 0);
  EXPECT_EQ(be32(iend + 8), 0xAE426082u);  // the CRC every IEND chunk carries
#if KESTRUNE_HAVE_ZLIB
  // A chunk's CRC covers its type and data but not its length: 4 + 13 bytes here, 4 + 15 for IDAT
  // below.
  EXPECT_EQ(be32(png.data() + 29), uint32_t(crc32(0, png.data() + 12, 17)));
  EXPECT_EQ(be32(idat + 23), uint32_t(crc32(0, idat + 4, 19)));
#endif
}

TEST_F(HeadlessCapture, PicturesAreScaledNearestNeighbourIntoTheCanvas) {
  const std::string out = configure_frames(4, 3);
  // 2 x 2 source with a row pitch of 3 pixels (the third is never read).
  const uint32_t src[6] = {0x010203, 0x040506, 0xDEAD, 0x070809, 0x0A0B0C, 0xBEEF};
  struct Case {
    int x, y, w, h;
    std::vector<uint8_t> want;  // 4 x 3 RGB
  };
  // Source indices round down: with 2 rows stretched over 3, canvas rows 0 and 1 take source row 0
  // and row 2 takes source row 1. In the second case only the source's top right pixel lands on
  // the canvas, at (0, 2), and the zeros around it show that the previous picture was cleared.
  const Case kCases[] = {
      {0, 0, 4, 2, {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6, 7, 8, 9, 7, 8, 9, 10, 11, 12, 10, 11, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Off the canvas on the left and bottom: clipped.
      {-1, 2, 2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // An empty rectangle means the whole canvas.
      {3, 3, 0, 0, {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6, 1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6, 7, 8, 9, 7, 8, 9, 10, 11, 12, 10, 11, 12}},
  };
  uint32_t frame = 1;
  for (const Case &c : kCases) {
    SCOPED_TRACE(frame);
    HeadlessCapture_Present(src, 12, 2, 2, c.x, c.y, c.w, c.h, frame);
    EXPECT_EQ(std::vector<uint8_t>(g_hc.canvas, g_hc.canvas + 36), c.want);
    frame++;
  }
  testing::internal::CaptureStderr();
  // Last in the test, because the failure flag stays set once raised.
  HeadlessCapture_Present(nullptr, 0, 2, 2, 0, 0, 2, 2, 9);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "capture: no presented pixels for frame 9\n");
  EXPECT_TRUE(HeadlessCapture_Failed());
}

#if KESTRUNE_HAVE_ZLIB
// A picture of more than 65,535 raw bytes: several stored blocks, the first
// ending inside a row; zlib must inflate it to the rows of the canvas.
TEST_F(HeadlessCapture, LargePicturesSplitIntoStoredBlocksThatInflate) {
  // Each row is 1 filter byte and 450 colour bytes, so the raw data is 451 * 150 = 67,650 bytes.
  // The first block's 65,535 end 140 bytes into row 145, leaving 2,115 for the second.
  const std::string out = configure_frames(150, 150);
  std::vector<uint32_t> src(150 * 150);
  for (size_t i = 0; i < src.size(); i++) src[i] = uint32_t(i * 2654435761u);
  HeadlessCapture_Present(src.data(), 600, 150, 150, 0, 0, 150, 150, 1);
  const std::vector<uint8_t> png = testsupport::read_file(out + "/frame_000001.png");
  // The fixed offsets below read up to byte 45.
  ASSERT_GT(png.size(), 45u);
  const uint32_t idat_len = be32(png.data() + 33);
  const uint8_t *z = png.data() + 41;
  EXPECT_EQ(z[2], 0) << "first block not final";
  EXPECT_EQ(z[3] | z[4] << 8, 65535);
  std::vector<uint8_t> raw(451 * 150);
  uLongf raw_len = raw.size();
  // raw_len goes in as the room available and comes back as the bytes produced. zlib also checks
  // the Adler-32, so Z_OK covers the checksum across both blocks.
  ASSERT_EQ(uncompress(raw.data(), &raw_len, z, idat_len), Z_OK);
  ASSERT_EQ(raw_len, raw.size());
  for (int y = 0; y < 150; y++) {
    ASSERT_EQ(raw[y * 451], 0);
    for (int x = 0; x < 150; x++) {
      const uint32_t p = src[y * 150 + x];
      ASSERT_EQ(raw[y * 451 + 1 + 3 * x], uint8_t(p >> 16));
      ASSERT_EQ(raw[y * 451 + 2 + 3 * x], uint8_t(p >> 8));
      ASSERT_EQ(raw[y * 451 + 3 + 3 * x], uint8_t(p));
    }
  }
}
#endif

TEST_F(HeadlessCapture, WavHoldsEveryFrameInRangeAndItsFinalSizes) {
  HostArgs a = default_args();
  const std::string wav = dir_ + "/out.wav";
  a.capture_wav = wav.c_str();
  ASSERT_TRUE(HeadlessCapture_Configure(&a));
  EXPECT_FALSE(HeadlessCapture_FrameWanted(1)) << "no frame folder: no pictures";
  // Read while the capture is still running: the header is already on disk, with sizes that are
  // right for no sound at all (36 for the RIFF chunk, 0 for the data).
  std::vector<uint8_t> start = testsupport::read_file(wav);
  ASSERT_EQ(start.size(), 44u);
  EXPECT_EQ(le32(start.data() + 4), 36u);
  EXPECT_EQ(le32(start.data() + 40), 0u);
  std::vector<int16_t> buf(2 * 4096);
  uint64_t total = 0;
  for (uint32_t n = 1; n <= 600; n++) {
    // 48,000 / 60.0988 is about 798.68, so the count alternates between 798 and 799 and the
    // running total stays at the rounded exact value: 799 after frame 1, 1,597 after frame 2.
    const int count = HeadlessCapture_AudioFramesFor(n);
    ASSERT_TRUE(count == 798 || count == 799) << n;
    for (int i = 0; i < 2 * count; i++) buf[i] = int16_t(n * 7 + i);
    HeadlessCapture_Audio(buf.data(), count, n);
    total += uint64_t(count);
  }
  EXPECT_EQ(total, uint64_t(600 * 48000 / 60.0988 + 0.5));
  testing::internal::CaptureStdout();
  HeadlessCapture_Finish();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "capture: 0 frames written, " + std::to_string(total) + " audio samples, present size 0x0\n")
      << "no size given, and no bring-up to tell the native one";
  const std::vector<uint8_t> f = testsupport::read_file(wav);
  ASSERT_EQ(f.size(), 44 + 4 * total);
  // The size field is left at 0 here and skipped by the comparison, which starts at "WAVE". The
  // rest reads PCM, 2 channels, 0xBB80 = 48,000 Hz, 0x2EE00 = 192,000 bytes a second, 4 bytes a
  // frame, 16 bits.
  const uint8_t want[36] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0,
                            0,   0,   1,   0,   2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0};
  EXPECT_EQ(std::memcmp(f.data() + 8, want + 8, 28), 0);
  EXPECT_EQ(std::memcmp(f.data(), "RIFF", 4), 0);
  EXPECT_EQ(le32(f.data() + 4), 36 + 4 * total);
  EXPECT_EQ(std::memcmp(f.data() + 36, "data", 4), 0);
  EXPECT_EQ(le32(f.data() + 40), 4 * total);
  EXPECT_EQ(int16_t(f[44] | f[45] << 8), 7);  // frame 1's first sample
}

TEST_F(HeadlessCapture, AudioOutsideTheFrameRangeIsDropped) {
  HostArgs a = default_args();
  const std::string wav = dir_ + "/out.wav";
  a.capture_wav = wav.c_str();
  a.capture_from = 100;
  a.capture_to = 101;
  a.capture_every = 2;  // the step does not apply to audio
  ASSERT_TRUE(HeadlessCapture_Configure(&a));
  const int16_t s[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (uint32_t n : {1u, 99u, 100u, 101u, 102u}) HeadlessCapture_Audio(s, 2, n);
  // Two stereo frames each for 100 and 101. Were the step applied to sound, 101 would be dropped
  // and the count would be 2.
  EXPECT_EQ(g_hc.audio_frames, 4u);
}

TEST_F(HeadlessCapture, ConfigurationDefaultsAndFailures) {
  EXPECT_FALSE(HeadlessCapture_Configure(nullptr));
  int w = -1, h = -1;
  HeadlessCapture_OutputSize(&w, &h);
  EXPECT_EQ(w, 0) << "the native size is not known yet";
  EXPECT_EQ(h, 0);
  // A caller may pass null for a size it does not want.
  HeadlessCapture_OutputSize(nullptr, nullptr);
  EXPECT_EQ(HeadlessCapture_ExitFrame(), 0);
  EXPECT_EQ(HeadlessCapture_AudioRate(), 48000);
  HostArgs a = default_args();
  // A plain file where a parent folder is needed makes creating the directory fail whatever the
  // user's permissions are.
  const std::string blocker = write("plain-file", "x");
  const std::string under = blocker + "/frames";
  const std::string bad_wav = dir_ + "/no-dir/out.wav";
  a.capture_out = under.c_str();
  a.capture_wav = bad_wav.c_str();
  a.exit_at_frame = 120;
  testing::internal::CaptureStderr();
  // True although both outputs failed: the result says that capture was asked for, so a caller has
  // to ask HeadlessCapture_Failed as well.
  EXPECT_TRUE(HeadlessCapture_Configure(&a));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "capture: cannot create frame directory '" + under +
                                                        "'\ncapture: cannot start WAV '" + bad_wav + "'\n");
  EXPECT_TRUE(HeadlessCapture_Enabled());
  EXPECT_TRUE(HeadlessCapture_Failed());
  EXPECT_EQ(HeadlessCapture_ExitFrame(), 120);
  EXPECT_FALSE(HeadlessCapture_FrameWanted(1));
}

TEST_F(HeadlessCapture, WithoutASizeTheNativeOneIsTakenAndTheCanvasMadeThen) {
  // A size from the command line wins over the native one, and a native size of 0 x 0 is raised to
  // 1 x 1 so that there is still a canvas.
  const struct {
    int args_w, args_h;  // the command line's size, 0 x 0: none
    int native_w, native_h;
    int want_w, want_h;
  } cases[] = {{0, 0, 299, 224, 299, 224}, {64, 56, 299, 224, 64, 56}, {0, 0, 0, 0, 1, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.args_w) + "x" + std::to_string(c.args_h));
    testing::internal::CaptureStdout();
    // Only the state is reset, not the folder, so each case writes over the previous one's frame
    // 1.
    HeadlessCapture_Finish();
    testing::internal::GetCapturedStdout();
    g_hc = HeadlessCaptureState{};
    configure_frames(c.args_w, c.args_h);
    EXPECT_EQ(HeadlessCapture_FrameWanted(1), c.args_w > 0) << "no canvas before its size is known";
    HeadlessCapture_UseNativeSize(c.native_w, c.native_h);
    int w = 0, h = 0;
    HeadlessCapture_OutputSize(&w, &h);
    EXPECT_EQ(w, c.want_w);
    EXPECT_EQ(h, c.want_h);
    ASSERT_TRUE(HeadlessCapture_FrameWanted(1));
    const std::vector<uint32_t> picture(size_t(w) * h, 0x00FF8000u);
    HeadlessCapture_Present(picture.data(), w * 4, w, h, 0, 0, w, h, 1);
    EXPECT_FALSE(HeadlessCapture_Failed());
    const std::vector<uint8_t> png = testsupport::read_file(dir_ + "/f/frame_000001.png");
    ASSERT_GE(png.size(), 24u);
    // IHDR's width follows the signature (8), the chunk length (4) and its type (4); the height is
    // the next four bytes.
    EXPECT_EQ(be32(png.data() + 16), uint32_t(c.want_w));
    EXPECT_EQ(be32(png.data() + 20), uint32_t(c.want_h));
  }
}

}  // namespace
