// MSU-1 set-up and the register block: KESTRUNE_MSU1 values, the base from
// the ROM path, the folder scan for a pack, the identification and status
// bytes, and the data file behind register 1.
#include "tests/snes/msu1/msu1_fixture.h"

namespace msutest {
namespace {

// Runs msu1_init on different KESTRUNE_MSU1 values and checks the outcome in msu1_state(), in the
// register reads and, where a line is due, in the text printed to stdout. The state belongs to the
// process, so each init replaces what the one before it left, and the loops rely on that. Files
// are written before the init that should find them, and a ROM path is handed over only after an
// init. No test here selects a track.
class Msu1Switch : public Msu1Fixture {};

TEST_F(Msu1Switch, AutoValuesWaitForTheRomPath) {
  for (const char *v : {"1", "ON", "Auto", "true", "TRUE"}) {
    SCOPED_TRACE(v);
    testing::internal::CaptureStdout();
    // Every pass starts from a fresh init, which must also drop the base the previous pass got
    // from its ROM path; otherwise the checks for a missing base would fail from the second value
    // on.
    ASSERT_TRUE(init_with(v));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[MSU-1] enabled: base='(awaiting ROM path)'\n");
    EXPECT_FALSE(msu1_enabled()) << "no base before the ROM is known";
    EXPECT_EQ(msu1_read(0), 0) << "registers stay dark without a base";
    msu1_set_rom_path("C:/x/game.sfc");
    EXPECT_TRUE(msu1_enabled());
    EXPECT_STREQ(msu1_state()->basePath, "C:/x/game");
    msu1_set_rom_path("D:/other.sfc");
    EXPECT_STREQ(msu1_state()->basePath, "C:/x/game") << "the first ROM path sticks";
  }
}

// The cut is made at the last dot, and only if that dot comes after the last separator, forward or
// backward slash. So /roms/my.game.smc keeps its first dot, and a folder such as roms.v2 keeps its
// name when the file has no extension.
TEST_F(Msu1Switch, RomPathLosesOnlyItsLastExtension) {
  struct Case {
    const char *rom, *base;
  } cases[] = {
      {"C:/x/game.sfc", "C:/x/game"},
      {"/roms/my.game.smc", "/roms/my.game"},
      {"C:\\roms.v2\\game", "C:\\roms.v2\\game"},  // the dot is in a folder name
      {"/roms.v2/game", "/roms.v2/game"},
      {"game.sfc", "game"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rom);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(init_with("on"));
    testing::internal::GetCapturedStdout();
    msu1_set_rom_path(c.rom);
    EXPECT_STREQ(msu1_state()->basePath, c.base);
  }
}

// Near misses of the automatic words: "o" is only the start of "on", while "onn" and "auto2" run
// past one, so the match must cover the whole value.
TEST_F(Msu1Switch, OtherValuesAreBasePaths) {
  for (const char *v : {"o", "onn", "auto2", "/nowhere/pack"}) {
    SCOPED_TRACE(v);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(init_with(v));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("[MSU-1] enabled: base='") + v + "'\n");
    EXPECT_TRUE(msu1_enabled());
    EXPECT_STREQ(msu1_state()->basePath, v);
    EXPECT_STREQ(msu1_state()->dataPath, "");
    msu1_set_rom_path("/x/game.sfc");
    EXPECT_STREQ(msu1_state()->basePath, v) << "a path switch ignores the ROM path";
  }
  // The cast gives both elements one type; a bare nullptr next to a string literal leaves the
  // list's type undeducible. Unset and empty both mean off, and init still returns true.
  for (const char *v : {static_cast<const char *>(nullptr), ""}) {
    ASSERT_TRUE(init_with(v));
    EXPECT_FALSE(msu1_state()->enabled);
  }
}

TEST_F(Msu1Switch, AnMsuFileIsTheDataFileAndNamesTheBase) {
  write_file(path("Game.MSU"), {1, 2, 3});
  std::filesystem::create_directory(path("dir.msu"));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(init_with(path("Game.MSU").c_str()));
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(msu1_state()->dataPath, path("Game.MSU").c_str());
  EXPECT_STREQ(msu1_state()->basePath, path("Game").c_str());
  EXPECT_EQ(msu1_read(1), 1) << "register 1 reads the named file";

  testing::internal::CaptureStdout();
  ASSERT_TRUE(init_with(path("dir.msu").c_str()));  // a folder, not a data file
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(msu1_state()->dataPath, "");
  EXPECT_STREQ(msu1_state()->basePath, path("dir.msu").c_str());
}

TEST_F(Msu1Switch, FolderScanPicksTheLargestPack) {
  // Only a-1, a-2 and b-1 count, giving a two tracks and b one. The rest lack a dash, lack digits,
  // have a letter between dash and digit or have another extension. The files are empty, so the
  // names alone decide.
  for (const char *n : {"a-1.pcm", "a-2.pcm", "b-1.pcm", "track.pcm", "x-.pcm", "c-x1.PCM", "readme.txt"})
    write_file(path(n), {});
  testing::internal::CaptureStdout();
  ASSERT_TRUE(init_with((dir_ + "//").c_str()));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_STREQ(msu1_state()->basePath, path("a").c_str());
  EXPECT_EQ(out, "[MSU-1] pack base auto-detected: " + path("a") + " (2 tracks)\n[MSU-1] enabled: base='" +
                     path("a") + "'\n");
}

TEST_F(Msu1Switch, FolderScanCountsDigitRunsAndBreaksTiesByName) {
  // The dash must sit right before the digit run, so "c-x1.pcm" is ignored;
  // "z-10.PCM" and "z-2.pcm" make "z" as large as "m", which is listed first.
  for (const char *n : {"m-1.pcm", "m-22.pcm", "z-10.PCM", "z-2.pcm", "c-x1.pcm"}) write_file(path(n), {});
  testing::internal::CaptureStdout();
  ASSERT_TRUE(init_with(dir_.c_str()));
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(msu1_state()->basePath, path("m").c_str()) << "first found wins a tie";
}

TEST_F(Msu1Switch, FolderWithoutPackStaysTheBase) {
  write_file(path("notes.txt"), {});
  testing::internal::CaptureStdout();
  ASSERT_TRUE(init_with((dir_ + "/").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[MSU-1] enabled: base='" + dir_ + "'\n");
  EXPECT_STREQ(msu1_state()->basePath, dir_.c_str());
}

// The checks are EXPECT and not ASSERT so that a failure still reaches the last line; an early
// return would leave s_unavailable set.
TEST_F(Msu1Switch, UnavailableSystemRefusesWhenAskedFor) {
  msu1_set_unavailable();
  EXPECT_FALSE(msu1_available());
  EXPECT_TRUE(init_with(nullptr)) << "not asked for: nothing to refuse";
  testing::internal::CaptureStdout();
  EXPECT_FALSE(init_with("on"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[MSU-1] not available on this system\n");
  EXPECT_FALSE(msu1_state()->enabled);
  msu1::s_unavailable = false;  // process-wide: give it back to the other tests
}

TEST_F(Msu1Switch, IdentificationAndStatusBytes) {
  init_pack();
  EXPECT_EQ(msu1_read(0), kRevision);
  std::string id;
  for (uint8_t r = 2; r < 8; r++) id += char(msu1_read(r));
  EXPECT_EQ(id, "S-MSU1");
  EXPECT_EQ(msu1_read(8 + 2), 'S') << "registers are address & 7";
  msu1_write(7, 0x02);
  EXPECT_EQ(msu1_read(0), kRevision | kRepeat);
  msu1_write(7, 0x00);
  EXPECT_EQ(msu1_read(0), kRevision);

  ASSERT_TRUE(init_with(nullptr));
  for (uint8_t r = 0; r < 8; r++) EXPECT_EQ(msu1_read(r), 0) << "register " << int(r) << " while off";
}

TEST_F(Msu1Switch, DataFileSeeksAndReads) {
  std::vector<uint8_t> data(0x11000);
  // i * 7 alone repeats every 256 bytes; adding i >> 8 shifts each page by one, so a seek that is
  // off by one page reads a different byte.
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + (i >> 8));
  write_file(path("pack.msu"), data);
  init_pack();
  EXPECT_EQ(msu1_read(1), data[0]);
  EXPECT_EQ(msu1_read(1), data[1]);
  // Two bytes before the end at 0x11000, and above 0xFFFF so that the third seek byte matters.
  // Registers 0 to 3 get FE, 0F, 01 and 00, lowest byte first.
  const uint32_t at = 0x10FFE;
  for (int b = 0; b < 4; b++) msu1_write(uint8_t(b), uint8_t(at >> (8 * b)));
  EXPECT_EQ(msu1_state()->dataSeek[2], 0x01);
  EXPECT_EQ(msu1_read(1), data[at]);
  EXPECT_EQ(msu1_read(1), data[at + 1]);
  EXPECT_EQ(msu1_read(1), 0) << "past the end";
  EXPECT_EQ(msu1_read(1), 0);
  msu1_write(0, 0x34);
  msu1_write(1, 0x12);
  msu1_write(2, 0);
  EXPECT_EQ(msu1_read(1), 0) << "the seek happens at register 3";
  msu1_write(3, 0);
  EXPECT_EQ(msu1_read(1), data[0x1234]);
}

TEST_F(Msu1Switch, MissingDataFileReadsZeroAndIsTriedOnce) {
  init_pack();
  EXPECT_EQ(msu1_read(1), 0);
  write_file(path("pack.msu"), {0x55});
  EXPECT_EQ(msu1_read(1), 0) << "one attempt per init";
  init_pack();
  EXPECT_EQ(msu1_read(1), 0x55);
}

}  // namespace
}  // namespace msutest
