// The media set-up's BIOS choice, the first-run wizard's decisions and the
// sidecar files, over a scratch folder that stands for the working folder,
// the executable's folder and a built executable's folder.
#include "launcher/model/model_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/services/paths/exe_paths.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_jobs.h"
#include "launcher/model/model_media.h"
#include "launcher/profile/launcher_profile.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

using testsupport::read_text;
using testsupport::write_text;

// A relative name is looked up in the working folder, which the fixture sets to dir/work; a bare
// "rom.cfg" in these tests means the file there.
bool exists(const std::string &path) { return std::filesystem::exists(path); }

// Takes the array by reference, so it compiles only for fields of exactly 512 bytes. Longer text
// is cut and still ends in a zero byte.
void set(char (&field)[512], const std::string &text) { std::snprintf(field, sizeof field, "%s", text.c_str()); }

// What the host's notices were called with.
struct Notices {
  static inline int sidecar_calls, disc_set_calls;
  static inline std::string rom, bios;
  static inline std::vector<std::string> discs;
  // The paths go straight into strings, so a cleared ROM or an unneeded BIOS has to arrive as an
  // empty string and not as null.
  static void sidecar(void *, const char *rom_path, const char *bios_path) {
    ++sidecar_calls;
    rom = rom_path;
    bios = bios_path;
  }
  static void disc_set(void *, const char *const *paths, int count, const char *bios_path) {
    ++disc_set_calls;
    // Copies the texts, so the later comparison does not depend on how long the caller's array
    // lives.
    discs.assign(paths, paths + count);
    bios = bios_path;
  }
  // Static fields outlive a test, so the fixture calls this in its set-up to keep counts from
  // leaking into the next one.
  static void reset() {
    sidecar_calls = disc_set_calls = 0;
    rom.clear(), bios.clear(), discs.clear();
  }
};

// The working folder is dir/work, the executable dir/exe/prog and a built
// executable dir/built/game.
class SetupFolders : public testsupport::ScratchDir {
 protected:
  // The working folder and the executable's path belong to the whole process. Both are saved
  // before they are changed, and TearDown puts them back for the tests that follow.
  void SetUp() override {
    ScratchDir::SetUp();
    for (const char *sub : {"work", "exe", "built"}) ASSERT_EQ(mkdir(at(sub).c_str(), 0755), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    std::memcpy(old_exe_, g_exe_path_override, sizeof old_exe_);
    ASSERT_EQ(chdir(at("work").c_str()), 0);
    // No file is made at this path; only its folder matters to the code under test.
    kestrune_set_exe_path(at("exe/prog").c_str());
    m_ = std::make_unique<LauncherModel>();
    launcher_model_init(m_.get(), nullptr, nullptr, nullptr);
    Notices::reset();
  }
  void TearDown() override {
    // Joined first, so that no job is still running when the working folder changes and the
    // scratch folder goes.
    launcher_job_join();
    // Leaves the scratch folder before the base class cleans it up.
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    std::memcpy(g_exe_path_override, old_exe_, sizeof old_exe_);
    ScratchDir::TearDown();
  }
  // A disc console of `n` discs named disc1.bin.. in the scratch folder,
  // the first of which exists.
  void disc_set(int n) {
    // The profile is a member of the fixture, so the pointer given to the model stays good through
    // the test body.
    profile_.id = "disc-test";
    profile_.disc_verdicts = 1;
    m_->profile = &profile_;
    for (int i = 0; i < n; ++i) {
      disc_names_[i] = at("disc" + std::to_string(i + 1) + ".bin");
      // Points into the string beside it, so disc_names_ must not be changed once the entry is
      // made. Disc numbers count from 1 while the index counts from 0.
      discs_[i] = {i + 1, nullptr, disc_names_[i].c_str()};
    }
    // The other discs stay missing on purpose; a test that needs a complete set writes them
    // itself.
    ASSERT_TRUE(write_text(disc_names_[0], "disc"));
    m_->discs = discs_;
    m_->disc_usable = n;
    m_->disc_selected = 0;
  }
  std::string old_cwd_;
  // Holds the whole override buffer and not just its text, so the restore is exact.
  char old_exe_[sizeof g_exe_path_override];
  std::unique_ptr<LauncherModel> m_;
  LauncherSystemProfile profile_{};
  ZazuroLauncherCDisc discs_[kLauncherMaxDiscs] = {};
  std::string disc_names_[kLauncherMaxDiscs];
};

// ---- Sidecars -----------------------------------------------------------------

TEST_F(SetupFolders, CartridgeSidecarsGoToAllThreeFoldersAndClearingTheRomDeletesThem) {
  const std::string rom = at("game.sfc");
  ASSERT_TRUE(write_text(rom, "rom"));
  set(m_->rom_path, rom);
  set(m_->relaunch_exe, at("built/game"));
  m_->built = true;
  m_->sidecar_notify = Notices::sidecar;
  // The working folder, the folder of the running executable and the folder of the program named
  // by relaunch_exe.
  const std::string folders[] = {at("work/"), at("exe/"), at("built/")};
  lm_persist_setup_sidecars(m_.get());
  for (const std::string &folder : folders) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(read_text(folder + "rom.cfg"), rom + "\n");
    EXPECT_EQ(read_text(folder + "disc.cfg"), rom + "\n");  // a cartridge is its own "disc"
    EXPECT_FALSE(exists(folder + "bios.cfg"));              // no BIOS needed
    // No temporary file may stay behind after a successful write.
    EXPECT_FALSE(exists(folder + "rom.cfg.tmp"));
  }
  // Three folders are written but the host hears of it once per call.
  EXPECT_EQ(Notices::sidecar_calls, 1);
  EXPECT_EQ(Notices::rom, rom);
  EXPECT_EQ(Notices::bios, "");

  // An empty path means that there is nothing to remember, so the same call now removes the files
  // and still tells the host, with an empty ROM path.
  m_->rom_path[0] = '\0';
  lm_persist_setup_sidecars(m_.get());
  for (const std::string &folder : folders) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(exists(folder + "rom.cfg"));
    EXPECT_FALSE(exists(folder + "disc.cfg"));
  }
  EXPECT_EQ(Notices::sidecar_calls, 2);
  EXPECT_EQ(Notices::rom, "");
}

// Each case picks one folder and asks whether it gets a sidecar. The limits are a path length
// below 260 for the executable and a relaunch target that is not a shell script, whatever the case
// of its ending.
TEST_F(SetupFolders, FoldersBesideExecutablesThatAreSkipped) {
  // Two folders, long enough that the executable's path inside them has 259
  // and 260 bytes.
  std::string deep = at("x");
  // Pads the folder to 255 bytes, so that the 5 bytes of "/prog" bring the path to 260.
  deep += std::string(260 - std::strlen("/prog") - deep.size(), 'd');
  // One byte less gives 259, the longest path that is still used.
  const std::string shorter = deep.substr(0, deep.size() - 1);
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(shorter.c_str(), 0755), 0);
  ASSERT_EQ((deep + "/prog").size(), 260u);
  const struct {
    const char *what;
    std::string exe, relaunch, folder;
    bool want;
  } cases[] = {
      {"executable's folder", at("exe/prog"), "", at("exe/"), true},
      {"executable path of 259 bytes", shorter + "/prog", "", shorter + "/", true},
      {"executable path of 260 bytes", deep + "/prog", "", deep + "/", false},
      {"built program", at("exe/prog"), at("built/game"), at("built/"), true},
      {"built start script", at("exe/prog"), at("built/run.SH"), at("built/"), false},
      {"nothing built", at("exe/prog"), "", at("built/"), false},
  };
  set(m_->rom_path, at("game.sfc"));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Cases share folders such as built/, so a file left by an earlier case would hide a skipped
    // write.
    std::remove((c.folder + "rom.cfg").c_str());
    kestrune_set_exe_path(c.exe.c_str());
    set(m_->relaunch_exe, c.relaunch);
    lm_persist_setup_sidecars(m_.get());
    EXPECT_EQ(exists(c.folder + "rom.cfg"), c.want);
    // A skipped folder beside an executable does not stop the write to the working folder.
    EXPECT_TRUE(exists(at("work/rom.cfg")));
  }
}

// For a set, "disc.cfg" holds one path per line in disc order, while "rom.cfg" names just the
// first disc. The second disc does not exist here and is listed all the same.
TEST_F(SetupFolders, DiscSetJoinsItsPathsAndTellsTheHost) {
  disc_set(2);
  set(m_->rom_path, disc_names_[0]);
  set(m_->disc_paths[1], at("other/disc2.bin"));  // a user path over the default
  m_->bios_required = true;
  set(m_->settings.bios_path, "/bios/scph.bin");
  m_->sidecar_notify = Notices::sidecar;
  m_->disc_set_notify = Notices::disc_set;
  lm_persist_setup_sidecars(m_.get());
  EXPECT_EQ(read_text("disc.cfg"), disc_names_[0] + "\n" + at("other/disc2.bin") + "\n");
  EXPECT_EQ(read_text("rom.cfg"), disc_names_[0] + "\n");
  EXPECT_EQ(read_text("bios.cfg"), "/bios/scph.bin\n");
  EXPECT_EQ(Notices::disc_set_calls, 1);
  // With a disc set, its own notice takes the place of the plain one, so the host is not told
  // twice.
  EXPECT_EQ(Notices::sidecar_calls, 0);
  // The host gets the same paths as the file, with the user's choice in place of the default.
  EXPECT_EQ(Notices::discs, (std::vector<std::string>{disc_names_[0], at("other/disc2.bin")}));
  EXPECT_EQ(Notices::bios, "/bios/scph.bin");

  // No disc of the set opens: "disc.cfg" names the ROM alone.
  std::remove(disc_names_[0].c_str());
  lm_persist_setup_sidecars(m_.get());
  EXPECT_EQ(read_text("disc.cfg"), disc_names_[0] + "\n");
}

// The cases build on each other: a refused write must leave the text of the last good one, which
// is why "/a/d.sfc" is expected several times in a row.
TEST_F(SetupFolders, SidecarWriterTable) {
  // Long enough that folder and name together pass the writer's limit on a path.
  const std::string long_folder(1100, 'f');
  const struct {
    const char *what;
    const char *folder, *name, *value;
    bool want;
    const char *want_text;  // null: no file
  } cases[] = {
      {"plain", nullptr, "s.cfg", "/a/b.sfc", true, "/a/b.sfc\n"},
      {"folder gets a separator", ".", "s.cfg", "/a/c.sfc", true, "/a/c.sfc\n"},
      {"folder ending in one", "./", "s.cfg", "/a/d.sfc", true, "/a/d.sfc\n"},
      {"LF in the value", nullptr, "s.cfg", "/a/e.sfc\n/etc/passwd", false, "/a/d.sfc\n"},
      {"CR in the value", nullptr, "s.cfg", "/a/e.sfc\r", false, "/a/d.sfc\n"},
      {"no name", nullptr, "", "/a/f.sfc", false, "/a/d.sfc\n"},
      {"path too long", long_folder.c_str(), "s.cfg", "/a/f.sfc", false, "/a/d.sfc\n"},
      {"folder missing", "nowhere", "s.cfg", "/a/f.sfc", false, "/a/d.sfc\n"},
      {"empty value deletes", nullptr, "s.cfg", "", true, nullptr},
      {"deleting again", nullptr, "s.cfg", nullptr, true, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Deleting counts as success even when the file is already gone, so clearing a setting twice
    // is no error.
    EXPECT_EQ(lm_write_sidecar_in_dir(c.folder, c.name, c.value), c.want);
    if (c.want_text) {
      EXPECT_EQ(read_text("s.cfg"), c.want_text);
    } else {
      EXPECT_FALSE(exists("s.cfg"));
    }
    // Holds for failures too: a refused write may not leave a half-made file.
    EXPECT_FALSE(exists("s.cfg.tmp"));
  }
}

// Sidecars hold one path per line, so a line feed inside a path would turn it into two. The write
// is refused and the old files stay.
TEST_F(SetupFolders, APathWithALineBreakKeepsTheOldSidecar) {
  ASSERT_TRUE(write_text("rom.cfg", "/old/game.sfc\n"));
  ASSERT_TRUE(write_text("disc.cfg", "/old/game.sfc\n"));
  set(m_->rom_path, "/new/ga\nme.sfc");
  lm_persist_setup_sidecars(m_.get());
  EXPECT_EQ(read_text("rom.cfg"), "/old/game.sfc\n");
  EXPECT_EQ(read_text("disc.cfg"), "/old/game.sfc\n");
}

// A plain name is joined to the folder. A name that already has a slash, a backslash or a drive
// form is used as it is, and without a folder the name stands alone.
TEST_F(SetupFolders, CacheCandidatePathTable) {
  const std::string long_name(1024, 'n');
  const std::string fits = long_name.substr(0, 1018);  // "/exe/" + 1,018 = 1,023 bytes
  // One byte more makes 1,024. It is refused although the buffer below holds 2,048, so the limit
  // does not come from the caller's size.
  const std::string too_long = long_name.substr(0, 1019);
  const struct {
    const char *folder, *name;
    bool want;
    const char *want_path;
  } cases[] = {
      {"/exe", "rom.cfg", true, "/exe/rom.cfg"},
      {"/exe", "sub/rom.cfg", true, "sub/rom.cfg"},
      {"/exe", "sub\\rom.cfg", true, "sub\\rom.cfg"},
      {"/exe", "C:rom.cfg", true, "C:rom.cfg"},
      {"/exe", "C:", true, "/exe/C:"},  // too short for a drive letter form
      {nullptr, "rom.cfg", true, "rom.cfg"},
      {"", "rom.cfg", true, "rom.cfg"},
      {nullptr, "", false, ""},
      {nullptr, long_name.c_str(), false, ""},
      {"/exe", fits.c_str(), true, nullptr},
      {"/exe", too_long.c_str(), false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name).substr(0, 20));
    // Starts with some text, so an empty result after a refusal shows that the function cleared
    // the buffer.
    char out[2048] = "x";
    EXPECT_EQ(lm_cache_candidate_path(c.folder, c.name, out, sizeof out), c.want);
    // The longest accepted name has no expected text; its return value is the whole check.
    if (c.want_path) {
      EXPECT_STREQ(out, c.want_path);
    }
  }
}

// ---- BIOS -------------------------------------------------------------------

// The host's BIOS check, by file name: "good" usable, "bad" unusable,
// "retail" a usable BIOS the build lacks, "broken" a failed call; the
// empty path (the open replacement BIOS) is usable.
struct BiosFake {
  static inline int calls;
  static int check(const char *path, ZazuroLauncherCBiosCheck *r) {
    ++calls;
    const std::string p = path;
    // Returns before touching the result, as a call that failed would, so the model must supply
    // its own message.
    if (p.find("broken") != std::string::npos) return 0;
    const bool retail = p.find("retail") != std::string::npos;
    r->usable = p.empty() || p.find("good") != std::string::npos || retail;
    // A retail BIOS is usable and yet needs a regeneration; the two flags are separate answers.
    r->needs_regen = retail;
    std::snprintf(r->message, sizeof r->message, "%s",
                  p.find("bad") != std::string::npos ? "Bad dump" : retail ? "" : "ok");
    return 1;
  }
};

// Starts each test from an accepted BIOS, so that a refused or reverted choice has a known path to
// fall back to.
class SetupBios : public SetupFolders {
 protected:
  void SetUp() override {
    SetupFolders::SetUp();
    m_->bios_required = true;
    m_->bios_check = BiosFake::check;
    set(m_->settings.bios_path, "/bios/good-old.bin");
    // Sets the status and the verified flag for the stored path, because writing the field
    // directly does not update them.
    launcher_model_refresh_bios_status(m_.get());
    BiosFake::calls = 0;
  }
};

// A usable BIOS is stored at once and an unusable one is dropped with its message shown. One that
// needs a rebuild is held for confirmation outside the wizard, but inside it is stored as
// uncommitted with the old path kept.
TEST_F(SetupBios, RequestTable) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // Asked of the system after the folder change, so the expected absolute path is spelled the way
  // getcwd reports it.
  const std::string cwd = here;
  const char *retail_text =
      "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).";
  const struct {
    const char *what;
    const char *path;
    bool wizard;
    std::string want_path, want_pending, want_previous;
    bool want_uncommitted, want_confirm;
    const char *want_status;
    bool want_sidecar;  // bios.cfg names the path now stored
  } cases[] = {
      {"usable", "/bios/good-new.bin", false, "/bios/good-new.bin", "", "", false, false, "ok", true},
      {"relative, made absolute", "good-rel.bin", false, cwd + "/good-rel.bin", "", "", false, false, "ok", true},
      {"unusable keeps the old", "/bios/bad.bin", false, "/bios/good-old.bin", "", "", false, false, "Bad dump", false},
      {"same path in another case", "/BIOS/GOOD-OLD.BIN", false, "/bios/good-old.bin", "", "", false, false, "ok",
       false},
      {"open replacement", "", false, "", "", "", false, false, "ok", true},
      {"retail outside the wizard", "/bios/retail.bin", false, "/bios/good-old.bin", "/bios/retail.bin", "", false,
       true, retail_text, false},
      {"failed check counts as retail", "/bios/broken.bin", false, "/bios/good-old.bin", "/bios/broken.bin", "",
       false, true, "BIOS verification failed.", false},
      {"retail inside the wizard", "/bios/retail.bin", true, "/bios/retail.bin", "/bios/retail.bin",
       "/bios/good-old.bin", true, false, retail_text, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    set(m_->settings.bios_path, "/bios/good-old.bin");
    // Resets the status text too; without this the message of the last case could satisfy the
    // next.
    launcher_model_refresh_bios_status(m_.get());
    std::remove("bios.cfg");
    m_->bios_pending_path[0] = m_->bios_previous_path[0] = '\0';
    m_->bios_uncommitted = m_->bios_confirm_open = false;
    // The same retail path leads to a confirmation or to an uncommitted change depending on this
    // flag alone.
    m_->setup_open = c.wizard;
    launcher_model_request_bios_path(m_.get(), c.path);
    EXPECT_STREQ(m_->settings.bios_path, c.want_path.c_str());
    EXPECT_STREQ(m_->bios_pending_path, c.want_pending.c_str());
    EXPECT_STREQ(m_->bios_previous_path, c.want_previous.c_str());
    EXPECT_EQ(m_->bios_uncommitted, c.want_uncommitted);
    EXPECT_EQ(m_->bios_confirm_open, c.want_confirm);
    EXPECT_STREQ(m_->bios_status, c.want_status);
    if (c.want_sidecar) {
      // An accepted empty path leaves no "bios.cfg" at all, rather than an empty file.
      EXPECT_EQ(exists("bios.cfg"), !c.want_path.empty());
      if (!c.want_path.empty()) {
        EXPECT_EQ(read_text("bios.cfg"), c.want_path + "\n");
      }
    } else {
      // A choice that was refused, is pending or is uncommitted must not reach the disk, so a
      // later start still finds the old setting.
      EXPECT_FALSE(exists("bios.cfg"));
    }
  }
}

// The path to return to is the last committed one. Overwriting it on the second change would make
// a revert land on retail-a, which was not built either.
TEST_F(SetupBios, ASecondUncommittedChangeKeepsTheFirstPathToReturnTo) {
  m_->setup_open = true;
  launcher_model_request_bios_path(m_.get(), "/bios/retail-a.bin");
  launcher_model_request_bios_path(m_.get(), "/bios/retail-b.bin");
  EXPECT_STREQ(m_->settings.bios_path, "/bios/retail-b.bin");
  EXPECT_STREQ(m_->bios_previous_path, "/bios/good-old.bin");
  // Restores the path, checks it again and writes "bios.cfg", which the two uncommitted requests
  // had left unwritten.
  lm_bios_revert_uncommitted(m_.get());
  EXPECT_STREQ(m_->settings.bios_path, "/bios/good-old.bin");
  EXPECT_FALSE(m_->bios_uncommitted);
  EXPECT_STREQ(m_->bios_pending_path, "");
  EXPECT_TRUE(m_->bios_verified);
  EXPECT_EQ(read_text("bios.cfg"), "/bios/good-old.bin\n");
}

TEST_F(SetupBios, CancelClosesTheConfirmationAndReopensTheWizardItCameFrom) {
  for (bool from_wizard : {false, true}) {
    SCOPED_TRACE(from_wizard);
    m_->setup_open = false;
    // Asked with the wizard closed, since only then does a retail BIOS open the confirmation.
    launcher_model_request_bios_path(m_.get(), "/bios/retail.bin");
    ASSERT_TRUE(m_->bios_confirm_open);
    // Stands for a confirmation reached from the wizard; cancel reads this mark to decide whether
    // to open the wizard again.
    m_->setup_regen_mark = from_wizard;
    launcher_model_bios_confirm_cancel(m_.get());
    EXPECT_FALSE(m_->bios_confirm_open);
    EXPECT_STREQ(m_->bios_pending_path, "");
    EXPECT_STREQ(m_->settings.bios_path, "/bios/good-old.bin");
    EXPECT_EQ(m_->setup_open, from_wizard);
    // The mark is used up, so a later cancel does not open a wizard that was not there.
    EXPECT_FALSE(m_->setup_regen_mark);
    EXPECT_STREQ(m_->bios_status, "ok");  // refreshed over the retail message
  }
}

int g_prepare_result = 1;
// Hands the input path back as the output and reports the result chosen by the test. The error
// text is filled only on failure.
int fake_prepare(const char *in, char *out, size_t os, char *err, size_t es, ZazuroLauncherCProgressFn, void *) {
  std::snprintf(out, os, "%s", in);
  std::snprintf(err, es, "%s", g_prepare_result ? "" : "generate failed");
  return g_prepare_result;
}

// Drives the job the way a frame loop would, polling until it is done. After ten seconds it gives
// up, so a stuck job fails the test and does not hang it.
bool collect(LauncherModel *m) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (m->job_running) {
    if (std::chrono::steady_clock::now() > until) return false;
    launcher_model_poll_prepare_disc(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Accepting stores the retail path as uncommitted while the job runs. The end of the job decides:
// success keeps it and failure brings the old path back.
TEST_F(SetupBios, AcceptRegeneratesThenCommitsOrReverts) {
  const std::string rom = at("game.sfc");
  ASSERT_TRUE(write_text(rom, "rom"));
  // The regeneration needs a game to run on, so a ROM that exists is loaded first.
  launcher_model_set_rom(m_.get(), rom.c_str());
  m_->setup_offered = true;
  m_->prepare_to_output = fake_prepare;
  const struct {
    int result;
    const char *want_path;
  } cases[] = {{1, "/bios/retail.bin"}, {0, "/bios/good-old.bin"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.result);
    set(m_->settings.bios_path, "/bios/good-old.bin");
    launcher_model_request_bios_path(m_.get(), "/bios/retail.bin");
    ASSERT_TRUE(m_->bios_confirm_open);
    // Set before the accept, because the job may read it as soon as it starts.
    g_prepare_result = c.result;
    launcher_model_bios_confirm_accept(m_.get());
    EXPECT_FALSE(m_->bios_confirm_open);
    ASSERT_TRUE(m_->job_running);  // the regeneration runs on the ROM
    // The state between start and end: the new path is in the settings but can still be undone.
    EXPECT_TRUE(m_->bios_uncommitted);
    EXPECT_STREQ(m_->settings.bios_path, "/bios/retail.bin");
    ASSERT_TRUE(collect(m_.get()));
    EXPECT_FALSE(m_->bios_uncommitted);
    EXPECT_STREQ(m_->settings.bios_path, c.want_path);
    // The file agrees with the settings after either outcome, so a failed job leaves no trace of
    // the retail path.
    EXPECT_EQ(read_text("bios.cfg"), std::string(c.want_path) + "\n");
    EXPECT_EQ(read_text("rom.cfg"), rom + "\n");
  }
}

// With the wizard not offered no job can start, so the accept has nothing to wait for and undoes
// the change within the same call.
TEST_F(SetupBios, AcceptWithoutTheWizardOfferRevertsAtOnce) {
  launcher_model_request_bios_path(m_.get(), "/bios/retail.bin");
  launcher_model_bios_confirm_accept(m_.get());
  EXPECT_FALSE(m_->job_running);
  EXPECT_FALSE(m_->bios_uncommitted);
  EXPECT_STREQ(m_->settings.bios_path, "/bios/good-old.bin");
  EXPECT_EQ(read_text("bios.cfg"), "/bios/good-old.bin\n");
}

// Setting the path directly ends any open change: the uncommitted flag and the pending path are
// dropped, so no later revert can bring back an older path.
TEST_F(SetupBios, SetPathAndThePlayPrompt) {
  m_->bios_uncommitted = true;
  set(m_->bios_pending_path, "/bios/retail.bin");
  launcher_model_set_bios_path(m_.get(), "bad-rel.bin");  // stored whatever the check says
  EXPECT_EQ(std::string(m_->settings.bios_path), at("work") + "/bad-rel.bin");
  EXPECT_FALSE(m_->bios_uncommitted);
  EXPECT_STREQ(m_->bios_pending_path, "");
  // The fake reports this name as unusable, and storing it does not hide that.
  EXPECT_FALSE(m_->bios_verified);
  EXPECT_EQ(read_text("bios.cfg"), at("work") + "/bad-rel.bin\n");

  m_->bios_play_prompt_open = true;
  // Picks the replacement by storing an empty path, which the check accepts. The sidecar is
  // deleted to match.
  launcher_model_bios_play_use_openbios(m_.get());
  EXPECT_FALSE(m_->bios_play_prompt_open);
  EXPECT_STREQ(m_->settings.bios_path, "");
  EXPECT_FALSE(exists("bios.cfg"));
  EXPECT_TRUE(m_->bios_verified);
}

// ---- The first-run wizard ---------------------------------------------------------

TEST_F(SetupFolders, RegenBlockersInOrder) {
  disc_set(2);
  m_->setup_offered = true;
  m_->bios_required = true;
  m_->bios_needs_regen = true;
  set(m_->settings.bios_path, "/bios/retail.bin");
  // Every blocker at once; each step removes the one reported.
  m_->job_running = true;
  m_->rom_present = false;
  // The size label must look unset as well; the step that supplies the disc image changes both
  // fields.
  std::strcpy(m_->rom_size_label, "--");
  m_->disc_identity.identified = 0;
  LauncherModel *m = m_.get();
  const struct {
    const char *want;
    std::function<void()> clear;
  } steps[] = {
      {"Wait for the current job to finish", [m] { m->job_running = false; }},
      {"Generate is unavailable (project/SDK not found)", [m] { m->prepare = fake_prepare; }},
      {"Select a disc image first",
       [m] {
         m->rom_present = true;
         std::strcpy(m->rom_size_label, "4 MB");
       }},
      {"Locate every disc of the set first", [this] { ASSERT_TRUE(write_text(disc_names_[1], "disc")); }},
      {"Disc image not accepted", [m] { m->disc_identity.identified = 1; }},
  };
  for (const auto &s : steps) {
    const char *got = launcher_model_setup_bios_regen_blocker(m);
    ASSERT_NE(got, nullptr) << s.want;
    EXPECT_STREQ(got, s.want);
    EXPECT_FALSE(launcher_model_can_start_bios_regen(m));
    // Removes just the blocker reported, so the next round must show the one behind it.
    s.clear();
  }
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m_.get()), nullptr);
  EXPECT_TRUE(launcher_model_can_start_bios_regen(m_.get()));
  EXPECT_TRUE(launcher_model_setup_needs_bios_regen(m_.get()));

  // Where regeneration does not apply there is no blocker, and nothing starts.
  m_->job_running = true;
  const struct {
    const char *what;
    void (*change)(LauncherModel *);
  } off[] = {
      {"wizard not offered", [](LauncherModel *m) { m->setup_offered = false; }},
      {"no BIOS needed", [](LauncherModel *m) { m->bios_required = false; }},
      {"no BIOS path", [](LauncherModel *m) { m->settings.bios_path[0] = '\0'; }},
      {"BIOS in the build", [](LauncherModel *m) { m->bios_needs_regen = false; }},
  };
  for (const auto &o : off) {
    SCOPED_TRACE(o.what);
    // Works on a copy, so that each case differs from the ready state by one change.
    auto copy = std::make_unique<LauncherModel>(*m_);
    o.change(copy.get());
    EXPECT_EQ(launcher_model_setup_bios_regen_blocker(copy.get()), nullptr);
    // A null blocker is not permission to start: it also means that there is nothing to
    // regenerate, so callers must ask this function too.
    EXPECT_FALSE(launcher_model_can_start_bios_regen(copy.get()));
  }
}

int g_toolchain_answer = 0;
int toolchain_ready() { return g_toolchain_answer; }

// Everything but the toolchain is ready. The start must then refuse to run a job and show page 0
// of the wizard instead of failing later.
TEST_F(SetupFolders, WizardRegenWithoutToolchainReturnsToItsFirstPage) {
  const std::string rom = at("game.sfc");
  ASSERT_TRUE(write_text(rom, "rom"));
  launcher_model_set_rom(m_.get(), rom.c_str());
  m_->setup_offered = m_->bios_required = m_->bios_needs_regen = true;
  set(m_->settings.bios_path, "/bios/retail.bin");
  m_->prepare = fake_prepare;
  m_->toolchain_required = true;
  // The stored flag and the callback both say no, so a fresh question to the host cannot rescue
  // the start.
  m_->toolchain_is_ready = false;
  m_->toolchain_ready = toolchain_ready;
  g_toolchain_answer = 0;
  m_->setup_open = true;
  m_->setup_page = 1;
  launcher_model_setup_start_bios_regen(m_.get());
  EXPECT_FALSE(m_->job_running);
  EXPECT_TRUE(m_->setup_open);
  EXPECT_EQ(m_->setup_page, 0);
  // The mark is cleared because no regeneration is under way to return from.
  EXPECT_FALSE(m_->setup_regen_mark);
}

TEST_F(SetupFolders, CanFinishSetupCases) {
  const std::string rom = at("game.sfc");
  ASSERT_TRUE(write_text(rom, "rom"));
  disc_set(2);
  // Completes the set; otherwise every case would fail on the missing second disc.
  ASSERT_TRUE(write_text(disc_names_[1], "disc"));
  // Leaves disc_verdicts at 0, so the basic state needs no accepted disc and the other conditions
  // can be tested alone.
  LauncherSystemProfile cartridge{};
  cartridge.id = "cart-test";
  // A finishable state: each case changes one thing.
  auto base = [&](LauncherModel *m) {
    m->job_running = false;
    m->rom_present = true;
    set(m->rom_path, rom);
    m->bios_required = false;
    m->sources_required = false;
    m->profile = &cartridge;
    m->netplay_usable = false;
  };
  const struct {
    const char *what;
    void (*change)(LauncherModel *, LauncherSystemProfile *);
    bool want;
  } cases[] = {
      {"ready", [](LauncherModel *, LauncherSystemProfile *) {}, true},
      {"a job runs", [](LauncherModel *m, LauncherSystemProfile *) { m->job_running = true; }, false},
      {"no ROM file", [](LauncherModel *m, LauncherSystemProfile *) { m->rom_present = false; }, false},
      {"no ROM path", [](LauncherModel *m, LauncherSystemProfile *) { m->rom_path[0] = '\0'; }, false},
      {"needed BIOS not verified",
       [](LauncherModel *m, LauncherSystemProfile *) {
         m->bios_required = true;
         m->bios_verified = false;
       },
       false},
      {"needed BIOS verified",
       [](LauncherModel *m, LauncherSystemProfile *) {
         m->bios_required = true;
         m->bios_verified = true;
       },
       true},
      {"sources needed, nothing built",
       [](LauncherModel *m, LauncherSystemProfile *) {
         m->sources_required = true;
         m->built = false;
       },
       false},
      {"sources needed and built",
       [](LauncherModel *m, LauncherSystemProfile *) {
         m->sources_required = true;
         m->built = true;
       },
       true},
      {"disc not accepted",
       [](LauncherModel *m, LauncherSystemProfile *disc) {
         m->profile = disc;
         m->disc_identity.identified = 0;
       },
       false},
      {"disc accepted",
       [](LauncherModel *m, LauncherSystemProfile *disc) {
         m->profile = disc;
         m->disc_identity.identified = 1;
       },
       true},
      {"netplay without the disc's number",
       [](LauncherModel *m, LauncherSystemProfile *disc) {
         m->profile = disc;
         m->disc_identity.identified = 1;
         m->netplay_usable = true;
         // A value of 0 counts as not known. It blocks the finish only because netplay is usable;
         // the case before passes without setting it.
         m->disc_identity.value_a = 0;
       },
       false},
      {"netplay with it",
       [](LauncherModel *m, LauncherSystemProfile *disc) {
         m->profile = disc;
         m->disc_identity.identified = 1;
         m->netplay_usable = true;
         m->disc_identity.value_a = 1234;
       },
       true},
      {"a disc of the set missing",
       [](LauncherModel *m, LauncherSystemProfile *) { std::snprintf(m->disc_paths[1], 512, "/gone/disc2.bin"); },
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto copy = std::make_unique<LauncherModel>(*m_);
    base(copy.get());
    // The second argument is the disc profile filled in by disc_set, used by the cases that need a
    // disc's identity.
    c.change(copy.get(), &profile_);
    EXPECT_EQ(launcher_model_can_finish_setup(copy.get()), c.want);
  }
}

// Finishing does nothing while a job runs. Once allowed, it writes the sidecars, closes the wizard
// and wipes the job's texts.
TEST_F(SetupFolders, FinishWritesTheSidecarsAndClosesTheWizard) {
  const std::string rom = at("game.sfc");
  ASSERT_TRUE(write_text(rom, "rom"));
  launcher_model_set_rom(m_.get(), rom.c_str());
  m_->setup_open = true;
  // Old texts are put in so that clearing them can be seen; they would otherwise show up the next
  // time the wizard opens.
  std::strcpy(m_->job_status, "Disc ready.");
  std::strcpy(m_->job_error, "old error");
  m_->job_running = true;  // not yet: nothing happens
  launcher_model_finish_setup(m_.get());
  EXPECT_TRUE(m_->setup_open);
  // The refused call must not write either, since the wizard's choice is not final yet.
  EXPECT_FALSE(exists("rom.cfg"));
  m_->job_running = false;
  launcher_model_finish_setup(m_.get());
  EXPECT_FALSE(m_->setup_open);
  EXPECT_STREQ(m_->job_status, "");
  EXPECT_STREQ(m_->job_error, "");
  EXPECT_EQ(read_text("rom.cfg"), rom + "\n");
  // The file beside the executable is written too, so the choice is found from either folder.
  EXPECT_EQ(read_text(at("exe/rom.cfg")), rom + "\n");
}

// The first half shows that the media page only confirms when the wizard is offered, a prepare
// callback exists and no sources are needed. The second half shows what netplay asks of a disc.
TEST_F(SetupFolders, ConfirmOnlyAndNetplayDisc) {
  m_->setup_offered = true;
  EXPECT_FALSE(launcher_model_setup_media_confirm_only(m_.get()));  // no prepare callback
  m_->prepare = fake_prepare;
  EXPECT_TRUE(launcher_model_setup_media_confirm_only(m_.get()));
  m_->sources_required = true;
  EXPECT_FALSE(launcher_model_setup_media_confirm_only(m_.get()));

  EXPECT_FALSE(launcher_model_netplay_disc_ok(m_.get()));  // netplay not offered
  m_->netplay_usable = true;
  EXPECT_TRUE(launcher_model_netplay_disc_ok(m_.get()));  // a cartridge
  // Switches to the disc profile; from here on an identity is needed, which the cartridge above
  // did without.
  disc_set(1);
  m_->rom_present = true;
  m_->disc_identity.identified = 1;
  m_->disc_identity.value_a = 77;
  std::strcpy(m_->disc_identity.title, "Title");
  EXPECT_TRUE(launcher_model_netplay_disc_ok(m_.get()));
  // Title, number and verdict are spoiled one at a time, each with the other two in order, so
  // every one of them is shown to be required.
  m_->disc_identity.title[0] = '\0';
  EXPECT_FALSE(launcher_model_netplay_disc_ok(m_.get()));
  std::strcpy(m_->disc_identity.title, "Title");
  m_->disc_identity.value_a = 0;
  EXPECT_FALSE(launcher_model_netplay_disc_ok(m_.get()));
  m_->disc_identity.value_a = 77;
  // Only a verdict of 1 counts; another value that is not zero must not pass as true.
  m_->disc_identity.identified = 2;
  EXPECT_FALSE(launcher_model_netplay_disc_ok(m_.get()));
}

}  // namespace
