// Save roots and slot names, the battery save's rotation and its crash
// safety, and the replace-by-rename write of snapshot slots.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/platform_dir.h"
#include "runtime/rtl/rtl.h"
#include "runtime/savefile/savefile.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/snapshot/snapshot_harness.h"
#include "support/full_disk.h"
#include "support/test_support.h"

namespace {

// Checks save paths, battery saves and snapshot slots by calling the runtime's public functions
// and comparing the bytes on disk, the return values and the printed text. Much of the state
// involved belongs to the whole process: the save roots, the registered game, the table of file
// operations and the battery RAM pointer and size. The fixtures set most of it back after each
// test, and tests that register a local game unregister it themselves. Failures are injected by
// swapping the operations table, which is put back before the result is read, so the check sees
// what an ordinary later start would find.
std::string path_of(const std::string &dir, const char *name) { return dir + "/" + name; }

// An ASSERT in a helper only returns from the helper, so after a failed open the calling test
// carries on, marked as failed. Existing files are cut and replaced.
void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  // An empty vector may have a null data pointer, so the write is skipped; the open has already
  // made the zero-length file that the empty-save cases need.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// True for a folder as well as a file, since F_OK asks only whether the name resolves.
bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

class SaveRoot : public ::testing::Test {
 protected:
  void TearDown() override {
    RtlSetSaveRoot(nullptr);
    RtlSetQuickSaveRoot(nullptr);
    RtlRegisterGame(nullptr);
  }
};

TEST_F(SaveRoot, TrailingSeparatorsAreDropped) {
  struct Case {
    const char *in, *out;
  };
  // The root "/" must survive, so "//" shrinks to one separator and not to an empty string.
  // Backslashes count as separators at the end, while the one inside a\b stays. Null and empty
  // both select the default.
  const Case kCases[] = {{"mine///", "mine"}, {"a\\b\\", "a\\b"}, {"/", "/"}, {"//", "/"}, {"", "saves"}, {nullptr, "saves"}};
  for (const Case &c : kCases) {
    RtlSetSaveRoot(c.in);
    // Streaming a null character pointer is undefined, hence the substitute text.
    EXPECT_STREQ(RtlSaveRoot(), c.out) << (c.in ? c.in : "(null)");
  }
}

TEST_F(SaveRoot, LongRootsAreKeptWhole) {
  // 1 + 150 + 1 + 100 = 252 characters, so a short fixed path buffer anywhere on the way would cut
  // it. Each folder name stays at 150 or below.
  const std::string long_root = "/" + std::string(150, 'r') + "/" + std::string(100, 's');
  RtlSetSaveRoot((long_root + "//").c_str());
  EXPECT_EQ(std::string(RtlSaveRoot()), long_root);
  RtlSetQuickSaveRoot((long_root + "q").c_str());
  EXPECT_EQ(std::string(RtlQuickSaveRoot()), long_root + "q");
  // Slot 12 is the quick slot and the only one here that takes the quick root; slot 7 stays under
  // the ordinary root even with a quick root set.
  EXPECT_EQ(savefile_slot_path(12), long_root + "q/quick.sav");
  EXPECT_EQ(savefile_slot_path(7), long_root + "/save7.sav");
  std::vector<char> buf(400);
  // The return value is the path length without the terminator: 252 plus the 9 characters of
  // "/save.srm" gives 261.
  EXPECT_EQ(RtlSramFilePath(buf.data(), buf.size()), int(long_root.size() + 9));
  EXPECT_EQ(std::string(buf.data()), long_root + "/save.srm");
}

TEST_F(SaveRoot, SlotNamesFollowTheGame) {
  GameInfo with_name{};
  with_name.title = "orvandelusa";
  with_name.save_name = "save";
  GameInfo title_only{};
  title_only.title = "orvandelusa";
  struct Case {
    const GameInfo *game;
    int slot;
    const char *quick_root;
    const char *path;
  };
  // A save_name is used as the bare prefix, "save" + "3.sav"; with a title alone, the title and an
  // underscore go before "save4.sav" or "quick.sav"; with no game only the plain names remain. A
  // quick root moves slot 12 alone, and a null one falls back to the save root.
  const Case kCases[] = {
      {&with_name, 3, nullptr, "saves/save3.sav"},
      {&with_name, 12, nullptr, "saves/savequick.sav"},
      {&with_name, 12, "q", "q/savequick.sav"},
      {&with_name, 0, "q", "saves/save0.sav"},
      {&title_only, 4, nullptr, "saves/orvandelusa_save4.sav"},
      {&title_only, 12, nullptr, "saves/orvandelusa_quick.sav"},
      {nullptr, 5, nullptr, "saves/save5.sav"},
      {nullptr, 12, nullptr, "saves/quick.sav"},
  };
  for (const Case &c : kCases) {
    RtlRegisterGame(c.game);
    RtlSetQuickSaveRoot(c.quick_root);
    char buf[128];
    const int n = RtlSaveSlotPath(c.slot, buf, sizeof buf);
    EXPECT_STREQ(buf, c.path);
    EXPECT_EQ(n, int(std::string(c.path).size()));
  }
  // Room for five characters and the terminator. "saves/save5.sav" has 15, so the text stops at
  // "saves" while the return value still tells the caller how much space was needed, as snprintf
  // does.
  char small[6];
  RtlRegisterGame(nullptr);
  EXPECT_EQ(RtlSaveSlotPath(5, small, sizeof small), 15) << "the full length, the text cut";
  EXPECT_STREQ(small, "saves");
  char srm[128];
  RtlSramFilePath(srm, sizeof srm);
  EXPECT_STREQ(srm, "saves/save.srm");
}

// The battery save and the slot writes against a scratch folder and a
// machine whose battery RAM the tests fill.
class Battery : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    RtlSetSaveRoot(dir_.c_str());
    sram_.assign(64, 0);
    // The runtime reads and writes the vector's own buffer through this pointer. Anything that
    // replaces or regrows the vector can move that buffer, so tests set the pointer again after
    // assigning a new image.
    g_sram = sram_.data();
    g_sram_size = uint32_t(sram_.size());
    path_ = path_of(dir_, "save.srm");
  }
  void TearDown() override {
    // A test that returns early from a failed ASSERT may leave its own table installed; the next
    // test must start with the default operations.
    savefile_set_ops(nullptr);
    // The vector dies with the fixture, so the global must not keep pointing into it.
    g_sram = nullptr;
    g_sram_size = 0;
    RtlSetSaveRoot(nullptr);
    std::system(("rm -rf " + dir_).c_str());
  }
  // Sized by the battery RAM at the time of the call: 64 bytes unless a test has resized the
  // vector first.
  std::vector<uint8_t> image(uint8_t fill) const { return std::vector<uint8_t>(sram_.size(), fill); }
  // What a start-up read would put into the battery RAM (0x5A where nothing).
  std::vector<uint8_t> read_back() {
    // The marker makes bytes the read did not touch visible. It relies on g_sram pointing at this
    // same vector.
    std::fill(sram_.begin(), sram_.end(), 0x5A);
    RtlReadSram();
    return sram_;
  }

  std::string dir_, path_;
  std::vector<uint8_t> sram_;
};

TEST_F(Battery, SecondWriteKeepsTheFirstAsBackup) {
  sram_ = image(0x11);
  // The assignment above may have swapped in another buffer. The size is unchanged, so g_sram_size
  // can stay.
  g_sram = sram_.data();
  ASSERT_TRUE(RtlWriteSram());
  sram_ = image(0x22);
  g_sram = sram_.data();
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(testsupport::read_file(path_), image(0x22));
  EXPECT_EQ(testsupport::read_file(path_ + ".bak"), image(0x11));
  EXPECT_FALSE(exists(path_ + ".tmp"));
  EXPECT_EQ(read_back(), image(0x22));
}

TEST_F(Battery, WithoutBatteryRamThereIsNothingToDo) {
  g_sram = nullptr;
  g_sram_size = 0;
  // A cartridge without battery RAM counts as saved, so callers see success and no file appears.
  // The image form below is stricter and refuses an empty path or null data.
  EXPECT_TRUE(RtlWriteSram());
  EXPECT_TRUE(RtlTryWriteSram());
  EXPECT_FALSE(exists(path_));
  EXPECT_FALSE(RtlWriteSramImage("", sram_.data(), 4));
  EXPECT_FALSE(RtlWriteSramImage(path_.c_str(), nullptr, 4));
}

TEST_F(Battery, ShortFileFillsOnlyItsLength) {
  write_file(path_, std::vector<uint8_t>(10, 0x33));
  testing::internal::CaptureStderr();
  const std::vector<uint8_t> got = read_back();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Error reading " + path_ + " (10 of 64 bytes)\n");
  // Ten bytes come from the file and the other 54 keep the marker. With no backup to prefer, a
  // short save is still better than nothing.
  for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], i < 10 ? 0x33 : 0x5A) << i;
}

// A save larger than the battery RAM (another cartridge's, or one with data
// behind it) is read in part, said so, and never cut by a later write.
TEST_F(Battery, LargerFileIsReadInPartAndKeptWhole) {
  std::vector<uint8_t> file(100);
  // The values 1 to 100 all differ, so a read or write at a wrong offset shows up.
  for (size_t i = 0; i < file.size(); i++) file[i] = uint8_t(i + 1);
  write_file(path_, file);
  testing::internal::CaptureStderr();
  const std::vector<uint8_t> got = read_back();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, std::vector<uint8_t>(file.begin(), file.begin() + 64));
  EXPECT_EQ(err, "[saves] " + path_ +
                     " holds 100 bytes but the cartridge's battery RAM is 64 bytes: using the first 64, the rest stays "
                     "in the file\n");
  // Written back unchanged, the file is the same file.
  ASSERT_TRUE(RtlWriteSram());
  // 64 bytes come from the RAM and the remaining 36 have to be carried over from the file already
  // on disk.
  EXPECT_EQ(testsupport::read_file(path_), file);
  // A change reaches the battery RAM's part; the tail stays.
  sram_[0] = 0xEE;
  // Offsets 0 and 63 are the two ends of the RAM's part, so an off-by-one at the seam with the
  // preserved tail is caught.
  sram_[63] = 0xDD;
  ASSERT_TRUE(RtlWriteSram());
  std::vector<uint8_t> want = file;
  want[0] = 0xEE;
  want[63] = 0xDD;
  EXPECT_EQ(testsupport::read_file(path_), want);
  // The backup must hold all 100 bytes, not just the 64 the cartridge uses.
  EXPECT_EQ(testsupport::read_file(path_ + ".bak"), file);
}

// Renaming the new save into place fails: the save and its backup stay as
// they were, one line names the file, and nothing is left beside them.
bool refuse_publish(const char *from, const char *to) {
  const std::string target = to;
  // Only the final step onto the save itself is refused. Names such as save.srm.bak end
  // differently and pass through to the real rename. The size test keeps the subtraction from
  // wrapping on names shorter than the suffix.
  if (target.size() > 4 && target.compare(target.size() - 4, 4, ".srm") == 0) {
    // The reason in the expected message, "Permission denied", comes from this errno value.
    errno = EACCES;
    return false;
  }
  return savefile_default_ops()->rename(from, to);
}

TEST_F(Battery, AnUnpublishedSaveKeepsItsBackup) {
  struct Case {
    const char *what;
    bool folder;  // a folder in the save's place, else a rename the system refuses
    const char *said;
  };
  const Case kCases[] = {
      {"a folder named save.srm", true, ": Is a directory"},
      {"the rename refused", false, ": Permission denied"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder; -r is needed because one case puts a folder where the
    // save belongs.
    std::system(("rm -rf " + dir_ + "/*").c_str());
    if (c.folder)
      ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
    else
      write_file(path_, image(0x02));
    write_file(path_ + ".bak", image(0x01));
    // Starts from the default table so that every operation but the rename acts on the real disk.
    // The table is local to the loop body, so it has to be uninstalled before the iteration ends.
    SavefileOps ops = *savefile_default_ops();
    ops.rename = refuse_publish;
    // The folder case needs no injection: the system itself refuses to rename a file over a
    // folder.
    if (!c.folder) savefile_set_ops(&ops);
    sram_ = image(0x03);
    g_sram = sram_.data();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RtlWriteSram());
    const std::string err = testing::internal::GetCapturedStderr();
    savefile_set_ops(nullptr);
    EXPECT_EQ(err, "Unable to publish " + path_ + c.said + "\n");
    EXPECT_EQ(testsupport::read_file(path_ + ".bak"), image(0x01)) << "the backup is still there";
    if (!c.folder) EXPECT_EQ(testsupport::read_file(path_), image(0x02)) << "the save is still there";
    EXPECT_FALSE(exists(path_ + ".tmp"));
    EXPECT_FALSE(exists(path_ + ".bak.new"));
    testing::internal::CaptureStderr();
    // With a folder in the save's place the read falls back to the backup, 0x01; with the rename
    // refused the old save, 0x02, is still whole and wins. The capture only keeps the fallback
    // notice out of the test log.
    EXPECT_EQ(read_back(), c.folder ? image(0x01) : image(0x02)) << "the next start reads a whole save";
    testing::internal::GetCapturedStderr();
  }
}

// On a full disk the write fails with the reason, the save and its backup
// stay, and no temporary file is left to fill the disk further.
TEST_F(Battery, FullDiskKeepsTheSaveAndSaysWhy) {
  testsupport::FullDisk disk;
  KESTRUNE_NEED_FULL_DISK(disk);
  RtlSetSaveRoot(disk.dir().c_str());
  const std::string path = disk.at("save.srm");
  // Made before the battery RAM grows below, so both are 64 bytes long.
  const std::vector<uint8_t> old = image(0x02), older = image(0x01);
  write_file(path, old);
  write_file(path + ".bak", older);
  sram_.assign(8192, 0x03);  // more than any block the filled disk has left
  g_sram = sram_.data();
  g_sram_size = uint32_t(sram_.size());
  // The disk is filled after the old files are written, so only the new save runs out of room.
  ASSERT_TRUE(disk.fill());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlWriteSram());
  const std::string err = testing::internal::GetCapturedStderr();
  // The failure falls on the temporary file, before the save or its backup has been replaced.
  EXPECT_EQ(err, "Unable to write " + path + ".tmp: No space left on device\n");
  EXPECT_EQ(testsupport::read_file(path), old);
  EXPECT_EQ(testsupport::read_file(path + ".bak"), older);
  EXPECT_FALSE(exists(path + ".tmp"));
  // With room again the same save goes through.
  disk.drain();
  EXPECT_TRUE(RtlWriteSram());
  EXPECT_EQ(testsupport::read_file(path), sram_);
  // The rotation moves on by one: the previous save becomes the backup and the older one is gone.
  EXPECT_EQ(testsupport::read_file(path + ".bak"), old);
}

TEST_F(Battery, PartOfASaveNeverWinsOverAWholeBackup) {
  struct Case {
    const char *what;
    int primary;  // bytes written to save.srm; -1: none, -2: a folder in its place
    const char *said;
  };
  // Only a complete 64-byte save counts as good; at 63 bytes the backup is already preferred. Each
  // way of failing has its own wording, which the test matches together with both file names.
  const Case kCases[] = {
      {"short", 10, "is short (10 of 64 bytes); reading its backup"},
      {"empty", 0, "is short (0 of 64 bytes); reading its backup"},
      {"one byte short", 63, "is short (63 of 64 bytes); reading its backup"},
      {"unreadable", -2, "is unreadable; reading its backup"},
      {"missing", -1, "is missing; reading its backup"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    // The unreadable case leaves a folder behind, which a plain rm -f would not remove.
    std::system(("rm -rf " + path_ + " " + path_ + ".bak").c_str());
    if (c.primary >= 0) write_file(path_, std::vector<uint8_t>(size_t(c.primary), 0x33));
    if (c.primary == -2) ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
    write_file(path_ + ".bak", image(0x44));
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_back(), image(0x44));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[saves] " + path_ + " " + c.said + " " + path_ + ".bak"), std::string::npos) << err;
    // A whole backup makes the recovery complete, so the notice must not be joined by a read
    // error.
    EXPECT_EQ(err.find("Error reading"), std::string::npos) << err;
  }
  // A whole save is read as it is, its backup untouched and unmentioned.
  write_file(path_, image(0x55));
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_back(), image(0x55));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Both short: the longer part is kept and the error names its file.
  write_file(path_, std::vector<uint8_t>(5, 0x66));
  write_file(path_ + ".bak", std::vector<uint8_t>(20, 0x77));
  testing::internal::CaptureStderr();
  const std::vector<uint8_t> got = read_back();
  const std::string err = testing::internal::GetCapturedStderr();
  // The 20-byte backup beats the 5-byte save and is used alone: bytes 0 to 4 are 0x77 too, so the
  // parts are not merged. Bytes 20 to 63 keep the marker.
  for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], i < 20 ? 0x77 : 0x5A) << i;
  EXPECT_NE(err.find("Error reading " + path_ + ".bak"), std::string::npos) << err;
  // An unreadable save without a backup: nothing read, and the error said.
  std::remove((path_ + ".bak").c_str());
  std::remove(path_.c_str());
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  testing::internal::CaptureStderr();
  // Every byte still has the marker, so a failed read leaves the RAM alone instead of clearing it.
  EXPECT_EQ(read_back(), image(0x5A));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error reading " + path_), std::string::npos);
}

TEST_F(Battery, LongSaveRootGetsEveryFile) {
  // The test never creates this folder itself, yet the files are read back from it below.
  const std::string root = dir_ + "/" + std::string(120, 'L');
  RtlSetSaveRoot(root.c_str());
  GameInfo info = snaptest::glue_game_info();
  ASSERT_TRUE(snaptest::boot(&info));
  snaptest::run_frames(2);
  // Set after the boot so that the writes take their data from the test's vector, whatever the
  // boot did to the globals.
  g_sram = sram_.data();
  g_sram_size = uint32_t(sram_.size());
  sram_ = image(0x21);
  g_sram = sram_.data();
  ASSERT_TRUE(RtlWriteSram());
  sram_ = image(0x22);
  g_sram = sram_.data();
  ASSERT_TRUE(RtlWriteSram());
  testing::internal::CaptureStdout();
  // First argument 1 saves and 0 loads; the second is the slot number, which appears unchanged in
  // the file name.
  ASSERT_EQ(RtlSaveLoad(1, 4), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testsupport::read_file(root + "/save.srm"), image(0x22));
  EXPECT_EQ(testsupport::read_file(root + "/save.srm.bak"), image(0x21));
  EXPECT_FALSE(testsupport::read_file(root + "/" + info.save_name + "4.sav").empty());
  // Nothing anywhere else: the scratch folder holds the root and nothing more.
  std::vector<std::string> names;
  // The callback has no captures, so it can be passed as a plain function pointer; the vector
  // travels through the void pointer. A path cut short anywhere would show up here as another
  // name.
  platform_list_dir(dir_.c_str(), [](const char *n, void *v) { static_cast<std::vector<std::string> *>(v)->push_back(n); },
                    &names);
  EXPECT_EQ(names, std::vector<std::string>{std::string(120, 'L')});
  testing::internal::CaptureStdout();
  EXPECT_EQ(RtlSaveLoad(0, 4), 1);
  testing::internal::GetCapturedStdout();
  // The game info is a local and this fixture's teardown does not unregister it.
  RtlRegisterGame(nullptr);
}

TEST_F(Battery, MissingSaveReadsTheBackup) {
  write_file(path_ + ".bak", image(0x44));
  EXPECT_EQ(read_back(), image(0x44));
  std::remove((path_ + ".bak").c_str());
  EXPECT_EQ(read_back(), image(0x5A)) << "no battery file at all leaves the RAM alone";
}

// File operations that stop working at one step, as a process killed there
// would: the step and every later one do nothing. A write that dies is
// left half done.
int s_steps_left;
// Counts down on every call. With 2 left, two calls succeed and the third and all later ones fail
// as the count goes negative. A count still above zero afterwards means the kill point was never
// reached.
bool alive() { return s_steps_left-- > 0; }
FILE *dying_open(const char *p, const char *m) { return alive() ? savefile_default_ops()->open(p, m) : nullptr; }
size_t dying_write(const void *d, size_t n, FILE *f) {
  if (alive()) return savefile_default_ops()->write(d, n, f);
  // Bypasses the table and reports the short count: of 500 bytes, 250 are handed over.
  return std::fwrite(d, 1, n / 2, f);
}
size_t dying_read(void *d, size_t n, FILE *f) { return alive() ? savefile_default_ops()->read(d, n, f) : 0; }
bool dying_sync(FILE *f) { return alive() && savefile_default_ops()->sync(f); }
int dying_close(FILE *f) {
  const bool ok = alive();
  // Flushes what the half write buffered, so the partial data really reaches the disk, and keeps
  // the repeated runs from leaking handles.
  std::fclose(f);  // the process's files close either way
  return ok ? 0 : -1;
}
bool dying_rename(const char *a, const char *b) { return alive() && savefile_default_ops()->rename(a, b); }
bool dying_link(const char *a, const char *b) { return alive() && savefile_default_ops()->link(a, b); }
bool dying_remove(const char *p) { return alive() && savefile_default_ops()->remove(p); }
// A query changes nothing on disk, so it uses up no step and keeps working after the kill.
bool dying_exists(const char *p) { return savefile_default_ops()->exists(p); }
bool dying_sync_dir(const char *p) { return alive() && savefile_default_ops()->sync_dir(p); }
// Filled by position, so the order must follow the members of SavefileOps.
const SavefileOps kDying = {dying_open, dying_write,  dying_read,   dying_sync,   dying_close,
                            dying_rename, dying_link, dying_remove, dying_exists, dying_sync_dir};

TEST_F(Battery, KilledAtAnyStepLeavesTheOldOrTheNewSave) {
  const std::vector<uint8_t> older = image(0x01), old = image(0x02), fresh = image(0x03);
  int completed_runs = 0;
  for (int with_backup = 0; with_backup < 2; with_backup++) {
    // Each pass kills the write one step later, starting with a failure at the very first counted
    // operation. 40 is only an upper bound; the loop leaves once a run completes.
    for (int step = 0; step < 40; step++) {
      SCOPED_TRACE("backup " + std::to_string(with_backup) + ", killed at step " + std::to_string(step));
      std::system(("rm -f " + dir_ + "/*").c_str());
      write_file(path_, old);
      if (with_backup) write_file(path_ + ".bak", older);
      s_steps_left = step;
      savefile_set_ops(&kDying);
      testing::internal::CaptureStderr();
      const bool ok = RtlWriteSramImage(path_.c_str(), fresh.data(), fresh.size());
      testing::internal::GetCapturedStderr();
      // Recovery must run on the default operations, as a fresh process would.
      savefile_set_ops(nullptr);
      const std::vector<uint8_t> got = read_back();
      // The older backup is never acceptable, even when present: at each kill point the last or
      // the new save has to be readable.
      EXPECT_TRUE(got == old || got == fresh);
      if (ok) EXPECT_EQ(got, fresh) << "a reported success is the new save";
      // Success alone is not enough to stop. A count of zero or below means the steps were used
      // up, and a late one may have failed without changing the result.
      if (ok && s_steps_left > 0) {  // the write finished before the kill point
        completed_runs++;
        break;
      }
    }
  }
  // One for the run without a backup and one for the run with it. Fewer would mean 40 steps did
  // not cover the sequence.
  EXPECT_EQ(completed_runs, 2) << "each sequence also ran to its end";
}

TEST_F(Battery, SlotWriteKilledAtAnyStepLeavesTheOldSlot) {
  const std::string slot = path_of(dir_, "slot1.sav");
  const std::vector<uint8_t> old(300, 0xA1), fresh(500, 0xB2);
  for (int step = 0; step < 20; step++) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    write_file(slot, old);
    // A killed run can leave its temporary file, which must not influence the next one.
    std::remove((slot + ".tmp").c_str());
    s_steps_left = step;
    savefile_set_ops(&kDying);
    testing::internal::CaptureStdout();
    const bool ok = savefile_write_replace(slot.c_str(), fresh.data(), fresh.size());
    const std::string out = testing::internal::GetCapturedStdout();
    savefile_set_ops(nullptr);
    // Read straight from the slot, because slots have no backup to fall back on: the file itself
    // has to be whole. The lengths, 300 and 500, differ as well as the fill.
    const std::vector<uint8_t> got = testsupport::read_file(slot);
    EXPECT_TRUE(got == old || got == fresh);
    if (ok) {
      EXPECT_EQ(got, fresh);
      break;
    }
    // Slot errors are expected on standard output, unlike the battery save's, and either wording
    // will do depending on the step that failed.
    EXPECT_TRUE(out.find("Failed fopen for save: " + slot) != std::string::npos ||
                out.find("Save write error: " + slot) != std::string::npos)
        << out;
  }
}

TEST_F(Battery, LegacyNameMigratesOnce) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // A relative root gives the short, fixed paths that the message check expects. The old directory
  // is restored at the end, before teardown deletes this one.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  RtlSetSaveRoot("saves");
  ASSERT_EQ(system("mkdir -p saves"), 0);
  write_file("saves/orvandelusa.srm", image(0x66));
  testing::internal::CaptureStderr();
  RtlMigrateLegacySram("orvandelusa");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[saves] migrated legacy saves/orvandelusa.srm -> saves/save.srm"), std::string::npos) << err;
  EXPECT_EQ(testsupport::read_file("saves/save.srm"), image(0x66));
  EXPECT_TRUE(exists("saves/orvandelusa.srm")) << "the legacy file stays";
  // Different contents from the first migration, so a second copy over the save would be noticed.
  write_file("saves/orvandelusa.srm", image(0x77));
  RtlMigrateLegacySram("orvandelusa");
  EXPECT_EQ(testsupport::read_file("saves/save.srm"), image(0x66)) << "an existing save is never replaced";
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Battery, SnapshotSlotsGoThroughTheSaveRoot) {
  GameInfo info = snaptest::glue_game_info();
  ASSERT_TRUE(snaptest::boot(&info));
  snaptest::run_frames(3);
  const std::vector<uint8_t> image = snaptest::snapshot();
  testing::internal::CaptureStdout();
  ASSERT_EQ(RtlSaveLoad(1, 3), 1);
  const std::string said = testing::internal::GetCapturedStdout();
  const std::string slot = path_of(dir_, "snap3.sav");
  // The console counts slots from one, so slot 3 is announced as 04 while its file keeps the 3.
  EXPECT_NE(said.find("*** Saving slot 04 (" + slot + ")\n"), std::string::npos) << said;
  // The file is the snapshot inside the envelope that names the ROM.
  const std::vector<uint8_t> file = testsupport::read_file(slot);
  // 48 bytes stand before the image and 4 after it, which is why the image is looked for at offset
  // 48 below.
  ASSERT_EQ(file.size(), image.size() + 52);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 7), "RSGUARD");
  EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + 48));
  EXPECT_FALSE(exists(slot + ".tmp"));
  // Moves the machine on, so the load has an earlier state to return to.
  snaptest::run_frames(2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RtlSaveLoad(0, 3), 1);
  testing::internal::GetCapturedStdout();
  write_file(path_of(dir_, "empty.sav"), {});
  // An empty file and a missing one are both refused with 0.
  EXPECT_EQ(RtlLoadSnapshot(path_of(dir_, "empty.sav").c_str()), 0);
  EXPECT_EQ(RtlLoadSnapshot(path_of(dir_, "missing.sav").c_str()), 0);
  RtlRegisterGame(nullptr);
}

}  // namespace
