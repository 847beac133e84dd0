// Snapshot files are bound to the ROM they were saved with: the file is the
// memory image inside the snapshot guard, whose identity names the ROM's
// SHA-256; another ROM's file is refused with the machine untouched, files
// from before the binding still load, and the memory forms stay bare.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/savefile/savefile.h"
#include "runtime/snapshot/snapshot_harness.h"
#include "support/test_support.h"

namespace snaptest {
namespace {

constexpr const char *kRomA = "snapshot_churn";
constexpr const char *kRomB = "boot_lorom";

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string text_at(const std::vector<uint8_t> &b, size_t at, size_t n) {
  return std::string(b.begin() + long(at), b.begin() + long(at + n));
}

class SnapshotFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    info_ = glue_game_info();
    info_.load_preflight = nullptr;
    info_.state_loaded = nullptr;
    ASSERT_TRUE(boot(&info_, kRomA));
    run_frames(5);
  }
  void TearDown() override {
    RtlRegisterGame(nullptr);
    RtlSetSaveRoot(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::string path(const char *name) const { return dir_ + "/" + name; }
  // RtlLoadSnapshot with what it said on standard error.
  static int load(const std::string &file, std::string *err) {
    testing::internal::CaptureStderr();
    const int ok = RtlLoadSnapshot(file.c_str());
    *err = testing::internal::GetCapturedStderr();
    return ok;
  }

  std::string dir_;
  GameInfo info_{};
};

TEST_F(SnapshotFile, FileIsTheImageInsideTheRomsEnvelope) {
  const std::vector<uint8_t> image = snapshot();
  ASSERT_EQ(text_at(image, 0, 4), "SLTR") << "the memory form carries no binding";
  ASSERT_EQ(RtlSaveSnapshot(path("a.sav").c_str()), 1);
  const std::vector<uint8_t> file = testsupport::read_file(path("a.sav"));
  ASSERT_EQ(file.size(), image.size() + 52);
  EXPECT_EQ(text_at(file, 0, 8), std::string("RSGUARD\x01", 8));
  EXPECT_EQ(le_load64(file.data() + 8), uint64_t(image.size()));
  // The identity is the first 20 hex digits of the ROM dump's SHA-256,
  // NUL-padded to 32 bytes.
  const std::string want = "rom-sha256:" + hex_digest(testsupport::read_file(testsupport::rom_path(kRomA))).substr(0, 20);
  EXPECT_EQ(text_at(file, 16, 32), want + std::string(32 - want.size(), '\0'));
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 48, file.end() - 4), image);
  EXPECT_EQ(le_load32(file.data() + file.size() - 4), crc32_compute(file.data(), file.size() - 4));
}

TEST_F(SnapshotFile, AnotherRomsStateIsRefusedAndTheMachineUntouched) {
  ASSERT_EQ(RtlSaveSnapshot(path("a.sav").c_str()), 1);
  const std::vector<uint8_t> saved = snapshot();

  ASSERT_TRUE(boot(&info_, kRomB));
  run_frames(4);
  const std::vector<uint8_t> running = machine_state();
  const uint64_t generation = RtlStateGeneration();
  std::string err;
  EXPECT_EQ(load(path("a.sav"), &err), 0);
  EXPECT_TRUE(RtlSnapshotLastLoadWrongRom());
  const std::string said = path("a.sav") + " was saved with a different ROM";
  EXPECT_NE(err.find("[snapshot] refused: " + said), std::string::npos) << err;
  EXPECT_EQ(std::string(RtlSnapshotLastError()).rfind(said, 0), 0u) << RtlSnapshotLastError();
  EXPECT_TRUE(machine_state() == running) << "the running game is untouched";
  EXPECT_EQ(RtlStateGeneration(), generation) << "no jump of emulated time";

  // The same file with the ROM it was saved with loads.
  ASSERT_TRUE(boot(&info_, kRomA));
  EXPECT_EQ(load(path("a.sav"), &err), 1) << err;
  EXPECT_FALSE(RtlSnapshotLastLoadWrongRom());
  EXPECT_EQ(snapshot(), saved);
}

// What older builds wrote, and what the binding must not let through.
TEST_F(SnapshotFile, OlderFilesLoadAndDamagedOnesAreRefused) {
  const std::vector<uint8_t> image = snapshot();
  ASSERT_EQ(RtlSaveSnapshot(path("bound.sav").c_str()), 1);
  const std::vector<uint8_t> bound = testsupport::read_file(path("bound.sav"));
  std::vector<uint8_t> flipped = bound;
  flipped[48 + 300] ^= 0x10;
  std::vector<uint8_t> other_tag = bound;  // a well-formed envelope of another ROM
  other_tag[16 + 11] ^= 0x01;
  le_store32(other_tag.data() + other_tag.size() - 4, crc32_compute(other_tag.data(), other_tag.size() - 4));
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    int loads;
    bool wrong_rom;
    const char *says;  // in the refusal, after the path
  };
  const Case kCases[] = {
      {"bare image of an older build", image, 1, false, ""},
      {"bound file", bound, 1, false, ""},
      {"a payload byte changed", flipped, 0, false, " is damaged: its length or CRC-32 is wrong"},
      {"cut short", std::vector<uint8_t>(bound.begin(), bound.end() - 1), 0, false, " is damaged"},
      {"one byte more", [&] { auto b = bound; b.push_back(0); return b; }(), 0, false, " is damaged"},
      {"another ROM's tag", other_tag, 0, true, " was saved with a different ROM"},
      {"empty", {}, 0, false, " is missing, empty"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    write_file(path("case.sav"), c.bytes);
    run_frames(2);
    const std::vector<uint8_t> running = machine_state();
    std::string err;
    EXPECT_EQ(load(path("case.sav"), &err), c.loads) << err;
    EXPECT_EQ(RtlSnapshotLastLoadWrongRom(), c.wrong_rom);
    if (c.loads) {
      EXPECT_EQ(snapshot(), image);
    } else {
      EXPECT_TRUE(machine_state() == running);
      EXPECT_NE(err.find(path("case.sav") + c.says), std::string::npos) << err;
    }
  }
}

// A game that guards its own images keeps doing so inside the ROM's
// envelope; its older files (its guard alone) still load.
const char *game_identity() { return "orvandel-test-1"; }

TEST_F(SnapshotFile, GameIdentityNestsInsideTheRomBinding) {
  info_.snapshot_identity = game_identity;
  const std::vector<uint8_t> guarded = snapshot();
  ASSERT_EQ(text_at(guarded, 16, 15), "orvandel-test-1");
  ASSERT_EQ(RtlSaveSnapshot(path("g.sav").c_str()), 1);
  const std::vector<uint8_t> file = testsupport::read_file(path("g.sav"));
  EXPECT_EQ(text_at(file, 16, 11), "rom-sha256:");
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 48, file.end() - 4), guarded);
  write_file(path("old.sav"), guarded);
  for (const char *name : {"g.sav", "old.sav"}) {
    SCOPED_TRACE(name);
    run_frames(3);
    std::string err;
    EXPECT_EQ(load(path(name), &err), 1) << err;
    EXPECT_EQ(snapshot(), guarded);
  }
}

// The slot path of the console line names the slot as the user sees it.
TEST_F(SnapshotFile, SlotLinesCountSlotsAsTheBrowserDoes) {
  RtlSetSaveRoot(dir_.c_str());
  const struct {
    int slot;
    const char *label;
    const char *file;
  } kCases[] = {{0, "slot 01", "snap0.sav"}, {11, "slot 12", "snap11.sav"}, {12, "quick slot", "snapquick.sav"},
                {13, "slot 14", "snap13.sav"}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(savefile_slot_label(c.slot), c.label);
    testing::internal::CaptureStdout();
    ASSERT_EQ(RtlSaveLoad(1, c.slot), 1);
    ASSERT_EQ(RtlSaveLoad(0, c.slot), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string file = dir_ + "/" + c.file;
    EXPECT_EQ(out, "*** Saving " + std::string(c.label) + " (" + file + ")\n*** Loading " + c.label + " (" + file +
                       ")\n");
    EXPECT_TRUE(std::filesystem::exists(file)) << "file names keep the plain number";
  }
}

}  // namespace
}  // namespace snaptest
